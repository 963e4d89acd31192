#pragma once

// The site query as the window holds it: the query view (KPanel1, NavBtn1) and the inclusion
// history view (KPanel7, NavBtn8) over one SiteQuery, with its share of Config.ini.

#include "shell/feature.h"

#include <memory>

namespace veltor {

class HistoryPanel;
class SiteQuery;
class SiteQueryPanel;
class SiteQuerySettings;

class SiteQueryFeature final : public Feature {
 public:
  explicit SiteQueryFeature(FeatureContext& context);
  ~SiteQueryFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override;
  void navigated(int number) override;
  void shutdown() override;

  SiteQuery& query() { return *m_query; }
  SiteQueryPanel& queryPanel() { return *m_queryPanel; }
  HistoryPanel& historyPanel() { return *m_historyPanel; }
  const SiteQuerySettings& settings() const { return *m_settings; }

  static constexpr int kQueryPanel = 1;
  static constexpr int kHistoryPanel = 7;

 private:
  FeatureContext& m_context;
  std::unique_ptr<SiteQuery> m_query;
  SiteQueryPanel* m_queryPanel = nullptr;
  HistoryPanel* m_historyPanel = nullptr;
  std::unique_ptr<SiteQuerySettings> m_settings;
};

}  // namespace veltor
