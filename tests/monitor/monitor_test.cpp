// 监控中心's logic: the tracked figures read from a database of runs, how a figure moved, when a
// schedule runs next, a run's outcome and source in words, the services' kept check, and the
// mark a scheduled run carries.

#include "cli/cli.h"
#include "monitor/monitor_state.h"
#include "platform/charset.h"
#include "recording_ui.h"
#include "schedule/schedule.h"
#include "services/check_record.h"
#include "store/figure_captions.h"
#include "store/run_database.h"
#include "store/run_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder under the system temp directory, named by process id and test
// name, so concurrent processes and tests never share a store. It pins TZ to UTC so the UTC
// instants written in the tests are also the local times the code sees.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor_monitor_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run of the same test left if it ended before TearDown, so the store
    // always opens empty.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs of "site" at 1000-second steps, each with the values of one line of FIGURES.
  void record(const std::vector<std::vector<StoredValue>>& runs) {
    // Fake wall clock in seconds: run i starts at 1,000,000 + 1000·i, so the third run is at
    // 1,002,000. The lambda captures clock by reference, so the step at the end of the loop
    // reaches the store.
    std::int64_t clock = 1'000'000;
    RunStore::Options options;
    options.wallNow = [&clock] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(clock));
    };
    RunStore store(m_dir, m_ui, options);
    // An ASSERT in a void helper returns only from record; the calling test goes on and fails at
    // its own checks.
    ASSERT_EQ(store.status(), RunStore::Status::Open);
    for (const auto& values : runs) {
      auto run = store.beginRun("site");
      for (const StoredValue& value : values) run->add(value);
      run->finish();
      // finish and flush come before the clock step, so every wallNow call made for one run
      // returns the same time.
      store.flush();
      clock += 1000;
    }
  }

  fs::path m_dir;
  testing::RecordingUi m_ui;
};

// 35 runs of five values each: a.test's s_bd counts 100 to 134, s_yh is always "--", a.test's
// rank.bd for kw falls from 40 to 6, b.test's rank.gg stays 7, and other.test is in no group asked
// for.
TEST_F(MonitorTest, TrackedFiguresHoldTheirLatestRuns) {
  std::vector<std::vector<StoredValue>> runs;
  for (int i = 0; i < 35; ++i) {
    runs.push_back({{"s_bd", "a.test", "", std::to_string(100 + i), "", ""},
                    {"s_yh", "a.test", "", "--", "", ""},
                    {"rank.bd", "a.test", "kw", std::to_string(40 - i), "", ""},
                    {"rank.gg", "b.test", "kw", "7", "", ""},
                    {"s_bd", "other.test", "", "1", "", ""}});
  }
  // The last run's first value, a.test's s_bd, turns to "X" with a GBK reason, so the first
  // figure's newest cell has no number.
  runs.back()[0].shown = "X";
  runs.back()[0].reason = gbk("请求失败：连接被拒绝");  // the store keeps it as UTF-8
  record(runs);

  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / kStoreFileName), RunDatabase::Use::Read);
  // Domains as a group may write them; a keyword group without domains takes every ranked one.
  const auto figures = monitor::trackedFigures(*reader, {{"http://A.test/"}, {}, {"kw"}});
  // The three left are a.test's s_bd, a.test's rank.bd for kw and b.test's rank.gg, in that order.
  ASSERT_EQ(figures.size(), 3u);  // s_yh is switched off throughout
  EXPECT_EQ(figures[0].lookup, "s_bd");
  EXPECT_EQ(figures[0].caption, "百度收录");
  // Only the newest kRecentRuns runs are kept, oldest first. The checks below find runs 5 to 34,
  // so the first kept value is 100 + 5 = 105, and first and last are 29 steps of 1000 seconds
  // apart.
  EXPECT_EQ(figures[0].recent.size(), std::size_t{monitor::kRecentRuns});
  EXPECT_EQ(figures[0].recent.front().cell.shown, "105");
  EXPECT_EQ(figures[0].recent.back().cell.reason, "请求失败：连接被拒绝");
  EXPECT_EQ(figures[0].recent.back().time - figures[0].recent.front().time, 29 * 1000);
  EXPECT_EQ(monitor::figureMove(figures[0]).text, "X");
  EXPECT_EQ(figures[1].domain + figures[1].keyword + figures[1].lookup, "a.testkwrank.bd");
  EXPECT_TRUE(figures[1].position);
  EXPECT_EQ(figures[1].caption, "关键词排名（百度）");
  // rank.bd is a position. Its last two runs are 40 − 33 = 7 and 40 − 34 = 6, and a smaller
  // position counts as Up, written "+1".
  const monitor::FigureMove up = monitor::figureMove(figures[1]);
  EXPECT_EQ(up.way, monitor::FigureMove::Way::Up);
  EXPECT_EQ(up.text, "+1");
  EXPECT_EQ(figures[2].domain, "b.test");

  // Named domains of the keyword group: only those.
  EXPECT_EQ(monitor::trackedFigures(*reader, {{}, {"b.test"}, {"kw"}}).size(), 1u);
  // A database that is not there has nothing tracked.
  const auto none =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / "missing.db"), RunDatabase::Use::Read);
  EXPECT_TRUE(monitor::trackedFigures(*none, {{"a.test"}, {}, {}}).empty());
}

// The tracked domains' expiry dates, the nearest first and "X" last, each near within the
// largest window of the expiry rules that watch it, else 30 days; not among the figures.
TEST_F(MonitorTest, ExpiryDatesNearestFirst) {
  // Builds a whois.expires value with no keyword: shown is an ISO date or "X", and reason says why
  // a date is missing.
  const auto expiry = [](const char* domain, const char* shown, const char* reason = "") {
    return StoredValue{"whois.expires", domain, "", shown, reason, ""};
  };
  // a.test's row takes the newer run's 2025-04-01. b.test, stored only in the first run, is still
  // listed. other.test is not asked for, and the s_bd value is no expiry.
  record({{expiry("a.test", "2025-06-01T00:00:00Z"), expiry("b.test", "2025-03-05T00:00:00Z")},
          {expiry("a.test", "2025-04-01T00:00:00Z"),
           expiry("c.test", "X", "timed out"),
           expiry("d.test", "2025-03-20T00:00:00Z"),
           expiry("other.test", "2025-03-02T00:00:00Z"),
           {"s_bd", "a.test", "", "5", "", ""}}});
  // Defines a [Domain] group "near" holding d.test, the group rule 1's scope names; configGroups
  // reads it from this folder.
  std::ofstream(m_dir / "Config.ini") << "[Domain]\nnear=d.test\n";
  // Only rule 1 counts: rule 2 is switched off and rule 3 is of kind Moved. So d.test's window is
  // 10 days, and every other domain keeps 30.
  const std::vector<AlertRule> rules = {
      {1, "d", AlertScope::SiteGroup, "near", AlertKind::Expires, 10, 0, true},
      {2, "off", AlertScope::SiteGroup, "", AlertKind::Expires, 100, 0, false},
      {3, "moved", AlertScope::SiteGroup, "", AlertKind::Moved, 90, 0, true},
  };
  const std::int64_t now = 1740787200;  // 2025-03-01T00:00:00Z
  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / kStoreFileName), RunDatabase::Use::Read);
  const auto rows = monitor::trackedExpiries(
      *reader, {{"a.test", "http://B.test/", "c.test", "d.test", "unasked.test"}, {}, {}}, rules,
      configGroups(m_dir), now);
  ASSERT_EQ(rows.size(), 4u);
  // b.test, 4 days away, is within 30 and near. d.test, at 19, is outside its 10. a.test, at 31,
  // is outside 30. c.test has no date and comes last with no days text.
  const struct {
    const char* domain;
    const char* date;
    const char* days;
    bool near;
  } expected[] = {{"b.test", "2025-03-05", "还剩 4 天", true},
                  {"d.test", "2025-03-20", "还剩 19 天", false},  // its rule's 10 days
                  {"a.test", "2025-04-01", "还剩 31 天", false},  // the newest run's date
                  {"c.test", "X", "", false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].domain, expected[i].domain) << i;
    EXPECT_EQ(monitor::expiryDate(rows[i]), expected[i].date) << i;
    EXPECT_EQ(monitor::daysLeftText(rows[i]), expected[i].days) << i;
    EXPECT_EQ(rows[i].near(), expected[i].near) << i;
  }
  EXPECT_EQ(rows[3].reason, "timed out");
  // Expiry values are not figures: a.test's only figure is its s_bd.
  const auto figures = monitor::trackedFigures(*reader, {{"a.test"}, {}, {}});
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].lookup, "s_bd");
}

// Counts move Up when they grow, and positions move Up when they shrink. The text is the signed
// difference with thousands separators; for example, 1,250,000 to 1000 gives "-1,249,000".
TEST(FigureMoveTest, CountsAndPositions) {
  struct Case {
    bool position;
    std::vector<std::optional<std::int64_t>> numbers;  // none: a value shown as "X"
    monitor::FigureMove::Way way;
    std::string text;
  };
  using Way = monitor::FigureMove::Way;
  // "X" then 5 is no move with the text 新, and 5 then "X" is Down with the text "X". Equal numbers
  // or a single value give no move and no text.
  const Case cases[] = {
      {false, {1000, 1250}, Way::Up, "+250"},
      {false, {1'250'000, 1000}, Way::Down, "-1,249,000"},
      {false, {7, 7}, Way::None, ""},
      {false, {std::nullopt, 5}, Way::None, "新"},
      {false, {5, std::nullopt}, Way::Down, "X"},
      {true, {9, 3}, Way::Up, "+6"},
      {true, {3, 9}, Way::Down, "-6"},
      {true, {3}, Way::None, ""},
  };
  for (const Case& c : cases) {
    monitor::TrackedFigure figure;
    figure.position = c.position;
    for (const auto& number : c.numbers)
      figure.recent.push_back({0, 0, {number ? std::to_string(*number) : "X", number, "", ""}});
    const monitor::FigureMove move = monitor::figureMove(figure);
    EXPECT_EQ(move.way, c.way) << c.text;
    EXPECT_EQ(move.text, c.text);
  }
}

// A time of day already reached, the current minute included, moves to the next day or week.
TEST_F(MonitorTest, NextStartOfEachKindOfSchedule) {
  // Wednesday 2026-12-16 10:15:00 UTC.
  const std::int64_t now = 1797416100;
  struct Case {
    const char* when;
    std::optional<std::int64_t> next;
  };
  // hourly waits 45 minutes for 11:00. daily 07:00 is 24 h less the 3 h 15 min since 07:00. Monday
  // is five days after Wednesday. Text nextStart cannot read gives no time.
  const Case cases[] = {
      {"hourly", now + 45 * 60},
      {"daily 10:30", now + 15 * 60},
      {"daily 10:15", now + 24 * 3600},  // the minute now is gone
      {"daily 07:00", now + 24 * 3600 - 3 * 3600 - 15 * 60},
      {"weekly Wed 11:15", now + 3600},
      {"weekly Mon 10:15", now + 5 * 24 * 3600},
      {"weekly Wed 10:00", now + 7 * 24 * 3600 - 15 * 60},
      {"*-*-* 04:00:00", std::nullopt},  // a timer edited by hand
      {"daily 25:00", std::nullopt},
      {"weekly Xyz 10:00", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(monitor::nextStart(c.when, now), c.next) << c.when;
}

// outcomeText chooses its words by whether a run exists, is stopped or has a finish time. It adds
// the count of values and, when some are "X", how many.
TEST(MonitorWords, OutcomesSourcesAndCaptions) {
  EXPECT_EQ(monitor::outcomeText(std::nullopt), "没有运行记录");
  RunOutcome run{1, "site", "schedule:daily", 10, 20, false, 12, 2};
  EXPECT_EQ(monitor::outcomeText(run), "完成：12 项数值，其中 2 项为 X");
  run.absent = 0;
  EXPECT_EQ(monitor::outcomeText(run), "完成：12 项数值");
  // With no finish time and no stop, the run reads as not ended, with no count.
  run.finished.reset();
  EXPECT_EQ(monitor::outcomeText(run), "未结束");
  run.stopped = true;
  EXPECT_EQ(monitor::outcomeText(run), "已停止：12 项数值");

  // A schedule's source tag, as scheduleSource makes it, reads as the schedule name in brackets.
  EXPECT_EQ(monitor::sourceText("window"), "窗口");
  EXPECT_EQ(monitor::sourceText("cli"), "命令行");
  EXPECT_EQ(monitor::sourceText(monitor::scheduleSource("morning")), "定时（morning）");
  // The changes view's run list: what ran, on which domains, started from where.
  EXPECT_EQ(monitor::runText({1, "site", "window", 0}, {"a.test"}), "网站综合查询  a.test  窗口");
  // More than three domains are cut to the first three plus a count of all of them.
  EXPECT_EQ(monitor::runText({2, "rank", "schedule:morning", 0},
                             {"a.test", "b.test", "c.test", "d.test"}),
            "关键词排名  a.test、b.test、c.test 等 4 个域名  定时（morning）");
  // Another source tag, here a file name, reads as imported from it.
  EXPECT_EQ(monitor::runText({3, "site", "History.dat", 0}, {"a.test"}),
            "网站综合查询  a.test  导入自 History.dat");

  // A lookup figureCaption does not know, rank.xx, comes back unchanged.
  for (const auto& [lookup, caption] :
       std::vector<std::pair<std::string, std::string>>{{"bdr", "百度近一天收录"},
                                                        {"out_bdcache", "百度快照日期"},
                                                        {"s_bd", "百度收录"},
                                                        {"sl_gg", "谷歌反向链接"},
                                                        {"rank.sg", "关键词排名（搜狗）"},
                                                        {"rank.xx", "rank.xx"}})
    EXPECT_EQ(figureCaption(lookup), caption);
  EXPECT_EQ(figureService("bdr"), "百度");
  EXPECT_EQ(figureService("rank.gg"), "谷歌");
}

// writeCheckRecord keeps one line per lookup and returns 0 on success. The second write replaces
// only baidu.site's line.
TEST_F(MonitorTest, TheLastCheckIsKeptLookupByLookup) {
  // Only lookup and outcome kind are set; every other field keeps its default.
  const auto result = [](std::string lookup, Outcome::Kind kind) {
    CheckResult r;
    r.lookup = std::move(lookup);
    r.outcome.kind = kind;
    return r;
  };
  ASSERT_EQ(writeCheckRecord(m_dir,
                             {result("baidu.site", Outcome::Kind::Value),
                              result("sogou.rank", Outcome::Kind::Changed)},
                             100),
            0);
  // A later check of one lookup replaces its line only.
  ASSERT_EQ(writeCheckRecord(m_dir, {result("baidu.site", Outcome::Kind::Failed)}, 200), 0);
  // baidu.site failed at 200 and comes first. sogou.rank keeps its line from 100 with status
  // "changed".
  const auto lines = brokenFirst(readCheckRecord(m_dir));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lookup, "baidu.site");
  EXPECT_EQ(lines[0].time, 200);
  EXPECT_FALSE(lines[0].passed());
  EXPECT_EQ(lines[1].status, "changed");
  EXPECT_EQ(newestCheck(lines), 200);

  // Lines of no check (edited by hand, cut short) are passed over.
  std::ofstream(m_dir / kCheckRecordName, std::ios::app) << "half\tline\nx\tok\tsoon\t\n";
  // Neither appended line parses as a check, so only the two written lines are read.
  EXPECT_EQ(readCheckRecord(m_dir).size(), 2u);
  EXPECT_TRUE(readCheckRecord(m_dir / "none").empty());
}

// A missing or empty name, or one with a space, falls back to "cli".
TEST(ScheduledRuns, CarryTheirScheduleName) {
  EXPECT_EQ(cli::runSource(nullptr), "cli");
  EXPECT_EQ(cli::runSource("morning_1"), "schedule:morning_1");
  EXPECT_EQ(cli::runSource(""), "cli");
  EXPECT_EQ(cli::runSource("a b"), "cli");

  const std::vector<std::string> args = {"/opt/veltor-cli", "--data-dir", "/d", "site", "x y"};
  // cronLine puts VELTOR_SCHEDULE=<name> before the quoted program, and entryFromCronLine must
  // read back the same arguments, including "x y" with its space.
  const std::string line = schedule::cronLine("morning", {}, args);
  EXPECT_NE(line.find("VELTOR_SCHEDULE=morning '/opt/veltor-cli'"), std::string::npos) << line;
  const auto entry = schedule::entryFromCronLine(line);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->args, args);
  // The systemd unit carries the same variable as an Environment= line.
  EXPECT_NE(schedule::serviceUnit("morning", args).find("\nEnvironment=VELTOR_SCHEDULE=morning\n"),
            std::string::npos);
}

}  // namespace
}  // namespace veltor
