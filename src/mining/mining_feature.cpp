/*
 * Builds the mining feature for the window: one KeywordMiner over the context's HTTP client,
 * endpoints, UI bridge and folder, a MiningPanel over that miner, and a settings piece over the
 * panel. It also registers the miner's progress with the context's progress watcher, and offers
 * the panel as number 8 behind navigation button 7.
 */
#include "mining/mining_feature.h"

#include "mining/keyword_miner.h"
#include "mining/mining_panel.h"
#include "mining/mining_settings.h"
#include "platform/charset.h"
#include "shell/qt_bridge.h"

namespace veltor {

MiningFeature::MiningFeature(FeatureContext& context)
    : m_miner(std::make_unique<KeywordMiner>(context.http, MiningEndpoints::build(context.hosts),
                                             context.ui, context.folder)) {
  m_panel = new MiningPanel(*m_miner, context.ui);
  m_settings = std::make_unique<MiningSettings>(*m_panel);
  context.progress.watch(m_miner->progress(), toQString(gbk("长尾词挖掘")));
}

// The miner's workers are ended here, before the unique_ptr members are destroyed.
MiningFeature::~MiningFeature() { shutdown(); }

std::vector<FeaturePanel> MiningFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdkwd",
           .navigation = {.button = 7, .caption = "长尾词挖掘", .top = 235}}};
}

SettingsPiece* MiningFeature::settingsPiece() { return m_settings.get(); }

void MiningFeature::shutdown() {
  if (m_miner) m_miner->shutdown();
}

namespace mining {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<MiningFeature>(context);
}
}  // namespace mining

}  // namespace veltor
