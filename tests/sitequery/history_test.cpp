// Reading History.dat for the inclusion history: order, repair of older records, the list test.

#include "sitequery/history.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "written.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::string>;

const std::string kFull = "1/2|3/4|5/--|7/--|9/10|11/--|13/14|15|2026-1-3";

TEST(HistoryRecord, RepairBringsOlderRecordsToSixteenFields) {
  struct Case {
    std::string value;
    Cells cells;
  };
  const std::vector<Case> cases = {
      {kFull,
       {"1", "2", "3", "4", "5", "--", "7", "--", "9", "10", "11", "--", "13", "14", "15",
        "2026-1-3"}},
      // An empty field keeps every later field in its own column.
      {"1//3/4|5/--|7/--|9/10|11/--|13/14||2026-1-3",
       {"1", "", "3", "4", "5", "--", "7", "--", "9", "10", "11", "--", "13", "14", "",
        "2026-1-3"}},
      // 15 fields: no snapshot date.
      {"1/2|3/4|5/--|7/--|9/10|11/--|13/14|15",
       {"1", "2", "3", "4", "5", "--", "7", "--", "9", "10", "11", "--", "13", "14", "15", "--"}},
      // 8 fields: the seven site counts and the Alexa rank.
      {"a|b|c|d|e|f|g|h",
       {"a", "--", "b", "--", "c", "--", "d", "--", "e", "--", "f", "--", "g", "--", "h", "--"}},
      // 10 fields grow past 16; the grid shows the first 16.
      {"a|b|c|d|e|f|g|h|i|j",
       {"a", "--", "b", "--", "c", "--", "d", "--", "e", "--", "f", "--", "g", "--", "h", "i"}},
      // 6 fields, the shortest the repair applies to: two columns stay empty.
      {"a|b|c|d|e|f",
       {"a", "--", "b", "--", "c", "--", "d", "--", "e", "--", "f", "--", "--", "--", "", ""}},
      // Fewer than 6 fields are shown as they are, "--" where they do not reach.
      {"a|b|c",
       {"a", "b", "c", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--",
        "--"}},
      {"",
       {"", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--",
        "--"}},
  };
  for (const auto& c : cases) {
    const HistoryRow row = historyRow("2026-1-3", c.value);
    EXPECT_EQ(row.date, "2026-1-3");
    EXPECT_EQ(row.cells, c.cells) << c.value;
  }
}

TEST(HistoryRecord, ListTestIsSubstringOfJoinedEntries) {
  const Cells list = {"example.com", "veltor.cn"};
  EXPECT_TRUE(historyListMatches(list, "example.com"));
  EXPECT_TRUE(historyListMatches(list, "ample"));  // part of a domain passes
  EXPECT_FALSE(historyListMatches(list, "other.cn"));
  EXPECT_FALSE(historyListMatches(list, ""));
  EXPECT_FALSE(historyListMatches({}, "a"));
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor-his-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path file() const { return m_dir / kHistoryFileName; }
  fs::path m_dir;
};

TEST_F(HistoryFileTest, LatestDayFirstAndSameDayReplaced) {
  IniFile history(file());
  testing::written(history.writeString("example.com", "2026-1-1", "a|b|c|d|e|f|g|h"));
  testing::written(history.writeString("other.cn", "2026-1-1", kFull));
  testing::written(history.writeString("example.com", "2026-1-2", kFull));
  testing::written(history.writeString("example.com", "2026-1-3", kFull));
  testing::written(
      history.writeString("example.com", "2026-1-2", "1/2|3/4|5/--|7/--|9/10|11/--|13/14|15"));

  const auto rows = readDomainHistory(file(), "example.com");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].date, "2026-1-3");
  EXPECT_EQ(rows[1].date, "2026-1-2");
  EXPECT_EQ(rows[1].cells[15], "--") << "the later same-day record replaced the first";
  EXPECT_EQ(rows[2].date, "2026-1-1");
  EXPECT_EQ(rows[2].cells[1], "--");

  EXPECT_TRUE(readDomainHistory(file(), "ample.com").empty());
  EXPECT_TRUE(readDomainHistory(file(), "").empty());
  EXPECT_TRUE(readDomainHistory(m_dir / "none.dat", "example.com").empty());
}

TEST(HistoryGrid, HeaderAndWidths) {
  ASSERT_EQ(historyHeader().size(), 17u);
  EXPECT_EQ(historyHeader()[0], gbk("日期"));
  EXPECT_EQ(historyHeader()[9], "SOSO");
  EXPECT_EQ(historyHeader()[16], gbk("百度快照"));
  EXPECT_EQ(historyColumnWidths(),
            (std::vector<int>{61, 37, 36, 36, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 47, 61}));
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// A domain in its own script and its "xn--" form are one domain: the records stay in the section
// first saved, whichever form is typed later.
TEST_F(HistoryFileTest, ADomainInItsOwnScriptAndItsAsciiFormShareOneSection) {
  const std::string own = utf8ToNarrow("例子.中国");
  const std::string ascii = "xn--fsqu00a.xn--fiqs8s";
  for (const auto& [first, later] : {std::pair{own, ascii}, std::pair{ascii, own}}) {
    fs::remove(file());
    EXPECT_EQ(historySection(file(), later), later) << "nothing saved yet";
    testing::written(IniFile(file()).writeString(first, "2026-1-1", kFull));
    testing::written(IniFile(file()).writeString("other.cn", "2026-1-1", kFull));
    EXPECT_EQ(historySection(file(), later), first);
    EXPECT_EQ(historySection(file(), "XN--FSQU00A.xn--fiqs8s"), first);
    EXPECT_EQ(readDomainHistory(file(), later).size(), 1u);
    EXPECT_EQ(historySection(file(), "other.cn"), "other.cn");
    EXPECT_EQ(historySection(file(), "xn--abc.cn"), "xn--abc.cn");
  }
}

}  // namespace
}  // namespace veltor
