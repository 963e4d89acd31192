// The maker's pages as the stand-in serves them at the addresses the program builds, with the
// new-version marker of the banner switched on and off.

#include "config/app_version.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "standin_server.h"

#include "standin_test.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace veltor {
namespace {

constexpr std::string_view kMarker = "<!--A new version can be updated-->";

class MakerPagesTest : public testing::StandinTest {
 protected:
  // The switch lives on the server shared by all tests, so it is turned off after each one to keep
  // the next test from seeing it.
  void TearDown() override { s_server->setUpdateAvailable(false); }

  MakerPages pages() const {
    return MakerPages(s_server->baseUrl(standin::Service::Maker), "2.8.4");
  }
  // Expects the request to succeed with the given status (200 by default) and a utf-8 charset
  // header, and returns the body whether or not those expectations held.
  std::string body(const std::string& url, long expectedStatus = 200) {
    const HttpReply reply = m_http.get(url);
    EXPECT_TRUE(reply.ok()) << url;
    EXPECT_EQ(reply.status, expectedStatus) << url;
    EXPECT_EQ(reply.headerCharset(), "utf-8") << url;
    return reply.body;
  }

  HttpClient m_http;
};

TEST_F(MakerPagesTest, PagesAnswerAndCarryTheVersion) {
  EXPECT_NE(body(pages().toolbox()).find("常用工具箱"), std::string::npos);
  EXPECT_NE(body(pages().toolbox()).find("2.8.4"), std::string::npos);
  EXPECT_NE(body(pages().feedback()).find("问题反馈"), std::string::npos);
  EXPECT_NE(body(pages().homePage()).find("2.8.4"), std::string::npos);
  // An unknown path under the maker's base answers 404.
  body(s_server->baseUrl(standin::Service::Maker) + "/app/nothing/", 404);
}

TEST_F(MakerPagesTest, BannerMarkerFollowsTheSwitch) {
  EXPECT_EQ(body(pages().topBanner()).find(kMarker), std::string::npos);
  EXPECT_NE(body(pages().update()).find("已是最新版本"), std::string::npos);
  s_server->setUpdateAvailable(true);
  EXPECT_NE(body(pages().topBanner()).find(kMarker), std::string::npos);
  EXPECT_NE(body(pages().update()).find("发现新版本"), std::string::npos);
}

TEST_F(MakerPagesTest, ServicesIniPointsTheMakerAtTheStandIn) {
  const std::filesystem::path ini =
      std::filesystem::temp_directory_path() / ("maker_pages_test_" + std::to_string(::getpid()));
  ASSERT_TRUE(s_server->writeServicesIni(ini));
  EXPECT_EQ(ServiceHosts::load(ini).base("Maker"), s_server->baseUrl(standin::Service::Maker));
  std::filesystem::remove(ini);
  EXPECT_EQ(ServiceHosts().base("Maker").rfind("http://", 0), 0u);
}

}  // namespace
}  // namespace veltor
