// The PageRank batch view on the offscreen platform against the stand-in: the list rewritten, the
// run state on the button and the inputs, the grid following the work, copy and export from the
// grid or from the result file, the server tool and the view's share of Config.ini.

#include "pagerank/pagerank_panel.h"
#include "core/current_domain.h"
#include "figures.h"
#include "links_figures.h"
#include "pagerank/pagerank_batch.h"
#include "pagerank/pagerank_feature.h"
#include "pagerank/pagerank_keys.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "qt_recording_ui.h"
#include "services/service_hosts.h"
#include "shell/export_dialog.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "shell/result_table_model.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

namespace veltor {

using namespace std::chrono_literals;

namespace {

// The rank the standin server gives a domain, as the text the grid shows.
QString rankOf(const std::string& domain) {
  return QString::number(standin::siteFigures(domain).pageRank);
}

// N lines, d0.test to d(N-1).test, with no newline after the last.
QString numberedList(int lines) {
  QStringList list;
  for (int i = 0; i < lines; ++i) list.append(QStringLiteral("d%1.test").arg(i));
  return list.join(QLatin1Char('\n'));
}

}  // namespace

// One standin server and temporary folder serve every slot. make builds a new batch and panel in
// each slot, and cleanup destroys them.
class PageRankPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.writeServicesIni(folder() / "Services.ini"));
    // Services.ini points at the standin server, so the addresses read from it reach it.
    m_addresses = PageRankAddresses::fromHosts(ServiceHosts::load(folder() / "Services.ini"));
  }

  void cleanup() {
    // The panel is built over *m_batch, so it must go first.
    m_panel.reset();
    m_batch.reset();
    m_ui.clear();
    // Keeps a large-list result file from one slot out of the next.
    std::filesystem::remove(folder() / kPrResultFileName);
  }

  void runRewritesTheListAndFillsTheGrid() {
    make({0ms, 0ms});
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel2"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    QVERIFY(m_panel->cmdPRChk->isDefault());
    QCOMPARE(m_panel->cmdPRChk->text(), u8("批量查询"));

    m_panel->in_pr->setPlainText(QStringLiteral("HTTP://pr3.test\n\nhttp://shop.pr5.test"));
    m_panel->isTruth->setChecked(true);
    QTest::mouseClick(m_panel->cmdPRChk, Qt::LeftButton);
    QCOMPARE(m_panel->in_pr->toPlainText(), QStringLiteral("pr3.test\n\nshop.pr5.test"));
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdPRChk->text(), u8("批量查询"), 30000);
    QVERIFY(m_panel->in_pr->isEnabled());
    QVERIFY(m_panel->isTruth->isEnabled());

    // The model's row 0 is hidden, the two domains sit in rows 1 and 2, and row 3 is empty: four
    // rows.
    const ResultTableModel& model = m_panel->model();
    // The blank line is no domain.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), u8("真伪"));
    QVERIFY(m_panel->PrGrid->isRowHidden(0));
    const QStringList expected[] = {
        {QStringLiteral("1"), QStringLiteral("pr3.test"), rankOf("pr3.test"), u8("真实")},
        {QStringLiteral("2"), QStringLiteral("shop.pr5.test"), rankOf("shop.pr5.test"),
         u8("可能劫持了pr5.test/的PR")},
        {QString(), QString(), QString(), QString()}};
    // Columns are number, domain, rank and verdict. shop.pr5.test's verdict names pr5.test/, its
    // citation.
    for (int row = 1; row <= 3; ++row)
      for (int column = 0; column < 4; ++column)
        QCOMPARE(model.data(model.index(row, column)).toString(), expected[row - 1][column]);
    // The selection followed the work to the last row.
    QCOMPARE(m_panel->PrGrid->currentIndex().row(), 2);
  }

  // With one-hour pauses the run halts after pr1.test's row. Meanwhile the button reads 停止查询, the
  // inputs are disabled, and a second click stops the run.
  void stopEndsTheRunAfterTheRowsUnderWay() {
    // Pauses long enough that the run waits after its first row until the stop.
    make({1h, 1h});
    m_panel->in_pr->setPlainText(QStringLiteral("pr1.test\npr2.test\npr3.test"));
    QTest::mouseClick(m_panel->cmdPRChk, Qt::LeftButton);
    QCOMPARE(m_panel->cmdPRChk->text(), u8("停止查询"));
    QVERIFY(!m_panel->in_pr->isEnabled());
    QVERIFY(!m_panel->isTruth->isEnabled());
    const ResultTableModel& model = m_panel->model();
    QTRY_COMPARE_WITH_TIMEOUT(model.data(model.index(1, PrRank)).toString(), rankOf("pr1.test"),
                              30000);
    QCOMPARE(m_panel->cmdPRChk->text(), u8("停止查询"));

    QTest::mouseClick(m_panel->cmdPRChk, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->cmdPRChk->text(), u8("批量查询"), 30000);
    QVERIFY(m_panel->in_pr->isEnabled());
    // Rows the run never reached stay empty.
    QCOMPARE(model.data(model.index(2, PrRank)).toString(), QString());
    QCOMPARE(model.data(model.index(3, PrRank)).toString(), QString());
  }

  // No batch runs here. The list length alone decides whether copy and export use the grid or the
  // result file.
  void copyAndExportUseTheGridOrTheResultFile() {
    make({0ms, 0ms});
    TfrmGrid gridWindow(m_ui, folder());
    TfrmExport copyDialog(m_ui);
    m_panel->setResultWindows(&gridWindow, &copyDialog);
    std::vector<std::filesystem::path> opened;
    m_panel->setFileOpener([&](const std::filesystem::path& file) {
      opened.push_back(file);
      return true;
    });
    const std::filesystem::path file = folder() / kPrResultFileName;
    struct Case {
      int lines;
      bool fileThere;
      bool usesFile;
    };
    // 10,000 lines use the grid, and 10,001 use the file, present or absent.
    const Case cases[] = {{10000, true, false}, {10001, true, true}, {10001, false, true}};
    for (const Case& c : cases) {
      std::filesystem::remove(file);
      // Only the file's presence matters, not its content.
      if (c.fileThere) std::ofstream(file) << "x\n";
      m_panel->in_pr->setPlainText(numberedList(c.lines));
      for (QPushButton* button : {m_panel->cmdprCopy, m_panel->cmdprEpt}) {
        opened.clear();
        m_ui.clear();
        gridWindow.hide();
        copyDialog.hide();
        QTest::mouseClick(button, Qt::LeftButton);
        // The file is opened only when it is chosen and exists. When it is chosen but absent, a
        // tip naming it is shown instead.
        const bool toFile = c.usesFile && c.fileThere;
        QCOMPARE(opened.size(), toFile ? 1u : 0u);
        if (toFile) QCOMPARE(opened.front(), file);
        // Nothing to open: one tip names the file.
        QCOMPARE(m_ui.tips.size(), c.usesFile && !c.fileThere ? 1 : 0);
        if (!m_ui.tips.isEmpty())
          QVERIFY(m_ui.tips.front().contains(QString::fromStdString(file.string())));
        // With the grid, copy shows the copy dialog and export the grid window; neither appears
        // when the file is chosen.
        const bool dialog = button == m_panel->cmdprCopy && !c.usesFile;
        const bool window = button == m_panel->cmdprEpt && !c.usesFile;
        QCOMPARE(copyDialog.isVisible(), dialog);
        QCOMPARE(gridWindow.isVisible(), window);
        if (dialog) QCOMPARE(copyDialog.TextOut->toPlainText(), u8("以上数据通过[Veltor]查询"));
        if (window) {
          QCOMPARE(gridWindow.grid().rows, 2);
          QCOMPARE(gridWindow.grid().widths, PageRankBatch::columnWidths());
        }
      }
    }
  }

  void serverToolListsEveryServer() {
    make({0ms, 0ms});
    QCOMPARE(m_panel->in_PRList->count(), kPrServerCount);
    QVERIFY(m_panel->in_PRList->isHidden());
    m_panel->in_Pagerank->setEditText(QStringLiteral("HTTP://pr7.test"));
    QTest::mouseClick(m_panel->cmdPRMore, Qt::LeftButton);
    // cmdPRMore is disabled while the tool runs, so its return marks the end.
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->cmdPRMore->isEnabled(), 30000);
    m_panel->flush();
    QCOMPARE(m_panel->cmdPRMore->text(), u8("从多个数据服务器获取PR"));
    QCOMPARE(QString::fromStdString(m_domain.get()), QStringLiteral("pr7.test"));
    const QStringList lines = m_panel->out_PRList->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 1 + kPrServerCount + 1);
    QCOMPARE(lines.at(0).trimmed(), u8("数据服务器\t\tPR值"));
    QCOMPARE(lines.at(1).trimmed(), u8("Google工具栏\t") + rankOf("pr7.test"));
    QCOMPARE(lines.at(kPrServerCount).trimmed(),
             m_panel->in_PRList->item(kPrServerCount - 1)->text() + QLatin1Char('\t') +
                 rankOf("pr7.test"));
  }

  // Loading puts the domains one per line in the list and in the combo box, with the first
  // selected. store writes the truth box's state over a flag preset to the opposite, proving it
  // was written.
  void settingsFillTheListsAndKeepTheSwitch() {
    make({0ms, 0ms});
    PageRankSettings settings(*m_panel, *m_batch);
    LoadedSettings loaded;
    loaded.domains = {"a.test", "b.test"};
    for (const bool truth : {true, false}) {
      loaded.values.setFlag(PageRankKeys::Truth, truth);
      settings.load(loaded);
      QCOMPARE(m_panel->in_pr->toPlainText(), QStringLiteral("a.test\nb.test"));
      QCOMPARE(m_panel->in_Pagerank->count(), 2);
      QCOMPARE(m_panel->in_Pagerank->currentText(), QStringLiteral("a.test"));
      QCOMPARE(m_panel->isTruth->isChecked(), truth);
      ConfigValues stored;
      stored.setFlag(PageRankKeys::Truth, !truth);
      settings.store(stored);
      QCOMPARE(stored.flag(PageRankKeys::Truth), truth);
    }
  }

  // Each typed character emits domainTextChanged once, while setDomainText from code emits
  // nothing, so mirrored text does not echo back.
  void typingMirrorsTheDomain() {
    make({0ms, 0ms});
    QSignalSpy spy(m_panel.get(), &PageRankPanel::domainTextChanged);
    QTest::keyClicks(m_panel->in_Pagerank->lineEdit(), QStringLiteral("ab"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("ab"));
    m_panel->setDomainText(QStringLiteral("c.test"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_panel->in_Pagerank->currentText(), QStringLiteral("c.test"));
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }

  void make(PageRankPauses pauses) {
    m_batch =
        std::make_unique<PageRankBatch>(m_http, m_addresses, m_domain, m_ui, folder(), pauses);
    m_panel = std::make_unique<PageRankPanel>(*m_batch, m_ui);
    // Shown so clicks and visibility checks act on live widgets.
    m_panel->show();
  }

  // Members are destroyed in reverse order: m_panel before m_batch, and both before the client,
  // domain and UI they hold.
  standin::StandinServer m_server;
  QTemporaryDir m_dir;
  HttpClient m_http;
  CurrentDomain m_domain;
  testing::QtRecordingUi m_ui;
  PageRankAddresses m_addresses;
  std::unique_ptr<PageRankBatch> m_batch;
  std::unique_ptr<PageRankPanel> m_panel;
};

}  // namespace veltor

// QTEST_MAIN runs the slots in an application object; the moc include compiles the Q_OBJECT class
// declared in this file.
QTEST_MAIN(veltor::PageRankPanelTest)
#include "pagerank_panel_test.moc"
