// The keyword analysis view on the offscreen platform against the stand-in's result lists: the
// controls, a Baidu run with measures switched off, a Google run, the copy into the result grid
// window, and a stop that keeps the button disabled until the worker has finished its row.

#include "analysis/analysis_panel.h"
#include "analysis/keyword_analysis.h"
#include "figures.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/grid_copy.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_endpoints.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

class AnalysisPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before the first test; if the endpoints cannot be set up against the server and
  // folder, the failed QVERIFY stops every test in the class.
  void initTestCase() { QVERIFY(testing::standinEndpoints(m_server, m_dir, m_endpoints)); }

  // The analysis is made first because the panel holds a reference to it, and the grid window is
  // handed over before showing so the export button always has a target.
  void init() {
    m_analysis = std::make_unique<KeywordAnalysis>(m_http, m_endpoints);
    m_grid = std::make_unique<TfrmGrid>(m_ui, m_dir.path().toStdString());
    m_panel = std::make_unique<AnalysisPanel>(*m_analysis);
    m_panel->setResultWindow(m_grid.get());
    m_panel->show();
  }

  // Held replies are released first so a worker waiting on one can finish, and the analysis is
  // shut down before the panel that shows it goes. The panel is destroyed before the grid window
  // it points to and the analysis it refers to.
  void cleanup() {
    m_server.releaseReplies();
    m_analysis->shutdown();
    m_panel.reset();
    m_grid.reset();
    m_analysis.reset();
    m_ui.clear();
  }

  void controls() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel12"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QCOMPARE(m_panel->in_kwa->geometry(), QRect(62, 9, 157, 22));
    QCOMPARE(m_panel->kwa_out->geometry(), QRect(0, 46, 657, 293));
    QCOMPARE(m_panel->kwaGrid->geometry(), QRect(2, 24, 653, 261));
    QCOMPARE(m_panel->cmdkwa->text(), QStringLiteral("查 询"));
    QCOMPARE(m_panel->kwaSe->currentText(), QStringLiteral("百度"));
    QCOMPARE(m_panel->kwaSe->count(), 2);
    for (QCheckBox* box : {m_panel->iskwaBD, m_panel->iskwaGG, m_panel->iskwaPR, m_panel->iskwaAX})
      QVERIFY(box->isChecked());
    QCOMPARE(m_panel->kwa_total->text(), QStringLiteral("搜索结果数："));
    QCOMPARE(m_panel->kwa_rcount->text(), QStringLiteral("首页数目："));
    QCOMPARE(m_panel->kwa_scount->text(), QStringLiteral("百度数目："));
    QCOMPARE(m_panel->cmdkwaEpt->text(), QStringLiteral("导出为Excel报表"));
    // Header row only: the header shows it, the rows below are the trailing empty row.
    QCOMPARE(cell(0, 8), QStringLiteral("Alexa"));
    QVERIFY(m_panel->kwaGrid->isRowHidden(0));
    QCOMPARE(m_panel->kwaGrid->columnWidth(3), 128);
    QCOMPARE(m_panel->kwaGrid->columnWidth(8), 58);
  }

  void baiduRunWithMeasuresOffAndItsCopy() {
    m_panel->in_kwa->setText(QStringLiteral("kwa seo"));
    m_panel->iskwaPR->setChecked(false);
    m_panel->iskwaAX->setChecked(false);
    QTest::mouseClick(m_panel->cmdkwa, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwa->text(), QStringLiteral("停 止"));
    QVERIFY(!m_panel->in_kwa->isEnabled());
    QVERIFY(!m_panel->kwaSe->isEnabled());
    QVERIFY(!m_panel->iskwaBD->isEnabled());
    // Besides waiting, this checks the button is back to its query caption, so the inputs below
    // are enabled again.
    waitIdle();

    QVERIFY(m_panel->kwa_total->text().startsWith(QStringLiteral("搜索结果数：")));
    QVERIFY(!m_panel->kwa_total->text().endsWith(QStringLiteral("X")));
    QCOMPARE(m_panel->kwa_rcount->text(), QStringLiteral("首页数目：5"));
    QCOMPARE(m_panel->kwa_scount->text(), QStringLiteral("百度数目：3"));
    QVERIFY(m_panel->in_kwa->isEnabled());
    QVERIFY(m_panel->iskwaAX->isEnabled());

    // Twelve entries between the header row and the trailing empty row.
    QCOMPARE(m_panel->model()->rowCount(), 14);
    QCOMPARE(cell(1, 0), QStringLiteral("1"));
    QCOMPARE(cell(1, 1), QStringLiteral("www.alpha.test/"));
    QCOMPARE(cell(1, 2), QStringLiteral("kwa seo 阿尔法"));
    QVERIFY(!cell(1, 4).isEmpty() && cell(1, 4) != QStringLiteral("--"));
    // Column 8, headed Alexa, reads "--" down to the last entry in row 12, while column 4 holds a
    // real value.
    QCOMPARE(cell(1, 7), QStringLiteral("--"));
    QCOMPARE(cell(12, 8), QStringLiteral("--"));
    // Row 13 is the trailing row, blank in all nine columns.
    for (int column = 0; column < 9; ++column) QVERIFY(cell(13, column).isEmpty());

    // A column the user widened goes to the window with its width.
    m_panel->kwaGrid->setColumnWidth(1, 150);
    QTest::mouseClick(m_panel->cmdkwaEpt, Qt::LeftButton);
    QVERIFY(m_grid->isVisible());
    const GridData& copied = m_grid->grid();
    QCOMPARE(copied.rows, 14);
    QCOMPARE(copied.cols, 9);
    // Only column 1 carries the width set above; the copy keeps the model's rows, so row 0 holds
    // the headers and row 12 the last entry.
    QCOMPARE(copied.widths, (std::vector<int>{28, 150, 88, 128, 58, 58, 58, 58, 58}));
    QCOMPARE(toQString(copied.cell(0, 5)), QStringLiteral("百度快照"));
    QCOMPARE(toQString(copied.cell(12, 1)), QStringLiteral("www.eta.test/index.html"));
    QCOMPARE(toQString(copied.cell(1, 4)), cell(1, 4));
  }

  void googleRunTakesTitlesFromBaidu() {
    m_panel->in_kwa->setText(QStringLiteral("kwa tools"));
    m_panel->kwaSe->setCurrentIndex(1);
    for (QCheckBox* box : {m_panel->iskwaBD, m_panel->iskwaGG, m_panel->iskwaPR, m_panel->iskwaAX})
      box->setChecked(false);
    QTest::mouseClick(m_panel->cmdkwa, Qt::LeftButton);
    waitIdle();
    QCOMPARE(m_panel->kwa_rcount->text(), QStringLiteral("首页数目：2"));
    QCOMPARE(m_panel->kwa_scount->text(), QStringLiteral("谷歌数目：2"));
    // Eight rows: the header, six entries and the trailing row.
    QCOMPARE(m_panel->model()->rowCount(), 8);
    QCOMPARE(cell(1, 1), QStringLiteral("www.g1.kw.test/"));
    QVERIFY(cell(1, 2).contains(QStringLiteral("官方网站")));
    QCOMPARE(cell(1, 4), QStringLiteral("--"));
  }

  // The held domain keeps its reply back, so waitForHeld(1) makes sure the second click meets a
  // worker still in the middle of a row.
  void stopKeepsTheButtonDisabledUntilTheRowEnds() {
    m_server.holdReplies();
    m_panel->in_kwa->setText(QString::fromLatin1(standin::kHeldDomain));
    QTest::mouseClick(m_panel->cmdkwa, Qt::LeftButton);
    QVERIFY(m_server.waitForHeld(1));
    QTest::mouseClick(m_panel->cmdkwa, Qt::LeftButton);
    QCOMPARE(m_panel->cmdkwa->text(), QStringLiteral("停止中"));
    QVERIFY(!m_panel->cmdkwa->isEnabled());
    QVERIFY(!m_panel->in_kwa->isEnabled());
    // Enter reaches the slot even so: a new run cannot start over the finishing worker.
    m_panel->cmdkwaClick();
    QCOMPARE(m_panel->cmdkwa->text(), QStringLiteral("停止中"));
    // Letting the held reply through lets the worker finish its row; only then do the button and
    // inputs come back.
    m_server.releaseReplies();

    waitIdle();
    QVERIFY(m_panel->cmdkwa->isEnabled());
    QVERIFY(m_panel->in_kwa->isEnabled());
  }

 private:
  // Rows here are model rows: 0 is the header row, data starts at 1.
  QString cell(int row, int column) const {
    return m_panel->model()->index(row, column).data().toString();
  }

  // Waits up to 60 seconds, then flushes pending changes into the model before anything is read. A
  // failed check here returns from this helper only; the calling test goes on and reports it.
  void waitIdle() {
    QVERIFY(m_analysis->waitIdle(60000));
    m_panel->flush();
    QCOMPARE(m_panel->cmdkwa->text(), QStringLiteral("查 询"));
  }

  // Declared first, the server is built before and destroyed after every member that sends
  // requests to it.
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  AnalysisEndpoints m_endpoints;
  HttpClient m_http;
  testing::QtRecordingUi m_ui;
  std::unique_ptr<KeywordAnalysis> m_analysis;
  std::unique_ptr<TfrmGrid> m_grid;
  std::unique_ptr<AnalysisPanel> m_panel;
};

}  // namespace veltor

// QTEST_MAIN makes a full QApplication, which the panel and grid widgets need.
QTEST_MAIN(veltor::AnalysisPanelTest)
#include "analysis_panel_test.moc"
