#pragma once

// The traffic statistics as the window holds them: the statistics panel (KPanel10, NavBtn10) and
// the floating traffic window over the stored sites, with their share of Config.ini.

#include "platform/secret_store.h"
#include "shell/feature.h"

#include <memory>

namespace veltor {

class StatMonitor;
class StatPanel;
class StatsSettings;
class TfrmWTM;

class StatsFeature final : public Feature {
 public:
  explicit StatsFeature(FeatureContext& context);
  ~StatsFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override;
  QWidget* floatingWindow() override;
  void shutdown() override;

  StatMonitor& monitor() { return *m_monitor; }
  StatPanel& panel() { return *m_panel; }
  TfrmWTM& floatWindow() { return *m_float; }

  static constexpr int kPanel = 10;

 private:
  NoSecretStore m_noSecrets;  // the secret store of a context that names none
  std::unique_ptr<StatMonitor> m_monitor;
  StatPanel* m_panel = nullptr;
  std::unique_ptr<TfrmWTM> m_float;
  std::unique_ptr<StatsSettings> m_settings;
};

}  // namespace veltor
