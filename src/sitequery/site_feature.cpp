/*
 * Builds the window's site query feature: one SiteQuery shared by a query panel and a history
 * panel, with a settings piece over the panel and the query. The query is built first because both
 * the panel and the settings hold references to it. The constructor wires each panel signal to the
 * navigator, to the trend charts or to the progress display, and it adds the trend actions only
 * when a run store exists. The destructor calls shutdown so that the query's worker threads stop
 * before the members holding them are destroyed.
 */
#include "sitequery/site_feature.h"

#include "platform/charset.h"
#include "shell/domain_mirror.h"
#include "shell/qt_bridge.h"
#include "sitequery/endpoints.h"
#include "sitequery/history_panel.h"
#include "sitequery/site_query.h"
#include "sitequery/site_query_panel.h"
#include "sitequery/site_query_settings.h"
#include "sitequery/site_trend.h"
#include "store/run_store.h"

#include <QAction>
#include <QComboBox>
#include <QTableView>

namespace veltor {

// m_query is built in the initialiser list so it exists before the panel and settings that take
// references to it.
SiteQueryFeature::SiteQueryFeature(FeatureContext& context)
    : m_context(context),
      m_query(std::make_unique<SiteQuery>(context.http, Endpoints::build(context.hosts),
                                          context.currentDomain, context.ui, context.folder)) {
  m_query->recorder().setStore(context.store);
  m_queryPanel = new SiteQueryPanel(*m_query, context.ui);
  // Created after the panel, because it is built over both the panel and the query.
  m_settings = std::make_unique<SiteQuerySettings>(*m_queryPanel, *m_query);
  m_queryPanel->setResultWindows(&context.grid, &context.copy);
  Navigator& navigator = context.navigator;
  QObject::connect(m_queryPanel, &SiteQueryPanel::settingsRequested, m_queryPanel,
                   [&navigator](int page) {
                     // Page 0 opens the Sites page; any other value opens the SiteQuery page.
                     navigator.openSettings(page == 0 ? ConfigPage::Sites : ConfigPage::SiteQuery);
                   });
  QObject::connect(m_queryPanel, &SiteQueryPanel::historyRequested, m_queryPanel,
                   [&navigator] { navigator.showPanel(kHistoryPanel); });
  // A local pointer is captured by value so the lambda does not capture this.
  SiteQueryPanel* queryPanel = m_queryPanel;
  QObject::connect(
      queryPanel, &SiteQueryPanel::domainTextChanged, queryPanel,
      [queryPanel](const QString& text) { mirrorDomainText(queryPanel->in_url, text); });
  QObject::connect(m_queryPanel, &SiteQueryPanel::loadSettingsRequested, m_queryPanel,
                   [&navigator] { navigator.loadSettings(); });

  m_historyPanel = new HistoryPanel(context.folder, context.ui);
  m_historyPanel->setResultWindow(&context.grid);
  QObject::connect(m_historyPanel, &HistoryPanel::backRequested, m_historyPanel,
                   [&navigator] { navigator.showPanel(kQueryPanel); });
  // With no store, neither the chart action, its double-click, nor the figure trend is connected.
  if (context.store) {
    // The grid's menu: the chosen domain's counts over time.
    HistoryPanel* history = m_historyPanel;
    history->slHisGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* chart = new QAction(toQString(gbk("走势图")), history->slHisGrid);
    chart->setObjectName(QStringLiteral("actSiteTrend"));
    QObject::connect(chart, &QAction::triggered, history,
                     [history, database = context.store->location()] {
                       openSiteTrend(history->window(), database, history->in_slhis->currentText());
                     });
    history->slHisGrid->addAction(chart);
    // A double-click fires the same action, opening the chart for the domain shown in in_slhis.
    QObject::connect(history->slHisGrid, &QAbstractItemView::doubleClicked, history,
                     [chart] { chart->trigger(); });
    SiteQueryPanel* query = m_queryPanel;
    QObject::connect(query, &SiteQueryPanel::figureTrendRequested, query,
                     [query, database = context.store->location()](const QString& label) {
                       openFigureTrend(query->window(), database, query->in_url->currentText(),
                                       label);
                     });
  }

  context.progress.watch(m_query->progress(), toQString(gbk("批量查询")));
  ProgressDisplay& display = context.progress;
  QObject::connect(
      m_queryPanel, &SiteQueryPanel::singleQueryRunning, m_queryPanel, [&display](bool running) {
        // The hint is shown while a single query runs and is cleared with an empty string when it
        // ends.
        display.showRunHint(running ? toQString(gbk("查询中，按 Esc 停止")) : QString());
      });
}

SiteQueryFeature::~SiteQueryFeature() { shutdown(); }

std::vector<FeaturePanel> SiteQueryFeature::panels() {
  // Only the query panel names a domain box; the history panel gets its domain through navigated.
  return {{.number = kQueryPanel,
           .widget = m_queryPanel,
           .defaultButton = "cmdslChk",
           .navigation = {.button = 1, .caption = "网站综合查询", .top = 91},
           .domainBox = "in_url"},
          {.number = kHistoryPanel,
           .widget = m_historyPanel,
           .defaultButton = "cmdslHisChk",
           .navigation = {.button = 8, .caption = "历史收录查询", .top = 121}}};
}

SettingsPiece* SiteQueryFeature::settingsPiece() { return m_settings.get(); }

void SiteQueryFeature::navigated(int number) {
  // The history view opens on the domain of the query view.
  if (number == kHistoryPanel) m_historyPanel->open(m_queryPanel->in_url->currentText());
}

void SiteQueryFeature::shutdown() {
  // Stops the workers and joins them. The destructor relies on this before the members go.
  if (m_query) m_query->shutdown();
}

namespace sitequery {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<SiteQueryFeature>(context);
}
}  // namespace sitequery

}  // namespace veltor
