#pragma once

// Telling a listener of changes to a store that workers write, once per batch: the first change
// after the listener took the last ones calls it; later changes only mark that something waits,
// until the listener takes them. Not locked itself: the store calls it under its own mutex and
// calls the listener it hands back after unlocking, so a listener may read the store at once.

#include <functional>
#include <utility>

namespace veltor {

class ChangeNotice final {
 public:
  // LISTENER (empty: none) is told of the next change; nothing waits for it yet.
  void setListener(std::function<void()> listener) {
    m_listener = std::move(listener);
    m_pending = false;
  }
  // A change: the listener to call now (after the store's mutex is released), or an empty one
  // when an earlier change still waits to be taken or no one listens.
  std::function<void()> changed() {
    if (m_pending || !m_listener) return {};
    m_pending = true;
    return m_listener;
  }
  // Whether a change waited; the next change tells the listener again.
  bool take() { return std::exchange(m_pending, false); }

 private:
  std::function<void()> m_listener;
  bool m_pending = false;
};

}  // namespace veltor
