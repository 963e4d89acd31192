/*
 * Checks joinCommaText and splitCommaText against fixed cases in each direction, then requires
 * that splitting a joined list gives back the same items, including empty items, quotes,
 * separators and GBK bytes.
 */
#include "platform/comma_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltor {
namespace {

using Items = std::vector<std::string>;

// "中文" in GBK; its trail bytes lie where ASCII letters and symbols do in other encodings.
const std::string kGbk = "\xD6\xD0\xCE\xC4";

// An item is quoted when it is empty or holds a space, comma, quote, tab or NUL, and its inner
// quotes are doubled. GBK bytes alone need no quotes. An empty list joins to an empty string,
// while one empty item joins to two quotes.
TEST(CommaTextTest, JoinQuotesOnlyWhereNeeded) {
  const std::pair<Items, std::string> cases[] = {
      {{"a.com", "b.com"}, "a.com,b.com"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{std::string("nul\0x", 5)}, std::string("\"nul\0x\"", 7)},
      {{kGbk, kGbk + "x"}, kGbk + "," + kGbk + "x"},
      {{""}, "\"\""},
      {{}, ""},
      {{"a", ""}, "a,"},
      {{"", ""}, ","},
  };
  for (const auto& [items, text] : cases) EXPECT_EQ(joinCommaText(items), text) << text;
}

// Whitespace around items, CR and LF included, is dropped. A text of only blanks gives no items,
// and a quote left open runs to the end.
TEST(CommaTextTest, SplitReadsQuotedAndPlainItems) {
  const std::pair<std::string, Items> cases[] = {
      {"a.com,b.com", {"a.com", "b.com"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"  a ,  b\r\n,c  ", {"a", "b", "c"}},
      {"a b", {"a", "b"}},  // outside quotes a space ends an item
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"\"\"", {""}},
      {"", {}},
      {"   ", {}},
      {"\"open ended", {"open ended"}},
      {kGbk + ",\"" + kGbk + " x\"", {kGbk, kGbk + " x"}},
  };
  for (const auto& [text, items] : cases) EXPECT_EQ(splitCommaText(text), items) << text;
}

// Most lists hold items that a split would alter unless join quotes them: leading and trailing
// spaces, lone quotes, commas, a newline and control bytes.
TEST(CommaTextTest, RoundTrip) {
  const Items lists[] = {
      {},
      {""},
      {"", ""},
      {"a", "", "b", ""},
      {"a.com", "www.b.cn", kGbk},
      {" lead", "trail ", "in side", "\"", "\"\"", ",", ",,", "x\ny", "\x7F"},
      {std::string("\0", 1), "\x01"},
  };
  for (const Items& items : lists) {
    EXPECT_EQ(splitCommaText(joinCommaText(items)), items) << joinCommaText(items);
  }
}

}  // namespace
}  // namespace veltor
