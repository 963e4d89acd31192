/*
 * Opens chart windows of a domain's stored figures. openSiteTrend charts one page-count or
 * link-count series per engine and redraws when its combo box changes. openFigureTrend charts a
 * single named figure once. Both normalise the typed domain first, so a differently typed form of
 * the same domain finds the same records.
 */
#include "sitequery/site_trend.h"

#include "core/domain_check.h"
#include "platform/charset.h"
#include "shell/qt_bridge.h"
#include "shell/trend_window.h"
#include "shell/widgets.h"
#include "sitequery/site_query.h"
#include "store/figure_captions.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace veltor {
namespace {

// The engines of the history's counts: legend name, the page count's label, the link count's.
struct CountEngine {
  const char* name;
  const char* pages;
  const char* links;
};
// Seven engines in legend order; each chart draws seven series, and `links` only picks which label
// column is read.
constexpr CountEngine kEngines[] = {
    {"百度", "s_bd", "sl_bd"}, {"谷歌", "s_gg", "sl_gg"}, {"雅虎", "s_yh", "sl_yh"},
    {"搜狗", "s_sg", "sl_sg"}, {"搜搜", "s_ss", "sl_ss"}, {"必应", "s_by", "sl_by"},
    {"有道", "s_yd", "sl_yd"},
};

TrendChart countChart(const std::filesystem::path& database, const std::string& domain,
                      bool links) {
  std::vector<SeriesOf> lines;
  for (const CountEngine& engine : kEngines)
    lines.push_back({engine.name, links ? engine.links : engine.pages});
  StoreReader reader(database);
  TrendChart chart = subjectChart(reader, domain, "", lines, false);
  // The suffix tells the two otherwise identical charts apart, since both share the title
  // subjectChart builds.
  chart.title += links ? "（反链）" : "（收录）";
  return chart;
}

}  // namespace

TrendWindow* openSiteTrend(QWidget* parent, const std::filesystem::path& database,
                           const QString& typed) {
  // The domain is normalised and converted to UTF-8 so it matches the form the store was written
  // with.
  const std::string domain = narrowToUtf8(normaliseDomain(fromQString(typed)));
  auto* window = new TrendWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  auto* which = new QComboBox(window);
  which->setObjectName(QStringLiteral("trendWhich"));
  which->addItems({u8("收录"), u8("反链")});
  window->choices()->addWidget(which);
  // database and domain are captured by value, so later redraws still work after this function has
  // returned.
  const auto draw = [window, which, database, domain] {
    window->showChart(countChart(database, domain, which->currentIndex() == 1));
  };
  // The window is the connection's context, so the connection ends when the window is deleted on
  // close; index 1 is the link-count choice.
  QObject::connect(which, &QComboBox::currentIndexChanged, window, draw);
  draw();
  window->show();
  return window;
}

TrendWindow* openFigureTrend(QWidget* parent, const std::filesystem::path& database,
                             const QString& typed, const QString& label) {
  const std::string domain = narrowToUtf8(normaliseDomain(fromQString(typed)));
  const std::string lookup = label.toStdString();
  auto* window = new TrendWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  StoreReader reader(database);
  // The label is both the series' store key and, through figureCaption, its legend; the last
  // argument is whatever isPositionFigure reports for it.
  window->showChart(subjectChart(reader, domain, "", {{figureCaption(lookup), lookup}},
                                 isPositionFigure(lookup)));
  window->show();
  return window;
}

}  // namespace veltor
