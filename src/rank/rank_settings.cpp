#include "rank/rank_settings.h"

#include "rank/keyword_rank.h"
#include "rank/rank_panel.h"

namespace veltor {

void RankSettings::load(const LoadedSettings& settings) {
  m_panel.setSwitchStates(readRankSwitches(settings.values));
  m_panel.setLists(settings.keywordDomains, settings.keywords);
}

void RankSettings::store(ConfigValues& values) const {
  storeRankSwitches(values, m_panel.switchStates());
}

}  // namespace veltor
