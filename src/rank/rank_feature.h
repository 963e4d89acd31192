#pragma once

// The keyword ranking as the window holds it: its view (KPanel5, NavBtn4) over one KeywordRank,
// with its share of Config.ini.

#include "shell/feature.h"
#include "store/run_database.h"

#include <filesystem>
#include <memory>

namespace veltor {

class KeywordRank;
class RankPanel;
class RankSettings;

class RankFeature final : public Feature {
 public:
  explicit RankFeature(FeatureContext& context);
  ~RankFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override;
  void shutdown() override;

  KeywordRank& rank() { return *m_rank; }
  RankPanel& panel() { return *m_panel; }

  static constexpr int kPanel = 5;

 private:
  // The grid's menu: the current pair's chart and the comparison of its keyword's domains.
  void addTrendActions(const StoreLocation& database);

  std::unique_ptr<KeywordRank> m_rank;
  RankPanel* m_panel = nullptr;
  std::unique_ptr<RankSettings> m_settings;
};

}  // namespace veltor
