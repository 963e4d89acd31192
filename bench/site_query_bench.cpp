// 200 site queries against the stand-in, and a bare libcurl loop making the same requests with
// the same parallelism (eight threads per domain, connections kept alive), for comparison.

#include "core/service_hosts.h"
#include "core/ui_bridge.h"
#include "platform/http_client.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include "bare_site_requests.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace veltor;

constexpr int kDomains = 200;

class NullUi final : public UiBridge {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  void showTip(std::string_view) override {}
  void openUrl(std::string_view) override {}
};

struct Fixture {
  Fixture() {
    server.start();
    dir = std::filesystem::temp_directory_path() / "veltor-bench";
    std::filesystem::create_directories(dir);
    server.writeServicesIni(dir / "Services.ini");
    endpoints = Endpoints::build(ServiceHosts::load(dir / "Services.ini"));
  }
  standin::StandinServer server;
  std::filesystem::path dir;
  Endpoints endpoints;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string domainAt(int i) { return "site" + std::to_string(i) + ".example.com"; }


void BM_SiteQuery200(benchmark::State& state) {
  auto& f = fixture();
  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  SiteQuery query(http, f.endpoints, domain, ui, f.dir);
  for (auto _ : state) {
    for (int i = 0; i < kDomains; ++i) {
      query.startSingle(domainAt(i));
      query.waitIdle(60000);
    }
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(kDomains), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareCurl200(benchmark::State& state) {
  auto& f = fixture();
  bench::BareSiteRequests bare;
  for (auto _ : state) {
    for (int i = 0; i < kDomains; ++i) bare.query(f.endpoints, domainAt(i));
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(kDomains), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SiteQuery200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareCurl200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
