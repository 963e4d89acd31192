#pragma once

// Why a value is missing.
//
// A value shows "X" both when its request failed and when the page it came from did not hold it;
// the user can tell the two apart by what became of the requests behind it:
//
//   RequestTrail  the requests a thread made since it last published a value, merged into one
//                 outcome. A worker fetches, then writes what it cut from the page; the store that
//                 takes an absent value asks the trail why (missingReason) and keeps the answer
//                 next to the value.
//   RequestLog    the requests that went wrong in the last runs, with address, reason, time and
//                 the domain they were made for, for the window's request log.
//
// A worker group tags each task it runs with its run (RunTag), so the log tells runs apart and a
// reason is only ever given on a worker thread.

#include "platform/change_notice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

enum class HttpError;
enum class ProxyFault;
struct HttpReply;

// The run a worker thread works for. ORIGIN names the worker group (nullptr outside one); RUN
// grows with every run of any group, so a larger number is a later run.
struct RunTag {
  const void* origin = nullptr;
  std::uint64_t run = 0;
};

// The tag of the calling thread; a worker group sets it around each task it runs.
RunTag currentRunTag();
void setCurrentRunTag(RunTag tag);
// A number no earlier run of this process had.
std::uint64_t nextRunNumber();

// The merged outcome of some requests: the first failure among them wins over a verification
// page, which wins over a clean reply.
struct RequestOutcome {
  int requests = 0;
  bool failed = false;  // no reply, or an error status
  HttpError error{};    // of the first failure (HttpError::None for an error status)
  long status = 0;      // of the first failure, when it got a reply
  long rest = 0;        // of the first failure, when the host asked for a rest (seconds)
  std::string proxy;    // of the first failure, when its proxy failed it (without password)
  ProxyFault proxyFault{};
  bool blocked = false;  // a reply was a known verification or block page
  std::string changed;   // the lookup whose reply was a changed page (the latest), if any
};

class RequestTrail final {
 public:
  // Called for every request the calling thread makes, and when a page turns out to be a
  // verification page.
  static void noteReply(const HttpReply& reply);
  static void noteBlocked();
  static void noteChanged(std::string_view lookup);
  // The proxy (without password) of the calling thread's latest request; empty when it went direct.
  static const std::string& latestProxy();
  // The requests since the thread last published a value (or since its task began).
  static RequestOutcome current();
  // A value was published: the thread's next request starts a new trail. Values published one
  // after the other from one page all share that page's outcome.
  static void published();
  // The thread's trail becomes OUTCOME, as if it had just made those requests: a value cut from a
  // page had earlier in the run (and kept for the rows that read it too) is explained by that
  // page's requests, not by whatever the thread asked last.
  static void restore(const RequestOutcome& outcome);
  // A task begins: nothing of the thread's earlier work explains its values.
  static void reset();
};

// Narrow (GBK) text telling why a value is absent: "请求失败：连接超时", "服务返回了验证页面",
// "页面结构已变化：baidu.site", "页面中没有该数据", …; empty when no request stands behind the
// value (nothing to explain).
std::string missingReason(const RequestOutcome& outcome);
// The same for one failed request, and for a verification page.
// RESTSECONDS is what is left of the host's rest for HttpError::Resting; PROXY and FAULT say what
// the proxy did for HttpError::Proxy ("请求失败：代理 socks5://10.0.0.1:1080 拒绝连接").
std::string failureReason(HttpError error, long status, long restSeconds = 0,
                          std::string_view proxy = {}, ProxyFault fault = {});
std::string failureReason(const HttpReply& reply);
const std::string& verificationPageReason();
// "页面结构已变化：LOOKUP": the reply was of no form the lookup knows.
std::string changedPageReason(std::string_view lookup);

// Whether a value's text is one of the program's absence markers ("X", "Not Found!").
bool isAbsentValue(std::string_view text);

// The reason for an absent value written now on the calling thread: empty for a present value, on
// a thread that is not a worker's, or when no request stands behind it. Marks the value published.
std::string reasonForWrite(std::string_view text);

// What the calling thread's requests are made for (a domain, else a keyword; narrow) while it
// lives: the request log names it beside each failure. The one before comes back after it.
class RequestSubject final {
 public:
  explicit RequestSubject(std::string subject);
  ~RequestSubject();
  RequestSubject(const RequestSubject&) = delete;
  RequestSubject& operator=(const RequestSubject&) = delete;
  // Empty outside any.
  static const std::string& current();

 private:
  std::string m_previous;
};

struct FailedRequest {
  std::string url;     // as built, before the wire encoding
  std::string reason;  // narrow (GBK), as missingReason gives it
  std::chrono::system_clock::time_point when;
  std::string proxy = {};    // the proxy it went through, without password; empty: direct
  std::string subject = {};  // the domain or keyword it was made for (RequestSubject); narrow
};

// The failed requests of the last kRunsKept runs that had any, whichever worker groups made them
// (a run's failures go with it as a later run's push it out); requests made outside any run keep
// their latest failures. Thread-safe.
class RequestLog final {
 public:
  static constexpr std::size_t kMaxPerRun = 2000;
  static constexpr std::size_t kRunsKept = 10;

  void record(const RunTag& tag, FailedRequest failure);

  // Every kept failure, oldest first.
  std::vector<FailedRequest> entries() const;
  // The number of kept failures (entries().size() without the copy).
  std::size_t size() const;
  // Failures left out because a run had more than kMaxPerRun.
  std::size_t dropped() const;
  void clear();

  // Called on the recording thread when the log changes and no earlier change waits to be
  // taken; takeChanged() says a change waited and clears it.
  void setNotifier(std::function<void()> notifier);
  bool takeChanged();

 private:
  struct Run {
    std::uint64_t number = 0;
    std::deque<FailedRequest> failures;  // outside a run, the oldest goes when full
    std::size_t dropped = 0;
  };
  // The kept run of TAG, made (pushing the oldest out) at its first failure. Caller holds the
  // mutex.
  Run& runOf(const RunTag& tag);
  void changed(std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_mutex;
  std::deque<Run> m_runs;  // oldest first
  Run m_outside;
  ChangeNotice m_notice;
};

}  // namespace veltor
