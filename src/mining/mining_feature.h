#pragma once

// The long-tail mining as the window holds it: its view (KPanel8, NavBtn7) over one
// KeywordMiner writing to the Keywords folder of the program folder, with its share of
// Config.ini.

#include "shell/feature.h"

#include <memory>

namespace veltor {

class KeywordMiner;
class MiningPanel;
class MiningSettings;

class MiningFeature final : public Feature {
 public:
  explicit MiningFeature(FeatureContext& context);
  ~MiningFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override;
  void shutdown() override;

  KeywordMiner& miner() { return *m_miner; }
  MiningPanel& panel() { return *m_panel; }

  static constexpr int kPanel = 8;

 private:
  std::unique_ptr<KeywordMiner> m_miner;
  MiningPanel* m_panel = nullptr;
  std::unique_ptr<MiningSettings> m_settings;
};

}  // namespace veltor
