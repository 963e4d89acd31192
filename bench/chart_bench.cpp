// The reads of the window's charts and changes view over a year of daily runs, several runs each,
// min / median / max, each beside bare libsqlite3 reading the same rows with one prepared query:
//
//   pair chart     one domain × keyword pair's positions on 7 engines over the year (bound 100 ms)
//   comparison     the domains ever ranked for a keyword, then 10 of them on one engine over the
//                  year (bound 200 ms)
//   changes        the moves of a run of 10 000 values against the runs before (bound 200 ms)
//
// The file is made once: 10 domains × 1 000 keywords × 7 engines a day (BENCH_DAYS days, 365 by
// default: about 25 M positions), then one run of 10 000 values.
//
//   BENCH_RUNS=N chart_bench    runs of each read (default 7)
//   BENCH_DAYS=N                days of the year (default 365)
//   BENCH_DB=PATH               keep the made file there and use it again next time

#include "bench_common.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/schema.h"
#include "store/sql.h"
#include "store/trend_series.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace veltor;
namespace fs = std::filesystem;

constexpr int kDomains = bench::kYearDomains;
constexpr int kKeywords = bench::kYearKeywords;
const auto& kEngines = bench::kYearEngines;
constexpr std::int64_t kFirstDay = 1'750'000'000;

double wallSeconds() { return bench::clockSeconds(CLOCK_MONOTONIC); }

void print(const char* what, const std::vector<double>& values, const char* unit) {
  bench::printSpread(what, values, unit, 44, 3);
}

std::string domainName(int d) { return "site" + std::to_string(d) + ".example.com"; }
std::string keywordName(int k) { return "keyword " + std::to_string(k); }

std::string position(int day, int domain, int keyword, int engine) {
  const int p = (day * 7 + domain * 13 + keyword * 31 + engine * 3) % 130;
  return p >= 100 ? "X" : std::to_string(p + 1);
}

// The year in key order (each insert an append), the run index made at the end, as the import
// of History.dat does; then the last run of 10 000 values through the store itself.
void makeYear(const fs::path& dir, int days) {
  {
    bench::NullUi ui;
    RunStore store(dir, ui);
    store.status();
  }
  store::Database db;
  db.open(dir / "Veltor.db", false);
  db.exec("PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN; DROP INDEX vals_of_run");
  store::ValueWriter writer(db);
  std::vector<std::int64_t> runs;
  for (int day = 0; day < days; ++day) {
    const std::int64_t run = writer.addRun("rank", "cli", kFirstDay + day * 86400LL);
    writer.finishRun(run, kFirstDay + day * 86400LL + 600, false);
    runs.push_back(run);
  }
  std::int64_t lookups[7];
  for (int e = 0; e < 7; ++e) lookups[e] = writer.lookupId(std::string("rank.") + kEngines[e]);
  for (int d = 0; d < kDomains; ++d) {
    for (int k = 0; k < kKeywords; ++k) {
      const std::int64_t subject = writer.subjectId(domainName(d), keywordName(k));
      for (int e = 0; e < 7; ++e) {
        for (int day = 0; day < days; ++day) {
          const std::string shown = position(day, d, k, e);
          writer.insertValue(subject, lookups[e], runs[static_cast<std::size_t>(day)], shown,
                             storedNumber(shown), shown == "X" ? "not in the top 100" : "", "");
        }
      }
    }
  }
  db.exec("CREATE INDEX vals_of_run ON vals(run); COMMIT");
  db.close();

  bench::NullUi ui;
  RunStore store(dir, ui);
  auto run = store.beginRun("rank");
  for (int d = 0; d < kDomains; ++d)
    for (int k = 0; k < kKeywords; ++k) {
      const std::string shown = position(days + 3, d, k, 0);
      run->add({"rank.bd", domainName(d), keywordName(k), shown, "", ""});
    }
  run->finish();
  store.flush();
}

std::vector<SeriesOf> engines() {
  std::vector<SeriesOf> lines;
  for (const char* e : kEngines) lines.push_back({e, std::string("rank.") + e});
  return lines;
}

// Bare libsqlite3: the rows of QUERY with its first parameter TEXT (and second, when given).
std::size_t bareRows(const fs::path& file, const char* query, const std::string& first,
                     const std::string& second = {}) {
  store::Database db;
  db.open(file, true);
  store::Statement s(db, query);
  s.bind(1, first);
  if (!second.empty()) s.bind(2, second);
  std::size_t rows = 0;
  while (s.step() == SQLITE_ROW) {
    benchmark::DoNotOptimize(s.text(2));
    ++rows;
  }
  return rows;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when written to a file too
  const int runs = bench::countFromEnvironment("BENCH_RUNS", 7);
  const int days = bench::countFromEnvironment("BENCH_DAYS", 365);
  const char* kept = std::getenv("BENCH_DB");
  const fs::path dir =
      kept ? fs::path(kept)
           : fs::temp_directory_path() / ("veltor-chart-bench-" + std::to_string(getpid()));
  const fs::path file = dir / "Veltor.db";
  if (!fs::exists(file)) {
    fs::create_directories(dir);
    std::printf("making %d days of %d positions…\n", days, kDomains * kKeywords * 7);
    const double start = wallSeconds();
    makeYear(dir, days);
    std::printf("made in %.1f s: %.2f GB\n", wallSeconds() - start,
                static_cast<double>(fs::file_size(file)) / 1e9);
  }

  const std::string domain = domainName(3);
  const std::string keyword = keywordName(417);
  std::vector<double> pair, pairBare, compare, compareBare, moves, movesBare;
  std::size_t points = 0, compared = 0, moved = 0;
  for (int run = 0; run < runs; ++run) {
    double start = wallSeconds();
    {
      const auto reader = openRunDatabase(StoreLocation::sqliteFile(file), RunDatabase::Use::Read);
      const TrendChart chart = subjectChart(*reader, domain, keyword, engines(), true);
      points = 0;
      for (const TrendSeries& s : chart.series) points += s.points.size();
    }
    pair.push_back((wallSeconds() - start) * 1000);

    start = wallSeconds();
    benchmark::DoNotOptimize(bareRows(
        file,
        "SELECT v.run, r.started, v.shown, v.number FROM subjects s JOIN vals v ON v.subject = "
        "s.id JOIN runs r ON r.id = v.run WHERE s.domain = ?1 AND s.keyword = ?2",
        domain, keyword));
    pairBare.push_back((wallSeconds() - start) * 1000);

    start = wallSeconds();
    {
      const auto reader = openRunDatabase(StoreLocation::sqliteFile(file), RunDatabase::Use::Read);
      std::vector<std::string> domains = reader->rankedDomains(keyword, {"rank.bd"});
      if (domains.size() > 10) domains.resize(10);
      const TrendChart chart = competitorChart(*reader, keyword, "rank.bd", domains);
      compared = chart.series.size();
    }
    compare.push_back((wallSeconds() - start) * 1000);

    start = wallSeconds();
    benchmark::DoNotOptimize(bareRows(
        file,
        // CROSS JOIN keeps the subjects first, as the program reads them: left to itself the
        // planner walks the whole run index instead.
        "SELECT s.domain, r.started, v.shown, v.number FROM subjects s CROSS JOIN vals v ON "
        "v.subject = s.id AND v.lookup = (SELECT id FROM lookups WHERE name = 'rank.bd') JOIN "
        "runs r ON r.id = v.run WHERE s.keyword = ?1",
        keyword));
    compareBare.push_back((wallSeconds() - start) * 1000);

    start = wallSeconds();
    {
      const auto reader = openRunDatabase(StoreLocation::sqliteFile(file), RunDatabase::Use::Read);
      moved = reader->changes(*reader->latestRun()).size();
    }
    moves.push_back((wallSeconds() - start) * 1000);

    start = wallSeconds();
    {
      store::Database db;
      db.open(file, true);
      const std::int64_t last = db.scalar("SELECT max(id) FROM runs").value_or(0);
      store::Statement s(db,
                         "SELECT v.shown, p.shown FROM vals v JOIN vals p ON p.subject = "
                         "v.subject AND p.lookup = v.lookup AND p.run = ?2 WHERE v.run = ?1");
      s.bind(1, last).bind(2, last - 1);
      std::size_t rows = 0;
      while (s.step() == SQLITE_ROW) ++rows;
      benchmark::DoNotOptimize(rows);
    }
    movesBare.push_back((wallSeconds() - start) * 1000);
  }
  std::printf("a year of %d days in %.2f GB\n", days,
              static_cast<double>(fs::file_size(file)) / 1e9);
  std::printf("pair chart: %zu points on 7 engines\n", points);
  print("pair chart (bound 100 ms)", pair, "ms");
  print("bare libsqlite3, the same rows", pairBare, "ms");
  std::printf("comparison: %zu domains on one engine\n", compared);
  print("comparison (bound 200 ms)", compare, "ms");
  print("bare libsqlite3, the same rows", compareBare, "ms");
  std::printf("changes: %zu moves of a run of %d values\n", moved, kDomains * kKeywords);
  print("changes (bound 200 ms)", moves, "ms");
  print("bare libsqlite3, the run beside the one before", movesBare, "ms");
  if (!kept) fs::remove_all(dir);
  return 0;
}
