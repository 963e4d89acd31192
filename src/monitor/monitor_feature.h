#pragma once

// 监控中心 as a feature: its panel with its navigation row (the count of new alerts beside its
// caption), its share of Config.ini (the newest alert seen) and the look at the database every few
// seconds that finds the runs and alerts of every process.

#include "config/config_store.h"
#include "shell/feature.h"

#include <QObject>

#include <memory>

class QTimer;

namespace veltor {

class MonitorPanel;

class MonitorSettings final : public SettingsPiece {
 public:
  explicit MonitorSettings(MonitorPanel& panel) : m_panel(panel) {}
  ConfigKeys keys() const override;
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  MonitorPanel& m_panel;
};

class MonitorFeature final : public Feature {
 public:
  static constexpr int kPanel = 14;
  static constexpr int kButton = 14;

  explicit MonitorFeature(FeatureContext& context);
  ~MonitorFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override { return m_settings.get(); }
  void navigated(int number) override;
  void shutdown() override;

  MonitorPanel& panel() { return *m_panel; }

 private:
  void showCount(int unseen);

  Navigator& m_navigator;
  MonitorPanel* m_panel = nullptr;
  std::unique_ptr<MonitorSettings> m_settings;
  QTimer* m_poll = nullptr;
};

}  // namespace veltor
