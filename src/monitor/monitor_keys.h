#pragma once

// 监控中心's key of Config.ini: the newest alert the user has seen, so the count of new alerts
// survives a restart.

#include "config/config_layout.h"

#include <array>

namespace veltor {

struct MonitorKeys {
  static constexpr ConfigEntry SeenAlert = ConfigEntry::integer("Monitor", "SeenAlert", 0, 1000);
};

inline constexpr std::array<const ConfigEntry*, 1> kMonitorKeys = {&MonitorKeys::SeenAlert};

}  // namespace veltor
