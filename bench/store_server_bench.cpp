// The cost of recording a ranking's values into the store: 1 000 domain × keyword pairs × 7
// engines (7 000 values) into Veltor.db by one process, into a PostgreSQL server by one process,
// and into the server by 4 processes at once, each recording its quarter (--shard 1/4 … 4/4).
// Wall time from the first value to the last commit; the counter "per_value" is that time over
// the values recorded. Run with --benchmark_repetitions=5 for min/median/max. The server is a
// throw-away cluster that the bench starts with pg_virtualenv (postgresql-common) and runs in.

#include "cli/shard.h"
#include "core/ui_bridge.h"
#include "store/run_database.h"
#include "store/run_store.h"
#include "store/sql.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// posix_spawn passes this environment to the children, so each writer runs with the same variables
// as the process under pg_virtualenv.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace veltor;

// 1 000 pairs × 7 engines gives the 7 000 values a whole run records.
constexpr int kPairs = 1000;
constexpr const char* kEngines[] = {"rank.bd", "rank.gg", "rank.yh", "rank.sg",
                                    "rank.ss", "rank.by", "rank.yd"};

// Each UiBridge call does nothing, so a store message cannot stop a timed run.
class QuietUi final : public UiBridge {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  void showTip(std::string_view) override {}
  void openUrl(std::string_view) override {}
};

// Records the pairs of part SHARD into the store at LOCATION (FOLDER's journal); the values.
long record(const fs::path& folder, const StoreLocation& location, const cli::Shard& shard) {
  QuietUi ui;
  RunStore::Options options;
  options.source = "cli";
  options.location = location;
  RunStore store(folder, ui, options);
  if (store.status() != RunStore::Status::Open) return -1;
  auto run = store.beginRun("rank");
  long values = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    // Pairs map to 50 domains × 20 keywords, each pair distinct: pair 123 is site23 with keyword2.
    const std::string domain = "site" + std::to_string(pair % 50) + ".example.com";
    const std::string keyword = "keyword" + std::to_string(pair / 50);
    if (!shard.holds(domain, keyword)) continue;
    for (const char* engine : kEngines) {
      // The value cycles through 1..200: pair 123 gives 1 + 861 % 200 = 62.
      run->add({engine, domain, keyword, std::to_string(1 + (pair * 7) % 200), {}, {}});
      ++values;
    }
  }
  run->finish();
  store.flush();
  // Anything left unrecorded after the flush counts as failure, not as a smaller count.
  return store.unrecorded().empty() ? values : -1;
}

// The URI names no host, so where it connects rests on the environment it runs in.
std::string serverUri() { return "postgresql:///postgres"; }

fs::path freshFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("veltor-store-bench-" + std::string(name));
  // Removing the folder first means each call starts without an earlier store file or journal.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void RecordSqlite(benchmark::State& state) {
  long values = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = freshFolder("sqlite");
    state.ResumeTiming();
    // The folder is rebuilt with timing paused, so each timed iteration writes into a new file.
    values = record(folder, StoreLocation::sqliteFile(folder / kStoreFileName), {1, 1});
    if (values < 0) state.SkipWithError("not recorded");
  }
  // Iteration-invariant rate inverted gives time per value: 7 000 values in 350 ms read as 50 µs
  // each.
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RecordServer(benchmark::State& state) {
  std::string error;
  // Unlike the SQLite case the folder is made once, and the server is not emptied between
  // iterations, so later runs record beside earlier ones.
  const fs::path folder = freshFolder("server");
  const StoreLocation location = *StoreLocation::parse(serverUri(), folder, error);
  long values = 0;
  for (auto _ : state) {
    values = record(folder, location, {1, 1});
    if (values < 0) state.SkipWithError("not recorded");
  }
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(values),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RecordServerFourProcesses(benchmark::State& state) {
  // The children run this same program, which takes the --record-part branch of main.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    std::vector<pid_t> writers;
    for (int part = 1; part <= 4; ++part) {
      const std::string shard = std::to_string(part) + "/4";
      const char* argv[] = {self.c_str(), "--record-part", shard.c_str(), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                      environ) == 0)
        writers.push_back(pid);
    }
    // A failed spawn leaves fewer than four pids, which alone marks the run unclean.
    bool clean = writers.size() == 4;
    for (const pid_t pid : writers) {
      int status = 0;
      // clean comes last in the conjunction so every child is still waited for after one has
      // failed.
      clean =
          waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && clean;
    }
    if (!clean) state.SkipWithError("a part was not recorded");
  }
  // The children report only their exit status, so the counter uses the whole kPairs × 7 values
  // rather than a count returned by them.
  state.counters["per_value"] = benchmark::Counter(
      static_cast<double>(kPairs * 7),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void withStatistics(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) {
     return *std::min_element(v.begin(), v.end());
   })->ComputeStatistics("max", [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
  });
  // Unit and real time are set here for all three, since the work runs in other processes or the
  // server.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(RecordSqlite)->Apply(withStatistics);
BENCHMARK(RecordServer)->Apply(withStatistics);
BENCHMARK(RecordServerFourProcesses)->Apply(withStatistics);

}  // namespace

int main(int argc, char** argv) {
  // The child branch comes before the cluster check, so a writer never re-executes itself.
  if (argc == 3 && std::strcmp(argv[1], "--record-part") == 0) {
    std::string error;
    const std::optional<cli::Shard> shard = cli::Shard::parse(argv[2], error);
    // Each part gets its own journal folder, picked by the first character of its shard text; any
    // other character falls to part4.
    const fs::path folder = freshFolder(argv[2][0] == '1'   ? "part1"
                                        : argv[2][0] == '2' ? "part2"
                                        : argv[2][0] == '3' ? "part3"
                                                            : "part4");
    const auto location = StoreLocation::parse(serverUri(), folder, error);
    // A writer exits 0 only when shard and location parse and it recorded at least one value.
    return shard && location && record(folder, *location, *shard) > 0 ? 0 : 1;
  }
  if (!std::getenv("VELTOR_PG_CLUSTER")) {
    // The re-run goes through env to set VELTOR_PG_CLUSTER=1 inside the throw-away cluster, so
    // that run skips this branch; argv[0] is passed along so env starts this program.
    std::vector<char*> args = {const_cast<char*>("pg_virtualenv"), const_cast<char*>("env"),
                               const_cast<char*>("VELTOR_PG_CLUSTER=1")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("pg_virtualenv", args.data());
    // execvp returns only when it failed.
    std::perror("pg_virtualenv");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
