// 200 site queries against the stand-in, and a bare libcurl loop making the same requests with
// the same parallelism (eight threads per domain, connections kept alive), for comparison.

#include "core/ui_bridge.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include "site_bench_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace veltor;
using bench::domainAt;
using bench::fixture;
using bench::NullUi;

constexpr int kDomains = 200;

// Each iteration runs kDomains site queries one after another; the counter below turns that into
// queries per second, 200 × iterations over the elapsed seconds, so 2 iterations in 4 s read 100
// queries/s.
void BM_SiteQuery200(benchmark::State& state) {
  auto& f = fixture();
  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  // One SiteQuery serves every domain of every iteration, so its client and connections carry over
  // from one query to the next.
  SiteQuery query(http, f.endpoints, domain, ui, f.dir);
  for (auto _ : state) {
    for (int i = 0; i < kDomains; ++i) {
      query.start(SiteRequest{std::string(domainAt(i))});
      // Waiting for idle before the next start keeps the queries sequential.
      query.waitIdle(60000);
    }
  }
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(kDomains),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareCurl200(benchmark::State& state) {
  auto& f = fixture();
  bench::BareSiteRequests bare;
  for (auto _ : state) {
    // query() joins its eight threads before it returns, so domains follow one another here too.
    for (int i = 0; i < kDomains; ++i) bare.query(f.endpoints, domainAt(i));
  }
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(kDomains),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Real time, because the requests run on threads other than the one timed.
BENCHMARK(BM_SiteQuery200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareCurl200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
