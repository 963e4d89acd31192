#pragma once

// The long-tail mining's share of Config.ini: the switches, the filters and the speed of section
// Digword, read at every LoadSettings and written at the save at close.

#include "config/config_store.h"
#include "mining/mining_keys.h"

namespace veltor {

class MiningPanel;

class MiningSettings final : public SettingsPiece {
 public:
  explicit MiningSettings(MiningPanel& panel) : m_panel(panel) {}

  ConfigKeys keys() const override { return kMiningKeys; }
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  MiningPanel& m_panel;
};

}  // namespace veltor
