#pragma once

// The Whois lookup's window part: the panel KPanel3 over one WhoisLookup, and its share of
// Config.ini (the domain box takes the default site group at every LoadSettings; nothing is
// stored at close).

#include "config/config_store.h"
#include "shell/feature.h"

#include <memory>

namespace veltor {

class WhoisLookup;
class WhoisPanel;

class WhoisSettings final : public SettingsPiece {
 public:
  explicit WhoisSettings(WhoisPanel& panel) : m_panel(panel) {}

  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  WhoisPanel& m_panel;
};

class WhoisFeature final : public Feature {
 public:
  explicit WhoisFeature(FeatureContext& context);
  ~WhoisFeature() override;
  WhoisFeature(const WhoisFeature&) = delete;
  WhoisFeature& operator=(const WhoisFeature&) = delete;

  static constexpr int kPanel = 3;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override { return m_settings.get(); }
  void shutdown() override;

 private:
  std::unique_ptr<WhoisLookup> m_lookup;
  WhoisPanel* m_panel = nullptr;  // owned by the frame once handed over
  std::unique_ptr<WhoisSettings> m_settings;
};

namespace whois {
std::unique_ptr<Feature> createFeature(FeatureContext& context);
}

}  // namespace veltor
