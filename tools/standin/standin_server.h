#pragma once

// A loopback stand-in for every remote service the program asks. Each service kind listens on a
// port of its own (several services share paths such as "/search"), answers with the paths,
// charsets and markers the features read, and derives its figures from the domain or keyword so
// tests can predict them (figures.h). Fault modes are chosen by the request:
//  - the domains of figures.h, in every site-query route;
//  - on every port: /fault/slow?ms=N (default 3000), /fault/held (until releaseReplies()),
//    /fault/reset (no reply), /fault/404 (HTML
//    error page), /fault/garbage (4096 random bytes), /fault/huge (20 MiB), /fault/wrongcharset
//    (GBK bytes declared utf-8 in header and meta), /echo/cookies (the cookies the request
//    carried);
//  - a service set to require verification (setVerification) answers a verification page until
//    its form is solved;
//  - the maker's banner page carries the new-version marker while setUpdateAvailable(true);
//  - the RDAP service (routes_rdap.cpp) names com, net and test in its bootstrap file; a .com or
//    .net registry answer links the registrar's, "expiring.*" expires ten days after the
//    stand-in's today (setToday), "unregistered.*" is a 404, "rdapdown.*" gets no reply,
//    "rdapheld.*" waits at the reply gate like held.fault.test, "notrdap.*" an HTML page and
//    "hugerdap.*" a JSON reply larger than 1 MB;
//  - the filing service rejects the picture code of a session that queried "expire.fault.test",
//    and the Whois services answer "unregistered.*" without a record (icp_figures.h);
//  - on every port, pages for charset detection, each holding 中文: /charset/gbk-quote,
//    gb2312-caps, utf8-and-gbk, gb2312-anywhere, first-in-script (the header names latin-1, so
//    only the page's own first "charset=" decodes them right), none (header gbk), big5 (header
//    and meta big5).
// The routes live in routes_*.cpp, one function per service.

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The service kinds, in the order of the keys of Services.ini.
enum class Service {
  BaiduSearch,
  BaiduSuggest,
  GoogleSearch,
  PageRank,
  YahooSearch,
  YahooExplorer,
  SogouSearch,
  SogouRank,
  SosoSearch,
  BingSearch,
  YoudaoSearch,
  AlexaData,
  AlexaSite,
  TaobaoSuggest,
  IcpInfo,
  IcpMain,
  Whois,
  WhoisCn,
  Stat51La,
  StatCnzz,
  CnzzHome,
  WeightAizhan,
  WeightChinaz,
  Weight51La,
  Maker,
  Rdap,  // the RDAP bootstrap file, registry and registrar (Services.ini key RdapBootstrap)
  Count
};

constexpr std::size_t kServiceCount = static_cast<std::size_t>(Service::Count);

// The verification page of setVerification: the code its form asks for and the cookie its
// answer sets.
inline constexpr std::string_view kVerificationCode = "8432";
inline constexpr std::string_view kPassCookie = "standin_pass";
inline constexpr std::string_view kPassValue = "verified";

// The Services.ini key of a service kind ("BaiduSearch", ...).
const char* serviceKey(Service service);

class StandinServer final {
 public:
  StandinServer();
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Binds every service on HOST. FIRSTPORT 0 picks ephemeral ports; otherwise service k listens on
  // FIRSTPORT + k. Returns false (and listens on nothing) when a port cannot be bound.
  bool start(const std::string& host = "127.0.0.1", int firstPort = 0);
  void stop();

  // "http://127.0.0.1:PORT" of a service; empty before start().
  std::string baseUrl(Service service) const;
  // The [Services] section pointing every key at this server, as INI text.
  std::string servicesIni() const;
  // Writes servicesIni() to PATH (temporary file renamed over). False on failure.
  bool writeServicesIni(const std::filesystem::path& path) const;

  // Requests answered by a service so far (tests check that switched-off engines are not asked).
  long requestCount(Service service) const;
  void resetCounts();

  // While on, the maker's banner page carries the new-version marker and the update page offers
  // a newer version. Off at start.
  void setUpdateAvailable(bool available);

  // Replies to held.fault.test (every service route) and /fault/held (every port) wait until
  // released; held at start. heldReplies() counts those waiting now; waitForHeld waits (bounded)
  // until at least COUNT wait.
  void holdReplies();
  void releaseReplies();
  int heldReplies() const;
  bool waitForHeld(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // While set, every reply of SERVICE is a changed page: the markers its pages carry are renamed
  // (as a service does when it changes its pages), so no catalogue entry of today reads them.
  // Count (the default) changes nothing.
  void setChangedService(Service service);

  // SERVICE answers 429 with "Retry-After: RETRYAFTER" (seconds) to every request past the first
  // REQUESTS within WINDOW, counted from the first request of the window; REQUESTS 0 lifts the
  // limit.
  void setRateLimit(Service service, int requests, std::chrono::seconds window, int retryAfter);

  // While on, SERVICE takes every client for a robot until it proves otherwise: a request without
  // the pass cookie (kPassCookie=kPassValue) gets a verification page, the only route left being
  // its form. The form (POST /verify, on every port) asks for the code the page shows
  // (kVerificationCode); submitted with it, the reply sets the pass cookie and leads back to the
  // page first asked; with another code it is the verification page again. The fault and charset
  // routes answer as ever. Off at start.
  void setVerification(Service service, bool required);

  // The moment the RDAP service takes for now (its dates are relative to it); nullopt (the start):
  // the system clock.
  void setToday(std::optional<std::chrono::sys_seconds> today);

  // The answer of the latest picture code the filing service handed out (either channel); empty
  // before the first.
  std::string icpLatestAnswer() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace standin
