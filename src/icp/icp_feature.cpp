/*
 * Builds the ICP filing feature from the context: one IcpQuery over the context's HTTP client,
 * endpoints and UI bridge, and one IcpPanel bound to it that exports into the context's grid
 * window. The query's progress is watched under the panel's caption, and shutdown, which the
 * destructor also runs, stops the query's workers.
 */
#include "icp/icp_feature.h"

#include "icp/icp_panel.h"
#include "icp/icp_query.h"
#include "platform/charset.h"
#include "shell/qt_bridge.h"

namespace veltor {

IcpFeature::IcpFeature(FeatureContext& context)
    : m_query(std::make_unique<IcpQuery>(context.http, IcpEndpoints::build(context.hosts),
                                         context.ui)) {
  m_panel = new IcpPanel(*m_query, context.ui);
  m_panel->setResultWindow(&context.grid);
  context.progress.watch(m_query->progress(), toQString(gbk("网站备案查询")));
}

IcpFeature::~IcpFeature() { shutdown(); }

std::vector<FeaturePanel> IcpFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdicp",
           .navigation = {.button = 9, .caption = "网站备案查询", .top = 324}}};
}

void IcpFeature::shutdown() {
  if (m_query) m_query->shutdown();
}

namespace icp {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<IcpFeature>(context);
}
}  // namespace icp

}  // namespace veltor
