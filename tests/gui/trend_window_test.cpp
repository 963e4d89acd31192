// The chart window: a gap splits a line, positions run from 1 at the top, the hover text names
// the date and value (and why a gap has none), the chart saves as PNG and SVG (and says when it
// cannot), and the series are copied as tab-separated text.

#include "shell/trend_window.h"
#include "store/run_store.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

namespace veltor {

namespace {

TrendChart positionsChart() {
  TrendChart chart;
  chart.title = "a.test × kw";
  chart.positions = true;
  TrendSeries bd{"百度", "rank.bd", {}};
  bd.points = {{1'780'000'000, 9.0, "9", ""},
               {1'780'086'400, 4.0, "4", ""},
               {1'780'172'800, std::nullopt, "X", "不在前100名"},
               {1'780'259'200, 2.0, "2", ""}};
  TrendSeries gg{"谷歌", "rank.gg", {{1'780'000'000, 30.0, "30", ""}}};
  chart.series = {bd, gg};
  return chart;
}

}  // namespace

class TrendWindowTest final : public QObject {
  Q_OBJECT

 private slots:
  void gapsSplitLinesAndPositionsRunDown() {
    TrendWindow window;
    window.showChart(positionsChart());
    const QList<QAbstractSeries*> drawn = window.view->chart()->series();
    // 百度: two stretches around the gap; 谷歌: one.
    QCOMPARE(drawn.size(), 3);
    QCOMPARE(static_cast<QLineSeries*>(drawn[0])->count(), 2);
    QCOMPARE(static_cast<QLineSeries*>(drawn[1])->count(), 1);
    const auto axes = window.view->chart()->axes(Qt::Vertical);
    QCOMPARE(axes.size(), 1);
    auto* positions = static_cast<QValueAxis*>(axes[0]);
    QVERIFY(positions->isReverse());
    // Whole places from 1: 1, 6, 11 … 31.
    QCOMPARE(positions->min(), 1.0);
    QCOMPARE(positions->max(), 31.0);
    QCOMPARE(positions->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(positions->tickAnchor(), 1.0);
    QCOMPARE(positions->tickInterval(), 5.0);
    QVERIFY(window.saveButton->isEnabled());

    window.showChart({});
    QVERIFY(window.view->chart()->series().isEmpty());
    QVERIFY(!window.saveButton->isEnabled());
    QVERIFY(!window.copyButton->isEnabled());
  }

  // Value axes tick on whole numbers, positions from 1; however few or many the values are.
  void valueAxesTickOnWholeNumbers() {
    struct Case {
      bool positions;
      double low, high;
      double from, to, step;
    };
    const Case cases[] = {
        {true, 1, 1, 1, 11, 2},          {true, 1, 3, 1, 11, 2}, {true, 2, 45, 1, 51, 10},
        {true, 1, 200, 1, 201, 50},      {false, 0, 3, 0, 4, 1}, {false, 2, 2, 0, 3, 1},
        {false, 10, 1234, 0, 1400, 200}, {false, 0, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
      const TrendWindow::ValueScale scale =
          c.positions ? TrendWindow::positionScale(c.high) : TrendWindow::countScale(c.low, c.high);
      const QString what = QStringLiteral("%1 %2..%3").arg(c.positions).arg(c.low).arg(c.high);
      QVERIFY2(
          scale.from == c.from && scale.to == c.to && scale.step == c.step,
          qPrintable(
              what +
              QStringLiteral(" → %1..%2 every %3").arg(scale.from).arg(scale.to).arg(scale.step)));
      QCOMPARE(std::fmod(scale.to - scale.from, scale.step), 0.0);
    }
  }

  // Several runs on one day are points of their own on an axis of hours; over weeks the axis
  // says dates, each once.
  void timeAxisNamesEachTickOnce() {
    const std::int64_t morning = 1'780'000'000;
    struct Case {
      std::vector<std::int64_t> runs;
      bool hours;
    };
    const Case cases[] = {
        {{morning}, true},
        {{morning, morning + 3600, morning + 7200}, true},
        {{morning, morning + 86400 * 2}, true},
        {{morning, morning + 86400 * 4}, false},
        {{morning, morning + 86400 * 60}, false},
    };
    for (const Case& c : cases) {
      TrendChart chart;
      TrendSeries series{"百度", "s_bd", {}};
      for (std::int64_t time : c.runs) series.points.push_back({time, 5.0, "5", ""});
      chart.series = {series};
      TrendWindow window;
      window.showChart(chart);
      auto* axis = static_cast<QDateTimeAxis*>(window.view->chart()->axes(Qt::Horizontal)[0]);
      QCOMPARE(axis->format().contains(QStringLiteral("HH:mm")), c.hours);
      QCOMPARE(static_cast<QLineSeries*>(window.view->chart()->series()[0])->count(),
               static_cast<int>(c.runs.size()));
      QVERIFY(axis->min().toSecsSinceEpoch() < c.runs.front());
      QVERIFY(axis->max().toSecsSinceEpoch() > c.runs.back());
      QStringList labels;
      const qint64 from = axis->min().toMSecsSinceEpoch();
      const qint64 to = axis->max().toMSecsSinceEpoch();
      for (int tick = 0; tick < axis->tickCount(); ++tick) {
        const qint64 at = from + (to - from) * tick / (axis->tickCount() - 1);
        labels << QDateTime::fromMSecsSinceEpoch(at).toString(axis->format());
      }
      QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    }
  }

  void hoverTextNamesDateValueAndReason() {
    const TrendChart chart = positionsChart();
    const TrendSeries& bd = chart.series[0];
    const QString value = TrendWindow::pointText(bd, bd.points[1]);
    QVERIFY2(value.contains(QStringLiteral("百度：4")), qPrintable(value));
    QVERIFY(value.startsWith(
        QDateTime::fromSecsSinceEpoch(bd.points[1].time).toString(QStringLiteral("yyyy-MM-dd"))));
    const QString gap = TrendWindow::pointText(bd, bd.points[2]);
    QVERIFY2(gap.contains(QStringLiteral("X（不在前100名）")), qPrintable(gap));
  }

  void savesPngAndSvgAndCopiesTheSeries() {
    QTemporaryDir dir;
    TrendWindow window;
    window.showChart(positionsChart());
    window.show();
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QVERIFY(window.saveTo(png));
    QFile pngFile(png);
    QVERIFY(pngFile.open(QIODevice::ReadOnly));
    QCOMPARE(pngFile.read(4), QByteArray("\x89PNG"));
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    QVERIFY(window.saveTo(svg));
    QFile svgFile(svg);
    QVERIFY(svgFile.open(QIODevice::ReadOnly));
    QVERIFY(svgFile.readAll().contains("<svg"));
    // A folder that is not there: refused, nothing half-written left behind.
    QVERIFY(!window.saveTo(dir.filePath(QStringLiteral("missing/chart.png"))));

    // Save asks for a file; a name without a known ending is saved as PNG.
    window.setAskFile([&] { return dir.filePath(QStringLiteral("named")); });
    window.saveButton->click();
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("named.png"))));

    window.copyButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromStdString(positionsChart().tabSeparated()));
  }
};

}  // namespace veltor

QTEST_MAIN(veltor::TrendWindowTest)
#include "trend_window_test.moc"
