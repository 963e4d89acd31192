#pragma once

// Synchronous HTTP on libcurl, shared by every worker of the program.
//
// One HttpClient lives for the whole program (tests make their own). It owns the cookie store and
// the connection cache that all requests share, and a pool of reusable transfer handles, so a
// worker that makes many requests to one host keeps its connection alive. Requests may be made
// from any number of threads at once.
//
// A request never waits past its time-outs, and cancelAll() or the caller's cancel flag makes every
// running request return at once: shutdown never waits on the network.
//
// Every request first waits for its host's turn (the pacer). A host that answers 429 or 503 with
// Retry-After rests for that long; the request is asked again once when the rest is short, and
// fails with Resting otherwise.
//
// A request to a host the proxy list applies to goes through a proxy of the pool
// (platform/proxy_pool.h); its reply names that proxy, never with its password.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/proxy_pool.h"

namespace veltor {

class HostPacer;
class PaceClock;
class RequestLog;
class VerificationGate;

enum class HttpError {
  None,
  Network,      // host unknown or unreachable, protocol error
  Refused,      // the host refused the connection
  NoReply,      // the connection was closed (or reset) before a whole reply came
  Timeout,      // connect or total time-out
  TooLarge,     // body longer than Limits::maxBody
  Cancelled,    // cancelAll() or the request's cancel flag
  Unavailable,  // the address is kUnavailableAddress…: the service's host is not configured
  Resting,      // the host asked for a rest (429/503 with Retry-After) longer than a request waits
  BudgetSpent,  // the host's requests of the day (its pacing rule) are spent
  Proxy,        // the request's proxy failed it (HttpReply::proxyFault), or every proxy rests
  Unverified,   // the user gave up the host's verification page (verification_gate.h)
  OffHost,      // the caller refused the address: it would leave the service's host (refuse())
  NoKey,        // the caller refused the request: the service's API key is not set (refuse())
};

// The start of the address of a service whose configured host is invalid: the client answers it
// with HttpError::Unavailable and asks no one.
inline constexpr std::string_view kUnavailableAddress = "unavailable://";

struct HttpReply {
  HttpError error = HttpError::None;
  std::string errorText;    // libcurl's explanation when error != None
  long status = 0;          // HTTP status code; 0 when no reply arrived
  std::string body;         // raw body bytes as received
  std::string contentType;  // the Content-Type header of the last reply, empty when absent
  long restSeconds = 0;     // what is left of the host's (or proxy's) rest: Resting, Proxy
  std::string proxy;        // the proxy the request went through, without password; empty: direct
  ProxyFault proxyFault = ProxyFault::None;  // what the proxy did when error == Proxy

  bool ok() const { return error == HttpError::None; }
  // The charset parameter of contentType, lower-cased; empty when none.
  std::string headerCharset() const;
};

// A request with more than get and post say: headers of its own, an address as logs show it.
struct HttpRequest {
  std::string_view method = "GET";  // GET or POST
  std::string_view url;
  std::string_view body;         // POST
  std::string_view contentType;  // POST
  // Further headers (a line break ends a value; a name must be letters, digits and "-").
  std::vector<std::pair<std::string, std::string>> headers;
  // What the request log shows for URL (a secret in it written over); empty: URL itself.
  std::string_view shownUrl;
  // False: a redirect is the reply, not followed (a secret in a header or the address must not
  // go to wherever the service sends it).
  bool followRedirects = true;
  // Statuses of 400 and more that answer the request (a service's "no result"), which the log
  // and the tally do not count as failed.
  std::vector<long> answers;
};

class HttpClient final {
 public:
  struct Limits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds totalTimeout{60000};
    std::size_t maxBody = 16u * 1024u * 1024u;
    // After a connect or total time-out, further requests to the same scheme, host and port fail
    // at once with Timeout for this long; then one request tries again while the others still
    // fail at once. A silent service so costs one time-out per run, not one per request.
    std::chrono::milliseconds coolDown{30000};
  };

  // The headers every request sends (benchmarks give their bare loops the same).
  static const char* userAgent();
  static const char* acceptEncoding();

  HttpClient();
  explicit HttpClient(Limits limits);
  // With the pacer going by CLOCK (tests).
  HttpClient(Limits limits, std::shared_ptr<PaceClock> paceClock);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET of URL as built; see wireUrl for what is encoded on the wire. CANCEL, when given, is polled
  // while the request runs.
  HttpReply get(std::string_view url, const std::atomic<bool>* cancel = nullptr);

  // GET asking for the media type ACCEPT (an Accept header; a line break ends it), for services
  // that answer other types than a browser's page.
  HttpReply getAccepting(std::string_view url, std::string_view accept,
                         const std::atomic<bool>* cancel = nullptr);

  // POST of BODY with the given Content-Type header.
  HttpReply post(std::string_view url, std::string_view body, std::string_view contentType,
                 const std::atomic<bool>* cancel = nullptr);

  // REQUEST as it says, paced, proxied and logged as get and post are.
  HttpReply send(const HttpRequest& request, const std::atomic<bool>* cancel = nullptr);

  // A request its caller refused to send (its address, once filled in, would leave the service's
  // host): a reply with ERROR, counted, logged and explained as a failed request, never sent.
  HttpReply refuse(std::string_view url, HttpError error);

  // How the requests of this client went: every request made, and those that got no reply or a
  // 4xx/5xx reply (cancelled ones are not counted), so a scripted run can tell that every request
  // failed.
  struct Tally {
    long requests = 0;
    long failed = 0;
    bool allFailed() const { return requests > 0 && failed == requests; }
  };
  Tally tally() const;

  // How fast each host is asked (platform/host_pacer.h): every request waits there for its
  // host's turn. Without rules nothing waits.
  HostPacer& pacer();
  // The proxies requests to service hosts go through (platform/proxy_pool.h); none at first.
  ProxyPool& proxies();

  // Holds a host's requests while its verification page waits for the user
  // (platform/verification_gate.h); off unless turned on.
  VerificationGate& verificationGate();
  // The reply of URL was a verification page. With the gate on, the host's requests wait, and so
  // does this call, until the user solved the page: true, ask again. False at once with the gate
  // off, and when the user gave the page up or CANCEL was set: report the page as before.
  bool awaitVerification(std::string_view url, const std::atomic<bool>* cancel);
  // The words (narrow) that tell a verification page among the pages read without a catalogue
  // lookup: the catalogue's, handed in by services/verification_words.h. SOURCE is asked once, at
  // the first such page, so a short run never reads the catalogue for them. Without a source no
  // such page is taken for a verification page.
  void setVerificationWords(std::function<std::vector<std::string>()> source);
  std::shared_ptr<const std::vector<std::string>> verificationWords() const;

  // The failed requests of each worker group's latest run (platform/request_log.h). Every request
  // also adds to the calling thread's RequestTrail.
  RequestLog& requestLog();
  // The page URL returned is a verification or block page: the calling thread's values are
  // explained by it and the log lists it.
  void noteBlocked(std::string_view url);
  // The page URL returned is of no form LOOKUP knows (neither its value, nor its "no result"
  // notice, nor a verification page): explained and listed as a changed page.
  void noteChanged(std::string_view url, std::string_view lookup);

  // Makes every running and every later request of this client return Cancelled at once.
  void cancelAll();
  bool cancelled() const;

  // The cookies of the shared store in Netscape cookie-file lines (for the embedded web view).
  std::string cookieLines() const;
  // Adds one cookie line (Netscape format or a "Set-Cookie:" header line) to the shared store.
  void addCookieLine(std::string_view line);

  // URL as sent: spaces, control bytes and bytes >= 0x80 percent-encoded (upper-case hex), every
  // other byte unchanged. So a GBK keyword goes out as its %XX bytes and no typed text can add a
  // header or a line to the request.
  static std::string wireUrl(std::string_view url);
  // "scheme://host[:port]" of URL, lower-cased: what the pacer and the cool-down know a host by.
  static std::string originOf(std::string_view url);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace veltor
