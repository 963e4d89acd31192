#include "sitequery/site_query.h"
#include "cli_run.h"
#include "core/domain_check.h"
#include "core/ui_bridge.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_cli.h"
#include "standin_server.h"
#include "written.h"

#include "standin_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;
using namespace std::chrono_literals;

// One stand-in for the whole suite; each test gets a fresh program folder and query.
class SiteQueryTest : public testing::StandinTest {
 protected:
  // The order matters: Services.ini must exist before ServiceHosts::load reads it, and the counts
  // are reset last so requests left over from earlier tests in the suite do not show in this
  // test's requestCount checks.
  void SetUp() override {
    m_dir = freshFolder("veltor-sq");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_endpoints = Endpoints::build(ServiceHosts::load(m_dir / "Services.ini"));
    m_query = std::make_unique<SiteQuery>(m_http, m_endpoints, m_domain, m_ui, m_dir);
    s_server->resetCounts();
  }
  // The query is released before its folder is removed, so the folder goes only after nothing
  // holds it.
  void TearDown() override {
    m_query.reset();
    fs::remove_all(m_dir);
  }

  // Runs one query to its end and returns every label.
  std::map<std::string, std::string> run(std::string_view typed) {
    // EXPECT rather than ASSERT: gtest's ASSERT macros cannot be used in a function that returns a
    // value. A failed start still returns the labels as they stand, and the test fails on them.
    EXPECT_TRUE(m_query->start(SiteRequest{std::string(typed)}).ok());
    EXPECT_TRUE(m_query->waitIdle(30000));
    std::map<std::string, std::string> labels;
    // Every name from labelNames gets an entry, so at() on any of those names finds one. A name
    // outside the list throws and ends the test.
    for (const auto& name : SiteQuery::labelNames()) labels[name] = m_query->values().get(name);
    return labels;
  }

  // Short spelling of std::to_string for building the expected figures.
  static std::string n(long long value) { return std::to_string(value); }

  fs::path m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
  Endpoints m_endpoints;
  std::unique_ptr<SiteQuery> m_query;
};

TEST(SiteQueryNormalise, RemovesSchemeCaseAndTrailingSlashes) {
  struct Case {
    std::string typed;
    std::string domain;
  };
  const std::vector<Case> cases = {
      {"HTTP://WWW.Example.COM//", "www.example.com"},
      {"example.com", "example.com"},
      {"/", ""},
      {"http://a.cn/path/x/", "a.cn/path/x"},
      {"hTTp://http://b.cn", "b.cn"},
      {"https://c.cn/", "https://c.cn"},  // only "http://" is removed
      {"\xD6\xD0\xCE\xC4.CN", "\xD6\xD0\xCE\xC4.cn"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseDomain(c.typed), c.domain) << c.typed;
}

TEST_F(SiteQueryTest, EveryServiceFillsItsLabels) {
  // Each domain is typed with an upper-case scheme and a trailing slash, so every pass also checks
  // that normalisation leaves the bare domain in m_domain.
  for (const std::string domain : {"example.com", "pr10.test", "www.veltor-demo.cn"}) {
    const auto f = standin::siteFigures(domain);
    const auto labels = run("HTTP://" + domain + "/");
    EXPECT_EQ(m_domain.get(), domain);
    EXPECT_EQ(labels.at("s_bd"), n(f.baiduSite)) << domain;
    EXPECT_EQ(labels.at("sl_bd"), n(f.baiduDomain));
    EXPECT_EQ(labels.at("bdr"), n(f.baiduDay));
    EXPECT_EQ(labels.at("bdz"), n(f.baiduWeek));
    EXPECT_EQ(labels.at("bdy"), n(f.baiduMonth));
    EXPECT_EQ(labels.at("out_bdcache"), f.baiduSnapshot);
    EXPECT_EQ(labels.at("bdsite"), f.baiduHomeFirst ? gbk("首页第一") : gbk("首页不在第一"));
    // The colour follows the same figure as the words: one colour for first place, the other for
    // every other outcome.
    EXPECT_EQ(m_query->values().color("bdsite"), f.baiduHomeFirst ? 8388608u : 128u);
    EXPECT_EQ(labels.at("out_pr"), n(f.pageRank));
    EXPECT_EQ(labels.at("s_gg"), n(f.googleSite));
    EXPECT_EQ(labels.at("sl_gg"), n(f.googleLink));
    EXPECT_EQ(labels.at("s_yh"), n(f.yahooSite));
    EXPECT_EQ(labels.at("out_sgrank"), n(f.sogouRank));
    EXPECT_EQ(labels.at("s_sg"), n(f.sogouSite));
    EXPECT_EQ(labels.at("s_ss"), n(f.sosoSite));
    EXPECT_EQ(labels.at("sl_ss"), n(f.sosoLink));
    EXPECT_EQ(labels.at("s_by"), n(f.bingSite));
    EXPECT_EQ(labels.at("s_yd"), n(f.youdaoSite));
    EXPECT_EQ(labels.at("sl_yd"), n(f.youdaoLink));
    EXPECT_EQ(labels.at("out_alexa"), n(f.alexaRank));
    // These three labels stay "--" even with every engine on.
    for (const char* never : {"sl_yh", "sl_sg", "sl_by"}) EXPECT_EQ(labels.at(never), "--");
  }
  EXPECT_EQ(standin::siteFigures("pr10.test").pageRank, 10);
}

TEST_F(SiteQueryTest, HomePageNotFirstShowsMaroon) {
  const auto labels = run("nothome.example.com");
  EXPECT_EQ(labels.at("bdsite"), gbk("首页不在第一"));
  EXPECT_EQ(m_query->values().color("bdsite"), 128u);
}

TEST_F(SiteQueryTest, SwitchedOffServicesShowDashesAndAreNotAsked) {
  // All eight switches off: the run must send no request at all.
  m_query->setEngineEnabled({false, false, false, false, false, false, false, false});
  m_query->setSaveHistory(true);
  const auto labels = run("example.com");
  for (const auto& [name, value] : labels) {
    // The home-place label is empty rather than "--" when Baidu is off.
    if (name == "bdsite")
      EXPECT_EQ(value, "");
    else
      EXPECT_EQ(value, "--") << name;
  }
  for (std::size_t k = 0; k < standin::kServiceCount; ++k)
    EXPECT_EQ(s_server->requestCount(static_cast<Service>(k)), 0)
        << standin::serviceKey(static_cast<Service>(k));
  // The record is still saved.
  IniFile history(m_dir / "History.dat");
  // The day's record is written even when every value is "--".
  EXPECT_EQ(history.readSection("example.com").size(), 1u);

  // Only the second switch is off. The checks below show it covers PageRank and Google, with
  // neither host asked.
  m_query->setEngineEnabled({true, false, true, true, true, true, true, true});
  const auto some = run("example.com");
  EXPECT_EQ(some.at("out_pr"), "--");
  EXPECT_EQ(some.at("s_gg"), "--");
  EXPECT_EQ(some.at("sl_gg"), "--");
  EXPECT_NE(some.at("s_bd"), "--");
  EXPECT_EQ(s_server->requestCount(Service::PageRank), 0);
  EXPECT_EQ(s_server->requestCount(Service::GoogleSearch), 0);
}

TEST_F(SiteQueryTest, FailedFetchesShowMarkers) {
  for (std::string_view domain : {standin::kResetDomain, standin::kNotFoundDomain,
                                  standin::kGarbageDomain, standin::kNoMarkerDomain}) {
    const auto labels = run(domain);
    // Each failure domain (reset, 404, garbage, page without marker) must turn every count label
    // into "X".
    for (const char* count :
         {"s_bd", "sl_bd", "bdr", "bdz", "bdy", "out_bdcache", "s_gg", "sl_gg", "s_yh", "s_sg",
          "s_ss", "sl_ss", "s_by", "s_yd", "sl_yd", "out_alexa", "out_pr"}) {
      EXPECT_EQ(labels.at(count), "X") << domain << " " << count;
    }
    // Without the page the home page's position is unknown, not "not first"; a Sogou rank reply
    // that is not a rank is no rank.
    EXPECT_EQ(labels.at("bdsite"), "X") << domain;
    EXPECT_EQ(labels.at("out_sgrank"), "X") << domain;
  }
}

TEST_F(SiteQueryTest, AbsentValuesSayWhy) {
  struct Case {
    std::string_view domain;
    // An empty reason means the expected text is the changed-page words followed by the label's
    // lookup name.
    std::string reason;  // empty: a changed page, named with the label's lookup
  };
  const std::vector<Case> cases = {
      {standin::kResetDomain, gbk("请求失败：连接被关闭，没有回复")},
      {standin::kNotFoundDomain, gbk("请求失败：服务返回错误 404")},
      {standin::kNoMarkerDomain, ""},
      {standin::kGarbageDomain, ""},
      {standin::kBlockedDomain, gbk("服务返回了验证页面")},
  };
  const std::map<std::string, std::string> lookups = {
      {"s_bd", "baidu.site"},      {"bdsite", "baidu.site"},    {"bdy", "baidu.site_month"},
      {"s_gg", "google.site"},     {"s_yd", "youdao.site"},     {"out_alexa", "alexa.rank"},
      {"out_pr", "pagerank.rank"}, {"out_sgrank", "sogou.rank"}};
  for (const Case& c : cases) {
    const auto labels = run(c.domain);
    for (const auto& [name, lookup] : lookups) {
      EXPECT_EQ(labels.at(name), "X") << c.domain << " " << name;
      // For example, kNoMarkerDomain and "bdy" expect the changed-page words followed by
      // "baidu.site_month".
      const std::string reason = c.reason.empty() ? gbk("页面结构已变化：") + lookup : c.reason;
      EXPECT_EQ(m_query->values().reason(name), reason) << c.domain << " " << name;
    }
  }
  // The failed requests of the runs are in the client's log with their addresses and domains.
  std::size_t blocked = 0;
  // The log gathers failures from all five runs. Each entry's address must contain its subject
  // domain, and only the blocked domain's entries are checked for the verification-page reason.
  for (const FailedRequest& entry : m_http.requestLog().entries()) {
    EXPECT_NE(entry.url.find(entry.subject), std::string::npos) << entry.url;
    if (entry.subject != standin::kBlockedDomain) continue;
    ++blocked;
    EXPECT_EQ(entry.reason, gbk("服务返回了验证页面"));
  }
  // The blocked domain must have logged at least one failure.
  EXPECT_GT(blocked, 0u);

  // A value that is there has no reason.
  run("example.com");
  EXPECT_EQ(m_query->values().reason("s_bd"), "");
}

TEST_F(SiteQueryTest, HistoryKeepsOneRecordPerDayWithSixteenFields) {
  m_query->setSaveHistory(true);
  run("Example.com");
  // Only the last switch is off, which the message below ties to Alexa. The second run writes the
  // same day's key again.
  m_query->setEngineEnabled({true, true, true, true, true, true, true, false});
  run("example.com");
  IniFile history(m_dir / "History.dat");
  const auto keys = history.readSection("example.com");
  ASSERT_EQ(keys.size(), 1u);
  // The expected key comes from today's local date, so this check only holds if both runs fall on
  // that same day.
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  EXPECT_EQ(keys.front(), SiteQuery::historyDateKey(today));

  const auto f = standin::siteFigures("example.com");
  // Sixteen fields: seven slash pairs (site/link, with "--" where a service has no link count),
  // then "--" for the switched-off Alexa, then the Baidu snapshot.
  const std::string expected = n(f.baiduSite) + "/" + n(f.baiduDomain) + "|" + n(f.googleSite) +
                               "/" + n(f.googleLink) + "|" + n(f.yahooSite) + "/--|" +
                               n(f.sogouSite) + "/--|" + n(f.sosoSite) + "/" + n(f.sosoLink) + "|" +
                               n(f.bingSite) + "/--|" + n(f.youdaoSite) + "/" + n(f.youdaoLink) +
                               "|--|" + f.baiduSnapshot;
  EXPECT_EQ(history.readString("example.com", keys.front(), ""), expected)
      << "the later record (Alexa off) replaces the first";
}

TEST(SiteQueryHistory, DateKeyIsFixedShortDate) {
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 0;
  day.tm_mday = 5;
  // The month is tm_mon plus one, and neither month nor day is zero-padded: tm_mon 0 and tm_mday 5
  // give "2026-1-5".
  EXPECT_EQ(SiteQuery::historyDateKey(day), "2026-1-5");
  day.tm_mon = 11;
  day.tm_mday = 13;
  EXPECT_EQ(SiteQuery::historyDateKey(day), "2026-12-13");
}

TEST_F(SiteQueryTest, RefusedHistoryWriteGivesTipAndRunEnds) {
  // A folder where the file should be: the write is refused whoever runs the test.
  fs::create_directories(m_dir / "History.dat");
  m_query->setSaveHistory(true);
  m_query->setEngineEnabled({false, false, false, false, false, false, false, false});
  run("example.com");
  // A single query reports the refused write as exactly one notice, and the run still reaches
  // Idle.
  const auto notices = m_ui.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices.front().find("Unable to write to"), std::string::npos);
  EXPECT_TRUE(m_query->state().is(RunState::Idle));
}

TEST_F(SiteQueryTest, CountdownFinishesOnceOverManyRuns) {
  std::atomic<int> finishes{0};
  // The continuation counts each finish and returns false, so no run is continued. Forty runs must
  // give exactly forty finishes.
  m_query->setContinuation([&] {
    ++finishes;
    return false;
  });
  const int runs = 40;
  for (int i = 0; i < runs; ++i) run("example.com");
  EXPECT_EQ(finishes.load(), runs);
}

TEST_F(SiteQueryTest, SecondStartWhileRunningIsRefused) {
  // Held replies keep the query Running, so the second start meets a busy query.
  s_server->holdReplies();
  ASSERT_TRUE(m_query->start(SiteRequest{std::string(standin::kHeldDomain)}).ok());
  EXPECT_TRUE(m_query->state().is(RunState::Running));
  EXPECT_FALSE(m_query->start(SiteRequest{"example.com"}).ok());
  // Shutdown does not wait for the held replies (they are released only after it), and saves
  // nothing.
  ASSERT_TRUE(s_server->waitForHeld(1));
  m_query->setSaveHistory(true);
  // Shutdown comes while requests are still held. It must reach Idle before they are released and
  // write no history even with saving on.
  m_query->shutdown();
  s_server->releaseReplies();
  EXPECT_TRUE(m_query->state().is(RunState::Idle));
  EXPECT_FALSE(fs::exists(m_dir / "History.dat"));
}

// Esc cuts every request of a single query at once: the held replies are never released before
// the query is idle, and a cut query saves nothing.
TEST_F(SiteQueryTest, StopCutsEveryHeldRequestAndSavesNothing) {
  m_query->setSaveHistory(true);
  s_server->holdReplies();
  // With nothing running, a stop request reports false.
  EXPECT_FALSE(m_query->requestStop()) << "nothing runs yet";
  ASSERT_TRUE(m_query->start(SiteRequest{std::string(standin::kHeldDomain)}).ok());
  // Eight held requests are awaited, so the stop comes while the query's requests are out.
  ASSERT_TRUE(s_server->waitForHeld(8));
  EXPECT_TRUE(m_query->requestStop());
  EXPECT_TRUE(m_query->waitIdle(30000));
  // Replies still held at idle prove the stop, not a reply, ended the query.
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  EXPECT_FALSE(fs::exists(m_dir / "History.dat"));
  // The next query asks afresh.
  const auto labels = run("example.com");
  EXPECT_EQ(labels.at("out_alexa"), n(standin::siteFigures("example.com").alexaRank));
}

// A query whose every request failed learned nothing: no dated all-"X" record, and a tip says so.
TEST_F(SiteQueryTest, RunThatLearnedNothingSavesNoHistory) {
  m_query->setSaveHistory(true);
  // Every request for the reset domain fails, so the run learned nothing.
  run(standin::kResetDomain);
  EXPECT_FALSE(IniFile(m_dir / "History.dat").sectionExists(std::string(standin::kResetDomain)));
  ASSERT_FALSE(m_ui.tips().empty());
  EXPECT_NE(m_ui.tips().back().find(gbk("未保存")), std::string::npos);
  run("example.com");
  EXPECT_TRUE(IniFile(m_dir / "History.dat").sectionExists("example.com"));
}

// veltor-cli site --save likewise: no record of a run that learned nothing, and the run fails.
TEST_F(SiteQueryTest, CliSaveOfARunThatLearnedNothingWritesNoRecord) {
  // Runs the command-line site command with saving on and the test folder as its data folder.
  const auto site = [&](std::string domain) {
    return testing::runCli(sitequery::cliCommands(),
                           {"site", std::move(domain), "--save", "--data-dir", m_dir.string()});
  };
  const testing::CliResult failed = site(std::string(standin::kResetDomain));
  // The command's exit status is 1 when it learned nothing.
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(IniFile(m_dir / "History.dat").sectionExists(std::string(standin::kResetDomain)));
  EXPECT_NE(failed.err.find("no record was written"), std::string::npos) << failed.err;
  const testing::CliResult saved = site("example.com");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(IniFile(m_dir / "History.dat").sectionExists("example.com"));
}

TEST_F(SiteQueryTest, SilentServiceCostsOneTimeOutPerRun) {
  HttpClient::Limits limits;
  limits.totalTimeout = 300ms;
  HttpClient impatient(limits);
  // A separate query over the impatient client shares the fixture's endpoints, domain, UI and
  // folder.
  SiteQuery query(impatient, m_endpoints, m_domain, m_ui, m_dir);
  s_server->holdReplies();
  ASSERT_TRUE(query.start(SiteRequest{std::string(standin::kHeldDomain)}).ok());
  EXPECT_TRUE(query.waitIdle(30000));
  s_server->releaseReplies();
  // The Baidu worker fetches six pages in a row from one silent host: only the first goes out.
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 1);
  EXPECT_EQ(query.values().get("s_bd"), "X");
}

TEST_F(SiteQueryTest, DomainThatCannotBeAHostIsRefusedWithATip) {
  // "]" cannot appear in a host, so start refuses before anything is sent.
  const StartResult refused = m_query->start(SiteRequest{"http://a]b.com/"});
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(m_query->state().is(RunState::Idle));
  // The current domain is not set by a refused start.
  EXPECT_EQ(m_domain.get(), "");
  EXPECT_NE(refused.message().find("a]b.com"), std::string::npos);
  // An empty title marks the refusal as a tip.
  EXPECT_TRUE(refused.title().empty()) << "told as a tip";
  EXPECT_EQ(s_server->requestCount(Service::BaiduSearch), 0);
  // A batch leaves such entries out and runs the rest.
  ASSERT_TRUE(m_query->start(SiteBatchRequest{{"[x.com", "example.com"}}).ok());
  EXPECT_TRUE(m_query->waitIdle(30000));
  EXPECT_EQ(m_query->batch().domains(), std::vector<std::string>{"example.com"});
}

TEST(SiteQueryConfig, EngineSwitchesFromConfig) {
  const auto dir = fs::temp_directory_path() / ("veltor-sw-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  IniFile config(dir / "Config.ini");
  // Only an exact "0" switches an engine off: "2" and an empty value both leave it on, as the
  // expected switches show.
  testing::written(config.writeString("Indexed", "Se_Google", "0"));
  testing::written(config.writeString("Indexed", "Se_Yahoo", "2"));
  testing::written(config.writeString("Indexed", "Se_Bing", ""));
  const auto switches = SiteQuery::readEngineSwitches(dir / "Config.ini");
  EXPECT_EQ(switches, (EngineSwitches{true, false, true, true, true, true, true, true}));
  // A missing Config.ini gives every switch on.
  EXPECT_EQ(SiteQuery::readEngineSwitches(dir / "none.ini"),
            (EngineSwitches{true, true, true, true, true, true, true, true}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltor
