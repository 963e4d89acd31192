/*
 * Serves a set of small HTML sites for tests, each on its own loopback address 127.N.x.y on port
 * 80, with N picked per start. The pages form a link graph around a home page at x.y = 9.1:
 * friends that link back, nofollow links, image links, odd URL forms and links to hosts with no
 * page. An optional bench page links to many generated friend sites. Each site has its own httplib
 * server and thread, and every request is counted per host under one mutex. A held host parks its
 * requests until release or stop, so a test can catch a fetch in flight with waitHeld.
 */
#include "link_sites.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "routes.h"

namespace standin {

namespace {

using detail::htmlDocument;
using detail::narrowText;
using detail::PageCharset;

// A page's charset together with its body, already encoded in that charset.
struct SitePage {
  PageCharset charset = PageCharset::Utf8;
  std::string body;  // narrow
};

// Attributes go before href, joined by a space only when given: anchor("/x", "a",
// "rel=\"nofollow\"") gives <a rel="nofollow" href="/x">a</a>.
std::string anchor(const std::string& href, const std::string& inner,
                   const std::string& attributes = {}) {
  return "<a " + attributes + (attributes.empty() ? "" : " ") + "href=\"" + href + "\">" + inner +
         "</a>\n";
}

}  // namespace

struct LinkSites::Impl {
  struct Site {
    std::string host;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };

  // The second byte of every site address, chosen by start before the pages are built.
  int n = 0;
  std::vector<std::unique_ptr<Site>> sites;
  // Keyed by host; bindAll starts one server per entry, so hosts linked but absent here (8.6, 8.7,
  // 8.9) have nothing listening.
  std::map<std::string, SitePage> pages;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, long> counts;
  // Hosts whose requests must wait; waiting records which of them a request has reached since the
  // hold.
  std::set<std::string> held;
  std::set<std::string> waiting;  // held hosts a request has reached
  bool stopping = false;

  std::string host(int third, int fourth) const {
    return "127." + std::to_string(n) + "." + std::to_string(third) + "." + std::to_string(fourth);
  }
  std::string url(int third, int fourth, const std::string& path = "/") const {
    return "http://" + host(third, fourth) + path;
  }

  // Friend i lives at 127.n.(100 + i/200).(1 + i%200), so i = 250 gives 101.51. Every friend links
  // back to the bench page at 4.1.
  void buildPages(int friends) {
    pages.clear();
    auto page = [this](int t, int f, PageCharset charset, const std::string& title,
                       const std::string& body) {
      pages[host(t, f)] = {charset, htmlDocument(charset, narrowText(title), body)};
    };
    const std::string home = url(9, 1);
    page(9, 1, PageCharset::Gb2312, "首页",
         anchor(url(9, 1, "/about.html"), narrowText("关于我们")) +
             anchor("/news/", narrowText("新闻")) +
             anchor(url(8, 2), "<b>" + narrowText("好友甲") + "</b>", "target=\"_blank\"") +
             anchor(url(8, 2, "/blog/"), narrowText("好友甲博客")) +
             anchor(url(8, 3, ""), narrowText("交叉站")) + anchor(url(8, 4), narrowText("跟随")) +
             anchor(url(8, 5), narrowText("不链回")) + anchor(url(8, 6), narrowText("打不开")) +
             anchor(url(8, 7), narrowText("广告"), "rel=\"nofollow\"") +
             anchor(url(8, 8), "<img src=\"/logo.gif\" alt=\"logo\">") +
             anchor("https://" + host(9, 1) + "/", narrowText("安全站")) +
             anchor(url(8, 90), narrowText("长地址")) +
             anchor("HTTP://" + host(8, 9) + "/", narrowText("短地址")));
    page(8, 2, PageCharset::Utf8, "好友甲",
         anchor(url(8, 2, "/about/"), narrowText("关于")) + anchor(home, narrowText("首页链接")));
    page(
        8, 3, PageCharset::Gb2312, "交叉站",
        anchor(url(8, 3, "/list/"), narrowText("列表")) + anchor(url(19, 1), narrowText("兄弟站")));
    page(8, 4, PageCharset::Utf8, "跟随", anchor(home, narrowText("首页"), "rel=\"nofollow\""));
    page(8, 5, PageCharset::Utf8, "不链回",
         anchor(url(8, 5, "/a.html"), narrowText("本站")) + anchor(url(7, 1), narrowText("别处")));
    page(8, 8, PageCharset::Gb2312, "图片", anchor(home, "<img src=\"/home.gif\">"));
    page(8, 90, PageCharset::Utf8, "长地址", anchor(home, narrowText("友情链接")));
    page(6, 1, PageCharset::Utf8, "第二首页",
         anchor(url(8, 2), narrowText("好友甲")) + anchor(url(6, 2), narrowText("好友乙")));
    page(6, 2, PageCharset::Utf8, "好友乙", anchor(url(6, 1), narrowText("第二首页")));
    page(7, 1, PageCharset::Utf8, "孤站",
         anchor(url(7, 1, "/a.html"), narrowText("本站")) +
             anchor(url(8, 2), narrowText("赞助"), "rel=\"nofollow\""));
    if (friends > 0) {
      std::string body;
      for (int i = 0; i < friends; ++i) {
        const int t = 100 + i / 200;
        const int f = 1 + i % 200;
        body += anchor(url(t, f), "F" + std::to_string(i));
        page(t, f, PageCharset::Utf8, "friend", anchor(url(4, 1), "bench"));
      }
      page(4, 1, PageCharset::Utf8, "bench", body);
    }
  }

  // The count rises before any hold, so a parked request is already counted. Marking the host in
  // waiting and notifying wakes waitHeld. pages is read without the lock because it only changes
  // before the servers bind.
  void serve(const httplib::Request&, httplib::Response& res, const std::string& host) {
    {
      std::unique_lock lock(mutex);
      ++counts[host];
      if (held.count(host)) {
        waiting.insert(host);
        changed.notify_all();
        // Also wakes on stopping, so shutDown never waits on a parked request.
        changed.wait(lock, [&] { return stopping || !held.count(host); });
      }
    }
    const auto it = pages.find(host);
    if (it == pages.end()) {
      res.status = 404;
      return;
    }
    detail::sendPage(res, it->second.body, it->second.charset);
  }

  // Stops at the first host that fails to bind and returns false, leaving the servers bound so far
  // in sites.
  bool bindAll() {
    for (const auto& [siteHost, page] : pages) {
      auto site = std::make_unique<Site>();
      site->host = siteHost;
      site->server = std::make_unique<httplib::Server>();
      site->server->set_tcp_nodelay(true);
      // Each site runs two worker threads.
      site->server->new_task_queue = [] { return new httplib::ThreadPool(2); };
      site->server->set_keep_alive_timeout(1);
      site->server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      });
      const std::string h = siteHost;
      site->server->Get(".*", [this, h](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, h);
      });
      if (!site->server->bind_to_port(siteHost, 80)) return false;
      sites.push_back(std::move(site));
    }
    return true;
  }

  // SIGPIPE is blocked in each server thread so that writing to a client that has gone away cannot
  // end the process. One shared 10-second deadline bounds the wait for all servers to report
  // running.
  void runAll() {
    for (auto& site : sites) {
      httplib::Server* server = site->server.get();
      site->thread = std::thread([server] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        server->listen_after_bind();
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& site : sites) {
      while (!site->server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Parked requests are released before the servers stop, so their worker threads can finish and
  // the joins return.
  void shutDown() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (auto& site : sites) site->server->stop();
    for (auto& site : sites) {
      if (site->thread.joinable()) site->thread.join();
    }
    sites.clear();
  }
};

LinkSites::LinkSites() : m_impl(std::make_unique<Impl>()) {}

LinkSites::~LinkSites() { stop(); }

// Returns true at once if already running. Otherwise it tries up to 200 values of n from a
// pid-based start, wrapping within 20..219. For example, pid 12345 gives first = 165; k = 55 wraps
// to n = 20. Pages are rebuilt for each n because the hosts change.
bool LinkSites::start(int friends) {
  if (!m_impl->sites.empty()) return true;
  // Spread the second byte by process so that stand-ins of parallel test runs rarely meet.
  const int first = 20 + static_cast<int>(::getpid() % 200);
  for (int k = 0; k < 200; ++k) {
    m_impl->n = 20 + (first - 20 + k) % 200;
    m_impl->buildPages(friends);
    {
      std::lock_guard lock(m_impl->mutex);
      m_impl->stopping = false;
    }
    const bool bound = m_impl->bindAll();
    // Only a running server closes its socket when stopped, so the ones bound so far run first.
    m_impl->runAll();
    if (bound) return true;
    m_impl->shutDown();
  }
  return false;
}

void LinkSites::stop() {
  // Calling this again, or after a failed start, does nothing once sites is empty.
  if (!m_impl->sites.empty()) m_impl->shutDown();
}

std::string LinkSites::host(int third, int fourth) const { return m_impl->host(third, fourth); }

long LinkSites::requests(const std::string& host) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->counts.find(host);
  return it == m_impl->counts.end() ? 0 : it->second;
}

void LinkSites::resetCounts() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->counts.clear();
}

// Clearing waiting makes waitHeld report only a request that arrives after this hold.
void LinkSites::hold(const std::string& host) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->held.insert(host);
  m_impl->waiting.erase(host);
}

// Lifts every hold at once and wakes all parked requests.
void LinkSites::release() {
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->held.clear();
    m_impl->waiting.clear();
  }
  m_impl->changed.notify_all();
}

// True once a request has reached the held host since hold; false if none arrives within
// timeoutMs.
bool LinkSites::waitHeld(const std::string& host, int timeoutMs) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_impl->waiting.count(host) > 0; });
}

}  // namespace standin
