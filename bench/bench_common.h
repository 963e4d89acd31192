#pragma once

// What every benchmark shares: a user interface that asks nothing, the run count and clocks, and
// the spread of samples.

#include "core/ui_bridge.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace veltor::bench {

class NullUi final : public UiBridge {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  void showTip(std::string_view) override {}
  void openUrl(std::string_view) override {}
};

// The value below which the share P (0 … 1) of VALUES lies; 0 for no values.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The environment variable NAME when it is a positive number (BENCH_RUNS, …), else FALLBACK.
inline int countFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Seconds on CLOCK: CLOCK_MONOTONIC for wall time, CLOCK_PROCESS_CPUTIME_ID or
// CLOCK_THREAD_CPUTIME_ID for CPU time.
inline double clockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One line "WHAT  min …  median …  max … UNIT" of VALUES (not empty); WIDTH is the name's column,
// DECIMALS those of the figures.
inline void printSpread(const char* what, std::vector<double> values, const char* unit,
                        int width = 34, int decimals = 2) {
  std::sort(values.begin(), values.end());
  const int field = decimals + 6;
  std::printf("%-*s min %*.*f  median %*.*f  max %*.*f %s\n", width, what, field, decimals,
              values.front(), field, decimals, values[values.size() / 2], field, decimals,
              values.back(), unit);
}

// The year of daily checks the database benchmarks generate: domains × keywords on the seven
// engines, one run a day.
constexpr int kYearDomains = 10;
constexpr int kYearKeywords = 1000;
inline const char* const kYearEngines[] = {"bd", "gg", "yh", "sg", "ss", "by", "yd"};

}  // namespace veltor::bench
