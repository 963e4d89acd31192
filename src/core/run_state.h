#pragma once

// The run state of a feature, held as the exact caption its start button shows ("查 询", "查询中",
// "停 止", "停止中", …). Workers read it between items; the window shows it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace veltor {

class RunState final {
 public:
  explicit RunState(std::string initial) : m_caption(std::move(initial)) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  std::string get() const;
  bool is(std::string_view caption) const;
  void set(std::string caption);
  // Sets NEXT only when the state is EXPECTED; true when it did.
  bool compareAndSet(std::string_view expected, std::string next);

  // Blocks until the state is CAPTION or TIMEOUTMS passed; true when it is.
  bool waitFor(std::string_view caption, int timeoutMs) const;

  // Called on the changing thread after every change.
  void setNotifier(std::function<void()> notifier);

 private:
  void changed(std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_mutex;
  mutable std::condition_variable_any m_changed;
  std::string m_caption;
  std::function<void()> m_notifier;
};

}  // namespace veltor
