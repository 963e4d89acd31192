#include "platform/charset.h"
#include "platform/iconv_text.h"

#include <gtest/gtest.h>

#include "seeded_numbers.h"

#include <cstdint>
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

TEST(Charset, CharsetNamesAreNormalisedAndUnknownOnesAreAnError) {
  for (const char* name : {" \"GB2312\" ", "x-gbk", "UTF8", "'utf-8'", "latin1", "Windows-1252"})
    EXPECT_EQ(decodeToNarrow("abc", name), "abc") << name;
  // Names iconv alone would take, or garbage from a reply's header: none is opened or cached.
  for (const char* name : {"no-such-charset", "", "ISO_8859-1:1987", "utf-8\x01", "csASCII"})
    EXPECT_FALSE(decodeToNarrow("abc", name).has_value()) << name;
}

// The one-pass decode of GBK bytes against the iconv path: every two-byte pair, four-byte
// sequences, and random byte strings, which mix broken, truncated and valid sequences.
TEST(Charset, OnePassGbkDecodeMatchesTheIconvPath) {
  std::string pairs;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const std::string text = {'<', static_cast<char>(lead), static_cast<char>(trail), '>'};
      ASSERT_EQ(decodeToNarrow(text, "gbk"), decodeGbkThroughIconv(text)) << lead << " " << trail;
    }
  }
  for (const std::string four :
       {"\x81\x30\x81\x30", "\x81\x39\xEE\x39", "\x84\x31\xA4\x39", "\x90\x30\x81\x30",
        "\xE3\x32\x9A\x36", "\xFE\x39\xFE\x39", "\x81\x30\xFF\x81", "\x81\x30\x81", "\x81"}) {
    EXPECT_EQ(decodeToNarrow(four + "a", "gbk"), decodeGbkThroughIconv(four + "a"));
    EXPECT_EQ(decodeToNarrow(four, "gbk"), decodeGbkThroughIconv(four));
  }
  testing::SeededNumbers numbers(12345);
  auto next = [&numbers] { return numbers.byte(); };
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(next() % 64), '\0');
    for (char& c : text) {
      const unsigned char b = next();
      // Bias towards lead bytes and digits so that four-byte sequences occur.
      c = static_cast<char>(b < 64 ? 0x30 + b % 10 : b);
    }
    ASSERT_EQ(decodeToNarrow(text, "gb2312"), decodeGbkThroughIconv(text)) << round;
  }
}

// The table-driven widen against iconv: every two-byte pair between ASCII, each lead byte before
// every byte and at the end, and random byte strings.
TEST(Charset, WidenMatchesIconv) {
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const std::string text = {'<', static_cast<char>(lead), static_cast<char>(trail), '>'};
      ASSERT_EQ(widen(text), widenThroughIconv(text)) << lead << " " << trail;
    }
    const std::string atEnd = {'a', static_cast<char>(lead)};
    ASSERT_EQ(widen(atEnd), widenThroughIconv(atEnd)) << lead;
  }
  testing::SeededNumbers numbers(777);
  auto next = [&numbers] { return numbers.byte(); };
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(next() % 80), '\0');
    for (char& c : text) c = static_cast<char>(next());
    ASSERT_EQ(widen(text), widenThroughIconv(text)) << round;
  }
}

// The table-driven narrow against iconv: every unit of the basic plane between ASCII (surrogates
// alone and paired among them), and random texts over the plane.
TEST(Charset, NarrowMatchesIconv) {
  const iconv_t toGbk = iconv_open("GBK", "UTF-16LE");
  ASSERT_NE(toGbk, reinterpret_cast<iconv_t>(-1));
  const auto narrowThroughIconv = [toGbk](std::u16string_view text) {
    return encodeWith(toGbk, text);
  };
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string text = {u'<', static_cast<char16_t>(unit), u'>'};
    ASSERT_EQ(narrow(text), narrowThroughIconv(text)) << unit;
  }
  const std::u16string pair = {u'a', 0xD83D, 0xDE00, u'b'};
  EXPECT_EQ(narrow(pair), narrowThroughIconv(pair));
  testing::SeededNumbers numbers(778);
  for (int round = 0; round < 2000; ++round) {
    std::u16string text(numbers() % 40, u' ');
    for (char16_t& c : text)
      c = static_cast<char16_t>(numbers() % 3 == 0 ? numbers() % 0x80 : numbers());
    ASSERT_EQ(narrow(text), narrowThroughIconv(text)) << round;
  }
  iconv_close(toGbk);
}

// The UTF-8 decode to narrow text against the iconv path: every character of the basic plane,
// characters beyond it, a byte-order mark, and well-formed text with broken, overlong, truncated
// and surrogate sequences mixed in.
TEST(Charset, Utf8DecodeMatchesTheIconvPath) {
  std::u16string every;
  for (unsigned u = 1; u <= 0xFFFF; ++u)
    if (u < 0xD800 || u > 0xDFFF) every += static_cast<char16_t>(u);
  const std::string everyUtf8 = wideToUtf8(every);
  ASSERT_EQ(decodeToNarrow(everyUtf8, "utf-8"), decodeUtf8ThroughIconv(everyUtf8));
  const std::vector<std::string> cases = {
      "\xEF\xBB\xBF"
      "bom first",
      "a\xEF\xBB\xBF"
      "bom later",
      "\xF0\x9F\x98\x80 smile",
      "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xC0\xAF overlong",
      "\xE0\x80\xAF",
      "\xED\xA0\x80 surrogate",
      "\xE4\xB8",
      "\xE4\xB8\xAD\x80\xBF",
      "\xF8\x88\x80\x80\x80",
      "\xFF\xFE",
      "\xEF\xBF\xBE\xEF\xBF\xBF"};
  for (const auto& text : cases)
    EXPECT_EQ(decodeToNarrow(text, "utf-8"), decodeUtf8ThroughIconv(text)) << text;
  testing::SeededNumbers next(4242);
  for (int round = 0; round < 2000; ++round) {
    std::u16string wide;
    for (std::size_t k = next() % 40; k > 0; --k) {
      const unsigned u = next() % 4 == 0 ? next() % 0x80 : next() % 0x10000;
      if (u < 0xD800 || u > 0xDFFF) wide += static_cast<char16_t>(u);
    }
    std::string text = wideToUtf8(wide);
    // Every fourth string gets a byte flipped.
    if (round % 4 == 0 && !text.empty()) text[next() % text.size()] ^= static_cast<char>(next());
    ASSERT_EQ(decodeToNarrow(text, "utf-8"), decodeUtf8ThroughIconv(text)) << round;
  }
}

TEST(Charset, InvalidBytesBecomeReplacementNotFailure) {
  // A lone lead byte in the middle and a truncated UTF-8 sequence at the end.
  auto text = decodeToWide(
      "a\xFF"
      "b\xE4\xB8",
      "utf-8");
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

TEST(Charset, WideToUtf8KeepsWellFormedTextAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {u"a\u00E9\u4E2D\U0001F600\uFEFF", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBB\xBF"},
      {u"\uFEFFa",
       "\xEF\xBB\xBF"
       "a"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
      {std::u16string(u"a") + char16_t(0xDC00), "a?"},
      {std::u16string(1, char16_t(0xDBFF)), "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
  std::u16string every;
  for (unsigned u = 1; u <= 0xFFFF; ++u)
    if (u < 0xD800 || u > 0xDFFF) every += static_cast<char16_t>(u);
  EXPECT_EQ(utf8ToWide(wideToUtf8(every)), every);
}

TEST(Charset, GbkLiteralIsCachedAndStable) {
  const std::string& first = gbk("中文");
  EXPECT_EQ(first, kZhongWenGbk);
  EXPECT_EQ(&first, &gbk("中文"));
}

TEST(Charset, CaseHelpersTouchAsciiOnly) {
  EXPECT_EQ(asciiLower("HTTP://Www.\xD6\xD0.COM"), "http://www.\xD6\xD0.com");
  // Trail bytes with the value of a capital letter belong to their character.
  EXPECT_EQ(asciiLower("\xB0\x41.COM"), "\xB0\x41.com");
  EXPECT_EQ(asciiLower("A\xB0\x5A\xB0"), "a\xB0\x5A\xB0");
  EXPECT_EQ(removeAllNoCase("SogouRank=5 sogourank=", "sogourank="), "5 ");
  EXPECT_TRUE(containsNoCase("charset=GB2312", "gb2312"));
  EXPECT_EQ(removeAll("a,b,,c", ","), "abc");
  // Either spelling of the first letter, at the first place, the last, or after near misses.
  struct Case {
    const char* text;
    const char* needle;
    bool found;
  };
  for (const Case& c : std::vector<Case>{{"CAPTCHA", "captcha", true},
                                         {"xx capTCHa", "captcha", true},
                                         {"cC cAp CApt captch", "captcha", false},
                                         {"ccaptcha", "CAPTCHA", true},
                                         {"<im <IMG", "<img", true},
                                         {"1.2", "1.2", true},
                                         {"ab", "abc", false},
                                         {"", "a", false}}) {
    EXPECT_EQ(containsNoCase(c.text, c.needle), c.found) << c.text << " / " << c.needle;
  }
  EXPECT_EQ(removeAllNoCase("aAaA", "aa"), "");

  // Longer texts against the rule spelled out, over letters in both cases and the bytes that
  // differ from them only in the case bit ("@" and "`" against "A" and "a").
  const std::string letters = "aAbB@`x.";
  testing::SeededNumbers next(3);
  const auto lowered = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 80, ' ');
    for (char& c : text) c = letters[next() % letters.size()];
    std::string needle(1 + next() % 3, ' ');
    for (char& c : needle) c = letters[next() % letters.size()];
    const std::string low = lowered(text);
    const std::string lowNeedle = lowered(needle);
    ASSERT_EQ(containsNoCase(text, needle), low.find(lowNeedle) != std::string::npos)
        << text << " / " << needle;
    std::string removed;
    for (std::size_t at = 0; at < text.size();) {
      if (low.compare(at, lowNeedle.size(), lowNeedle) == 0) {
        at += lowNeedle.size();
      } else {
        removed += text[at++];
      }
    }
    ASSERT_EQ(removeAllNoCase(text, needle), removed) << text << " / " << needle;
  }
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
