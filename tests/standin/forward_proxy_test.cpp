// The stand-in's forwarding proxy on the wire: requests and replies that arrive in pieces, a
// client that changes hosts on one connection, hosts that close their connections, tunnels and
// the requests counted in them, and stop() with connections open. The test plays both the client
// and the host on plain sockets, one step after the other; a read that would wait forever fails
// after a guard time instead.

#include "forward_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace {

// A socket closed with its owner.
class Fd final {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// Every blocking read and accept gives up after this, so a proxy that holds back what it should
// pass on fails the test rather than hanging it.
void guard(int fd) {
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

Fd connectTo(int port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  guard(fd.get());
  return fd;
}

void put(const Fd& fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd.get(), data.data(), data.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << std::strerror(errno);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Exactly N bytes (fewer when the stream ends or the guard time passes).
std::string take(const Fd& fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = ::recv(fd.get(), out.data() + have, n - have, 0);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.resize(have);
  return out;
}

// Up to and with the first blank line.
std::string takeHead(const Fd& fd) {
  std::string out;
  while (out.find("\r\n\r\n") == std::string::npos) {
    char c = 0;
    if (::recv(fd.get(), &c, 1, 0) != 1) break;
    out.push_back(c);
  }
  return out;
}

// Everything up to the end of the stream.
std::string takeAll(const Fd& fd) {
  std::string out;
  char data[4096];
  for (;;) {
    const ssize_t got = ::recv(fd.get(), data, sizeof data, 0);
    if (got <= 0) break;
    out.append(data, static_cast<std::size_t>(got));
  }
  return out;
}

// Whether the peer has ended the stream (an end or a reset, not the guard time).
bool ended(const Fd& fd) {
  char c = 0;
  const ssize_t got = ::recv(fd.get(), &c, 1, 0);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A host the proxy forwards to: its connections are accepted when the test asks.
class FakeHost final {
 public:
  explicit FakeHost(int family = AF_INET) {
    m_listener = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      size = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *v4;
    }
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_listener.get(), 16) != 0 ||
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      m_listener.reset();
      return;
    }
    m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    guard(m_listener.get());
  }
  bool listening() const { return m_listener.get() >= 0; }
  int port() const { return m_port; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string url(std::string_view path) const {
    return "http://" + authority() + std::string(path);
  }
  Fd accept() const {
    Fd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.get() >= 0) guard(fd.get());
    return fd;
  }
  // Whether a connection waits to be accepted, without waiting for one.
  bool asked() const {
    pollfd waiting{m_listener.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }

 private:
  Fd m_listener;
  int m_port = 0;
};

std::string get(const FakeHost& host, std::string_view path) {
  return "GET " + host.url(path) + " HTTP/1.1\r\nHost: " + host.authority() + "\r\n\r\n";
}

constexpr std::string_view kShortReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class ForwardProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_proxy.start());
    ASSERT_TRUE(m_host.listening());
  }

  // The host reads the request for PATH on UPSTREAM and answers it with a short reply, which
  // reaches CLIENT.
  void answer(const Fd& client, const Fd& upstream, std::string_view path) {
    EXPECT_EQ(takeHead(upstream),
              "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + m_host.authority() + "\r\n\r\n");
    put(upstream, kShortReply);
    EXPECT_EQ(take(client, kShortReply.size()), kShortReply);
  }

  ForwardProxy m_proxy;
  FakeHost m_host;
};

// Each reply comes in pieces, each piece passed on before the next is sent; after it the same
// client connection asks again and the host reads that on its same connection, which shows the
// proxy knew where the reply ended (neither holding the next request nor taking the rest of the
// reply for something unasked).
TEST_F(ForwardProxyTest, RequestsAndRepliesInPiecesKeepBothConnections) {
  const std::string target = m_host.url("/a");
  struct Case {
    const char* name;
    std::vector<std::string> request;  // as the client sends it
    std::string atHost;                // as the host reads it
    std::vector<std::string> reply;
  };
  const std::vector<Case> cases = {
      {"head in pieces, length",
       {"GET " + target.substr(0, 12), target.substr(12) + " HTTP/1.1\r\nHo",
        "st: h\r\nProxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\n\r", "\n"},
       "GET /a HTTP/1.1\r\nHost: h\r\n\r\n",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 10\r\n\r\n01234", "56789"}},
      {"body in pieces, chunked",
       {"POST " + target + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhe", "llo"},
       "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nab", "cde\r\n1",
        "0\r\n0123456789abcdef\r\n0\r\nTrailer: t\r\n", "\r\n"}},
      {"chunked request body",
       {"PUT " + target + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab",
        "c\r\n0\r\n\r\n"},
       "PUT /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       {"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"}},
      {"HEAD",
       {"HEAD " + target + " HTTP/1.1\r\n\r\n"},
       "HEAD /a HTTP/1.1\r\n\r\n",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n", "\r\n"}},
      {"no content",
       {"GET " + target + " HTTP/1.1\r\n\r\n"},
       "GET /a HTTP/1.1\r\n\r\n",
       {"HTTP/1.1 204 No Content\r\n\r\n"}},
      {"interim reply first",
       {"GET " + target + " HTTP/1.1\r\n\r\n"},
       "GET /a HTTP/1.1\r\n\r\n",
       {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
      {"no path",
       {"GET http://" + m_host.authority() + " HTTP/1.1\r\n\r\n"},
       "GET / HTTP/1.1\r\n\r\n",
       {std::string(kShortReply)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd client = connectTo(m_proxy.port());
    for (const std::string& piece : c.request) put(client, piece);
    const Fd upstream = m_host.accept();
    EXPECT_EQ(take(upstream, c.atHost.size()), c.atHost);
    for (const std::string& piece : c.reply) {
      put(upstream, piece);
      EXPECT_EQ(take(client, piece.size()), piece);
    }
    put(client, get(m_host, "/next"));
    answer(client, upstream, "/next");
  }
  EXPECT_EQ(m_proxy.requests(), static_cast<long>(2 * cases.size()));
  EXPECT_EQ(m_proxy.requestsTo(m_host.authority()), static_cast<long>(2 * cases.size()));
  EXPECT_EQ(m_proxy.connections(), static_cast<long>(cases.size()));
  EXPECT_FALSE(m_host.asked());
}

TEST_F(ForwardProxyTest, AClientMayChangeHostsOnOneConnection) {
  FakeHost other;
  ASSERT_TRUE(other.listening());
  const Fd client = connectTo(m_proxy.port());
  put(client, get(m_host, "/1"));
  const Fd firstUpstream = m_host.accept();
  EXPECT_NE(takeHead(firstUpstream).find("GET /1 "), std::string::npos);
  put(firstUpstream, kShortReply);
  EXPECT_EQ(take(client, kShortReply.size()), kShortReply);

  put(client, get(other, "/2"));
  const Fd otherUpstream = other.accept();
  EXPECT_NE(takeHead(otherUpstream).find("GET /2 "), std::string::npos);
  EXPECT_TRUE(ended(firstUpstream));  // the first host's connection is let go
  put(otherUpstream, kShortReply);
  EXPECT_EQ(take(client, kShortReply.size()), kShortReply);

  put(client, get(m_host, "/3"));
  const Fd againUpstream = m_host.accept();
  EXPECT_NE(takeHead(againUpstream).find("GET /3 "), std::string::npos);
  put(againUpstream, kShortReply);
  EXPECT_EQ(take(client, kShortReply.size()), kShortReply);

  EXPECT_EQ(m_proxy.requests(), 3);
  EXPECT_EQ(m_proxy.requestsTo(m_host.authority()), 2);
  EXPECT_EQ(m_proxy.requestsTo(other.authority()), 1);
  EXPECT_EQ(m_proxy.connections(), 1);
}

TEST_F(ForwardProxyTest, AHostThatClosesItsConnectionIsAskedAgainOnlyWhenNothingWasLost) {
  const Fd client = connectTo(m_proxy.port());
  {
    put(client, get(m_host, "/1"));
    const Fd upstream = m_host.accept();
    answer(client, upstream, "/1");
  }  // the host closes its idle connection
  {
    put(client, get(m_host, "/2"));
    const Fd upstream = m_host.accept();
    answer(client, upstream, "/2");
    // The host takes the next request and closes without a word: it goes again on a new
    // connection, and is counted once.
    put(client, get(m_host, "/3"));
    EXPECT_NE(takeHead(upstream).find("GET /3 "), std::string::npos);
  }
  const Fd upstream = m_host.accept();
  EXPECT_NE(takeHead(upstream).find("GET /3 "), std::string::npos);
  put(upstream, kShortReply);
  EXPECT_EQ(take(client, kShortReply.size()), kShortReply);
  EXPECT_EQ(m_proxy.requests(), 3);

  // A reply without a length ends with the host's connection, and the client's with it.
  put(client, get(m_host, "/4"));
  takeHead(upstream);
  const std::string toTheEnd = "HTTP/1.1 200 OK\r\n\r\nall of it";
  put(upstream, toTheEnd);
  ::shutdown(upstream.get(), SHUT_WR);
  EXPECT_EQ(takeAll(client), toTheEnd);

  // A new connection that the host closes without a reply is not tried again.
  const Fd another = connectTo(m_proxy.port());
  put(another, get(m_host, "/5"));
  {
    const Fd refusing = m_host.accept();
    takeHead(refusing);
  }
  EXPECT_TRUE(ended(another));
  EXPECT_FALSE(m_host.asked());
  EXPECT_EQ(m_proxy.connections(), 2);
}

// The ways into a tunnel, each followed by requests whose heads and bodies arrive in pieces; the
// proxy counts the requests in the tunnel, and none in a stream that is not HTTP.
TEST_F(ForwardProxyTest, TunnelsCountTheRequestsThatPassThrough) {
  FakeHost v6(AF_INET6);
  const auto port = [](int number) {
    return std::string{static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)};
  };
  struct Way {
    const char* name;
    const FakeHost* host;
    std::string target;                     // as counted
    const char* user;                       // the login the proxy asks for
    std::vector<std::string> openingSteps;  // client bytes, each followed by the answer below
    std::vector<std::string> answers;
  };
  const std::string p = port(m_host.port());
  const std::string socksOk("\x05\x00\x00\x01\0\0\0\0\0\0", 10);
  std::vector<Way> ways = {
      {"CONNECT",
       &m_host,
       m_host.authority(),
       "",
       {"CONNECT " + m_host.authority() + " HTTP/1.1\r\nHost: " + m_host.authority() + "\r\n\r\n"},
       {"HTTP/1.1 200 Connection established\r\n\r\n"}},
      {"SOCKS5, IPv4 address",
       &m_host,
       m_host.authority(),
       "",
       {std::string("\x05", 1), std::string("\x01\x00", 2),
        std::string("\x05\x01\x00\x01\x7F\x00\x00\x01", 8) + p},
       {"", std::string("\x05\x00", 2), socksOk}},
      {"SOCKS5, host name and login",
       &m_host,
       "localhost:" + std::to_string(m_host.port()),
       "user",
       {std::string("\x05\x02\x00\x02", 4), std::string("\x01\x04user\x02pw", 9),
        std::string("\x05\x01\x00\x03\x09localhost", 14) + p},
       {std::string("\x05\x02", 2), std::string("\x01\x00", 2), socksOk}},
  };
  if (v6.listening())
    ways.push_back(
        {"SOCKS5, IPv6 address",
         &v6,
         "::1:" + std::to_string(v6.port()),
         "",
         {std::string("\x05\x01\x00", 3),
          std::string("\x05\x01\x00\x04", 4) + std::string(15, '\0') + "\x01" + port(v6.port())},
         {std::string("\x05\x00", 2), socksOk}});
  const std::vector<std::string> requests = {
      "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", "lo",
      "GET /y HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nGET /z H",
      "TTP/1.1\r\n\r\n"};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    m_proxy.resetCounts();
    m_proxy.requireLogin(way.user, "pw");
    const Fd client = connectTo(m_proxy.port());
    for (std::size_t i = 0; i < way.openingSteps.size(); ++i) {
      put(client, way.openingSteps[i]);
      EXPECT_EQ(take(client, way.answers[i].size()), way.answers[i]);
    }
    const Fd upstream = way.host->accept();
    for (const std::string& piece : requests) {
      put(client, piece);
      EXPECT_EQ(take(upstream, piece.size()), piece);
    }
    put(upstream, "reply");
    EXPECT_EQ(take(client, 5), "reply");
    EXPECT_EQ(m_proxy.requests(), 3);
    EXPECT_EQ(m_proxy.requestsTo(way.target), 3);
    EXPECT_EQ(m_proxy.refused(), 0);
  }

  m_proxy.resetCounts();
  m_proxy.requireLogin("", "");
  const Fd client = connectTo(m_proxy.port());
  put(client, "CONNECT " + m_host.authority() + " HTTP/1.1\r\n\r\n");
  takeHead(client);
  const Fd upstream = m_host.accept();
  const std::string hello("\x16\x03\x01\x00\x05GET /\r\n\r\n", 14);
  put(client, hello);
  EXPECT_EQ(take(upstream, hello.size()), hello);
  EXPECT_EQ(m_proxy.requests(), 0);
}

TEST_F(ForwardProxyTest, StopEndsEveryConnectionAndTheListening) {
  const Fd tunnel = connectTo(m_proxy.port());
  put(tunnel, "CONNECT " + m_host.authority() + " HTTP/1.1\r\n\r\n");
  takeHead(tunnel);
  const Fd tunnelUpstream = m_host.accept();
  const Fd waiting = connectTo(m_proxy.port());
  put(waiting, get(m_host, "/waits"));
  const Fd waitingUpstream = m_host.accept();
  takeHead(waitingUpstream);
  const Fd halfway = connectTo(m_proxy.port());
  put(halfway, "GET http://");
  const Fd idle = connectTo(m_proxy.port());

  m_proxy.stop();
  for (const Fd* fd : {&tunnel, &tunnelUpstream, &waiting, &waitingUpstream, &halfway, &idle})
    EXPECT_TRUE(ended(*fd));
  EXPECT_LT(connectTo(m_proxy.port()).get(), 0);
}

}  // namespace
}  // namespace standin
