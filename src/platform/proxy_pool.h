#pragma once

// The proxies requests to service hosts go through.
//
// The user lists proxies (http://, https://, socks5://, socks5h://, each with a user and password
// where it asks for one) and says how the hosts they apply to use them: not at all, the list in
// turn (each request through the next proxy), or one proxy kept (every request to one host
// through the same proxy, run after run, so the host sees one address and the cookies it set stay
// with it). Hosts start at different proxies of the list, so they spread over it. A proxy that
// fails to connect three times in a row rests ten minutes; a kept proxy that rests is replaced by
// the next one. When every proxy rests, a request fails at once: it never goes out through the
// machine's own address instead.
//
// The pool knows hosts by origin ("http://host:port", as the HTTP client names them); an origin it
// was not given goes direct. Without proxies the pool is one atomic load per request.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class PaceClock;

struct ProxyAddress {
  std::string scheme;    // "http", "https", "socks5" or "socks5h"
  std::string host;      // a name, an IPv4 address, or an IPv6 address in brackets
  int port = 0;          // the scheme's usual port when the address names none
  std::string user;      // as typed (percent-encoded where it must be); empty: no login
  std::string password;  // as typed (percent-encoded where it must be)

  // "scheme://[user@]host:port": how the program shows, logs and stores the address. Never the
  // password.
  std::string shown() const;
  // "scheme://host:port", what libcurl is given (the login goes apart).
  std::string endpoint() const;
  bool operator==(const ProxyAddress&) const = default;
};

// One address of the proxy list ("socks5://user:pass@10.0.0.1:1080"). nullopt with *WHY (UTF-8)
// for anything else: an unknown scheme, no host, a port that is not 1–65535, a path, a blank or a
// control character.
std::optional<ProxyAddress> parseProxyAddress(std::string_view text, std::string* why = nullptr);

// TEXT with each "%XX" (two hexadecimal digits) as its byte: a login as libcurl is given it.
std::string percentDecoded(std::string_view text);

enum class ProxyUse { None, Rotate, Sticky };

// "none", "rotate", "sticky" (any case); nullopt otherwise.
std::optional<ProxyUse> parseProxyUse(std::string_view text);
const char* proxyUseName(ProxyUse use);

// What went wrong with a proxy when the request never got through it.
enum class ProxyFault {
  None,
  Refused,      // the proxy refused the connection
  Unreachable,  // its name is unknown or its address unreachable
  Timeout,      // no connection (or handshake) within the connect time-out
  NoReply,      // it closed the connection without a reply
  Denied,       // it refused to forward (an HTTP status or a SOCKS reply)
  Login,        // it asked for a login, or refused the one given
  Resting,      // every proxy of the host rests after failing to connect
};

class ProxyPool final {
 public:
  // Failures to connect in a row after which a proxy rests, and for how long.
  static constexpr int kFailuresToRest = 3;
  static constexpr std::chrono::minutes kRest{10};

  explicit ProxyPool(std::shared_ptr<PaceClock> clock);
  ~ProxyPool();
  ProxyPool(const ProxyPool&) = delete;
  ProxyPool& operator=(const ProxyPool&) = delete;

  // The proxies of the requests to ORIGINS. A proxy of the list before keeps its failures and its
  // rest; USE None, an empty list or no origin sends every request direct.
  void configure(std::vector<ProxyAddress> list, ProxyUse use, std::set<std::string> origins);

  // A proxy of the pool as a request holds it: its state lives as long as one request does.
  struct Proxy;
  struct Route {
    std::shared_ptr<Proxy> proxy;  // null: direct (or, when RESTING, nowhere)
    const ProxyAddress* address = nullptr;
    // Every proxy of the origin rests: the request fails without going out. ADDRESS names the
    // proxy whose rest ends first, REST what is left of it.
    bool resting = false;
    std::chrono::seconds rest{0};
    bool direct() const { return !proxy && !resting; }
  };
  // The way of a request to ORIGIN made now.
  Route route(const std::string& origin);
  // What became of a request through ROUTE's proxy: it connected (whatever the host answered),
  // or it failed to connect.
  void connected(const Route& route);
  void failedToConnect(const Route& route);

  // How many proxies rest now (the request log and tests read it).
  std::size_t resting() const;

 private:
  // The next proxy of ORIGIN in turn that does not rest; nullopt when all rest. Caller holds the
  // mutex.
  std::optional<std::size_t> nextAwake(const std::string& origin);
  bool awake(const Proxy& proxy) const;

  std::shared_ptr<PaceClock> m_clock;
  std::atomic<bool> m_any{false};
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<Proxy>> m_proxies;
  ProxyUse m_use = ProxyUse::None;
  std::set<std::string, std::less<>> m_origins;
  std::map<std::string, std::size_t, std::less<>> m_turn;  // the next proxy of each origin
  std::map<std::string, std::size_t, std::less<>> m_kept;  // the kept proxy of each origin
};

}  // namespace veltor
