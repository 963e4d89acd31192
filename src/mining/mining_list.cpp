/*
 * Keeps the mining list under m_mutex, with m_lower holding every line lower-cased so the
 * duplicate test is a set lookup. reset and offer both end in appended, which gives up the list
 * lock before calling the line listener and the batch notifier. takeChanges hands over the lines
 * past m_taken and clears m_pending, so the notifier fires again only after a take.
 */
#include "mining/mining_list.h"

#include "fetch/extract.h"
#include "platform/charset.h"

namespace veltor {
namespace {

bool contains(std::string_view text, std::string_view part) {
  // GBK-aware: a match never starts on the second byte of a character.
  return FindMarker(text, part) != std::string_view::npos;
}

}  // namespace

void MiningList::reset(std::string line0, MiningFilter filter) {
  std::unique_lock lock(m_mutex);
  m_lines.clear();
  m_lower.clear();
  m_filter = std::move(filter);
  m_taken = 0;
  m_reset = true;
  m_lower.insert(asciiLower(line0));
  m_lines.push_back(std::move(line0));
  appended(lock, 0);
}

bool MiningList::passes(std::string_view phrase, const MiningFilter& filter,
                        const std::unordered_set<std::string>& known) {
  if (filter.mustHaveKeyword && !contains(phrase, filter.keyword)) return false;
  if (filter.mustHaveSupplement && !contains(phrase, filter.supplement)) return false;
  if (filter.removeDuplicates && known.count(asciiLower(phrase)) > 0) return false;
  return true;
}

std::size_t MiningList::offer(std::string_view phrase) {
  std::unique_lock lock(m_mutex);
  // The limit is tested before the filter: with limit 3 and three lines held, every phrase returns
  // 0.
  if (m_filter.limit > 0 && m_lines.size() >= m_filter.limit) return 0;
  if (!passes(phrase, m_filter, m_lower)) return 0;
  m_lower.insert(asciiLower(phrase));
  m_lines.emplace_back(phrase);
  const std::size_t index = m_lines.size() - 1;
  appended(lock, index);
  return index + 1;
}

void MiningList::appended(std::unique_lock<std::mutex>& lock, std::size_t index) {
  // The line and both callbacks are copied while the list lock is held, so they can be called
  // after unlock without touching the list.
  const std::string line = m_listener ? m_lines[index] : std::string();
  auto listener = m_listener;
  std::function<void()> notify;
  if (!m_pending && m_notifier) {
    m_pending = true;
    notify = m_notifier;
  }
  // The order lock is taken before the list lock is given up, so a later line cannot overtake.
  std::unique_lock order(m_listenerOrder, std::defer_lock);
  if (listener) order.lock();
  lock.unlock();
  if (listener) listener(index, line);
  if (notify) notify();
}

std::size_t MiningList::size() const {
  std::lock_guard lock(m_mutex);
  return m_lines.size();
}

std::string MiningList::line(std::size_t index) const {
  std::lock_guard lock(m_mutex);
  return index < m_lines.size() ? m_lines[index] : std::string();
}

std::vector<std::string> MiningList::lines(std::size_t first, std::size_t last) const {
  std::lock_guard lock(m_mutex);
  last = std::min(last, m_lines.size());
  if (first >= last) return {};
  return {m_lines.begin() + static_cast<std::ptrdiff_t>(first),
          m_lines.begin() + static_cast<std::ptrdiff_t>(last)};
}

MiningListChanges MiningList::takeChanges() {
  std::lock_guard lock(m_mutex);
  MiningListChanges changes;
  changes.reset = m_reset;
  changes.lines.assign(m_lines.begin() + static_cast<std::ptrdiff_t>(m_taken), m_lines.end());
  m_taken = m_lines.size();
  m_reset = false;
  // With m_pending cleared, the next append calls the notifier again.
  m_pending = false;
  return changes;
}

void MiningList::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notifier = std::move(notifier);
}

void MiningList::setLineListener(
    std::function<void(std::size_t index, const std::string& line)> listener) {
  std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

}  // namespace veltor
