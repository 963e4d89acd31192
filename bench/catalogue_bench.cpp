// Loading the whole service catalogue (every shipped file parsed and checked, patterns compiled
// once to check them): it must stay far below 20 ms, with a user's override too. A start reads only
// the overrides; a shipped file is read when a command first asks one of its entries.

#include "services/catalogue.h"
#include "services/service_hosts.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

namespace {

void BM_LoadCatalogue(benchmark::State& state) {
  const auto dir = veltor::Catalogue::shippedDir();
  for (auto _ : state) {
    veltor::Catalogue catalogue = veltor::Catalogue::load(dir, {});
    benchmark::DoNotOptimize(catalogue.entries().data());
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

// What a start costs: the hosts of a program folder with its Services.ini and an override folder
// holding one mended entry (the shipped entries and the override read and checked).
void BM_StartHostsWithOverride(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("veltor-catalogue-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "services");
  std::ofstream(dir / "Services.ini") << "[Services]\nBaiduSearch=http://127.0.0.1:1\n";
  std::ofstream(dir / "services" / "sogou.toml")
      << "service = '搜狗'\nhost = 'SogouSearch'\n[lookups.rank]\ntitle = '搜狗评级'\n"
         "host = 'SogouRank'\npath = '/sogourank.php?ur={domain}'\nread = 'prefixed-number'\n"
         "prefix = 'sgrank:'\nmax = 10\ncheck = { domain = 'sogou.com' }\n";
  for (auto _ : state) {
    veltor::ServiceHosts hosts = veltor::ServiceHosts::load(dir / "Services.ini");
    benchmark::DoNotOptimize(hosts.catalogue().entries().data());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartHostsWithOverride)->Unit(benchmark::kMillisecond);

}  // namespace
