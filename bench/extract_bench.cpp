/*
 * Benchmarks the text extraction helpers on two pages of about 1 MiB, each built once in a
 * function-local static and shared by every benchmark and iteration. The result page mixes GBK
 * text and tags and puts the count line after the filler, so a search scans nearly the whole page.
 * The straddle page puts its only real marker at the very end. Benchmarks that check a result
 * first skip with an error when the answer is wrong, so a broken helper is never timed.
 */
#include "fetch/extract.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/charset.h"

namespace {

using veltor::gbk;

constexpr std::size_t kPageSize = 1024 * 1024;

// About 1 MiB of a GBK result page: Chinese and ASCII text in tags, the count near the end.
const std::string& resultPage() {
  static const std::string page = [] {
    std::string p = gbk("<html><head><title>百度搜索结果</title></head><body>\n");
    // Whole blocks are appended until the size reaches kPageSize, so the page ends slightly past 1
    // MiB before the count line is added.
    for (int i = 0; p.size() < kPageSize; ++i) {
      const std::string n = std::to_string(i);
      p += "<div class=\"result\"><h3><a href=\"http://www" + n + ".example.cn/?id=" + n +
           "\" target=\"_blank\">" + gbk("第") + n + gbk("个结果，网页标题") + "</a></h3>\n";
      p += gbk("<p>摘要：相关网页的描述文字，有标点。some text 约 找到 篇</p>\n");
      p += "<table><tr><td>" + n + "</td><td>" + gbk("单元格") + "</td></tr></table></div>\n";
    }
    p += gbk("<p>百度为您找到相关网页约<b>1,234,567</b>篇，用时0.1秒</p></body></html>");
    return p;
  }();
  return page;
}

// 1 MiB of Chinese whose neighbouring characters spell the start marker across their boundary
// at every position: the worst case for the double-byte check.
const std::string& straddlePage() {
  static const std::string page = [] {
    std::string p;
    while (p.size() < kPageSize) p += "\xD6\xD0\xCE\xC4";  // 中文; D0 CE alone is another character
    // The real start marker, the expected text and the end marker come after the filler, so the
    // only true match sits at the end.
    p += "\xD0\xCE"
         "12"
         "\xD6\xD0";
    return p;
  }();
  return page;
}

// Called after the loop, when iterations() is final, so the bytes-per-second figure is iterations
// × page size.
void setBytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_TextBetween(benchmark::State& state) {
  const std::string& page = resultPage();
  const std::string& start = gbk("找到相关网页");
  const std::string& end = gbk("篇");
  for (auto _ : state) benchmark::DoNotOptimize(veltor::TextBetween(page, start, end));
  setBytes(state, page.size());
}
BENCHMARK(BM_TextBetween)->Unit(benchmark::kMicrosecond);

void BM_TextBetweenStraddling(benchmark::State& state) {
  const std::string& page = straddlePage();
  // The answer must be the "12" of the appended tail: any match taken at a boundary inside the
  // filler returns something else.
  if (veltor::TextBetween(page, "\xD0\xCE", "\xD6\xD0") != "12") {
    state.SkipWithError("marker not found where expected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(veltor::TextBetween(page, "\xD0\xCE", "\xD6\xD0"));
  setBytes(state, page.size());
}
BENCHMARK(BM_TextBetweenStraddling)->Unit(benchmark::kMicrosecond);

void BM_CountBetween(benchmark::State& state) {
  const std::string& page = resultPage();
  const std::string& start = gbk("找到相关网页");
  const std::string& end = gbk("篇");
  // The page shows "1,234,567", so the check expects the commas dropped: "1234567".
  if (veltor::CountBetween(page, start, end) != "1234567") {
    state.SkipWithError("count not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(veltor::CountBetween(page, start, end));
  setBytes(state, page.size());
}
BENCHMARK(BM_CountBetween)->Unit(benchmark::kMicrosecond);

void BM_BaiduCount(benchmark::State& state) {
  const std::string& page = resultPage();
  for (auto _ : state) benchmark::DoNotOptimize(veltor::BaiduCount(page));
  setBytes(state, page.size());
}
BENCHMARK(BM_BaiduCount)->Unit(benchmark::kMicrosecond);

void BM_StripTags(benchmark::State& state) {
  const std::string& page = resultPage();
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::string text = veltor::StripTags(page);
    kept = text.size();
    benchmark::DoNotOptimize(text);
  }
  // Every iteration strips the same page, so the last size stands for all of them.
  state.counters["kept_bytes"] = static_cast<double>(kept);
  setBytes(state, page.size());
}
BENCHMARK(BM_StripTags)->Unit(benchmark::kMillisecond);

}  // namespace
