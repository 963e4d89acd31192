#include "core/write_pacer.h"

namespace veltor {

WritePacer::WritePacer(std::chrono::milliseconds period, std::function<void()> flush, Now now)
    : m_flush(std::move(flush)), m_now(std::move(now)), m_period(period) {}

WritePacer::~WritePacer() { stop(); }

void WritePacer::setPeriod(std::chrono::milliseconds period) {
  std::lock_guard lock(m_mutex);
  m_period = period;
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
}

bool WritePacer::withinPeriod() const { return m_last && m_now() < *m_last + m_period; }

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
      m_wake.wait_for(lock, *m_last + m_period - m_now());
    }
    if (m_stop) return;
    m_pending = false;
    lock.unlock();
    m_flush();
    lock.lock();
  }
}

}  // namespace veltor
