// The ranking position on the shipped catalogue's result pages, and the keyword ranking's workers,
// against the in-process stand-in.

#include "rank/keyword_rank.h"
#include "config/config_layout.h"
#include "fetch/page_fetcher.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/request_log.h"
#include "rank/rank_keys.h"
#include "recording_ui.h"
#include "seeded_numbers.h"
#include "services/result_position.h"
#include "services/service_hosts.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class KeywordRankTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-rank");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_hosts = ServiceHosts::load(m_dir / "Services.ini");
    s_server->resetCounts();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string position(RankEngine engine, std::string_view domain, std::string_view keyword) {
    // The engine's entries as shipped: a wrong path, charset or pattern there fails here.
    const auto lookups = rankLookups(m_hosts);
    const RankLookups& pages = lookups[static_cast<std::size_t>(engine)];
    const std::string d(domain);
    return rankOutcome(PageFetcher(m_http), d, pages.first, pages.second ? &*pages.second : nullptr,
                       {d, std::string(keyword)})
        .valueOr();
  }

  // Calls HOOK on the writing worker's thread after every cell write of a run.
  static void onEveryWrite(KeywordRank& rank, std::function<void()> hook) {
    rank.table().setNotifier([&rank, hook = std::move(hook)] {
      rank.table().takeChanges();
      hook();
    });
  }

  static std::vector<std::string> column(const KeywordRank& rank, int column) {
    std::vector<std::string> cells;
    for (int row = 0; row < rank.table().rowCount(); ++row)
      cells.push_back(rank.table().cell(row, column));
    return cells;
  }

  fs::path m_dir;
  ServiceHosts m_hosts;
  HttpClient m_http;
  testing::RecordingUi m_ui;
};

TEST_F(KeywordRankTest, RankPositionCountsEntriesOfOneOrTwoPages) {
  struct Case {
    RankEngine engine;
    std::string domain;
    std::string keyword;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {RankEngine::Baidu, "at3.rank.test", "seo", "3"},
      // Letter case of the domain does not matter.
      {RankEngine::Baidu, "AT3.Rank.Test", "seo", "3"},
      // Page 2 continues from the entries page 1 really held: 97 of them, then the fifth.
      {RankEngine::Baidu, standin::rankHost(105), "short", "102"},
      {RankEngine::Google, standin::rankHost(105), "short", "102"},
      {RankEngine::Sogou, standin::rankHost(105), "short", "102"},
      {RankEngine::Yahoo, standin::rankHost(15), "short", "12"},
      {RankEngine::Soso, standin::rankHost(15), "short", "12"},
      {RankEngine::Youdao, standin::rankHost(15), "short", "12"},
      {RankEngine::Sogou, standin::rankHost(200), "seo", "200"},
      {RankEngine::Google, standin::rankHost(201), "seo", "X"},
      {RankEngine::Yahoo, standin::rankHost(20), "seo", "20"},
      {RankEngine::Youdao, standin::rankHost(21), "seo", "X"},
      // Bing reads its first page only.
      {RankEngine::Bing, standin::rankHost(10), "seo", "10"},
      {RankEngine::Bing, standin::rankHost(11), "seo", "X"},
      // Entries show the domain only with the keyword in bold.
      {RankEngine::Baidu, "at7.rank.test", "rank", "7"},
      {RankEngine::Yahoo, "at7.rank.test", "rank", "7"},
      {RankEngine::Sogou, "at7.rank.test", "rank", "7"},
      {RankEngine::Soso, "at7.rank.test", "rank", "7"},
      {RankEngine::Google, "at7.rank.test", "rank", "7"},
      {RankEngine::Bing, "at7.rank.test", "rank", "7"},
      {RankEngine::Youdao, "at7.rank.test", "rank", "7"},
      // A one-byte domain is never found, however often its byte occurs in an entry.
      {RankEngine::Baidu, "a", "seo", "X"},
      {RankEngine::Baidu, "", "seo", "X"},
      // A failed fetch reads as a page without entries.
      {RankEngine::Baidu, "at3.rank.test", std::string(standin::kRankFaultKeyword), "X"},
      {RankEngine::Bing, "at3.rank.test", std::string(standin::kRankFaultKeyword), "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rankProfile(c.engine).code + " " + c.domain + " " + c.keyword);
    EXPECT_EQ(position(c.engine, c.domain, c.keyword), c.expected);
  }
}

TEST(RankPositionEntries, BoldRemovedBeforeTheMoreThanOneByteTest) {
  EXPECT_TRUE(entryHoldsDomain("<cite>www.<B>seo</B>site.cn/</cite>", "seositE.cn"));
  EXPECT_TRUE(entryHoldsDomain("<cite>blog.seosite.cn.example/</cite>", "seosite.cn"));
  EXPECT_FALSE(entryHoldsDomain("<cite>www.other.cn/</cite>", "seosite.cn"));
  EXPECT_FALSE(entryHoldsDomain("aaaa", "a"));
  EXPECT_TRUE(entryHoldsDomain("ab", "ab"));
  // Chinese patterns match in GBK pages.
  const std::string page =
      gbk("<span class=\"l\">x.cn - <a>预览</a></span><span class=\"l\">y.cn "
          "- <a>预览</a></span>");
  const auto entries = rankEntries(page, Catalogue::shipped()->find("youdao.results")->pattern);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entryHoldsDomain(entries[1], "y.cn"));
}

// The domain test against its rule spelled out with the narrow helpers: "<b>" removed, then
// "</b>" from what is left, then a search without regard to case. Random texts over the letters
// of the markers, where one removal can make or break an occurrence of the other; every other
// domain is a plausible one (no "</>"), which the quick test looks at first.
TEST(RankPositionEntries, DomainTestFollowsTheRemovalOrder) {
  const std::string letters = "<>/bBx.c";
  const std::string hostLetters = "bBxX.c";
  testing::SeededNumbers next(99);
  for (int round = 0; round < 20000; ++round) {
    std::string entry(next() % 24, ' ');
    for (char& c : entry) c = letters[next() % letters.size()];
    std::string domain(2 + next() % 3, ' ');
    const std::string& pool = round % 2 ? letters : hostLetters;
    for (char& c : domain) c = pool[next() % pool.size()];
    const std::string plain = removeAllNoCase(removeAllNoCase(entry, "<b>"), "</b>");
    ASSERT_EQ(entryHoldsDomain(entry, domain), containsNoCase(plain, domain))
        << entry << " / " << domain;
  }
  EXPECT_TRUE(entryHoldsDomain("x.c</<B>b>om", "x.com"));
  EXPECT_TRUE(entryHoldsDomain("<a>b<b>b</b>.cn</a>", "bb.cn"));
  EXPECT_FALSE(entryHoldsDomain("<a>b<i>b</i>.cn</a>", "bb.cn"));
}

// Every domain of a list looked for on the same entries at once gives what each domain looked for
// on its own gives: a few domains and a list long enough to be looked for in one walk, over random
// entries where domains overlap, nest and share their starts, with a Chinese character among them.
// Plausible domains (no "</>", either letter case) are also walked over the entries as they stand
// when those hold no bold tag, and when all are four characters or longer, searched by skipping
// (with some of them put into the entries, in another letter case, so that most rounds find some;
// one domain of a single Chinese character among long ones is still sought).
TEST(RankPositionEntries, ManyDomainsAtOnceAsEachAlone) {
  const std::vector<std::string> pieces = {"<", ">", "/", "b",   "B",    "x",
                                           "X", ".", "c", "<b>", "</B>", gbk("中")};
  const std::vector<std::string> hostPieces = {"b", "B", "x", "X", ".", "c", gbk("中")};
  struct Lists {
    std::size_t count;
    std::size_t shortest;       // pieces
    bool plausible;             // hosts only
    bool oneCharacter = false;  // the first domain is one Chinese character
  };
  testing::SeededNumbers next(7);
  for (const Lists lists : {Lists{3, 1, false}, Lists{40, 1, false}, Lists{41, 1, true},
                            Lists{41, 4, true}, Lists{9, 6, true}, Lists{12, 5, true, true}}) {
    const std::vector<std::string>& pool = lists.plausible ? hostPieces : pieces;
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> domains(lists.count);
      for (std::string& domain : domains)
        for (std::size_t n = lists.shortest + next() % 4; n > 0; --n)
          domain += pool[next() % pool.size()];
      if (lists.oneCharacter) domains[0] = gbk("中");
      std::vector<std::string> entries(1 + next() % 12);
      for (std::string& entry : entries) {
        for (std::size_t n = next() % 30; n > 0; --n) {
          entry += pieces[next() % pieces.size()];
          if (lists.shortest > 1 && next() % 16 == 0) {
            std::string planted = domains[next() % domains.size()];
            for (char& c : planted)
              if (c == 'x' || c == 'X' || c == 'b' || c == 'B') c ^= next() % 2 ? 0x20 : 0;
            entry += planted;
          }
        }
      }
      std::vector<std::size_t> alone;
      for (const std::string& domain : domains) {
        std::size_t first = 0;
        for (std::size_t k = 0; k < entries.size() && first == 0; ++k)
          if (entryHoldsDomain(entries[k], domain)) first = k + 1;
        alone.push_back(first);
      }
      ASSERT_EQ(firstEntriesHolding(entries, domains), alone) << lists.count << " " << round;
    }
  }
}

TEST_F(KeywordRankTest, PairsFillTheGridDomainMajorAndBothWorkersFillTheirColumns) {
  KeywordRank rank(m_http, m_hosts);
  const RankRequest request{{standin::rankHost(2), standin::rankHost(150)},
                            {"seo", "short", std::string(standin::kRankFaultKeyword)}};
  ASSERT_TRUE(rank.start(request).ok());
  EXPECT_EQ(rank.state().get(), RunState::Running);
  ASSERT_TRUE(rank.waitIdle(60000));

  const auto grid = rank.table().snapshot();
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(rank.table().header(), rankHeader());
  const std::vector<std::vector<std::string>> expected = {
      {"at2.rank.test", "seo", "2", "2", "", "", "", "", ""},
      {"at2.rank.test", "short", "2", "2", "", "", "", "", ""},
      {"at2.rank.test", "fault", "X", "X", "", "", "", "", ""},
      {"at150.rank.test", "seo", "150", "150", "", "", "", "", ""},
      {"at150.rank.test", "short", "147", "147", "", "", "", "", ""},
      {"at150.rank.test", "fault", "X", "X", "", "", "", "", ""},
  };
  for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(grid[row], expected[row]);
  EXPECT_EQ(s_server->requestCount(standin::Service::YahooSearch), 0);
}

// Every domain of the list is looked for on the pages of a keyword asked once; a row that reads a
// page another row asked says why a value is missing just as that row does.
TEST_F(KeywordRankTest, EachResultPageIsAskedOncePerRun) {
  const auto at = [](int position) { return standin::rankHost(position); };
  const std::string fault(standin::kRankFaultKeyword);
  const std::string blocked(standin::kRankBlockedKeyword);
  // A domain not among the results says how many the pages held ("seo": two pages of 100).
  const auto notAmong = [](int results) {
    return gbk("不在前") + std::to_string(results) + gbk("名");
  };
  const std::string noReply = failureReason(HttpError::NoReply, 0);
  const std::string& verification = verificationPageReason();
  struct Case {
    std::string name;
    std::vector<std::string> domains;
    std::vector<std::string> keywords;
    long requests;  // Baidu's, two pages per keyword at most
    std::vector<std::string> cells;
    std::vector<std::string> reasons;
    std::size_t logged;  // failed requests in the request log
  };
  const std::vector<Case> cases = {
      {"domains on either page and on none",
       {at(2), at(150), at(3), at(250)},
       {"seo", "short"},
       4,
       {"2", "2", "150", "147", "3", "3", "X", "X"},
       {"", "", "", "", "", "", notAmong(200), notAmong(197)},
       0},
      {"a domain or keyword twice",
       {at(1), at(1)},
       {"seo", "seo"},
       1,
       {"1", "1", "1", "1"},
       {"", "", "", ""},
       0},
      {"a failed page",
       {at(1), at(2)},
       {fault, "seo"},
       2,
       {"X", "1", "X", "2"},
       {noReply, "", noReply, ""},
       1},
      {"a verification page",
       {at(1), at(2)},
       {blocked},
       1,
       {"X", "X"},
       {verification, verification},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_server->resetCounts();
    HttpClient http;
    KeywordRank rank(http, m_hosts);
    rank.setSwitches({true, false, false, false, false, false, false});
    ASSERT_TRUE(rank.start({c.domains, c.keywords}).ok());
    ASSERT_TRUE(rank.waitIdle(60000));
    EXPECT_EQ(s_server->requestCount(standin::Service::BaiduSearch), c.requests);
    EXPECT_EQ(column(rank, BaiduColumn), c.cells);
    std::vector<std::string> reasons;
    for (int row = 0; row < rank.table().rowCount(); ++row)
      reasons.push_back(rank.table().reason(row, BaiduColumn));
    EXPECT_EQ(reasons, c.reasons);
    EXPECT_EQ(http.requestLog().size(), c.logged);
  }
}

// The pages belong to one run: a stop leaves the rows after it empty, and the next run asks again.
TEST_F(KeywordRankTest, StopMidRunLeavesLaterRowsAndTheNextRunAsksAgain) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches({true, false, false, false, false, false, false});
  onEveryWrite(rank, [&] {
    if (!rank.table().cell(3, BaiduColumn).empty()) rank.requestStop();
  });
  const RankRequest request{{"at1.rank.test", "at2.rank.test"}, {"a", "b", "c"}};
  ASSERT_TRUE(rank.start(request).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_EQ(column(rank, BaiduColumn), (std::vector<std::string>{"1", "1", "1", "2", "", ""}));
  EXPECT_EQ(s_server->requestCount(standin::Service::BaiduSearch), 3);

  rank.table().setNotifier({});
  ASSERT_TRUE(rank.start(request).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_EQ(column(rank, BaiduColumn), (std::vector<std::string>{"1", "1", "1", "2", "2", "2"}));
  EXPECT_EQ(s_server->requestCount(standin::Service::BaiduSearch), 6);
}

TEST_F(KeywordRankTest, BlankLinesAreNoPairs) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches({true, false, false, false, false, false, false});
  ASSERT_TRUE(rank.start({{"", " at1.rank.test\t", "  "}, {"\t", "a", ""}}).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  ASSERT_EQ(rank.table().rowCount(), 1);
  EXPECT_EQ(rank.table().cell(0, DomainColumn), "at1.rank.test");
  EXPECT_EQ(rank.table().cell(0, KeywordColumn), "a");
  EXPECT_EQ(rank.start({{" "}, {"a"}}).message(), gbk("请输入查询的域名！"));
}

TEST_F(KeywordRankTest, EmptyListsAreRefusedWithTheirMessages) {
  KeywordRank rank(m_http, m_hosts);
  const StartResult noDomains = rank.start({{}, {"seo"}});
  const StartResult noKeywords = rank.start({{"a.cn"}, {}});
  EXPECT_FALSE(noDomains.ok());
  EXPECT_FALSE(noKeywords.ok());
  EXPECT_EQ((std::vector<std::string>{noDomains.message(), noKeywords.message()}),
            (std::vector<std::string>{gbk("请输入查询的域名！"), gbk("请输入查询的关键词！")}));
  EXPECT_EQ(noKeywords.title(), gbk("提示"));
  EXPECT_EQ(rank.table().rowCount(), 0);
  EXPECT_EQ(rank.state().get(), RunState::Idle);
}

TEST_F(KeywordRankTest, OnlyYahooTickedEndsWhenTheFirstWorkerDoes) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches({false, false, true, false, false, false, false});
  std::atomic<int> writes{0};
  RunState stateAtLastWrite = RunState::Idle;
  onEveryWrite(rank, [&] {
    if (rank.table().cell(3, YahooColumn).empty()) return;
    if (writes.fetch_add(1) == 0) stateAtLastWrite = rank.state().get();
  });
  ASSERT_TRUE(rank.start({{"at1.rank.test", "at12.rank.test"}, {"seo", "short"}}).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  // The second worker had nothing to ask; the run was still going when the last cell came.
  EXPECT_EQ(stateAtLastWrite, RunState::Running);
  EXPECT_EQ(column(rank, YahooColumn), (std::vector<std::string>{"1", "1", "12", "9"}));
  EXPECT_EQ(column(rank, GoogleColumn), (std::vector<std::string>(4)));
  EXPECT_EQ(s_server->requestCount(standin::Service::GoogleSearch), 0);
  EXPECT_EQ(s_server->requestCount(standin::Service::BingSearch), 0);
}

TEST_F(KeywordRankTest, StopLeavesLaterCellsEmptyAndTheRunCanStartAgain) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches({true, false, false, false, false, false, false});
  onEveryWrite(rank, [&] {
    if (!rank.table().cell(0, BaiduColumn).empty()) rank.requestStop();
  });
  const RankRequest request{{"at1.rank.test"}, {"a", "b", "c", "d"}};
  ASSERT_TRUE(rank.start(request).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_EQ(column(rank, BaiduColumn), (std::vector<std::string>{"1", "", "", ""}));
  // A start while idle starts afresh; one while running is refused, and the stop is asked.
  rank.table().setNotifier({});
  ASSERT_TRUE(rank.start(request).ok());
  EXPECT_FALSE(rank.start(request).ok());
  EXPECT_TRUE(rank.requestStop());
  EXPECT_TRUE(rank.state().is(RunState::Stopping) || rank.state().is(RunState::Idle));
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_FALSE(rank.requestStop());
}

// A stop cuts the held searches of both workers at once; the cut cells stay empty.
TEST_F(KeywordRankTest, StopCutsHeldSearches) {
  KeywordRank rank(m_http, m_hosts);
  s_server->holdReplies();
  const RankRequest request{{"at1.rank.test"}, {std::string(standin::kHeldDomain), "a"}};
  ASSERT_TRUE(rank.start(request).ok());
  ASSERT_TRUE(s_server->waitForHeld(2));
  EXPECT_TRUE(rank.requestStop());
  EXPECT_TRUE(rank.waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  EXPECT_EQ(column(rank, BaiduColumn), (std::vector<std::string>{"", ""}));
}

TEST_F(KeywordRankTest, ResetDuringARunSearchesLaterRowsWithBaiduAndGoogle) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches({false, false, true, false, false, false, false});
  std::atomic<bool> reset{false};
  onEveryWrite(rank, [&] {
    if (!rank.table().cell(0, YahooColumn).empty() && !reset.exchange(true))
      rank.setSwitches(resetSwitches());
  });
  ASSERT_TRUE(rank.start({{"at5.rank.test"}, {"a", "b", "c"}}).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_EQ(column(rank, YahooColumn), (std::vector<std::string>{"5", "", ""}));
  EXPECT_EQ(column(rank, BaiduColumn), (std::vector<std::string>{"", "5", "5"}));
}

TEST_F(KeywordRankTest, RowsAreReportedOnceInGridOrder) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches(allSwitches(true));
  std::vector<int> rows;
  std::vector<std::string> baiduAtReport;
  rank.setRowFinished([&](int row) {
    rows.push_back(row);
    baiduAtReport.push_back(rank.table().cell(row, BaiduColumn));
  });
  ASSERT_TRUE(rank.start({{"at4.rank.test", "at9.rank.test"}, {"x", "y", "z"}}).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(baiduAtReport, (std::vector<std::string>{"4", "4", "4", "9", "9", "9"}));
}

TEST_F(KeywordRankTest, DoubleClickAddresses) {
  KeywordRank rank(m_http, m_hosts);
  rank.setSwitches(allSwitches(false));
  const std::string keyword = gbk("网站 优化");
  ASSERT_TRUE(rank.start({{"www.a.cn"}, {keyword}}).ok());
  ASSERT_TRUE(rank.waitIdle(60000));
  const auto base = [&](const char* kind) { return m_hosts.base(kind); };
  const std::string utf8 = "%E7%BD%91%E7%AB%99%20%E4%BC%98%E5%8C%96";
  EXPECT_EQ(rank.resultPageUrl(0, DomainColumn), "http://www.a.cn");
  EXPECT_EQ(rank.resultPageUrl(0, BaiduColumn), base("BaiduSearch") + "/s?ie=utf-8&wd=" + utf8);
  EXPECT_EQ(rank.resultPageUrl(0, GoogleColumn),
            base("GoogleSearch") + "/search?hl=zh-CN&q=" + keyword);
  EXPECT_EQ(rank.resultPageUrl(0, YahooColumn),
            base("YahooSearch") + "/s?pid=hp&v=web&b=0&p=" + keyword);
  EXPECT_EQ(rank.resultPageUrl(0, SogouColumn), base("SogouSearch") + "/web?query=" + keyword);
  EXPECT_EQ(rank.resultPageUrl(0, SosoColumn),
            base("SosoSearch") + "/q?ie=utf-8&pid=s.idx&cid=s.idx&w=" + utf8);
  EXPECT_EQ(rank.resultPageUrl(0, BingColumn), base("BingSearch") + "/search?q=" + utf8);
  EXPECT_EQ(rank.resultPageUrl(0, YoudaoColumn), base("YoudaoSearch") + "/search?q=" + keyword);
  for (const auto& [row, col] : std::vector<std::pair<int, int>>{
           {-1, BaiduColumn}, {1, BaiduColumn}, {1, DomainColumn}, {0, KeywordColumn}, {0, 9}})
    EXPECT_EQ(rank.resultPageUrl(row, col), "") << row << "," << col;
}

TEST_F(KeywordRankTest, BingKeywordGoesOutAsPercentEncodedUtf8) {
  const std::string keyword = gbk("排名");
  const auto lookups = rankLookups(m_hosts);
  const RankLookups& bing = lookups[static_cast<std::size_t>(RankEngine::Bing)];
  EXPECT_EQ(bing.first.url({{}, keyword}),
            m_hosts.base("BingSearch") + "/search?q=%E6%8E%92%E5%90%8D");
  EXPECT_FALSE(bing.second);
  const RankLookups& baidu = lookups[static_cast<std::size_t>(RankEngine::Baidu)];
  EXPECT_EQ(baidu.first.url({{}, keyword}),
            m_hosts.base("BaiduSearch") + "/s?rn=100&q1=" + keyword);
  ASSERT_TRUE(baidu.second);
  EXPECT_EQ(baidu.second->url({{}, keyword}),
            m_hosts.base("BaiduSearch") + "/s?rn=100&pn=100&q1=" + keyword);
  // The Chinese keyword reaches a UTF-8 engine and a GBK engine whole.
  EXPECT_EQ(position(RankEngine::Bing, "at3.rank.test", keyword), "3");
  EXPECT_EQ(position(RankEngine::Sogou, "at3.rank.test", keyword), "3");
}

TEST(KeywordRankPieces, NoticeAndSettings) {
  const std::string& notice = rankNotice();
  EXPECT_EQ(notice.find("\r\n"), std::string::npos);
  EXPECT_EQ(notice.substr(0, gbk("关键词排名查询说明：").size() + 2),
            gbk("关键词排名查询说明：") + "\n\r");
  EXPECT_TRUE(notice.ends_with(gbk("超出查询范围均返回结果“X”。")));

  ConfigValues values;
  EXPECT_EQ(readRankSwitches(values), resetSwitches());
  const RankSwitches mixed{false, true, true, false, true, false, true};
  storeRankSwitches(values, mixed);
  EXPECT_EQ(readRankSwitches(values), mixed);
  EXPECT_FALSE(values.flag(RankKeys::KwpBd));
  EXPECT_TRUE(values.flag(RankKeys::KwpYd));
}

}  // namespace
}  // namespace veltor
