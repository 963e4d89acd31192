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
    QCOMPARE(positions->min(), 1.0);
    QCOMPARE(positions->max(), 30.0);
    QVERIFY(window.saveButton->isEnabled());

    window.showChart({});
    QVERIFY(window.view->chart()->series().isEmpty());
    QVERIFY(!window.saveButton->isEnabled());
    QVERIFY(!window.copyButton->isEnabled());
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
