/*
 * Turns a TrendChart into a freshly built QChart on each showChart call and keeps the chart as
 * m_chart for hover text, saving and copying. Stored times are seconds and become milliseconds for
 * the date axis. timeScale, positionScale and countScale pick axis ranges and tick steps from the
 * extremes showChart gathers, and niceStep rounds each step up. save asks for a name through
 * m_askFile and hands it to saveTo, which writes PNG or SVG through a QSaveFile.
 */
#include "shell/trend_window.h"

#include "shell/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltor {
namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The store's times are seconds; the date axis and QDateTime take milliseconds, and the product is
// formed in 64 bits.
qint64 milliseconds(std::int64_t seconds) { return static_cast<qint64>(seconds) * 1000; }

// The point of SERIES nearest to TIME (milliseconds since the epoch).
const SeriesPoint* nearest(const TrendSeries& series, double time) {
  // Every point counts, with or without a value, so the nearest may be a gap; ties keep the
  // earlier point, and an empty series gives null.
  const SeriesPoint* best = nullptr;
  double distance = std::numeric_limits<double>::infinity();
  for (const SeriesPoint& point : series.points) {
    const double d = std::fabs(static_cast<double>(milliseconds(point.time)) - time);
    if (d < distance) {
      distance = d;
      best = &point;
    }
  }
  return best;
}

// The smallest of 1, 2, 5, 10, 20, 50, … that is at least AT_LEAST.
double niceStep(double atLeast) {
  double step = 1;
  for (;;) {
    for (double factor : {1.0, 2.0, 5.0})
      if (step * factor >= atLeast) return step * factor;
    step *= 10;
  }
}

// Ticks of a value axis at most: more crowd the labels at the window's smallest size.
constexpr double kValueIntervals = 8;
constexpr std::int64_t kDay = 86400;

}  // namespace

TrendWindow::TimeScale TrendWindow::timeScale(std::int64_t first, std::int64_t last) {
  TimeScale scale;
  const std::int64_t span = last - first;
  // Half a day either side of a single run; a twentieth of the span (at least half an hour) of
  // several, so runs of one day are not squeezed into the middle of a two-day axis.
  const std::int64_t margin = span == 0 ? kDay / 2 : std::max<std::int64_t>(span / 20, 1800);
  scale.from = first - margin;
  scale.to = last + margin;
  const std::int64_t range = scale.to - scale.from;
  // Example: one run gives a margin of 43200 s and a range of exactly one day, so hours with five
  // ticks. Runs four days apart get a margin of 17280 s and a range of 380160 s, above three days;
  // 380160 / 86400 = 4, so five date ticks. A range of six days or more is held to seven.
  if (range <= 3 * kDay) {
    scale.hours = true;
    scale.ticks = 5;
  } else {
    scale.ticks = static_cast<int>(std::min<std::int64_t>(7, range / kDay + 1));
  }
  return scale;
}

TrendWindow::ValueScale TrendWindow::positionScale(double worst) {
  ValueScale scale;
  scale.from = 1;
  // Worst positions under 10 are widened to 10 so a few top places still get several ticks.
  // Example: worst 37 gives reach 36, a step of niceStep(4.5) = 5 and an axis from 1 to 41; worst
  // 3 gives step 2 and 1 to 11.
  const double reach = std::max(worst, 10.0) - 1;
  scale.step = niceStep(reach / kValueIntervals);
  scale.to = 1 + std::ceil(reach / scale.step) * scale.step;
  return scale;
}

TrendWindow::ValueScale TrendWindow::countScale(double low, double high) {
  ValueScale scale;
  // Counts start at zero unless a value is below it, and the top gets 5% headroom and sits at
  // least one unit above the bottom. Example: 120 to 480 gives 0 and 504, a step of niceStep(63) =
  // 100 and an axis from 0 to 600; no data gives 0 to 1 with step 1.
  low = std::min(0.0, low);
  high = std::max(high * 1.05, low + 1);
  scale.step = niceStep((high - low) / kValueIntervals);
  scale.from = std::floor(low / scale.step) * scale.step;
  scale.to = std::ceil(high / scale.step) * scale.step;
  return scale;
}

TrendWindow::TrendWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TrendWindow"));
  setWindowTitle(u8("走势图"));
  resize(760, 480);
  // Offers both formats; save() adds .png when the chosen name carries neither suffix.
  m_askFile = [this] {
    return QFileDialog::getSaveFileName(this, u8("保存图片"), QString(),
                                        u8("PNG 图片 (*.png);;SVG 图片 (*.svg)"));
  };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_choices = new QHBoxLayout;
  top->addLayout(m_choices);
  top->addStretch(1);
  saveButton = new QPushButton(u8("保存图片"), this);
  saveButton->setObjectName(QStringLiteral("saveButton"));
  copyButton = new QPushButton(u8("复制数据"), this);
  copyButton->setObjectName(QStringLiteral("copyButton"));
  top->addWidget(saveButton);
  top->addWidget(copyButton);
  layout->addLayout(top);

  view = new QChartView(this);
  view->setObjectName(QStringLiteral("trendView"));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(480, 300);
  layout->addWidget(view, 1);
  pointLabel = new QLabel(this);
  pointLabel->setObjectName(QStringLiteral("pointLabel"));
  layout->addWidget(pointLabel);

  connect(saveButton, &QPushButton::clicked, this, &TrendWindow::save);
  connect(copyButton, &QPushButton::clicked, this, &TrendWindow::copySeries);
  // An empty chart at once, so the view has axes and both buttons start disabled.
  showChart({});
}

QString TrendWindow::pointText(const TrendSeries& series, const SeriesPoint& point) {
  const QString when =
      QDateTime::fromMSecsSinceEpoch(milliseconds(point.time)).toString(u8("yyyy-MM-dd HH:mm"));
  QString text = when + u8("  ") + fromUtf8(series.name) + u8("：") + fromUtf8(point.shown);
  if (!point.value && !point.reason.empty()) text += u8("（") + fromUtf8(point.reason) + u8("）");
  return text;
}

void TrendWindow::showChart(TrendChart chart) {
  // The chart is kept for the hover, saving and copying; a whole new QChart is built each call
  // rather than the old one being updated.
  m_chart = std::move(chart);
  auto* drawn = new QChart;
  drawn->setTitle(fromUtf8(m_chart.title));
  drawn->legend()->setAlignment(Qt::AlignBottom);
  auto* timeAxis = new QDateTimeAxis;
  timeAxis->setFormat(u8("yyyy-MM-dd"));
  auto* valueAxis = new QValueAxis;
  valueAxis->setLabelFormat(u8("%.0f"));
  drawn->addAxis(timeAxis, Qt::AlignBottom);
  drawn->addAxis(valueAxis, Qt::AlignLeft);

  // Time extremes cover every point, gaps included, while value extremes cover numbers only. Both
  // stay inverted (first above last, infinite low and high) when nothing is found.
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  const QList<QColor> colours = {
      QColor(0x1f77b4), QColor(0xd62728), QColor(0x2ca02c), QColor(0xff7f0e), QColor(0x9467bd),
      QColor(0x8c564b), QColor(0xe377c2), QColor(0x7f7f7f), QColor(0xbcbd22), QColor(0x17becf)};
  for (std::size_t i = 0; i < m_chart.series.size(); ++i) {
    const TrendSeries& series = m_chart.series[i];
    const QColor colour = colours[static_cast<qsizetype>(i) % colours.size()];
    // A gap ends a line: each stretch of numbers is a line of its own in the series' colour,
    // and only the first is named in the legend.
    QLineSeries* line = nullptr;
    bool named = false;
    for (const SeriesPoint& point : series.points) {
      first = std::min(first, point.time);
      last = std::max(last, point.time);
      if (!point.value) {
        line = nullptr;
        continue;
      }
      low = std::min(low, *point.value);
      high = std::max(high, *point.value);
      if (!line) {
        line = new QLineSeries;
        line->setName(fromUtf8(series.name));
        line->setColor(colour);
        line->setPointsVisible(true);
        drawn->addSeries(line);
        line->attachAxis(timeAxis);
        line->attachAxis(valueAxis);
        if (named) {
          for (QLegendMarker* marker : drawn->legend()->markers(line)) marker->setVisible(false);
        }
        named = true;
        // The hover captures the series index, not a pointer, and looks it up in m_chart when it
        // fires. at.x() is in milliseconds like the appended points, and nearest() searches the
        // whole series, not only this stretch.
        connect(line, &QLineSeries::hovered, this, [this, i](const QPointF& at, bool entered) {
          if (!entered || i >= m_chart.series.size()) return;
          const SeriesPoint* point = nearest(m_chart.series[i], at.x());
          if (!point) return;
          const QString text = pointText(m_chart.series[i], *point);
          pointLabel->setText(text);
          QToolTip::showText(QCursor::pos(), text, view);
        });
      }
      line->append(static_cast<qreal>(milliseconds(point.time)), *point.value);
    }
  }
  // Only when at least one point was seen; otherwise the time axis keeps its default range.
  if (first <= last) {
    const TimeScale scale = timeScale(first, last);
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(milliseconds(scale.from)),
                       QDateTime::fromMSecsSinceEpoch(milliseconds(scale.to)));
    timeAxis->setTickCount(scale.ticks);
    timeAxis->setFormat(scale.hours ? u8("MM-dd HH:mm") : u8("yyyy-MM-dd"));
  }
  ValueScale scale;
  if (m_chart.positions) {
    // Reversed so position 1 is at the top; high is then the worst position.
    valueAxis->setReverse(true);
    scale = positionScale(std::isfinite(high) ? high : 10.0);
  } else {
    scale = countScale(std::isfinite(low) ? low : 0.0, std::isfinite(high) ? high : 0.0);
  }
  // Ticks on whole numbers from the axis' start: 1, 2, 3 … or 1, 6, 11 … for positions.
  valueAxis->setRange(scale.from, scale.to);
  valueAxis->setTickType(QValueAxis::TicksDynamic);
  valueAxis->setTickAnchor(scale.from);
  valueAxis->setTickInterval(scale.step);
  // QChartView releases the previous chart without deleting it, so it is deleted here, after the
  // view holds the new one.
  QChart* old = view->chart();
  view->setChart(drawn);
  delete old;
  pointLabel->setText(m_chart.empty() ? u8("数据库中没有这项数据的记录。") : QString());
  saveButton->setEnabled(!m_chart.empty());
  copyButton->setEnabled(!m_chart.empty());
}

bool TrendWindow::saveTo(const QString& file) {
  // QSaveFile writes to a temporary file: cancelWriting leaves any existing file untouched, and
  // only commit() replaces it.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  // The suffix test ignores case, so .SVG also writes SVG; any other name gets PNG.
  if (file.endsWith(u8(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(view->size());
    svg.setViewBox(QRect(QPoint(0, 0), view->size()));
    svg.setTitle(fromUtf8(m_chart.title));
    QPainter painter;
    if (!painter.begin(&svg)) {
      out.cancelWriting();
      return false;
    }
    view->render(&painter);
    painter.end();
  } else if (!view->grab().save(&out, "PNG")) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

void TrendWindow::save() {
  QString file = m_askFile();
  // An empty name means the dialog was cancelled.
  if (file.isEmpty()) return;
  if (!file.endsWith(u8(".svg"), Qt::CaseInsensitive) &&
      !file.endsWith(u8(".png"), Qt::CaseInsensitive))
    file += u8(".png");
  if (!saveTo(file)) pointLabel->setText(u8("图片无法保存到 ") + file);
}

void TrendWindow::copySeries() {
  QApplication::clipboard()->setText(fromUtf8(m_chart.tabSeparated()));
}

}  // namespace veltor
