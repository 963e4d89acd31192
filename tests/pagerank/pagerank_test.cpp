// The PageRank batch and its server tool against the in-process stand-in, with the pauses toward
// the service shortened to nothing, and veltor-cli pr.

#include "pagerank/pagerank_batch.h"
#include "pagerank/pagerank_cli.h"

#include "core/text_list.h"
#include "fetch/extract.h"
#include "figures.h"
#include "links_figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"

#include "cli_run.h"
#include "recording_ui.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Zero pauses toward the service, so runs finish quickly.
constexpr PageRankPauses kNoPauses{0ms, 0ms};

std::string expectedRank(const std::string& domain) {
  return std::to_string(standin::siteFigures(domain).pageRank);
}

// The verdict the grid should hold: the standin server's citation without its <b> tags, or "X"
// when it has none, judged by Verdict.
std::string expectedVerdict(const std::string& domain) {
  std::string citation = standin::infoCitation(domain);
  citation = citation.empty() ? "X" : removeAll(removeAll(citation, "<b>"), "</b>");
  return PageRankBatch::Verdict(domain, citation);
}

// Read as bytes, so GBK text and \r\n ends stay as written.
std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// A list of N domains, "http://" on every other line.
std::string numberedList(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i % 2 ? "http://d" : "d") + std::to_string(i) + ".test\n";
  return text;
}

TEST(PageRankRules, Verdicts) {
  const std::string real = gbk("真实");
  struct Case {
    const char* domain;
    const char* citation;
    std::string verdict;
  };
  const Case cases[] = {
      {"shop.example.com", "shop.example.com/", real},
      {"shop.example.com", "www.shop.example.com/", real},
      {"www.shop.example.com", "shop.example.com/", real},
      {"shop.example.com", "shop.example.com", real},
      {"www.shop.example.com", "shop.example.com", real},
      {"shop.example.com", "www.shop.example.com", real},
      {"shop.example.com", "example.com/", gbk("可能劫持了") + "example.com/" + gbk("的PR")},
      {"shop.example.com", "X", gbk("谷歌服务器中无该域名数据")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageRankBatch::Verdict(c.domain, c.citation), c.verdict)
        << c.domain << " " << c.citation;
}

// serverValue reads the digits after "Rank_1:1:", prefix in any case. In these cases 10 and a page
// without the prefix give "X", and an empty reply gives an empty value.
TEST(PageRankRules, ServerValues) {
  const std::pair<const char*, const char*> cases[] = {{"Rank_1:1:5\n", "5"},  {"RANK_1:1:0", "0"},
                                                       {"Rank_1:1:10\n", "X"}, {"", ""},
                                                       {"<html>", "X"},        {"Rank_1:1:9", "9"}};
  for (const auto& [reply, value] : cases)
    EXPECT_EQ(PageRankBatch::serverValue(reply), value) << reply;
}

TEST(PageRankRules, ListsAndTheLargeBatchLimit) {
  // The scheme goes from the start of each line in any case; paths stay.
  EXPECT_EQ(PageRankBatch::stripHttp("HTTP://a.test\nHttp://b.test/x\nc.test"),
            "a.test\nb.test/x\nc.test");
  // Blank lines count: "a\n\nb" is three.
  EXPECT_EQ(PageRankBatch::lineCount("a\n\nb"), 3);
  // Copy and export use the result file only above 10,000 domains.
  EXPECT_FALSE(PageRankBatch::copyUsesFile(numberedList(10000)));
  EXPECT_TRUE(PageRankBatch::copyUsesFile(numberedList(10001)));
}

// StandinTest supplies s_server, which the tests share. Each test gets a fresh folder whose
// Services.ini points at it.
class PageRankTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-pagerank");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  PageRankAddresses addresses() const {
    return PageRankAddresses::fromHosts(ServiceHosts::load(m_dir / "Services.ini"));
  }
  // Addresses where nothing listens: every request fails at once.
  static PageRankAddresses deadAddresses() { return {"http://127.0.0.1:1", "http://127.0.0.1:1"}; }

  fs::path m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
};

// Nine lines give eight rows: the blank line is dropped, and rows are numbered from 1 with rank
// and verdict each.
TEST_F(PageRankTest, GridWithRanksAndVerdicts) {
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  // The blank line is no domain: it is skipped.
  const std::vector<std::string> domains = {"pr3.test",   "shop.pr5.test", "noinfo.test",
                                            "pr10.test",  "www.pr2.test",  "wwwcite.test",
                                            "other.test", "noslash.test"};
  const std::string input =
      "HTTP://pr3.test\n\nhttp://shop.pr5.test\nnoinfo.test\npr10.test\n"
      "www.pr2.test\nwwwcite.test\nhttp://other.test\nnoslash.test\n";
  // start takes the list text and the truth switch; ok() says the run began.
  ASSERT_TRUE(batch.start({input, true}).ok());
  EXPECT_EQ(PageRankBatch::stripHttp(input),
            "pr3.test\n\nshop.pr5.test\nnoinfo.test\npr10.test\nwww.pr2.test\nwwwcite.test\n"
            "other.test\nnoslash.test\n");
  // Waits up to 60 seconds for the run to end.
  ASSERT_TRUE(batch.waitIdle(60000));
  const ResultTable& grid = batch.grid();
  ASSERT_EQ(grid.rowCount(), static_cast<int>(domains.size()));
  EXPECT_EQ(grid.header(), PageRankBatch::header());
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const int row = static_cast<int>(i);
    EXPECT_EQ(grid.row(row),
              (std::vector<std::string>{std::to_string(row + 1), domains[i],
                                        expectedRank(domains[i]), expectedVerdict(domains[i])}))
        << domains[i];
  }
  EXPECT_EQ(grid.cell(1, PrVerdict), gbk("可能劫持了") + "pr5.test/" + gbk("的PR"));
  EXPECT_EQ(grid.cell(2, PrVerdict), gbk("谷歌服务器中无该域名数据"));
  EXPECT_EQ(grid.cell(4, PrVerdict), gbk("真实"));
  EXPECT_EQ(grid.cell(3, PrRank), "10");
  // followRow points at the last row worked.
  EXPECT_EQ(batch.followRow(), static_cast<int>(domains.size()) - 1);
  // copyText writes "<domain> PR<rank>" lines ending in \r\n and closes with the GBK trailer.
  EXPECT_TRUE(batch.copyText().starts_with("pr3.test PR3\r\nshop.pr5.test PR"));
  EXPECT_TRUE(batch.copyText().ends_with("noslash.test PR" + expectedRank("noslash.test") + "\r\n" +
                                         gbk("以上数据通过[Veltor]查询")));
  // Small lists leave no result file.
  EXPECT_FALSE(fs::exists(batch.resultFile()));
}

// With truth off the verdict column stays empty. An empty list starts and ends with no rows.
TEST_F(PageRankTest, WithoutTruthVerdictsStayEmptyAndEmptyListEndsAtOnce) {
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  ASSERT_TRUE(batch.start({"pr4.test\nshop.pr4.test", false}).ok());
  ASSERT_TRUE(batch.waitIdle(60000));
  EXPECT_EQ(batch.grid().row(1),
            (std::vector<std::string>{"2", "shop.pr4.test", expectedRank("shop.pr4.test"), ""}));
  ASSERT_TRUE(batch.start({"", true}).ok());
  ASSERT_TRUE(batch.waitIdle(60000));
  EXPECT_EQ(batch.grid().rowCount(), 0);
}

// The callback runs on worker threads, so its counters are guarded. The first row to finish asks
// the stop, sees Stopping, and has a new start refused.
TEST_F(PageRankTest, StopEndsEachWorkerAfterItsRow) {
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  std::mutex mutex;
  int finished = 0;
  int afterStop = -1;
  batch.setRowFinished([&](int) {
    std::lock_guard lock(mutex);
    ++finished;
    if (afterStop < 0) {
      EXPECT_TRUE(batch.requestStop());
      EXPECT_TRUE(batch.state().is(RunState::Stopping));
      EXPECT_FALSE(batch.start({"a.test", false}).ok());  // no second run while one ends
      afterStop = 0;
    } else {
      ++afterStop;
    }
  });
  // 40 domains with truth on, so each row asks both services.
  ASSERT_TRUE(batch.start({numberedList(40), true}).ok());
  ASSERT_TRUE(batch.waitIdle(60000));
  // Only the row the other worker was on may finish after the stop.
  EXPECT_LE(afterStop, 1);
  int ranked = 0;
  for (int row = 0; row < 40; ++row)
    if (!batch.grid().cell(row, PrRank).empty()) ++ranked;
  // Exactly as many rows have a rank as the callback reported finished.
  EXPECT_EQ(ranked, finished);
  EXPECT_TRUE(batch.state().is(RunState::Idle));
}

// A stop cuts the rows' held requests at once: the batch is idle while the stand-in still holds
// them.
TEST_F(PageRankTest, StopCutsHeldRequests) {
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  // The standin server keeps its replies until releaseReplies.
  s_server->holdReplies();
  // Two rows of the held domain occupy the workers; pr3.test is the third row.
  ASSERT_TRUE(batch
                  .start({std::string(standin::kHeldDomain) + "\n" +
                              std::string(standin::kHeldDomain) + "\npr3.test",
                          true})
                  .ok());
  // Waits until both requests are held, so the stop comes while they are in flight.
  ASSERT_TRUE(s_server->waitForHeld(2));
  EXPECT_TRUE(batch.requestStop());
  EXPECT_TRUE(batch.waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();
  // pr3.test was never asked.
  EXPECT_EQ(batch.grid().cell(2, PrRank), "") << "no row after the stop was asked";
}

// The verdict "no data on the server" comes only from a result page that says so: when the page
// was not had, the verdict is absent and its tip tells why.
TEST_F(PageRankTest, VerdictOnlyFromAPageThatWasHad) {
  // Only the search address is dead, so the toolbar rank still arrives.
  PageRankAddresses unreachableSearch = addresses();
  unreachableSearch.googleSearch = "http://127.0.0.1:1";
  PageRankBatch batch(m_http, unreachableSearch, m_domain, m_ui, m_dir, kNoPauses);
  ASSERT_TRUE(batch.start({"pr3.test", true}).ok());
  ASSERT_TRUE(batch.waitIdle(60000));
  EXPECT_EQ(batch.grid().cell(0, PrRank), "3");
  EXPECT_EQ(batch.grid().cell(0, PrVerdict), "X");
  // The reason is the GBK text for a refused connection.
  EXPECT_EQ(batch.grid().reason(0, PrVerdict), gbk("请求失败：连接被拒绝"));
}

// A changed toolbar reply or search page is "X" with its reason, never a rank and never "no data on
// the server"; the service's own notice still says there is none.
TEST_F(PageRankTest, ChangedPagesGiveNoRankAndNoVerdict) {
  // setChangedService makes the standin server answer one service with a changed page;
  // Service::Count afterwards restores normal replies.
  struct Case {
    standin::Service service;
    std::string domain;
    std::string rank;
    std::string verdict;
    std::string reason;  // of the "X"
  };
  // A changed toolbar reply makes the rank "X" while the verdict still comes, and a changed search
  // page makes the verdict "X". noinfo.test's page still says there is no data, so that verdict
  // stands with no reason.
  const Case cases[] = {
      {standin::Service::PageRank, "pr3.test", "X", gbk("真实"), "pagerank.rank"},
      {standin::Service::GoogleSearch, "pr3.test", "3", "X", "google.info"},
      {standin::Service::GoogleSearch, "noinfo.test", expectedRank("noinfo.test"),
       gbk("谷歌服务器中无该域名数据"), ""},
  };
  for (const Case& c : cases) {
    s_server->setChangedService(c.service);
    PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
    ASSERT_TRUE(batch.start({c.domain, true}).ok());
    ASSERT_TRUE(batch.waitIdle(60000));
    s_server->setChangedService(standin::Service::Count);
    EXPECT_EQ(batch.grid().cell(0, PrRank), c.rank) << c.reason;
    EXPECT_EQ(batch.grid().cell(0, PrVerdict), c.verdict) << c.reason;
    if (c.reason.empty()) continue;
    // The reason sits on whichever column is "X", after the GBK words for a changed page
    // structure.
    const int column = c.rank == "X" ? PrRank : PrVerdict;
    EXPECT_EQ(batch.grid().reason(0, column), gbk("页面结构已变化：") + c.reason);
  }
}

TEST_F(PageRankTest, LargeBatchWritesRowsInFinishingOrder) {
  // Every request fails at once, so 10,001 rows end quickly with rank "X", and the size makes the
  // batch write the result file.
  PageRankBatch batch(m_http, deadAddresses(), m_domain, m_ui, m_dir, kNoPauses);
  std::mutex mutex;
  std::vector<int> order;
  batch.setRowFinished([&](int row) {
    std::lock_guard lock(mutex);
    order.push_back(row);
  });
  ASSERT_TRUE(batch.start({numberedList(10001), false}).ok());
  ASSERT_TRUE(batch.waitIdle(120000));
  const std::vector<std::string> lines = textLines(readFile(batch.resultFile()));
  // Four header lines, then one per row.
  ASSERT_EQ(lines.size(), 4u + 10001u);
  EXPECT_EQ(lines[0], gbk("PR批量查询结果 By Veltor(http://www.veltor.cn)"));
  EXPECT_EQ(lines[1], gbk("提示：将以下结果复制到Excel，以获得更好的显示效果。"));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], gbk("序号") + "\t" + gbk("域名") + "\t" + gbk("PR值") + "\t" + gbk("真伪"));
  // File rows follow the finishing order the callback recorded, not list order: entry 4 + i holds
  // the i-th row to finish.
  ASSERT_EQ(order.size(), 10001u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int row = order[i];
    // Truth is off, so each line ends in a tab and an empty verdict.
    ASSERT_EQ(lines[4 + i],
              std::to_string(row + 1) + "\t" + "d" + std::to_string(row) + ".test\tX\t")
        << i;
  }
  EXPECT_TRUE(m_ui.tips().empty());
  EXPECT_FALSE(batch.lastWriteRefused());
}

// A folder at the result path makes every write fail. The batch gives one tip naming the path and
// still works every row.
TEST_F(PageRankTest, UnwritableResultFileGivesOneTipAndTheRunGoesOn) {
  PageRankBatch batch(m_http, deadAddresses(), m_domain, m_ui, m_dir, kNoPauses);
  // A folder where the file should be: neither creating nor appending can succeed.
  fs::create_directories(batch.resultFile());
  ASSERT_TRUE(batch.start({numberedList(10001), false}).ok());
  ASSERT_TRUE(batch.waitIdle(120000));
  // Row 10000, the last, was still worked.
  EXPECT_EQ(batch.grid().cell(10000, PrRank), "X");
  ASSERT_EQ(m_ui.tips().size(), 1u);
  // The tip text is in the narrow encoding, so the path is converted before searching.
  EXPECT_NE(m_ui.tips().front().find(utf8ToNarrow(batch.resultFile().string())), std::string::npos);
  EXPECT_EQ(batch.lastWriteRefused(), batch.resultFile());
}

// pr7.test reads 7 on every server, and pr10.test reads "X", as serverValue gives for 10. A second
// start while the tool runs is refused.
TEST_F(PageRankTest, ServerToolListsEveryServer) {
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  for (const char* domain : {"pr7.test", "pr10.test"}) {
    ASSERT_TRUE(
        batch.servers().start(PageRankServersRequest{std::string("HTTP://") + domain}).ok());
    EXPECT_FALSE(batch.servers().start(PageRankServersRequest{domain}).ok());
    ASSERT_TRUE(batch.servers().waitIdle(60000));
    EXPECT_EQ(m_domain.get(), domain);
    const std::vector<std::string> lines = textLines(batch.servers().values().get("out_PRList"));
    ASSERT_EQ(lines.size(), 1u + kPrServerCount);
    EXPECT_EQ(lines[0], gbk("数据服务器") + "\t\t" + gbk("PR值"));
    const std::string value = std::string(domain) == "pr7.test" ? "7" : "X";
    EXPECT_EQ(lines[1], gbk("Google工具栏") + "\t" + value);
    // After the header, the line at index k belongs to serverList()[k − 1].
    EXPECT_EQ(lines[2], batch.servers().serverList()[1] + "\t" + value);
    EXPECT_EQ(lines.back(), batch.servers().serverList().back() + "\t" + value);
  }
  EXPECT_EQ(batch.servers().serverList().size(), static_cast<std::size_t>(kPrServerCount));
}

// The tool's run is its own: a stop cuts the request held and ends it before the next server,
// and the batch's run is left as it was.
TEST_F(PageRankTest, ServerToolStopsBeforeItsNextServer) {
  // The tool's stop returns false before any run. While its request is held the batch stays Idle,
  // and the stop ends the tool before every server has a line.
  PageRankBatch batch(m_http, addresses(), m_domain, m_ui, m_dir, kNoPauses);
  PageRankServers& servers = batch.servers();
  EXPECT_FALSE(servers.requestStop());
  s_server->holdReplies();
  ASSERT_TRUE(servers.start(PageRankServersRequest{std::string(standin::kHeldDomain)}).ok());
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_TRUE(batch.state().is(RunState::Idle));
  EXPECT_TRUE(servers.requestStop());
  EXPECT_TRUE(servers.waitIdle(30000));
  s_server->releaseReplies();
  EXPECT_LT(textLines(servers.values().get("out_PRList")).size(), 1u + kPrServerCount);
}

// `pr -` reads the list from standard input. The CLI prints UTF-8 rather than the grid's GBK, and
// drops the blank line.
TEST_F(PageRankTest, CliPrintsTheGrid) {
  const auto commands = pagerank::cliCommandsWith(kNoPauses);
  const std::string dir = m_dir.string();
  auto run = testing::runCli(commands, {"pr", "-", "--data-dir", dir},
                             "http://pr6.test\n\nshop.pr6.test\n");
  ASSERT_EQ(run.status, 0) << run.err;
  auto lines = run.lines();
  // The blank line is no domain.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "序号\t域名\tPR值\t真伪");
  EXPECT_EQ(lines[1], "1\tpr6.test\t6\t真实");
  EXPECT_EQ(lines[2],
            "2\tshop.pr6.test\t" + expectedRank("shop.pr6.test") + "\t可能劫持了pr6.test/的PR");

  // --json prints one object per row, with the rank both as text and as pr_number; --no-truth
  // leaves verdict empty.
  run = testing::runCli(commands, {"pr", "-", "--no-truth", "--json", "--data-dir", dir},
                        "pr6.test\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(),
            std::vector<std::string>{
                R"({"number":"1","domain":"pr6.test","pr":"6","pr_number":6,"verdict":""})"});

  // A verdict that could not be made carries its reason, as the rank does.
  s_server->setChangedService(standin::Service::GoogleSearch);
  // With the search page changed, the verdict is "X", and a reasons object says why.
  run = testing::runCli(commands, {"pr", "-", "--json", "--data-dir", dir}, "pr6.test\n");
  s_server->setChangedService(standin::Service::Count);
  ASSERT_EQ(run.lines().size(), 1u) << run.err;
  EXPECT_NE(
      run.lines()[0].find(R"("verdict":"X","reasons":{"verdict":"页面结构已变化：google.info"})"),
      std::string::npos)
      << run.lines()[0];

  // A list file that does not exist ends with status 1.
  run = testing::runCli(commands, {"pr", (m_dir / "missing.txt").string(), "--data-dir", dir});
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// The previous result stays whole until the run puts its own file in place at its end, a stop
// included, so a run killed midway leaves the previous result.
TEST_F(PageRankTest, ALargeRunReplacesThePreviousResultOnlyAtItsEnd) {
  // The old content must stay in place throughout the run. At the end a partial result replaces
  // it, and no file with ".tmp-" in its name may remain in the folder.
  PageRankBatch batch(m_http, deadAddresses(), m_domain, m_ui, m_dir, kNoPauses);
  const std::string previous = "previous complete result\r\n";
  { std::ofstream(batch.resultFile(), std::ios::binary) << previous; }
  std::mutex mutex;
  std::vector<std::string> seenDuringRun;
  batch.setRowFinished([&](int row) {
    const int line = row + 1;
    // Reads the file only at every thousandth row, keeping the run fast.
    if (line % 1000 != 0) return;
    std::lock_guard lock(mutex);
    seenDuringRun.push_back(readFile(batch.resultFile()));
    // Stops from inside the callback at row number 3000, so the result put in place is partial.
    if (line == 3000) batch.requestStop();
  });
  ASSERT_TRUE(batch.start({numberedList(10001), false}).ok());
  ASSERT_TRUE(batch.waitIdle(120000));
  ASSERT_FALSE(seenDuringRun.empty());
  for (const std::string& seen : seenDuringRun) EXPECT_EQ(seen, previous);
  const std::vector<std::string> lines = textLines(readFile(batch.resultFile()));
  // The replacement holds its header, at least 3000 rows, and not all 10,001.
  ASSERT_GE(lines.size(), 4u + 3000u);
  EXPECT_EQ(lines[0], gbk("PR批量查询结果 By Veltor(http://www.veltor.cn)"));
  EXPECT_LT(lines.size(), 4u + 10001u);
  for (const auto& entry : fs::directory_iterator(m_dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  // No write failed, so there was no tip.
  EXPECT_TRUE(m_ui.tips().empty());
}

}  // namespace
}  // namespace veltor
