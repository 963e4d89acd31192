// Costs that should follow the work, not the size of the user's files or the length of a run, each
// measured side by side with its yardstick. Every run is a process of its own (this program again,
// or veltor-cli), so its wall time, CPU time (user + system) and peak resident memory are its own;
// the stand-in serves them from this process; a batch process starts with the programs' allocator
// settings. Runs of the pair alternate, RUNS times (default 5), and the figures are
// min/median/max of the ratios of the paired runs.
//
//   scale_bench [--runs N] [--cli PATH] [--scale-domains N] [batch] [history] [scale] [save]
//               [lookup] [rank] [site]
//
//   batch    1 000-domain batch (BatchInterval 0, each result printed as veltor-cli batch prints
//            it) vs a bare libcurl loop making the same requests with the same parallelism
//   history  the same batch saving each result into a 15 MB History.dat vs not saving
//   scale    one batch of 5 000 domains (--scale-domains, a multiple of 1 000) vs as many
//            batches of 1 000 in one process, so the ratio is the time per domain of the long
//            batch over that of 1 000; bytes written to SLCache.dat (write_bytes of
//            /proc/self/io: the batch writes no other file) over the final size of the file
//   save     veltor-cli site DOMAIN --save into a 15 MB History.dat vs into an empty one (needs
//            --cli, default: veltor-cli beside this program's folder, ../bin/veltor-cli)
//   lookup   veltor-cli history DOMAIN in a 150 MB History.dat (the last domain of the file) vs
//            grep -A printing the same section (needs --cli)
//   rank     veltor-cli rank of 100 domains x 10 keywords on all seven engines vs curl -Z
//            --parallel-max 2 fetching each distinct result page once (needs --cli and curl);
//            also the requests the ranking made against the distinct pages
//   site     veltor-cli site DOMAIN vs curl -Z --parallel-max 8 fetching the same 18 addresses
//            with the program's headers (the query's eight workers; needs --cli and curl)

#include "core/current_domain.h"
#include "rank/keyword_rank.h"
#include "services/service_hosts.h"
#include "sitequery/batch_cache.h"
#include "sitequery/endpoints.h"
#include "sitequery/site_query.h"
#include "standin_server.h"

#include "bench_common.h"
#include "site_bench_support.h"

#include "platform/http_client.h"
#include "platform/page_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace veltor;
using Clock = std::chrono::steady_clock;

// Bytes this process caused to be written to storage so far.
long long writeBytes() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("write_bytes:")) return std::stoll(line.substr(12));
  }
  return -1;
}

// About 15 MB for 400 DOMAINS with a year of daily records each, as the program writes them.
void writeLargeHistory(const fs::path& path, int domains = 400) {
  std::ofstream out(path, std::ios::binary);
  for (int d = 0; d < domains; ++d) {
    out << "[domain" << d << ".example.cn]\r\n";
    for (int day = 0; day < 365; ++day)
      out << "2025-" << (day / 28 + 1) << "-" << (day % 28 + 1) << "-" << day / 336 << "="
          << 1234567 + day << "/2345|678901/2345|12345/--|4567/--|89012/3456|78901/--|23456/7890|"
          << "123456|2025-3-" << day % 28 + 1 << "\r\n";
    out << "\r\n";
  }
}

// ---- the measured runs (child processes) ----

// BATCHES batches of DOMAINS domains in DIR (which holds Services.ini), printed as veltor-cli
// batch prints them (to /dev/null). Prints "slcache_bytes_written slcache_size".
int childBatch(const fs::path& dir, int domains, int batches, bool save) {
  HttpClient http;
  CurrentDomain current;
  bench::NullUi ui;
  SiteQuery query(http, Endpoints::build(ServiceHosts::load(dir / "Services.ini")), current, ui,
                  dir);
  query.batch().setInterval(0);
  query.setSaveHistory(save);
  std::FILE* sink = std::fopen("/dev/null", "w");
  const std::vector<std::string>& labels = cacheFieldLabels();
  query.batch().setDomainFinished([&](const BatchDomainDone& done) {
    const std::vector<std::string> cells = splitCacheRecord(done.record);
    std::string line = done.domain;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      line += '\t';
      if (i < cells.size()) line += cells[i];
    }
    line += '\n';
    std::fputs(line.c_str(), sink);
  });
  const long long before = writeBytes();
  for (int b = 0; b < batches; ++b) {
    std::vector<std::string> list;
    for (int i = 0; i < domains; ++i) list.push_back(bench::domainAt(b * domains + i));
    if (!query.start(SiteBatchRequest{list}).ok()) return 1;
    while (!query.waitIdle(60000)) {
    }
  }
  std::fclose(sink);
  std::printf("%lld %lld\n", writeBytes() - before,
              static_cast<long long>(fs::file_size(dir / "SLCache.dat")));
  return 0;
}

int childBare(const fs::path& dir, int domains) {
  const Endpoints endpoints = Endpoints::build(ServiceHosts::load(dir / "Services.ini"));
  bench::BareSiteRequests bare;
  for (int i = 0; i < domains; ++i) bare.query(endpoints, bench::domainAt(i));
  std::printf("0 0\n");
  return 0;
}

// ---- the driver ----

struct Sample {
  double wall = 0;      // seconds
  double cpu = 0;       // seconds, user + system
  double maxRssMb = 0;  // MiB
  std::string out;      // what the run printed
};

Sample runProcess(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::exit(2);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Sample s;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    s.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  s.wall = std::chrono::duration<double>(Clock::now() - start).count();
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  s.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  s.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "scale_bench: run failed: " << args[0] << " " << (args.size() > 1 ? args[1] : "")
              << "\n";
    std::exit(2);
  }
  return s;
}

struct Stats {
  double min, median, max;
};
Stats stats(const std::vector<double>& v) {
  return {bench::percentile(v, 0), bench::percentile(v, 0.5), bench::percentile(v, 1)};
}

void printRow(const std::string& what, const std::vector<double>& values, const std::string& unit) {
  const Stats s = stats(values);
  std::printf("  %-44s min %8.3f  median %8.3f  max %8.3f %s\n", what.c_str(), s.min, s.median,
              s.max, unit.c_str());
}

// Runs A and B alternately RUNS times, each after PREPARE (told whether A runs next), and prints
// both and their ratios.
void sideBySide(const std::string& title, int runs, const std::string& nameA,
                const std::vector<std::string>& a, const std::string& nameB,
                const std::vector<std::string>& b, const std::function<void(bool a)>& prepare,
                std::vector<Sample>* outA = nullptr) {
  std::printf("%s\n", title.c_str());
  std::vector<double> wallA, wallB, cpuA, cpuB, rssA, rssB, wallRatio, cpuRatio;
  std::vector<Sample> samplesA;
  for (int r = 0; r < runs; ++r) {
    // Alternate which goes first, so neither always runs on a warmer machine.
    Sample sa, sb;
    if (r % 2 == 0) {
      prepare(true);
      sa = runProcess(a);
      prepare(false);
      sb = runProcess(b);
    } else {
      prepare(false);
      sb = runProcess(b);
      prepare(true);
      sa = runProcess(a);
    }
    wallA.push_back(sa.wall);
    wallB.push_back(sb.wall);
    cpuA.push_back(sa.cpu);
    cpuB.push_back(sb.cpu);
    rssA.push_back(sa.maxRssMb);
    rssB.push_back(sb.maxRssMb);
    wallRatio.push_back(sa.wall / sb.wall);
    cpuRatio.push_back(sa.cpu / sb.cpu);
    samplesA.push_back(sa);
  }
  printRow(nameA + " wall", wallA, "s");
  printRow(nameB + " wall", wallB, "s");
  printRow(nameA + " cpu", cpuA, "s");
  printRow(nameB + " cpu", cpuB, "s");
  printRow(nameA + " peak rss", rssA, "MiB");
  printRow(nameB + " peak rss", rssB, "MiB");
  printRow("ratio wall " + nameA + "/" + nameB, wallRatio, "x");
  printRow("ratio cpu  " + nameA + "/" + nameB, cpuRatio, "x");
  if (outA) *outA = samplesA;
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    const std::string mode = argv[2];
    const fs::path dir = argv[3];
    if (mode == "batch") {
      keepFreedPageMemory();  // as veltor and veltor-cli do at start
      return childBatch(dir, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]) != 0);
    }
    if (mode == "bare") return childBare(dir, std::atoi(argv[4]));
    return 2;
  }

  int runs = 5;
  int scaleDomains = 5000;
  std::string cli = (fs::path(self).parent_path().parent_path() / "bin" / "veltor-cli").string();
  std::vector<std::string> parts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else if (arg == "--scale-domains" && i + 1 < argc) {
      scaleDomains = std::max(1, std::atoi(argv[++i]) / 1000) * 1000;
    } else {
      parts.push_back(arg);
    }
  }
  if (parts.empty()) parts = {"batch", "history", "scale", "save", "lookup", "rank", "site"};
  auto wanted = [&](const std::string& p) {
    return std::find(parts.begin(), parts.end(), p) != parts.end();
  };

  standin::StandinServer server;
  if (!server.start()) return 2;
  const fs::path dir =
      fs::temp_directory_path() / ("veltor-scale-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  server.writeServicesIni(dir / "Services.ini");
  const fs::path large = dir / "History-large.dat";
  writeLargeHistory(large);
  const double largeMb = static_cast<double>(fs::file_size(large)) / (1024.0 * 1024.0);
  std::printf("runs %d, History.dat %.1f MiB, stand-in in the driver process\n", runs, largeMb);
  const fs::path history = dir / "History.dat";
  const std::string d = dir.string();

  if (wanted("batch")) {
    sideBySide("1 000-domain batch vs bare libcurl loop (8 threads per domain)", runs, "batch",
               {self, "--child", "batch", d, "1000", "1", "0"}, "bare",
               {self, "--child", "bare", d, "1000"}, [&](bool) { fs::remove(history); });
  }
  if (wanted("history")) {
    std::vector<Sample> saving;
    sideBySide(
        "1 000-domain batch saving into a 15 MB History.dat vs not saving", runs, "saving",
        {self, "--child", "batch", d, "1000", "1", "1"}, "notsaving",
        {self, "--child", "batch", d, "1000", "1", "0"},
        [&](bool) { fs::copy_file(large, history, fs::copy_options::overwrite_existing); },
        &saving);
    std::vector<double> budget;
    for (const auto& s : saving) budget.push_back(s.maxRssMb / (2 * largeMb + 30));
    printRow("peak rss / (2 x file + 30 MiB)", budget, "x");
  }
  if (wanted("scale")) {
    const std::string n = std::to_string(scaleDomains);
    const std::string batches = std::to_string(scaleDomains / 1000);
    std::vector<Sample> one;
    sideBySide(
        "one batch of " + n + " domains vs " + batches + " batches of 1 000", runs, n,
        {self, "--child", "batch", d, n, "1", "0"}, batches + "x1000",
        {self, "--child", "batch", d, "1000", batches, "0"}, [&](bool) { fs::remove(history); },
        &one);
    std::vector<double> amplification;
    for (const auto& s : one) {
      std::istringstream in(s.out);
      double written = 0, size = 0;
      in >> written >> size;
      amplification.push_back(size > 0 ? written / size : 0);
    }
    printRow(n + ": SLCache.dat bytes written / final size", amplification, "x");
  }
  if (wanted("save")) {
    const fs::path empty = dir / "History-empty.dat";
    { std::ofstream touch(empty); }
    const std::vector<std::string> cmd = {cli, "--data-dir", d, "site", "new.example.cn", "--save"};
    // Each run starts from its own file: the 15 MB one, or an empty one.
    sideBySide("veltor-cli site --save into a 15 MB History.dat vs into an empty one", runs,
               "large", cmd, "empty", cmd, [&](bool largeTurn) {
                 fs::copy_file(largeTurn ? large : empty, history,
                               fs::copy_options::overwrite_existing);
               });
  }
  if (wanted("lookup")) {
    constexpr int kDomains = 4000;
    writeLargeHistory(history, kDomains);
    const std::string last = "domain" + std::to_string(kDomains - 1) + ".example.cn";
    std::printf("History.dat for lookup: %.1f MiB\n",
                static_cast<double>(fs::file_size(history)) / (1024.0 * 1024.0));
    // The section is its header, 365 records and a blank line.
    sideBySide("veltor-cli history of the last domain in a 150 MB History.dat vs grep -A", runs,
               "history", {cli, "--data-dir", d, "history", last}, "grep",
               {"/bin/grep", "-F", "-A", "366", "[" + last + "]", history.string()}, [](bool) {});
  }
  if (wanted("rank")) {
    constexpr int kDomains = 100;
    constexpr int kKeywords = 10;
    const fs::path domains = dir / "domains.txt";
    const fs::path keywords = dir / "keywords.txt";
    const fs::path urls = dir / "urls.txt";
    {
      // Beyond the first page of every engine, so every page of every engine is read.
      std::ofstream out(domains);
      for (int i = 0; i < kDomains; ++i) out << "at" << 101 + i << ".rank.test\n";
    }
    const auto lookups = rankLookups(ServiceHosts::load(dir / "Services.ini"));
    std::set<std::string> pages;
    {
      std::ofstream out(keywords);
      for (int k = 0; k < kKeywords; ++k) out << "keyword" << k << "\n";
      std::ofstream config(urls);
      for (int k = 0; k < kKeywords; ++k) {
        const LookupInput input{{}, "keyword" + std::to_string(k)};
        for (const RankLookups& both : lookups) {
          for (const std::string& page :
               {both.first.url(input), both.second ? both.second->url(input) : std::string()}) {
            if (page.empty() || !pages.insert(page).second) continue;
            config << "url = \"" << page << "\"\noutput = \"/dev/null\"\n";
          }
        }
      }
    }
    server.resetCounts();
    runProcess({cli, "--data-dir", d, "rank", "--domains", domains.string(), "--keywords",
                keywords.string(), "--engines", "bd,gg,yh,sg,ss,by,yd"});
    long asked = 0;
    for (std::size_t k = 0; k < standin::kServiceCount; ++k)
      asked += server.requestCount(static_cast<standin::Service>(k));
    std::printf("veltor-cli rank %d x %d: %ld requests for %zu distinct pages\n", kDomains,
                kKeywords, asked, pages.size());
    sideBySide(
        "veltor-cli rank 100 x 10 x 7 engines vs curl -Z --parallel-max 2 (each page once)", runs,
        "rank",
        {cli, "--data-dir", d, "rank", "--domains", domains.string(), "--keywords",
         keywords.string(), "--engines", "bd,gg,yh,sg,ss,by,yd"},
        "curl",
        // The headers the program sends: the stand-in answers a brotli request far slower.
        {"/usr/bin/curl", "-s", "--no-progress-meter", "-Z", "--parallel-max", "2", "--compressed",
         "-H", std::string("Accept-Encoding: ") + HttpClient::acceptEncoding(), "-A",
         HttpClient::userAgent(), "-K", urls.string()},
        [](bool) {});
  }
  if (wanted("site")) {
    const std::string domain = "site1.example.com";
    const fs::path urls = dir / "site-urls.txt";
    {
      std::ofstream config(urls);
      const Endpoints endpoints = Endpoints::build(ServiceHosts::load(dir / "Services.ini"));
      for (const auto& worker : bench::workerUrls(endpoints, domain))
        for (const auto& url : worker)
          config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    fs::remove(history);
    server.resetCounts();
    runProcess({cli, "--data-dir", d, "site", domain});
    long asked = 0;
    for (std::size_t k = 0; k < standin::kServiceCount; ++k)
      asked += server.requestCount(static_cast<standin::Service>(k));
    std::printf("veltor-cli site: %ld requests for 18 addresses\n", asked);
    sideBySide(
        "veltor-cli site vs curl -Z --parallel-max 8 over its 18 addresses", runs, "site",
        {cli, "--data-dir", d, "site", domain}, "curl",
        {"/usr/bin/curl", "-s", "--no-progress-meter", "-L", "-Z", "--parallel-max", "8",
         "--compressed", "-H", std::string("Accept-Encoding: ") + HttpClient::acceptEncoding(),
         "-A", HttpClient::userAgent(), "-K", urls.string()},
        [](bool) {});
  }
  fs::remove_all(dir);
  return 0;
}
