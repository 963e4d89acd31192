/*
 * Ties one KeywordAnalysis to its AnalysisPanel and to the window's shared services. The
 * constructor builds the analysis over the context's HTTP client and endpoints bound to the
 * context's hosts, points the panel's export at the context's grid and has the context's progress
 * display watch the analysis. Shutdown goes to the analysis, also from the destructor.
 */
#include "analysis/analysis_feature.h"

#include "analysis/analysis_panel.h"
#include "analysis/keyword_analysis.h"
#include "platform/charset.h"
#include "shell/qt_bridge.h"

namespace veltor {

AnalysisFeature::AnalysisFeature(FeatureContext& context)
    : m_analysis(std::make_unique<KeywordAnalysis>(context.http,
                                                   AnalysisEndpoints::build(context.hosts))) {
  m_panel = new AnalysisPanel(*m_analysis);
  m_panel->setResultWindow(&context.grid);
  // The progress is watched under the feature's caption, so the window's progress display follows
  // the worker row by row.
  context.progress.watch(m_analysis->progress(), toQString(gbk("关键词分析")));
}

AnalysisFeature::~AnalysisFeature() { shutdown(); }

std::vector<FeaturePanel> AnalysisFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdkwa",
           .navigation = {.button = 12, .caption = "关键词分析", .top = 264}}};
}

void AnalysisFeature::shutdown() {
  if (m_analysis) m_analysis->shutdown();
}

namespace analysis {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<AnalysisFeature>(context);
}
}  // namespace analysis

}  // namespace veltor
