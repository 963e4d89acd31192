// A service that answers with a verification page while the window holds its host: its lookups
// wait while the other services' go on, a solved page lets them run to a full set of values, a
// page given up gives them "X" with the reason, and a stop ends the wait.

#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/verification_gate.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include "standin_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;

const char* const kBaiduLabels[] = {"s_bd", "sl_bd", "bdr", "bdz", "bdy"};

// Polls CONDITION until it holds, for at most 30 s.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class VerificationHoldTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-hold");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_query = std::make_unique<SiteQuery>(
        m_http, Endpoints::build(ServiceHosts::load(m_dir / "Services.ini")), m_domain, m_ui,
        m_dir);
    m_http.verificationGate().setEnabled(true);
    s_server->setVerification(Service::BaiduSearch, true);
    m_baidu = HttpClient::originOf(s_server->baseUrl(Service::BaiduSearch));
  }
  void TearDown() override {
    s_server->setVerification(Service::BaiduSearch, false);
    m_query.reset();
    fs::remove_all(m_dir);
  }

  std::string value(const char* label) const { return m_query->values().get(label); }

  // Starts the query of DOMAIN and waits until Baidu's lookups are held while Google's values,
  // from another host, have come.
  void startHeld(const std::string& domain) {
    ASSERT_TRUE(m_query->start(SiteRequest{std::string(domain)}).ok());
    const auto f = standin::siteFigures(domain);
    ASSERT_TRUE(eventually([&] {
      const auto closed = m_http.verificationGate().closed();
      return closed.size() == 1 && closed[0].waiting > 0 &&
             value("s_gg") == std::to_string(f.googleSite);
    }));
    const auto closed = m_http.verificationGate().closed();
    EXPECT_EQ(closed[0].origin, m_baidu);
    EXPECT_EQ(closed[0].url.rfind(s_server->baseUrl(Service::BaiduSearch), 0), 0u);
    EXPECT_NE(value("s_bd"), std::to_string(f.baiduSite));
  }

  // What the user does in the verification window: answers the page's form (the reply's cookie
  // lands in the client's store) and the page counts as solved.
  void solve() {
    const HttpReply reply =
        m_http.post(s_server->baseUrl(Service::BaiduSearch) + "/verify",
                    "code=" + std::string(standin::kVerificationCode) + "&back=%2F",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply.ok());
    m_http.verificationGate().solved(m_baidu);
  }

  fs::path m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
  std::unique_ptr<SiteQuery> m_query;
  std::string m_baidu;
};

TEST_F(VerificationHoldTest, SolvedPageLetsTheHeldLookupsFillEveryValue) {
  startHeld("example.com");
  solve();
  ASSERT_TRUE(m_query->waitIdle(30000));
  const auto f = standin::siteFigures("example.com");
  EXPECT_EQ(value("s_bd"), std::to_string(f.baiduSite));
  EXPECT_EQ(value("sl_bd"), std::to_string(f.baiduDomain));
  EXPECT_EQ(value("bdr"), std::to_string(f.baiduDay));
  EXPECT_EQ(value("bdy"), std::to_string(f.baiduMonth));
  EXPECT_EQ(value("s_gg"), std::to_string(f.googleSite));
  for (const char* label : kBaiduLabels) EXPECT_EQ(m_query->values().reason(label), "") << label;
  EXPECT_TRUE(m_http.verificationGate().closed().empty());
}

TEST_F(VerificationHoldTest, PageGivenUpGivesXWithTheReasonAndTheNextRunIsHeldAgain) {
  startHeld("example.com");
  m_http.verificationGate().givenUp(m_baidu);
  ASSERT_TRUE(m_query->waitIdle(30000));
  for (const char* label : kBaiduLabels) {
    EXPECT_EQ(value(label), "X") << label;
    EXPECT_EQ(m_query->values().reason(label), gbk("服务返回了验证页面")) << label;
  }
  EXPECT_EQ(value("s_gg"), std::to_string(standin::siteFigures("example.com").googleSite));

  // A later run meets the page again and is held again.
  startHeld("veltor-demo.cn");
  solve();
  ASSERT_TRUE(m_query->waitIdle(30000));
  EXPECT_EQ(value("s_bd"), std::to_string(standin::siteFigures("veltor-demo.cn").baiduSite));
}

TEST_F(VerificationHoldTest, StopEndsTheWaitAndTheHostStaysHeld) {
  startHeld("example.com");
  ASSERT_TRUE(m_query->requestStop());
  ASSERT_TRUE(m_query->waitIdle(30000));
  const auto closed = m_http.verificationGate().closed();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].waiting, 0);
}

// veltor-cli leaves the gate off: the page is reported at once, as before.
TEST_F(VerificationHoldTest, WithTheGateOffThePageIsReportedAtOnce) {
  m_http.verificationGate().setEnabled(false);
  ASSERT_TRUE(m_query->start(SiteRequest{"example.com"}).ok());
  ASSERT_TRUE(m_query->waitIdle(30000));
  EXPECT_EQ(value("s_bd"), "X");
  EXPECT_EQ(m_query->values().reason("s_bd"), gbk("服务返回了验证页面"));
  EXPECT_TRUE(m_http.verificationGate().closed().empty());
}

}  // namespace
}  // namespace veltor
