/*
 * Builds a synthetic UTF-16 result page once, then times a case-insensitive global lazy search for
 * anchor elements over it, reporting the match count and bytes scanned per run.
 */
#include "platform/regexp.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 1 MiB of result-page-like text: paragraphs, tables and links, some links spread over lines.
std::u16string generatedPage() {
  std::u16string page = u"<html><head><title>结果</title></head><body>\n";
  // The bound counts UTF-16 units, so the loop stops once the page holds 1 048 576 of them.
  for (int i = 0; page.size() < 1024 * 1024; ++i) {
    std::u16string n;
    // Digits are prepended, e.g. 42 gives '2' then "42"; the empty check makes 0 yield "0".
    for (int v = i; v > 0 || n.empty(); v /= 10) {
      n.insert(n.begin(), static_cast<char16_t>(u'0' + v % 10));
    }
    page += u"<div class=\"result\"><h3><a href=\"http://www" + n + u".example.cn/page?id=" + n +
            u"\" target=\"_blank\">第" + n + u"个结果 title</a></h3>\n";
    page += u"<p>摘要 some description text of the result, with words and 标点。</p>\n";
    // Every third block, from i = 0, adds an uppercase anchor broken across lines, which only
    // IgnoreCase and (.|\n) can match.
    if (i % 3 == 0) page += u"<A\nHREF=\"/more/" + n + u"\">more\nlinks</A>\n";
    page += u"<table><tr><td>" + n + u"</td><td>cell</td></tr></table></div>\n";
  }
  page += u"</body></html>";
  return page;
}

void BM_AnchorPattern(benchmark::State& state) {
  const std::u16string page = generatedPage();
  veltor::TRegExp re;
  re.Pattern = u"<a(.|\\n)*?</a>";
  re.IgnoreCase = true;
  re.Global = true;
  std::size_t matches = 0;
  for (auto _ : state) {
    auto found = re.Execute(page);
    matches = found.size();
    benchmark::DoNotOptimize(found);
  }
  if (!re.error().empty()) state.SkipWithError(re.error().c_str());
  state.counters["matches"] = static_cast<double>(matches);
  // Bytes are iterations × units × 2, since each unit is a char16_t.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(page.size() * sizeof(char16_t)));
}
BENCHMARK(BM_AnchorPattern)->Unit(benchmark::kMillisecond);

}  // namespace
