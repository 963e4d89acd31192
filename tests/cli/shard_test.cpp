// --shard K/N: the parts of any list are disjoint and together the whole list, for any N, and the
// same on every machine; what K/N accepts.

#include "cli/shard.h"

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

}  // namespace
}  // namespace veltor::cli
