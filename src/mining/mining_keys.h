#pragma once

// The keyword mining's keys of Config.ini. Its switches are written at close before the link
// check's and its speed after them, as the program always wrote them.

#include "config/config_layout.h"

namespace veltor {

struct MiningKeys {
  static constexpr ConfigEntry DigFilter =
      ConfigEntry::boolean("Digword", "filter_Checked", false, 57);
  static constexpr ConfigEntry DigKeyin =
      ConfigEntry::boolean("Digword", "keyin_Checked", false, 50);
  static constexpr ConfigEntry DigKeyin2 =
      ConfigEntry::boolean("Digword", "keyin2_Checked", false, 51);
  static constexpr ConfigEntry DigSbd = ConfigEntry::boolean("Digword", "sbd_Checked", true, 52);
  static constexpr ConfigEntry DigSgg = ConfigEntry::boolean("Digword", "sgg_Checked", false, 53);
  static constexpr ConfigEntry DigSsg = ConfigEntry::boolean("Digword", "ssg_Checked", false, 55);
  static constexpr ConfigEntry DigSss = ConfigEntry::boolean("Digword", "sss_Checked", false, 54);
  static constexpr ConfigEntry DigStb = ConfigEntry::boolean("Digword", "stb_Checked", false, 56);
  static constexpr ConfigEntry DigSpeed = ConfigEntry::text("Digword", "speed", "188", 70);
};

inline constexpr std::array<const ConfigEntry*, 9> kMiningKeys = {
    &MiningKeys::DigFilter, &MiningKeys::DigKeyin, &MiningKeys::DigKeyin2,
    &MiningKeys::DigSbd,    &MiningKeys::DigSgg,   &MiningKeys::DigSsg,
    &MiningKeys::DigSss,    &MiningKeys::DigStb,   &MiningKeys::DigSpeed};

}  // namespace veltor
