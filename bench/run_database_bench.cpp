// The database of runs, side by side with its yardsticks, several runs each, min / median / max:
//
//   day saved     one day of 10 domains x 1 000 keywords x 7 engines (70 000 positions) recorded
//                 through RunStore into a file that already holds earlier days: CPU of the
//                 recording thread (the workers' share) and of the store's writer (off the
//                 workers), against bare libsqlite3 inserting the same rows in one transaction
//   import        the first start over a History.dat of 15 MB (years of daily records of many
//                 domains): wall time until the store is open and the process CPU it took
//                 (the wall time on a busy machine is mostly waiting for a core), against
//                 reading the same file through the INI scanner alone
//   rank run      the keyword ranking of 1 000 pairs on all seven engines against the stand-in,
//                 with the database and without it, interleaved: wall time and process CPU
//
//   BENCH_RUNS=N run_database_bench     more runs (default 5)
//   BENCH_DAYS=N                        earlier days in the file before the measured one (3)
//   BENCH_ONLY=day|import|rank          one part alone

#include "bench_common.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/page_memory.h"
#include "rank/keyword_rank.h"
#include "store/run_store.h"
#include "store/sql.h"

#include "site_bench_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace veltor;
namespace fs = std::filesystem;

constexpr int kDomains = bench::kYearDomains;
constexpr int kKeywords = bench::kYearKeywords;
const auto& kEngines = bench::kYearEngines;

using bench::clockSeconds;
using bench::countFromEnvironment;

double wallSeconds() { return clockSeconds(CLOCK_MONOTONIC); }

void print(const char* what, const std::vector<double>& values, const char* unit) {
  bench::printSpread(what, values, unit, 40, 3);
}

std::string position(int day, int domain, int keyword, int engine) {
  const int p = (day * 7 + domain * 13 + keyword * 31 + engine * 3) % 130;
  return p >= 100 ? "X" : std::to_string(p + 1);
}

// One day through the store; returns {recording thread CPU, writer CPU} in seconds.
std::pair<double, double> saveDay(const fs::path& dir, int day) {
  bench::NullUi ui;
  RunStore store(dir, ui);
  store.status();
  const double processBefore = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double threadBefore = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
  auto run = store.beginRun("rank");
  for (int d = 0; d < kDomains; ++d) {
    const std::string domain = "site" + std::to_string(d) + ".example.com";
    for (int k = 0; k < kKeywords; ++k) {
      const std::string keyword = "keyword " + std::to_string(k);
      for (int e = 0; e < 7; ++e) {
        const std::string shown = position(day, d, k, e);
        run->add({std::string("rank.") + kEngines[e], domain, keyword, shown,
                  shown == "X" ? "not in the top 100" : "", ""});
      }
    }
  }
  run->finish();
  const double recording = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
  store.flush();
  const double total = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
  return {recording, total - recording};
}

// The same rows by bare libsqlite3: one transaction, prepared statements, ids known in advance.
double bareDay(const fs::path& file, int day) {
  store::Database db;
  db.open(file, false);
  db.exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
      "CREATE TABLE IF NOT EXISTS v(subject INTEGER, lookup INTEGER, run INTEGER, shown TEXT, "
      "number INTEGER, reason TEXT, PRIMARY KEY(subject, lookup, run)) WITHOUT ROWID;"
      "CREATE INDEX IF NOT EXISTS v_run ON v(run);");
  const double before = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  db.exec("BEGIN");
  store::Statement insert(db, "INSERT INTO v VALUES(?1, ?2, ?3, ?4, ?5, NULLIF(?6, ''))");
  for (int d = 0; d < kDomains; ++d) {
    for (int k = 0; k < kKeywords; ++k) {
      for (int e = 0; e < 7; ++e) {
        const std::string shown = position(day, d, k, e);
        insert.bind(1, std::int64_t{d * kKeywords + k}).bind(2, std::int64_t{e});
        insert.bind(3, std::int64_t{day}).bind(4, shown).bind(5, storedNumber(shown));
        insert.bind(6, shown == "X" ? "not in the top 100" : "");
        insert.step();
        insert.reset();
      }
    }
  }
  db.exec("COMMIT");
  return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
}

// A History.dat of about 15 MB: 280 domains, two years of daily records each.
void writeHistory(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  for (int d = 0; d < 280; ++d) {
    out << "[site" << d << ".example.com]\r\n";
    for (int day = 0; day < 730; ++day) {
      const int y = 2023 + day / 365, m = 1 + (day % 365) / 31, dd = 1 + (day % 365) % 28;
      out << y << '-' << m << '-' << dd << '=' << (1000 + d * 7 + day) << '/' << (300 + day)
          << "|2,345/67|--/--|890/12|--/--|45/6|7/8|" << (100000 - day) << "|" << y << '-' << m
          << '-' << dd << "\r\n";
    }
  }
}

// Seconds until a first start over DIR's History.dat has the store open: {wall, process CPU}.
std::pair<double, double> importRun(const fs::path& dir) {
  fs::remove(dir / "Veltor.db");
  fs::remove(dir / "Veltor.db-wal");
  fs::remove(dir / "Veltor.db-shm");
  bench::NullUi ui;
  const double start = wallSeconds();
  const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  RunStore store(dir, ui);
  store.status();
  return {wallSeconds() - start, clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

double scanRun(const fs::path& dir) {
  const double start = wallSeconds();
  std::size_t values = 0;
  IniFile(dir / "History.dat").scanAllValues([&](auto, auto, auto) { ++values; });
  benchmark::DoNotOptimize(values);
  return wallSeconds() - start;
}

RankRequest rankRequest() {
  RankRequest r;
  for (int d = 0; d < 20; ++d) r.domains.push_back("at" + std::to_string(101 + d) + ".rank.test");
  for (int k = 0; k < 50; ++k) r.keywords.push_back("keyword" + std::to_string(k));
  return r;
}

// One ranking run; {wall seconds, process CPU seconds}.
std::pair<double, double> rankRun(KeywordRank& rank, const RankRequest& r) {
  const double wall = wallSeconds();
  const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  rank.start(r);
  while (!rank.waitIdle(1000)) {
  }
  return {wallSeconds() - wall, clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

}  // namespace

int main() {
  keepFreedPageMemory();
  const int runs = countFromEnvironment("BENCH_RUNS", 5);
  const int days = countFromEnvironment("BENCH_DAYS", 3);
  const fs::path base = fs::temp_directory_path() / ("veltor-db-bench-" + std::to_string(getpid()));

  const std::string only = std::getenv("BENCH_ONLY") ? std::getenv("BENCH_ONLY") : "";
  std::vector<double> recording, writer, bare, ratio;
  for (int run = 0; run < runs && (only.empty() || only == "day"); ++run) {
    fs::remove_all(base);
    fs::create_directories(base / "store");
    for (int day = 0; day < days; ++day) {
      saveDay(base / "store", day);
      bareDay(base / "bare.db", day);
    }
    const auto [worker, off] = saveDay(base / "store", days);
    const double yardstick = bareDay(base / "bare.db", days);
    recording.push_back(worker);
    writer.push_back(off);
    bare.push_back(yardstick);
    ratio.push_back(off / yardstick);
  }
  if (!recording.empty()) {
    std::printf("one day saved: %d positions, %d earlier days in the file\n",
                kDomains * kKeywords * 7, days);
    print("recording thread CPU (workers' share)", recording, "s");
    print("store writer CPU (off the workers)", writer, "s");
    print("bare libsqlite3 insert CPU", bare, "s");
    print("writer / bare", ratio, "x");
    std::printf("file: %.1f MB for %d days\n",
                static_cast<double>(fs::file_size(base / "store" / "Veltor.db")) / 1e6, days + 1);
  }

  fs::remove_all(base);
  fs::create_directories(base);
  writeHistory(base / "History.dat");
  std::vector<double> imports, importCpu, scans;
  for (int run = 0; run < runs && (only.empty() || only == "import"); ++run) {
    const auto [wall, cpu] = importRun(base);
    imports.push_back(wall);
    importCpu.push_back(cpu);
    scans.push_back(scanRun(base));
  }
  if (!imports.empty()) {
    std::printf("first start over a History.dat of %.1f MB:\n",
                static_cast<double>(fs::file_size(base / "History.dat")) / 1e6);
    print("import until open", imports, "s");
    print("import process CPU", importCpu, "s");
    print("INI scan of the same file", scans, "s");
  }
  if (!only.empty() && only != "rank") return 0;

  auto& f = bench::fixture();
  const ServiceHosts hosts = ServiceHosts::load(f.dir / "Services.ini");
  HttpClient http;
  bench::NullUi ui;
  KeywordRank rank(http, hosts);
  rank.setSwitches(allSwitches(true));
  const RankRequest r = rankRequest();
  fs::remove_all(base);
  fs::create_directories(base);
  RunStore store(base, ui);
  store.status();
  std::vector<double> wallWith, wallWithout, cpuWith, cpuWithout, wallRatio, cpuRatio;
  rankRun(rank, r);  // warm-up
  for (int run = 0; run < runs; ++run) {
    rank.recorder().setStore(nullptr);
    const auto without = rankRun(rank, r);
    rank.recorder().setStore(&store);
    const auto with = rankRun(rank, r);
    store.flush();
    wallWithout.push_back(without.first);
    wallWith.push_back(with.first);
    cpuWithout.push_back(without.second);
    cpuWith.push_back(with.second);
    wallRatio.push_back(with.first / without.first);
    cpuRatio.push_back(with.second / without.second);
  }
  std::printf("ranking of %zu pairs x 7 engines, with and without the database:\n",
              r.domains.size() * r.keywords.size());
  print("wall without", wallWithout, "s");
  print("wall with", wallWith, "s");
  print("wall with / without", wallRatio, "x");
  print("process CPU without", cpuWithout, "s");
  print("process CPU with", cpuWith, "s");
  print("process CPU with / without", cpuRatio, "x");
  fs::remove_all(base);
  return 0;
}
