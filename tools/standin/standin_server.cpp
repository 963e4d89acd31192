#include "standin_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "icp_figures.h"
#include "routes.h"

namespace standin {

namespace {

constexpr const char* kServiceKeys[kServiceCount] = {
    "BaiduSearch", "BaiduSuggest",  "GoogleSearch", "PageRank",     "YahooSearch",  "YahooExplorer",
    "SogouSearch", "SogouRank",     "SosoSearch",   "BingSearch",   "YoudaoSearch", "AlexaData",
    "AlexaSite",   "TaobaoSuggest", "IcpInfo",      "IcpMain",      "Whois",        "WhoisCn",
    "Stat51La",    "StatCnzz",      "CnzzHome",     "WeightAizhan", "WeightChinaz", "Weight51La",
    "Maker",       "RdapBootstrap"};

// Enough for every worker of the program to keep its connection to one service open at once.
constexpr std::size_t kThreadsPerService = 16;
constexpr int kListenBacklog = 128;

}  // namespace

const char* serviceKey(Service service) {
  const auto index = static_cast<std::size_t>(service);
  return index < kServiceCount ? kServiceKeys[index] : "";
}

struct StandinServer::Impl {
  struct Endpoint {
    detail::ServiceContext context;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    int listening = -1;  // the socket the server listens on, once bound
    std::atomic<long> requests{0};

    // The rate limit: past LIMIT requests within WINDOW, a 429 asking for RETRYAFTER seconds.
    struct Limit {
      std::mutex mutex;
      int limit = 0;
      std::chrono::seconds window{0};
      int retryAfter = 0;
      std::chrono::steady_clock::time_point windowStart{};
      int seen = 0;

      // The rest to ask for when the request arriving now is over the limit.
      std::optional<int> over() {
        std::lock_guard lock(mutex);
        if (limit <= 0) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (seen == 0 || now - windowStart >= window) {
          windowStart = now;
          seen = 0;
        }
        if (++seen <= limit) return std::nullopt;
        return retryAfter;
      }
    };
    Limit limit;
    // Every request needs the pass cookie (setVerification).
    std::atomic<bool> verification{false};
  };

  std::string host;
  std::atomic<bool> stopping{false};
  std::atomic<bool> updateAvailable{false};
  std::atomic<long long> today{0};
  std::atomic<int> changedService{static_cast<int>(Service::Count)};
  detail::IcpDesk icpDesk;
  mutable detail::ReplyGate gate;
  std::array<Endpoint, kServiceCount> endpoints;
  bool running = false;

  void shutDown() {
    stopping = true;
    {
      std::lock_guard lock(gate.mutex);
      gate.changed.notify_all();
    }
    // Stop every server before joining any, so their idle keep-alive connections wind down
    // together.
    for (auto& endpoint : endpoints) {
      if (endpoint.server) endpoint.server->stop();
    }
    for (auto& endpoint : endpoints) {
      if (endpoint.thread.joinable()) endpoint.thread.join();
      endpoint.server.reset();
      endpoint.port = 0;
    }
    running = false;
  }
};

StandinServer::StandinServer() : m_impl(std::make_unique<Impl>()) {}

void StandinServer::setRateLimit(Service service, int requests, std::chrono::seconds window,
                                 int retryAfter) {
  auto& limit = m_impl->endpoints[static_cast<std::size_t>(service)].limit;
  std::lock_guard lock(limit.mutex);
  limit.limit = requests;
  limit.window = window;
  limit.retryAfter = retryAfter;
  limit.seen = 0;
}

void StandinServer::setVerification(Service service, bool required) {
  m_impl->endpoints[static_cast<std::size_t>(service)].verification = required;
}

void StandinServer::setChangedService(Service service) {
  m_impl->changedService = static_cast<int>(service);
}

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start(const std::string& host, int firstPort) {
  if (m_impl->running) return true;
  m_impl->host = host;
  m_impl->stopping = false;

  bool bound = true;
  for (std::size_t k = 0; k < kServiceCount && bound; ++k) {
    auto& endpoint = m_impl->endpoints[k];
    endpoint.context.service = static_cast<Service>(k);
    endpoint.context.stopping = &m_impl->stopping;
    endpoint.context.updateAvailable = &m_impl->updateAvailable;
    endpoint.context.today = &m_impl->today;
    endpoint.context.icpDesk = &m_impl->icpDesk;
    endpoint.context.gate = &m_impl->gate;
    auto server = std::make_unique<httplib::Server>();
    // Without TCP_NODELAY every keep-alive reply waits on the client's delayed ACK (about 40 ms).
    server->set_tcp_nodelay(true);
    server->new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerService); };
    server->set_keep_alive_max_count(10000);
    // Idle connections hold a pool thread until this runs out, also while the server stops.
    server->set_keep_alive_timeout(1);
    // The library's default adds SO_REUSEPORT, which would let a second stand-in share the ports
    // unnoticed and split the requests between the two.
    int* listening = &endpoint.listening;
    server->set_socket_options([listening](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      *listening = sock;
    });
    std::atomic<long>* requests = &endpoint.requests;
    const std::atomic<int>* changed = &m_impl->changedService;
    const int self = static_cast<int>(k);
    auto* limit = &endpoint.limit;
    const std::atomic<bool>* verification = &endpoint.verification;
    server->set_pre_routing_handler([requests, changed, self, limit, verification](
                                        const httplib::Request& req, httplib::Response& res) {
      requests->fetch_add(1);
      if (const auto rest = limit->over()) {
        res.status = 429;
        res.set_header("Retry-After", std::to_string(*rest));
        res.set_content("Too Many Requests", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (verification->load() && !detail::isCommonRoute(req) && !detail::hasPass(req)) {
        detail::sendVerificationForm(res, req.target);
        return httplib::Server::HandlerResponse::Handled;
      }
      // The route runs on this thread next: its reply is a changed page while this service is.
      detail::setRepliesChanged(changed->load() == self);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    detail::addFaultRoutes(*server, endpoint.context);
    detail::addVerifyRoute(*server);
    detail::addCharsetRoutes(*server);
    detail::addSitePageRoutes(*server);
    detail::addServiceRoutes(*server, endpoint.context);

    int port = -1;
    if (firstPort == 0) {
      port = server->bind_to_any_port(host);
    } else if (server->bind_to_port(host, firstPort + static_cast<int>(k))) {
      port = firstPort + static_cast<int>(k);
    }
    if (port <= 0) {
      bound = false;
      break;
    }
    // The library listens with a backlog of 5. Eight workers that connect at once on a busy
    // machine overflow it, and a connection request dropped so is only sent again after a second;
    // listening again on the bound socket gives it a deeper queue.
    ::listen(endpoint.listening, kListenBacklog);
    endpoint.port = port;
    endpoint.server = std::move(server);
  }

  // The servers bound so far run even when a later one failed: only a running server closes its
  // socket when stopped.
  for (auto& endpoint : m_impl->endpoints) {
    if (!endpoint.server) continue;
    httplib::Server* server = endpoint.server.get();
    endpoint.thread = std::thread([server] {
      // A client that hangs up mid-reply makes the next write raise SIGPIPE. The library sets it to
      // ignored when a server is made, but a host program may restore the default, which would
      // end the process; blocked here, the pool threads inherit the mask from this thread.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      server->listen_after_bind();
    });
  }
  // stop() only reaches a server whose accept loop has begun; wait for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (auto& endpoint : m_impl->endpoints) {
    if (!endpoint.server) continue;
    while (!endpoint.server->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_impl->running = true;
  if (!bound) {
    m_impl->shutDown();
    return false;
  }
  return true;
}

void StandinServer::stop() {
  if (m_impl->running) m_impl->shutDown();
}

std::string StandinServer::baseUrl(Service service) const {
  const auto index = static_cast<std::size_t>(service);
  if (!m_impl->running || index >= kServiceCount) return std::string();
  return "http://" + m_impl->host + ":" + std::to_string(m_impl->endpoints[index].port);
}

std::string StandinServer::servicesIni() const {
  std::string ini = "[Services]\r\n";
  for (std::size_t k = 0; k < kServiceCount; ++k) {
    const auto service = static_cast<Service>(k);
    ini += serviceKey(service);
    ini += '=';
    ini += baseUrl(service);
    ini += "\r\n";
  }
  return ini;
}

bool StandinServer::writeServicesIni(const std::filesystem::path& path) const {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << servicesIni();
    out.flush();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

long StandinServer::requestCount(Service service) const {
  const auto index = static_cast<std::size_t>(service);
  return index < kServiceCount ? m_impl->endpoints[index].requests.load() : 0;
}

void StandinServer::setUpdateAvailable(bool available) { m_impl->updateAvailable = available; }

void StandinServer::setToday(std::optional<std::chrono::sys_seconds> today) {
  m_impl->today = today ? today->time_since_epoch().count() : 0;
}

void StandinServer::holdReplies() {
  std::lock_guard lock(m_impl->gate.mutex);
  m_impl->gate.open = false;
}

void StandinServer::releaseReplies() {
  std::lock_guard lock(m_impl->gate.mutex);
  m_impl->gate.open = true;
  m_impl->gate.changed.notify_all();
}

int StandinServer::heldReplies() const {
  std::lock_guard lock(m_impl->gate.mutex);
  return m_impl->gate.waiting;
}

bool StandinServer::waitForHeld(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_impl->gate.mutex);
  return m_impl->gate.changed.wait_for(lock, timeout,
                                       [&] { return m_impl->gate.waiting >= count; });
}

std::string StandinServer::icpLatestAnswer() const {
  std::lock_guard lock(m_impl->icpDesk.mutex);
  return m_impl->icpDesk.latestAnswer;
}

void StandinServer::resetCounts() {
  for (auto& endpoint : m_impl->endpoints) endpoint.requests = 0;
}

}  // namespace standin
