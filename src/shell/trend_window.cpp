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

qint64 milliseconds(std::int64_t seconds) { return static_cast<qint64>(seconds) * 1000; }

// The point of SERIES nearest to TIME (milliseconds since the epoch).
const SeriesPoint* nearest(const TrendSeries& series, double time) {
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

}  // namespace

TrendWindow::TrendWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TrendWindow"));
  setWindowTitle(u8("走势图"));
  resize(760, 480);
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
  if (first <= last) {
    // One day either side, so a single run is not drawn on the edge.
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(milliseconds(first - 86400)),
                       QDateTime::fromMSecsSinceEpoch(milliseconds(last + 86400)));
  }
  if (m_chart.positions) {
    valueAxis->setReverse(true);
    valueAxis->setRange(1, std::isfinite(high) ? std::max(10.0, high) : 100.0);
  } else if (std::isfinite(low)) {
    valueAxis->setRange(std::min(0.0, low), high > 0 ? high * 1.1 : 1.0);
  } else {
    valueAxis->setRange(0, 1);
  }
  QChart* old = view->chart();
  view->setChart(drawn);
  delete old;
  pointLabel->setText(m_chart.empty() ? u8("数据库中没有这项数据的记录。") : QString());
  saveButton->setEnabled(!m_chart.empty());
  copyButton->setEnabled(!m_chart.empty());
}

bool TrendWindow::saveTo(const QString& file) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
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
