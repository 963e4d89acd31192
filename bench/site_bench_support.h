#pragma once

// What the site-query benchmarks share: an in-process stand-in with its endpoint table, a user
// interface that shows nothing, and the yardstick they are measured against — the requests of one
// site query made by a bare libcurl loop with the same parallelism (eight threads, one reused
// handle per worker, the same Accept-Encoding).

#include "core/ui_bridge.h"
#include "fetch/extract.h"
#include "services/service_hosts.h"
#include "sitequery/endpoints.h"
#include "standin_server.h"

#include <benchmark/benchmark.h>
#include "bench_common.h"

#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace veltor::bench {

// The stand-in and a program folder whose Services.ini points at it; the folder goes with it.
struct StandinFixture {
  StandinFixture() {
    server.start();
    dir = std::filesystem::temp_directory_path() / ("veltor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    server.writeServicesIni(dir / "Services.ini");
    endpoints = Endpoints::build(ServiceHosts::load(dir / "Services.ini"));
  }
  ~StandinFixture() { std::filesystem::remove_all(dir); }
  StandinFixture(const StandinFixture&) = delete;
  StandinFixture& operator=(const StandinFixture&) = delete;

  standin::StandinServer server;
  std::filesystem::path dir;
  Endpoints endpoints;
};

inline StandinFixture& fixture() {
  static StandinFixture f;
  return f;
}

inline std::string domainAt(int i) { return "site" + std::to_string(i) + ".example.com"; }

// The requests each of the eight workers makes for domain D, in order.
inline std::vector<std::vector<std::string>> workerUrls(const Endpoints& e, const std::string& d) {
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

class BareSiteRequests final {
 public:
  BareSiteRequests() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (auto& h : m_handles) h = curl_easy_init();
  }
  ~BareSiteRequests() {
    for (auto& h : m_handles) curl_easy_cleanup(h);
  }
  BareSiteRequests(const BareSiteRequests&) = delete;
  BareSiteRequests& operator=(const BareSiteRequests&) = delete;

  // Every request of one domain, the eight workers side by side.
  void query(const Endpoints& endpoints, const std::string& domain) {
    const auto urls = workerUrls(endpoints, domain);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < urls.size(); ++w) {
      threads.emplace_back([this, &urls, w] {
        CURL* h = m_handles[w];
        for (const auto& url : urls[w]) {
          std::string body;
          curl_easy_setopt(h, CURLOPT_URL, url.c_str());
          curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
          curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
          curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
          curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep);
          curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
          curl_easy_perform(h);
          benchmark::DoNotOptimize(body);
        }
      });
    }
    for (auto& t : threads) t.join();
  }

 private:
  static size_t keep(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
  }

  std::array<CURL*, 8> m_handles{};
};

}  // namespace veltor::bench
