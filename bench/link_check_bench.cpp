// The friendly link check of a home page with 300 outbound links, every linked site on its own
// loopback host, against a bare libcurl loop making the same requests (the home page, then each
// linked site's home page) with the same parallelism and headers (two threads, one reused handle
// each). The measuring options are off, so both sides make exactly the link-back requests; the
// stand-in counts the requests per linked site to show that every row was checked by exactly one
// worker. Runs the two side by side several times and prints min / median / max.

#include "bare_curl.h"
#include "bench_common.h"
#include "core/current_domain.h"
#include "core/ui_bridge.h"
#include "links/link_check.h"
#include "platform/http_client.h"
#include "services/service_hosts.h"

#include "link_sites.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltor;
using bench::NullUi;
using bench::percentile;
using Clock = std::chrono::steady_clock;

constexpr int kFriends = 300;
constexpr int kRuns = 7;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The same requests as the check: the home page, then every friend's home page over two threads.
double bareSeconds(const std::string& home, const std::vector<std::string>& friends) {
  const auto start = Clock::now();
  auto fetch = [](CURL* h, const std::string& url) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    bench::askAsTheProgram(h);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_perform(h);
  };
  CURL* first = curl_easy_init();
  fetch(first, home);
  curl_easy_cleanup(first);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      CURL* h = curl_easy_init();
      for (std::size_t i = next++; i < friends.size(); i = next++) fetch(h, friends[i]);
      curl_easy_cleanup(h);
    });
  }
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Stats {
  double min, median, max;
};

Stats stats(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  standin::LinkSites sites;
  if (!sites.start(kFriends)) {
    std::fprintf(stderr, "the linked sites need port 80 on loopback addresses\n");
    return 1;
  }
  const std::string home = sites.host(4, 1);
  std::vector<std::string> friends;
  for (int i = 0; i < kFriends; ++i)
    friends.push_back("http://" + sites.host(100 + i / 200, 1 + i % 200) + "/");

  HttpClient http;
  CurrentDomain domain;
  NullUi ui;
  LinkOptions off;
  off.baidu = off.baiduKey = off.pageRank = off.alexa = off.google = false;

  std::vector<double> checked, bare, ratio;
  int exactlyOnce = 0;
  for (int run = 0; run < kRuns; ++run) {
    sites.resetCounts();
    LinkCheck check(http, LinkAddresses::fromHosts(ServiceHosts()), domain, ui,
                    LinkPauses{std::chrono::milliseconds(0)});
    check.setOptions(off);
    const auto start = Clock::now();
    if (!check.start({home}) || !check.waitIdle(300000)) {
      std::fprintf(stderr, "the check did not finish\n");
      return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int once = 0;
    for (int i = 0; i < kFriends; ++i)
      once += sites.requests(sites.host(100 + i / 200, 1 + i % 200)) == 1 ? 1 : 0;
    exactlyOnce = std::max(exactlyOnce, once);
    const double yardstick = bareSeconds("http://" + home + "/", friends);
    checked.push_back(seconds * 1000);
    bare.push_back(yardstick * 1000);
    ratio.push_back(seconds / yardstick);
  }
  const Stats c = stats(checked), b = stats(bare), r = stats(ratio);
  std::printf("home page with %d outbound links, link-back checks only, %d runs\n", kFriends,
              kRuns);
  std::printf("link check wall time        min %8.1f  median %8.1f  max %8.1f ms\n", c.min,
              c.median, c.max);
  std::printf("bare libcurl wall time      min %8.1f  median %8.1f  max %8.1f ms\n", b.min,
              b.median, b.max);
  std::printf("ratio check / bare (same run) min %6.2f  median %6.2f  max %6.2f x\n", r.min,
              r.median, r.max);
  std::printf("linked sites asked exactly once: %d of %d\n", exactlyOnce, kFriends);
  curl_global_cleanup();
  return 0;
}
