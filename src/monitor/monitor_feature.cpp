/*
 * Joins the monitor panel to the shell. MonitorSettings hands the tracked domain and keyword
 * lists, their default group names and the seen alert id to the panel at load, and writes the seen
 * id back at store. MonitorFeature creates the panel, connects the panel's unseenChanged signal to
 * the navigation caption so the count of new alerts appears beside it, and asks the panel to poll
 * the database every five seconds until shutdown stops the timer.
 */
#include "monitor/monitor_feature.h"

#include "config/config_layout.h"
#include "monitor/monitor_keys.h"
#include "monitor/monitor_panel.h"
#include "platform/charset.h"
#include "shell/widgets.h"
#include "store/run_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace veltor {
namespace {

constexpr const char* kCaption = "监控中心";

// Converts each entry to UTF-8 in order; the panel works with UTF-8 text throughout.
std::vector<std::string> utf8All(const std::vector<std::string>& narrow) {
  std::vector<std::string> texts;
  for (const std::string& item : narrow) texts.push_back(narrowToUtf8(item));
  return texts;
}

}  // namespace

ConfigKeys MonitorSettings::keys() const { return kMonitorKeys; }

void MonitorSettings::load(const LoadedSettings& settings) {
  m_panel.setSeenAlert(settings.values.number(MonitorKeys::SeenAlert));
  // The three lists go in the order domains, keyword domains, keywords, with both group names
  // converted the same way.
  m_panel.setTracked(
      {utf8All(settings.domains), utf8All(settings.keywordDomains), utf8All(settings.keywords)},
      QString::fromStdString(narrowToUtf8(settings.values.text(ConfigKey::DefaultDomainGroup))),
      QString::fromStdString(narrowToUtf8(settings.values.text(ConfigKey::DefaultKeywordGroup))));
  // A hidden panel is not refreshed here; shown() refreshes it when the user navigates to it.
  if (m_panel.isVisible()) m_panel.refresh();
}

void MonitorSettings::store(ConfigValues& values) const {
  values.setNumber(MonitorKeys::SeenAlert, m_panel.seenAlert());
}

MonitorFeature::MonitorFeature(FeatureContext& context) : m_navigator(context.navigator) {
  // veltor-cli beside this program keeps the schedules, as from a terminal.
  m_panel =
      new MonitorPanel(context.http, context.hosts, context.folder, context.navigator,
                       QCoreApplication::applicationDirPath() + QStringLiteral("/veltor-cli"));
  // When a store exists, its location replaces the panel's default database file in the folder.
  if (context.store) m_panel->setStore(context.store->location(), context.store);
  m_settings = std::make_unique<MonitorSettings>(*m_panel);
  // The panel is the connection's context, so the connection ends when the panel is destroyed.
  QObject::connect(m_panel, &MonitorPanel::unseenChanged, m_panel,
                   [this](int unseen) { showCount(unseen); });
  // The runs and alerts of every process (a scheduled veltor-cli among them) reach the count.
  m_poll = new QTimer(m_panel);
  m_poll->setObjectName(QStringLiteral("monPoll"));
  QObject::connect(m_poll, &QTimer::timeout, m_panel, [this] { m_panel->poll(); });
  // Polling starts at once and runs whether or not the panel is in sight; poll decides how much to
  // reread.
  m_poll->start(std::chrono::seconds(5));
}

MonitorFeature::~MonitorFeature() = default;

std::vector<FeaturePanel> MonitorFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .navigation = {.button = kButton, .caption = kCaption, .top = 444}}};
}

void MonitorFeature::navigated(int number) {
  if (number == kPanel) m_panel->shown();
}

void MonitorFeature::shutdown() {
  if (m_poll) m_poll->stop();
}

void MonitorFeature::showCount(int unseen) {
  // For example 3 unseen alerts give "监控中心 (3)"; zero gives the bare caption.
  m_navigator.setNavigationCaption(
      kButton, unseen > 0 ? u8("%1 (%2)").arg(u8(kCaption)).arg(unseen) : u8(kCaption));
}

namespace monitor {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<MonitorFeature>(context);
}
}  // namespace monitor

}  // namespace veltor
