// Loading the whole service catalogue at start (every shipped file parsed and checked, patterns
// compiled once to check them): it must stay far below 20 ms.

#include "services/catalogue.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LoadCatalogue(benchmark::State& state) {
  const auto dir = veltor::Catalogue::shippedDir();
  for (auto _ : state) {
    veltor::Catalogue catalogue = veltor::Catalogue::load(dir, {});
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace
