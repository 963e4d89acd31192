// The keyword ranking against the stand-in: 1 000 domain and keyword pairs on all seven engines,
// every engine reading all its pages (the domains stand beyond the first page), measured against
// a bare libcurl loop making the same requests (each page of a keyword once) in the same order on
// the same two threads (one reused handle per thread, set as the program sets its requests: user
// agent, encodings, a cookie store, redirects followed), and, to tell the fetch layer's share from
// the ranking's own work, against the program's HTTP client making those requests alone. The
// ranking runs under an event loop standing in for the window: a 10 ms timer measures how late each
// tick fires, while the grid's changes are drained on a 30 ms timer as the panel's model drains
// them. Runs the two side by side several times and prints min / median / max; CPU is the process's
// (stand-in included) per pair. The process starts as veltor and veltor-cli do (allocator
// settings).
//
//   BENCH_RUNS=15 keyword_rank_bench     more side-by-side runs (default 5)
//   BENCH_ONLY=rank|client|bare ...       one side alone, for a profiler

#include "bare_curl.h"
#include "bench_common.h"
#include "platform/http_client.h"
#include "platform/page_memory.h"
#include "rank/keyword_rank.h"
#include "services/service_hosts.h"

#include "site_bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;

constexpr int kDomains = 20;
constexpr int kKeywords = 50;  // 1 000 pairs
constexpr int kProbeMs = 10;
constexpr int kDrainMs = 30;
int runCount() { return bench::countFromEnvironment("BENCH_RUNS", 5); }

double processCpuSeconds() { return bench::clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

RankRequest request() {
  RankRequest r;
  // Beyond the first page of every engine: every page of every engine is read.
  for (int d = 0; d < kDomains; ++d)
    r.domains.push_back("at" + std::to_string(101 + d) + ".rank.test");
  for (int k = 0; k < kKeywords; ++k) r.keywords.push_back("keyword" + std::to_string(k));
  return r;
}

// The requests of each worker in its order: the rows of the first domain ask every page of every
// keyword once, and the rows of the other domains read what those pages gave.
std::array<std::vector<std::string>, 2> workerUrls(
    const std::array<RankLookups, kRankEngineCount>& lookups, const RankRequest& r) {
  std::array<std::vector<std::string>, 2> urls;
  for (const auto& keyword : r.keywords) {
    for (const auto& profile : rankProfiles()) {
      const RankLookups& pages = lookups[static_cast<std::size_t>(profile.engine)];
      auto& list = urls[static_cast<std::size_t>(profile.worker)];
      list.push_back(pages.first.url({{}, keyword}));
      if (pages.second) list.push_back(pages.second->url({{}, keyword}));
    }
  }
  return urls;
}

size_t keep(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

double bareRun(const std::array<std::vector<std::string>, 2>& urls) {
  QElapsedTimer clock;
  clock.start();
  std::vector<std::thread> threads;
  for (const auto& list : urls) {
    threads.emplace_back([&list] {
      CURL* h = curl_easy_init();
      for (const auto& url : list) {
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        bench::askAsTheProgram(h);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(h);
      }
      curl_easy_cleanup(h);
    });
  }
  for (auto& t : threads) t.join();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The same requests through the program's HTTP client, bodies dropped.
double clientRun(HttpClient& http, const std::array<std::vector<std::string>, 2>& urls) {
  QElapsedTimer clock;
  clock.start();
  std::vector<std::thread> threads;
  for (const auto& list : urls) {
    threads.emplace_back([&list, &http] {
      for (const auto& url : list) (void)http.get(url);
    });
  }
  for (auto& t : threads) t.join();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct RankFigures {
  double wallMs = 0;
  std::vector<double> lateness;
  bool complete = false;
};

RankFigures rankRun(QCoreApplication& app, KeywordRank& rank, const RankRequest& r) {
  RankFigures figures;
  QObject window;
  std::atomic<bool> drainPending{false};
  QTimer drain;
  drain.setSingleShot(true);
  // What the panel's model does with a change notice: read the changed rows.
  QObject::connect(&drain, &QTimer::timeout, &window, [&] {
    drainPending = false;
    const TableChanges changes = rank.table().takeChanges();
    if (changes.firstRow >= 0)
      for (int row = changes.firstRow; row <= changes.lastRow; ++row) (void)rank.table().row(row);
  });
  rank.table().setNotifier([&] {
    if (!drainPending.exchange(true))
      QMetaObject::invokeMethod(
          &drain, [&drain] { drain.start(kDrainMs); }, Qt::QueuedConnection);
  });
  QElapsedTimer clock;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, &window, [&] {
    figures.lateness.push_back(static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - kProbeMs);
    sinceTick.restart();
  });
  // The run ends when its state turns idle (the last row is in the grid then), not at the next
  // tick of the probe that would see it.
  std::atomic<qint64> endNs{0};
  rank.state().setNotifier([&] {
    if (!rank.state().is(RunState::Idle) || endNs.load() != 0) return;
    endNs = clock.nsecsElapsed();
    QMetaObject::invokeMethod(
        &window, [&app] { app.quit(); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(0, &window, [&] {
    clock.start();
    sinceTick.start();
    probe.start(kProbeMs);
    if (!rank.start(r)) app.quit();
  });
  app.exec();
  rank.state().setNotifier({});
  figures.wallMs = static_cast<double>(endNs.load()) / 1e6;
  rank.table().setNotifier({});
  figures.complete = !rank.table().cell(rank.table().rowCount() - 1, YoudaoColumn).empty();
  return figures;
}

void print(const char* what, const std::vector<double>& values, const char* unit) {
  bench::printSpread(what, values, unit);
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedPageMemory();
  QCoreApplication app(argc, argv);
  auto& f = bench::fixture();
  const ServiceHosts hosts = ServiceHosts::load(f.dir / "Services.ini");
  HttpClient http;
  bench::NullUi ui;
  KeywordRank rank(http, hosts);
  rank.setSwitches(allSwitches(true));
  const RankRequest r = request();
  const auto urls = workerUrls(rank.lookups(), r);
  const double pairs = static_cast<double>(r.domains.size() * r.keywords.size());
  std::printf("%d pairs x 7 engines: %zu + %zu requests per run\n", kDomains * kKeywords,
              urls[0].size(), urls[1].size());

  if (const char* only = std::getenv("BENCH_ONLY")) {
    for (int run = 0; run < runCount(); ++run) {
      const std::string side = only;
      const double ms = side == "bare"     ? bareRun(urls)
                        : side == "client" ? clientRun(http, urls)
                                           : rankRun(app, rank, r).wallMs;
      std::printf("%s %.1f ms\n", only, ms);
    }
    return 0;
  }

  std::vector<double> rankMs, bareMs, clientMs, ratio, clientRatio, rankCpu, bareCpu, p99, maxLate;
  bareRun(urls);  // warm-up: connections, page caches of the stand-in
  for (int run = 0; run < runCount(); ++run) {
    // The three sides take turns at going first, so none always runs after the same other.
    RankFigures figures;
    double bare = 0;
    double client = 0;
    for (int turn = 0; turn < 3; ++turn) {
      const double cpu = processCpuSeconds();
      switch ((run + turn) % 3) {
        case 0:
          figures = rankRun(app, rank, r);
          rankCpu.push_back((processCpuSeconds() - cpu) / pairs * 1e3);
          if (!figures.complete) std::printf("run %d: the grid was not filled\n", run);
          break;
        case 1:
          bare = bareRun(urls);
          bareCpu.push_back((processCpuSeconds() - cpu) / pairs * 1e3);
          break;
        default:
          client = clientRun(http, urls);
          break;
      }
    }
    rankMs.push_back(figures.wallMs);
    bareMs.push_back(bare);
    clientMs.push_back(client);
    ratio.push_back(figures.wallMs / bare);
    clientRatio.push_back(client / bare);
    p99.push_back(percentile(figures.lateness, 0.99));
    maxLate.push_back(percentile(figures.lateness, 1.0));
  }

  print("ranking wall time", rankMs, "ms");
  print("bare libcurl wall time", bareMs, "ms");
  print("HTTP client alone wall time", clientMs, "ms");
  print("ratio ranking / bare (same run)", ratio, "x");
  print("ratio HTTP client / bare", clientRatio, "x");
  print("CPU per pair, ranking (process)", rankCpu, "ms");
  print("CPU per pair, bare (process)", bareCpu, "ms");
  print("10 ms timer lateness p99", p99, "ms");
  print("10 ms timer lateness max", maxLate, "ms");
  return 0;
}
