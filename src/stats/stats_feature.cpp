/*
 * Builds the traffic statistics feature: one StatMonitor, the panel over it, the floating window
 * with its own endpoints over the same folder and secret store, and the settings piece that ties
 * panel, window and the monitor's sites together. When the context names no secret store, both use
 * m_noSecrets, which is declared before m_monitor and so is built before the constructor reaches
 * it. Signals link the window, the panel and the navigator both ways, and the monitor's progress
 * is watched under a caption. shutdown stops the window before the monitor.
 */
#include "stats/stats_feature.h"

#include "platform/charset.h"
#include "shell/qt_bridge.h"
#include "stats/float_window.h"
#include "stats/stat_monitor.h"
#include "stats/stat_panel.h"
#include "stats/stats_settings.h"

namespace veltor {

StatsFeature::StatsFeature(FeatureContext& context)
    : m_monitor(std::make_unique<StatMonitor>(context.http, StatEndpoints::build(context.hosts),
                                              context.ui, context.folder,
                                              context.secrets ? *context.secrets : m_noSecrets)) {
  m_monitor->recorder().setStore(context.store);
  // No parent is given here; panels() hands this pointer out as the panel's widget.
  m_panel = new StatPanel(*m_monitor, context.ui);
  m_float =
      std::make_unique<TfrmWTM>(context.http, StatEndpoints::build(context.hosts), context.folder,
                                context.secrets ? *context.secrets : m_noSecrets);
  m_settings = std::make_unique<StatsSettings>(*m_panel, *m_float, m_monitor->sites());

  // The lambdas capture these locals, the panel pointer and a navigator reference, rather than
  // this.
  StatPanel* panel = m_panel;
  Navigator& navigator = context.navigator;
  // The panel follows the floating window's site, and a saved site moves the window to it.
  QObject::connect(m_float.get(), &TfrmWTM::siteSwitched, panel,
                   [panel](const QString& name) { panel->selectSite(fromQString(name)); });
  QObject::connect(panel, &StatPanel::siteSaved, m_float.get(), &TfrmWTM::SwitchFloatSite);
  QObject::connect(m_float.get(), &TfrmWTM::restoreRequested, panel,
                   [&navigator] { navigator.restoreWindow(); });
  QObject::connect(m_float.get(), &TfrmWTM::detailsRequested, panel, [&navigator, panel] {
    // The panel is shown first, so that the refresh and the add box both appear in the panel the
    // user now sees.
    navigator.showPanel(kPanel);
    panel->statRefClick();
  });
  QObject::connect(m_float.get(), &TfrmWTM::addRequested, panel, [&navigator, panel] {
    navigator.showPanel(kPanel);
    panel->statAddClick();
  });

  context.progress.watch(m_monitor->progress(), toQString(gbk("流量监控")));
}

StatsFeature::~StatsFeature() {
  shutdown();
  // The window goes before m_settings, which holds a reference to it, is destroyed.
  m_float.reset();
}

std::vector<FeaturePanel> StatsFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "statRef",
           .navigation = {.button = 10, .caption = "网站流量监控", .top = 294}}};
}

SettingsPiece* StatsFeature::settingsPiece() { return m_settings.get(); }

QWidget* StatsFeature::floatingWindow() { return m_float.get(); }

void StatsFeature::shutdown() {
  // The null checks let shutdown run twice, once on its own and again from the destructor.
  if (m_float) m_float->shutdown();
  if (m_monitor) m_monitor->shutdown();
}

namespace stats {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<StatsFeature>(context);
}
}  // namespace stats

}  // namespace veltor
