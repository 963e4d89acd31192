// --shard K/N: the parts of any list are disjoint and together the whole list, for any N, and the
// same on every machine; what K/N accepts.

#include "cli/shard.h"
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace veltor::cli {
namespace {

TEST(ShardTest, PartsAreDisjointAndComplete) {
  std::mt19937 random(20261214);
  for (int count = 1; count <= 17; ++count) {
    std::vector<std::string> items;
    const int size = static_cast<int>(random() % 300);
    for (int i = 0; i < size; ++i)
      items.push_back("site" + std::to_string(random() % 100000) + ".test\n关键词" +
                      std::to_string(i));
    for (const std::string& item : items) {
      int parts = 0;
      for (int index = 1; index <= count; ++index) parts += Shard{index, count}.holds(item) ? 1 : 0;
      EXPECT_EQ(parts, 1) << item << " in " << count << " parts";
    }
  }
}

TEST(ShardTest, PairsAndTheHashAreStable) {
  // Fixed values: a machine built elsewhere or later must cut the same parts.
  EXPECT_EQ(stableHash(""), 14695981039346656037ULL);
  EXPECT_EQ(stableHash("a"), 0xaf63dc4c8601ec8cULL);
  const Shard half{1, 2};
  EXPECT_EQ(half.holds("a.test", "kw"), half.holds("a.test\nkw"));
  // A long list is shared out about evenly.
  int first = 0;
  for (int i = 0; i < 10000; ++i) first += half.holds("d" + std::to_string(i) + ".test") ? 1 : 0;
  EXPECT_GT(first, 4700);
  EXPECT_LT(first, 5300);
}

TEST(ShardTest, Parse) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c :
       {Case{"1/1", true}, Case{"3/4", true}, Case{"0/2", false}, Case{"3/2", false},
        Case{"1/0", false}, Case{"1", false}, Case{"a/2", false}, Case{"1/2x", false},
        Case{"-1/2", false}, Case{"", false}, Case{"1/99999999999", false}}) {
    std::string error;
    EXPECT_EQ(Shard::parse(c.text, error).has_value(), c.ok) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
}

// A scheduled run's group is the schedule and the minute its timers were set for, the same on
// every machine though their clocks differ by a little; --run-group names it outright.
TEST(RunGroupTest, NamesAndRefusals) {
  using namespace std::chrono;
  const auto at = [](int hour, int minute, int second, int millis) {
    return sys_days{year{2026} / 12 / 14} + hours{hour} + minutes{minute} + seconds{second} +
           milliseconds{millis};
  };
  EXPECT_EQ(runGroup(std::nullopt, "daily", at(6, 29, 59, 600)), "daily@2026-12-14T06:30Z");
  EXPECT_EQ(runGroup(std::nullopt, "daily", at(6, 30, 0, 300)), "daily@2026-12-14T06:30Z");
  EXPECT_EQ(runGroup(std::nullopt, "daily", at(23, 59, 59, 900)), "daily@2026-12-15T00:00Z");
  EXPECT_EQ(runGroup(std::string("veltor-rank-29402190"), "daily", at(6, 30, 0, 0)),
            "veltor-rank-29402190");
  EXPECT_EQ(runGroup(std::nullopt, nullptr, at(6, 30, 0, 0)), "");
  EXPECT_EQ(runGroup(std::nullopt, "not a schedule", at(6, 30, 0, 0)), "");
  for (const char* good : {"a", "veltor-rank-29402190", "daily@2026-12-14T06:30Z", "a/b.c_d"})
    EXPECT_FALSE(runGroupRefusal(good)) << good;
  for (const char* bad : {"", "a b", "a\nb", "组"}) EXPECT_TRUE(runGroupRefusal(bad)) << bad;
  EXPECT_TRUE(runGroupRefusal(std::string(129, 'a')));
}

}  // namespace
}  // namespace veltor::cli
