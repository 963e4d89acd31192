#pragma once

// A small forwarding proxy on loopback for the tests, benchmarks and the demo: HTTP (plain
// forwarding of "GET http://host/…", and CONNECT tunnels) and SOCKS5 (with host names or addresses,
// so both socks5:// and socks5h:// clients), on one port, told apart by the first byte a client
// sends. It counts what passed through it (the HTTP requests it forwarded or saw go through a
// tunnel), can ask for a login (HTTP Basic, SOCKS5 user and password) and can refuse every request
// (403 to HTTP, "not allowed" to SOCKS5).

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace standin {

class ForwardProxy final {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  // Listens on HOST, on PORT (0: a port the system picks). False when it cannot.
  bool start(const std::string& host = "127.0.0.1", int port = 0);
  // Closes the port and every connection, and waits for their threads.
  void stop();
  int port() const;
  // "SCHEME://[USER:PASSWORD@]HOST:PORT" of this proxy.
  std::string address(std::string_view scheme, std::string_view login = {}) const;

  // Every later request must carry this login; an empty USER asks for none (the start).
  void requireLogin(std::string user, std::string password);
  // While on, every request is refused.
  void setRefusing(bool refusing);

  // HTTP requests that passed through (forwarded, or seen in a tunnel); those to one "host:port".
  long requests() const;
  long requestsTo(const std::string& hostPort) const;
  // Client connections accepted, and requests refused (a refusal or a wrong login).
  long connections() const;
  long refused() const;
  void resetCounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace standin
