#include "rank/rank_feature.h"

#include "platform/charset.h"
#include "rank/keyword_rank.h"
#include "rank/rank_panel.h"
#include "rank/rank_settings.h"
#include "shell/qt_bridge.h"

namespace veltor {

RankFeature::RankFeature(FeatureContext& context)
    : m_rank(std::make_unique<KeywordRank>(context.http, context.hosts, context.ui)) {
  m_rank->recorder().setStore(context.store);
  m_panel = new RankPanel(*m_rank, context.ui);
  m_panel->setResultWindow(&context.grid);
  m_settings = std::make_unique<RankSettings>(*m_panel);
  Navigator& navigator = context.navigator;
  QObject::connect(m_panel, &RankPanel::groupsRequested, m_panel,
                   [&navigator] { navigator.openSettings(ConfigPage::Keywords); });
  context.progress.watch(m_rank->progress(), toQString(gbk("关键词排名")));
}

RankFeature::~RankFeature() { shutdown(); }

std::vector<FeaturePanel> RankFeature::panels() { return {{kPanel, m_panel, "cmdkwp"}}; }

SettingsPiece* RankFeature::settingsPiece() { return m_settings.get(); }

void RankFeature::shutdown() {
  if (m_rank) m_rank->shutdown();
}

namespace rank {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<RankFeature>(context);
}
}  // namespace rank

}  // namespace veltor
