#pragma once

// A pacer clock that moves only when a request waits: a wait moves it to the deadline at once, so a
// test of intervals and rests takes no time and reads exact figures.

#include "platform/host_pacer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace veltor {

class FakePaceClock final : public PaceClock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  long day() const override {
    std::lock_guard lock(m_mutex);
    return m_day;
  }
  bool waitUntil(TimePoint deadline, const std::function<bool()>& stop) override {
    if (stop && stop()) return false;
    std::lock_guard lock(m_mutex);
    m_waits.push_back(deadline - m_now);
    m_now = std::max(m_now, deadline);
    return true;
  }

  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(m_mutex);
    m_now += by;
  }
  void nextDay() {
    std::lock_guard lock(m_mutex);
    ++m_day;
  }
  // How long each wait was asked to last, in order.
  std::vector<TimePoint::duration> waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }

 private:
  mutable std::mutex m_mutex;
  TimePoint m_now = TimePoint{} + std::chrono::hours(1);
  long m_day = 1;
  std::vector<TimePoint::duration> m_waits;
};

}  // namespace veltor
