/*
 * Opens the ranking's two chart windows over Veltor.db. Both take their series from engineLines:
 * the seven engines sorted into grid column order, each named by its column heading. openPairTrend
 * draws one domain and keyword pair across all engines once. openCompetitorTrend adds an engine
 * box and a ticked domain list, and redraws the competitor chart from a fresh reader whenever
 * either of them changes. Each window deletes itself when closed.
 */
#include "rank/rank_trend.h"

#include "platform/charset.h"
#include "rank/keyword_rank.h"
#include "rank/rank_profiles.h"
#include "shell/qt_bridge.h"
#include "shell/trend_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>

#include <algorithm>

namespace veltor {
namespace {

// A comparison draws at most this many domains at first; the user may tick more.
constexpr std::size_t kComparedAtFirst = 10;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The engines in the grid's column order: lookup name and the column's heading (UTF-8).
std::vector<SeriesOf> engineLines() {
  // A copy, because the profiles come in table order (the first worker's engines, then the
  // second's) while the chart lines must follow the grid's columns.
  std::vector<RankProfile> profiles = rankProfiles();
  std::sort(profiles.begin(), profiles.end(),
            [](const RankProfile& a, const RankProfile& b) { return a.column < b.column; });
  std::vector<SeriesOf> lines;
  const std::vector<std::string>& header = rankHeader();
  for (const RankProfile& profile : profiles) {
    const auto column = static_cast<std::size_t>(profile.column);
    // A column past the end of rankHeader falls back to the engine's code as the line's name.
    lines.push_back({column < header.size() ? narrowToUtf8(header[column]) : profile.code,
                     recordedLookup(profile)});
  }
  return lines;
}

}  // namespace

TrendWindow* openPairTrend(QWidget* parent, const StoreLocation& database,
                           const std::string& domain, const std::string& keyword) {
  auto* window = new TrendWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  const auto reader = openRunDatabase(database, RunDatabase::Use::Read);
  // The domain is lower-cased and then narrowed to UTF-8; the keyword is only narrowed.
  window->showChart(subjectChart(*reader, narrowToUtf8(asciiLower(domain)), narrowToUtf8(keyword),
                                 engineLines(), true));
  window->show();
  return window;
}

TrendWindow* openCompetitorTrend(QWidget* parent, const StoreLocation& database,
                                 const std::string& domain, const std::string& keyword) {
  const std::string own = narrowToUtf8(asciiLower(domain));
  const std::string key = narrowToUtf8(keyword);
  const std::vector<SeriesOf> lines = engineLines();
  auto* window = new TrendWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* engine = new QComboBox(window);
  engine->setObjectName(QStringLiteral("trendEngine"));
  for (const SeriesOf& line : lines) engine->addItem(fromUtf8(line.name), fromUtf8(line.lookup));
  auto* domains = new QListWidget(window);
  domains->setObjectName(QStringLiteral("trendDomains"));
  domains->setMaximumHeight(90);
  window->choices()->addWidget(engine);
  window->choices()->addWidget(domains, 1);

  // rankedDomains is asked about every engine's lookup at once, so the list holds each domain
  // ranked for the keyword on any engine.
  std::vector<std::string> lookups;
  for (const SeriesOf& line : lines) lookups.push_back(line.lookup);
  std::vector<std::string> ranked =
      openRunDatabase(database, RunDatabase::Use::Read)->rankedDomains(key, lookups);
  // The pair's own domain first, ticked, then the others as they come.
  if (const auto it = std::find(ranked.begin(), ranked.end(), own); it != ranked.end())
    ranked.erase(it);
  // The own domain goes first even when it never ranked, so it is always among the ticked ones.
  ranked.insert(ranked.begin(), own);
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    auto* item = new QListWidgetItem(fromUtf8(ranked[i]), domains);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Only the first ten in this order start ticked; these check states are set before the
    // connects below, so they trigger no redraw.
    item->setCheckState(i < kComparedAtFirst ? Qt::Checked : Qt::Unchecked);
  }
  // Captures the database and key by value and the widgets by pointer; the widgets are the
  // window's children and both connections use the window as context, so all of them end with it.
  const auto draw = [window, engine, domains, database, key] {
    std::vector<std::string> chosen;
    for (int i = 0; i < domains->count(); ++i)
      if (domains->item(i)->checkState() == Qt::Checked)
        chosen.push_back(domains->item(i)->text().toStdString());
    const auto reader = openRunDatabase(database, RunDatabase::Use::Read);
    window->showChart(
        competitorChart(*reader, key, engine->currentData().toString().toStdString(), chosen));
  };
  QObject::connect(engine, &QComboBox::currentIndexChanged, window, draw);
  QObject::connect(domains, &QListWidget::itemChanged, window, draw);
  // The first chart is drawn here, because no signal has fired yet.
  draw();
  window->show();
  return window;
}

}  // namespace veltor
