#include "platform/regexp.h"

#include <gtest/gtest.h>

#include "seeded_numbers.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace veltor {
namespace {

using Matches = std::vector<std::u16string>;

Matches run(std::u16string_view pattern, std::u16string_view text, bool global = true,
            bool ignoreCase = true, std::string* error = nullptr) {
  TRegExp re;
  re.Pattern = std::u16string(pattern);
  re.IgnoreCase = ignoreCase;
  re.Global = global;
  Matches found = re.Execute(text);
  if (error != nullptr) *error = re.error();
  return found;
}

struct MatchCase {
  const char* name;
  std::u16string_view pattern;
  bool ignoreCase;
  bool global;
  std::u16string text;
  Matches expected;
};

TEST(TRegExpTest, EcmaScriptPatternsOfTheFeatures) {
  const MatchCase cases[] = {
      {"tags with line feeds inside",
       u"<(.|\\n)*?>",
       true,
       true,
       u"<p>a b</p>\n<b\nclass=x>c</b>",
       {u"<p>", u"</p>", u"<b\nclass=x>", u"</b>"}},
      {"whole links across lines, any case",
       u"<a(.|\\n)*?</a>",
       true,
       true,
       u"x<A href=\"1\">one</a> <a\nhref=2>two\n</A> <b>no</b>",
       {u"<A href=\"1\">one</a>", u"<a\nhref=2>two\n</A>"}},
      {"escaped quotes",
       u"href=\\\"(.*?)\\\"",
       true,
       true,
       u"<a href=\"/x\">, <a href=\"y\">",
       {u"href=\"/x\"", u"href=\"y\""}},
      {"escaped slashes",
       u"http:\\/\\/([^\\/]+)\\/",
       true,
       true,
       u"go http://www.site.cn/path and http://b.com/",
       {u"http://www.site.cn/", u"http://b.com/"}},
      {"bounded repeat",
       u"<h3>[^<]{0,62}",
       true,
       true,
       u"<h3>abc</h3><h3>" + std::u16string(70, u'z'),
       {u"<h3>abc", u"<h3>" + std::u16string(62, u'z')}},
      {"\\s matches space, tab and line feed",
       u"a\\sb",
       true,
       true,
       u"a b a\tb a\nb axb",
       {u"a b", u"a\tb", u"a\nb"}},
      {"dot stops at a line feed only", u"a.b", true, true, u"a\nb a\rb axb", {u"a\rb", u"axb"}},
      {"lazy quantifier stops early",
       u"<td>(.*?)</td>",
       true,
       true,
       u"<td>1</td><td>2</td>",
       {u"<td>1</td>", u"<td>2</td>"}},
      {"alternation and groups",
       u"(www\\.)?(baidu|google)\\.com",
       true,
       true,
       u"google.com www.baidu.com bing.com",
       {u"google.com", u"www.baidu.com"}},
      {"case matters without IgnoreCase", u"abc", false, true, u"ABC abc", {u"abc"}},
      {"IgnoreCase folds non-ASCII letters", u"straße", true, true, u"STRASSE STRAßE", {u"STRAßE"}},
      {"Global false gives only the first", u"\\d+", true, false, u"12 34 56", {u"12"}},
      {"Chinese text and markers",
       u"百度快照(.*?)<",
       true,
       true,
       u"百度快照2011-3-4<br>",
       {u"百度快照2011-3-4<"}},
      {"\\u escape", u"\\u4e2d\\u6587", true, true, u"中文", {u"中文"}},
      {"dollar only at the very end", u"a$", true, true, u"a\na", {u"a"}},
      {"no match", u"zzz", true, true, u"abc", {}},
  };
  for (const MatchCase& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.pattern, c.text, c.global, c.ignoreCase, &error), c.expected) << c.name;
    EXPECT_EQ(error, "") << c.name;
  }
}

TEST(TRegExpTest, TranslatesOnlyTheAnyCharacterGroup) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"<(.|\\n)*?>", u"<[\\s\\S]*?>"},
      {u"<a(.|\\n)*?</a>(.|\\n)", u"<a[\\s\\S]*?</a>[\\s\\S]"},
      {u"[(.|\\n)]", u"[(.|\\n)]"},            // inside a class it is a set of characters
      {u"\\(.|\\n)", u"\\(.|\\n)"},            // escaped bracket opens no group
      {u"(a)(.|\\n)*\\1", u"(a)(.|\\n)*\\1"},  // a backreference keeps the groups numbered
      {u"(.|\\r)", u"(.|\\r)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TRegExp::translatePattern(in), out);
}

// A pattern written with a real line feed character in place of "\n" means the same and escapes
// the translation, so it shows what the literal pattern finds.
std::u16string untranslated(std::u16string pattern) {
  std::u16string from = u"(.|\\n)";
  for (std::size_t at; (at = pattern.find(from)) != std::u16string::npos;) {
    pattern.replace(at, from.size(), u"(.|\n)");
  }
  return pattern;
}

TEST(TRegExpTest, TranslatedAndLiteralPatternsFindTheSame) {
  const std::u16string_view patterns[] = {
      u"<(.|\\n)*?>", u"<a(.|\\n)*?</a>", u"<td(.|\\n)*?>(.|\\n)*?</td>",
      u"a(.|\\n)b",   u"(.|\\n){2,5}",    u"\\[(.|\\n)*\\]",
  };
  const std::u16string_view texts[] = {
      u"<p>a b</p>\n<b\nclass=x>c</b>",
      u"x<A href=\"1\">one</a>\r\n<a\nhref=2>two\n</A>\n<a>",
      u"<td\nclass=a>1\n2</td><td>3</td>",
      u"a\nb axb ab a\n\nb",
      u"[1]\n[2\n]",
      u"",
      u"中文<b>字\n</b>",
  };
  for (std::u16string_view pattern : patterns) {
    for (std::u16string_view text : texts) {
      std::string translatedError;
      std::string literalError;
      Matches translated = run(pattern, text, true, true, &translatedError);
      Matches literal = run(untranslated(std::u16string(pattern)), text, true, true, &literalError);
      EXPECT_EQ(translated, literal);
      EXPECT_EQ(translatedError, "");
      EXPECT_EQ(literalError, "");
    }
  }
}

// Two plain texts around the shortest run of characters are found by searching for the texts;
// the general matcher (reached through an empty group in front) must find the same: letter case,
// line feeds against ".", the Kelvin sign and the long s, texts cut short, one match or all.
TEST(TRegExpTest, PlainTextSpansFindWhatTheGeneralMatcherFinds) {
  const std::u16string_view patterns[] = {
      u"<a(.|\\n)*?t=\"k\">",
      u"<cite>.*?</cite>",
      u"<h3>(.*?)</h3></div>",
      u"<dt>(.|\\n)*?预览</a>",
      u"<h3><a(.|\\n)*?<\\/h3>",
      u"ks[\\s\\S]*?sk",
      u"aa.*?a",
      u"<cite>([\\s\\S]*?)</cite>",
  };
  const std::u16string_view pieces[] = {
      u"<cite>", u"</cite>",  u"</CITE>",  u"<h3>",          u"</h3></div>", u"</H3></DIV>", u"<a",
      u"<A",     u"t=\"k\">", u"T=\"K\">", u"t=\"\u212A\">", u"<dt>",        u"预览</a>",    u"预",
      u"\n",     u"x",        u"ks",       u"\u212A\u017F",  u"S\u212A",     u"aa",          u"a",
      u"<",      u"</",       u"<h3><a",   u"</h3>",         u"<\\/h3>",
  };
  testing::SeededNumbers next(7);
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    for (std::uint32_t n = next() % 14; n > 0; --n) text += pieces[next() % std::size(pieces)];
    for (std::u16string_view pattern : patterns) {
      const bool ignoreCase = next() % 4 != 0;
      const bool global = next() % 4 != 0;
      std::string fastError;
      const Matches fast = run(pattern, text, global, ignoreCase, &fastError);
      const Matches general = run(u"(?:)" + std::u16string(pattern), text, global, ignoreCase);
      ASSERT_EQ(fast, general) << "pattern " << round;
      ASSERT_EQ(fastError, "");
    }
  }
}

TEST(TRegExpTest, LongSpanBetweenMarkersKeepsLaterMatches) {
  std::u16string page = u"<html><a href=\"first\">";
  for (int i = 0; page.size() < 600 * 1024; ++i) page += u"filler text line\n";
  page += u"</a>";
  const int laterLinks = 5000;
  for (int i = 0; i < laterLinks; ++i) {
    page += u"<p>para</p>\n<a href=\"/l" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
            u"\">link\n</a>\n";
  }
  while (page.size() < 1100 * 1024) page += u"<p>tail text</p>\n";
  ASSERT_GT(page.size(), std::size_t{1024 * 1024});

  std::string error;
  Matches found = run(u"<a(.|\\n)*?</a>", page, true, true, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(found.size(), std::size_t{1 + laterLinks});
  EXPECT_GT(found.front().size(), std::size_t{600 * 1000});
  EXPECT_EQ(found.back(),
            u"<a href=\"/l" + std::u16string(1, u'a' + (laterLinks - 1) % 26) + u"\">link\n</a>");

  // The same pattern compiled literally runs out of JIT stack on the long span: it must stop
  // there with the error set, keeping what it found before.
  std::u16string prefix = u"<a>1</a><a>2</a>";
  Matches literal = run(untranslated(u"<a(.|\\n)*?</a>"), prefix + page, true, true, &error);
  EXPECT_NE(error, "");
  EXPECT_EQ(literal, (Matches{u"<a>1</a>", u"<a>2</a>"}));
}

TEST(TRegExpTest, CatastrophicBacktrackingStopsWithError) {
  std::u16string text = u"ab aab " + std::u16string(5000, u'a');
  std::string error;
  Matches found = run(u"(a+)+(b|c)", text, true, true, &error);
  EXPECT_NE(error, "");
  EXPECT_EQ(found, (Matches{u"ab", u"aab"}));
}

TEST(TRegExpTest, InvalidPatternGivesNoMatchesAndError) {
  TRegExp re;
  re.Global = true;
  re.Pattern = u"(abc";
  EXPECT_TRUE(re.Execute(u"abc").empty());
  EXPECT_NE(re.error(), "");
  EXPECT_TRUE(re.Execute(u"abc").empty());
  EXPECT_NE(re.error(), "");

  // The check without a run says the same.
  EXPECT_EQ(TRegExp::patternError(u"(abc"), re.error());

  re.Pattern = u"(abc)";
  EXPECT_EQ(re.Execute(u"abc abc"), (Matches{u"abc", u"abc"}));
  EXPECT_EQ(re.error(), "");
  EXPECT_EQ(TRegExp::patternError(u"(abc)"), "");
}

TEST(TRegExpTest, SettingsChangeTakesEffectOnNextExecute) {
  TRegExp re;
  re.Global = true;
  re.Pattern = u"ab";
  EXPECT_EQ(re.Execute(u"AB ab").size(), 1u);
  re.IgnoreCase = true;
  EXPECT_EQ(re.Execute(u"AB ab").size(), 2u);
  re.Global = false;
  EXPECT_EQ(re.Execute(u"AB ab"), Matches{u"AB"});
}

TEST(TRegExpTest, EmptyMatchesAdvanceByOneCharacter) {
  EXPECT_EQ(run(u"x*", u"axb"), (Matches{u"", u"x", u"", u""}));
  EXPECT_EQ(run(u"", u"ab"), (Matches{u"", u"", u""}));
  // A surrogate pair is stepped over whole.
  EXPECT_EQ(run(u"x*", u"\U0001F600x"), (Matches{u"", u"x", u""}));
  EXPECT_EQ(run(u"x*", u""), Matches{u""});
}

TEST(TRegExpTest, LoneSurrogatesDoNotLoseTheMatches) {
  std::u16string text = u"<b>";
  text += static_cast<char16_t>(0xD800);
  text += u"<i>";
  text += static_cast<char16_t>(0xDC00);
  text += u"<u>\U0001F600";
  std::string error;
  EXPECT_EQ(run(u"<.>", text, true, true, &error), (Matches{u"<b>", u"<i>", u"<u>"}));
  EXPECT_EQ(error, "");
  // The same far into a long text, and in the views Matches gives.
  const std::u16string longText = std::u16string(200, u'a') + text;
  EXPECT_EQ(run(u"<.>", longText), (Matches{u"<b>", u"<i>", u"<u>"}));
  TRegExp re;
  re.Pattern = u"<.>";
  re.Global = true;
  const std::vector<std::u16string_view> views = re.Matches(longText);
  EXPECT_EQ(Matches(views.begin(), views.end()), (Matches{u"<b>", u"<i>", u"<u>"}));
}

TEST(TRegExpTest, MatchesAreViewsIntoTheText) {
  TRegExp re;
  re.Pattern = u"b+";
  re.Global = true;
  const std::u16string text = u"abbcb";
  const std::vector<std::u16string_view> views = re.Matches(text);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].data(), text.data() + 1);
  EXPECT_EQ(views[1], u"b");
}

}  // namespace
}  // namespace veltor
