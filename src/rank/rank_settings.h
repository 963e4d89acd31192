#pragma once

// The keyword ranking's share of Config.ini: the seven engine switches of section KeywordRank,
// and the two lists from the default keyword group. The group belongs to the settings dialog; the
// panel only reads it, and only when it changed: a load that brings the group as it was keeps
// what the user typed into the lists since.

#include "config/config_store.h"
#include "rank/rank_keys.h"

namespace veltor {

class RankPanel;

class RankSettings final : public SettingsPiece {
 public:
  explicit RankSettings(RankPanel& panel) : m_panel(panel) {}

  ConfigKeys keys() const override { return kRankKeys; }
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  RankPanel& m_panel;
  bool m_loaded = false;
  std::vector<std::string> m_domains;  // the group's lists as last loaded
  std::vector<std::string> m_keywords;
};

}  // namespace veltor
