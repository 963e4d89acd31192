#include "forward_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

// One thread serves every connection: an epoll loop over nonblocking sockets, each client
// connection a small state machine (which protocol, the SOCKS5 greeting, login and request, or the
// heads of HTTP requests, then relaying). Bytes are relayed from the one read buffer as they come;
// only what a socket cannot take at once, or a head split over reads, is copied aside.

namespace standin {
namespace {

constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kMaxHead = 65536;

constexpr std::string_view kLoginWanted =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
    "realm=\"standin\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// A SOCKS5 answer to a request: version, CODE, reserved, and an IPv4 address and port of zeros.
constexpr char kSocksSucceeded = 0x00;
constexpr char kSocksNotAllowed = 0x02;
constexpr char kSocksRefused = 0x05;
constexpr char kSocksUnsupported = 0x07;
std::array<char, 10> socksAnswer(char code) { return {'\x05', code, 0, 1, 0, 0, 0, 0, 0, 0}; }
std::string_view view(const std::array<char, 10>& bytes) { return {bytes.data(), bytes.size()}; }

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

// The header fields the proxy acts on (the first of each), from one pass over a head.
struct HeadFields {
  std::optional<std::string_view> connection;
  std::optional<std::string_view> contentLength;
  std::optional<std::string_view> transferEncoding;
  std::optional<std::string_view> proxyAuthorization;

  bool chunked() const { return transferEncoding && startsNoCase(*transferEncoding, "chunked"); }
  bool closes() const { return connection && startsNoCase(*connection, "close"); }
  std::uint64_t length() const {
    std::uint64_t length = 0;
    if (contentLength)
      std::from_chars(contentLength->data(), contentLength->data() + contentLength->size(), length);
    return length;
  }
};

void note(std::string_view line, std::string_view name, std::optional<std::string_view>* field) {
  if (!*field && line.size() > name.size() && line[name.size()] == ':' && startsNoCase(line, name))
    *field = trimmed(line.substr(name.size() + 1));
}

// The fields of HEAD (a whole head, its blank line included; the request or status line is
// skipped). With KEPT, the header lines other than the proxy's own are appended to it.
HeadFields readFields(std::string_view head, std::string* kept = nullptr) {
  HeadFields fields;
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    const std::string_view line = head.substr(start, end - start);
    bool proxys = false;
    switch (lower(line.front())) {
      case 'c':
        note(line, "Connection", &fields.connection);
        note(line, "Content-Length", &fields.contentLength);
        break;
      case 't':
        note(line, "Transfer-Encoding", &fields.transferEncoding);
        break;
      case 'p':
        note(line, "Proxy-Authorization", &fields.proxyAuthorization);
        proxys =
            startsNoCase(line, "Proxy-Authorization:") || startsNoCase(line, "Proxy-Connection:");
        break;
      default:
        break;
    }
    if (kept && !proxys) kept->append(head.data() + start, end + 2 - start);
    at = end;
  }
  return fields;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the body of one message ends as its bytes stream past: after its length, after its last
// chunk and trailer, or with the connection.
class Body {
 public:
  void none() { m_kind = Kind::Done; }
  void length(std::uint64_t length) {
    m_kind = length > 0 ? Kind::Length : Kind::Done;
    m_left = length;
  }
  void chunked() {
    m_kind = Kind::Chunked;
    m_step = ChunkStep::Size;
    m_left = 0;
    m_digits = 0;
  }
  void untilClose() { m_kind = Kind::UntilClose; }
  // A request's body: chunked, or as long as it says (none when it says nothing).
  void ofRequest(const HeadFields& fields) {
    if (fields.chunked())
      chunked();
    else
      length(fields.length());
  }
  bool done() const { return m_kind == Kind::Done; }
  bool bad() const { return m_kind == Kind::Bad; }
  bool endsWithConnection() const { return m_kind == Kind::UntilClose; }

  // How many bytes at the start of DATA belong to the body (all unless it ends within DATA).
  std::size_t consume(std::string_view data) {
    switch (m_kind) {
      case Kind::Length: {
        const std::size_t n = data.size() < m_left ? data.size() : static_cast<std::size_t>(m_left);
        m_left -= n;
        if (m_left == 0) m_kind = Kind::Done;
        return n;
      }
      case Kind::Chunked:
        return consumeChunks(data);
      case Kind::UntilClose:
        return data.size();
      case Kind::Done:
      case Kind::Bad:
        break;
    }
    return 0;
  }

 private:
  enum class Kind { Done, Length, Chunked, UntilClose, Bad };
  // Within a chunked body: the size's digits, the rest of the size line (extensions), the data,
  // the line end after the data, the trailer after the last chunk.
  enum class ChunkStep { Size, SizeLine, Data, DataEnd, Trailer };

  std::size_t consumeChunks(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size()) {
      switch (m_step) {
        case ChunkStep::Data: {
          const std::size_t available = data.size() - i;
          const std::size_t n = available < m_left ? available : static_cast<std::size_t>(m_left);
          i += n;
          m_left -= n;
          if (m_left == 0) m_step = ChunkStep::DataEnd;
          break;
        }
        case ChunkStep::Size: {
          const char c = data[i++];
          const int digit = hexDigit(c);
          if (digit >= 0 && m_left < (std::uint64_t{1} << 56)) {
            m_left = m_left * 16 + static_cast<unsigned>(digit);
            ++m_digits;
          } else if (c == '\n') {
            sizeLineEnded();
          } else if (digit < 0 && (c == '\r' || c == ';' || c == ' ' || c == '\t')) {
            m_step = ChunkStep::SizeLine;
          } else {
            m_kind = Kind::Bad;
            return i;
          }
          break;
        }
        case ChunkStep::SizeLine: {
          const auto end = data.find('\n', i);
          if (end == std::string_view::npos) return data.size();
          i = end + 1;
          sizeLineEnded();
          break;
        }
        case ChunkStep::DataEnd:
          if (data[i++] == '\n') {
            m_step = ChunkStep::Size;
            m_left = 0;
            m_digits = 0;
          }
          break;
        case ChunkStep::Trailer: {
          const char c = data[i++];
          if (c == '\n') {
            if (m_lineLength == 0) {
              m_kind = Kind::Done;
              return i;
            }
            m_lineLength = 0;
          } else if (c != '\r') {
            ++m_lineLength;
          }
          break;
        }
      }
      if (m_kind == Kind::Bad) return i;
    }
    return i;
  }

  void sizeLineEnded() {
    if (m_digits == 0) {
      m_kind = Kind::Bad;
    } else if (m_left == 0) {
      m_step = ChunkStep::Trailer;
      m_lineLength = 0;
    } else {
      m_step = ChunkStep::Data;
    }
  }

  Kind m_kind = Kind::Done;
  ChunkStep m_step = ChunkStep::Size;
  std::uint64_t m_left = 0;
  int m_digits = 0;
  std::size_t m_lineLength = 0;
};

// Gathers one head ("…\r\n\r\n") from a stream that may split it anywhere. A head that comes
// whole in one read is read where it lies; only a split one is copied.
class HeadGatherer {
 public:
  // Of DATA, takes what belongs to the head (*USED bytes); the head once whole (valid until the
  // next call), else nullopt.
  std::optional<std::string_view> take(std::string_view data, std::size_t* used) {
    if (m_whole) reset();
    if (m_partial.empty()) {
      const auto end = data.find("\r\n\r\n");
      if (end != std::string_view::npos) {
        *used = end + 4;
        return data.substr(0, end + 4);
      }
      m_partial.assign(data);
      *used = data.size();
      return std::nullopt;
    }
    const std::size_t before = m_partial.size();
    m_partial.append(data);
    const auto end = m_partial.find("\r\n\r\n", before < 3 ? 0 : before - 3);
    if (end == std::string::npos) {
      *used = data.size();
      return std::nullopt;
    }
    *used = end + 4 - before;
    m_partial.resize(end + 4);
    m_whole = true;
    return std::string_view(m_partial);
  }
  bool tooLong() const { return !m_whole && m_partial.size() > kMaxHead; }
  // Whether the next byte taken is the first of a head.
  bool atStart() const { return m_whole || m_partial.empty(); }
  void reset() {
    m_partial.clear();
    m_whole = false;
  }

 private:
  std::string m_partial;
  bool m_whole = false;
};

// Follows a host's reply to one request, as it is relayed: its heads (interim 1xx ones before the
// last) and where its body ends.
class ReplyTracker {
 public:
  void expect(bool headRequest) {
    m_headRequest = headRequest;
    m_inHead = true;
    m_done = false;
    m_bad = false;
    m_closes = false;
    m_head.reset();
  }
  // How many bytes at the start of DATA belong to the reply.
  std::size_t feed(std::string_view data) {
    std::size_t used = 0;
    while (!m_done && !m_bad && used < data.size()) {
      if (!m_inHead) {
        used += m_body.consume(data.substr(used));
        m_bad = m_body.bad();
        m_done = m_body.done();
        continue;
      }
      std::size_t n = 0;
      const auto head = m_head.take(data.substr(used), &n);
      used += n;
      if (!head) {
        m_bad = m_head.tooLong();
        break;
      }
      onHead(*head);
    }
    return used;
  }
  bool done() const { return m_done; }
  bool bad() const { return m_bad; }
  // Whether the host closes its connection after this reply.
  bool closes() const { return m_closes; }

 private:
  void onHead(std::string_view head) {
    int status = 0;
    if (head.size() > 12) std::from_chars(head.data() + 9, head.data() + 12, status);
    if (status >= 100 && status < 200 && status != 101) return;  // the last head is still to come
    const HeadFields fields = readFields(head);
    m_closes =
        fields.closes() || (head.starts_with("HTTP/1.0") &&
                            !(fields.connection && startsNoCase(*fields.connection, "keep")));
    m_inHead = false;
    if (m_headRequest || status == 204 || status == 304) {
      m_done = true;
    } else if (status == 101) {
      m_body.untilClose();
    } else if (fields.chunked()) {
      m_body.chunked();
    } else if (fields.contentLength) {
      m_body.length(fields.length());
      m_done = m_body.done();
    } else {
      m_body.untilClose();
    }
    if (m_body.endsWithConnection()) m_closes = true;
  }

  HeadGatherer m_head;
  Body m_body;
  bool m_headRequest = false;
  bool m_inHead = true;
  bool m_done = false;
  bool m_bad = false;
  bool m_closes = false;
};

// Counts the HTTP requests a client sends through a tunnel: heads, then their bodies. A stream
// that is not HTTP (a TLS tunnel) is left uncounted.
class TunnelCounter {
 public:
  void start(std::atomic<long>* total, std::atomic<long>* target) {
    m_total = total;
    m_target = target;
  }
  void feed(std::string_view data) {
    while (!data.empty() && !m_opaque) {
      if (m_inBody) {
        data.remove_prefix(m_body.consume(data));
        m_opaque = m_body.bad();
        m_inBody = !m_body.done();
        continue;
      }
      if (m_head.atStart() && (data.front() < 'A' || data.front() > 'Z')) {
        m_opaque = true;
        break;
      }
      std::size_t n = 0;
      const auto head = m_head.take(data, &n);
      data.remove_prefix(n);
      if (!head) {
        m_opaque = m_head.tooLong();
        break;
      }
      ++*m_total;
      ++*m_target;
      m_body.ofRequest(readFields(*head));
      m_inBody = !m_body.done();
    }
  }

 private:
  std::atomic<long>* m_total = nullptr;
  std::atomic<long>* m_target = nullptr;
  HeadGatherer m_head;
  Body m_body;
  bool m_inBody = false;
  bool m_opaque = false;
};

}  // namespace

struct ForwardProxy::Impl {
  struct Connection;

  // One socket as the loop knows it. A closed one lives on until the end of the batch of events
  // it may still appear in, with fd -1.
  struct Socket {
    Connection* owner = nullptr;
    int fd = -1;
    std::uint32_t events = 0;  // what epoll watches for
    bool connecting = false;
    std::string out;  // what the socket could not take yet
  };

  enum class Stage {
    First,          // nothing read yet: the first byte tells SOCKS5 from HTTP
    SocksGreeting,  // SOCKS5: the methods offered
    SocksLogin,     // SOCKS5: user and password
    SocksRequest,   // SOCKS5: the address to connect to
    Connecting,     // CONNECT or SOCKS5: waiting for the host's connection
    HttpHead,       // HTTP: the next request's head (once the last reply has ended)
    HttpBody,       // HTTP: the rest of the request's body
    Tunnel,         // bytes both ways
  };

  // One client connection and the host connection it uses.
  struct Connection {
    std::unique_ptr<Socket> client;
    std::unique_ptr<Socket> upstream;
    Stage stage = Stage::First;
    // Client bytes not used yet: part of a head or of a SOCKS5 message, or a request sent before
    // the last reply ended.
    std::string in;
    bool processing = false;  // the bytes of IN are being worked through
    bool socks = false;
    bool closing = false;  // ends once what is waiting to be written is written
    bool ended = false;

    // Connecting: the addresses of the host still to try.
    std::vector<std::pair<sockaddr_storage, socklen_t>> addresses;
    std::size_t nextAddress = 0;

    // HTTP forwarding.
    std::string authority;  // "host:port" of the last request (and of UPSTREAM, when open)
    std::atomic<long>* target = nullptr;  // its count
    // What went to the host for the request whose reply has not begun: sent again on a new
    // connection when the host turns out to have closed the one it was on.
    std::string request;
    Body requestBody;
    ReplyTracker reply;
    bool replyOpen = false;     // a request's reply has not ended
    bool replyStarted = false;  // … and some of it has come
    bool uncounted = false;     // the request is counted once its connection is made
    bool reused = false;        // UPSTREAM has carried a whole reply before
    bool retried = false;
    bool closeAfterReply = false;

    // Tunnels.
    std::string tunnelTarget;  // "host:port"
    TunnelCounter counter;
  };

  // The login as the loop last read it.
  struct Login {
    std::string user;
    std::string password;
    std::string basic;  // "Basic …", as a request carries it
    unsigned version = 0;
  };

  std::string host;
  int listener = -1;
  int port = 0;
  int epoll = -1;
  int wake = -1;
  std::thread loop;
  std::atomic<bool> refusing{false};
  std::atomic<long> requests{0};
  std::atomic<long> connections{0};
  std::atomic<long> refused{0};

  std::mutex mutex;  // the login and the table of counts by target (not the counts themselves)
  std::map<std::string, std::unique_ptr<std::atomic<long>>, std::less<>> byTarget;
  Login wanted;
  std::atomic<unsigned> loginVersion{0};

  // The loop's own.
  std::unordered_map<Connection*, std::unique_ptr<Connection>> open;
  std::vector<std::unique_ptr<Connection>> endedConnections;
  std::vector<std::unique_ptr<Socket>> closedSockets;
  Login login;
  std::vector<char> readBuffer = std::vector<char>(kReadSize);
  char listenerTag = 0;
  char wakeTag = 0;

  void run();
  void acceptClients();
  void onEvent(Socket& socket, std::uint32_t events);
  void read(Socket& socket);
  bool write(Socket& socket, std::string_view data);
  bool flush(Socket& socket);
  void watch(Socket* socket, const Socket* peer, bool closing);
  void finish(Connection& c);
  void end(Connection& c);
  void closeSocket(std::unique_ptr<Socket>& socket);
  // FD as a socket of C, watched for EVENTS; nullptr (FD closed) when it cannot be watched.
  std::unique_ptr<Socket> watchNew(Connection& c, int fd, std::uint32_t events);
  void dropUpstream(Connection& c) { closeSocket(c.upstream); }

  enum class Dial { Connected, Pending, Failed };
  Dial dial(Connection& c, const std::string& host, int port);
  Dial dialNext(Connection& c);
  void connectFinished(Connection& c);
  void connected(Connection& c);
  void connectFailed(Connection& c);
  // Starts the tunnel of C (CONNECT or SOCKS5) to HOST:PORT.
  void openTunnel(Connection& c, const std::string& host, int port);

  void clientBytes(Connection& c, std::string_view data);
  void clientEnded(Connection& c) { finish(c); }
  std::size_t step(Connection& c, std::string_view data);
  std::size_t httpRequest(Connection& c, std::string_view data);
  std::size_t requestBody(Connection& c, std::string_view data);
  std::size_t socksGreeting(Connection& c, std::string_view data);
  std::size_t socksLogin(Connection& c, std::string_view data);
  std::size_t socksRequest(Connection& c, std::string_view data);
  void sendRequest(Connection& c);
  void tunnelOut(Connection& c, std::string_view data);
  void upstreamBytes(Connection& c, std::string_view data);
  void upstreamEnded(Connection& c);

  void counted(Connection& c) {
    ++requests;
    ++*c.target;
  }
  std::atomic<long>* counterFor(std::string_view target);
  const Login& currentLogin();
};

void ForwardProxy::Impl::run() {
  std::vector<epoll_event> events(64);
  bool stopping = false;
  while (!stopping) {
    const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      void* tag = events[static_cast<std::size_t>(i)].data.ptr;
      if (tag == &listenerTag)
        acceptClients();
      else if (tag == &wakeTag)
        stopping = true;
      else
        onEvent(*static_cast<Socket*>(tag), events[static_cast<std::size_t>(i)].events);
    }
    closedSockets.clear();
    endedConnections.clear();
  }
  for (auto& entry : open) {
    closeSocket(entry.second->client);
    closeSocket(entry.second->upstream);
  }
  open.clear();
  closedSockets.clear();
}

void ForwardProxy::Impl::acceptClients() {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++connections;
    auto connection = std::make_unique<Connection>();
    connection->client = watchNew(*connection, fd, EPOLLIN);
    if (!connection->client) continue;
    Connection* key = connection.get();
    open.emplace(key, std::move(connection));
  }
}

void ForwardProxy::Impl::onEvent(Socket& socket, std::uint32_t events) {
  if (socket.fd < 0) return;  // closed earlier in this batch
  Connection& c = *socket.owner;
  const bool isClient = &socket == c.client.get();
  if (socket.connecting) {
    if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) connectFinished(c);
  } else {
    if ((events & EPOLLOUT) && !socket.out.empty()) {
      if (!flush(socket)) {
        if (isClient)
          end(c);
        else
          upstreamEnded(c);
      } else if (c.closing && c.client->out.empty() && (!c.upstream || c.upstream->out.empty())) {
        end(c);
      }
    }
    if (!c.ended && socket.fd >= 0 && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
      if (socket.events & EPOLLIN)
        read(socket);
      else if (events & (EPOLLHUP | EPOLLERR))  // gone while not read (its peer lags behind)
        isClient ? end(c) : upstreamEnded(c);
    }
  }
  if (c.ended) return;
  watch(c.client.get(), c.upstream.get(), c.closing);
  watch(c.upstream.get(), c.client.get(), c.closing);
}

void ForwardProxy::Impl::read(Socket& socket) {
  Connection& c = *socket.owner;
  const bool isClient = &socket == c.client.get();
  const ssize_t n = ::recv(socket.fd, readBuffer.data(), readBuffer.size(), 0);
  if (n > 0) {
    const std::string_view data(readBuffer.data(), static_cast<std::size_t>(n));
    isClient ? clientBytes(c, data) : upstreamBytes(c, data);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    isClient ? clientEnded(c) : upstreamEnded(c);
  }
}

bool ForwardProxy::Impl::write(Socket& socket, std::string_view data) {
  if (socket.fd < 0) return false;
  if (!socket.out.empty() || socket.connecting) {
    socket.out.append(data);
    return true;
  }
  while (!data.empty()) {
    const ssize_t n = ::send(socket.fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      socket.out.assign(data);
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool ForwardProxy::Impl::flush(Socket& socket) {
  std::size_t sent = 0;
  while (sent < socket.out.size()) {
    const ssize_t n =
        ::send(socket.fd, socket.out.data() + sent, socket.out.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  socket.out.erase(0, sent);
  return true;
}

// A socket is read while what it sends can go on at once (its peer has nothing waiting to be
// written), and watched for writing while it has something waiting or is connecting.
void ForwardProxy::Impl::watch(Socket* socket, const Socket* peer, bool closing) {
  if (!socket || socket->fd < 0) return;
  std::uint32_t events = 0;
  if (socket->connecting || !socket->out.empty()) events |= EPOLLOUT;
  if (!socket->connecting && !closing && (!peer || peer->out.empty())) events |= EPOLLIN;
  if (events == socket->events) return;
  epoll_event event{};
  event.events = events;
  event.data.ptr = socket;
  ::epoll_ctl(epoll, EPOLL_CTL_MOD, socket->fd, &event);
  socket->events = events;
}

void ForwardProxy::Impl::finish(Connection& c) {
  if (c.ended) return;
  c.closing = true;
  if (c.upstream && c.upstream->connecting) dropUpstream(c);
  if (c.client->out.empty() && (!c.upstream || c.upstream->out.empty())) end(c);
}

void ForwardProxy::Impl::end(Connection& c) {
  if (c.ended) return;
  c.ended = true;
  closeSocket(c.client);
  closeSocket(c.upstream);
  const auto it = open.find(&c);
  if (it == open.end()) return;
  endedConnections.push_back(std::move(it->second));
  open.erase(it);
}

std::unique_ptr<ForwardProxy::Impl::Socket> ForwardProxy::Impl::watchNew(Connection& c, int fd,
                                                                         std::uint32_t events) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto socket = std::make_unique<Socket>();
  socket->owner = &c;
  socket->fd = fd;
  socket->events = events;
  epoll_event event{};
  event.events = events;
  event.data.ptr = socket.get();
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    return nullptr;
  }
  return socket;
}

void ForwardProxy::Impl::closeSocket(std::unique_ptr<Socket>& socket) {
  if (!socket) return;
  if (socket->fd >= 0) {
    // Taken off the list explicitly: a child forked elsewhere in the process may hold the
    // descriptor for a moment, and epoll would report it until every copy is closed.
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket->fd, nullptr);
    ::close(socket->fd);
    socket->fd = -1;
  }
  closedSockets.push_back(std::move(socket));
}

ForwardProxy::Impl::Dial ForwardProxy::Impl::dial(Connection& c, const std::string& host,
                                                  int port) {
  dropUpstream(c);
  c.addresses.clear();
  c.nextAddress = 0;
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return Dial::Failed;
  for (addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    c.addresses.emplace_back(address, a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return dialNext(c);
}

ForwardProxy::Impl::Dial ForwardProxy::Impl::dialNext(Connection& c) {
  while (c.nextAddress < c.addresses.size()) {
    const auto& [address, length] = c.addresses[c.nextAddress++];
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    if (result != 0 && errno != EINPROGRESS) {
      ::close(fd);
      continue;
    }
    auto socket = watchNew(c, fd, result != 0 ? EPOLLOUT : EPOLLIN);
    if (!socket) continue;
    socket->connecting = result != 0;
    c.upstream = std::move(socket);
    return result == 0 ? Dial::Connected : Dial::Pending;
  }
  return Dial::Failed;
}

void ForwardProxy::Impl::connectFinished(Connection& c) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(c.upstream->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) {
    dropUpstream(c);
    switch (dialNext(c)) {
      case Dial::Connected:
        break;
      case Dial::Pending:
        return;
      case Dial::Failed:
        connectFailed(c);
        return;
    }
  }
  c.upstream->connecting = false;
  if (!flush(*c.upstream)) {
    upstreamEnded(c);
    return;
  }
  connected(c);
}

void ForwardProxy::Impl::openTunnel(Connection& c, const std::string& host, int port) {
  c.tunnelTarget = host + ":" + std::to_string(port);
  c.stage = Stage::Connecting;
  switch (dial(c, host, port)) {
    case Dial::Connected:
      connected(c);
      break;
    case Dial::Pending:
      break;
    case Dial::Failed:
      connectFailed(c);
      break;
  }
}

void ForwardProxy::Impl::connected(Connection& c) {
  if (c.stage != Stage::Connecting) {
    // A forwarded request, already waiting in the socket's queue.
    if (c.uncounted) counted(c);
    c.uncounted = false;
    return;
  }
  const bool sent = c.socks ? write(*c.client, view(socksAnswer(kSocksSucceeded)))
                            : write(*c.client, kEstablished);
  if (!sent) {
    end(c);
    return;
  }
  c.stage = Stage::Tunnel;
  c.counter.start(&requests, counterFor(c.tunnelTarget));
  // What the client sent before the answer; while its bytes are being worked through, the rest
  // of them go on through the tunnel there.
  if (!c.in.empty() && !c.processing) clientBytes(c, {});
}

void ForwardProxy::Impl::connectFailed(Connection& c) {
  if (c.stage == Stage::Connecting && c.socks)
    write(*c.client, view(socksAnswer(kSocksRefused)));
  else
    write(*c.client, kBadGateway);
  finish(c);
}

void ForwardProxy::Impl::clientBytes(Connection& c, std::string_view data) {
  if (c.stage == Stage::Tunnel && c.in.empty()) {
    tunnelOut(c, data);
    return;
  }
  if (c.processing) return;  // the caller is working through IN, and goes on with it
  c.processing = true;
  const bool fromIn = !c.in.empty();
  if (fromIn) c.in.append(data);
  const std::string_view view = fromIn ? std::string_view(c.in) : data;
  std::size_t used = 0;
  while (used < view.size() && !c.closing && !c.ended) {
    const std::size_t n = step(c, view.substr(used));
    if (n == 0) break;
    used += n;
  }
  c.processing = false;
  if (c.ended) return;
  if (c.closing) {
    c.in.clear();
    return;
  }
  if (fromIn)
    c.in.erase(0, used);
  else
    c.in.assign(view.substr(used));
  // A client that keeps sending while its reply has not begun has said more than any request.
  if (c.in.size() > 2 * kMaxHead) end(c);
}

std::size_t ForwardProxy::Impl::step(Connection& c, std::string_view data) {
  switch (c.stage) {
    case Stage::First:
      c.socks = data.front() == 0x05;
      c.stage = c.socks ? Stage::SocksGreeting : Stage::HttpHead;
      return step(c, data);
    case Stage::SocksGreeting:
      return socksGreeting(c, data);
    case Stage::SocksLogin:
      return socksLogin(c, data);
    case Stage::SocksRequest:
      return socksRequest(c, data);
    case Stage::Connecting:
      return 0;
    case Stage::HttpHead:
      return c.replyOpen ? 0 : httpRequest(c, data);
    case Stage::HttpBody:
      return requestBody(c, data);
    case Stage::Tunnel:
      tunnelOut(c, data);
      return data.size();
  }
  return 0;
}

std::size_t ForwardProxy::Impl::httpRequest(Connection& c, std::string_view data) {
  const auto headEnd = data.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    if (data.size() > kMaxHead) end(c);
    return 0;
  }
  const std::string_view head = data.substr(0, headEnd + 4);
  const auto firstSpace = head.find(' ');
  const auto secondSpace = head.find(' ', firstSpace + 1);
  const auto lineEnd = head.find("\r\n");
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos ||
      secondSpace > lineEnd) {
    end(c);
    return 0;
  }
  const std::string_view method = head.substr(0, firstSpace);
  const std::string_view target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view version = head.substr(secondSpace + 1, lineEnd - secondSpace - 1);

  // The request as the host gets it: "GET http://host:port/path HTTP/1.1" becomes
  // "GET /path HTTP/1.1", without the proxy's own headers.
  const bool forward = target.starts_with("http://");
  const auto pathStart = forward ? target.find('/', 7) : std::string_view::npos;
  const std::string_view path =
      pathStart == std::string_view::npos ? "/" : target.substr(pathStart);
  c.request.clear();
  c.request.append(method).append(" ").append(path).append(" ").append(version).append("\r\n");
  const HeadFields fields = readFields(head, &c.request);
  c.request.append("\r\n");

  const Login& wanted = currentLogin();
  if (!wanted.user.empty() &&
      (!fields.proxyAuthorization || *fields.proxyAuthorization != wanted.basic)) {
    ++refused;
    // The body of the refused request, if any, is skipped with the connection.
    write(*c.client, kLoginWanted);
    finish(c);
    return head.size();
  }
  if (refusing) {
    ++refused;
    write(*c.client, kForbidden);
    finish(c);
    return head.size();
  }

  if (method == "CONNECT") {
    std::string host;
    int port = 0;
    if (!splitHostPort(target, 443, &host, &port)) {
      connectFailed(c);
      return head.size();
    }
    openTunnel(c, host, port);
    return head.size();
  }
  if (!forward) {
    write(*c.client, kBadRequest);
    finish(c);
    return head.size();
  }

  const std::string_view authority = target.substr(7, pathStart - 7);
  if (authority != c.authority || !c.target) {
    dropUpstream(c);
    c.authority = authority;
    c.target = counterFor(authority);
  }
  c.requestBody.ofRequest(fields);
  c.stage = c.requestBody.done() ? Stage::HttpHead : Stage::HttpBody;
  c.closeAfterReply = fields.closes() || version == "HTTP/1.0";
  c.replyOpen = true;
  c.replyStarted = false;
  c.retried = false;
  c.reply.expect(method == "HEAD");
  c.uncounted = true;
  sendRequest(c);
  return head.size();
}

// Sends what there is of the request to the host, on the open connection or a new one.
void ForwardProxy::Impl::sendRequest(Connection& c) {
  Dial dialed = Dial::Connected;
  if (!c.upstream) {
    std::string host;
    int port = 0;
    dialed = splitHostPort(c.authority, 80, &host, &port) ? dial(c, host, port) : Dial::Failed;
    if (dialed == Dial::Failed) {
      connectFailed(c);
      return;
    }
    c.reused = false;
  }
  if (!write(*c.upstream, c.request)) {
    upstreamEnded(c);
    return;
  }
  if (dialed == Dial::Connected) connected(c);
}

std::size_t ForwardProxy::Impl::requestBody(Connection& c, std::string_view data) {
  const std::size_t n = c.requestBody.consume(data);
  if (c.requestBody.bad()) {
    end(c);
    return 0;
  }
  const std::string_view part = data.substr(0, n);
  if (c.requestBody.done()) c.stage = Stage::HttpHead;
  if (!c.replyStarted) c.request.append(part);
  if (c.upstream && !write(*c.upstream, part)) upstreamEnded(c);
  return n;
}

std::size_t ForwardProxy::Impl::socksGreeting(Connection& c, std::string_view data) {
  // Version, number of methods, the methods.
  if (data.size() < 2) return 0;
  const std::size_t length = 2 + static_cast<unsigned char>(data[1]);
  if (data.size() < length) return 0;
  const std::string_view methods = data.substr(2, length - 2);
  const char method = currentLogin().user.empty() ? '\x00' : '\x02';
  if (methods.find(method) == std::string_view::npos) {
    ++refused;
    write(*c.client, std::string_view("\x05\xFF", 2));
    finish(c);
    return length;
  }
  const char answer[] = {'\x05', method};
  if (!write(*c.client, std::string_view(answer, 2))) {
    end(c);
    return 0;
  }
  c.stage = method == '\x02' ? Stage::SocksLogin : Stage::SocksRequest;
  return length;
}

std::size_t ForwardProxy::Impl::socksLogin(Connection& c, std::string_view data) {
  // Version 1, the user and the password, each after its length.
  if (data.size() < 2) return 0;
  const std::size_t userLength = static_cast<unsigned char>(data[1]);
  if (data.size() < 3 + userLength) return 0;
  const std::size_t passwordLength = static_cast<unsigned char>(data[2 + userLength]);
  const std::size_t length = 3 + userLength + passwordLength;
  if (data.size() < length) return 0;
  const Login& wanted = currentLogin();
  const bool accepted = data.substr(2, userLength) == wanted.user &&
                        data.substr(3 + userLength, passwordLength) == wanted.password;
  const char answer[] = {'\x01', accepted ? '\x00' : '\x01'};
  write(*c.client, std::string_view(answer, 2));
  if (!accepted) {
    ++refused;
    finish(c);
  } else {
    c.stage = Stage::SocksRequest;
  }
  return length;
}

std::size_t ForwardProxy::Impl::socksRequest(Connection& c, std::string_view data) {
  // Version, command, reserved, the address type, the address, the port.
  if (data.size() < 5) return 0;
  std::size_t length = 0;
  switch (data[3]) {
    case 1:
      length = 4 + 4 + 2;
      break;
    case 3:
      length = 5 + static_cast<unsigned char>(data[4]) + 2;
      break;
    case 4:
      length = 4 + 16 + 2;
      break;
    default:
      end(c);
      return 0;
  }
  if (data.size() < length) return 0;
  std::string host;
  if (data[3] == 1) {
    host = std::to_string(static_cast<unsigned char>(data[4])) + "." +
           std::to_string(static_cast<unsigned char>(data[5])) + "." +
           std::to_string(static_cast<unsigned char>(data[6])) + "." +
           std::to_string(static_cast<unsigned char>(data[7]));
  } else if (data[3] == 3) {
    host = std::string(data.substr(5, static_cast<unsigned char>(data[4])));
  } else {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, data.data() + 4, text, sizeof text);
    host = text;
  }
  const int port = (static_cast<unsigned char>(data[length - 2]) << 8) |
                   static_cast<unsigned char>(data[length - 1]);
  const bool connect = data[1] == 1;
  if (refusing || !connect) {
    ++refused;
    write(*c.client, view(socksAnswer(connect ? kSocksNotAllowed : kSocksUnsupported)));
    finish(c);
    return length;
  }
  openTunnel(c, host, port);
  return length;
}

void ForwardProxy::Impl::tunnelOut(Connection& c, std::string_view data) {
  c.counter.feed(data);
  if (!c.upstream || !write(*c.upstream, data)) finish(c);
}

void ForwardProxy::Impl::upstreamBytes(Connection& c, std::string_view data) {
  if (c.stage == Stage::Tunnel) {
    if (!write(*c.client, data)) end(c);
    return;
  }
  if (!c.replyOpen) {
    // Nothing was asked: a host that says something before it closes an idle connection.
    dropUpstream(c);
    return;
  }
  c.replyStarted = true;
  c.request.clear();
  const std::size_t n = c.reply.feed(data);
  if (!write(*c.client, data.substr(0, n))) {
    end(c);
    return;
  }
  if (c.reply.bad()) {
    finish(c);
    return;
  }
  if (!c.reply.done()) return;
  c.replyOpen = false;
  c.reused = true;
  if (n < data.size() || c.reply.closes()) dropUpstream(c);
  if (c.closeAfterReply)
    finish(c);
  else if (!c.in.empty())
    clientBytes(c, {});
}

void ForwardProxy::Impl::upstreamEnded(Connection& c) {
  if (c.stage == Stage::Tunnel || c.stage == Stage::Connecting) {
    finish(c);
    return;
  }
  dropUpstream(c);
  if (!c.replyOpen) return;  // the host closed an idle connection
  if (!c.replyStarted && c.reused && !c.retried) {
    // The host closed its idle connection as the request went out: the request goes again, on a
    // new connection.
    c.retried = true;
    sendRequest(c);
    return;
  }
  // The reply ends with the connection, or was cut short: either way the client's ends with it.
  finish(c);
}

std::atomic<long>* ForwardProxy::Impl::counterFor(std::string_view target) {
  std::lock_guard lock(mutex);
  auto it = byTarget.find(target);
  if (it == byTarget.end())
    it = byTarget.emplace(std::string(target), std::make_unique<std::atomic<long>>(0)).first;
  return it->second.get();
}

const ForwardProxy::Impl::Login& ForwardProxy::Impl::currentLogin() {
  if (loginVersion.load(std::memory_order_acquire) != login.version) {
    std::lock_guard lock(mutex);
    login = wanted;
  }
  return login;
}

ForwardProxy::ForwardProxy() : m_impl(std::make_unique<Impl>()) {}

ForwardProxy::~ForwardProxy() { stop(); }

bool ForwardProxy::start(const std::string& host, int port) {
  if (m_impl->listener >= 0) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event listening{};
  listening.events = EPOLLIN;
  listening.data.ptr = &m_impl->listenerTag;
  epoll_event waking{};
  waking.events = EPOLLIN;
  waking.data.ptr = &m_impl->wakeTag;
  if (epoll < 0 || wake < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &listening) != 0 ||
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &waking) != 0) {
    for (int made : {fd, epoll, wake})
      if (made >= 0) ::close(made);
    return false;
  }
  m_impl->host = host;
  m_impl->listener = fd;
  m_impl->port = ntohs(address.sin_port);
  m_impl->epoll = epoll;
  m_impl->wake = wake;
  m_impl->loop = std::thread([impl = m_impl.get()] {
    // Named, so that a profile of a process with many threads tells the proxy's apart.
    ::pthread_setname_np(::pthread_self(), "standin-proxy");
    impl->run();
  });
  return true;
}

void ForwardProxy::stop() {
  if (m_impl->listener < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_impl->wake, &one, sizeof one);
  m_impl->loop.join();
  for (int* fd : {&m_impl->listener, &m_impl->epoll, &m_impl->wake}) {
    ::close(*fd);
    *fd = -1;
  }
}

int ForwardProxy::port() const { return m_impl->port; }

std::string ForwardProxy::address(std::string_view scheme, std::string_view login) const {
  std::string out = std::string(scheme) + "://";
  if (!login.empty()) out += std::string(login) + "@";
  return out + m_impl->host + ":" + std::to_string(m_impl->port);
}

void ForwardProxy::requireLogin(std::string user, std::string password) {
  std::lock_guard lock(m_impl->mutex);
  Impl::Login& wanted = m_impl->wanted;
  wanted.basic = user.empty() ? std::string() : "Basic " + base64(user + ":" + password);
  wanted.user = std::move(user);
  wanted.password = std::move(password);
  wanted.version = m_impl->loginVersion.load(std::memory_order_relaxed) + 1;
  m_impl->loginVersion.store(wanted.version, std::memory_order_release);
}

void ForwardProxy::setRefusing(bool refusing) { m_impl->refusing = refusing; }

long ForwardProxy::requests() const { return m_impl->requests.load(); }

long ForwardProxy::requestsTo(const std::string& hostPort) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->byTarget.find(hostPort);
  return it == m_impl->byTarget.end() ? 0 : it->second->load();
}

long ForwardProxy::connections() const { return m_impl->connections.load(); }

long ForwardProxy::refused() const { return m_impl->refused.load(); }

void ForwardProxy::resetCounts() {
  {
    std::lock_guard lock(m_impl->mutex);
    for (auto& entry : m_impl->byTarget) *entry.second = 0;
  }
  m_impl->requests = 0;
  m_impl->connections = 0;
  m_impl->refused = 0;
}

}  // namespace standin
