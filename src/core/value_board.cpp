/*
 * Keeps each name's latest text, reason and colour in a map and, while a notifier is set, also
 * queues every write for takeChanges.
 */
#include "core/value_board.h"

#include "platform/request_log.h"

namespace veltor {

void ValueBoard::set(std::string_view name, std::string text) {
  std::string why = reasonForWrite(text);
  record(ValueChange{std::string(name), std::move(text), std::nullopt, std::move(why)});
}

void ValueBoard::set(std::string_view name, std::string text, std::uint32_t color) {
  std::string why = reasonForWrite(text);
  record(ValueChange{std::string(name), std::move(text), color, std::move(why)});
}

void ValueBoard::setAbsent(std::string_view name, std::string reason, std::string text) {
  reasonForWrite("X");  // the value is published: the next request starts a new trail
  record(ValueChange{std::string(name), std::move(text), std::nullopt, std::move(reason)});
}

void ValueBoard::record(ValueChange change) {
  std::function<void()> notify;
  {
    std::lock_guard lock(m_mutex);
    // operator[] default-constructs a missing entry, so the name is copied in explicitly.
    auto& stored = m_values[change.name];
    stored.name = change.name;
    stored.text = change.text;
    stored.reason = change.reason;
    // A write without a colour keeps the name's earlier colour, though its queued change carries
    // none.
    if (change.color) stored.color = change.color;
    // With nobody to drain them (veltor-cli, a batch without a window) changes are not kept.
    if (!m_notifier) return;
    // Only the write that finds the queue empty calls the notifier. Later writes join that batch
    // until takeChanges swaps it out, and the next write then notifies again.
    if (m_pending.empty()) notify = m_notifier;
    m_pending.push_back(std::move(change));
  }
  // Called after the lock is released, so the notifier may call takeChanges or get without
  // deadlocking.
  if (notify) notify();
}

// An unknown name reads as empty text, and color and reason likewise give no colour and an empty
// reason.
std::string ValueBoard::get(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(name);
  return it == m_values.end() ? std::string() : it->second.text;
}

std::optional<std::uint32_t> ValueBoard::color(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(name);
  return it == m_values.end() ? std::nullopt : it->second.color;
}

std::string ValueBoard::reason(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  auto it = m_values.find(name);
  return it == m_values.end() ? std::string() : it->second.reason;
}

std::vector<ValueChange> ValueBoard::takeChanges() {
  std::lock_guard lock(m_mutex);
  std::vector<ValueChange> out;
  out.swap(m_pending);
  return out;
}

void ValueBoard::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notifier = std::move(notifier);
}

}  // namespace veltor
