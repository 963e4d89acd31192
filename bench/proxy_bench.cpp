// 10 000 requests to a stand-in search host from eight workers (the site query's count), direct
// and through the stand-in's forwarding proxy (an HTTP proxy, which forwards each request, and a
// SOCKS5 one, which tunnels the connection), by the HTTP client and by a bare libcurl loop making
// the same requests (same count, host, headers and threads; one reused handle per thread, the
// proxy set on it). The sides take turns within each run; the ratios are of the same run.
// BENCH_RUNS sets the number of runs (default 5). BENCH_ONLY runs one side alone (direct, http,
// socks, bare, bare-http or bare-socks) and prints its times, so that a profiler of the whole
// process (perf stat) sees that side only.

#include "bare_curl.h"
#include "bench_common.h"
#include "platform/http_client.h"
#include "platform/page_memory.h"

#include "forward_proxy.h"
#include "standin_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 10000;
constexpr int kWorkers = 8;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Runs FETCH(worker, i) for i in 0 … kRequests over kWorkers threads; seconds taken.
template <typename Fetch>
double timed(Fetch fetch) {
  const auto start = Clock::now();
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back([&, w] {
      for (int i = next++; i < kRequests; i = next++) fetch(w, i);
    });
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::atomic<int> g_failed{0};

// The program: one HTTP client, the proxy (if any) given for the host as [Proxy] would give it.
double program(const std::string& url, const std::string& proxy) {
  HttpClient http;
  if (!proxy.empty())
    http.proxies().configure({*parseProxyAddress(proxy)}, ProxyUse::Sticky,
                             {HttpClient::originOf(url)});
  return timed([&](int, int) {
    const HttpReply reply = http.get(url);
    if (!reply.ok() || reply.status != 200) ++g_failed;
  });
}

// Bare libcurl: a handle per thread with the program's headers, the proxy set on it.
double bare(const std::string& url, const std::string& proxy) {
  std::vector<CURL*> handles(kWorkers);
  for (CURL*& h : handles) {
    h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    bench::askAsTheProgram(h);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    if (!proxy.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    }
  }
  const double seconds = timed([&](int w, int) {
    if (curl_easy_perform(handles[static_cast<std::size_t>(w)]) != CURLE_OK) ++g_failed;
  });
  for (CURL* h : handles) curl_easy_cleanup(h);
  return seconds;
}

}  // namespace

int main() {
  keepFreedPageMemory();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  standin::StandinServer server;
  standin::ForwardProxy proxy;
  if (!server.start() || !proxy.start()) {
    std::fprintf(stderr, "cannot start the stand-in or its proxy\n");
    return 1;
  }
  const std::string url =
      server.baseUrl(standin::Service::BaiduSearch) + "/s?wd=site%3Aexample.com";
  const std::string viaHttp = proxy.address("http");
  const std::string viaSocks = proxy.address("socks5");
  const int runs = bench::countFromEnvironment("BENCH_RUNS", 5);

  if (const char* only = std::getenv("BENCH_ONLY")) {
    const std::vector<std::pair<std::string, std::function<double()>>> sides = {
        {"direct", [&] { return program(url, {}); }},
        {"http", [&] { return program(url, viaHttp); }},
        {"socks", [&] { return program(url, viaSocks); }},
        {"bare", [&] { return bare(url, {}); }},
        {"bare-http", [&] { return bare(url, viaHttp); }},
        {"bare-socks", [&] { return bare(url, viaSocks); }},
    };
    const auto side = std::find_if(sides.begin(), sides.end(),
                                   [&](const auto& entry) { return entry.first == only; });
    if (side == sides.end()) {
      std::fprintf(stderr, "BENCH_ONLY: one of direct, http, socks, bare, bare-http, bare-socks\n");
      return 2;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) times.push_back(side->second() * 1000);
    std::printf("%d requests to one stand-in host over %d workers, %d runs\n", kRequests, kWorkers,
                runs);
    bench::printSpread(only, times, "ms", 40, 1);
    std::printf("failed requests: %d\n", g_failed.load());
    proxy.stop();
    server.stop();
    curl_global_cleanup();
    return g_failed.load() == 0 ? 0 : 1;
  }

  std::vector<double> direct, httpProxy, socksProxy, bareDirect, bareHttp, bareSocks;
  std::vector<double> httpVsDirect, socksVsDirect, httpVsBare, socksVsBare, bareHttpVsDirect;
  std::set<long> passed;  // requests the proxy counted in each proxied run of the program
  std::set<long> programConnections, bareConnections;  // connections the proxy accepted in a run
  for (int run = 0; run < runs; ++run) {
    const double d = program(url, {});
    proxy.resetCounts();
    const double h = program(url, viaHttp);
    passed.insert(proxy.requests());
    programConnections.insert(proxy.connections());
    proxy.resetCounts();
    const double s = program(url, viaSocks);
    passed.insert(proxy.requests());
    programConnections.insert(proxy.connections());
    const double bd = bare(url, {});
    proxy.resetCounts();
    const double bh = bare(url, viaHttp);
    bareConnections.insert(proxy.connections());
    proxy.resetCounts();
    const double bs = bare(url, viaSocks);
    bareConnections.insert(proxy.connections());
    direct.push_back(d * 1000);
    httpProxy.push_back(h * 1000);
    socksProxy.push_back(s * 1000);
    bareDirect.push_back(bd * 1000);
    bareHttp.push_back(bh * 1000);
    bareSocks.push_back(bs * 1000);
    httpVsDirect.push_back(h / d);
    socksVsDirect.push_back(s / d);
    httpVsBare.push_back(h / bh);
    socksVsBare.push_back(s / bs);
    bareHttpVsDirect.push_back(bh / bd);
  }
  std::printf("%d requests to one stand-in host over %d workers, %d runs\n", kRequests, kWorkers,
              runs);
  bench::printSpread("program direct", direct, "ms", 40, 1);
  bench::printSpread("program through the HTTP proxy", httpProxy, "ms", 40, 1);
  bench::printSpread("program through the SOCKS5 proxy", socksProxy, "ms", 40, 1);
  bench::printSpread("bare libcurl direct", bareDirect, "ms", 40, 1);
  bench::printSpread("bare libcurl through the HTTP proxy", bareHttp, "ms", 40, 1);
  bench::printSpread("bare libcurl through the SOCKS5 proxy", bareSocks, "ms", 40, 1);
  bench::printSpread("HTTP proxy / direct (program)", httpVsDirect, "x", 40, 3);
  bench::printSpread("SOCKS5 proxy / direct (program)", socksVsDirect, "x", 40, 3);
  bench::printSpread("HTTP proxy: program / bare libcurl", httpVsBare, "x", 40, 3);
  bench::printSpread("SOCKS5 proxy: program / bare libcurl", socksVsBare, "x", 40, 3);
  bench::printSpread("HTTP proxy / direct (bare libcurl)", bareHttpVsDirect, "x", 40, 3);
  std::printf("requests counted by the proxy in each proxied run:");
  for (long n : passed) std::printf(" %ld", n);
  std::printf("\nconnections to the proxy in a run, program:");
  for (long n : programConnections) std::printf(" %ld", n);
  std::printf("; bare libcurl:");
  for (long n : bareConnections) std::printf(" %ld", n);
  std::printf("\nfailed requests: %d\n", g_failed.load());
  proxy.stop();
  server.stop();
  curl_global_cleanup();
  return g_failed.load() == 0 ? 0 : 1;
}
