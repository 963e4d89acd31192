/*
 * Wires the keyword ranking into the window. The constructor builds one KeywordRank from the
 * context's HTTP client and hosts, then the panel over it and the settings piece over the panel,
 * and hooks the panel to the navigator and the progress display. When the context has a store, the
 * result grid also gets a menu and a double-click that open charts for the current row's domain
 * and keyword. The feature owns the ranking logic and the settings; shutdown stops the logic and
 * also runs from the destructor.
 */
#include "rank/rank_feature.h"

#include "platform/charset.h"
#include "rank/keyword_rank.h"
#include "rank/rank_panel.h"
#include "rank/rank_settings.h"
#include "rank/rank_trend.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "store/run_store.h"

#include <QAction>
#include <QTableView>

namespace veltor {

RankFeature::RankFeature(FeatureContext& context)
    : m_rank(std::make_unique<KeywordRank>(context.http, context.hosts)) {
  m_rank->recorder().setStore(context.store);
  m_panel = new RankPanel(*m_rank, context.ui);
  m_panel->setResultWindow(&context.grid);
  // The settings piece takes the panel, so it can only be made once the panel exists.
  m_settings = std::make_unique<RankSettings>(*m_panel);
  Navigator& navigator = context.navigator;
  // The lambda holds the navigator by reference, so the context's navigator has to outlive the
  // panel.
  QObject::connect(m_panel, &RankPanel::groupsRequested, m_panel,
                   [&navigator] { navigator.openSettings(ConfigPage::Keywords); });
  context.progress.watch(m_rank->progress(), toQString(gbk("关键词排名")));
  if (context.store) addTrendActions(context.store->location());
}

void RankFeature::addTrendActions(const StoreLocation& database) {
  QTableView* grid = m_panel->KwpGrid;
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The pair of the grid's current row; nothing on the header or the trailing empty row.
  const auto pair = [this, grid]() -> std::optional<std::pair<std::string, std::string>> {
    const int row = m_panel->model()->tableRow(grid->currentIndex().row());
    const ResultTable& table = m_rank->table();
    if (row < 0 || row >= table.rowCount()) return std::nullopt;
    return std::pair{table.cell(row, DomainColumn), table.cell(row, KeywordColumn)};
  };
  auto* positions = new QAction(toQString(gbk("排名走势图")), grid);
  positions->setObjectName(QStringLiteral("actPairTrend"));
  QObject::connect(positions, &QAction::triggered, grid, [grid, pair, database] {
    if (const auto p = pair()) openPairTrend(grid->window(), database, p->first, p->second);
  });
  auto* competitors = new QAction(toQString(gbk("竞争对手对比")), grid);
  competitors->setObjectName(QStringLiteral("actCompetitorTrend"));
  QObject::connect(competitors, &QAction::triggered, grid, [grid, pair, database] {
    if (const auto p = pair()) openCompetitorTrend(grid->window(), database, p->first, p->second);
  });
  grid->addAction(positions);
  grid->addAction(competitors);
  // A position's double-click opens its result page (the panel's own); the keyword's, which has
  // no page, opens the pair's positions over time.
  QObject::connect(grid, &QAbstractItemView::doubleClicked, grid,
                   [positions](const QModelIndex& index) {
                     // Only the keyword column triggers the chart here; the panel's own
                     // double-click handler runs as well, for every column.
                     if (index.column() == KeywordColumn) positions->trigger();
                   });
}

RankFeature::~RankFeature() { shutdown(); }

std::vector<FeaturePanel> RankFeature::panels() {
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdkwp",
           .navigation = {.button = 4, .caption = "关键词排名", .top = 207}}};
}

SettingsPiece* RankFeature::settingsPiece() { return m_settings.get(); }

void RankFeature::shutdown() {
  if (m_rank) m_rank->shutdown();
}

namespace rank {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<RankFeature>(context);
}
}  // namespace rank

}  // namespace veltor
