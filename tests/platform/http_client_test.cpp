/*
 * Tests HttpClient against a real httplib server on a loopback port, checking what each request
 * returns and what actually reached the server. TestServer binds its port before starting its
 * accept thread, and waits for that thread to run. Its handlers count arrivals under one mutex,
 * and the test reads those counts under the same mutex. The held routes wait on a condition
 * variable until teardown sets the release flag, so any early reply can only come from the client.
 * HttpClientTest gives each test a fresh server; tests needing a second host or a fresh count per
 * case build their own, and some give the client a FakePaceClock so that rests and pacing run on
 * it.
 */
#include "platform/http_client.h"

#include "fake_pace_clock.h"
#include "platform/charset.h"
#include "platform/host_pacer.h"
#include "platform/request_log.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace veltor {
namespace {

using namespace std::chrono_literals;

// gzip of "compressed reply body " repeated 20 times.
const std::string kGzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x51\x28"
    "\x4a\x2d\xc8\xa9\x54\x48\xca\x4f\xa9\x54\x48\x1e\x15\x1d\xe4\xa2\x00\xed\x5f\x68\xe5\xb8"
    "\x01\x00\x00",
    47);

// An in-process server on an ephemeral loopback port. Its slow routes hold their reply until the
// server is torn down, so a request that returns early can only have been ended by the client.
class TestServer final {
 public:
  TestServer() {
    // A pool of 24 workers lets several held /slow requests sit at once while other routes are
    // still served.
    m_svr.new_task_queue = [] { return new httplib::ThreadPool(24); };
    m_svr.set_tcp_nodelay(true);
    // A high keep-alive count keeps one connection open across many requests, which the reuse
    // tests detect through the client's port.
    m_svr.set_keep_alive_max_count(1000);
    addRoutes();
    // The socket listens from here on, so requests queue even before the accept loop runs.
    m_port = m_svr.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_svr.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so teardown must not race its start.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Bounded by 5 s so that a server that never starts cannot hang the test.
    while (!m_svr.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }

  // The release flag is set and announced before stop(), so held /slow handlers and the /endless
  // stream finish at once instead of running to their own limits.
  ~TestServer() {
    {
      std::lock_guard lock(m_mutex);
      m_releasing = true;
    }
    m_cv.notify_all();
    m_svr.stop();
    m_thread.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }

  // Waits (bounded) until COUNT requests are held by the slow route.
  bool waitForSlow(int count) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, 5s, [&] { return m_slowStarted >= count; });
  }

  int busyAsked() {
    std::lock_guard lock(m_mutex);
    return m_busyAsked;
  }

  int slowCount() {
    std::lock_guard lock(m_mutex);
    return m_slowStarted;
  }

  std::string lastTarget() {
    std::lock_guard lock(m_mutex);
    return m_lastTarget;
  }

 private:
  void addRoutes() {
    m_svr.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello plain", "text/html; charset=GBK");
    });
    m_svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    m_svr.Get("/count", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("n=" + req.get_param_value("i"), "text/plain");
    });
    m_svr.Get("/exact", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'),
                      "application/octet-stream");
    });
    // Sends 64 KiB chunks with no declared length until teardown, so only a cap in the client can
    // end the request early.
    m_svr.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         if (released()) {
                                           sink.done();
                                           return true;
                                         }
                                         const std::string chunk(64 * 1024, 'z');
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    // Counts and announces the arrival under the mutex, then holds the reply until release or 10
    // s. The wait drops the mutex, so the counters and other routes stay usable meanwhile.
    m_svr.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_mutex);
      ++m_slowStarted;
      m_cv.notify_all();
      m_cv.wait_for(lock, 10s, [this] { return m_releasing; });
      res.set_content("late", "text/plain");
    });
    m_svr.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=abc123; Path=/");
      res.set_content("set", "text/plain");
    });
    m_svr.Get("/echocookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    m_svr.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("moved", "text/plain");
      res.set_redirect("/plain", 302);
    });
    // Redirects to itself forever, so only the client's own handling of redirects can end the
    // request.
    m_svr.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop", 302);
    });
    m_svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    m_svr.Get("/target", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      m_lastTarget = req.target;
      res.set_content("ok", "text/plain");
    });
    // The client's source port identifies its connection: equal ports across requests mean one
    // connection was reused.
    m_svr.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    // Asks for a rest of ?after= on the first ?busy= requests (429, or 503 with ?code=503), then
    // answers.
    m_svr.Get("/busy", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      // The count covers every /busy request this server has had, so only the first ?busy= of them
      // get the rest reply.
      if (++m_busyAsked <= std::stoi(req.get_param_value("busy"))) {
        res.status = req.has_param("code") ? std::stoi(req.get_param_value("code")) : 429;
        res.set_header("Retry-After", req.get_param_value("after"));
        res.set_content("slow down", "text/plain");
        return;
      }
      res.set_content("answered", "text/plain");
    });
    m_svr.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(kGzipBody, "application/x-test");
    });
  }

  // Takes the lock because the content provider reads the flag on a server thread while the
  // destructor sets it.
  bool released() {
    std::lock_guard lock(m_mutex);
    return m_releasing;
  }

  httplib::Server m_svr;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  // Set once, at teardown; it ends both the held /slow replies and the /endless stream.
  bool m_releasing = false;
  // Counts every /slow request that ever arrived and never goes down, so tests can prove whether a
  // request reached the server.
  int m_slowStarted = 0;
  // Read through busyAsked(), so a test can tell how many times the host was actually asked.
  int m_busyAsked = 0;
  std::string m_lastTarget;
};

class HttpClientTest : public ::testing::Test {
 protected:
  TestServer m_server;
};

TEST_F(HttpClientTest, GetReturnsBodyAndContentTypeAndKeepsErrorStatusesAsReplies) {
  HttpClient client;
  const HttpReply plain = client.get(m_server.url("/plain"));
  ASSERT_TRUE(plain.ok()) << plain.errorText;
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "hello plain");
  EXPECT_EQ(plain.contentType, "text/html; charset=GBK");
  // The charset parameter is returned lowercased: GBK gives gbk.
  EXPECT_EQ(plain.headerCharset(), "gbk");

  // A 404 is a reply, not a failure: ok() still holds and the status and body are kept.
  const HttpReply missing = client.get(m_server.url("/missing"));
  ASSERT_TRUE(missing.ok()) << missing.errorText;
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such page");
}

TEST_F(HttpClientTest, RequestsInARowReuseTheConnection) {
  HttpClient client;
  const HttpReply first = client.get(m_server.url("/port"));
  const HttpReply second = client.get(m_server.url("/port"));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.body, second.body);  // same client port: the same connection
}

// While requests alternate between two servers, each server keeps seeing the port of the first
// round. So switching hosts does not drop the other host's connection.
TEST_F(HttpClientTest, AWorkerKeepsItsConnectionsToHostsAskedInTurn) {
  TestServer second;
  HttpClient client;
  std::string ports[2];
  for (int round = 0; round < 3; ++round) {
    const HttpReply a = client.get(m_server.url("/port"));
    const HttpReply b = client.get(second.url("/port"));
    ASSERT_TRUE(a.ok() && b.ok());
    if (round == 0) {
      ports[0] = a.body;
      ports[1] = b.body;
      continue;
    }
    EXPECT_EQ(a.body, ports[0]);
    EXPECT_EQ(b.body, ports[1]);
  }
}

TEST_F(HttpClientTest, CompressedReplyIsDecoded) {
  HttpClient client;
  const HttpReply reply = client.get(m_server.url("/gzip"));
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "compressed reply body ";
  EXPECT_EQ(reply.body, expected);
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndLoopsEnd) {
  HttpClient client;
  const HttpReply reply = client.get(m_server.url("/redirect"));
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello plain");
  EXPECT_EQ(reply.contentType, "text/html; charset=GBK");  // of the last reply, not the 302

  // A redirect to itself ends as a Network error with an empty body instead of looping.
  const HttpReply loop = client.get(m_server.url("/loop"));
  EXPECT_EQ(loop.error, HttpError::Network);
  EXPECT_TRUE(loop.body.empty());
}

TEST_F(HttpClientTest, PostSendsBodyAndContentType) {
  HttpClient client;
  const std::string form = "a=1&b=%D6%D0";
  HttpReply reply = client.post(m_server.url("/echo"), form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(reply.body, "application/x-www-form-urlencoded|" + form);

  // An empty form still goes out as a POST with an empty body.
  reply = client.post(m_server.url("/echo"), std::string_view{}, "text/plain");
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(reply.body, "text/plain|");
}

TEST_F(HttpClientTest, NonAsciiUrlGoesOutPercentEncoded) {
  HttpClient client;
  // The query carries raw GBK bytes and a space; the server must receive them percent-encoded,
  // with the rest of the target as given.
  const HttpReply reply = client.get(m_server.url("/target?wd=") + gbk("中文") + " x");
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(m_server.lastTarget(), "/target?wd=%D6%D0%CE%C4%20x");
}

// Only bytes a URL cannot carry are encoded: space, CR and LF, bytes of 0x80 and above, and
// control bytes including DEL and NUL. Existing escapes and brackets pass unchanged and empty
// stays empty. The CR/LF case shows that header text placed in a URL stays inside the request
// line.
TEST(HttpClientWireUrl, EncodesOnlyWhatAUrlCannotCarry) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/?q=1\r\nX-Evil: 1", "http://h/?q=1%0D%0AX-Evil:%201"},
      {"http://h/?wd=\xD6\xD0\xCE\xC4", "http://h/?wd=%D6%D0%CE%C4"},
      {"http://h/?q=site%3Aexample.com&x=[1]", "http://h/?q=site%3Aexample.com&x=[1]"},
      {std::string("http://h/\x7F\t\0", 12), "http://h/%7F%09%00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpClient::wireUrl(c.in), c.out) << c.in;
}

// The parameter name is matched regardless of case, spaces around = and either kind of quote are
// dropped, and the value is lowercased. A name that merely ends in charset does not match, and no
// parameter gives an empty result.
TEST(HttpReplyCharset, ParsesCharsetParameter) {
  struct Case {
    const char* contentType;
    const char* charset;
  };
  const Case cases[] = {
      {"text/html; charset=GBK", "gbk"},
      {"text/html;charset=\"UTF-8\"", "utf-8"},
      {"text/html; Charset='gb2312'", "gb2312"},
      {"text/html; foo=bar; charset = utf-8 ; level=1", "utf-8"},
      {"text/html; mycharset=big5", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    HttpReply reply;
    reply.contentType = c.contentType;
    EXPECT_EQ(reply.headerCharset(), c.charset) << c.contentType;
  }
}

TEST_F(HttpClientTest, UnreachablePortFailsWithNetwork) {
  // A bound socket that never listens: the port is ours and every connect is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The address has port 0, so the system picks a free port; getsockname then reads which one was
  // picked.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  HttpClient client;
  const HttpReply reply = client.get("http://127.0.0.1:" + std::to_string(port) + "/");
  // The socket is closed only after the request, so no listener can take the port while the
  // request is being made.
  close(fd);
  EXPECT_EQ(reply.error, HttpError::Refused);
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.errorText.empty());
}

// The route holds its reply until teardown, so a 300 ms total limit must end in Timeout with no
// body.
TEST_F(HttpClientTest, SilentServerTimesOut) {
  HttpClient::Limits limits;
  limits.totalTimeout = 300ms;
  HttpClient client(limits);
  const HttpReply reply = client.get(m_server.url("/slow"));
  EXPECT_EQ(reply.error, HttpError::Timeout);
  EXPECT_TRUE(reply.body.empty());
}

TEST_F(HttpClientTest, SilentHostCoolsDownAndOtherHostsStillAnswer) {
  HttpClient::Limits limits;
  limits.totalTimeout = 300ms;
  limits.coolDown = 1h;
  HttpClient client(limits);
  // This first timeout starts a one-hour cool-down for the origin.
  EXPECT_EQ(client.get(m_server.url("/slow")).error, HttpError::Timeout);
  ASSERT_EQ(m_server.slowCount(), 1);

  // The same origin fails at once, without a request going out.
  for (const char* path : {"/slow", "/plain"}) {
    const HttpReply reply = client.get(m_server.url(path));
    EXPECT_EQ(reply.error, HttpError::Timeout) << path;
    EXPECT_NE(reply.errorText.find("timed out lately"), std::string::npos) << reply.errorText;
  }
  EXPECT_EQ(m_server.slowCount(), 1);
  // Three failures are tallied: the real timeout and the two that failed at once.
  EXPECT_EQ(client.tally().failed, 3);

  // Another origin (the same server under another host name) is asked as before.
  std::string other = m_server.url("/plain");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  const HttpReply reply = client.get(other);
  EXPECT_TRUE(reply.ok()) << reply.errorText;
}

TEST_F(HttpClientTest, AfterTheCoolDownOneRequestTriesAgain) {
  HttpClient::Limits limits;
  limits.totalTimeout = 1s;
  // A zero cool-down has lapsed by the next request, so that request is allowed to try.
  limits.coolDown = 0ms;
  HttpClient client(limits);
  EXPECT_EQ(client.get(m_server.url("/slow")).error, HttpError::Timeout);

  // The cool-down is over: one request tries; while it runs, the others still fail at once.
  std::atomic<bool> cancel{false};
  auto trying =
      std::async(std::launch::async, [&] { return client.get(m_server.url("/slow"), &cancel); });
  // A second arrival at /slow shows that the try really went out to the server.
  ASSERT_TRUE(m_server.waitForSlow(2));
  // While the try is running, other requests to the same origin still fail with Timeout.
  EXPECT_EQ(client.get(m_server.url("/plain")).error, HttpError::Timeout);
  cancel = true;
  EXPECT_EQ(trying.get().error, HttpError::Cancelled);

  // A cancelled try proves nothing, so the next request tries; its answer ends the cool-down.
  EXPECT_TRUE(client.get(m_server.url("/plain")).ok());
  EXPECT_TRUE(client.get(m_server.url("/plain")).ok());
}

TEST_F(HttpClientTest, BodyOverTheCapFailsWithTooLarge) {
  HttpClient::Limits limits;
  limits.maxBody = 100000;
  limits.totalTimeout = 10s;
  HttpClient client(limits);

  // Without a declared length the cap must stop the stream itself, or this ends in the time-out.
  HttpReply reply = client.get(m_server.url("/endless"));
  EXPECT_EQ(reply.error, HttpError::TooLarge);
  EXPECT_TRUE(reply.body.empty());

  // 100001 bytes is one over the cap and fails, while exactly 100000 is accepted, so the cap
  // itself is allowed.
  reply = client.get(m_server.url("/exact?n=100001"));
  EXPECT_EQ(reply.error, HttpError::TooLarge);

  reply = client.get(m_server.url("/exact?n=100000"));
  ASSERT_TRUE(reply.ok()) << reply.errorText;
  EXPECT_EQ(reply.body.size(), 100000u);
}

TEST_F(HttpClientTest, CancelAllEndsBlockedRequestsAndEveryLaterOne) {
  HttpClient client;
  std::vector<std::future<HttpReply>> running;
  for (int i = 0; i < 3; ++i)
    running.push_back(
        std::async(std::launch::async, [&] { return client.get(m_server.url("/slow")); }));
  // All three requests are held at the server before cancelAll(), so the cancel has to end
  // requests already in flight.
  ASSERT_TRUE(m_server.waitForSlow(3));

  client.cancelAll();
  for (auto& f : running) {
    // The slow route answers only at teardown, so a reply now can only come from the cancel.
    ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(f.get().error, HttpError::Cancelled);
  }
  EXPECT_TRUE(client.cancelled());
  // cancelAll() lasts: cancelled() stays true and a later request also fails with Cancelled.
  EXPECT_EQ(client.get(m_server.url("/plain")).error, HttpError::Cancelled);
}

TEST_F(HttpClientTest, CancelFlagEndsOnlyItsOwnRequest) {
  HttpClient client;
  std::atomic<bool> cancel{false};
  auto slow =
      std::async(std::launch::async, [&] { return client.get(m_server.url("/slow"), &cancel); });
  ASSERT_TRUE(m_server.waitForSlow(1));

  cancel = true;
  ASSERT_EQ(slow.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(slow.get().error, HttpError::Cancelled);

  // A per-request flag leaves the client uncancelled, so the next request is answered.
  EXPECT_FALSE(client.cancelled());
  const HttpReply next = client.get(m_server.url("/plain"));
  EXPECT_TRUE(next.ok()) << next.errorText;
}

TEST_F(HttpClientTest, CookiesAreSharedAcrossThreadsOfOneClient) {
  HttpClient client;
  // Each request runs on its own thread, yet the cookie set by the first one reaches the second,
  // so the store belongs to the client.
  std::thread([&] { EXPECT_TRUE(client.get(m_server.url("/setcookie")).ok()); }).join();

  HttpReply echoed;
  std::thread([&] { echoed = client.get(m_server.url("/echocookie")); }).join();
  ASSERT_TRUE(echoed.ok()) << echoed.errorText;
  EXPECT_EQ(echoed.body, "sid=abc123");
  // cookieLines() writes cookies one per line with tab-separated fields, the name directly
  // followed by its value.
  EXPECT_NE(client.cookieLines().find("sid\tabc123"), std::string::npos) << client.cookieLines();

  // A full tab-separated line adds a cookie beside the one the server set; both are sent on the
  // next request.
  client.addCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tadded\tyes\n");
  client.addCookieLine("ALL");  // a store command, not a cookie: must not erase anything
  echoed = client.get(m_server.url("/echocookie"));
  EXPECT_NE(echoed.body.find("sid=abc123"), std::string::npos) << echoed.body;
  EXPECT_NE(echoed.body.find("added=yes"), std::string::npos) << echoed.body;

  // A second client starts with an empty store, so nothing set through the first client reaches
  // it.
  HttpClient other;
  EXPECT_EQ(other.get(m_server.url("/echocookie")).body, "");
}

// Eight threads of fifty requests each send distinct values of i, so a reply crossed between
// threads shows up as a body mismatch.
TEST_F(HttpClientTest, ManyThreadsInParallelAllSucceed) {
  HttpClient client;
  constexpr int kThreads = 8;
  constexpr int kRequests = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRequests; ++r) {
        const std::string i = std::to_string(t * kRequests + r);
        const HttpReply reply = client.get(m_server.url("/count?i=" + i));
        if (!reply.ok() || reply.body != "n=" + i) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// A host that asks for a short rest is waited for (on the pacer's clock) and asked once more; a
// long rest, or a second one, fails the request with what is left of it, and the host's next
// requests fail at once without asking it.
TEST_F(HttpClientTest, RetryAfterRestsTheHostAndAsksAgainOnlyAfterAShortRest) {
  struct Case {
    const char* query;
    bool answered;
    int asked;
    const char* reason;
  };
  // A first rest of 5 s is waited and the host asked again, and a 503 asking for 60 s is still
  // waited. A second rest, or a first of 61 s or more, fails with Resting after one ask. A 7200 s
  // rest is reported as 10 minutes.
  const Case cases[] = {
      {"busy=1&after=5", true, 2, ""},
      {"busy=1&after=60&code=503", true, 2, ""},
      {"busy=2&after=5", false, 2, "请求失败：服务要求暂停 5 秒"},
      {"busy=1&after=61", false, 1, "请求失败：服务要求暂停 61 秒"},
      {"busy=1&after=7200", false, 1, "请求失败：服务要求暂停 10 分钟"},
  };
  for (const Case& c : cases) {
    TestServer server;
    // A fresh server and clock for each case keep the busy count and the waited time of each case
    // apart.
    auto clock = std::make_shared<FakePaceClock>();
    HttpClient client(HttpClient::Limits{}, clock);
    const auto start = clock->now();
    const HttpReply reply = client.get(server.url(std::string("/busy?") + c.query));
    EXPECT_EQ(server.busyAsked(), c.asked) << c.query;
    if (c.answered) {
      ASSERT_TRUE(reply.ok()) << c.query << reply.errorText;
      EXPECT_EQ(reply.body, "answered");
      // The rest was waited on the fake clock, which moved at least the 5 s the host asked for.
      EXPECT_GE(clock->now() - start, std::chrono::seconds(5)) << c.query;
      continue;
    }
    EXPECT_EQ(reply.error, HttpError::Resting) << c.query;
    EXPECT_EQ(failureReason(reply), gbk(c.reason)) << c.query;
    // After a long rest, the host's next request fails at once: the server's count stays at 1.
    if (c.asked == 1) {
      const HttpReply next = client.get(server.url("/plain"));
      EXPECT_EQ(next.error, HttpError::Resting) << c.query;
      EXPECT_EQ(server.busyAsked(), 1) << c.query;
    }
  }
}

// Requests wait for their host's turn on the pacer; a request to another host does not.
TEST_F(HttpClientTest, PacedHostIsAskedAtItsInterval) {
  auto clock = std::make_shared<FakePaceClock>();
  HttpClient client(HttpClient::Limits{}, clock);
  const std::string plain = m_server.url("/plain");
  // The origin is the URL up to the path, and the pacer's rule is set under that key.
  client.pacer().setRule(plain.substr(0, plain.find("/plain")), PaceRule{1, 500ms, 0, 0});
  const auto start = clock->now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.get(plain).ok());
  // Three requests at a 500 ms interval: the first starts at once and the other two wait 500 ms
  // each, 1000 ms in all.
  EXPECT_EQ(clock->now() - start, 1000ms);
}

}  // namespace
}  // namespace veltor
