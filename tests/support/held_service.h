#pragma once

// A service that takes connections and answers none of them until released: a request to it
// keeps its worker inside the fetch for as long as a test needs. Released, it closes every
// connection it took and takes no more, so those fetches fail at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace veltor::testing {

class HeldService final {
 public:
  HeldService() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (m_listener < 0 || ::bind(m_listener, generic, size) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, generic, &size) != 0) {
      release();
      return;
    }
    m_port = ntohs(address.sin_port);
  }
  ~HeldService() { release(); }
  HeldService(const HeldService&) = delete;
  HeldService& operator=(const HeldService&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Takes the waiting connections; true once one request is held.
  bool holding() { return waitHolding(std::chrono::milliseconds(0)); }

  // Takes the connections that arrive within TIMEOUT; true as soon as one request is held.
  bool waitHolding(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_listener >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      const int wait =
          m_connections.empty() ? static_cast<int>(std::max<long>(left.count(), 0)) : 0;
      pollfd waiting{m_listener, POLLIN, 0};
      if (::poll(&waiting, 1, wait) != 1) break;
      const int connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) break;
      m_connections.push_back(connection);
    }
    return !m_connections.empty();
  }

  void release() {
    for (const int connection : m_connections) ::close(connection);
    m_connections.clear();
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
  }

 private:
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_connections;
};

}  // namespace veltor::testing
