/*
 * Declares the seven boolean Config.ini entries, all in the KeywordRank section, that keep which
 * engine switches of the ranking are ticked, and lists them in one array.
 */
#pragma once

// The keyword ranking's keys of Config.ini: which engines it asks.

#include "config/config_layout.h"

namespace veltor {

struct RankKeys {
  // Only Baidu and Google default to true, matching the two boxes the panel ticks when it builds
  // its switches.
  static constexpr ConfigEntry KwpBd =
      ConfigEntry::boolean("KeywordRank", "kwp_bd_Checked", true, 30);
  static constexpr ConfigEntry KwpGg =
      ConfigEntry::boolean("KeywordRank", "kwp_gg_Checked", true, 31);
  static constexpr ConfigEntry KwpYh =
      ConfigEntry::boolean("KeywordRank", "kwp_yh_Checked", false, 32);
  static constexpr ConfigEntry KwpSg =
      ConfigEntry::boolean("KeywordRank", "kwp_sg_Checked", false, 33);
  static constexpr ConfigEntry KwpSs =
      ConfigEntry::boolean("KeywordRank", "kwp_ss_Checked", false, 34);
  static constexpr ConfigEntry KwpBy =
      ConfigEntry::boolean("KeywordRank", "kwp_by_Checked", false, 35);
  static constexpr ConfigEntry KwpYd =
      ConfigEntry::boolean("KeywordRank", "kwp_yd_Checked", false, 36);
};

// The same order as the panel's switch table: bd, gg, yh, sg, ss, by, yd.
inline constexpr std::array<const ConfigEntry*, 7> kRankKeys = {
    &RankKeys::KwpBd, &RankKeys::KwpGg, &RankKeys::KwpYh, &RankKeys::KwpSg,
    &RankKeys::KwpSs, &RankKeys::KwpBy, &RankKeys::KwpYd};

}  // namespace veltor
