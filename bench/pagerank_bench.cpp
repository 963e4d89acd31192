// The PageRank batch over 100 000 lines with the pauses shortened to nothing. Requests go to an
// address where nothing listens, so each fetch fails at once and what is measured is the batch's
// own work per row. Yardstick: the same fetches made bare by two threads. Also: the peak memory
// the run adds (grid and input), and how late a 10 ms drain timer on another thread fires while
// it drains the grid's changes as the window would. Prints the figures.

#include "bench_common.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "fetch/page_fetcher.h"
#include "pagerank/pagerank_batch.h"
#include "platform/http_client.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;
const std::string kDead = "http://127.0.0.1:1";

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double yardstickMs(HttpClient& http, const std::vector<std::string>& domains) {
  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const PageFetcher fetcher(http);
    for (std::size_t i; (i = next++) < domains.size();)
      PageRankValue(fetcher.FetchPage("", PageRankUrl(kDead, domains[i])));
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  return ms(Clock::now() - start);
}

}  // namespace

int main() {
  std::string input;
  std::vector<std::string> domains;
  for (int i = 0; i < kLines; ++i) {
    domains.push_back("site" + std::to_string(i) + ".example.test");
    input += "http://" + domains.back() + "\n";
  }
  const auto folder = std::filesystem::temp_directory_path() / "veltor-pagerank-bench";
  std::filesystem::create_directories(folder);
  HttpClient http;
  CurrentDomain current;
  NullUi ui;

  for (int run = 0; run < 3; ++run) {
    const double bare = yardstickMs(http, domains);
    const long before = peakKb();
    PageRankBatch batch(http, {kDead, kDead}, current, ui, folder, {{}, {}});
    std::atomic<bool> done{false};
    std::vector<double> lateness;
    std::thread drain([&] {
      auto due = Clock::now() + std::chrono::milliseconds(10);
      while (!done.load()) {
        std::this_thread::sleep_until(due);
        lateness.push_back(ms(Clock::now() - due));
        batch.grid().takeChanges();
        due += std::chrono::milliseconds(10);
      }
    });
    const auto start = Clock::now();
    batch.start(input, false);
    while (!batch.waitIdle(1000)) {
    }
    const double total = ms(Clock::now() - start);
    done.store(true);
    drain.join();
    std::sort(lateness.begin(), lateness.end());
    const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    std::printf(
        "run %d: batch %.0f ms, bare fetches %.0f ms, ratio %.2f, beyond the fetch %.1f us/row, "
        "peak memory +%ld KiB, drain timer p99 late %.2f ms\n",
        run, total, bare, total / bare, (total - bare) * 1000.0 / kLines, peakKb() - before, p99);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
