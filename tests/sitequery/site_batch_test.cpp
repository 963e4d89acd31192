// The batch of the site query and SLCache.dat, against the in-process stand-in.

#include "sitequery/site_batch.h"
#include "core/ui_bridge.h"
#include "core/value_board.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "recording_ui.h"
#include "services/service_hosts.h"
#include "sitequery/batch_cache.h"
#include "sitequery/endpoints.h"
#include "sitequery/history.h"
#include "sitequery/site_query.h"
#include "standin_server.h"
#include "written.h"

#include "standin_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using standin::Service;

// Only the services that answer with one request each, so a slow domain holds its query for one
// slow reply (about 3 s) rather than six in a row.
constexpr EngineSwitches kOneRequestServices{false, false, true, false, false, true, false, true};
constexpr EngineSwitches kNoServices{false, false, false, false, false, false, false, false};

class SiteBatchTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_dir = freshFolder("veltor-batch");
    ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
    m_query = std::make_unique<SiteQuery>(
        m_http, Endpoints::build(ServiceHosts::load(m_dir / "Services.ini")), m_domain, m_ui,
        m_dir);
    m_query->batch().setInterval(0);
    // Every result written as it comes; the paced writes have a test of their own.
    m_query->batch().setWritePeriod(std::chrono::milliseconds(0));
    m_query->batch().setNotifier([this] {
      { std::lock_guard lock(m_mutex); }  // no wake-up lost between a waiter's test and its wait
      m_changed.notify_all();
    });
    m_query->batch().setDomainFinished([this](const BatchDomainDone& done) {
      std::lock_guard lock(m_mutex);
      m_finished.push_back(done);
      m_changed.notify_all();
    });
    s_server->resetCounts();
  }
  void TearDown() override {
    m_query.reset();
    fs::remove_all(m_dir);
  }

  // Waits (bounded) until CONDITION holds; tested whenever the batch reports a change.
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), condition);
  }
  bool waitFinished(int count) {
    return waitUntil([&] { return static_cast<int>(m_finished.size()) >= count; });
  }
  void clearFinished() {
    std::lock_guard lock(m_mutex);
    m_finished.clear();
  }
  std::vector<BatchDomainDone> finished() {
    std::lock_guard lock(m_mutex);
    return m_finished;
  }
  void runBatch(std::vector<std::string> domains) {
    ASSERT_TRUE(m_query->start(SiteBatchRequest{std::move(domains)}).ok());
    ASSERT_TRUE(m_query->waitIdle(30000));
  }
  IniFile cacheFile() const { return IniFile(m_dir / kSiteCacheFileName); }

  fs::path m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::RecordingUi m_ui;
  std::unique_ptr<SiteQuery> m_query;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<BatchDomainDone> m_finished;
};

TEST_F(SiteBatchTest, RunsEveryDomainCachesTwentyTwoFieldsAndSavesHistory) {
  m_query->setSaveHistory(true);
  runBatch({"example.com", "Www.Veltor-Demo.cn", "pr10.test"});
  auto& batch = m_query->batch();
  EXPECT_FALSE(batch.running());
  EXPECT_EQ(batch.batchIndex(), 3);
  EXPECT_EQ(batch.resultDomains(),
            (std::vector<std::string>{"example.com", "Www.Veltor-Demo.cn", "pr10.test"}));
  // The domain is used as the list spells it: no normalisation in a batch.
  EXPECT_EQ(m_domain.get(), "pr10.test");
  EXPECT_EQ(s_server->requestCount(Service::AlexaData), 3);

  const auto f = standin::siteFigures("example.com");
  const std::string value = cacheFile().readString("Result", "example.com", "");
  const auto fields = splitCacheRecord(value);
  ASSERT_EQ(fields.size(), 22u) << value;
  EXPECT_NE(value.back(), '|');
  EXPECT_EQ(fields[0], f.baiduSnapshot);
  EXPECT_EQ(fields[1], std::to_string(f.alexaRank));
  EXPECT_EQ(fields[2], std::to_string(f.pageRank));
  EXPECT_EQ(fields[3], std::to_string(f.sogouRank));
  EXPECT_EQ(fields[4], std::to_string(f.baiduSite));
  EXPECT_EQ(fields[9], "--");
  EXPECT_EQ(fields[17], std::to_string(f.youdaoLink));
  EXPECT_EQ(fields[18], f.baiduHomeFirst ? gbk("首页第一") : gbk("首页不在第一"));
  EXPECT_EQ(fields[21], std::to_string(f.baiduMonth));
  EXPECT_FALSE(cacheFile().readString("Default", "CacheTime", "").empty());

  const auto done = finished();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1].index, 1);
  EXPECT_EQ(done[1].domain, "Www.Veltor-Demo.cn");
  EXPECT_EQ(done[0].record, value);

  // The history section is the lower-cased domain.
  const IniFile history(m_dir / "History.dat");
  EXPECT_EQ(history.readSections(),
            (std::vector<std::string>{"example.com", "www.veltor-demo.cn", "pr10.test"}));
}

TEST_F(SiteBatchTest, ValuesAreCleanedSoEveryRecordKeepsItsFieldCount) {
  m_query->setSaveHistory(true);
  const std::string domain(standin::kSeparatorDomain);
  runBatch({domain, "example.com"});
  const auto fields = splitCacheRecord(cacheFile().readString("Result", domain, ""));
  ASSERT_EQ(fields.size(), 22u);
  // The reply is not a Sogou rank: "X", never the reply's bytes.
  EXPECT_EQ(fields[3], "X");
  EXPECT_EQ(fields[4], std::to_string(standin::siteFigures(domain).baiduSite));
  const auto rows = readDomainHistory(m_dir / "History.dat", domain);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cells.at(0), std::to_string(standin::siteFigures(domain).baiduSite));
}

// A cached record keeps only the words of the home place; read back they colour it as the query
// did (navy for the first place only).
TEST(CacheRecord, HomePlaceColourReadBack) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {gbk("首页第一"), 8388608u}, {gbk("首页不在第一"), 128u}, {"X", 128u}, {"", 128u}};
  const std::size_t field = static_cast<std::size_t>(
      std::find(cacheFieldLabels().begin(), cacheFieldLabels().end(), "bdsite") -
      cacheFieldLabels().begin());
  for (const auto& [words, colour] : cases) {
    std::vector<std::string> fields(cacheFieldLabels().size(), "1");
    fields[field] = words;
    std::string record;
    for (const std::string& piece : fields) record += (record.empty() ? "" : "|") + piece;
    ValueBoard board;
    applyCacheRecord(board, record);
    EXPECT_EQ(board.get("bdsite"), words);
    EXPECT_EQ(board.color("bdsite"), colour) << words;
  }
}

TEST(CleanStoredValue, KeepsEveryRecordWhole) {
  struct Case {
    std::string value;
    std::string separators;
    std::string clean;
  };
  const std::vector<Case> cases = {
      {"1,234", "|", "1,234"},
      {"5|X|X", "|", "5 X X"},
      {"a\r\nb", "|", "ab"},
      {std::string("a\0b\x01"
                   "c\x7F",
                   6),
       "|", "a b c "},
      {"12/34|5", "/|", "12 34 5"},
      {gbk("首页第一"), "|", gbk("首页第一")},
      // A GBK character whose trail byte is the separator is replaced whole.
      {"a\x81|b", "|", "a?b"},
      // A lead byte without its trail is dropped, not left to swallow the separator.
      {"7\xB0", "|", "7"},
      {"\xB0/1", "/|", " 1"},
      {std::string(1000, 'x'), "|", std::string(kMaxStoredValue, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanStoredValue(c.value, c.separators), c.clean) << c.value;
  }
  // The cut never splits a character: one byte and 128 two-byte ones keep one and 127.
  std::string wide = "x";
  for (int i = 0; i < 128; ++i) wide += gbk("首");
  EXPECT_EQ(cleanStoredValue(wide, "|"), wide.substr(0, kMaxStoredValue - 1));
}

// A stop cuts the requests of the domain under query at once: the batch is idle while the
// stand-in still holds them, the cut domain is not cached and no later domain is asked.
TEST_F(SiteBatchTest, StopDuringSecondDomainCutsItAndQueriesNoMore) {
  m_query->setEngineEnabled(kOneRequestServices);
  auto& batch = m_query->batch();
  s_server->holdReplies();
  ASSERT_TRUE(batch.start({"example.com", std::string(standin::kHeldDomain), "c.example.com"}));
  ASSERT_TRUE(s_server->waitForHeld(1));
  ASSERT_TRUE(waitUntil([&] { return m_finished.size() == 1; }));
  EXPECT_EQ(m_domain.get(), standin::kHeldDomain);
  EXPECT_TRUE(batch.requestStop());
  ASSERT_TRUE(m_query->waitIdle(30000));
  EXPECT_GT(s_server->heldReplies(), 0) << "idle came from the stop, not from a reply";
  s_server->releaseReplies();

  EXPECT_EQ(batch.batchIndex(), 1);
  EXPECT_EQ(batch.resultDomains(), std::vector<std::string>{"example.com"});
  // The held domain's request reached the stand-in; the third domain's never went.
  EXPECT_EQ(s_server->requestCount(Service::AlexaData), 2) << "the third domain was not asked";
  EXPECT_FALSE(batch.requestStop());
}

TEST_F(SiteBatchTest, EmptyBaiduHomeFieldKeepsLaterFieldsInPlace) {
  m_query->setEngineEnabled({false, true, true, true, true, true, true, true});
  runBatch({"example.com", "a.example.com"});
  const std::string value = cacheFile().readString("Result", "a.example.com", "");
  EXPECT_NE(value.find("||"), std::string::npos) << value;
  const auto f = standin::siteFigures("a.example.com");

  // Everything else on screen, then the cached value read back.
  for (const auto& label : cacheFieldLabels()) m_query->values().set(label, "?");
  ASSERT_TRUE(m_query->batch().showCached("A.EXAMPLE.COM"));  // keys match without case
  auto& v = m_query->values();
  EXPECT_EQ(v.get("bdsite"), "");
  EXPECT_EQ(v.color("bdsite"), 128u);
  EXPECT_EQ(v.get("s_bd"), "--");
  EXPECT_EQ(v.get("bdr"), "--");
  EXPECT_EQ(v.get("bdy"), "--");
  EXPECT_EQ(v.get("out_bdcache"), "--");
  EXPECT_EQ(v.get("out_alexa"), std::to_string(f.alexaRank));
  EXPECT_EQ(v.get("sl_yd"), std::to_string(f.youdaoLink));
  EXPECT_EQ(v.get("s_by"), std::to_string(f.bingSite));
  EXPECT_FALSE(m_query->batch().showCached("absent.example.com"));
  EXPECT_EQ(v.get("s_by"), std::to_string(f.bingSite));
}

TEST_F(SiteBatchTest, NewBatchStartsWithAFreshCache) {
  IniFile old(m_dir / kSiteCacheFileName);
  testing::written(old.writeString("Default", "CacheTime", "2001-1-1 1:00:00"));
  testing::written(old.writeString("Result", "old.example.com", "1|2|3"));
  testing::written(old.writeString("Other", "key", "value"));

  m_query->setEngineEnabled(kOneRequestServices);
  s_server->holdReplies();
  ASSERT_TRUE(
      m_query->start(SiteBatchRequest{{std::string(standin::kHeldDomain), "example.com"}}).ok());
  // The first domain is still under query: the old content is already gone.
  ASSERT_TRUE(s_server->waitForHeld(1));
  const IniFile cache = cacheFile();
  EXPECT_EQ(cache.readSections(), std::vector<std::string>{"Default"});
  EXPECT_NE(cache.readString("Default", "CacheTime", ""), "2001-1-1 1:00:00");
  EXPECT_FALSE(cache.readString("Default", "CacheTime", "").empty());
  s_server->releaseReplies();
}

TEST_F(SiteBatchTest, ZeroIntervalRunsOnAndLongPauseEndsOnStopOrShutdown) {
  m_query->setEngineEnabled(kNoServices);
  runBatch({"a.cn", "b.cn", "c.cn", "d.cn"});
  EXPECT_EQ(m_query->batch().resultDomains().size(), 4u);

  // A pause of an hour: the stop request ends it, and no further domain starts.
  clearFinished();
  m_query->batch().setInterval(3600 * 1000);
  ASSERT_TRUE(m_query->start(SiteBatchRequest{{"a.cn", "b.cn", "c.cn"}}).ok());
  ASSERT_TRUE(waitFinished(1));
  EXPECT_TRUE(m_query->requestStop());
  ASSERT_TRUE(m_query->waitIdle(10000));
  EXPECT_EQ(m_query->batch().resultDomains(), std::vector<std::string>{"a.cn"});
  EXPECT_EQ(m_domain.get(), "a.cn");

  // Shutdown during the pause returns without waiting the hour.
  clearFinished();
  ASSERT_TRUE(m_query->start(SiteBatchRequest{{"a.cn", "b.cn"}}).ok());
  ASSERT_TRUE(waitFinished(1));
  m_query->shutdown();
  EXPECT_TRUE(m_query->state().is(RunState::Idle));
  EXPECT_FALSE(m_query->batch().running());
}

// Within the write period results wait and are written together: with a period longer than the
// run, the first result is written at once and all the others by the write at the end.
TEST_F(SiteBatchTest, PacedWritesRewriteTheFilesOnceMoreAtTheEnd) {
  m_query->setEngineEnabled(kNoServices);
  m_query->setSaveHistory(true);
  m_query->batch().setWritePeriod(std::chrono::hours(1));
  // Owned by the callback, which the batch may still call after a failed assertion ended the test.
  const auto filesSeenShared = std::make_shared<std::set<ino_t>>();
  const fs::path cachePath = m_dir / kSiteCacheFileName;
  m_query->batch().setDomainFinished([filesSeenShared, cachePath](const BatchDomainDone&) {
    struct stat info {};
    if (::stat(cachePath.c_str(), &info) == 0) filesSeenShared->insert(info.st_ino);
  });
  const std::set<ino_t>& filesSeen = *filesSeenShared;
  const std::vector<std::string> domains = {"a.cn", "b.cn", "c.cn", "d.cn", "e.cn", "f.cn"};
  runBatch(domains);
  // Six domains, but no rewrite per domain: at most the fresh file of the start, the first write
  // (which the period does not hold back) and the one at the end.
  EXPECT_LE(filesSeen.size(), 3u);
  EXPECT_EQ(cacheFile().readSection("Result"), domains);
  EXPECT_EQ(IniFile(m_dir / "History.dat").readSections(), domains);

  // Results held back by the period are written by the stop's end of the run.
  m_query->setEngineEnabled(kOneRequestServices);
  s_server->holdReplies();
  ASSERT_TRUE(
      m_query->start(SiteBatchRequest{{"x.cn", "y.cn", std::string(standin::kHeldDomain), "z.cn"}})
          .ok());
  // The third domain's requests are out and held: the stop comes while it is under query, and
  // cuts that domain.
  ASSERT_TRUE(s_server->waitForHeld(1));
  EXPECT_EQ(m_query->batch().batchIndex(), 2);
  EXPECT_TRUE(cacheFile().readSection("Result").empty());
  EXPECT_TRUE(m_query->requestStop());
  ASSERT_TRUE(m_query->waitIdle(30000));
  s_server->releaseReplies();
  EXPECT_EQ(cacheFile().readSection("Result"), (std::vector<std::string>{"x.cn", "y.cn"}));
}

// A result that finishes while a write goes on waits for the period too. The held domain's reply
// is let go only from within the first write (its callback), which then waits until that domain
// is done: so its result comes while the first write goes on, whatever the machine's load.
TEST_F(SiteBatchTest, ResultsThatFinishDuringAWriteWaitForThePeriod) {
  m_query->batch().setWritePeriod(std::chrono::hours(1));
  m_query->setEngineEnabled(kOneRequestServices);
  s_server->holdReplies();
  // The file each callback sees; an inode number may come back once its file is gone, so files
  // are told apart from the one the previous callback saw. The callback owns what it writes to:
  // after a failed assertion the batch still calls it from its end, when this test is gone.
  struct Seen {
    std::mutex mutex;
    std::vector<ino_t> files;
    std::atomic<bool> firstWritten{false};
  };
  const auto seen = std::make_shared<Seen>();
  const fs::path cachePath = m_dir / kSiteCacheFileName;
  SiteBatch& batch = m_query->batch();
  m_query->batch().setDomainFinished([seen, cachePath, &batch](const BatchDomainDone& done) {
    struct stat info {};
    if (::stat(cachePath.c_str(), &info) == 0) {
      std::lock_guard lock(seen->mutex);
      seen->files.push_back(info.st_ino);
    }
    if (done.index != 0) return;
    EXPECT_TRUE(s_server->waitForHeld(1));
    s_server->releaseReplies();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (batch.batchIndex() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_GE(batch.batchIndex(), 2);
    seen->firstWritten = true;
  });
  const std::string held(standin::kHeldDomain);
  ASSERT_TRUE(batch.start({"p.cn", held, "r.cn"}));
  const bool idle = m_query->waitIdle(30000);
  s_server->releaseReplies();
  ASSERT_TRUE(idle);
  ASSERT_TRUE(seen->firstWritten.load());
  // The first write, then the one at the end: the held domain was not written on its own.
  const std::vector<ino_t> files = [&] {
    std::lock_guard lock(seen->mutex);
    return seen->files;
  }();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(files[1], files[2]);
  EXPECT_EQ(cacheFile().readSection("Result"), (std::vector<std::string>{"p.cn", held, "r.cn"}));
}

TEST_F(SiteBatchTest, DomainTwiceInListIsQueriedTwiceAndCachedOnce) {
  m_query->setEngineEnabled(kOneRequestServices);
  runBatch({"example.com", "b.example.com", "EXAMPLE.com"});
  EXPECT_EQ(finished().size(), 3u);
  EXPECT_EQ(s_server->requestCount(Service::AlexaData), 3);
  EXPECT_EQ(m_query->batch().resultDomains(),
            (std::vector<std::string>{"example.com", "b.example.com"}));
}

TEST_F(SiteBatchTest, StartNeedsIdleAndDomains) {
  EXPECT_FALSE(m_query->start(SiteBatchRequest{{}}).ok());
  EXPECT_FALSE(m_query->requestStop());
  m_query->setEngineEnabled(kOneRequestServices);
  ASSERT_TRUE(m_query->start(SiteRequest{std::string(standin::kHeldDomain)}).ok());
  EXPECT_FALSE(m_query->start(SiteBatchRequest{{"a.cn", "b.cn"}}).ok());
  EXPECT_FALSE(m_query->batch().running());
  // A single query is not a batch: it is not cached and nothing follows it.
  s_server->releaseReplies();
  ASSERT_TRUE(m_query->waitIdle(30000));
  EXPECT_FALSE(fs::exists(m_dir / kSiteCacheFileName));
}

TEST_F(SiteBatchTest, RefusedHistoryWriteIsATipAndTheBatchGoesOn) {
  // A folder where the file should be: the write is refused whoever runs the test.
  fs::create_directories(m_dir / "History.dat");
  m_query->setSaveHistory(true);
  m_query->setEngineEnabled(kNoServices);
  runBatch({"a.cn", "b.cn", "c.cn"});
  EXPECT_EQ(m_query->batch().resultDomains().size(), 3u);
  const auto tips = m_ui.tips();
  ASSERT_FALSE(tips.empty());
  EXPECT_NE(tips.front().find("Unable to write to"), std::string::npos);
}

TEST(SiteCacheRecord, LineBreaksRemovedFieldsKeptInPlace) {
  ValueBoard board;
  for (const auto& label : cacheFieldLabels()) board.set(label, label);
  board.set("out_sgrank", "5\r\n");
  board.set("bdsite", "");
  board.set("bdy", "");
  const std::string record = cacheRecord(board);
  EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(record.substr(0, 28), "out_bdcache|out_alexa|out_pr");
  EXPECT_EQ(record.substr(record.size() - 9), "|bdr|bdz|") << "an empty last field, no extra bar";
  const auto fields = splitCacheRecord(record);
  ASSERT_EQ(fields.size(), 22u);
  EXPECT_EQ(fields[3], "5");
  EXPECT_EQ(fields[18], "");
  EXPECT_EQ(fields[21], "");

  // On disk the value stays one line.
  const fs::path dir = fs::temp_directory_path() / ("veltor-rec-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SiteCache cache(dir / "SLCache.dat");
  ASSERT_FALSE(cache.reset("2026-1-1 0:00:00"));
  ASSERT_FALSE(cache.write("a.cn", record));
  EXPECT_EQ(cache.read("a.cn"), record);
  std::ifstream in(dir / "SLCache.dat");
  std::string line;
  int lines = 0;
  while (std::getline(in, line))
    if (line != "\r") ++lines;
  EXPECT_EQ(lines, 4);  // [Default], CacheTime, [Result], a.cn
  fs::remove_all(dir);
}

TEST(SiteCacheTable, RowsOfCachedDomainsWithoutGaps) {
  std::string value;
  for (int i = 1; i <= 22; ++i) value += (i > 1 ? "|f" : "f") + std::to_string(i);
  const auto table = cachedResultsTable({"a.cn", "none.cn", "c.cn"}, {value, "", "1|2|3"});
  ASSERT_EQ(table.header.size(), 23u);
  EXPECT_EQ(table.header[0], gbk("查询域名"));
  EXPECT_EQ(table.header[22], gbk("近1月"));
  EXPECT_EQ(table.widths, (std::vector<int>{128, 65, 68, 68, 38, 38, 56, 56, 56, 56, 56, 56,
                                            56,  56, 56, 56, 56, 56, 56, 56, 56, 56, 56}));
  ASSERT_EQ(table.rows.size(), 4u);  // header, a.cn, c.cn, the empty row
  EXPECT_EQ(table.rows[0], table.header);
  const std::vector<std::string> expected = {
      "a.cn", "f19", "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9", "f10",
      "f11",  "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f20", "f21", "f22"};
  EXPECT_EQ(table.rows[1], expected);
  EXPECT_EQ(table.rows[2][0], "c.cn");
  EXPECT_EQ(table.rows[2][4], "3");
  EXPECT_EQ(table.rows[2][22], "");
  EXPECT_EQ(table.rows[3], std::vector<std::string>(23));
}

TEST(SiteCacheReport, LinesInOrderWithoutFinalBreak) {
  ValueBoard board;
  for (const auto& label : cacheFieldLabels()) board.set(label, label);
  const std::string text = siteReportText(board, "a.cn", "2026-1-5 9:03:07", "www.veltor.cn");
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], gbk("有关a.cn的SEO数据"));
  EXPECT_EQ(lines[1], gbk("查询时间:2026-1-5 9:03:07"));
  EXPECT_EQ(lines[2], gbk("谷歌PR:out_pr"));
  EXPECT_EQ(lines[4], gbk("搜狗评分:out_sgrank"));
  EXPECT_EQ(lines[5], gbk("百度: 收录s_bd\t反链sl_bd"));
  EXPECT_EQ(lines[10], gbk("Bing: 收录s_by\t反链sl_by"));
  EXPECT_EQ(lines[12], gbk("以上数据通过Veltor查询(www.veltor.cn)"));
}

TEST(SiteQueryDates, DateTimeIsShortDateAndLongTime) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 3;
  when.tm_sec = 7;
  EXPECT_EQ(SiteQuery::dateTimeText(when), "2026-1-5 9:03:07");
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// SLCache.dat refuses every write (a folder in the place of its writers' lock) until the batch's
// first result is in: the refused results are tried again with the next write and at the end;
// what is still refused at the end is named.
TEST_F(SiteBatchTest, RefusedCacheWritesAreTriedAgainAndTheUnsavedDomainsNamed) {
  m_query->setEngineEnabled(kNoServices);
  const fs::path blocker = m_dir / ".SLCache.dat.lock";
  const std::string refusal =
      utf8ToNarrow("Unable to write to " + blocker.string() + ": 路径是一个文件夹");
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed);
    fs::remove(blocker);
    fs::remove(m_dir / kSiteCacheFileName);
    fs::create_directory(blocker);
    const std::size_t tipsBefore = m_ui.tips().size();
    m_query->batch().setDomainFinished([&](const BatchDomainDone&) {
      if (freed) fs::remove(blocker);
    });
    runBatch({"a.cn", "b.cn", "c.cn"});
    const std::vector<std::string> all = m_ui.tips();
    const std::vector<std::string> tips(all.begin() + static_cast<std::ptrdiff_t>(tipsBefore),
                                        all.end());
    ASSERT_FALSE(tips.empty());
    EXPECT_EQ(tips.front(), refusal);
    if (freed) {
      EXPECT_EQ(cacheFile().readSection("Result"),
                (std::vector<std::string>{"a.cn", "b.cn", "c.cn"}));
      EXPECT_TRUE(m_query->batch().unsavedDomains().empty());
    } else {
      EXPECT_FALSE(fs::exists(m_dir / kSiteCacheFileName));
      EXPECT_EQ(m_query->batch().unsavedDomains(),
                (std::vector<std::string>{"a.cn", "b.cn", "c.cn"}));
      EXPECT_EQ(tips.back(), refusal + gbk("，未保存的域名：") + "a.cn b.cn c.cn");
    }
  }
}

}  // namespace
}  // namespace veltor
