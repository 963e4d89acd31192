#include "fetch/extract.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fetch/page_fetcher.h"
#include "platform/charset.h"

namespace veltor {
namespace {

using namespace std::string_literals;

constexpr std::size_t npos = std::string_view::npos;

// 中文 in GBK: D6 D0 CE C4. Its middle bytes D0 CE also spell a character (形) on their own.
const std::string kZhongWen = "\xD6\xD0\xCE\xC4";
const std::string kStraddle = "\xD0\xCE";

TEST(FindMarker, HonoursDoubleByteCharactersAndNul) {
  struct Case {
    const char* what;
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"plain", "abcabc", "ca", 0, 2},
      {"from an offset", "abcabc", "abc", 1, 3},
      {"at the very end", "xyz", "yz", 0, 1},
      {"empty needle", "abc", "", 0, npos},
      {"from past the end", "abc", "a", 4, npos},
      {"bytes across two characters", kZhongWen, kStraddle, 0, npos},
      {"same bytes as a character later", kZhongWen + kStraddle, kStraddle, 0, 4},
      // A trail byte may be an ASCII letter: 0x81 0x40 is one character, "@" included.
      {"ASCII trail byte", "\x81\x40", "@", 0, npos},
      {"ASCII after the trail byte", "\x81\x40@", "@", 0, 2},
      // Lead-range bytes pair up from the last byte that cannot be a lead byte.
      {"trail byte inside a run", "a\xB0\xB1\xB2\xB3", "\xB1\xB2", 0, npos},
      {"character after a run", "a\xB0\xB1\xB2\xB3\xB1\xB2", "\xB1\xB2", 0, 5},
      {"second candidate in a run", "\xB0\xA1\xA1\xB0\xB0", "\xA1\xB0", 0, 2},
      {"lone lead byte at the end", "ab\xB0", "\xB0", 0, 2},
      {"NUL ends the text", "abc\0def"s, "def", 0, npos},
      {"match before the NUL", "abc\0abc"s, "bc", 0, 1},
      {"match running into the NUL", "ab\0"s, "b\0"s, 0, 1},
      {"from beyond the NUL", "a\0bc"s, "bc", 2, npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindMarker(c.text, c.needle, c.from), c.expected) << c.what;
  }
}

TEST(FindMarker, RejectedCandidatesDoNotLoseLaterMatches) {
  // Many straddling look-alikes, then the real character.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += kZhongWen;
  text += "x" + kStraddle;
  EXPECT_EQ(FindMarker(text, kStraddle), 4001u);
  EXPECT_EQ(FindMarker(text, "x" + kStraddle), 4000u);
}

TEST(TextBetween, CutsBetweenMarkers) {
  struct Case {
    const char* what;
    std::string text;
    std::string start;
    std::string end;
    std::string expected;
  };
  const std::string gbkPage = gbk("找到相关网页约1,234篇，用时");
  const std::vector<Case> cases = {
      {"value between", "<b>12</b>", "<b>", "</b>", "12"},
      {"end missing", "<b>12", "<b>", "</b>", ""},
      {"start missing", "12</b>", "<b>", "</b>", "Not Found!"},
      {"empty start marker", "abc", "", "c", "Not Found!"},
      {"empty end marker", "abc", "a", "", ""},
      {"end right after start", "[]", "[", "]", ""},
      {"end only before start", "]x[y", "[", "]", ""},
      {"first start, next end", "[1][2]", "[", "]", "1"},
      {"case-sensitive", "<B>12</B>", "<b>", "</b>", "Not Found!"},
      {"GBK markers", gbkPage, gbk("找到相关网页"), gbk("篇"), gbk("约1,234")},
      {"start only across characters", kZhongWen + ">", kStraddle, ">", "Not Found!"},
      {"end only across characters", "<" + kZhongWen, "<", kStraddle, ""},
      {"end beyond a NUL", "<a\0>"s, "<", ">", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected) << c.what;
  }
}

TEST(CountBetween, CleansTheCount) {
  struct Case {
    const char* what;
    std::string text;
    std::string start;
    std::string end;
    std::string expected;
  };
  const std::string& pages = gbk("找到相关网页");
  const std::string& pian = gbk("篇");
  // B0 D4 | BC B0: the middle bytes D4 BC are the bytes of 约 but belong to two characters.
  const std::string notYue = "\xB0\xD4\xBC\xB0";
  const std::vector<Case> cases = {
      {"Baidu form", gbk("找到相关网页约1,234,567篇"), pages, pian, "1234567"},
      {"end missing", gbk("找到相关网页约1,234"), pages, pian, "X"},
      {"start missing", gbk("约1,234篇"), pages, pian, "X"},
      {"nothing between", "[]", "[", "]", ""},
      {"bold tags any case, spaces", "[<B>1 2</b>3]", "[", "]", "123"},
      {"traditional marker", gbk("[繁体5,000]"), "[", "]", "5000"},
      {"removals in order", "[<<b>b>]", "[", "]", "<b>"},
      {"no cut across characters", "[" + notYue + "]", "[", "]", notYue},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountBetween(c.text, c.start, c.end), c.expected) << c.what;
  }
}

TEST(ResultCounts, ReadBaiduAndGooglePages) {
  struct Case {
    std::string page;
    std::string baidu;
    std::string google;
  };
  const std::vector<Case> cases = {
      {gbk("百度为您找到相关网页约1,234,567篇，用时0.1秒"), "1234567", "X"},
      // The second Baidu form: 数 stands inside the markers and is dropped.
      {gbk("找到相关结果数约12,300个"), "12300", "X"},
      {gbk("找到相关网页3篇 找到相关结果9个"), "3", "X"},
      {gbk("找到约 1,230 条结果"), "X", "1230"},
      {gbk("获得约 45 条结果"), "X", "45"},
      {gbk("约有1,230条链接到"), "X", "1230"},
      {gbk("空页"), "X", "X"},
      {"", "X", "X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaiduCount(c.page), c.baidu) << narrowToUtf8(c.page);
    EXPECT_EQ(GoogleCount(c.page), c.google) << narrowToUtf8(c.page);
  }
}

TEST(StripTags, RemovesTagsAndBlanks) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"paragraph and bold", "<p>a b</p>\n<b>c</b>", "abc"},
      {"all blanks go", "a\r\n\tb c", "abc"},
      {"tag across lines", "x<a\nhref=y>z</a>", "xz"},
      {"upper-case tags", "<DIV CLASS=x>1</DIV>", "1"},
      {"closed image", "<img src=a.gif>ok", "ok"},
      {"unclosed image", "text<img src=a.gif", ""},
      {"unclosed image, capitals", "text<IMG SRC=a.gif", ""},
      {"stray less-than stays", "1<2", "1<2"},
      {"same tag many times", "<i>a</i><i>b</i>", "ab"},
      {"GBK text kept", "<td>" + gbk("中文") + "</td>", gbk("中文")},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripTags(c.text), c.expected) << c.what;
  }
}

TEST(StripTags, UndecodableBytesDoNotBlockTagRemoval) {
  // 0x81 cannot start a character before "<"; the expression sees a replacement character there.
  EXPECT_EQ(StripTags("\x81<b>x</b>"), "?x");
}

TEST(PercentEncode, EncodesReservedControlAndHighBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a b", "a%20b"},
      {"c++", "c%2B%2B"},
      {"*#%<>[]", "%2A%23%25%3C%3E%5B%5D"},
      {"a&b=c?d/e:f", "a&b=c?d/e:f"},
      {"\x01\x1F\x7F", "%01%1F\x7F"},
      {gbk("中"), "%D6%D0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.text), c.expected) << c.text;
}

constexpr std::string_view kKey =
    "Mining PageRank is AGAINST GOOGLE'S TERMS OF SERVICE. Yes, I'm talking to you, scammer.";
constexpr std::uint32_t kSeed = 0x01020345;

std::string checkOf(std::uint32_t a) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", a);
  return "8"s + hex;
}

TEST(PageRank, CheckValues) {
  // "a": ((0x01020345 ^ 'M' ^ 'a') rotated left by 9) = 0x0406D202, worked by hand.
  EXPECT_EQ(PageRankCheck("a"), "8406d202");
  EXPECT_EQ(PageRankCheck(""), "81020345");
  // Regression values.
  EXPECT_EQ(PageRankCheck("example.com"), "85ee6a887");
  EXPECT_EQ(PageRankCheck("www.example.com"), "8ec63f917");
}

TEST(PageRank, KeyPhraseIsUsedCyclically) {
  // A data byte equal to the key character of its position cancels it, leaving only the rotation.
  // So the key phrase itself rotates the seed 87 times, and one more byte equal to the first key
  // character (byte 88 wraps to it) once more.
  const std::string key(kKey);
  EXPECT_EQ(PageRankCheck(key), checkOf(std::rotl(kSeed, 9 * 87)));
  EXPECT_EQ(PageRankCheck(key + key.front()), checkOf(std::rotl(kSeed, 9 * 88)));
  EXPECT_EQ(PageRankCheck(key + key), checkOf(std::rotl(kSeed, 9 * 174)));
}

TEST(PageRank, RequestUrl) {
  EXPECT_EQ(PageRankUrl("http://127.0.0.1:8765", "a"),
            "http://127.0.0.1:8765/tbr?client=navclient-auto&ie=UTF-8&oe=UTF-8&features=Rank:FVN"
            "&q=info:a&ch=8406d202");
  // The data goes out as given, not encoded.
  EXPECT_EQ(PageRankUrl("http://h", "a b").substr(std::string("http://h/tbr?").size()),
            "client=navclient-auto&ie=UTF-8&oe=UTF-8&features=Rank:FVN&q=info:a b&ch=" +
                PageRankCheck("a b"));
}

TEST(PageRank, ReplyValue) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Rank_1:1:5\n", "5"},
      {"Rank_1:1:0\n", "0"},
      {"rank_1:1:7\n", "7"},
      {"Rank_1:1:5", "5"},
      {"Rank_1:1:5\r\n", "5"},
      {"Rank_1:1:10\n", "10"},
      {"Rank_1:1:10", "10"},
      {"Rank_1:1:11\n", "X"},
      {"Rank_1:1:ab\n", "X"},
      {"Xank_1:1:10\n", "X"},
      {"Rank_1:1:", "X"},
      {"Rank_1:1:100\n", "X"},
      {"", "X"},
      // A short reply of another kind is no rank, whatever its length.
      {"sogourank=4", "X"},
      {"Not Found\r\n", "X"},
      {"<b>页</b>", "X"},
      {"5Rank_1:1:\n", "X"},
      {"Rank_1:1:-1", "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageRankValue(c.reply, "Rank_1:1:"), c.expected) << c.reply;
  // The prefix is the caller's: another service's form reads with its own.
  EXPECT_EQ(PageRankValue("PR:7\n", "PR:"), "7");
  EXPECT_EQ(PageRankValue("Rank_1:1:7\n", "PR:"), "X");
  EXPECT_EQ(PageRankValue("PR:7", "PR:", 5), "X");
  EXPECT_EQ(PageRankValue("PR:7", ""), "X");
}

// A count is digits and nothing else once blanks are out; a date a year, month and day in range.
TEST(TypedValue, CountsAndDates) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> counts = {
      {"27455", "27455"},
      {" 1234\t\r\n", "1234"},
      {"0", "0"},
      {"", std::nullopt},
      {"<spanclass=\"n\">27455", std::nullopt},
      {"#7654564", std::nullopt},
      {"<imgsrc=\"/w/1", std::nullopt},
      {"12a", std::nullopt},
      {"-3", std::nullopt},
      {"1234567890123456789", std::nullopt},
  };
  for (const auto& c : counts) EXPECT_EQ(CountValue(c.text), c.expected) << c.text;
  EXPECT_EQ(CountValue("10", 10), "10");
  EXPECT_EQ(CountValue("11", 10), std::nullopt);

  const std::vector<Case> dates = {
      {"2012-3-5", "2012-3-5"},
      {" 2012-03-05 ", "2012-03-05"},
      {gbk("2012年3月5日"), gbk("2012年3月5日")},
      {"2012-13-5", std::nullopt},
      {"2012-3-0", std::nullopt},
      {"2012-3-5-", std::nullopt},
      {"12-3-5", std::nullopt},
      {"2012-3", std::nullopt},
      {gbk("2012-3月5日"), std::nullopt},
      {"<b>2012-3-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : dates) EXPECT_EQ(DateValue(c.text), c.expected) << c.text;
}

TEST(DecodeBody, NamedCharsets) {
  struct Case {
    std::string bytes;
    std::string charset;
    std::string expected;
  };
  const std::string zhongwen = gbk("中文");
  const std::vector<Case> cases = {
      {zhongwen, "gb2312", zhongwen}, {zhongwen, "gbk", zhongwen},
      {zhongwen, "GB2312", zhongwen}, {"\xE4\xB8\xAD\xE6\x96\x87", "utf-8", zhongwen},
      {"abc", "utf-8", "abc"},
  };
  for (const auto& c : cases) {
    const auto text = DecodeBody(c.bytes, c.charset);
    ASSERT_TRUE(text.has_value()) << c.charset;
    EXPECT_EQ(*text, c.expected) << c.charset;
  }
  EXPECT_FALSE(DecodeBody("abc", "no-such-charset").has_value());
}

}  // namespace
}  // namespace veltor
