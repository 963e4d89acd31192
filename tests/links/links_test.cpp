// The friendly link check: the harvest and link-back rules, the problem rule, whole runs against
// the stand-in's services and its sites on loopback addresses, and veltor-cli links.

#include "links/link_check.h"
#include "links/link_problems.h"
#include "links/links_cli.h"
#include "written.h"

#include "figures.h"
#include "link_sites.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "services/service_hosts.h"
#include "store/run_database.h"

#include "cli_run.h"
#include "recording_ui.h"
#include "standin_test.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

// Tests the link check at three levels: its static rules, the problem rules, and whole runs. The
// static rules are called directly on LinkCheck. The problem rules go through isLinkProblem,
// problemList and problemLineAddress. LinkRunTest starts the standin server and the linked sites
// once per suite and makes a fresh folder and services ini for each test. Each run goes through
// start, waitIdle and grid().snapshot(), and holding a host freezes its reply so the check can be
// caught Preparing or Running. The last tests run the links command through runCli and read its
// tab-separated lines, JSON lines and exit status. kNoStagger is a zero pause given to every check
// and to the CLI commands.
constexpr LinkPauses kNoStagger{0ms};

// Routes a UTF-8 literal through gbk, the form in which expected cells and notices are compared
// with the check's output. CLI output below is compared as plain UTF-8 instead.
std::string g(const char* utf8) { return gbk(utf8); }

// ---- rules without the network ----

TEST(LinkRules, SiteAddressRootHostAndKey) {
  struct Case {
    const char* entry;
    const char* address;
    const char* root;
    const char* host;
    const char* key;
  };
  const Case cases[] = {
      {"Example.COM", "http://example.com", "http://example.com", "example.com", "example.com"},
      {"http://shop.example.com/a/b.html", "http://shop.example.com/a/b.html",
       "http://shop.example.com", "shop.example.com", "example.com"},
      {"HTTP://x.cn", "http://x.cn", "http://x.cn", "x.cn", "x.cn"},
      {"https://x.cn/", "http://https://x.cn/", "http://https:", "https:", "https:"},
      {"localhost", "http://localhost", "http://localhost", "localhost", "localhost"},
      {"", "http://", "http://", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string address = LinkCheck::normaliseSite(c.entry);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(LinkCheck::siteRoot(address), c.root);
    EXPECT_EQ(LinkCheck::ownHost(address), c.host);
    EXPECT_EQ(LinkCheck::crossLinkKey(LinkCheck::ownHost(address)), c.key);
  }
}

TEST(LinkRules, HarvestTakesEachOutboundHostOnce) {
  const std::string page =
      "<a href=\"http://www.site.cn/about\">about</a>"         // internal
      "<a href='/news/'>news</a>"                              // relative
      "<a href=\"http://Example.com.CN/x\"> Ex <b>CN</b></a>"  // taken, lower-cased
      "<a href=\"http://example.com.cn/y\">again</a>"          // same host
      "<a href=\"http://example.com\">short</a>"               // contained in the one above
      "<a rel=\"NoFollow\" href=\"http://ads.cn\">ad</a>"      // nofollow
      "<a href=\"https://www.site.cn/\">secure</a>"            // https: not internal
      "<a\nclass=\"pic\" href=\"http://pic.cn\"><img src=\"p.gif\"></a>"
      "<a href=\"ftp://files.cn\">ftp</a>";
  const std::vector<HarvestedLink> links =
      LinkCheck::harvestLinks(widen(page), LinkCheck::siteRoot("http://www.site.cn/index.html"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& link : links) got.emplace_back(link.address, link.text);
  // Anchor text loses its tags and spaces ("Ex <b>CN</b>" becomes "ExCN"), and an image-only
  // anchor gets the fixed picture-link text. Addresses are cut to scheme and host. The https link
  // to the site's own host is kept, because only the http root counts as internal.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"http://example.com.cn", "ExCN"},
      {"https://www.site.cn", "secure"},
      {"http://pic.cn", g("图片链接")},
  };
  EXPECT_EQ(got, expected);
}

TEST(LinkRules, LinkBackResults) {
  // The last argument is asked before each anchor; returning true lets the scan go on through the
  // whole page.
  const auto always = [] { return true; };
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  };
  // Links to the own host give the "has link" result and links under the shared key give the
  // cross-link result. An href on the linked site that only contains the own host in its path is
  // skipped, and a mention outside an anchor does not count.
  const Case cases[] = {
      {"own host", "<a href=\"http://shop.example.com/\">Shop</a>", g("有链接|") + "Shop"},
      {"cross link", "<a href=\"http://blog.example.com\">Blog</a>", g("有交叉链接|") + "Blog"},
      {"nofollow", "<a rel=\"nofollow\" href=\"http://shop.example.com/\">Shop</a>", g("无链接")},
      {"linked site's own link first",
       "<a href=\"http://friend.cn/shop.example.com\">self</a>"
       "<a href=\"http://www.shop.example.com\"><img src=x></a>",
       g("有链接|") + g("图片链接")},
      {"nothing", "<a href=\"http://other.cn\">x</a><p>shop.example.com</p>", g("无链接")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinkCheck::linkBackResult(widen(c.page), "friend.cn", "shop.example.com",
                                        "example.com", always),
              c.expected);
  }
  // A stop before the first anchor keeps the result found so far.
  EXPECT_EQ(LinkCheck::linkBackResult(widen(cases[0].page), "friend.cn", "shop.example.com",
                                      "example.com", [] { return false; }),
            g("无链接"));
}

TEST(LinkRules, PageRankCellIsOneDigit) {
  // The value after the "Rank_1:1:" prefix is kept only when it is one digit. Both 10 and an empty
  // reply give "X".
  EXPECT_EQ(LinkCheck::pageRankCell("Rank_1:1:5\n"), "5");
  EXPECT_EQ(LinkCheck::pageRankCell("Rank_1:1:0\n"), "0");
  EXPECT_EQ(LinkCheck::pageRankCell("Rank_1:1:10\n"), "X");
  EXPECT_EQ(LinkCheck::pageRankCell(""), "X");
}

// ---- the problem rule ----

TEST(LinkProblems, RecentDatesCrossMonthAndLeapDay) {
  using namespace std::chrono;
  // Counting back one day at a time from 2 March 2024 crosses into February and takes in the leap
  // day. Months and days are written without zero padding.
  const RecentDates dates = recentSnapshotDates(2024y / March / 2d);
  EXPECT_EQ(dates, (RecentDates{"2024-3-2", "2024-3-1", "2024-2-29", "2024-2-28"}));
}

TEST(LinkProblems, Criterion) {
  using namespace std::chrono;
  const RecentDates recent = recentSnapshotDates(2024y / March / 2d);
  struct Case {
    int column;
    std::string value;
    bool problem;
  };
  // Worked rules: the exact value 1 is a problem in columns 4 and 8 but not in 7, and 12 in column
  // 4 passes. In column 5, a date among the four recent ones passes, while an older date or "X" is
  // a problem and an empty cell is not. A "-" in column 9 is not a problem.
  const Case cases[] = {
      {6, g("不在第一"), true},
      {6, g("第一"), false},
      {4, "1", true},
      {8, "1", true},
      {7, "1", false},
      {4, "12", false},
      {3, g("查询超时,可能无法访问!"), true},
      {3, g("无链接"), true},
      {3, g("请求失败：") + "x", true},
      {3, g("有链接|") + "x", false},
      {3, g("有交叉链接|") + "x", false},
      {5, "2024-2-28", false},  // three days ago
      {5, "2024-2-27", true},   // four days ago
      {5, "X", true},
      {5, "", false},
      {9, "-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + c.value);
    EXPECT_EQ(isLinkProblem(c.column, c.value, recent), c.problem);
  }
}

// Which cells of GRID the check would have marked on the day of RECENT.
std::function<bool(int, int)> marksOf(const Rows& grid, const RecentDates& recent) {
  // The grid is captured by reference, so the caller must keep it alive while the function is
  // used. The dates are copied.
  return [&grid, recent](int row, int column) {
    return isLinkProblem(
        column, grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)], recent);
  };
}

Rows gridWith(std::initializer_list<std::vector<std::string>> rows) {
  Rows grid;
  for (auto row : rows) {
    // Short rows are padded with empty cells to the full column count, so every column index in
    // the rules stays in range.
    row.resize(LinkColumnCount);
    grid.push_back(row);
  }
  return grid;
}

TEST(LinkProblems, ListOrdersLaterColumnsFirst) {
  using namespace std::chrono;
  const RecentDates recent = recentSnapshotDates(2024y / March / 2d);
  // A contained address ("http://example.com" in "http://example.com.cn") takes its note into
  // the first line that holds it, as the whole-text search finds it.
  const Rows grid = gridWith({
      {"", "http://site.cn", "", "", "5", "2024-3-1", g("第一")},
      {"1", "http://example.com.cn", "A", g("无链接"), "1", "2024-3-2", g("不在第一")},
      {"2", "http://b.cn", "B", g("有链接|") + "B", "8", "", g("第一")},
      {"3", "http://example.com", "E", g("无链接"), "9", "2024-3-2", g("第一")},
  });
  EXPECT_EQ(problemList(LinkCheck::header(), grid, marksOf(grid, recent)),
            (std::vector<std::string>{
                "http://example.com " + g("友链情况：无链接；") + ".cn " + g("友链情况：无链接；"),
                "http://example.com.cn " + g("首页site：不在第一； 百度收录：1；"),
            }));

  // In the second grid each line gathers its notes from the later column to the earlier one. For
  // b.cn that gives the snapshot (5), then the count (4), then the link back (3). Site row 0 adds
  // nothing.
  const Rows separate = gridWith({
      {"", "http://site.cn", "", "", "5", "2024-3-1", g("第一")},
      {"1", "http://a.cn", "A", g("无链接"), "5", "2024-3-2", g("不在第一")},
      {"2", "http://b.cn", "B", g("查询超时,可能无法访问!"), "1", "2024-2-27", g("第一")},
  });
  EXPECT_EQ(problemList(LinkCheck::header(), separate, marksOf(separate, recent)),
            (std::vector<std::string>{
                "http://a.cn " + g("首页site：不在第一； 友链情况：无链接；"),
                "http://b.cn " +
                    g("百度快照：2024-2-27； 百度收录：1； 友链情况：查询超时,可能无法访问!；"),
            }));
  // A grid with no problem cell yields only the sound line.
  const Rows sound = gridWith({{"1", "http://a.cn", "A", g("有链接|") + "A", "5", "2024-3-2"}});
  EXPECT_EQ(problemList(LinkCheck::header(), sound, marksOf(sound, recent)),
            std::vector<std::string>{problemListSoundLine()});
}

TEST(LinkProblems, DoubleClickAddress) {
  // The address is the text before the first space. The sound line, a line starting with a space,
  // and an empty line all give an empty address.
  EXPECT_EQ(problemLineAddress("http://a.cn " + g("友链情况：无链接；")), "http://a.cn");
  EXPECT_EQ(problemLineAddress(problemListSoundLine()), "");
  EXPECT_EQ(problemLineAddress(" leading"), "");
  EXPECT_EQ(problemLineAddress(""), "");
}

// ---- whole runs against the stand-in ----

class LinkRunTest : public testing::StandinTest {
 protected:
  static void SetUpTestSuite() {
    StandinTest::SetUpTestSuite();
    // The sites are created once per suite. The raw pointer is deleted in TearDownTestSuite before
    // the base suite is torn down.
    s_sites = new standin::LinkSites;
    ASSERT_TRUE(s_sites->start()) << "the linked sites need port 80 on loopback addresses";
  }
  static void TearDownTestSuite() {
    delete s_sites;
    s_sites = nullptr;
    StandinTest::TearDownTestSuite();
  }

  void SetUp() override {
    m_dir = freshFolder("links");
    // Each test gets its own folder and services ini, removed again in TearDown.
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_hosts = ServiceHosts::load(m_dir / "Services.ini");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  static std::string host(int t, int f) { return s_sites->host(t, f); }
  static std::string url(int t, int f) { return "http://" + host(t, f); }

  std::unique_ptr<LinkCheck> makeCheck(LinkOptions options = {}) {
    auto check = std::make_unique<LinkCheck>(m_http, LinkAddresses::fromHosts(m_hosts), m_domain,
                                             m_ui, kNoStagger);
    // Options are set before any run; a test may change them between runs on the same check.
    check->setOptions(options);
    return check;
  }

  static Rows run(LinkCheck& check, const std::string& site, bool batch = false,
                  std::vector<std::string> sites = {}) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A failed start or a timeout still returns the snapshot so far.
    EXPECT_TRUE(check.start({site, batch, std::move(sites)}).ok());
    EXPECT_TRUE(check.waitIdle(60000));
    return check.grid().snapshot();
  }

  // Column 3 of every row, and the addresses, for compact comparisons.
  static std::vector<std::pair<std::string, std::string>> backs(const Rows& rows) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& row : rows) result.emplace_back(row[LinkAddress], row[LinkBack]);
    return result;
  }

  static inline standin::LinkSites* s_sites = nullptr;
  fs::path m_dir;
  ServiceHosts m_hosts;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
};

TEST_F(LinkRunTest, SingleSiteEveryColumn) {
  auto check = makeCheck();
  // A day long after every snapshot the stand-in gives: none of them is recent.
  check->setToday([] {
    return std::chrono::year_month_day(std::chrono::year(2099), std::chrono::January,
                                       std::chrono::day(1));
  });
  const Rows rows = run(*check, host(9, 1));
  EXPECT_EQ(check->outcome(), LinkOutcome::Checked);
  EXPECT_EQ(m_domain.get(), url(9, 1));
  const std::string https = "https://" + host(9, 1);
  // Nine rows: the site row with an empty link back, then one row for each harvested outbound
  // host. The https link is requested and refused like the others.
  EXPECT_EQ(backs(rows), (std::vector<std::pair<std::string, std::string>>{
                             {url(9, 1), ""},
                             {url(8, 2), g("有链接|首页链接")},
                             {url(8, 3), g("有交叉链接|兄弟站")},
                             {url(8, 4), g("无链接")},
                             {url(8, 5), g("无链接")},
                             {url(8, 6), g("请求失败：连接被拒绝")},
                             {url(8, 8), g("有链接|图片链接")},
                             {https, g("请求失败：连接被拒绝")},
                             {url(8, 90), g("有链接|友情链接")},
                         }));
  EXPECT_EQ(rows[1][LinkNumber], "1");
  EXPECT_EQ(rows[1][LinkText], g("好友甲"));
  EXPECT_EQ(rows[6][LinkText], g("图片链接"));
  EXPECT_EQ(rows[8][LinkNumber], "8");
  EXPECT_EQ(rows.size(), 9u);
  // The problem values are marked as they are written; what the lists and colours follow.
  const ResultTable& grid = check->grid();
  // The rows marked in the link-back column are those without a link (3, 4) and those whose
  // request failed (5, 7).
  const std::vector<bool> backMarked = {false, false, false, true, true, true, false, true, false};
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(grid.marked(r, LinkBack), backMarked[static_cast<std::size_t>(r)]) << r;
    EXPECT_EQ(grid.marked(r, LinkBaiduSnapshot),
              !rows[static_cast<std::size_t>(r)][LinkBaiduSnapshot].empty())
        << r;
    EXPECT_FALSE(grid.marked(r, LinkAddress)) << r;
  }

  // The measuring columns of a link row and of the site row.
  for (std::size_t r : {std::size_t{0}, std::size_t{1}}) {
    const std::string address = rows[r][LinkAddress];
    const std::string h = LinkCheck::ownHost(address);
    const standin::SiteFigures f = standin::siteFigures(h);
    SCOPED_TRACE(address);
    EXPECT_EQ(rows[r][LinkBaiduCount], std::to_string(f.baiduSite));
    EXPECT_EQ(rows[r][LinkBaiduSnapshot], f.baiduSnapshot);
    EXPECT_EQ(rows[r][LinkHomeFirst], f.baiduHomeFirst ? g("第一") : g("不在第一"));
    const int rank = standin::siteFigures(address).pageRank;
    EXPECT_EQ(rows[r][LinkPageRank], rank == 10 ? "X" : std::to_string(rank));
    EXPECT_EQ(rows[r][LinkGoogleCount], std::to_string(f.googleSite));
    EXPECT_EQ(rows[r][LinkAlexa], std::to_string(standin::siteFigures(address).alexaRank));
    EXPECT_EQ(rows[r][LinkBaiduRank], "X");
  }
}

TEST_F(LinkRunTest, OptionsOffLeaveTheirColumns) {
  LinkOptions options;
  options.baiduKey = options.google = options.alexa = false;
  auto check = makeCheck(options);
  // The trailing slash is accepted as site input. With Baidu keyword, Google and Alexa off, those
  // three columns stay empty, while the Baidu count is still filled.
  Rows rows = run(*check, host(8, 2) + "/");
  ASSERT_GE(rows.size(), 1u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_FALSE(rows[r][LinkBaiduCount].empty());
    for (int c : {LinkGoogleCount, LinkAlexa, LinkBaiduRank}) EXPECT_EQ(rows[r][c], "");
  }

  options = LinkOptions{};
  options.baidu = options.pageRank = options.alexa = false;
  check->setOptions(options);
  rows = run(*check, host(8, 2));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c : {LinkBaiduCount, LinkBaiduSnapshot, LinkHomeFirst, LinkPageRank})
      EXPECT_EQ(rows[r][c], "");
    // With Alexa off here, but Google on and Baidu keyword left at its default, the Alexa cell
    // reads "-" rather than empty as in the first run.
    EXPECT_EQ(rows[r][LinkAlexa], "-");
    EXPECT_FALSE(rows[r][LinkGoogleCount].empty());
    EXPECT_NE(rows[r][LinkGoogleCount], "-");
  }
}

TEST_F(LinkRunTest, OnlyInternalAndNofollowLeaveTheSiteRow) {
  auto check = makeCheck();
  // This site has only internal and nofollow links, so no link row appears, yet the site row is
  // still measured and the run completes once.
  const Rows rows = run(*check, host(7, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][LinkAddress], url(7, 1));
  EXPECT_EQ(rows[0][LinkBack], "");
  EXPECT_FALSE(rows[0][LinkBaiduCount].empty());
  EXPECT_FALSE(rows[0][LinkBaiduRank].empty());
  EXPECT_EQ(check->completions(), 1);
}

TEST_F(LinkRunTest, BatchGoesOnPastAnUnreachableSite) {
  auto check = makeCheck();
  // The site argument is empty in batch mode; the group holds four hosts, one of them with an
  // upper-case scheme.
  const Rows rows =
      run(*check, "", true, {host(9, 1), host(5, 1), "HTTP://" + host(6, 1), host(7, 1)});
  EXPECT_EQ(check->outcome(), LinkOutcome::Checked);
  // Batch mode raises no notice for the unreachable site, unlike single mode in
  // SingleModeFailuresEndWithAMessage. The current domain ends on the group's last site.
  EXPECT_TRUE(m_ui.notices().empty());
  EXPECT_EQ(m_domain.get(), url(7, 1));
  const auto all = backs(rows);
  ASSERT_EQ(all.size(), 9u + 1u + 3u + 1u);
  EXPECT_EQ(all[9], std::make_pair(url(5, 1), g("请求失败：连接被拒绝")));
  // Each link row is judged against the site row above it: (8,2) links to the first home only.
  EXPECT_EQ(all[10], std::make_pair(url(6, 1), std::string()));
  EXPECT_EQ(all[11], std::make_pair(url(8, 2), g("无链接")));
  EXPECT_EQ(all[12], std::make_pair(url(6, 2), g("有链接|第二首页")));
  EXPECT_EQ(all[13], std::make_pair(url(7, 1), std::string()));
  // Link numbering restarts at 1 under each site row.
  EXPECT_EQ(rows[11][LinkNumber], "1");
  // The unreachable site's row is measured like any site row.
  EXPECT_FALSE(rows[9][LinkPageRank].empty());
}

TEST_F(LinkRunTest, EmptyGroupFinishesWithNothing) {
  auto check = makeCheck();
  // An empty group still ends as Checked and counts one completion.
  const Rows rows = run(*check, "", true, {});
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_EQ(check->outcome(), LinkOutcome::Checked);
  EXPECT_EQ(check->completions(), 1);
}

TEST_F(LinkRunTest, SingleModeFailuresEndWithAMessage) {
  auto check = makeCheck();
  // An empty site ends as NoInput with no rows. An unreachable one leaves only its unmeasured site
  // row. Each raises one notice, and neither counts a completion.
  Rows rows = run(*check, "");
  EXPECT_EQ(check->outcome(), LinkOutcome::NoInput);
  EXPECT_EQ(rows.size(), 0u);
  rows = run(*check, host(5, 1));
  EXPECT_EQ(check->outcome(), LinkOutcome::Unreachable);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][LinkBaiduCount], "");  // no checks ran
  EXPECT_EQ(m_ui.notices(), (std::vector<std::string>{g("请输入查询的域名！"),
                                                      g("该网站无法访问：请求失败：连接被拒绝")}));
  EXPECT_EQ(check->completions(), 0);
}

TEST_F(LinkRunTest, CompletionRunsOnceAndEveryRowIsCheckedOnce) {
  auto check = makeCheck();
  constexpr int kRuns = 15;
  for (int i = 0; i < kRuns; ++i) {
    // Fifteen runs on one check catch a completion counted twice, a link host asked more than
    // once, or a row left with the pending text after the run ends.
    s_sites->resetCounts();
    const Rows rows = run(*check, host(9, 1));
    ASSERT_EQ(check->completions(), i + 1);
    for (int t : {2, 3, 4, 5, 8, 90}) EXPECT_EQ(s_sites->requests(host(8, t)), 1) << t;
    for (const auto& [address, back] : backs(rows))
      EXPECT_NE(back, g("正在查询中...")) << narrowToUtf8(address);
  }
}

TEST_F(LinkRunTest, StopDuringALinkBackCutsItAndEndsTheRun) {
  auto check = makeCheck();
  // Both link-back workers are held on their first rows, so no row after them can be checked
  // before the stop.
  s_sites->hold(host(8, 2));
  // Holding two hosts occupies both link-back workers.
  s_sites->hold(host(8, 3));
  ASSERT_TRUE(check->start({host(9, 1)}).ok());
  ASSERT_TRUE(s_sites->waitHeld(host(8, 2), 30000));
  ASSERT_TRUE(s_sites->waitHeld(host(8, 3), 30000));
  EXPECT_TRUE(check->requestStop());
  // The stop cuts the held requests: idle comes while the sites still hold their replies.
  ASSERT_TRUE(check->waitIdle(30000));
  s_sites->release();
  EXPECT_EQ(check->completions(), 1);
  // A second stop after the run has ended is refused.
  EXPECT_FALSE(check->requestStop());
  // The cut rows read as not checked (not as unreachable), as do the rows after them.
  const Rows rows = check->grid().snapshot();
  EXPECT_EQ(rows[1][LinkBack], "");
  EXPECT_EQ(rows[8][LinkBack], "");
}

TEST_F(LinkRunTest, TheHarvestIsPreparingAndAStopThenEndsTheRunBeforeAnyCheck) {
  auto check = makeCheck();
  s_sites->resetCounts();
  s_sites->hold(host(9, 1));
  ASSERT_TRUE(check->start({host(9, 1)}).ok());
  ASSERT_TRUE(s_sites->waitHeld(host(9, 1), 30000));
  // While the home page is held the run is Preparing, and a second start is refused.
  EXPECT_TRUE(check->state().is(RunState::Preparing));
  EXPECT_FALSE(check->start({host(9, 1)}).ok());
  EXPECT_TRUE(check->requestStop());
  ASSERT_TRUE(check->waitIdle(30000));
  s_sites->release();
  EXPECT_EQ(check->outcome(), LinkOutcome::Stopped);
  // Counts were reset before this run, so zero requests to the link host show that the stop came
  // before any check.
  EXPECT_EQ(s_sites->requests(host(8, 2)), 0);

  // A run whose harvest went through is Running while its checks are held.
  s_sites->hold(host(8, 2));
  ASSERT_TRUE(check->start({host(9, 1)}).ok());
  ASSERT_TRUE(s_sites->waitHeld(host(8, 2), 30000));
  EXPECT_TRUE(check->state().is(RunState::Running));
  EXPECT_TRUE(check->requestStop());
  ASSERT_TRUE(check->waitIdle(30000));
  s_sites->release();
  // A stop while Running still ends as Checked, unlike the Stopped outcome above.
  EXPECT_EQ(check->outcome(), LinkOutcome::Checked);
}

TEST_F(LinkRunTest, ShutdownDuringAHeldFetchReturnsAtOnce) {
  auto check = makeCheck();
  s_sites->hold(host(9, 1));
  ASSERT_TRUE(check->start({host(9, 1)}).ok());
  ASSERT_TRUE(s_sites->waitHeld(host(9, 1), 30000));
  // shutdown cuts the held fetch: idle follows within a second, without a notice, and the outcome
  // is Stopped.
  check->shutdown();
  s_sites->release();
  EXPECT_TRUE(check->waitIdle(1000));
  EXPECT_EQ(check->outcome(), LinkOutcome::Stopped);
  EXPECT_TRUE(m_ui.notices().empty());
}

// ---- veltor-cli links ----

TEST_F(LinkRunTest, CliSingleAndGroup) {
  const std::vector<cli::Command> commands = links::cliCommandsWith(kNoStagger);
  const std::string dataDir = m_dir.string();
  IniFile config(m_dir / "Config.ini");
  // Turning Alexa off in Config.ini makes column 9 of each link line read "-".
  testing::written(config.writeString("LinkCheck", "alexa_Checked", "0"));

  testing::CliResult single =
      testing::runCli(commands, {"links", host(9, 1), "--data-dir", dataDir});
  ASSERT_EQ(single.status, 0) << single.err;
  std::vector<std::string> lines = single.lines();
  // Output is the header line, the site line, one line for each link and a blank line, followed by
  // the problem lines.
  ASSERT_GT(lines.size(), 1u + 9u + 1u) << single.out;
  EXPECT_EQ(lines[0],
            "序号\t友情链接\t链接文字\t友链情况\t百度收录\t百度快照\t首页site\tPR\t谷歌收录\t"
            "Alexa\t百度排名");
  auto site = testing::tabFields(lines[1]);
  ASSERT_EQ(site.size(), 11u);
  EXPECT_EQ(site[0], "");
  EXPECT_EQ(site[1], url(9, 1));
  auto friendRow = testing::tabFields(lines[2]);
  EXPECT_EQ(friendRow[3], "有链接|首页链接");
  EXPECT_EQ(friendRow[9], "-");  // alexa_Checked off
  {
    // Each checked figure is recorded for the link and the site that links to it.
    const auto reader =
        openRunDatabase(StoreLocation::sqliteFile(m_dir / "Veltor.db"), RunDatabase::Use::Read);
    const std::string link = LinkCheck::ownHost(friendRow[1]);
    const std::string siteHost = LinkCheck::ownHost(site[1]);
    // One run is recorded for this link and site pair; its shown values match the printed cells.
    const auto runs =
        reader->subjectRuns(link, siteHost, {"link.back", "link.alexa", "link.bd"}, std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].values.at("link.back").shown, friendRow[3]);
    EXPECT_EQ(runs[0].values.at("link.alexa").shown, "-");
    EXPECT_EQ(runs[0].values.at("link.bd").shown, friendRow[4]);
  }
  EXPECT_EQ(lines[10], "");
  // The problem list: the unreachable rows and the two without a link back at least.
  bool listsF = false;
  for (std::size_t i = 11; i < lines.size(); ++i)
    if (lines[i].starts_with(url(8, 6) + " ")) listsF = true;
  EXPECT_TRUE(listsF) << single.out;

  testing::written(config.writeString("Default", "Domain", "g"));
  // Default/Domain names the group g, whose hosts are listed comma-separated under Domain. The
  // unreachable site stays in the output and tops the problem list.
  testing::written(config.writeString("Domain", "g", host(5, 1) + "," + host(7, 1)));
  testing::CliResult group = testing::runCli(commands, {"links", "--group", "--data-dir", dataDir});
  ASSERT_EQ(group.status, 0) << group.err;
  lines = group.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(testing::tabFields(lines[1])[3], "请求失败：连接被拒绝");
  EXPECT_EQ(testing::tabFields(lines[2])[1], url(7, 1));
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(lines[4].starts_with(url(5, 1) + " ")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with(" 友链情况：请求失败：连接被拒绝；")) << lines[4];

  const testing::CliResult json =
      testing::runCli(commands, {"links", host(7, 1), "--json", "--data-dir", dataDir});
  ASSERT_EQ(json.status, 0);
  ASSERT_EQ(json.lines().size(), 2u);
  // JSON output gives one object per grid row followed by one problem object.
  EXPECT_TRUE(json.lines()[0].starts_with("{\"number\":\"\",\"link\":\"" + url(7, 1)));
  EXPECT_TRUE(json.lines()[1].starts_with("{\"problem\":"));
}

TEST_F(LinkRunTest, CliFailuresAndUsage) {
  const std::vector<cli::Command> commands = links::cliCommandsWith(kNoStagger);
  const std::string dataDir = m_dir.string();
  const testing::CliResult down =
      testing::runCli(commands, {"links", host(5, 1), "--data-dir", dataDir});
  EXPECT_EQ(down.status, 1);
  EXPECT_TRUE(down.out.empty());
  EXPECT_NE(down.err.find("该网站无法访问：请求失败：连接被拒绝"), std::string::npos);
  // A run that fails exits with 1 and writes only to err. Missing site input, or a site given
  // together with --group, exits with 2. An empty site argument is a run ending NoInput and also
  // exits with 1.
  EXPECT_EQ(testing::runCli(commands, {"links", "--data-dir", dataDir}).status, 2);
  EXPECT_EQ(testing::runCli(commands, {"links", "a.cn", "--group", "--data-dir", dataDir}).status,
            2);
  EXPECT_EQ(testing::runCli(commands, {"links", "", "--data-dir", dataDir}).status, 1);
}

}  // namespace
}  // namespace veltor
