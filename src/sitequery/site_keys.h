#pragma once

// The site query's keys of Config.ini. The engine switches and the batch pause belong to the
// settings dialog's page (ConfigKey).

#include "config/config_layout.h"

namespace veltor {

struct SiteQueryKeys {
  static constexpr ConfigEntry IsslSave =
      ConfigEntry::boolean("Indexed", "isslSave_Checked", false, 20);
};

inline constexpr std::array<const ConfigEntry*, 1> kSiteQueryKeys = {&SiteQueryKeys::IsslSave};

}  // namespace veltor
