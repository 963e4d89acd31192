/*
 * Moves the site query's settings between the loaded configuration and the panel and query: load
 * fills the domain box, the isslSave box and the query's site settings; store writes back only the
 * isslSave flag.
 */
#include "sitequery/site_query_settings.h"
#include "sitequery/site_keys.h"

#include "shell/qt_bridge.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace veltor {

SiteQuerySettings::SiteQuerySettings(SiteQueryPanel& panel, SiteQuery& query)
    : m_panel(panel), m_query(query) {}

void SiteQuerySettings::load(const LoadedSettings& settings) {
  // While batch results are browsed the domain box holds the batch; it is refilled when the
  // browsing ends.
  if (m_panel.view() == SiteQueryPanel::View::Query) {
    QStringList domains;
    for (const std::string& domain : settings.domains) domains.append(toQString(domain));
    m_panel.in_url->clear();
    m_panel.in_url->addItems(domains);
    // The first domain becomes the typed text, and an empty list leaves the edit text blank.
    m_panel.in_url->setEditText(domains.isEmpty() ? QString() : domains.first());
  }
  m_panel.isslSave->setChecked(settings.values.flag(SiteQueryKeys::IsslSave));
  applySiteSettings(m_query, settings);
  // Read only after applySiteSettings, so the cached interval is the one just loaded rather than
  // the query's earlier value.
  m_batchInterval = m_query.batch().interval();
}

void SiteQuerySettings::store(ConfigValues& values) const {
  values.setFlag(SiteQueryKeys::IsslSave, m_panel.isslSave->isChecked());
}

}  // namespace veltor
