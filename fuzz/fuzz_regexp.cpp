// The regular-expression facade with the patterns the program uses, over hostile pages (widened
// from GBK as the workers do), the plain-text span matcher against the general one, and the
// pattern translation over hostile patterns.

#include "platform/charset.h"
#include "platform/regexp.h"

#include "fuzz_support.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  static const std::array<const char16_t*, 4> kPatterns = {
      u"<(.|\\n)*?>",
      u"<(.*?)keywords(.*?)>",
      u"<span class=\"url\" title=\"((.|\\n)*?)</span>",
      uR"(<td align="center" class="bxy">((.|\n)*?)</td>)",
  };
  const std::string_view text = fuzz::asText(data, size);
  const std::u16string wide = widen(text);
  for (const char16_t* pattern : kPatterns) {
    TRegExp re;
    re.Pattern = pattern;
    re.Global = true;
    re.IgnoreCase = size % 2 == 1;
    for (const std::u16string& match : re.Execute(wide)) {
      if (match.size() > wide.size()) fuzz::fail("match longer than text");
    }
  }
  // Two plain texts around a run are matched by searching for the texts; the general matcher,
  // reached through an empty group in front, must find the same.
  static const std::array<const char16_t*, 4> kSpans = {
      u"<h3><a href=(.|\\n)*?<\\/h3>",
      u"<cite>.*?</cite>",
      u"<div class=\"rb\">(.|\\n)*?\u9884\u89c8</a>",
      u"<h3>(.*?)</h3></div>",
  };
  for (const char16_t* pattern : kSpans) {
    TRegExp fast;
    fast.Pattern = pattern;
    TRegExp general;
    general.Pattern = u"(?:)" + fast.Pattern;
    for (TRegExp* re : {&fast, &general}) {
      re->Global = true;
      re->IgnoreCase = size % 3 != 0;
    }
    if (fast.Execute(wide) != general.Execute(wide) && general.error().empty())
      fuzz::fail("plain-text span differs from the general matcher");
  }
  // The same text as a pattern of its own: a bad one is an error, never a crash.
  TRegExp own;
  own.Pattern = TRegExp::translatePattern(wide.substr(0, 64));
  own.Global = true;
  (void)own.Execute(wide);
  return 0;
}
