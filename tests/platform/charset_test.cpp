#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltor {
namespace {

// GBK bytes of 中文 and of the euro-less GBK-only character 碁 (not in GB2312).
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";
const std::string kQiGbk = "\xB4\x8A";

TEST(Charset, DecodesNamedCharsetsToNarrow) {
  struct Case {
    std::string bytes;
    std::string charset;
    std::string narrowText;
  };
  const std::vector<Case> cases = {
      {"\xE4\xB8\xAD\xE6\x96\x87", "utf-8", kZhongWenGbk},
      {"\xE4\xB8\xAD\xE6\x96\x87", "UTF-8", kZhongWenGbk},
      {kZhongWenGbk, "gb2312", kZhongWenGbk},
      {kZhongWenGbk, "GBK", kZhongWenGbk},
      // Pages declared gb2312 carry GBK-only characters: decoded, not lost.
      {kQiGbk, "gb2312", kQiGbk},
      {"plain ascii", "utf-8", "plain ascii"},
      {"", "gbk", ""},
  };
  for (const auto& c : cases) {
    auto result = decodeToNarrow(c.bytes, c.charset);
    ASSERT_TRUE(result.has_value()) << c.charset;
    EXPECT_EQ(*result, c.narrowText) << c.charset;
  }
}

TEST(Charset, UnknownCharsetIsAnError) {
  EXPECT_FALSE(decodeToNarrow("abc", "no-such-charset").has_value());
  EXPECT_FALSE(decodeToNarrow("abc", "").has_value());
}

TEST(Charset, InvalidBytesBecomeReplacementNotFailure) {
  // A lone lead byte in the middle and a truncated UTF-8 sequence at the end.
  auto text = decodeToWide("a\xFF" "b\xE4\xB8", "utf-8");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, u"a\uFFFDb\uFFFD\uFFFD");
  auto narrowText = decodeToNarrow("a\x81", "gbk");
  ASSERT_TRUE(narrowText.has_value());
  EXPECT_EQ(narrowText->substr(0, 1), "a");
}

TEST(Charset, NarrowingReplacesWhatGbkCannotHold) {
  EXPECT_EQ(narrow(u"a\u4E2D\U0001F600b"), "a\xD6\xD0?b");
  EXPECT_EQ(widen(kZhongWenGbk), u"\u4E2D\u6587");
  EXPECT_EQ(narrowToUtf8(utf8ToNarrow("找到相关网页")), "找到相关网页");
}

TEST(Charset, GbkLiteralIsCachedAndStable) {
  const std::string& first = gbk("中文");
  EXPECT_EQ(first, kZhongWenGbk);
  EXPECT_EQ(&first, &gbk("中文"));
}

TEST(Charset, CaseHelpersTouchAsciiOnly) {
  EXPECT_EQ(asciiLower("HTTP://Www.\xD6\xD0.COM"), "http://www.\xD6\xD0.com");
  EXPECT_EQ(removeAllNoCase("SogouRank=5 sogourank=", "sogourank="), "5 ");
  EXPECT_TRUE(containsNoCase("charset=GB2312", "gb2312"));
  EXPECT_EQ(removeAll("a,b,,c", ","), "abc");
}

TEST(Charset, ConvertersArePerThread) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 500; ++i) {
        if (narrow(widen(kZhongWenGbk)) != kZhongWenGbk) return;
      }
      ok[t] = 1;
    });
  }
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace veltor
