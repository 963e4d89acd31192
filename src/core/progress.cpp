/*
 * Keeps one ProgressState under a mutex and tells the listener through ChangeNotice only when no
 * earlier update is waiting to be read. Every setter changes the state and then calls changed,
 * which releases the lock before calling the listener, so the listener can call get or acknowledge
 * without deadlock.
 */
#include "core/progress.h"

namespace veltor {

void Progress::begin(int total, std::string what) {
  std::unique_lock lock(m_mutex);
  // begin always restarts the count at 0, while set can start a run partway through.
  m_state = ProgressState{true, 0, total, std::move(what)};
  changed(lock);
}

void Progress::step(std::string what) {
  std::unique_lock lock(m_mutex);
  // step and working are ignored when no run is active, so a late call after end does not bring
  // the display back.
  if (!m_state.active) return;
  ++m_state.done;
  if (!what.empty()) m_state.what = std::move(what);
  changed(lock);
}

void Progress::set(int done, int total, std::string what) {
  std::unique_lock lock(m_mutex);
  m_state = ProgressState{true, done, total, std::move(what)};
  changed(lock);
}

void Progress::working(std::string what) {
  std::unique_lock lock(m_mutex);
  if (!m_state.active) return;
  m_state.what = std::move(what);
  changed(lock);
}

void Progress::end() {
  std::unique_lock lock(m_mutex);
  m_state.active = false;
  changed(lock);
}

ProgressState Progress::get() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

ProgressState Progress::take() {
  std::lock_guard lock(m_mutex);
  // Reading through take clears the waiting notice, so the next update notifies again.
  m_notice.take();
  return m_state;
}

void Progress::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notice.setListener(std::move(notifier));
}

void Progress::acknowledge() {
  std::lock_guard lock(m_mutex);
  m_notice.take();
}

void Progress::changed(std::unique_lock<std::mutex>& lock) {
  const auto notify = m_notice.changed();
  if (!notify) return;
  lock.unlock();
  notify();
}

}  // namespace veltor
