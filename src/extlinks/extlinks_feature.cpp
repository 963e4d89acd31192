// The external link analysis as the window holds it: its view (KPanel11, reached from the tray
// menu) over one LinkAnalysis, and its share of Config.ini (the site box's list).

#include "config/config_store.h"
#include "extlinks/extlinks_panel.h"
#include "extlinks/link_analysis.h"
#include "platform/charset.h"
#include "shell/domain_mirror.h"
#include "shell/feature.h"
#include "shell/qt_bridge.h"

#include <QComboBox>
#include <QStringList>

namespace veltor {
namespace {

class ExtLinksSettings final : public SettingsPiece {
 public:
  explicit ExtLinksSettings(ExtLinksPanel& panel) : m_panel(panel) {}

  void load(const LoadedSettings& settings) override {
    QStringList domains;
    for (const std::string& domain : settings.domains) domains.append(toQString(domain));
    const QSignalBlocker block(m_panel.in_ela);
    m_panel.in_ela->clear();
    m_panel.in_ela->addItems(domains);
    m_panel.in_ela->setEditText(domains.isEmpty() ? QString() : domains.first());
  }
  void store(ConfigValues&) const override {}

 private:
  ExtLinksPanel& m_panel;
};

class ExtLinksFeature final : public Feature {
 public:
  explicit ExtLinksFeature(FeatureContext& context)
      : m_analysis(std::make_unique<LinkAnalysis>(
            context.http, LinkAnalysis::inlinksFrom(context.hosts), context.ui, context.folder)) {
    m_panel = new ExtLinksPanel(*m_analysis);
    m_panel->setResultWindow(&context.grid);
    m_settings = std::make_unique<ExtLinksSettings>(*m_panel);
    ExtLinksPanel* panel = m_panel;
    QObject::connect(panel, &ExtLinksPanel::domainTextChanged, panel,
                     [panel](const QString& text) { mirrorDomainText(panel->in_ela, text); });
    context.progress.watch(m_analysis->progress(), toQString(gbk("网站外链分析")));
  }
  ~ExtLinksFeature() override { shutdown(); }

  // Its row lies hidden under the Baidu weight's: the tray menu leads to it.
  std::vector<FeaturePanel> panels() override {
    return {{.number = 11,
             .widget = m_panel,
             .defaultButton = "cmdela",
             .navigation = {.button = 11, .caption = "网站外链分析", .top = 354, .hidden = true},
             .domainBox = "in_ela"}};
  }
  SettingsPiece* settingsPiece() override { return m_settings.get(); }
  void shutdown() override {
    if (m_analysis) m_analysis->shutdown();
  }

 private:
  std::unique_ptr<LinkAnalysis> m_analysis;
  ExtLinksPanel* m_panel = nullptr;
  std::unique_ptr<ExtLinksSettings> m_settings;
};

}  // namespace

namespace extlinks {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<ExtLinksFeature>(context);
}
}  // namespace extlinks

}  // namespace veltor
