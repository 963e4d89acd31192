#pragma once

// The site query's share of Config.ini: the domain box from the default site group, the check box
// isslSave, the engine switches and the batch interval.

#include "config/config_store.h"
#include "sitequery/site_keys.h"

namespace veltor {

class SiteQuery;
class SiteQueryPanel;

class SiteQuerySettings final : public SettingsPiece {
 public:
  SiteQuerySettings(SiteQueryPanel& panel, SiteQuery& query);

  ConfigKeys keys() const override { return kSiteQueryKeys; }
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

  // BatchInterval: the pause in milliseconds between two domains of a batch.
  int batchInterval() const { return m_batchInterval; }

 private:
  SiteQueryPanel& m_panel;
  SiteQuery& m_query;
  int m_batchInterval = 200;
};

}  // namespace veltor
