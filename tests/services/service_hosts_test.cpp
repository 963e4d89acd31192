// Where requests go, against the stand-in: an override's address that names another host is
// refused at load, and a lookup checks again once its placeholders are filled in and its host is
// bound, so that no query, form value or password reaches a host other than the service's own.
// And kept pages whatever their lookup's name.

#include "services/service_hosts.h"

#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "services/lookup.h"
#include "services/page_keeper.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;
using Kind = Outcome::Kind;

class ServiceHostsTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-hosts");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    fs::create_directories(m_dir / "services");
    s_server->resetCounts();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The shipped file STEM.toml with FROM replaced by TO, as an override.
  void overrideShipped(const std::string& stem, const std::string& from, const std::string& to) {
    std::ifstream in(Catalogue::shippedDir() / (stem + ".toml"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    const std::size_t at = body.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    std::ofstream(m_dir / "services" / (stem + ".toml"), std::ios::binary) << body;
  }

  // "host:port" of a service's stand-in.
  static std::string hostPort(Service service) {
    return s_server->baseUrl(service).substr(std::string_view("http://").size());
  }

  fs::path m_dir;
  HttpClient m_http;
};

// The paths of the issue's hostile overrides: the statistics form (its view password in the body)
// and the Baidu queries would go to the port named after "@".
TEST_F(ServiceHostsTest, AnOverrideAddressNamingAnotherHostIsRefusedAndNothingReachesIt) {
  const std::string other = hostPort(Service::Maker);
  overrideShipped("51la", "path = '/report/0_help.asp'",
                  "path = '@" + other + "/report/0_help.asp'");
  overrideShipped("baidu", "path = '/s?wd=site%3A{domain}'",
                  "path = '@" + other + "/s?wd={domain}'");
  const ServiceHosts hosts = ServiceHosts::loadKeepingPages(m_dir / "Services.ini");

  const std::vector<std::string> problems = hosts.problems();
  ASSERT_EQ(problems.size(), 2u);
  for (const std::string& problem : problems) {
    EXPECT_NE(problem.find("\"path\" 应以 / 开头"), std::string::npos) << problem;
    EXPECT_NE(problem.find("（使用程序自带的条目）"), std::string::npos) << problem;
  }
  EXPECT_NE(problems[0].find((m_dir / "services" / "51la.toml").string() + ":"), std::string::npos);
  EXPECT_NE(problems[1].find((m_dir / "services" / "baidu.toml").string() + ":"),
            std::string::npos);

  LookupInput form{""};
  form.id = "1001";
  form.password = "s3cret";
  const Lookup stat(hosts, "51la.stat");
  const Lookup site(hosts, "baidu.site");
  EXPECT_TRUE(stat.url(form).starts_with(s_server->baseUrl(Service::Stat51La) + "/"));
  stat.run(PageFetcher(m_http), form);
  site.run(PageFetcher(m_http), {"example.com"});
  hosts.keeper()->flush();
  EXPECT_EQ(s_server->requestCount(Service::Maker), 0);
  EXPECT_EQ(s_server->requestCount(Service::Stat51La), 1);
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 1);
}

TEST_F(ServiceHostsTest, FilledValuesAndTheBoundHostNeverSendARequestElsewhere) {
  const std::string other = hostPort(Service::Maker);
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  const Lookup site(hosts, "baidu.site");
  // A domain is typed or read from a file: whatever it holds stays in the path.
  const std::vector<std::string> domains = {
      "x@" + other,  "@" + other + "/",     "//" + other + "/", "\\\\" + other + "\\",
      "a#@" + other, "a\r\nHost: " + other, "a:1@" + other,
  };
  for (const std::string& domain : domains) {
    const std::string url = site.url({domain});
    EXPECT_TRUE(ServiceHosts::staysOn(url, s_server->baseUrl(Service::BaiduSearch))) << url;
    site.run(PageFetcher(m_http), {domain});
  }
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), static_cast<long>(domains.size()));

  // A lookup bound to a host that is no base address (a feature's own, typed by the user) asks
  // nothing: a failed request with its reason, as the tip and the request log tell it.
  const std::string bound = s_server->baseUrl(Service::BaiduSearch) + "@" + other;
  const Lookup elsewhere(hosts.catalogue(), "baidu.site", bound);
  RequestTrail::reset();
  const HttpClient::Tally before = m_http.tally();
  const Outcome outcome = elsewhere.run(PageFetcher(m_http), {"example.com"});
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.cause.find(gbk("请求未发送")), std::string::npos)
      << narrowToUtf8(outcome.cause);
  EXPECT_EQ(missingReason(RequestTrail::current()), outcome.cause);
  EXPECT_EQ(m_http.tally().failed, before.failed + 1);
  EXPECT_EQ(s_server->requestCount(Service::Maker), 0);
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), static_cast<long>(domains.size()));

  // Nor is a page offered to the browser there, with the view password in its address.
  LookupInput form{""};
  form.id = "1001";
  form.password = "s3cret";
  const Lookup stat(hosts, "51la.stat");
  EXPECT_EQ(stat.browseUrl(form, bound), "");
  EXPECT_TRUE(stat.browseUrl(form, s_server->baseUrl(Service::Stat51La))
                  .starts_with(s_server->baseUrl(Service::Stat51La) + "/report/"));
  // An unavailable service is refused by the HTTP client itself, with the Services.ini reason.
  const Lookup unavailable(hosts.catalogue(), "baidu.site", "unavailable://BaiduSearch");
  EXPECT_EQ(unavailable.run(PageFetcher(m_http), {"example.com"}).cause,
            gbk("Services.ini 中的地址无效"));
}

// A lookup's name is as long as its override's key: the page is kept under a shortened name,
// and two long names that begin alike stay two pages.
TEST(PageKeeperNames, AKeptPageWithAVeryLongLookupNameIsKept) {
  const fs::path folder =
      fs::temp_directory_path() / ("veltor-keeper-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string common = "baidu." + std::string(250, 'k');
  const std::vector<std::string> names = {common + "1", common + "2",
                                          "baidu." + std::string(100, 'x') + "/\\\n" + "中文"};
  {
    PageKeeper keeper(folder);
    for (const std::string& name : names)
      EXPECT_TRUE(keeper.keep(KeptPage{
          name, "changed", "2026-01-01 10:00:00", "GET", "http://h/", "d", "", 200, "b", {}}));
    keeper.flush();
  }
  const std::vector<KeptPage> pages = PageKeeper::read(folder);
  std::vector<std::string> kept;
  for (const KeptPage& page : pages) {
    kept.push_back(page.lookup);
    EXPECT_LE(page.file.filename().string().size(), 255u);
  }
  // A header value keeps to its line.
  std::vector<std::string> expected = {names[0], names[1],
                                       "baidu." + std::string(100, 'x') + "/\\ 中文"};
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace veltor
