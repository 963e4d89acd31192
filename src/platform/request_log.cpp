/*
 * Keeps, for each worker thread, one merged outcome of the requests it made since it last
 * published a value, and turns that outcome, or a single failed request, into the GBK text shown
 * beside an absent value. noteReply, noteBlocked and noteChanged add to the outcome through
 * freshOutcome. freshOutcome starts a new outcome only after published or reasonForWrite has
 * marked the old one stale, so values written in a row from one page share that page's requests.
 * RequestLog groups failed requests by run under one mutex and calls its notifier after releasing
 * the lock.
 */
#include "platform/request_log.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/charset.h"
#include "platform/http_client.h"

namespace veltor {
namespace {

// The thread's tag and trail. Clearing waits for the next request, so current() still returns the
// published outcome until then.
struct ThreadTrail {
  RunTag tag;
  RequestOutcome outcome;
  bool stale = false;  // a value was published since the last request
  std::string latestProxy;
};

std::string& subjectOfThread() {
  thread_local std::string subject;
  return subject;
}

ThreadTrail& trail() {
  thread_local ThreadTrail t;
  return t;
}

// The outcome the next request of the thread adds to.
RequestOutcome& freshOutcome() {
  ThreadTrail& t = trail();
  // The clear happens only here. For example, after published() the next noteReply starts from an
  // empty outcome, so requests becomes 1 rather than adding to the earlier count.
  if (t.stale) {
    t.outcome = RequestOutcome{};
    t.stale = false;
  }
  return t.outcome;
}

std::atomic<std::uint64_t> g_runNumbers{0};

}  // namespace

RunTag currentRunTag() { return trail().tag; }

void setCurrentRunTag(RunTag tag) { trail().tag = tag; }

// The first call returns 1, so no real run number equals the default RunTag run of 0.
std::uint64_t nextRunNumber() { return g_runNumbers.fetch_add(1) + 1; }

void RequestTrail::noteReply(const HttpReply& reply) {
  RequestOutcome& outcome = freshOutcome();
  ++outcome.requests;
  // A reply that arrives with status 404 counts as failed. Only the first failure fills the
  // fields; later ones only raise the request count.
  const bool failed = !reply.ok() || reply.status >= 400;
  if (failed && !outcome.failed) {
    outcome.failed = true;
    outcome.error = reply.error;
    // A status is kept only when a reply came, or when the proxy answered, as a denial like 403
    // that is shown as "拒绝转发（403）".
    outcome.status = reply.ok() || reply.error == HttpError::Proxy ? reply.status : 0;
    outcome.rest = reply.restSeconds;
    if (reply.error == HttpError::Proxy) {
      outcome.proxy = reply.proxy;
      outcome.proxyFault = reply.proxyFault;
    }
  }
  // This runs on every reply, stale or not, so a direct request sets it back to empty.
  if (trail().latestProxy != reply.proxy) trail().latestProxy = reply.proxy;
}

const std::string& RequestTrail::latestProxy() { return trail().latestProxy; }

void RequestTrail::noteBlocked() { freshOutcome().blocked = true; }

void RequestTrail::noteChanged(std::string_view lookup) { freshOutcome().changed = lookup; }

// It does not clear a stale outcome, so right after a publish it still returns the requests behind
// that value.
RequestOutcome RequestTrail::current() { return trail().outcome; }

void RequestTrail::published() { trail().stale = true; }

void RequestTrail::restore(const RequestOutcome& outcome) {
  trail().outcome = outcome;
  trail().stale = false;
}

void RequestTrail::reset() {
  trail().outcome = RequestOutcome{};
  trail().stale = false;
}

namespace {

// "N 分钟" or "N 秒": a rest of minutes reads better in minutes; a part of one counts as one.
std::string restText(long seconds) {
  // Minutes are rounded up. For example, 150 s gives (150+59)/60 = 3, shown as "3 分钟", while 119 s
  // stays "119 秒".
  if (seconds >= 120) return std::to_string((seconds + 59) / 60) + gbk(" 分钟");
  return std::to_string(seconds) + gbk(" 秒");
}

std::string proxyFaultText(ProxyFault fault, long status, long restSeconds) {
  switch (fault) {
    case ProxyFault::Refused:
      return gbk("拒绝连接");
    case ProxyFault::Unreachable:
      return gbk("无法连接");
    case ProxyFault::Timeout:
      return gbk("连接超时");
    case ProxyFault::NoReply:
      return gbk("关闭了连接，没有回复");
    case ProxyFault::Denied:
      return status > 0 ? gbk("拒绝转发（") + std::to_string(status) + gbk("）") : gbk("拒绝转发");
    case ProxyFault::Login:
      return gbk("要求登录，或不接受所给的用户名和密码");
    case ProxyFault::Resting:
      return gbk("连续 ") + std::to_string(ProxyPool::kFailuresToRest) +
             gbk(" 次连接失败，暂停使用（还剩 ") + restText(restSeconds) + gbk("）");
    case ProxyFault::None:
      break;
  }
  // ProxyFault::None, and any value not listed, falls through to here.
  return gbk("出错");
}

}  // namespace

std::string failureReason(HttpError error, long status, long restSeconds, std::string_view proxy,
                          ProxyFault fault) {
  switch (error) {
    case HttpError::Proxy:
      return gbk("请求失败：代理 ") + std::string(proxy) + " " +
             proxyFaultText(fault, status, restSeconds);
    case HttpError::Resting:
      return gbk("请求失败：服务要求暂停 ") + restText(restSeconds);
    case HttpError::BudgetSpent:
      return gbk("请求失败：今日请求次数已用完");
    case HttpError::Timeout:
      return gbk("请求失败：连接超时");
    case HttpError::Network:
      return gbk("请求失败：无法连接服务器");
    case HttpError::Refused:
      return gbk("请求失败：连接被拒绝");
    case HttpError::NoReply:
      return gbk("请求失败：连接被关闭，没有回复");
    case HttpError::TooLarge:
      return gbk("请求失败：页面过大");
    case HttpError::Cancelled:
      return gbk("请求已取消");
    case HttpError::Unavailable:
      return gbk("Services.ini 中的地址无效");
    case HttpError::Unverified:
      return verificationPageReason();
    case HttpError::NoKey:
      return gbk("请求未发送：未设置该服务的 API 密钥");
    case HttpError::OffHost:
      return gbk("请求未发送：地址离开了该服务在 Services.ini 中的主机");
    case HttpError::None:
      break;
  }
  // HttpError::None means the host answered with an error status. For example, status 503 gives
  // "请求失败：服务返回错误 503".
  return gbk("请求失败：服务返回错误 ") + std::to_string(status);
}

std::string failureReason(const HttpReply& reply) {
  return failureReason(reply.error, reply.status, reply.restSeconds, reply.proxy, reply.proxyFault);
}

const std::string& verificationPageReason() { return gbk("服务返回了验证页面"); }

std::string changedPageReason(std::string_view lookup) {
  return gbk("页面结构已变化：") + std::string(lookup);
}

std::string missingReason(const RequestOutcome& outcome) {
  // With no requests there is nothing to explain. Otherwise a failure beats a verification page,
  // which beats a changed page, which beats plain absence.
  if (outcome.requests == 0) return {};
  if (outcome.failed)
    return failureReason(outcome.error, outcome.status, outcome.rest, outcome.proxy,
                         outcome.proxyFault);
  if (outcome.blocked) return verificationPageReason();
  if (!outcome.changed.empty()) return changedPageReason(outcome.changed);
  return gbk("页面中没有该数据");
}

bool isAbsentValue(std::string_view text) { return text == "X" || text == "Not Found!"; }

std::string reasonForWrite(std::string_view text) {
  ThreadTrail& t = trail();
  // A thread outside any worker group gets no reason, and its trail is not marked published.
  if (!t.tag.origin) return {};
  // Present and absent values alike end the trail.
  t.stale = true;
  if (!isAbsentValue(text)) return {};
  return missingReason(t.outcome);
}

RequestSubject::RequestSubject(std::string subject) {
  // The outer subject is kept and put back by the destructor, so nested subjects must end in
  // reverse order.
  m_previous = std::exchange(subjectOfThread(), std::move(subject));
}

RequestSubject::~RequestSubject() { subjectOfThread() = std::move(m_previous); }

const std::string& RequestSubject::current() { return subjectOfThread(); }

RequestLog::Run& RequestLog::runOf(const RunTag& tag) {
  // Untagged failures share one run that never ages out.
  if (!tag.origin) return m_outside;
  // A run's failures come together: the run looked for is nearly always the newest.
  for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it)
    if (it->number == tag.run) return *it;
  // A run first seen here becomes the newest. Past kRunsKept, the oldest run is removed together
  // with its failures.
  m_runs.push_back(Run{tag.run, {}, 0});
  if (m_runs.size() > kRunsKept) m_runs.pop_front();
  return m_runs.back();
}

void RequestLog::record(const RunTag& tag, FailedRequest failure) {
  std::unique_lock lock(m_mutex);
  Run& run = runOf(tag);
  // Once a tagged run is full, its later failures are only counted as dropped. The outside run
  // instead drops its oldest entry and keeps the new one.
  if (run.failures.size() < kMaxPerRun) {
    run.failures.push_back(std::move(failure));
  } else if (!tag.origin) {
    // Outside a run the latest failures matter most.
    run.failures.pop_front();
    run.failures.push_back(std::move(failure));
    ++run.dropped;
  } else {
    ++run.dropped;
  }
  // changed() may unlock LOCK, so nothing after it may rely on the mutex.
  changed(lock);
}

std::vector<FailedRequest> RequestLog::entries() const {
  std::vector<FailedRequest> out;
  {
    std::lock_guard lock(m_mutex);
    for (const Run& run : m_runs) out.insert(out.end(), run.failures.begin(), run.failures.end());
    out.insert(out.end(), m_outside.failures.begin(), m_outside.failures.end());
  }
  // The sort is stable, so failures with equal times keep their gathered order: runs from oldest
  // to newest, then the outside run.
  std::stable_sort(out.begin(), out.end(),
                   [](const FailedRequest& a, const FailedRequest& b) { return a.when < b.when; });
  return out;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(m_mutex);
  std::size_t total = m_outside.failures.size();
  for (const Run& run : m_runs) total += run.failures.size();
  return total;
}

std::size_t RequestLog::dropped() const {
  std::lock_guard lock(m_mutex);
  std::size_t total = m_outside.dropped;
  for (const Run& run : m_runs) total += run.dropped;
  return total;
}

void RequestLog::clear() {
  std::unique_lock lock(m_mutex);
  m_runs.clear();
  m_outside = Run{};
  changed(lock);
}

void RequestLog::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notice.setListener(std::move(notifier));
}

bool RequestLog::takeChanged() {
  std::lock_guard lock(m_mutex);
  return m_notice.take();
}

void RequestLog::changed(std::unique_lock<std::mutex>& lock) {
  const auto notify = m_notice.changed();
  if (!notify) return;
  // The lock is released before the notifier runs, so a notifier that calls back into the log,
  // such as takeChanged or entries, does not wait on the non-recursive mutex this thread already
  // holds.
  lock.unlock();
  notify();
}

}  // namespace veltor
