// Requests through the stand-in's forwarding proxy: every kind of proxy with its login, what a
// proxy's failure gives, its rest, and what the request log says of it.

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"

#include "fake_pace_clock.h"
#include "forward_proxy.h"
#include "standin_test.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace std::chrono_literals;
using standin::Service;

class HttpProxyTest : public testing::StandinTest {
 protected:
  void SetUp() override { ASSERT_TRUE(m_proxy.start()); }

  std::string base() const { return s_server->baseUrl(Service::BaiduSearch); }
  std::string page() const { return base() + "/s?wd=site%3Aexample.com"; }
  void use(const std::string& address, ProxyUse use = ProxyUse::Rotate) {
    m_http.proxies().configure({*parseProxyAddress(address)}, use, {HttpClient::originOf(base())});
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_proxy.port()); }

  std::shared_ptr<FakePaceClock> m_clock = std::make_shared<FakePaceClock>();
  HttpClient m_http{HttpClient::Limits{}, m_clock};
  standin::ForwardProxy m_proxy;
};

TEST_F(HttpProxyTest, EveryKindCarriesTheRequestsOfItsHostsWithItsLogin) {
  m_proxy.requireLogin("user", "p@ss:w");
  for (const char* scheme : {"http", "socks5", "socks5h"}) {
    SCOPED_TRACE(scheme);
    use(std::string(scheme) + "://user:p%40ss%3Aw@" + host());
    m_proxy.resetCounts();
    s_server->resetCounts();
    for (int i = 0; i < 3; ++i) {
      const HttpReply reply = m_http.get(page());
      ASSERT_TRUE(reply.ok()) << reply.errorText;
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.proxy, std::string(scheme) + "://user@" + host());
    }
    // A host the list does not apply to goes direct.
    EXPECT_TRUE(m_http.get(s_server->baseUrl(Service::Maker) + "/").proxy.empty());
    EXPECT_EQ(m_proxy.requests(), 3);
    EXPECT_EQ(m_proxy.requestsTo(base().substr(7)), 3);
    EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 3);
    EXPECT_EQ(m_proxy.refused(), 0);
  }
}

TEST_F(HttpProxyTest, ARefusedLoginIsTheProxysFaultAndNeverShowsThePassword) {
  m_proxy.requireLogin("user", "right");
  for (const char* scheme : {"http", "socks5"}) {
    SCOPED_TRACE(scheme);
    use(std::string(scheme) + "://user:wrong@" + host());
    const HttpReply reply = m_http.get(page());
    EXPECT_EQ(reply.error, HttpError::Proxy);
    EXPECT_EQ(reply.proxyFault, ProxyFault::Login);
    const std::string reason = narrowToUtf8(failureReason(reply));
    EXPECT_EQ(reason, "请求失败：代理 " + std::string(scheme) + "://user@" + host() +
                          " 要求登录，或不接受所给的用户名和密码");
  }
  for (const FailedRequest& entry : m_http.requestLog().entries()) {
    EXPECT_EQ(entry.proxy.find("wrong"), std::string::npos);
    EXPECT_EQ(entry.reason.find("wrong"), std::string::npos);
    EXPECT_NE(entry.proxy.find("user@"), std::string::npos);
  }
}

// A proxy that fails to connect three times in a row is not asked for ten minutes: the requests
// fail at once with a reason naming it, and the host behind it is not held to blame.
TEST_F(HttpProxyTest, AProxyThatRefusesThreeTimesRestsTenMinutes) {
  m_proxy.setRefusing(true);
  use("socks5://" + host());
  const std::string refusing = narrowToUtf8(failureReason(m_http.get(page())));
  EXPECT_EQ(refusing, "请求失败：代理 socks5://" + host() + " 拒绝转发");
  m_http.get(page());
  m_http.get(page());
  const HttpReply resting = m_http.get(page());
  EXPECT_EQ(m_proxy.refused(), 3);
  EXPECT_EQ(resting.error, HttpError::Proxy);
  EXPECT_EQ(resting.proxyFault, ProxyFault::Resting);
  EXPECT_EQ(narrowToUtf8(failureReason(resting)),
            "请求失败：代理 socks5://" + host() + " 连续 3 次连接失败，暂停使用（还剩 10 分钟）");
  const std::vector<FailedRequest> log = m_http.requestLog().entries();
  ASSERT_EQ(log.size(), 4u);
  for (const FailedRequest& entry : log) EXPECT_EQ(entry.proxy, "socks5://" + host());

  m_proxy.setRefusing(false);
  m_clock->advance(9min);
  EXPECT_EQ(m_http.get(page()).proxyFault, ProxyFault::Resting);
  m_clock->advance(1min);
  EXPECT_TRUE(m_http.get(page()).ok());
  EXPECT_EQ(m_proxy.refused(), 3);
}

// What each failure at the proxy is called; none of them is taken for the host's silence.
TEST_F(HttpProxyTest, AProxyThatCannotBeReachedIsNamedAndTheHostStaysAsked) {
  standin::ForwardProxy gone;
  ASSERT_TRUE(gone.start());
  const std::string address = gone.address("http");
  gone.stop();
  use(address);
  const HttpReply refused = m_http.get(page());
  EXPECT_EQ(refused.proxyFault, ProxyFault::Refused);
  EXPECT_EQ(narrowToUtf8(failureReason(refused)), "请求失败：代理 " + address + " 拒绝连接");

  // The stand-in behind a working proxy is asked as ever.
  use(m_proxy.address("http"));
  EXPECT_TRUE(m_http.get(page()).ok());
}

}  // namespace
}  // namespace veltor
