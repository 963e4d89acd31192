// The made-up feature's window part: one panel with its navigation row, its default button, its
// domain box, and its share of Config.ini.

#include "featurekit.h"

#include "config/config_store.h"
#include "shell/domain_mirror.h"
#include "shell/feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace veltor::featurekit {
namespace {

// KitFeature is both the feature and its own settings piece, since settingsPiece returns this, so
// keys, load and store work on the widgets this constructor made.
class KitFeature final : public Feature, private SettingsPiece {
 public:
  KitFeature() {
    m_panel = new QWidget;
    // Built from kPanel, the name reads "KPanel15".
    m_panel->setObjectName(QStringLiteral("KPanel%1").arg(kPanel));
    auto* run = new QPushButton(QStringLiteral("Go"), m_panel);
    run->setObjectName(QStringLiteral("cmdkit"));
    m_shown = new QCheckBox(m_panel);
    m_shown->setObjectName(QStringLiteral("isKitShown"));
    auto* box = new QComboBox(m_panel);
    box->setObjectName(QStringLiteral("in_kit"));
    // Editable, so typing fires editTextChanged, and each change goes to mirrorDomainText; the box
    // as context ends the connection with the box.
    box->setEditable(true);
    QObject::connect(box, &QComboBox::editTextChanged, box,
                     [box](const QString& text) { mirrorDomainText(box, text); });
  }

  // defaultButton and domainBox name widgets by the object names set in the constructor, so both
  // places must change together.
  std::vector<FeaturePanel> panels() override {
    return {{.number = kPanel,
             .widget = m_panel,
             .defaultButton = "cmdkit",
             .navigation = {.button = 15, .caption = "测试功能", .top = 471},
             .domainBox = "in_kit"}};
  }
  SettingsPiece* settingsPiece() override { return this; }
  void shutdown() override {}

 private:
  ConfigKeys keys() const override { return kKeys; }
  void load(const LoadedSettings& settings) override {
    m_shown->setChecked(settings.values.flag(Keys::Shown));
  }
  // Only Shown is written here; Label stays in kKeys but gets no value from this piece.
  void store(ConfigValues& values) const override {
    values.setFlag(Keys::Shown, m_shown->isChecked());
  }

  QWidget* m_panel = nullptr;
  QCheckBox* m_shown = nullptr;
};

}  // namespace

std::unique_ptr<Feature> createFeature(FeatureContext&) { return std::make_unique<KitFeature>(); }

}  // namespace veltor::featurekit
