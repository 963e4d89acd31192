#pragma once

// How late the window's timers fire while a run goes on: a precise timer of the calling thread's
// event loop that notes, at every tick, how far past its period the tick came.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace veltor::bench {

class LatenessProbe final {
 public:
  // ON_TICK, when given, runs after each tick is noted.
  explicit LatenessProbe(int periodMs, std::function<void()> onTick = {}) : m_periodMs(periodMs) {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this, onTick = std::move(onTick)] {
      m_lateness.push_back(static_cast<double>(m_sinceTick.nsecsElapsed()) / 1e6 - m_periodMs);
      m_sinceTick.restart();
      if (onTick) onTick();
    });
  }
  LatenessProbe(const LatenessProbe&) = delete;
  LatenessProbe& operator=(const LatenessProbe&) = delete;

  void start() {
    m_sinceTick.start();
    m_timer.start(m_periodMs);
  }
  // Milliseconds past the period, one per tick.
  const std::vector<double>& lateness() const { return m_lateness; }

 private:
  int m_periodMs;
  QTimer m_timer;
  QElapsedTimer m_sinceTick;
  std::vector<double> m_lateness;
};

}  // namespace veltor::bench
