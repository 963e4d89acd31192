#include "analysis/analysis_cli.h"
#include "analysis/keyword_analysis.h"
#include "cli_run.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "services/service_hosts.h"
#include "standin_server.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;

TEST(AnalysisAddress, HomePagesAndSites) {
  struct Case {
    std::string address;
    bool home;
    std::string site;
  };
  const std::vector<Case> cases = {
      {"www.a.test/", true, "www.a.test"},
      {"www.a.test/news/1.html", false, "www.a.test"},
      {"www.a.test/about/", false, "www.a.test"},
      {"", true, ""},
      {"www.a.test", false, ""},
      {"/", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHomePage(c.address), c.home) << c.address;
    EXPECT_EQ(SiteOf(c.address), c.site) << c.address;
  }
}

class AnalysisTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-kwa");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_analysis = std::make_unique<KeywordAnalysis>(
        m_http, AnalysisEndpoints::build(ServiceHosts::load(m_dir / "Services.ini")));
    // Reset after construction, so the counts hold only the requests the test itself causes.
    s_server->resetCounts();
  }
  void TearDown() override {
    // The analysis is destroyed before the folder it was built from is removed.
    m_analysis.reset();
    fs::remove_all(m_dir);
  }

  static AnalysisRequest request(std::string keyword, AnalysisEngine engine, bool measures) {
    // One flag sets all four measures, on or off together.
    return {std::move(keyword), engine, measures, measures, measures, measures};
  }

  // Starts the request, waits up to 60 seconds for idle and returns the grid's rows as text.
  std::vector<std::vector<std::string>> run(const AnalysisRequest& r) {
    EXPECT_TRUE(m_analysis->start(r).ok());
    EXPECT_TRUE(m_analysis->waitIdle(60000));
    return m_analysis->grid().snapshot();
  }

  // Labels are held in the narrow charset and converted to UTF-8 so they compare with the literals
  // here.
  std::string label(const char* name) { return narrowToUtf8(m_analysis->values().get(name)); }

  static std::string n(long long value) { return std::to_string(value); }

  fs::path m_dir;
  HttpClient m_http;
  std::unique_ptr<KeywordAnalysis> m_analysis;
};

TEST_F(AnalysisTest, BaiduModeListsEntriesCountsHomePagesAndMeasuresEverySite) {
  const auto rows = run(request("kwa-seo", AnalysisEngine::Baidu, true));
  // Twelve entries, and no row beyond them.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(m_analysis->grid().header(), KeywordAnalysis::header());
  EXPECT_EQ(label("kwa_total"),
            "搜索结果数：" + n(standin::stableHash("kwa-seo") % 90000000 + 1000));
  EXPECT_EQ(label("kwa_rcount"), "首页数目：5");  // 1, 4 (empty address), 5, 6, 9
  EXPECT_EQ(label("kwa_scount"), "百度数目：3");

  const auto& first = rows[0];
  EXPECT_EQ(first[Number], "1");
  EXPECT_EQ(first[Address], "www.alpha.test/");
  EXPECT_EQ(narrowToUtf8(first[Title]), "kwa-seo 阿尔法");
  EXPECT_EQ(narrowToUtf8(first[Description]), "关于kwa-seo的介绍1");
  EXPECT_TRUE(first[BaiduSnapshot].starts_with("2012-")) << first[BaiduSnapshot];
  const standin::SiteFigures figures = standin::siteFigures("www.alpha.test");
  EXPECT_EQ(first[BaiduIndex], n(figures.baiduSite));
  EXPECT_EQ(first[GoogleIndex], n(figures.googleSite));
  EXPECT_EQ(first[PageRankColumn], n(figures.pageRank));
  EXPECT_EQ(first[AlexaRank], n(figures.alexaRank));
  // Row 3 is entry 4, whose empty address still counts toward the five home pages above.
  EXPECT_EQ(rows[3][Address], "");  // the entry without an address is still listed
  EXPECT_EQ(rows[11][Number], "12");
  EXPECT_TRUE(m_analysis->state().is(RunState::Idle));
}

TEST_F(AnalysisTest, MeasuresOffInBaiduModeAskNothingBeyondTheList) {
  const auto rows = run(request("kwa-seo", AnalysisEngine::Baidu, false));
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t r = 0; r < 12; ++r) {
    // A measure that is switched off shows "--", not an empty cell or a number.
    for (int c : {BaiduIndex, GoogleIndex, PageRankColumn, AlexaRank}) EXPECT_EQ(rows[r][c], "--");
    EXPECT_FALSE(rows[r][Title].empty());
  }
  // One Baidu request for the list page, and none to the measuring services.
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 1);
  for (Service s : {Service::GoogleSearch, Service::PageRank, Service::AlexaData})
    EXPECT_EQ(s_server->requestCount(s), 0);
}

TEST_F(AnalysisTest, GoogleModeAsksBaiduOncePerRowForTitleDescriptionAndSnapshot) {
  const auto rows = run(request("kwa-seo", AnalysisEngine::Google, false));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(label("kwa_rcount"), "首页数目：2");  // 1 and 4 (bold tags removed)
  EXPECT_EQ(label("kwa_scount"), "谷歌数目：2");
  EXPECT_EQ(rows[3][Address], "www.g4.kw.test/");
  EXPECT_EQ(narrowToUtf8(rows[0][Title]), "www.g1.kw.test 官方网站");
  EXPECT_EQ(narrowToUtf8(rows[0][Description]), "www.g1.kw.test 的网站介绍。");
  EXPECT_TRUE(rows[0][BaiduSnapshot].starts_with("2012-")) << rows[0][BaiduSnapshot];
  EXPECT_EQ(rows[0][BaiduIndex], "--");
  EXPECT_EQ(s_server->requestCount(Service::GoogleSearch), 1);
  // Google gives the list in one request; Baidu is then asked once for each of the six rows.
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 6);
}

TEST_F(AnalysisTest, StopBeforeTheMeasuresAsksNoMoreAndANewStartWaits) {
  bool restarted = true;
  // Phase B's first progress report is the moment to ask for the stop.
  m_analysis->progress().setNotifier([&] {
    EXPECT_TRUE(m_analysis->requestStop());
    EXPECT_TRUE(m_analysis->state().is(RunState::Stopping));
    restarted = m_analysis->start(request("kwa-again", AnalysisEngine::Baidu, true)).ok();
  });
  const auto rows = run(request("kwa-seo", AnalysisEngine::Baidu, true));
  EXPECT_FALSE(restarted);
  ASSERT_EQ(rows.size(), 12u);
  // The stop came before measuring, so the cell stays empty rather than "--", and Alexa never got
  // a request.
  EXPECT_TRUE(rows[0][AlexaRank].empty());
  EXPECT_EQ(s_server->requestCount(Service::AlexaData), 0);
}

// A stop cuts the held list request at once.
TEST_F(AnalysisTest, StopCutsAHeldRequest) {
  s_server->holdReplies();
  ASSERT_TRUE(
      m_analysis->start(request(std::string(standin::kHeldDomain), AnalysisEngine::Baidu, true))
          .ok());
  // Waits until the list request is held at the server before stopping.
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(m_analysis->requestStop());
  EXPECT_TRUE(m_analysis->waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  EXPECT_EQ(m_analysis->grid().rowCount(), 0);
}

// A list that was not read counts nothing: each figure is "X" with the reason, never 0.
TEST_F(AnalysisTest, FailedListGivesNoEntriesAndNoCounts) {
  const auto rows = run(request(std::string(standin::kResetDomain), AnalysisEngine::Baidu, true));
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_EQ(label("kwa_total"), "搜索结果数：X");
  EXPECT_EQ(label("kwa_rcount"), "首页数目：X");
  EXPECT_EQ(label("kwa_scount"), "百度数目：X");
  for (const std::string& name : KeywordAnalysis::labelNames())
    EXPECT_EQ(narrowToUtf8(m_analysis->values().reason(name)), "请求失败：连接被关闭，没有回复")
        << name;
}

// The list page through its lookup: the service's "no result" page is a count of 0; a verification
// page and a changed page (its entry mark-up renamed) list nothing and say why, never a count.
TEST_F(AnalysisTest, ListPagesTellNoneVerificationAndChangedApart) {
  struct Case {
    std::string keyword;
    AnalysisEngine engine;
    standin::Service changed;
    std::string total;
    std::string reason;  // of the figures and the failed-request log's last entry; empty: none
  };
  // Service::Count is the value each case sets back afterwards, so the cases that use it change no
  // page.
  const std::vector<Case> cases = {
      {std::string(standin::kRankNoResultKeyword), AnalysisEngine::Baidu, Service::Count, "0", ""},
      {std::string(standin::kRankNoResultKeyword), AnalysisEngine::Google, Service::Count, "0", ""},
      {std::string(standin::kRankBlockedKeyword), AnalysisEngine::Baidu, Service::Count, "X",
       "服务返回了验证页面"},
      {"kwa-seo", AnalysisEngine::Baidu, Service::BaiduSearch, "X",
       "页面结构已变化：baidu.analysis"},
      {"kwa-seo", AnalysisEngine::Google, Service::GoogleSearch, "X",
       "页面结构已变化：google.analysis"},
  };
  for (const Case& c : cases) {
    s_server->setChangedService(c.changed);
    // A fresh client for each case, so its request log holds only this case's entries.
    HttpClient http;
    KeywordAnalysis analysis(http,
                             AnalysisEndpoints::build(ServiceHosts::load(m_dir / "Services.ini")));
    ASSERT_TRUE(analysis.start(request(c.keyword, c.engine, true)).ok());
    ASSERT_TRUE(analysis.waitIdle(60000));
    // Set back before the checks, so the next case starts with no changed page.
    s_server->setChangedService(Service::Count);
    EXPECT_EQ(analysis.grid().rowCount(), 0) << c.keyword;
    EXPECT_EQ(narrowToUtf8(analysis.values().get("kwa_total")), "搜索结果数：" + c.total);
    // The service's "no result" is a count of nothing; an unread page counts nothing.
    const std::string count = c.total == "0" ? "0" : "X";
    EXPECT_EQ(narrowToUtf8(analysis.values().get("kwa_rcount")), "首页数目：" + count);
    EXPECT_TRUE(narrowToUtf8(analysis.values().get("kwa_scount")).ends_with("数目：" + count));
    for (const std::string& name : KeywordAnalysis::labelNames())
      EXPECT_EQ(narrowToUtf8(analysis.values().reason(name)), c.reason) << name;
    const auto log = http.requestLog().entries();
    if (c.reason.empty()) {
      // A "no result" page is a read page, so no failed request is logged.
      EXPECT_TRUE(log.empty()) << c.keyword;
    } else {
      ASSERT_FALSE(log.empty()) << c.keyword;
      EXPECT_EQ(narrowToUtf8(log.back().reason), c.reason);
    }
  }
}

TEST_F(AnalysisTest, CliPrintsFiguresThenTheGrid) {
  // Puts the command name first and adds --data-dir, so the CLI reads this test's Services.ini.
  const auto analyse = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "analyse");
    args.push_back("--data-dir");
    args.push_back(m_dir.string());
    return testing::runCli(analysis::cliCommands(), args);
  };
  const testing::CliResult r = analyse({"kwa-seo", "--measures", "bd,ax"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = r.lines();
  // Three figure lines, a blank line, the header, then the twelve rows.
  ASSERT_EQ(lines.size(), 3u + 1u + 1u + 12u);
  EXPECT_TRUE(lines[0].starts_with("搜索结果数："));
  EXPECT_EQ(lines[1], "首页数目：5");
  EXPECT_EQ(lines[2], "百度数目：3");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "序号\t网址\t标题\t描述\t百度收录\t百度快照\t谷歌收录\t谷歌PR\tAlexa");
  const std::vector<std::string> first = testing::tabFields(lines[5]);
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[1], "www.alpha.test/");
  EXPECT_EQ(first[4], n(standin::siteFigures("www.alpha.test").baiduSite));
  // With measures "bd,ax", Google's index (field 6) and PR (field 7) were not asked and read "--";
  // Baidu's index (field 4) holds a value.
  EXPECT_EQ(first[6], "--");
  EXPECT_EQ(first[7], "--");
  EXPECT_EQ(testing::tabFields(lines[16])[0], "12");

  const testing::CliResult json =
      analyse({"kwa-seo", "--engine", "gg", "--measures", "", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // One line of figures followed by one JSON object per row, six in Google mode.
  ASSERT_EQ(json.lines().size(), 1u + 6u);
  EXPECT_NE(json.lines()[0].find("\"kwa_scount\":\"谷歌数目：2\""), std::string::npos);
  // The result count alone, and as a number.
  EXPECT_EQ(json.lines()[0].find("搜索结果数"), std::string::npos) << json.lines()[0];
  EXPECT_NE(json.lines()[0].find("\",\"kwa_total_number\":"), std::string::npos) << json.lines()[0];
  EXPECT_NE(json.lines()[1].find("\"address\":\"www.g1.kw.test/\""), std::string::npos);

  // A changed list: the figures' reasons in JSON and on standard error, and the run fails.
  s_server->setChangedService(Service::BaiduSearch);
  const testing::CliResult changed = analyse({"kwa-seo", "--json"});
  const testing::CliResult changedText = analyse({"kwa-seo"});
  s_server->setChangedService(Service::Count);
  EXPECT_EQ(changed.status, 1);
  const std::string why = "页面结构已变化：baidu.analysis";
  EXPECT_EQ(changed.lines(),
            std::vector<std::string>{
                R"({"kwa_total":"X","kwa_rcount":"首页数目：X","kwa_scount":"百度数目：X",)"
                R"("reasons":{"kwa_total":")" +
                why + R"(","kwa_rcount":")" + why + R"(","kwa_scount":")" + why + R"("}})"});
  EXPECT_EQ(changedText.status, 1);
  EXPECT_EQ(changedText.lines()[1], "首页数目：X");
  EXPECT_NE(changedText.err.find("搜索结果数：X（" + why + "）\n"), std::string::npos)
      << changedText.err;
  EXPECT_NE(changedText.err.find("百度数目：X（" + why + "）\n"), std::string::npos);

  // An unknown engine or measure is a usage error (status 2); a list that could not be read is a
  // failed run (status 1).
  EXPECT_EQ(analyse({"kwa-seo", "--engine", "yh"}).status, 2);
  EXPECT_EQ(analyse({"kwa-seo", "--measures", "bd,zz"}).status, 2);
  EXPECT_EQ(analyse({std::string(standin::kResetDomain)}).status, 1);
}

}  // namespace
}  // namespace veltor
