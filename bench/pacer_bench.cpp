// The pacer's own cost per request: a turn taken and given back, with no rule anywhere (what every
// request pays by default), with a rule that never makes anyone wait (the bookkeeping alone), and
// with that rule from two threads at once on one host (the lock shared).

#include "platform/host_pacer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

const std::string kHost = "http://www.search.test";

veltor::HostPacer& pacer(bool ruled) {
  static veltor::HostPacer none;
  static veltor::HostPacer paced;
  static const bool ready = [] {
    paced.setRule(kHost, veltor::PaceRule{1000, std::chrono::milliseconds(0), 0, 0});
    // Other hosts known too, as in a run over every service.
    for (int i = 0; i < 30; ++i) paced.setRule("http://other" + std::to_string(i) + ".test", {});
    return true;
  }();
  benchmark::DoNotOptimize(ready);
  return ruled ? paced : none;
}

void turn(veltor::HostPacer& p) {
  const auto admission = p.admit(kHost, {});
  benchmark::DoNotOptimize(admission);
  if (admission.holdsPlace) p.done(kHost);
}

void BM_TurnWithoutRules(benchmark::State& state) {
  veltor::HostPacer& p = pacer(false);
  for (auto _ : state) turn(p);
}
BENCHMARK(BM_TurnWithoutRules);

void BM_TurnWithARule(benchmark::State& state) {
  veltor::HostPacer& p = pacer(true);
  for (auto _ : state) turn(p);
}
BENCHMARK(BM_TurnWithARule)->Threads(1)->Threads(2);

}  // namespace
