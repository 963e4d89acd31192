#include "forward_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace standin {
namespace {

constexpr std::size_t kChunk = 16384;
constexpr std::size_t kMaxHead = 65536;

std::string base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kDigits[(v >> shift) & 63]);
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what FD has to BUFFER; false at the end of the stream or an error.
bool receive(int fd, std::string& buffer) {
  char data[kChunk];
  const ssize_t n = ::recv(fd, data, sizeof data, 0);
  if (n <= 0) return false;
  buffer.append(data, static_cast<std::size_t>(n));
  return true;
}

// Reads until BUFFER holds a whole head ("\r\n\r\n"); its length with the blank line, or nullopt.
std::optional<std::size_t> readHead(int fd, std::string& buffer) {
  for (;;) {
    const auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) return end + 4;
    if (buffer.size() > kMaxHead || !receive(fd, buffer)) return std::nullopt;
  }
}

int connectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  return fd;
}

// Whether an idle connection is still open: the host may have closed it since (its keep-alive
// ran out), which shows as readable with nothing to read.
bool stillOpen(int fd) {
  if (fd < 0) return false;
  pollfd probe{fd, POLLIN, 0};
  if (::poll(&probe, 1, 0) <= 0) return true;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// "host:port" into its parts (a bracketed IPv6 host keeps its brackets).
bool splitHostPort(std::string_view text, int defaultPort, std::string* host, int* port) {
  const auto close = text.find(']');
  const auto colon = text.find(':', close == std::string_view::npos ? 0 : close);
  *host = std::string(text.substr(0, colon));
  *port = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *port);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
  }
  return !host->empty() && *port > 0 && *port < 65536;
}

// The value of header NAME in HEAD (the request or status line first), or nullopt.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' && startsNoCase(line, name))
      return trimmed(line.substr(name.size() + 1));
    at = end;
  }
  return std::nullopt;
}

long contentLength(std::string_view head) {
  const auto value = header(head, "Content-Length");
  long length = 0;
  if (value) std::from_chars(value->data(), value->data() + value->size(), length);
  return length;
}

bool chunked(std::string_view head) {
  const auto value = header(head, "Transfer-Encoding");
  return value && startsNoCase(*value, "chunked");
}

// Counts the HTTP requests in one direction of a tunnel: heads, then their bodies by length. A
// stream that is not HTTP (a TLS tunnel) is left uncounted.
class RequestCounter {
 public:
  explicit RequestCounter(std::function<void()> counted) : m_counted(std::move(counted)) {}
  void feed(std::string_view data) {
    while (!data.empty() && !m_opaque) {
      if (m_body > 0) {
        const std::size_t n = std::min<std::size_t>(data.size(), static_cast<std::size_t>(m_body));
        m_body -= static_cast<long>(n);
        data.remove_prefix(n);
        continue;
      }
      m_head.append(data);
      data = {};
      const auto end = m_head.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (m_head.size() > kMaxHead) m_opaque = true;
        break;
      }
      if (m_head.empty() || m_head.front() < 'A' || m_head.front() > 'Z') {
        m_opaque = true;
        break;
      }
      m_counted();
      m_body = contentLength(std::string_view(m_head).substr(0, end + 4));
      std::string rest = m_head.substr(end + 4);
      m_head.clear();
      feed(rest);
      return;
    }
  }

 private:
  std::function<void()> m_counted;
  std::string m_head;
  long m_body = 0;
  bool m_opaque = false;
};

}  // namespace

struct ForwardProxy::Impl {
  std::string host;
  int listener = -1;
  int port = 0;
  std::thread acceptor;
  std::atomic<bool> stopping{false};
  std::atomic<bool> refusing{false};
  std::atomic<long> requests{0};
  std::atomic<long> connections{0};
  std::atomic<long> refused{0};

  std::mutex mutex;  // the login, the connections and the counts by target
  std::map<std::string, long> byTarget;
  std::string user;
  std::string password;

  struct Connection {
    std::thread thread;
    int client = -1;
    int upstream = -1;
    std::atomic<bool> done{false};
  };
  std::list<Connection> open;

  std::pair<std::string, std::string> login() {
    std::lock_guard lock(mutex);
    return {user, password};
  }

  void acceptLoop();
  void serve(Connection& connection);
  void serveHttp(Connection& connection, std::string buffer);
  void serveSocks(Connection& connection, std::string buffer);
  // Relays both ways until either side closes, counting the requests the client sends.
  void tunnel(int client, int upstream, const std::string& target, std::string fromClient);
  void counted(const std::string& target) {
    ++requests;
    std::lock_guard lock(mutex);
    ++byTarget[target];
  }
  bool relayReply(int upstream, int client, bool headRequest, std::string& buffer, bool* closes);
  void setUpstream(Connection& connection, int fd) {
    std::lock_guard lock(mutex);
    if (connection.upstream >= 0) ::close(connection.upstream);
    connection.upstream = fd;
  }
};

void ForwardProxy::Impl::acceptLoop() {
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (stopping) {
      if (client >= 0) ::close(client);
      return;
    }
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int yes = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ++connections;
    std::lock_guard lock(mutex);
    // Connections that ended are joined here, so a long run keeps no crowd of threads.
    for (auto it = open.begin(); it != open.end();) {
      if (it->done) {
        it->thread.join();
        it = open.erase(it);
      } else {
        ++it;
      }
    }
    Connection& connection = open.emplace_back();
    connection.client = client;
    connection.thread = std::thread([this, &connection] {
      serve(connection);
      std::lock_guard closing(mutex);
      ::close(connection.client);
      connection.client = -1;
      if (connection.upstream >= 0) ::close(connection.upstream);
      connection.upstream = -1;
      connection.done = true;
    });
  }
}

void ForwardProxy::Impl::serve(Connection& connection) {
  std::string buffer;
  if (!receive(connection.client, buffer)) return;
  if (buffer.front() == 0x05)
    serveSocks(connection, std::move(buffer));
  else
    serveHttp(connection, std::move(buffer));
}

void ForwardProxy::Impl::tunnel(int client, int upstream, const std::string& target,
                                std::string fromClient) {
  RequestCounter counter([this, &target] { counted(target); });
  if (!fromClient.empty()) {
    counter.feed(fromClient);
    if (!sendAll(upstream, fromClient)) return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char data[kChunk];
  while (!stopping) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[side].fd, data, sizeof data, 0);
      if (n <= 0) return;
      const std::string_view chunk(data, static_cast<std::size_t>(n));
      if (side == 0) counter.feed(chunk);
      if (!sendAll(fds[1 - side].fd, chunk)) return;
    }
  }
}

bool ForwardProxy::Impl::relayReply(int upstream, int client, bool headRequest, std::string& buffer,
                                    bool* closes) {
  const auto headLength = readHead(upstream, buffer);
  if (!headLength) return false;
  const std::string head = buffer.substr(0, *headLength);
  buffer.erase(0, *headLength);
  int status = 0;
  if (head.size() > 12) std::from_chars(head.data() + 9, head.data() + 12, status);
  const auto connection = header(head, "Connection");
  *closes = connection && startsNoCase(*connection, "close");
  if (headRequest || status == 204 || status == 304 || (status >= 100 && status < 200))
    return sendAll(client, head);
  if (chunked(head)) {
    if (!sendAll(client, head)) return false;
    // Relayed as it comes, chunk by chunk, until the last chunk and its blank line.
    for (;;) {
      auto lineEnd = buffer.find("\r\n");
      while (lineEnd == std::string::npos) {
        if (!receive(upstream, buffer)) return false;
        lineEnd = buffer.find("\r\n");
      }
      std::size_t size = 0;
      std::from_chars(buffer.data(), buffer.data() + lineEnd, size, 16);
      const std::size_t need = lineEnd + 2 + size + 2;
      while (buffer.size() < need)
        if (!receive(upstream, buffer)) return false;
      if (!sendAll(client, std::string_view(buffer).substr(0, need))) return false;
      buffer.erase(0, need);
      if (size == 0) return true;
    }
  }
  if (!header(head, "Content-Length")) {
    // No length: the reply ends with the connection.
    *closes = true;
    if (!sendAll(client, head + buffer)) return false;
    buffer.clear();
    while (receive(upstream, buffer)) {
      if (!sendAll(client, buffer)) return false;
      buffer.clear();
    }
    return true;
  }
  // The head and what came of the body with it go out in one write.
  long left = contentLength(head);
  std::string out = head;
  for (;;) {
    const std::size_t n = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left));
    out.append(buffer, 0, n);
    buffer.erase(0, n);
    left -= static_cast<long>(n);
    if (!sendAll(client, out)) return false;
    out.clear();
    if (left <= 0) return true;
    if (!receive(upstream, buffer)) return false;
  }
}

void ForwardProxy::Impl::serveHttp(Connection& connection, std::string buffer) {
  const int client = connection.client;
  std::string upstreamTarget;  // "host:port" of the open upstream connection
  std::string fromUpstream;
  while (!stopping) {
    const auto headLength = readHead(client, buffer);
    if (!headLength) return;
    const std::string head = buffer.substr(0, *headLength);
    buffer.erase(0, *headLength);
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    const auto lineEnd = head.find("\r\n");
    if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
        secondSpace > lineEnd)
      return;
    const std::string method = head.substr(0, firstSpace);
    const std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string version = head.substr(secondSpace + 1, lineEnd - secondSpace - 1);

    const auto [wantedUser, wantedPassword] = login();
    if (!wantedUser.empty()) {
      const auto given = header(head, "Proxy-Authorization");
      if (!given || *given != "Basic " + base64(wantedUser + ":" + wantedPassword)) {
        ++refused;
        // The body of the refused request, if any, is skipped with the connection.
        sendAll(client,
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                "realm=\"standin\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
    }
    if (refusing) {
      ++refused;
      sendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }

    if (method == "CONNECT") {
      std::string host;
      int port = 0;
      const int upstream = splitHostPort(target, 443, &host, &port) ? connectTo(host, port) : -1;
      if (upstream < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      setUpstream(connection, upstream);
      if (!sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) return;
      tunnel(client, upstream, host + ":" + std::to_string(port), std::move(buffer));
      return;
    }

    // A plain forward: "GET http://host:port/path HTTP/1.1" goes to the host as "GET /path".
    if (!target.starts_with("http://")) {
      sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const auto pathStart = target.find('/', 7);
    const std::string authority = target.substr(7, pathStart - 7);
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    if (authority != upstreamTarget || !stillOpen(connection.upstream)) {
      std::string host;
      int port = 0;
      const int upstream = splitHostPort(authority, 80, &host, &port) ? connectTo(host, port) : -1;
      if (upstream < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      setUpstream(connection, upstream);
      upstreamTarget = authority;
      fromUpstream.clear();
    }
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    std::size_t at = lineEnd + 2;
    while (at < head.size() - 2) {
      const std::size_t end = head.find("\r\n", at);
      const std::string_view line = std::string_view(head).substr(at, end - at);
      if (!startsNoCase(line, "Proxy-Authorization:") && !startsNoCase(line, "Proxy-Connection:")) {
        forwarded += line;
        forwarded += "\r\n";
      }
      at = end + 2;
    }
    forwarded += "\r\n";
    long body = contentLength(head);
    const std::size_t had = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(body));
    forwarded += buffer.substr(0, had);
    buffer.erase(0, had);
    body -= static_cast<long>(had);
    counted(upstreamTarget);
    if (!sendAll(connection.upstream, forwarded)) return;
    while (body > 0) {
      std::string more;
      if (!receive(client, more)) return;
      const std::size_t n = std::min<std::size_t>(more.size(), static_cast<std::size_t>(body));
      if (!sendAll(connection.upstream, std::string_view(more).substr(0, n))) return;
      body -= static_cast<long>(n);
      buffer += more.substr(n);
    }
    bool upstreamCloses = false;
    if (!relayReply(connection.upstream, client, method == "HEAD", fromUpstream, &upstreamCloses))
      return;
    if (upstreamCloses) {
      setUpstream(connection, -1);
      upstreamTarget.clear();
    }
    const auto asked = header(head, "Connection");
    if ((asked && startsNoCase(*asked, "close")) || version == "HTTP/1.0") return;
  }
}

void ForwardProxy::Impl::serveSocks(Connection& connection, std::string buffer) {
  const int client = connection.client;
  const auto need = [&](std::size_t n) {
    while (buffer.size() < n)
      if (!receive(client, buffer)) return false;
    return true;
  };
  // The greeting: version, number of methods, the methods.
  if (!need(2) || !need(2 + static_cast<unsigned char>(buffer[1]))) return;
  const std::string methods = buffer.substr(2, static_cast<unsigned char>(buffer[1]));
  buffer.erase(0, 2 + methods.size());
  const auto [wantedUser, wantedPassword] = login();
  const char method = wantedUser.empty() ? '\x00' : '\x02';
  if (methods.find(method) == std::string::npos) {
    ++refused;
    sendAll(client, std::string("\x05\xFF", 2));
    return;
  }
  if (!sendAll(client, std::string{'\x05', method})) return;
  if (method == '\x02') {
    // Version 1, the user and the password, each after its length.
    if (!need(2)) return;
    const std::size_t userLength = static_cast<unsigned char>(buffer[1]);
    if (!need(3 + userLength)) return;
    const std::size_t passwordLength = static_cast<unsigned char>(buffer[2 + userLength]);
    if (!need(3 + userLength + passwordLength)) return;
    const std::string user = buffer.substr(2, userLength);
    const std::string password = buffer.substr(3 + userLength, passwordLength);
    buffer.erase(0, 3 + userLength + passwordLength);
    const bool accepted = user == wantedUser && password == wantedPassword;
    sendAll(client, std::string{'\x01', accepted ? '\x00' : '\x01'});
    if (!accepted) {
      ++refused;
      return;
    }
  }
  // The request: version, CONNECT, reserved, the address type, the address, the port.
  if (!need(5)) return;
  std::string host;
  std::size_t length = 0;
  switch (buffer[3]) {
    case 1:
      length = 4 + 4 + 2;
      if (!need(length)) return;
      host = std::to_string(static_cast<unsigned char>(buffer[4])) + "." +
             std::to_string(static_cast<unsigned char>(buffer[5])) + "." +
             std::to_string(static_cast<unsigned char>(buffer[6])) + "." +
             std::to_string(static_cast<unsigned char>(buffer[7]));
      break;
    case 3:
      length = 5 + static_cast<unsigned char>(buffer[4]) + 2;
      if (!need(length)) return;
      host = buffer.substr(5, static_cast<unsigned char>(buffer[4]));
      break;
    case 4: {
      length = 4 + 16 + 2;
      if (!need(length)) return;
      char text[INET6_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET6, buffer.data() + 4, text, sizeof text);
      host = text;
      break;
    }
    default:
      return;
  }
  const int port = (static_cast<unsigned char>(buffer[length - 2]) << 8) |
                   static_cast<unsigned char>(buffer[length - 1]);
  const bool connect = buffer[1] == 1;
  buffer.erase(0, length);
  const auto reply = [&](char code) {
    return sendAll(client, std::string{'\x05', code, '\x00', '\x01', 0, 0, 0, 0, 0, 0});
  };
  if (refusing || !connect) {
    ++refused;
    reply(connect ? '\x02' : '\x07');  // not allowed by the rules; command not supported
    return;
  }
  const int upstream = connectTo(host, port);
  if (upstream < 0) {
    reply('\x05');  // connection refused
    return;
  }
  setUpstream(connection, upstream);
  if (!reply('\x00')) return;
  tunnel(client, upstream, host + ":" + std::to_string(port), std::move(buffer));
}

ForwardProxy::ForwardProxy() : m_impl(std::make_unique<Impl>()) {}

ForwardProxy::~ForwardProxy() { stop(); }

bool ForwardProxy::start(const std::string& host, int port) {
  if (m_impl->listener >= 0) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return false;
  }
  m_impl->host = host;
  m_impl->listener = fd;
  m_impl->port = ntohs(address.sin_port);
  m_impl->stopping = false;
  m_impl->acceptor = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
  return true;
}

void ForwardProxy::stop() {
  if (m_impl->listener < 0) return;
  m_impl->stopping = true;
  ::shutdown(m_impl->listener, SHUT_RDWR);
  m_impl->acceptor.join();
  ::close(m_impl->listener);
  m_impl->listener = -1;
  {
    std::lock_guard lock(m_impl->mutex);
    for (Impl::Connection& connection : m_impl->open) {
      if (connection.client >= 0) ::shutdown(connection.client, SHUT_RDWR);
      if (connection.upstream >= 0) ::shutdown(connection.upstream, SHUT_RDWR);
    }
  }
  for (Impl::Connection& connection : m_impl->open) connection.thread.join();
  m_impl->open.clear();
}

int ForwardProxy::port() const { return m_impl->port; }

std::string ForwardProxy::address(std::string_view scheme, std::string_view login) const {
  std::string out = std::string(scheme) + "://";
  if (!login.empty()) out += std::string(login) + "@";
  return out + m_impl->host + ":" + std::to_string(m_impl->port);
}

void ForwardProxy::requireLogin(std::string user, std::string password) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->user = std::move(user);
  m_impl->password = std::move(password);
}

void ForwardProxy::setRefusing(bool refusing) { m_impl->refusing = refusing; }

long ForwardProxy::requests() const { return m_impl->requests.load(); }

long ForwardProxy::requestsTo(const std::string& hostPort) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->byTarget.find(hostPort);
  return it == m_impl->byTarget.end() ? 0 : it->second;
}

long ForwardProxy::connections() const { return m_impl->connections.load(); }

long ForwardProxy::refused() const { return m_impl->refused.load(); }

void ForwardProxy::resetCounts() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->byTarget.clear();
  }
  m_impl->requests = 0;
  m_impl->connections = 0;
  m_impl->refused = 0;
}

}  // namespace standin
