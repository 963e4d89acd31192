/*
 * Checks shareRoom, which gives each column at least its need and spreads the rest of the room
 * evenly, with rounding pixels going to the first column. When needs exceed the room, they are
 * scaled in proportion. For any columns, the widths must sum to the room.
 */
#include "shell/design_layout.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace veltor {
namespace {

struct ShareCase {
  const char* what;
  std::vector<int> needs;
  int room;
  std::vector<int> widths;
};

TEST(ShareRoom, ColumnsTakeWhatTheyAskAndShareTheRest) {
  const ShareCase cases[] = {
      {"every need fits an even share", {10, 20, 48, 5}, 192, {48, 48, 48, 48}},
      {"the rounding's pixels go to the first", {0, 0, 0}, 10, {4, 3, 3}},
      {"one long value widens its column", {10, 67, 20, 10}, 192, {42, 67, 42, 41}},
      {"a column shrunk below a need takes it too", {40, 70, 45, 10}, 192, {40, 70, 45, 37}},
      {"needs past the room follow their proportions", {100, 100, 200}, 200, {50, 50, 100}},
      {"nothing to share", {}, 100, {}},
  };
  for (const ShareCase& c : cases) {
    const std::vector<int> widths = shareRoom(c.needs, c.room);
    EXPECT_EQ(widths, c.widths) << c.what;
    // No needs give no widths, so the sum check is skipped.
    if (c.needs.empty()) continue;
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), c.room) << c.what;
  }
}

}  // namespace
}  // namespace veltor
