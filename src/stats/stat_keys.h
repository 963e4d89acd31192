#pragma once

// The traffic monitor's keys of Config.ini: the site shown (in [Default], where it always was),
// the floating window's switch, refresh interval and place.

#include "config/config_layout.h"

namespace veltor {

struct StatKeys {
  static constexpr ConfigEntry MyStat = ConfigEntry::text("Default", "MyStat", "", 80);
  static constexpr ConfigEntry Run = ConfigEntry::boolean("StatMon", "Run", true);
  static constexpr ConfigEntry Interval = ConfigEntry::integer("StatMon", "Interval", 2);
  static constexpr ConfigEntry FTop = ConfigEntry::screenPlace("StatMon", "FTop", 90);
  static constexpr ConfigEntry FLeft = ConfigEntry::screenPlace("StatMon", "FLeft", 91);
};

inline constexpr std::array<const ConfigEntry*, 5> kStatKeys = {
    &StatKeys::MyStat, &StatKeys::Run, &StatKeys::Interval, &StatKeys::FTop, &StatKeys::FLeft};

}  // namespace veltor
