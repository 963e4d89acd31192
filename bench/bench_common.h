#pragma once

// What every benchmark shares: a user interface that asks nothing, and percentiles of samples.

#include "core/ui_bridge.h"

#include <algorithm>
#include <cstddef>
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

}  // namespace veltor::bench
