// 200 site queries against the stand-in, and a bare libcurl loop making the same requests with
// the same parallelism (eight threads per domain, connections kept alive), for comparison.

#include "core/service_hosts.h"
#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "platform/http_client.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <string>
#include <thread>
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

// The requests each of the eight workers makes for domain d, in order.
std::vector<std::vector<std::string>> workerUrls(const Endpoints& e, const std::string& d) {
  return {
      {e.BaiduSiteUrl + d, e.BaiduSearchUrl + d, e.BaiduDomainUrl + d, e.BaiduSiteUrl + d + "&lm=1",
       e.BaiduSiteUrl + d + "&lm=7", e.BaiduSiteUrl + d + "&lm=30"},
      {PageRankUrl(e.PageRankHost, d), e.GoogleSiteUrl + d, e.GoogleLinkUrl + d},
      {e.AlexaDataUrl + d},
      {e.YahooSiteUrl + d},
      {e.SogouRankUrl + d, e.SogouSiteUrl + d},
      {e.SosoSiteUrl + d, e.SosoLinkUrl + d},
      {e.BingSiteUrl + d},
      {e.YoudaoSiteUrl + d, e.YoudaoLinkUrl + d},
  };
}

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

size_t discard(char*, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(size * count, ' ');
  return size * count;
}

void BM_BareCurl200(benchmark::State& state) {
  auto& f = fixture();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<CURL*> handles(8);
  for (auto& h : handles) h = curl_easy_init();
  for (auto _ : state) {
    for (int i = 0; i < kDomains; ++i) {
      const auto urls = workerUrls(f.endpoints, domainAt(i));
      std::vector<std::thread> threads;
      for (std::size_t w = 0; w < urls.size(); ++w) {
        threads.emplace_back([&, w] {
          CURL* h = handles[w];
          for (const auto& url : urls[w]) {
            std::string body;
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(h);
            benchmark::DoNotOptimize(body);
          }
        });
      }
      for (auto& t : threads) t.join();
    }
  }
  for (auto& h : handles) curl_easy_cleanup(h);
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(kDomains), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SiteQuery200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareCurl200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
