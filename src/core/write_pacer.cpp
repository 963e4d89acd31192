#include "core/write_pacer.h"

#include <algorithm>

namespace veltor {

WritePacer::WritePacer(std::chrono::milliseconds period, std::function<void()> flush, Now now)
    : m_flush(std::move(flush)), m_now(std::move(now)), m_period(period) {}

WritePacer::~WritePacer() { stop(); }

void WritePacer::setPeriod(std::chrono::milliseconds period) {
  std::lock_guard lock(m_mutex);
  m_period = period;
}

void WritePacer::begin() {
  std::lock_guard lock(m_mutex);
  m_runStart = m_now();
  m_lastCost = {};
}

bool WritePacer::due() {
  std::lock_guard lock(m_mutex);
  if (m_stop || !withinPeriod()) return true;
  m_pending = true;
  // The thread lives from the first deferred write to the end of the owner.
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  m_wake.notify_all();
  return false;
}

void WritePacer::started() {
  std::lock_guard lock(m_mutex);
  m_last = m_now();
  if (!m_runStart) m_runStart = m_last;
}

void WritePacer::finished() {
  std::lock_guard lock(m_mutex);
  if (m_last) m_lastCost = m_now() - *m_last;
}

WritePacer::Clock::time_point WritePacer::nextWrite() const {
  if (m_period <= std::chrono::milliseconds::zero()) return *m_last;
  // Negative when the last write was the previous run's: the period alone holds then.
  const Clock::duration run = *m_last - *m_runStart;
  return *m_last + std::max({Clock::duration(m_period), 10 * m_lastCost, run / 6});
}

bool WritePacer::withinPeriod() const { return m_last && m_now() < nextWrite(); }

void WritePacer::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void WritePacer::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_pending; });
    if (m_stop) return;
    // The deadline moves when another thread writes meanwhile.
    while (!m_stop && withinPeriod()) {
      m_wake.wait_for(lock, nextWrite() - m_now());
    }
    if (m_stop) return;
    m_pending = false;
    lock.unlock();
    m_flush();
    lock.lock();
  }
}

}  // namespace veltor
