#include "core/write_pacer.h"

namespace veltor {

WritePacer::WritePacer(std::chrono::milliseconds period, std::function<void()> flush)
    : m_flush(std::move(flush)), m_period(period) {}

WritePacer::~WritePacer() { stop(); }

void WritePacer::setPeriod(std::chrono::milliseconds period) {
  std::lock_guard lock(m_mutex);
  m_period = period;
}

bool WritePacer::due() {
  std::lock_guard lock(m_mutex);
  if (m_stop || Clock::now() >= m_last + m_period) return true;
  m_pending = true;
  // The thread lives from the first deferred write to the end of the owner.
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  m_wake.notify_all();
  return false;
}

void WritePacer::started() {
  std::lock_guard lock(m_mutex);
  m_last = Clock::now();
}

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
    while (!m_stop && Clock::now() < m_last + m_period) {
      m_wake.wait_until(lock, m_last + m_period);
    }
    if (m_stop) return;
    m_pending = false;
    lock.unlock();
    m_flush();
    lock.lock();
  }
}

}  // namespace veltor
