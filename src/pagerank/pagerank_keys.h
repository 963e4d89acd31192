#pragma once

// The PageRank batch's key of Config.ini.

#include "config/config_layout.h"

namespace veltor {

struct PageRankKeys {
  static constexpr ConfigEntry Truth = ConfigEntry::boolean("PageRank", "truth_Checked", false, 40);
};

inline constexpr std::array<const ConfigEntry*, 1> kPageRankKeys = {&PageRankKeys::Truth};

}  // namespace veltor
