#include "platform/verification_gate.h"

#include <algorithm>
#include <chrono>

#include "platform/request_log.h"

namespace veltor {

namespace {

// How often a held request looks at its stop flag: a stop is seen well within a second.
constexpr std::chrono::milliseconds kStopPoll{50};

// What the calling thread's latest request saw of the solved pages when it set out.
struct SeenSolves {
  const VerificationGate* gate = nullptr;
  std::uint64_t solves = 0;
};

SeenSolves& seenSolves() {
  thread_local SeenSolves seen;
  return seen;
}

}  // namespace

void VerificationGate::setEnabled(bool enabled) {
  m_enabled.store(enabled, std::memory_order_release);
  if (enabled) return;
  // Turned off, no request may stay held.
  std::unique_lock lock(m_mutex);
  bool any = false;
  for (auto& [origin, h] : m_hosts) {
    any = any || h.closed;
    h.closed = false;
  }
  m_opened.notify_all();
  if (any) changed(lock);
}

VerificationGate::Pass VerificationGate::pass(const std::string& origin,
                                              const std::function<bool()>& stop) {
  seenSolves() = {this, m_solves.load(std::memory_order_acquire)};
  if (!m_anyClosed.load(std::memory_order_acquire)) return Pass::Open;
  const RunTag tag = currentRunTag();
  if (!tag.origin) return Pass::Open;
  std::unique_lock lock(m_mutex);
  const auto it = m_hosts.find(origin);
  if (it == m_hosts.end()) return Pass::Open;
  Host& h = it->second;
  if (h.givenUpBelow > tag.run) return Pass::GivenUp;
  if (!h.closed) return Pass::Open;
  return wait(lock, h, tag.run, stop);
}

VerificationGate::Pass VerificationGate::awaitSolved(const std::string& origin,
                                                     std::string_view url,
                                                     const std::function<bool()>& stop) {
  if (!enabled()) return Pass::GivenUp;
  const RunTag tag = currentRunTag();
  if (!tag.origin) return Pass::GivenUp;
  const SeenSolves seen = seenSolves();
  const std::uint64_t solvesBefore = seen.gate == this ? seen.solves : 0;
  std::unique_lock lock(m_mutex);
  Host& h = m_hosts[origin];
  if (h.givenUpBelow > tag.run) return Pass::GivenUp;
  // The page came to a request that set out before the user solved the host's page: the answer
  // to it may well be clean now.
  if (!h.closed && h.solvedAt > solvesBefore) return Pass::Open;
  if (!h.closed) {
    h.closed = true;
    h.url = std::string(url);
    h.closedAt = ++m_closings;
    m_anyClosed.store(true, std::memory_order_release);
  }
  return wait(lock, h, tag.run, stop);
}

VerificationGate::Pass VerificationGate::wait(std::unique_lock<std::mutex>& lock, Host& h,
                                              std::uint64_t run,
                                              const std::function<bool()>& stop) {
  // Map nodes stay where they are, so H outlives the unlocked moments of changed().
  ++h.waiting;
  changed(lock);
  Pass result = Pass::Open;
  while (h.closed) {
    if (stop && stop()) {
      result = Pass::Stopped;
      break;
    }
    m_opened.wait_for(lock, kStopPoll);
  }
  --h.waiting;
  changed(lock);
  if (result == Pass::Open && h.givenUpBelow > run) result = Pass::GivenUp;
  return result;
}

void VerificationGate::solved(const std::string& origin) {
  std::unique_lock lock(m_mutex);
  const auto it = m_hosts.find(origin);
  if (it == m_hosts.end() || !it->second.closed) return;
  it->second.closed = false;
  it->second.solvedAt = m_solves.fetch_add(1, std::memory_order_acq_rel) + 1;
  m_opened.notify_all();
  changed(lock);
}

void VerificationGate::givenUp(const std::string& origin) {
  std::unique_lock lock(m_mutex);
  const auto it = m_hosts.find(origin);
  if (it == m_hosts.end() || !it->second.closed) return;
  it->second.closed = false;
  // Every run numbered so far was going on, or had ended, when the user gave up.
  it->second.givenUpBelow = nextRunNumber();
  m_opened.notify_all();
  changed(lock);
}

std::vector<VerificationGate::Closed> VerificationGate::closed() const {
  std::vector<std::pair<std::uint64_t, Closed>> found;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [origin, h] : m_hosts)
      if (h.closed) found.push_back({h.closedAt, Closed{origin, h.url, h.waiting}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Closed> out;
  out.reserve(found.size());
  for (auto& entry : found) out.push_back(std::move(entry.second));
  return out;
}

void VerificationGate::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notice.setListener(std::move(notifier));
}

bool VerificationGate::takeChanged() {
  std::lock_guard lock(m_mutex);
  return m_notice.take();
}

void VerificationGate::changed(std::unique_lock<std::mutex>& lock) {
  const auto notify = m_notice.changed();
  if (!notify) return;
  lock.unlock();
  notify();
  lock.lock();
}

}  // namespace veltor
