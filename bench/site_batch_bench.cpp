// The batch of the site query: 1 000 domains with BSpeed 0 against the stand-in (also with each
// result saved to History.dat); the same 1 000 domains as single queries one after another; and a
// bare libcurl loop making the same requests with the same parallelism (eight threads per domain,
// one domain after another, connections kept alive). The batch also reports its resident memory
// after domain 100 and after domain 1 000.
//
// The inclusion history: a History.dat of 500 domains with 365 days each; the time to list its
// domains (the history view's list) and to read one domain's rows, newest first.

#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "services/service_hosts.h"
#include "sitequery/endpoints.h"
#include "sitequery/history.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include "site_bench_support.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using bench::domainAt;
using bench::fixture;
using bench::NullUi;

constexpr int kBatchDomains = 1000;
constexpr int kHistoryDomains = 500;
constexpr int kHistoryDays = 365;

std::vector<std::string> batchDomains() {
  std::vector<std::string> domains;
  for (int i = 0; i < kBatchDomains; ++i) domains.push_back(domainAt(i));
  return domains;
}

// Resident set size in KiB.
double residentKib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Arg 1: each result is also saved to History.dat (isslSave), starting from no file.
void BM_Batch1000(benchmark::State& state) {
  auto& f = fixture();
  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  SiteQuery query(http, f.endpoints, domain, ui, f.dir);
  query.batch().setInterval(0);
  query.setSaveHistory(state.range(0) != 0);
  std::filesystem::remove(f.dir / "History.dat");
  std::atomic<double> rssAt100{0};
  std::atomic<double> rssAt1000{0};
  query.batch().setDomainFinished([&](const BatchDomainDone& done) {
    if (done.index == 99) rssAt100 = residentKib();
    if (done.index == kBatchDomains - 1) rssAt1000 = residentKib();
  });
  for (auto _ : state) {
    query.start(SiteBatchRequest{batchDomains()});
    while (!query.waitIdle(60000)) {
    }
  }
  state.counters["domains/s"] = benchmark::Counter(static_cast<double>(kBatchDomains),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss@100_KiB"] = rssAt100.load();
  state.counters["rss@1000_KiB"] = rssAt1000.load();
}

void BM_BareCurl1000(benchmark::State& state) {
  auto& f = fixture();
  bench::BareSiteRequests bare;
  for (auto _ : state) {
    for (int i = 0; i < kBatchDomains; ++i) bare.query(f.endpoints, domainAt(i));
  }
  state.counters["domains/s"] = benchmark::Counter(static_cast<double>(kBatchDomains),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// History.dat of 500 domains x 365 days, written once as the program writes it (GBK, CR LF).
const std::filesystem::path& historyFile() {
  static const std::filesystem::path file = [] {
    const auto path = fixture().dir / "History.dat";
    std::ofstream out(path, std::ios::binary);
    for (int d = 0; d < kHistoryDomains; ++d) {
      out << '[' << domainAt(d) << "]\r\n";
      for (int day = 0; day < kHistoryDays; ++day) {
        out << "2025-" << (day / 28 % 12 + 1) << '-' << (day % 28 + 1) << '-' << day / 336 << '='
            << 100000 + day << "/2345|678901/2345|12345/--|4567/--|89012/3456|78901/--|"
            << "23456/7890|123456|2025-3-" << day % 28 + 1 << "\r\n";
      }
      out << "\r\n";
    }
    return path;
  }();
  return file;
}

void BM_HistoryListDomains(benchmark::State& state) {
  const auto& file = historyFile();
  for (auto _ : state) {
    auto sections = IniFile(file).readSections();
    benchmark::DoNotOptimize(sections);
  }
  state.counters["MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
}

void BM_HistoryOpenDomain(benchmark::State& state) {
  const auto& file = historyFile();
  const std::string domain = domainAt(kHistoryDomains / 2);
  for (auto _ : state) {
    auto rows = readDomainHistory(file, domain);
    if (rows.size() != static_cast<std::size_t>(kHistoryDays)) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}

void BM_Single1000(benchmark::State& state) {
  auto& f = fixture();
  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  SiteQuery query(http, f.endpoints, domain, ui, f.dir);
  for (auto _ : state) {
    for (const auto& d : batchDomains()) {
      query.start(SiteRequest{std::string(d)});
      while (!query.waitIdle(60000)) {
      }
    }
  }
}
BENCHMARK(BM_Single1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Batch1000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_BareCurl1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HistoryListDomains)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistoryOpenDomain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
