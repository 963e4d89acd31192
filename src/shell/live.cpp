/*
 * Implements Mailbox and LiveLink. Each one shares a LiveToken with the workers. Every post or
 * notification first checks the token's target under its mutex. Only then does it touch the
 * object, so clearing the target cuts the workers off.
 */
#include "shell/live.h"

#include "shell/qt_bridge.h"

namespace veltor {
namespace {

// Clears the token when the object it is a child of goes.
class TokenGuard final : public QObject {
 public:
  TokenGuard(QObject* parent, std::shared_ptr<detail::LiveToken> token)
      : QObject(parent), m_token(std::move(token)) {}
  ~TokenGuard() override {
    std::lock_guard lock(m_token->mutex);
    m_token->target = nullptr;
  }
  Q_DISABLE_COPY_MOVE(TokenGuard)

 private:
  std::shared_ptr<detail::LiveToken> m_token;
};

}  // namespace

Mailbox::Mailbox(QObject* context) : m_token(std::make_shared<detail::LiveToken>()) {
  m_token->target = context;
  // A child of CONTEXT, so Qt deletes it when CONTEXT goes, clearing the target.
  new TokenGuard(context, m_token);
}

void Mailbox::post(std::function<void()> result) const {
  std::lock_guard lock(m_token->mutex);
  // The lock stays held through the queueing, so the guard cannot clear the target halfway through
  // a post.
  if (!m_token->target) return;
  // A queued call is dropped by Qt when its context object is destroyed before delivery.
  QMetaObject::invokeMethod(m_token->target, std::move(result), Qt::QueuedConnection);
}

LiveLink::LiveLink(QObject* owner) : QObject(owner) {}

LiveLink::~LiveLink() {
  // Notifiers already handed out may still be called after this; they then find no target.
  for (const auto& token : m_tokens) {
    std::lock_guard lock(token->mutex);
    token->target = nullptr;
  }
}

std::function<void()> LiveLink::notifier(std::function<void()> apply, int delayMs) {
  auto* drain = new CoalescedDrain(this, std::move(apply), delayMs);
  auto token = std::make_shared<detail::LiveToken>();
  token->target = drain;
  m_tokens.push_back(token);
  m_drains.push_back(drain);
  // Captures the token, not the link, so it stays callable after the link is gone.
  return [token] {
    std::lock_guard lock(token->mutex);
    if (token->target) static_cast<CoalescedDrain*>(token->target)->notify();
  };
}

void LiveLink::flush() {
  for (CoalescedDrain* drain : m_drains) drain->flush();
}

}  // namespace veltor
