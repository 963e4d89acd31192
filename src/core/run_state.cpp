/*
 * Keeps a caption string under one mutex: readers copy or compare it, and each successful write
 * goes through changed(), which wakes every waitFor caller and then runs the listener.
 */
#include "core/run_state.h"

#include <chrono>

namespace veltor {

std::string RunState::get() const {
  std::lock_guard lock(m_mutex);
  return m_caption;
}

bool RunState::is(std::string_view caption) const {
  std::lock_guard lock(m_mutex);
  return m_caption == caption;
}

void RunState::set(std::string caption) {
  std::unique_lock lock(m_mutex);
  m_caption = std::move(caption);
  changed(lock);
}

bool RunState::compareAndSet(std::string_view expected, std::string next) {
  std::unique_lock lock(m_mutex);
  if (m_caption != expected) return false;
  m_caption = std::move(next);
  changed(lock);
  return true;
}

void RunState::changed(std::unique_lock<std::mutex>& lock) {
  // Copied under the lock and called after unlocking, so the listener may read the caption back
  // without deadlocking on the non-recursive mutex.
  auto notify = m_notifier;
  lock.unlock();
  m_changed.notify_all();
  if (notify) notify();
}

bool RunState::waitFor(std::string_view caption, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  // False once TIMEOUTMS pass with the caption still different; a spurious wakeup rechecks it.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_caption == caption; });
}

void RunState::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notifier = std::move(notifier);
}

}  // namespace veltor
