/*
 * Passes the panel's mining settings to and from Config.ini: load converts the stored values and
 * ticks the panel, store writes the panel's current request.
 */
#include "mining/mining_settings.h"

#include "mining/keyword_miner.h"
#include "mining/mining_panel.h"

namespace veltor {

void MiningSettings::load(const LoadedSettings& settings) {
  m_panel.setSettings(miningSettings(settings.values));
}

void MiningSettings::store(ConfigValues& values) const {
  storeMiningSettings(m_panel.request(), values);
}

}  // namespace veltor
