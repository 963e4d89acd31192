/*
 * Hands the engine switches to the panel on every load, but hands it the group's lists only on the
 * first load or when they changed; store writes back only the switches.
 */
#include "rank/rank_settings.h"

#include "rank/keyword_rank.h"
#include "rank/rank_panel.h"

namespace veltor {

void RankSettings::load(const LoadedSettings& settings) {
  m_panel.setSwitchStates(readRankSwitches(settings.values));
  if (m_loaded && settings.keywordDomains == m_domains && settings.keywords == m_keywords) return;
  m_loaded = true;
  m_domains = settings.keywordDomains;
  m_keywords = settings.keywords;
  m_panel.setLists(m_domains, m_keywords);
}

void RankSettings::store(ConfigValues& values) const {
  storeRankSwitches(values, m_panel.switchStates());
}

}  // namespace veltor
