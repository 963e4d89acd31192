#pragma once

// The statistics' share of Config.ini: the site list and its selection (Default/MyStat) are
// taken at the first LoadSettings, the floating window is shown then when StatMon/Run says so,
// and the save at close writes the selected site and the floating window's place. A save also
// moves the view passwords still scrambled in the file to the desktop's secret store.

#include "config/config_store.h"
#include "stats/stat_keys.h"

namespace veltor {

class StatPanel;
class StatSites;
class TfrmWTM;

class StatsSettings final : public SettingsPiece {
 public:
  StatsSettings(StatPanel& panel, TfrmWTM& floatWindow, StatSites& sites);

  ConfigKeys keys() const override { return kStatKeys; }
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  StatPanel& m_panel;
  TfrmWTM& m_float;
  StatSites& m_sites;
  bool m_loaded = false;
};

}  // namespace veltor
