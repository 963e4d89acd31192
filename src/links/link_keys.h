/*
 * Declares the five LinkCheck switches of Config.ini, each a boolean that defaults to on, and
 * lists them together for code that handles the section as a whole.
 */
#pragma once

// The friendly link check's keys of Config.ini: which figures it asks for.

#include "config/config_layout.h"

namespace veltor {

struct LinkKeys {
  static constexpr ConfigEntry Baidu = ConfigEntry::boolean("LinkCheck", "baidu_Checked", true, 60);
  static constexpr ConfigEntry BaiduKey =
      ConfigEntry::boolean("LinkCheck", "baidukey_Checked", true, 61);
  static constexpr ConfigEntry Google =
      ConfigEntry::boolean("LinkCheck", "google_Checked", true, 62);
  static constexpr ConfigEntry PageRank =
      ConfigEntry::boolean("LinkCheck", "pagerank_Checked", true, 63);
  static constexpr ConfigEntry Alexa = ConfigEntry::boolean("LinkCheck", "alexa_Checked", true, 64);
};

// Same order as the struct; LinkCheckSettings::keys() returns this list as its share of the
// configuration.
inline constexpr std::array<const ConfigEntry*, 5> kLinkKeys = {
    &LinkKeys::Baidu, &LinkKeys::BaiduKey, &LinkKeys::Google, &LinkKeys::PageRank,
    &LinkKeys::Alexa};

}  // namespace veltor
