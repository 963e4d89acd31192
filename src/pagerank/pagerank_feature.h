#pragma once

// The PageRank batch as the window holds it: its view (KPanel2, NavBtn3) over one PageRankBatch,
// and its share of Config.ini (the domain lists of the view and isTruth as truth_Checked).

#include "config/config_store.h"
#include "pagerank/pagerank_keys.h"
#include "shell/feature.h"

#include <memory>

namespace veltor {

class PageRankBatch;
class PageRankPanel;

class PageRankSettings final : public SettingsPiece {
 public:
  PageRankSettings(PageRankPanel& panel, PageRankBatch& batch);

  ConfigKeys keys() const override { return kPageRankKeys; }
  void load(const LoadedSettings& settings) override;
  void store(ConfigValues& values) const override;

 private:
  PageRankPanel& m_panel;
  PageRankBatch& m_batch;
};

class PageRankFeature final : public Feature {
 public:
  explicit PageRankFeature(FeatureContext& context);
  ~PageRankFeature() override;

  std::vector<FeaturePanel> panels() override;
  SettingsPiece* settingsPiece() override;
  void shutdown() override;

  PageRankBatch& batch() { return *m_batch; }
  PageRankPanel& panel() { return *m_panel; }

  static constexpr int kPanel = 2;

 private:
  std::unique_ptr<PageRankBatch> m_batch;
  PageRankPanel* m_panel = nullptr;
  std::unique_ptr<PageRankSettings> m_settings;
};

}  // namespace veltor
