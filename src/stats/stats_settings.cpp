#include "stats/stats_settings.h"
#include "stats/stat_keys.h"

#include "shell/qt_bridge.h"
#include "stats/float_window.h"
#include "stats/stat_panel.h"
#include "stats/stat_site.h"

#include <QComboBox>

namespace veltor {

StatsSettings::StatsSettings(StatPanel& panel, TfrmWTM& floatWindow, StatSites& sites)
    : m_panel(panel), m_float(floatWindow), m_sites(sites) {}

void StatsSettings::load(const LoadedSettings& settings) {
  // Later LoadSettings (after the settings dialog saved) leave the list and the window as they are.
  if (m_loaded) return;
  m_loaded = true;
  m_panel.reloadList(settings.values.text(StatKeys::MyStat));
  m_float.FormCreate();
}

void StatsSettings::store(ConfigValues& values) const {
  values.setText(StatKeys::MyStat, fromQString(m_panel.statList->currentText()));
  // A window never shown keeps the place read at start.
  if (m_float.placed()) {
    values.setNumber(StatKeys::FTop, m_float.y());
    values.setNumber(StatKeys::FLeft, m_float.x());
  }
  // A refused move leaves the passwords in the file, where they are read as before.
  (void)m_sites.moveToSecretStore();
}

}  // namespace veltor
