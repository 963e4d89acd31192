/*
 * Connects the Whois lookup to the window. WhoisFeature owns one WhoisLookup and creates the panel
 * over it, and WhoisSettings fills the panel's domain list from the default site group on each
 * load. shutdown stops and joins the lookup's workers, and the destructor calls it.
 */
#include "whois/whois_feature.h"

#include "shell/qt_bridge.h"
#include "whois/whois_lookup.h"
#include "whois/whois_panel.h"

#include <QStringList>

namespace veltor {

void WhoisSettings::load(const LoadedSettings& settings) {
  QStringList domains;
  for (const std::string& domain : settings.domains) domains.append(toQString(domain));
  m_panel.setDomainList(domains);
}

// Nothing of this panel goes back into the settings, so VALUES is left untouched.
void WhoisSettings::store(ConfigValues& values) const { (void)values; }

WhoisFeature::WhoisFeature(FeatureContext& context)
    : m_lookup(std::make_unique<WhoisLookup>(context.http,
                                             WhoisEndpoints::build(context.hosts, context.folder),
                                             context.currentDomain, context.ui)) {
  m_panel = new WhoisPanel(*m_lookup);
  m_settings = std::make_unique<WhoisSettings>(*m_panel);
}

WhoisFeature::~WhoisFeature() { shutdown(); }

std::vector<FeaturePanel> WhoisFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdWhois",
           .navigation = {.button = 5, .caption = "域名Whois", .top = 384},
           .domainBox = "in_whois"}};
}

void WhoisFeature::shutdown() {
  if (m_lookup) m_lookup->shutdown();
}

namespace whois {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<WhoisFeature>(context);
}
}  // namespace whois

}  // namespace veltor
