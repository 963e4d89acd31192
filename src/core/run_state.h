#pragma once

// Where a feature's run stands, and the one place its workers and its panel share it. The logic
// alone sets it; the panel maps each state to its button's caption ("查 询", "停 止", "停止中", …),
// so rewording a caption never changes what the program does.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace veltor {

enum class RunState {
  Idle,       // nothing runs; a start is taken
  Preparing,  // workers gather what the run will do; a stop is taken, a button does not offer one
  Running,    // workers are at it
  Stopping,   // a stop was asked; workers finish their current item
  Paused,     // a run waits to be continued
};

// A state shared by a feature's workers and followed by its panel: read between items, waited for,
// and told to a listener after every change.
template <typename State>
class SharedState final {
 public:
  explicit SharedState(State initial = State{}) : m_state(initial) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  State get() const {
    std::lock_guard lock(m_mutex);
    return m_state;
  }
  bool is(State state) const { return get() == state; }
  void set(State state) {
    std::unique_lock lock(m_mutex);
    m_state = state;
    changed(lock);
  }
  // Sets NEXT only when the state is EXPECTED; true when it did.
  bool compareAndSet(State expected, State next) {
    std::unique_lock lock(m_mutex);
    if (m_state != expected) return false;
    m_state = next;
    changed(lock);
    return true;
  }

  // Blocks until the state is STATE or TIMEOUTMS passed; true when it is.
  bool waitFor(State state, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_state == state; });
  }

  // Called on the changing thread after every change.
  void setNotifier(std::function<void()> notifier) {
    std::lock_guard lock(m_mutex);
    m_notifier = std::move(notifier);
  }

 private:
  void changed(std::unique_lock<std::mutex>& lock) {
    auto notify = m_notifier;
    lock.unlock();
    m_changed.notify_all();
    if (notify) notify();
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable_any m_changed;
  State m_state;
  std::function<void()> m_notifier;
};

using SharedRunState = SharedState<RunState>;

}  // namespace veltor
