// The PageRank batch over 100 000 lines with the pauses set to nothing. Requests go to an address
// where nothing listens, so each fetch fails at once and what is measured is the batch's own work
// per row (the grid, the result file of a large batch, the request log and trail, the pacing).
// Yardstick: a bare libcurl loop making the same requests (same addresses and headers) on the same
// two threads, one reused handle per thread. The two sides take turns; min / median / max of the
// ratios of the paired runs. Also: the peak memory the run adds (grid and input), and how late a
// 10 ms drain timer on another thread fires while it drains the grid's changes as the window would.
//
//   BENCH_RUNS=N pagerank_bench      paired runs (default 7)

#include "bench_common.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "pagerank/pagerank_batch.h"
#include "platform/http_client.h"
#include "platform/page_memory.h"

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;
const std::string kDead = "http://127.0.0.1:1";

int runCount() { return bench::countFromEnvironment("BENCH_RUNS", 7); }

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

size_t keep(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// The batch's requests without the batch: two threads take the lines in turn, as its two row
// workers claim rows, each with one handle it keeps.
double bareMs(const std::vector<std::string>& domains) {
  const auto start = Clock::now();
  std::atomic<std::size_t> next{0};
  // The reply's form is the catalogue's, as the batch reads it.
  const std::string prefix = Catalogue::shipped()->find("pagerank.rank")->prefix;
  auto work = [&] {
    CURL* h = curl_easy_init();
    // Set once: the cookie file option adds to a list each time it is set.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, HttpClient::userAgent());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, HttpClient::acceptEncoding());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep);
    for (std::size_t i; (i = next++) < domains.size();) {
      std::string body;
      const std::string url = PageRankUrl(kDead, domains[i]);
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
      curl_easy_perform(h);
      PageRankValue(body, prefix);
    }
    curl_easy_cleanup(h);
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  return ms(Clock::now() - start);
}

struct BatchFigures {
  double wallMs = 0;
  long addedKb = 0;
  double lateP99 = 0;
};

BatchFigures batchRun(HttpClient& http, const std::string& input,
                      const std::filesystem::path& folder) {
  CurrentDomain current;
  NullUi ui;
  BatchFigures figures;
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
  batch.start({input, false});
  while (!batch.waitIdle(1000)) {
  }
  figures.wallMs = ms(Clock::now() - start);
  done.store(true);
  drain.join();
  figures.addedKb = peakKb() - before;
  figures.lateP99 = percentile(lateness, 0.99);
  return figures;
}

void print(const char* what, const std::vector<double>& values, const char* unit) {
  std::printf("%-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, percentile(values, 0),
              percentile(values, 0.5), percentile(values, 1), unit);
}

}  // namespace

int main() {
  keepFreedPageMemory();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string input;
  std::vector<std::string> domains;
  for (int i = 0; i < kLines; ++i) {
    domains.push_back("site" + std::to_string(i) + ".example.test");
    input += "http://" + domains.back() + "\n";
  }
  const auto folder = std::filesystem::temp_directory_path() / "veltor-pagerank-bench";
  std::filesystem::create_directories(folder);
  HttpClient http;

  std::vector<double> batchMs, bare, ratio, perRowUs, lateP99;
  long firstAddedKb = 0;
  for (int run = 0; run < runCount(); ++run) {
    // The sides take turns at going first.
    BatchFigures figures;
    double bareRun = 0;
    if (run % 2 == 0) {
      figures = batchRun(http, input, folder);
      bareRun = bareMs(domains);
    } else {
      bareRun = bareMs(domains);
      figures = batchRun(http, input, folder);
    }
    batchMs.push_back(figures.wallMs);
    bare.push_back(bareRun);
    ratio.push_back(figures.wallMs / bareRun);
    perRowUs.push_back((figures.wallMs - bareRun) * 1000.0 / kLines);
    if (run == 0) firstAddedKb = figures.addedKb;
    lateP99.push_back(figures.lateP99);
  }
  std::printf("%d lines, pauses 0, %d paired runs\n", kLines, runCount());
  print("batch wall time", batchMs, "ms");
  print("bare libcurl wall time", bare, "ms");
  print("ratio batch / bare (same run)", ratio, "x");
  print("beyond the fetch, per row", perRowUs, "us");
  std::printf("%-34s %8.1f MiB\n", "peak memory added by the first run",
              static_cast<double>(firstAddedKb) / 1024.0);
  print("drain timer lateness p99", lateP99, "ms");
  std::filesystem::remove_all(folder);
  return 0;
}
