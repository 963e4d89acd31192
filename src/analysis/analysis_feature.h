#pragma once

// The keyword analysis as the window holds it: its view (KPanel12, NavBtn12) over one
// KeywordAnalysis. None of its inputs is stored in Config.ini.

#include "shell/feature.h"

#include <memory>

namespace veltor {

class AnalysisPanel;
class KeywordAnalysis;

class AnalysisFeature final : public Feature {
 public:
  explicit AnalysisFeature(FeatureContext& context);
  ~AnalysisFeature() override;

  std::vector<FeaturePanel> panels() override;
  void shutdown() override;

  KeywordAnalysis& analysis() { return *m_analysis; }
  AnalysisPanel& panel() { return *m_panel; }

  static constexpr int kPanel = 12;

 private:
  std::unique_ptr<KeywordAnalysis> m_analysis;
  AnalysisPanel* m_panel = nullptr;
};

}  // namespace veltor
