// The charts' series over a fixture database: a pair's positions per engine with gaps where it
// was not ranked, competitors of one keyword, the domains ever ranked for it, a domain's counts,
// and the tab-separated copy.

#include "store/trend_series.h"
#include "recording_ui.h"
#include "store/run_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class TrendSeriesTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kDay = 86400;
  static constexpr std::int64_t kFirst = 1'780'000'000;

  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor-trend-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Four daily runs: a.test climbs for "kw" on bd and falls out of the pages on day 3;
    // b.test ranks on day 1 and 4; c.test is never ranked; a.test's counts grow.
    RunStore::Options options;
    options.wallNow = [this] { return std::chrono::system_clock::from_time_t(m_now); };
    RunStore store(m_dir, m_ui, options);
    const char* positionsOfA[] = {"9", "4", "X", "2"};
    const char* positionsOfB[] = {"20", "X", "X", "15"};
    const char* pagesOfA[] = {"1,000", "1,100", "X", "1,300"};
    for (int day = 0; day < 4; ++day) {
      m_now = kFirst + day * kDay;
      auto run = store.beginRun("rank");
      run->add({"rank.bd", "a.test", "kw", positionsOfA[day], day == 2 ? "not in the pages" : "",
                day == 2 ? "" : "a.test/"});
      run->add({"rank.gg", "a.test", "kw", "30", "", ""});
      run->add({"rank.bd", "b.test", "kw", positionsOfB[day], "", ""});
      run->add({"rank.bd", "c.test", "kw", "X", "", ""});
      run->add({"s_bd", "a.test", "", pagesOfA[day], "", ""});
      run->finish();
    }
  }
  void TearDown() override { fs::remove_all(m_dir); }

  static std::vector<std::optional<double>> values(const TrendSeries& series) {
    std::vector<std::optional<double>> out;
    for (const SeriesPoint& point : series.points) out.push_back(point.value);
    return out;
  }

  fs::path m_dir;
  testing::RecordingUi m_ui;
  std::time_t m_now = kFirst;
};

TEST_F(TrendSeriesTest, PairPositionsPerEngineWithGaps) {
  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / "Veltor.db"), RunDatabase::Use::Read);
  const TrendChart chart =
      subjectChart(*reader, "a.test", "kw",
                   {{"百度", "rank.bd"}, {"谷歌", "rank.gg"}, {"雅虎", "rank.yh"}}, true);
  EXPECT_TRUE(chart.positions);
  ASSERT_EQ(chart.series.size(), 2u);  // no yh: the pair was never asked there
  EXPECT_EQ(chart.series[0].name, "百度");
  EXPECT_EQ(values(chart.series[0]), (std::vector<std::optional<double>>{9, 4, std::nullopt, 2}));
  const SeriesPoint& gap = chart.series[0].points[2];
  EXPECT_EQ(gap.shown, "X");
  EXPECT_EQ(gap.reason, "not in the pages");
  EXPECT_EQ(gap.time, kFirst + 2 * kDay);
  EXPECT_EQ(chart.series[1].points.size(), 4u);
}

TEST_F(TrendSeriesTest, CompetitorsAreTheDomainsEverRanked) {
  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / "Veltor.db"), RunDatabase::Use::Read);
  EXPECT_EQ(reader->rankedDomains("kw", {"rank.bd"}),
            (std::vector<std::string>{"a.test", "b.test"}));
  EXPECT_EQ(reader->rankedDomains("kw", {"rank.yh"}), std::vector<std::string>{});
  const TrendChart chart =
      competitorChart(*reader, "kw", "rank.bd", {"b.test", "a.test", "z.test"});
  ASSERT_EQ(chart.series.size(), 2u);  // z.test has no record
  EXPECT_EQ(chart.series[0].name, "b.test");
  EXPECT_EQ(values(chart.series[0]),
            (std::vector<std::optional<double>>{20, std::nullopt, std::nullopt, 15}));
  EXPECT_EQ(chart.series[1].name, "a.test");
}

TEST_F(TrendSeriesTest, CountsAndTheirTabSeparatedCopy) {
  const auto reader =
      openRunDatabase(StoreLocation::sqliteFile(m_dir / "Veltor.db"), RunDatabase::Use::Read);
  const TrendChart chart =
      subjectChart(*reader, "a.test", "", {{"百度", "s_bd"}, {"谷歌", "s_gg"}}, false);
  ASSERT_EQ(chart.series.size(), 1u);
  EXPECT_FALSE(chart.positions);
  EXPECT_EQ(values(chart.series[0]),
            (std::vector<std::optional<double>>{1000, 1100, std::nullopt, 1300}));
  const std::string text = chart.tabSeparated();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "time\t百度");
  EXPECT_EQ(lines[1], isoLocalTime(kFirst) + "\t1,000");
  EXPECT_EQ(lines[3], isoLocalTime(kFirst + 2 * kDay) + "\tX");

  // Two series on different runs: each time is one line, empty where a series has no point.
  TrendChart both;
  both.series = {{"a", "x", {{1, 1.0, "1", ""}}}, {"b", "y", {{2, 2.0, "2", ""}}}};
  EXPECT_EQ(both.tabSeparated(),
            "time\ta\tb\n" + isoLocalTime(1) + "\t1\t\n" + isoLocalTime(2) + "\t\t2\n");
}

}  // namespace
}  // namespace veltor
