// The window part of the friendly link check: KPanel4, its share of Config.ini (section LinkCheck
// and the site group in the domain box) and the progress of its runs.

#include "config/config_store.h"
#include "links/link_check.h"
#include "links/link_check_panel.h"
#include "links/link_keys.h"
#include "platform/charset.h"
#include "shell/domain_mirror.h"
#include "shell/feature.h"
#include "shell/qt_bridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace veltor {
namespace {

// Panel number this feature registers under, used in the panel list below.
constexpr int kLinkPanel = 4;

// Moves the panel's five check boxes to and from section LinkCheck, and fills its domain box from
// the site group.
class LinkCheckSettings final : public SettingsPiece {
 public:
  explicit LinkCheckSettings(LinkCheckPanel& panel) : m_panel(panel) {}

  ConfigKeys keys() const override { return kLinkKeys; }
  // The domain box is cleared and refilled with every group site, and its edit text is set to the
  // first one, or left empty when the group is empty.
  void load(const LoadedSettings& settings) override {
    QStringList domains;
    for (const std::string& domain : settings.domains) domains.append(toQString(domain));
    m_panel.in_link->clear();
    m_panel.in_link->addItems(domains);
    m_panel.in_link->setEditText(domains.isEmpty() ? QString() : domains.first());
    const ConfigValues& v = settings.values;
    m_panel.isljBD->setChecked(v.flag(LinkKeys::Baidu));
    m_panel.isljBDK->setChecked(v.flag(LinkKeys::BaiduKey));
    m_panel.isljPR->setChecked(v.flag(LinkKeys::PageRank));
    m_panel.isljax->setChecked(v.flag(LinkKeys::Alexa));
    m_panel.isljgg->setChecked(v.flag(LinkKeys::Google));
  }

  // Only the five flags are written back; the domain list is not stored from here.
  void store(ConfigValues& values) const override {
    values.setFlag(LinkKeys::Baidu, m_panel.isljBD->isChecked());
    values.setFlag(LinkKeys::BaiduKey, m_panel.isljBDK->isChecked());
    values.setFlag(LinkKeys::PageRank, m_panel.isljPR->isChecked());
    values.setFlag(LinkKeys::Alexa, m_panel.isljax->isChecked());
    values.setFlag(LinkKeys::Google, m_panel.isljgg->isChecked());
  }

 private:
  LinkCheckPanel& m_panel;
};

class LinkCheckFeature final : public Feature {
 public:
  // The check is built first because the panel takes it by reference, and the settings piece in
  // turn needs the panel.
  explicit LinkCheckFeature(FeatureContext& context)
      : m_check(std::make_unique<LinkCheck>(context.http, LinkAddresses::fromHosts(context.hosts),
                                            context.currentDomain, context.ui)) {
    m_check->recorder().setStore(context.store);
    m_panel = new LinkCheckPanel(*m_check, context.ui);
    m_panel->setResultWindow(&context.grid);
    m_settings = std::make_unique<LinkCheckSettings>(*m_panel);
    LinkCheckPanel* panel = m_panel;
    // Each domainTextChanged from the panel is passed, with the panel's domain box, to
    // mirrorDomainText.
    QObject::connect(panel, &LinkCheckPanel::domainTextChanged, panel,
                     [panel](const QString& text) { mirrorDomainText(panel->in_link, text); });
    // The progress of every run is shown under this feature's caption.
    context.progress.watch(m_check->progress(), toQString(gbk("友情链接检查")));
  }
  // The destructor stops the check through shutdown, which skips a null check.
  ~LinkCheckFeature() override { shutdown(); }

  std::vector<FeaturePanel> panels() override {
    // A single panel, with its default button, navigation entry and domain box named by their
    // widget names.
    return {{.number = kLinkPanel,
             .widget = m_panel,
             .defaultButton = "cmdljChk",
             .navigation = {.button = 2, .caption = "友情链接检查", .top = 151},
             .domainBox = "in_link"}};
  }
  SettingsPiece* settingsPiece() override { return m_settings.get(); }
  void shutdown() override {
    if (m_check) m_check->shutdown();
  }

 private:
  std::unique_ptr<LinkCheck> m_check;
  LinkCheckPanel* m_panel = nullptr;
  std::unique_ptr<LinkCheckSettings> m_settings;
};

}  // namespace

namespace links {
// Builds the feature for the window shell from the shared context.
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<LinkCheckFeature>(context);
}
}  // namespace links

}  // namespace veltor
