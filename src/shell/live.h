#pragma once

// The one road from worker threads to the window.
//   Mailbox   hands one-shot results (a finished fetch, an export's outcome) to a window object;
//   LiveLink  attaches a panel to the stores its workers write (ValueBoard, SharedRunState,
//   ResultTable,
//             Progress, any store with setNotifier) through coalesced drains.
// Both hold a lifetime token: once their window object is gone, a late notification or post does
// nothing, so workers that outlive a panel can never reach a destroyed widget.

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace veltor {

class CoalescedDrain;

namespace detail {
// Shared between a window object and the workers that reach it; TARGET is cleared, under the
// lock, by the window object's destruction.
struct LiveToken {
  std::mutex mutex;
  QObject* target = nullptr;
};
}  // namespace detail

class Mailbox final {
 public:
  // Posts go to CONTEXT's thread and stop with CONTEXT's destruction.
  explicit Mailbox(QObject* context);

  // Thread-safe: runs RESULT on the context's thread soon, or never once the context is gone.
  void post(std::function<void()> result) const;

 private:
  std::shared_ptr<detail::LiveToken> m_token;
};

class LiveLink final : public QObject {
 public:
  explicit LiveLink(QObject* owner);
  ~LiveLink() override;
  Q_DISABLE_COPY_MOVE(LiveLink)

  // Sets STORE's notifier so that APPLY runs on the window thread DELAYMS after the first of any
  // number of changes (0: at the next turn of the event loop). APPLY takes the store's changes.
  template <typename Store>
  void attach(Store& store, std::function<void()> apply, int delayMs = kDefaultDelayMs) {
    store.setNotifier(notifier(std::move(apply), delayMs));
  }

  // A notifier for a store whose setter takes another shape.
  std::function<void()> notifier(std::function<void()> apply, int delayMs = kDefaultDelayMs);

  // Runs every drain that has changes waiting now (tests and the end of a run).
  void flush();

  static constexpr int kDefaultDelayMs = 30;

 private:
  std::vector<std::shared_ptr<detail::LiveToken>> m_tokens;
  std::vector<CoalescedDrain*> m_drains;
};

}  // namespace veltor
