// The external link analysis against the in-process stand-in's site explorer, its cache file and
// its two views, and veltor-cli backlinks.

#include "extlinks/extlinks_cli.h"
#include "extlinks/link_analysis.h"

#include "links_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "services/service_hosts.h"

#include "cli_run.h"
#include "recording_ui.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the cache is compared byte for byte, line endings included, with later
// reads of the same file.
std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// What the analysis of SITE should find: domains in order of first appearance with their counts,
// and the distinct pages of each.
struct Expected {
  // Each domain with the number of links reported for it; a page reported twice counts twice.
  std::vector<std::pair<std::string, int>> counts;
  // Index-aligned with counts: pages[i] holds the distinct addresses of counts[i]'s domain, in
  // first-seen order.
  std::vector<std::vector<std::string>> pages;
  // The number of links the analysis should take in, never more than 1000.
  int total = 0;
};

Expected expectedFor(const std::string& site) {
  Expected e;
  // The analysis reads only the first 1000 links, so a site of 1500 links gives a total of 1000
  // and links 1000 to 1499 are never counted.
  const int total = std::min(standin::explorerLinkCount(site), 1000);
  for (int j = 0; j < total; ++j) {
    const standin::ExplorerLink link = standin::explorerLink(site, j);
    // A linear search keeps the domains in first-appearance order, the order the grid rows are
    // checked in; a new domain gets a zero count and an empty page list together so counts and
    // pages stay aligned.
    auto it = std::find_if(e.counts.begin(), e.counts.end(),
                           [&](const auto& c) { return c.first == link.domain; });
    if (it == e.counts.end()) {
      e.counts.emplace_back(link.domain, 0);
      e.pages.emplace_back();
      it = e.counts.end() - 1;
    }
    ++it->second;
    // The domain's position in counts is also its position in pages.
    auto& pages = e.pages[static_cast<std::size_t>(it - e.counts.begin())];
    // A repeated address was already counted above but is listed only once.
    if (std::find(pages.begin(), pages.end(), link.address) == pages.end())
      pages.push_back(link.address);
  }
  e.total = total;
  return e;
}

// The finished line is built with gbk() because the analysis stores its values in that encoding.
std::string doneTip(int count) {
  return gbk("分析完成，共") + std::to_string(count) +
         gbk("个外部链接。双击域名可查看详细链接列表。");
}

// Rules that need no server: '=' is kept in the key form "{$equal}" and decoded back, and readPage
// finds result spans whether the tag is in lower or upper case and whether the title is followed
// by a line break.
TEST(LinkAnalysisRules, AddressKeysAndPages) {
  EXPECT_EQ(LinkAnalysis::encodeAddress("http://a.test/p?id=1&x=2"),
            "http://a.test/p?id{$equal}1&x{$equal}2");
  EXPECT_EQ(LinkAnalysis::decodeAddress("http://a.test/p?id{$equal}1"), "http://a.test/p?id=1");
  bool hasNext = true;
  const std::string page =
      "<p>first 1000 results to a.test</p>\n<span class=\"url\" title=\"http://b.test/x?i=1\">"
      "<b>b.test</b>/x?i=1</span>\n<SPAN class=\"url\" title=\"http://c.test/\">\n<b>c.test</b>/"
      "</span><div class=\"bcap\"><a>Next</a>";
  // A default ServiceHosts gives the built-in addresses, so no Services.ini is read here.
  const Lookup inlinks = LinkAnalysis::inlinksFrom(ServiceHosts());
  const auto links = LinkAnalysis::readPage(inlinks, page, hasNext);
  EXPECT_FALSE(hasNext);  // the "Next" link lies after the result section
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].address, "http://b.test/x?i=1");
  EXPECT_EQ(links[0].domain, "b.test");
  EXPECT_EQ(links[1].domain, "c.test");
  EXPECT_TRUE(LinkAnalysis::readPage(inlinks, "", hasNext).empty());
}

class LinkAnalysisTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-extlinks");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // Loaded anew on each call, so the lookup follows the Services.ini the fixture wrote.
  Lookup linkUrl() const {
    return LinkAnalysis::inlinksFrom(ServiceHosts::load(m_dir / "Services.ini"));
  }
  // Starts one run and waits up to 60 s for it; a failed ASSERT here returns only from this
  // helper, so the calling test goes on.
  void analyse(LinkAnalysis& analysis, const std::string& site) {
    ASSERT_TRUE(analysis.start({site}).ok());
    ASSERT_TRUE(analysis.waitIdle(60000));
    EXPECT_TRUE(analysis.state().is(RunState::Idle));
  }

  fs::path m_dir;
  HttpClient m_http;
  testing::RecordingUi m_ui;
};

TEST_F(LinkAnalysisTest, DomainListLinkListAndSelection) {
  LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
  const std::string site = "x.test";
  const Expected expected = expectedFor(site);
  ASSERT_GT(expected.total, 100);  // more than one page
  analyse(analysis, site);
  EXPECT_EQ(analysis.values().get("elaTips"), doneTip(expected.total));

  const ResultTable& grid = analysis.grid();
  ASSERT_EQ(grid.rowCount(), static_cast<int>(expected.counts.size()));
  EXPECT_EQ(grid.header(), (std::vector<std::string>{gbk("序号"), gbk("域名"), gbk("数量")}));
  for (std::size_t i = 0; i < expected.counts.size(); ++i) {
    EXPECT_EQ(grid.row(static_cast<int>(i)),
              (std::vector<std::string>{std::to_string(i + 1), "http://" + expected.counts[i].first,
                                        std::to_string(expected.counts[i].second)}));
  }
  EXPECT_EQ(analysis.view(), ElaView::Domains);
  // The count column is 58 wide in the domain view; in the link view it becomes -1, and the panel
  // then hides that column.
  EXPECT_EQ(analysis.columnWidths()[ElaCount], 58);
  // "=" is stored in its key form.
  EXPECT_NE(readFile(analysis.cacheFile()).find("{$equal}"), std::string::npos);
  EXPECT_EQ(readFile(analysis.cacheFile()).find("?id="), std::string::npos);

  // Row -1 and the row just past the last open nothing.
  for (const int row : {-1, grid.rowCount()})
    EXPECT_EQ(analysis.openEntry(row), ElaOpened::Nothing) << row;
  // Row 1 is the second domain; opening it switches the grid to that domain's distinct pages, with
  // an empty third header.
  ASSERT_EQ(analysis.openEntry(1), ElaOpened::ShowedLinks);
  EXPECT_EQ(analysis.view(), ElaView::Links);
  EXPECT_EQ(analysis.columnWidths()[ElaCount], -1);
  EXPECT_EQ(grid.header(), (std::vector<std::string>{gbk("序号"), gbk("链接"), ""}));
  const auto& pages = expected.pages[1];
  ASSERT_EQ(grid.rowCount(), static_cast<int>(pages.size()));
  // A page reported twice counts twice but is listed once.
  EXPECT_LT(pages.size(), static_cast<std::size_t>(expected.counts[1].second));
  for (std::size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(grid.row(static_cast<int>(i)),
              (std::vector<std::string>{std::to_string(i + 1), pages[i], ""}));
  EXPECT_EQ(analysis.openEntry(grid.rowCount()), ElaOpened::Nothing);
  // In the link view opening a row hands its address to the UI, which RecordingUi records.
  EXPECT_EQ(analysis.openEntry(0), ElaOpened::OpenedLink);
  EXPECT_EQ(m_ui.opened(), std::vector<std::string>{pages[0]});

  // Going back selects the domain opened last, row 1, again.
  analysis.showDomainList();
  EXPECT_EQ(analysis.view(), ElaView::Domains);
  EXPECT_EQ(analysis.selectedRow(), 1);
  EXPECT_EQ(grid.cell(1, ElaEntry), "http://" + expected.counts[1].first);
}

TEST_F(LinkAnalysisTest, NothingFound) {
  LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
  analyse(analysis, "nolinks.test");
  EXPECT_EQ(analysis.values().get("elaTips"), doneTip(0));
  EXPECT_EQ(analysis.grid().rowCount(), 0);
  EXPECT_TRUE(LinkAnalysis::cachedDomains(analysis.cacheFile()).empty());
  EXPECT_EQ(analysis.lastCount(), 0);
}

TEST_F(LinkAnalysisTest, CacheStaysWholeDuringARunAndAfterAFailedOne) {
  LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
  analyse(analysis, "few.test");
  const std::string before = readFile(analysis.cacheFile());
  const auto beforeDomains = LinkAnalysis::cachedDomains(analysis.cacheFile());
  ASSERT_FALSE(beforeDomains.empty());

  // Every value the worker shows: the cache on disk is still the previous one.
  int checks = 0;
  // The notifier runs for each batch of value changes; every progress line re-reads the cache, so
  // a write in the middle of the run would show up as a mismatch.
  analysis.values().setNotifier([&] {
    for (const ValueChange& change : analysis.values().takeChanges()) {
      if (!change.text.starts_with(gbk("已分析"))) continue;
      ++checks;
      EXPECT_TRUE(readFile(analysis.cacheFile()) == before) << checks;
      EXPECT_EQ(LinkAnalysis::cachedDomains(analysis.cacheFile()), beforeDomains);
    }
  });
  analyse(analysis, "y.test");
  // More than 100 checks show the comparison ran throughout the run, not just once.
  EXPECT_GT(checks, 100);
  // Cleared so the lambda stops re-reading the cache once this part of the test is over.
  analysis.values().setNotifier(nullptr);
  const std::string after = readFile(analysis.cacheFile());
  EXPECT_NE(after, before);

  // No reply at all: the analysis before stays, and so does its list.
  const fs::path deadDir = m_dir / "dead";
  fs::create_directories(deadDir);
  // The explorer entry points at port 1 of the loopback, which gives no reply, while the data
  // folder m_dir is shared with the first analysis.
  std::ofstream(deadDir / "Services.ini") << "[Services]\nYahooExplorer=http://127.0.0.1:1\n";
  LinkAnalysis dead(m_http, LinkAnalysis::inlinksFrom(ServiceHosts::load(deadDir / "Services.ini")),
                    m_ui, m_dir);
  analyse(dead, "y.test");
  EXPECT_TRUE(readFile(analysis.cacheFile()) == after);
  // The failed run still shows the earlier list, so its grid has as many rows as the earlier
  // analysis.
  EXPECT_EQ(dead.grid().rowCount(), analysis.grid().rowCount());
}

// A page of another form (the explorer changed its page, or answered with a verification page)
// is no analysis: the one before stays, the request log says why, and veltor-cli fails.
TEST_F(LinkAnalysisTest, AChangedPageKeepsTheAnalysisBefore) {
  {
    // The scope ends this analysis before the cases, so its cache is complete on disk.
    LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
    analyse(analysis, "few.test");
  }
  const std::string before = readFile(m_dir / std::string(kLinkCacheFileName));
  ASSERT_FALSE(LinkAnalysis::cachedDomains(m_dir / std::string(kLinkCacheFileName)).empty());
  struct Case {
    std::string site;
    standin::Service changed;
    std::string reason;
  };
  // Three ways a run reads no page: the explorer's page form changes, the blocked domain gets a
  // verification page, and the garbage domain gets a page of no known form; Service::Count changes
  // no service.
  const std::vector<Case> cases = {
      {"y.test", standin::Service::YahooExplorer, "页面结构已变化：yahoo.inlinks"},
      {std::string(standin::kBlockedDomain), standin::Service::Count, "服务返回了验证页面"},
      {std::string(standin::kGarbageDomain), standin::Service::Count,
       "页面结构已变化：yahoo.inlinks"},
  };
  // The cache time is read before the cases; each message must name this same time, showing that
  // no case rewrote the cache.
  const std::string made = narrowToUtf8(
      IniFile(m_dir / std::string(kLinkCacheFileName)).readString("Statistics", "CacheTime", ""));
  ASSERT_FALSE(made.empty());
  for (const Case& c : cases) {
    s_server->setChangedService(c.changed);
    // A client of its own per case, so its request log holds only that case's failure.
    HttpClient http;
    LinkAnalysis analysis(http, linkUrl(), m_ui, m_dir);
    analyse(analysis, c.site);
    // Both command-line runs happen while the change is still in force, in text and in JSON.
    const auto cli = testing::runCli(extlinks::cliCommands(),
                                     {"backlinks", c.site, "--data-dir", m_dir.string()});
    const auto json = testing::runCli(
        extlinks::cliCommands(), {"backlinks", c.site, "--json", "--data-dir", m_dir.string()});
    s_server->setChangedService(standin::Service::Count);
    EXPECT_FALSE(analysis.lastRunRead()) << c.site;
    EXPECT_EQ(narrowToUtf8(analysis.lastReason()), c.reason);
    EXPECT_TRUE(readFile(analysis.cacheFile()) == before) << c.site;
    // The window's line says the list is the one before, of when, and why.
    EXPECT_EQ(narrowToUtf8(analysis.values().get("elaTips")),
              "未能读取外部链接（" + c.reason + "），列表为" + made + "的分析结果。");
    const auto log = http.requestLog().entries();
    ASSERT_EQ(log.size(), 1u) << c.site;
    EXPECT_EQ(narrowToUtf8(log.front().reason), c.reason);
    EXPECT_EQ(cli.status, 1) << c.site;
    EXPECT_NE(cli.err.find("no page of the site explorer could be read (" + c.reason +
                           "); the list is the one of " + made),
              std::string::npos)
        << cli.err;
    EXPECT_EQ(json.status, 1);
    ASSERT_FALSE(json.lines().empty());
    // Every JSON line marks its list as the previous one and gives the reason.
    for (const std::string& line : json.lines())
      EXPECT_TRUE(line.ends_with(R"(,"list":"previous","reasons":{"list":")" + c.reason + "\"}}"))
          << line;
  }
  // A run that read its pages marks its list as the current one.
  const auto json = testing::runCli(
      extlinks::cliCommands(), {"backlinks", "few.test", "--json", "--data-dir", m_dir.string()});
  // With nothing changed the run reads its pages, exits with status 0 and marks each line
  // "current".
  ASSERT_EQ(json.status, 0) << json.err;
  for (const std::string& line : json.lines())
    EXPECT_TRUE(line.ends_with(R"(,"list":"current"})")) << line;
}

TEST_F(LinkAnalysisTest, StopEndsAfterThePageWithWhatWasFound) {
  LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
  // The first batch of values seen while running asks for a stop, and a start tried during that
  // run must be refused.
  analysis.values().setNotifier([&] {
    analysis.values().takeChanges();
    if (analysis.state().is(RunState::Running)) {
      EXPECT_TRUE(analysis.requestStop());
      EXPECT_FALSE(analysis.start({"z.test"}).ok());  // the run has not ended yet
    }
  });
  analyse(analysis, "x.test");
  // The run finishes the page in hand and keeps its links: 100, one explorer page.
  EXPECT_EQ(analysis.lastCount(), 100);
  int sum = 0;
  // The cache holds the counts as text, hence stoi; their sum must match the 100 links kept.
  for (const auto& [domain, count] : LinkAnalysis::cachedDomains(analysis.cacheFile()))
    sum += std::stoi(count);
  EXPECT_EQ(sum, 100);
}

// A stop cuts the held page request at once; the run goes through stopping to idle when its
// worker has ended, refusing a start meanwhile, and the previous analysis stays.
TEST_F(LinkAnalysisTest, StopCutsAHeldRequest) {
  LinkAnalysis analysis(m_http, linkUrl(), m_ui, m_dir);
  std::mutex mutex;
  std::vector<RunState> states;
  // Starts true, so the check fails if the Stopping notice never arrives.
  bool startedWhileStopping = true;
  analysis.state().setNotifier([&] {
    const RunState state = analysis.state().get();
    if (state == RunState::Stopping) startedWhileStopping = analysis.start({"z.test"}).ok();
    std::lock_guard lock(mutex);
    states.push_back(state);
  });
  s_server->holdReplies();
  ASSERT_TRUE(analysis.start({std::string(standin::kHeldDomain)}).ok());
  // Waiting until one request is held makes the stop land while that request is under way.
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(analysis.requestStop());
  EXPECT_TRUE(analysis.waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  analysis.shutdown();  // the worker, and its last notice, have ended
  analysis.state().setNotifier({});
  EXPECT_FALSE(startedWhileStopping);
  // Exactly three notices, in this order: no state is skipped or repeated.
  EXPECT_EQ(states, (std::vector<RunState>{RunState::Running, RunState::Stopping, RunState::Idle}));
  EXPECT_FALSE(analysis.requestStop());
  // The held page never arrived, so the run counted no links.
  EXPECT_EQ(analysis.lastCount(), 0);
}

// Text output is a header line plus one tab-separated line per domain; --domain lists a domain's
// pages as JSON lines; an unknown domain exits with 1, and a call with neither a site nor --domain
// exits with 2.
TEST_F(LinkAnalysisTest, CliDomainListAndLinkList) {
  const auto commands = extlinks::cliCommands();
  const std::string dir = m_dir.string();
  const Expected expected = expectedFor("few.test");
  auto run = testing::runCli(commands, {"backlinks", "few.test", "--data-dir", dir});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines().size(), expected.counts.size() + 1);
  // The command line's header is compared with plain literals, not with gbk() ones as the grid's
  // header is.
  EXPECT_EQ(run.lines()[0], "序号\t域名\t数量");
  EXPECT_EQ(run.lines()[1], "1\thttp://" + expected.counts[0].first + "\t" +
                                std::to_string(expected.counts[0].second));

  run = testing::runCli(commands, {"backlinks", "--domain", "http://" + expected.counts[0].first,
                                   "--json", "--data-dir", dir});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines().size(), expected.pages[0].size());
  EXPECT_EQ(run.lines()[0], R"({"number":"1","link":")" + expected.pages[0][0] + R"("})");

  EXPECT_EQ(
      testing::runCli(commands, {"backlinks", "--domain", "none.test", "--data-dir", dir}).status,
      1);
  EXPECT_EQ(testing::runCli(commands, {"backlinks", "--data-dir", dir}).status, 2);
}

}  // namespace
}  // namespace veltor
