#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_pacer.h"
#include "platform/request_log.h"
#include "platform/verification_gate.h"

namespace veltor {

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
// gzip and deflate only: brotli costs the server ~1.5 ms per small page (measured against the
// stand-in), twenty times the rest of the request, for no gain on pages of a few KB.
constexpr const char* kAcceptEncoding = "gzip, deflate";
constexpr long kMaxRedirects = 10;
// How long one wait on the network lasts before the cancel flags are looked at again. cancelAll()
// wakes the wait at once; a per-request flag is noticed within this interval.
constexpr int kPollMs = 50;
// Idle transfer handles kept beyond this are closed, so a burst of threads does not leave a
// crowd of idle connections behind.
constexpr std::size_t kMaxIdleTransfers = 32;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

// Connections a transfer keeps open, as many as a plain easy handle keeps.
constexpr std::size_t kConnectionsPerTransfer = 5;

// One transfer handle with the multi handle that drives it. The multi handle keeps the
// connections the transfer leaves open, so the next request on this pair to one of those hosts
// reuses them.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Scheme, host and port of the latest requests, the latest last: their connections may still
  // be open.
  std::deque<std::string> origins;
  // The thread that used it last: a worker keeps coming back to its own transfer.
  std::thread::id worker;

  Transfer() : easy(curl_easy_init()), multi(curl_multi_init()) {
    if (multi)
      curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(kConnectionsPerTransfer));
  }
  ~Transfer() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  bool valid() const { return easy && multi; }
  bool knows(const std::string& origin) const {
    return std::find(origins.begin(), origins.end(), origin) != origins.end();
  }
  void used(const std::string& origin) {
    origins.erase(std::remove(origins.begin(), origins.end(), origin), origins.end());
    origins.push_back(origin);
    if (origins.size() > kConnectionsPerTransfer) origins.pop_front();
    worker = std::this_thread::get_id();
  }
};

// "scheme://host:port" of a URL, lower-cased; the whole text when it has no scheme.
std::string originOf(std::string_view url) {
  const auto scheme = url.find("://");
  const auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto end = url.find_first_of("/?#", start);
  std::string origin(url.substr(0, end));
  for (char& c : origin) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return origin;
}

// What the callbacks of one request write into.
struct Sink {
  std::string body;
  std::string contentType;
  std::string retryAfter;
  std::size_t maxBody = 0;
  bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->maxBody) {
    // Returning less than given aborts the transfer now instead of after the whole body.
    sink->tooLarge = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::string_view line(data, size * count);
  // Each reply of a redirect chain (and an interim 1xx) starts with a status line; only the
  // headers of the last one count.
  if (startsWithNoCase(line, "HTTP/")) {
    sink->contentType.clear();
    sink->retryAfter.clear();
  } else if (startsWithNoCase(line, "content-type:")) {
    sink->contentType = std::string(trim(line.substr(13)));
  } else if (startsWithNoCase(line, "retry-after:")) {
    sink->retryAfter = std::string(trim(line.substr(12)));
  }
  return size * count;
}

// What became of a request that got no whole reply, as the user is told it.
HttpError networkError(CURL* handle, CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
      return osError == ECONNREFUSED ? HttpError::Refused : HttpError::Network;
    }
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpError::NoReply;
    default:
      return HttpError::Network;
  }
}

}  // namespace

std::string HttpReply::headerCharset() const {
  std::string_view rest(contentType);
  while (true) {
    const auto semi = rest.find(';');
    if (semi == std::string_view::npos) return {};
    rest.remove_prefix(semi + 1);
    std::string_view param = trim(rest.substr(0, rest.find(';')));
    if (!startsWithNoCase(param, "charset")) continue;
    param.remove_prefix(7);
    param = trim(param);
    if (param.empty() || param.front() != '=') continue;
    param = trim(param.substr(1));
    if (param.size() >= 2 && (param.front() == '"' || param.front() == '\'') &&
        param.back() == param.front())
      param = param.substr(1, param.size() - 2);
    std::string out;
    out.reserve(param.size());
    for (char c : param) out.push_back(lowerAscii(c));
    return out;
  }
}

struct HttpClient::Impl {
  Limits limits;
  std::atomic<bool> cancelled{false};
  std::atomic<long> requests{0};
  std::atomic<long> failed{0};

  RequestLog log;
  HostPacer pacer;
  ProxyPool proxies;
  VerificationGate gate;

  mutable std::mutex wordsMutex;  // guards what follows
  std::function<std::vector<std::string>()> wordsSource;
  std::shared_ptr<const std::vector<std::string>> words;

  void count(std::string_view url, const HttpReply& reply,
             const std::vector<long>* answers = nullptr) {
    RequestTrail::noteReply(reply);
    const RunTag tag = currentRunTag();
    if (reply.error == HttpError::Cancelled) return;
    requests.fetch_add(1, std::memory_order_relaxed);
    if (reply.ok() && reply.status < 400) return;
    if (reply.ok() && answers &&
        std::find(answers->begin(), answers->end(), reply.status) != answers->end())
      return;
    failed.fetch_add(1, std::memory_order_relaxed);
    log.record(
        tag, FailedRequest{std::string(url), failureReason(reply), std::chrono::system_clock::now(),
                           reply.proxy, RequestSubject::current()});
  }

  // Origins that timed out lately: when they may be tried again, and whether one request is
  // trying now.
  struct Quiet {
    std::chrono::steady_clock::time_point until;
    bool probing = false;
  };
  std::mutex quietMutex;
  std::map<std::string, Quiet> quiet;

  // False when ORIGIN is cooling down (the request must fail at once); otherwise the request may
  // go, and *PROBE tells whether it is the one that tries a cooled-down origin again.
  bool mayAsk(const std::string& origin, bool* probe) {
    *probe = false;
    std::lock_guard lock(quietMutex);
    const auto it = quiet.find(origin);
    if (it == quiet.end()) return true;
    if (it->second.probing || std::chrono::steady_clock::now() < it->second.until) return false;
    it->second.probing = true;
    *probe = true;
    return true;
  }

  void settle(const std::string& origin, HttpError error, bool probe) {
    std::lock_guard lock(quietMutex);
    if (error == HttpError::Timeout) {
      quiet[origin] = Quiet{std::chrono::steady_clock::now() + limits.coolDown, false};
      return;
    }
    const auto it = quiet.find(origin);
    if (it == quiet.end()) return;
    if (error == HttpError::Cancelled) {
      // A cancelled try tells nothing: the next request tries again.
      if (probe) it->second.probing = false;
      return;
    }
    // Any reply, or a failure other than a time-out, shows the host is no longer silent.
    quiet.erase(it);
  }

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  std::mutex poolMutex;
  std::condition_variable poolIdle;  // signalled whenever a transfer stops being active
  std::vector<std::unique_ptr<Transfer>> idle;
  std::vector<Transfer*> active;

  // A handle that never transfers, attached to the share only to read and fill the cookie store.
  mutable std::mutex cookieMutex;
  CURL* cookieHandle = nullptr;

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks[static_cast<std::size_t>(data)].lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks[static_cast<std::size_t>(data)].unlock();
  }

  Impl(Limits l, std::shared_ptr<PaceClock> paceClock)
      : limits(l), pacer(paceClock), proxies(std::move(paceClock)) {
    initCurlOnce();
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      // A TLS session one worker made with a host lets the next worker resume it instead of a
      // full handshake.
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      // The connection cache is deliberately not shared: libcurl 7.x can hand one connection to
      // two threads at once when it is (a known fault of its shared connection cache). Each
      // pooled transfer keeps its own connections instead.
    }
    cookieHandle = curl_easy_init();
    if (cookieHandle && share) {
      curl_easy_setopt(cookieHandle, CURLOPT_SHARE, share);
      curl_easy_setopt(cookieHandle, CURLOPT_COOKIEFILE, "");
    }
  }

  ~Impl() {
    cancelled = true;
    {
      std::unique_lock lock(poolMutex);
      for (Transfer* t : active) curl_multi_wakeup(t->multi);
      poolIdle.wait(lock, [this] { return active.empty(); });
      idle.clear();
    }
    if (cookieHandle) curl_easy_cleanup(cookieHandle);
    if (share) curl_share_cleanup(share);
  }

  // A transfer counts as active from acquire to release, so cancelAll() can wake it and the
  // destructor can wait for it whatever step of a request it is in.
  //
  // Connections live in each transfer's own cache, so each worker keeps a transfer of its own and
  // comes back to it, as a loop over one easy handle per thread does: its cache holds the worker's
  // latest connections. A request first takes an idle transfer with a connection to its origin
  // (the caller's own first), then the caller's own, and only then another's: taking another
  // worker's transfer would drop that worker's live connections (measured: nine times the
  // connections of a handle-per-worker loop, 1.3x its time). A thread new to the pool gets a new
  // transfer while the pool has room, else the least recently used one, whose release would drop
  // it anyway.
  std::unique_ptr<Transfer> acquire(const std::string& origin) {
    std::unique_ptr<Transfer> t;
    {
      std::lock_guard lock(poolMutex);
      const std::thread::id self = std::this_thread::get_id();
      auto best = idle.end();
      int bestScore = 0;
      for (auto it = idle.begin(); it != idle.end(); ++it) {
        const int score = ((*it)->knows(origin) ? 2 : 0) + ((*it)->worker == self ? 1 : 0);
        // Later entries were released later: on a tie the most recent wins.
        if (score > 0 && score >= bestScore) {
          best = it;
          bestScore = score;
        }
      }
      if (best != idle.end()) {
        t = std::move(*best);
        idle.erase(best);
      } else if (idle.size() >= kMaxIdleTransfers) {
        t = std::move(idle.front());
        idle.erase(idle.begin());
      }
    }
    if (!t) {
      t = std::make_unique<Transfer>();
      if (!t->valid()) return nullptr;
    } else {
      // libcurl 7.88's reset forgets to free the cookie-file list, one leak per request unless
      // the list is emptied first. This detaches the shared store too; perform() attaches it
      // again.
      curl_easy_setopt(t->easy, CURLOPT_COOKIEFILE, nullptr);
      curl_easy_reset(t->easy);
    }
    t->used(origin);
    std::lock_guard lock(poolMutex);
    active.push_back(t.get());
    return t;
  }

  void release(std::unique_ptr<Transfer> t) {
    std::lock_guard lock(poolMutex);
    active.erase(std::remove(active.begin(), active.end(), t.get()), active.end());
    // The least recently used transfer (first in the list) makes room, connections and all.
    if (idle.size() >= kMaxIdleTransfers) idle.erase(idle.begin());
    idle.push_back(std::move(t));
    poolIdle.notify_all();
  }

  bool stop(const std::atomic<bool>* cancel) const {
    return cancelled.load() || (cancel && cancel->load());
  }

  HttpReply perform(std::string_view url, const std::string_view* postBody,
                    std::string_view postType, const std::atomic<bool>* cancel,
                    std::string_view accept = {}, const HttpRequest* request = nullptr);
  void blameProxy(CURL* h, CURLcode result, const ProxyPool::Route& route, HttpReply* reply);
  HttpReply performOnce(const std::string& wire, const std::string& origin,
                        const std::string_view* postBody, std::string_view postType,
                        const std::atomic<bool>* cancel, std::string* retryAfter,
                        std::string_view accept, const HttpRequest* request);
};

// The request goes through PROXY, loopback hosts included: the empty no-proxy list overrides the
// environment's no_proxy, which would send some hosts past it.
static void useProxy(CURL* h, const ProxyAddress& proxy) {
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.endpoint().c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (proxy.user.empty()) return;
  // libcurl copies both, so they may go with this frame.
  curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, percentDecoded(proxy.user).c_str());
  curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, percentDecoded(proxy.password).c_str());
}

// What a request through a proxy whose every proxy rests gets.
static HttpReply proxyResting(const ProxyPool::Route& route) {
  HttpReply reply;
  reply.error = HttpError::Proxy;
  reply.proxyFault = ProxyFault::Resting;
  reply.proxy = route.address->shown();
  reply.restSeconds = static_cast<long>(route.rest.count());
  reply.errorText = "every proxy rests after failing to connect";
  return reply;
}

// Whether the request failed at its proxy (the proxy then counts a failure to connect) and how.
// A failure past the proxy (the host refused, or did not answer, through a working proxy) stays
// the host's.
void HttpClient::Impl::blameProxy(CURL* h, CURLcode result, const ProxyPool::Route& route,
                                  HttpReply* reply) {
  long connectCode = 0;  // the proxy's answer to CONNECT
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_off_t connectTime = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
  ProxyFault fault = ProxyFault::None;
  switch (result) {
    case CURLE_OK:
      // A plain forward: the proxy's own 407 is the only status it is known by.
      if (reply->status == 407) fault = ProxyFault::Login;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      fault = ProxyFault::Unreachable;
      break;
    case CURLE_COULDNT_CONNECT:
      // libcurl connects to the proxy alone; the host is the proxy's to reach.
      fault = reply->error == HttpError::Refused ? ProxyFault::Refused : ProxyFault::Unreachable;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      if (connectTime == 0) fault = ProxyFault::Timeout;
      break;
    case CURLE_PROXY: {
      long detail = CURLPX_OK;
      curl_easy_getinfo(h, CURLINFO_PROXY_ERROR, &detail);
      switch (detail) {
        case CURLPX_REPLY_CONNECTION_REFUSED:
          reply->error = HttpError::Refused;  // the host refused the proxy
          break;
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
        case CURLPX_REPLY_TTL_EXPIRED:
        case CURLPX_RESOLVE_HOST:
          reply->error = HttpError::Network;  // the proxy could not reach the host
          break;
        case CURLPX_NO_AUTH:
        case CURLPX_USER_REJECTED:
          fault = ProxyFault::Login;
          break;
        case CURLPX_RECV_ADDRESS:
        case CURLPX_RECV_AUTH:
        case CURLPX_RECV_CONNECT:
        case CURLPX_RECV_REQACK:
        case CURLPX_CLOSED:
          fault = ProxyFault::NoReply;
          break;
        default:
          fault = ProxyFault::Denied;
          break;
      }
      break;
    }
    default:
      if (connectCode == 407) {
        fault = ProxyFault::Login;
      } else if (connectCode >= 300 && connectCode < 500) {
        fault = ProxyFault::Denied;
        reply->status = connectCode;
      } else if (connectCode == 0 && reply->status == 0 &&
                 (result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR ||
                  result == CURLE_SEND_ERROR) &&
                 connectTime == 0) {
        fault = ProxyFault::NoReply;
      }
      break;
  }
  if (fault == ProxyFault::None) {
    if (result == CURLE_OK || reply->status > 0 || connectTime > 0) proxies.connected(route);
    return;
  }
  reply->error = HttpError::Proxy;
  reply->proxyFault = fault;
  reply->body.clear();
  proxies.failedToConnect(route);
}

// What a request whose host refused it without asking gets.
static HttpReply refusedByPacer(const HostPacer::Admission& admission) {
  HttpReply reply;
  switch (admission.refusal) {
    case HostPacer::Refusal::Resting:
      reply.error = HttpError::Resting;
      reply.restSeconds = static_cast<long>(admission.rest.count());
      reply.errorText = "the host asked for a rest of " + std::to_string(reply.restSeconds) + " s";
      break;
    case HostPacer::Refusal::BudgetSpent:
      reply.error = HttpError::BudgetSpent;
      reply.errorText = "the host's requests of the day are spent";
      break;
    default:
      reply.error = HttpError::Cancelled;
      reply.errorText = "request cancelled";
      break;
  }
  return reply;
}

HttpReply HttpClient::Impl::perform(std::string_view url, const std::string_view* postBody,
                                    std::string_view postType, const std::atomic<bool>* cancel,
                                    std::string_view accept, const HttpRequest* request) {
  if (stop(cancel)) {
    HttpReply reply;
    reply.error = HttpError::Cancelled;
    reply.errorText = "request cancelled";
    return reply;
  }
  if (url.starts_with(kUnavailableAddress)) {
    HttpReply reply;
    reply.error = HttpError::Unavailable;
    reply.errorText = "the service's address in Services.ini is invalid";
    return reply;
  }
  const std::string wire = wireUrl(url);
  const std::string origin = originOf(wire);
  const auto stopped = [this, cancel] { return stop(cancel); };
  // A host whose verification page waits for the user is not asked meanwhile.
  switch (gate.pass(origin, stopped)) {
    case VerificationGate::Pass::Stopped:
      return refusedByPacer(HostPacer::Admission{HostPacer::Refusal::Stopped});
    case VerificationGate::Pass::GivenUp: {
      HttpReply reply;
      reply.error = HttpError::Unverified;
      reply.errorText = "the host's verification page was not solved";
      return reply;
    }
    case VerificationGate::Pass::Open:
      break;
  }
  // A short rest is waited out and the request asked once more; a second rest, or a long one,
  // fails the request with what is left of it.
  for (int attempt = 0;; ++attempt) {
    const HostPacer::Admission admission = pacer.admit(origin, stopped);
    if (!admission.admitted()) return refusedByPacer(admission);
    std::string retryAfter;
    HttpReply reply =
        performOnce(wire, origin, postBody, postType, cancel, &retryAfter, accept, request);
    if (admission.holdsPlace) pacer.done(origin);
    if (reply.ok() && reply.status < 400) pacer.noteClean(origin);
    if (!reply.ok() || (reply.status != 429 && reply.status != 503)) return reply;
    const auto rest = parseRetryAfter(retryAfter, std::chrono::system_clock::now());
    if (!rest) return reply;
    const auto capped = std::min<std::chrono::seconds>(*rest, HostPacer::kMaxRest);
    pacer.rest(origin, capped);
    if (attempt == 0 && capped <= HostPacer::kLongestWait) continue;
    HostPacer::Admission resting;
    resting.refusal = HostPacer::Refusal::Resting;
    resting.rest = capped;
    HttpReply refused = refusedByPacer(resting);
    refused.status = reply.status;
    return refused;
  }
}

HttpReply HttpClient::Impl::performOnce(const std::string& wire, const std::string& origin,
                                        const std::string_view* postBody, std::string_view postType,
                                        const std::atomic<bool>* cancel, std::string* retryAfter,
                                        std::string_view accept, const HttpRequest* request) {
  HttpReply reply;
  bool probe = false;
  if (!mayAsk(origin, &probe)) {
    reply.error = HttpError::Timeout;
    reply.errorText = "host timed out lately; not asked again yet";
    return reply;
  }
  const ProxyPool::Route route = proxies.route(origin);
  if (route.resting) {
    settle(origin, HttpError::Cancelled, probe);  // a proxy's rest says nothing of the host
    return proxyResting(route);
  }
  // A transfer's connections are to the proxy when there is one: the proxy is part of the key.
  std::unique_ptr<Transfer> t =
      acquire(route.direct() ? origin : origin + " via " + route.address->endpoint());
  if (!t) {
    settle(origin, HttpError::Cancelled, probe);  // a local fault says nothing of the host
    reply.error = HttpError::Network;
    reply.errorText = "cannot create a transfer handle";
    return reply;
  }

  CURL* h = t->easy;
  Sink sink;
  sink.maxBody = limits.maxBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;

  curl_easy_setopt(h, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
  // Rejects a declared length early; the write callback enforces the cap on every other reply.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBody));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, kAcceptEncoding);
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &readHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  if (!route.direct()) useProxy(h, *route.address);
  if (postBody) {
    // A header value cannot span lines; anything after a line break is not part of it.
    const std::string_view type = postType.substr(0, postType.find_first_of("\r\n"));
    headers = curl_slist_append(headers, ("Content-Type: " + std::string(type)).c_str());
    // Some servers never answer "Expect: 100-continue"; curl would then stall a second.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody->data());
  }
  if (!accept.empty()) {
    const std::string_view type = accept.substr(0, accept.find_first_of("\r\n"));
    headers = curl_slist_append(headers, ("Accept: " + std::string(type)).c_str());
  }
  if (request) {
    for (const auto& [name, value] : request->headers) {
      // A name of anything but a token, or a value that goes on past a line break, would write
      // headers (or a request) the caller never meant.
      const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
      });
      if (!token) continue;
      const std::string_view v = std::string_view(value).substr(0, value.find_first_of("\r\n"));
      headers = curl_slist_append(headers, (name + ": " + std::string(v)).c_str());
    }
    if (!request->followRedirects) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  CURLcode result = CURLE_OK;
  bool done = false;
  bool interrupted = false;
  if (curl_multi_add_handle(t->multi, h) != CURLM_OK) {
    result = CURLE_FAILED_INIT;
    done = true;
  }
  while (!done) {
    if (stop(cancel)) {
      interrupted = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(t->multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t->multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      // Nothing running and no completion message: should not happen, but must not spin.
      result = CURLE_FAILED_INIT;
      break;
    }
    if (curl_multi_poll(t->multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // Removing an unfinished transfer closes its connection, so an interrupted request leaves no
  // half-read reply behind for the next user of this handle.
  curl_multi_remove_handle(t->multi, h);

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply.status = status;
  reply.contentType = std::move(sink.contentType);
  *retryAfter = std::move(sink.retryAfter);

  if (interrupted) {
    reply.error = HttpError::Cancelled;
    reply.errorText = "request cancelled";
  } else if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    reply.error = HttpError::TooLarge;
    reply.errorText = "reply body larger than " + std::to_string(limits.maxBody) + " bytes";
  } else if (result == CURLE_OPERATION_TIMEDOUT) {
    reply.error = HttpError::Timeout;
  } else if (result != CURLE_OK) {
    reply.error = networkError(h, result);
  }
  if (reply.ok()) {
    reply.body = std::move(sink.body);
  } else if (reply.errorText.empty()) {
    reply.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
  }
  if (!route.direct()) {
    reply.proxy = route.address->shown();
    if (!interrupted) blameProxy(h, result, route, &reply);
  }

  // The handle must not keep pointers into this frame once it is back in the pool.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  release(std::move(t));
  // A proxy's failure says nothing of the host behind it.
  settle(origin, reply.error == HttpError::Proxy ? HttpError::Cancelled : reply.error, probe);
  return reply;
}

const char* HttpClient::userAgent() { return kUserAgent; }

const char* HttpClient::acceptEncoding() { return kAcceptEncoding; }

HttpClient::HttpClient() : HttpClient(Limits{}) {}

HttpClient::HttpClient(Limits limits) : HttpClient(limits, systemPaceClock()) {}

HttpClient::HttpClient(Limits limits, std::shared_ptr<PaceClock> paceClock)
    : m_impl(std::make_unique<Impl>(limits, std::move(paceClock))) {}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::get(std::string_view url, const std::atomic<bool>* cancel) {
  HttpReply reply = m_impl->perform(url, nullptr, {}, cancel);
  m_impl->count(url, reply);
  return reply;
}

HttpReply HttpClient::getAccepting(std::string_view url, std::string_view accept,
                                   const std::atomic<bool>* cancel) {
  HttpReply reply = m_impl->perform(url, nullptr, {}, cancel, accept);
  m_impl->count(url, reply);
  return reply;
}

HttpReply HttpClient::send(const HttpRequest& request, const std::atomic<bool>* cancel) {
  const bool post = request.method == "POST";
  const std::string_view body = request.body;
  HttpReply reply =
      m_impl->perform(request.url, post ? &body : nullptr,
                      post ? request.contentType : std::string_view(), cancel, {}, &request);
  m_impl->count(request.shownUrl.empty() ? request.url : request.shownUrl, reply, &request.answers);
  return reply;
}

HttpReply HttpClient::post(std::string_view url, std::string_view body,
                           std::string_view contentType, const std::atomic<bool>* cancel) {
  HttpReply reply = m_impl->perform(url, &body, contentType, cancel);
  m_impl->count(url, reply);
  return reply;
}

HttpClient::Tally HttpClient::tally() const {
  return Tally{m_impl->requests.load(), m_impl->failed.load()};
}

RequestLog& HttpClient::requestLog() { return m_impl->log; }

HostPacer& HttpClient::pacer() { return m_impl->pacer; }

ProxyPool& HttpClient::proxies() { return m_impl->proxies; }
VerificationGate& HttpClient::verificationGate() { return m_impl->gate; }

void HttpClient::setVerificationWords(std::function<std::vector<std::string>()> source) {
  std::lock_guard lock(m_impl->wordsMutex);
  m_impl->wordsSource = std::move(source);
  m_impl->words.reset();
}

std::shared_ptr<const std::vector<std::string>> HttpClient::verificationWords() const {
  std::lock_guard lock(m_impl->wordsMutex);
  if (!m_impl->words) {
    m_impl->words = std::make_shared<const std::vector<std::string>>(
        m_impl->wordsSource ? m_impl->wordsSource() : std::vector<std::string>());
  }
  return m_impl->words;
}

bool HttpClient::awaitVerification(std::string_view url, const std::atomic<bool>* cancel) {
  const auto stopped = [this, cancel] { return m_impl->stop(cancel); };
  return m_impl->gate.awaitSolved(originOf(wireUrl(url)), url, stopped) ==
         VerificationGate::Pass::Open;
}

void HttpClient::noteBlocked(std::string_view url) {
  RequestTrail::noteBlocked();
  m_impl->pacer.noteVerification(originOf(wireUrl(url)));
  m_impl->log.record(
      currentRunTag(),
      FailedRequest{std::string(url), verificationPageReason(), std::chrono::system_clock::now(),
                    RequestTrail::latestProxy(), RequestSubject::current()});
}

void HttpClient::noteChanged(std::string_view url, std::string_view lookup) {
  RequestTrail::noteChanged(lookup);
  m_impl->log.record(
      currentRunTag(),
      FailedRequest{std::string(url), changedPageReason(lookup), std::chrono::system_clock::now(),
                    RequestTrail::latestProxy(), RequestSubject::current()});
}

void HttpClient::cancelAll() {
  m_impl->cancelled = true;
  std::lock_guard lock(m_impl->poolMutex);
  for (Transfer* t : m_impl->active) curl_multi_wakeup(t->multi);
}

bool HttpClient::cancelled() const { return m_impl->cancelled.load(); }

std::string HttpClient::cookieLines() const {
  std::lock_guard lock(m_impl->cookieMutex);
  std::string out;
  if (!m_impl->cookieHandle) return out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(m_impl->cookieHandle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* item = list; item; item = item->next) {
    out += item->data;
    out += '\n';
  }
  curl_slist_free_all(list);
  return out;
}

void HttpClient::addCookieLine(std::string_view line) {
  // Tabs separate the fields of a cookie-file line (the last may be empty), so only line ends
  // are cut.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return;
  // These words are commands to the cookie store (erase, flush, reload), not cookies.
  for (std::string_view command : {"ALL", "SESS", "FLUSH", "RELOAD"})
    if (line.size() == command.size() && startsWithNoCase(line, command)) return;
  std::lock_guard lock(m_impl->cookieMutex);
  if (!m_impl->cookieHandle) return;
  curl_easy_setopt(m_impl->cookieHandle, CURLOPT_COOKIELIST, std::string(line).c_str());
}

HttpReply HttpClient::refuse(std::string_view url, HttpError error) {
  HttpReply reply;
  reply.error = error;
  reply.errorText = "the request was refused before it was sent";
  m_impl->count(url, reply);
  return reply;
}

std::string HttpClient::originOf(std::string_view url) { return veltor::originOf(url); }

std::string HttpClient::wireUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace veltor
