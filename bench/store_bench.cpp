// Side-by-side costs of the INI store, the GBK decode and the worker pool, each against its
// yardstick in the same run: run with --benchmark_repetitions=5 for min/median/max of each.
//
//   GbkDecodeOnePass / GbkDecodeIconv   1 MiB GBK page, one pass vs GB18030 -> UTF-16 -> GBK
//   GbkDecodeMemcpy                     the same page copied into a new string: the floor
//   HistorySave{Large,Empty}{Warm,Cold}  one record saved into a 15 MB History.dat vs an empty one;
//                                        warm reuses the parsed file, cold parses it (a new
//                                        process)
//   CacheRecordWrite/N                  one record written into a cache of N records
//   Workers{Pool,Threads}               runs of eight workers: the pool vs a thread per worker

#include "core/worker_group.h"
#include "platform/charset.h"
#include "platform/ini_file.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using veltor::gbk;
using veltor::IniFile;

void withStatistics(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) {
     return *std::min_element(v.begin(), v.end());
   })->ComputeStatistics("max", [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
  });
}

const std::string& gbkPage() {
  static const std::string page = [] {
    std::string p = gbk("<html><head><title>百度搜索结果</title></head><body>\n");
    for (int i = 0; p.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      p += "<div class=\"result\"><h3><a href=\"http://www" + n + ".example.cn/\">" + gbk("第") +
           n + gbk("个结果，网页标题") + "</a></h3>\n" +
           gbk("<p>摘要：相关网页的描述文字，有标点。约 找到 篇</p>\n");
    }
    return p;
  }();
  return page;
}

void GbkDecodeOnePass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(veltor::decodeToNarrow(gbkPage(), "gb2312"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbkPage().size()));
}
void GbkDecodeIconv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(veltor::decodeGbkThroughIconv(gbkPage()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbkPage().size()));
}
// The floor: copying the page into a fresh string of its size.
void GbkDecodeMemcpy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::string(gbkPage()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbkPage().size()));
}
BENCHMARK(GbkDecodeOnePass)->Apply(withStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(GbkDecodeMemcpy)->Apply(withStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(GbkDecodeIconv)->Apply(withStatistics)->Unit(benchmark::kMicrosecond);

fs::path benchFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("veltor-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// About 15 MB: 400 domains with a year of daily records each.
const fs::path& largeHistory() {
  static const fs::path path = [] {
    fs::path p = benchFolder() / "History-large.dat";
    std::ofstream out(p, std::ios::binary);
    for (int d = 0; d < 400; ++d) {
      out << "[domain" << d << ".example.cn]\r\n";
      for (int day = 0; day < 365; ++day)
        out << "2025-" << (day / 28 + 1) << "-" << (day % 28 + 1) << "=12345|67890|" << day
            << "|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29\r\n";
    }
    return p;
  }();
  return path;
}

void saveOne(const fs::path& path, bool cold, benchmark::State& state) {
  IniFile history(path);
  int n = 0;
  for (auto _ : state) {
    if (cold) {
      // Another process's view: the parsed file is not the one on disk.
      state.PauseTiming();
      ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
      state.ResumeTiming();
    }
    (void)history.writeString("new.example.cn", "2026-12-" + std::to_string(n++ % 28 + 1),
                              "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22");
  }
}
void HistorySaveLargeWarm(benchmark::State& s) { saveOne(largeHistory(), false, s); }
void HistorySaveEmptyWarm(benchmark::State& s) {
  saveOne(benchFolder() / "History-empty.dat", false, s);
}
void HistorySaveLargeCold(benchmark::State& s) { saveOne(largeHistory(), true, s); }
void HistorySaveEmptyCold(benchmark::State& s) {
  saveOne(benchFolder() / "History-empty.dat", true, s);
}
BENCHMARK(HistorySaveEmptyWarm)->Apply(withStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySaveLargeWarm)->Apply(withStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySaveEmptyCold)->Apply(withStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySaveLargeCold)->Apply(withStatistics)->Unit(benchmark::kMillisecond);

void CacheRecordWrite(benchmark::State& state) {
  const fs::path path = benchFolder() / ("SLCache-" + std::to_string(state.range(0)) + ".dat");
  IniFile cache(path);
  (void)cache.update([&](IniFile::Editor& e) {
    e.clear();
    for (int i = 0; i < state.range(0); ++i)
      e.writeString("Result", "d" + std::to_string(i) + ".cn", "1|2|3|4|5|6|7|8|9|10|11|12");
  });
  int n = 0;
  for (auto _ : state)
    (void)cache.writeString("Result", "d" + std::to_string(n++ % state.range(0)) + ".cn", "x|y|z");
}
BENCHMARK(CacheRecordWrite)
    ->Arg(1000)
    ->Arg(5000)
    ->Apply(withStatistics)
    ->Unit(benchmark::kMicrosecond);

constexpr int kWorkers = 8;
void WorkersPool(benchmark::State& state) {
  veltor::WorkerGroup group;
  for (auto _ : state) {
    std::atomic<int> left{kWorkers};
    for (int i = 0; i < kWorkers; ++i) group.spawn([&] { left.fetch_sub(1); });
    while (left.load() > 0) std::this_thread::yield();
  }
}
void WorkersThreads(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i) threads.emplace_back([] {});
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(WorkersPool)->Apply(withStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(WorkersThreads)->Apply(withStatistics)->Unit(benchmark::kMicrosecond);

}  // namespace
