// The Baidu weight query against the in-process stand-in, and veltor-cli weight.

#include "weight/baidu_weight.h"
#include "weight/weight_cli.h"

#include "figures.h"
#include "links_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"

#include "cli_run.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <atomic>

namespace veltor {
namespace {

namespace fs = std::filesystem;

std::string expected(const std::string& domain, int service) {
  if (domain == standin::kNoMarkerDomain || domain == standin::kResetDomain) return "X";
  return std::to_string(standin::baiduWeight(domain, service));
}

// The server is shared by the suite. Each test gets its own Services.ini and zeroed request
// counts, so requestCount reads only that test's requests.
class BaiduWeightTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-weight");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    s_server->resetCounts();
  }
  void TearDown() override { fs::remove_all(m_dir); }
  WeightEndpoints endpoints() const {
    return BaiduWeight::endpointsFrom(ServiceHosts::load(m_dir / "Services.ini"));
  }

  fs::path m_dir;
  HttpClient m_http;
};

TEST_F(BaiduWeightTest, EveryServicePerLine) {
  // Five input lines give four rows: the empty line is skipped, and the space and tab around
  // bold.b.test are trimmed.
  BaiduWeight weight(m_http, endpoints());
  // The blank line and the blanks around a domain ask nothing of their own.
  ASSERT_TRUE(weight
                  .start({{"a.test", "", " bold.b.test\t", std::string(standin::kNoMarkerDomain),
                           std::string(standin::kResetDomain)}})
                  .ok());
  const std::vector<std::string> lines = {"a.test", "bold.b.test",
                                          std::string(standin::kNoMarkerDomain),
                                          std::string(standin::kResetDomain)};
  ASSERT_TRUE(weight.waitIdle(60000));
  const ResultTable& grid = weight.grid();
  ASSERT_EQ(grid.rowCount(), static_cast<int>(lines.size()));
  EXPECT_EQ(grid.header(), BaiduWeight::header());
  // Each row is the domain followed by one cell per service, in header order.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(grid.row(static_cast<int>(i)),
              (std::vector<std::string>{lines[i], expected(lines[i], 0), expected(lines[i], 1),
                                        expected(lines[i], 2)}))
        << lines[i];
  }
}

// Each service's changed page (its figure's markers renamed) and a verification page are "X" with
// their reason, never a figure; the other services of the line still read.
TEST_F(BaiduWeightTest, ChangedAndVerificationPagesSayWhy) {
  const std::vector<std::pair<standin::Service, std::string>> services = {
      {standin::Service::WeightAizhan, "aizhan.weight"},
      {standin::Service::WeightChinaz, "chinaz.weight"},
      {standin::Service::Weight51La, "51la.weight"}};
  for (std::size_t i = 0; i < services.size(); ++i) {
    // One service at a time serves its changed page. The blocked domain on the second line gets a
    // verification page from every service.
    s_server->setChangedService(services[i].first);
    BaiduWeight weight(m_http, endpoints());
    ASSERT_TRUE(weight.start({{"a.test", std::string(standin::kBlockedDomain)}}).ok());
    ASSERT_TRUE(weight.waitIdle(60000));
    // Service::Count is set before the grid is read, so the next pass starts with no service
    // changed.
    s_server->setChangedService(standin::Service::Count);
    const ResultTable& grid = weight.grid();
    for (std::size_t s = 0; s < services.size(); ++s) {
      // Column s + 1 holds service s. Only the changed service is X, with a reason naming its tag;
      // the others still read a.test's figure.
      const int column = static_cast<int>(s) + 1;
      if (s == i) {
        EXPECT_EQ(grid.cell(0, column), "X") << services[s].second;
        EXPECT_EQ(narrowToUtf8(grid.reason(0, column)), "页面结构已变化：" + services[s].second);
      } else {
        EXPECT_EQ(grid.cell(0, column), expected("a.test", static_cast<int>(s)));
      }
      EXPECT_EQ(grid.cell(1, column), "X");
      EXPECT_EQ(narrowToUtf8(grid.reason(1, column)), "服务返回了验证页面");
    }
  }
}

TEST_F(BaiduWeightTest, OnlyChinazAndAClickWhileRunningIsIgnored) {
  BaiduWeight weight(m_http, endpoints());
  weight.setEnabled(WeightService::Aizhan, false);
  weight.setEnabled(WeightService::La51, false);
  std::atomic<int> secondStart{-1};
  // The notifier fires while the run fills the grid. compare_exchange_strong keeps only the first
  // attempt's result, and a start during a run converts to false, giving 0.
  weight.grid().setNotifier([&] {
    int none = -1;
    secondStart.compare_exchange_strong(none, weight.start({{"other.test"}}) ? 1 : 0);
  });
  ASSERT_TRUE(weight.start({{"c.test", "d.test"}}).ok());
  ASSERT_TRUE(weight.waitIdle(60000));
  EXPECT_EQ(secondStart.load(), 0);
  // Disabled services leave their cells empty rather than X, and the server counts show they were
  // never asked.
  EXPECT_EQ(weight.grid().row(0),
            (std::vector<std::string>{"c.test", "", expected("c.test", 1), ""}));
  EXPECT_EQ(weight.grid().row(1),
            (std::vector<std::string>{"d.test", "", expected("d.test", 1), ""}));
  EXPECT_EQ(weight.grid().rowCount(), 2);
  EXPECT_EQ(s_server->requestCount(standin::Service::WeightAizhan), 0);
  EXPECT_EQ(s_server->requestCount(standin::Service::Weight51La), 0);
  // An empty list leaves the grid empty.
  ASSERT_TRUE(weight.start({}).ok());
  ASSERT_TRUE(weight.waitIdle(60000));
  EXPECT_EQ(weight.grid().rowCount(), 0);
}

// A stop cuts the held request at once and asks no later line.
TEST_F(BaiduWeightTest, StopCutsAHeldRequest) {
  // With replies held, the first line's request stays open until the stop, and later.test must
  // never get a row.
  BaiduWeight weight(m_http, endpoints());
  s_server->holdReplies();
  ASSERT_TRUE(weight.start({{std::string(standin::kHeldDomain), "later.test"}}).ok());
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(weight.requestStop());
  EXPECT_TRUE(weight.waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  // Nothing runs any more, so a second stop reports false.
  EXPECT_FALSE(weight.requestStop());
  // Only the held line has a row, and its Chinaz cell is empty because the stop came before any
  // figure.
  EXPECT_EQ(weight.grid().rowCount(), 1);
  EXPECT_EQ(weight.grid().cell(0, WeightChinaz), "");
  // A stopped run leaves the query able to start again.
  EXPECT_TRUE(weight.start({{"a.test"}}).ok());
  EXPECT_TRUE(weight.waitIdle(60000));
}

TEST_F(BaiduWeightTest, CliPrintsTheGrid) {
  const auto commands = weight::cliCommands();
  const std::string dir = m_dir.string();
  // The "-" argument reads domains from standard input. The output is the tab-separated header and
  // one line per domain.
  auto run = testing::runCli(commands, {"weight", "-", "--data-dir", dir}, "e.test\n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines().size(), 2u);  // the blank line is no domain
  EXPECT_EQ(run.lines()[0], "域名\t爱站\tChinaz\t51La");
  EXPECT_EQ(run.lines()[1], "e.test\t" + expected("e.test", 0) + "\t" + expected("e.test", 1) +
                                "\t" + expected("e.test", 2));

  // With --services cz only Chinaz is asked. In JSON the unasked services are empty strings, and
  // chinaz_number repeats the figure as an unquoted number.
  run = testing::runCli(commands, {"weight", "-", "--services", "cz", "--json", "--data-dir", dir},
                        "e.test");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(), std::vector<std::string>{R"({"domain":"e.test","aizhan":"","chinaz":")" +
                                                  expected("e.test", 1) + R"(","chinaz_number":)" +
                                                  expected("e.test", 1) + R"(,"51la":""})"});

  // An unknown service code ends with status 2.
  EXPECT_EQ(
      testing::runCli(commands, {"weight", "-", "--services", "xx", "--data-dir", dir}).status, 2);
}

}  // namespace
}  // namespace veltor
