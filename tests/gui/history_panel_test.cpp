// The inclusion history view on the offscreen platform: opening, lower-casing and the list test,
// newest first, repaired records, the banded look, export and deletion.

#include "sitequery/history_panel.h"
#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "qt_recording_ui.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"
#include "sitequery/history.h"
#include "written.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace veltor {

// Nine '|' fields. Each of the seven "a/b" pairs fills two columns (1–14), the eighth field fills
// column 15 and the ninth (a date) fills column 16. With the date key in column 0, that makes 17
// columns.
const std::string kFull = "1/2|3/4|5/--|7/--|9/10|11/--|13/14|15|2026-1-3";

// init runs before each case and cleanup after it, so every case starts from a freshly written
// History.dat and a new panel. Only m_dir lives across cases.
class HistoryPanelTest final : public QObject {
  Q_OBJECT

 private slots:
  // example.com gets three dated entries with 8, 8 and 9 fields. other.cn gets one full entry.
  void init() {
    QVERIFY(m_dir.isValid());
    std::filesystem::remove(file());
    IniFile history(file());
    testing::written(history.writeString("example.com", "2026-1-1", "a|b|c|d|e|f|g|h"));
    testing::written(history.writeString("other.cn", "2026-1-1", kFull));
    testing::written(
        history.writeString("example.com", "2026-1-2", "1/2|3/4|5/--|7/--|9/10|11/--|13/14|15"));
    testing::written(history.writeString("example.com", "2026-1-3", kFull));
    // The panel's export copies its grid into m_grid.
    m_grid = std::make_unique<TfrmGrid>(m_ui, folder());
    m_panel = std::make_unique<HistoryPanel>(folder(), m_ui);
    m_panel->setResultWindow(m_grid.get());
    // The confirm callback records each question and answers with m_answer, so deletion needs no
    // modal dialog.
    m_panel->setConfirm([this](const QString& text) {
      m_asked.append(text);
      return m_answer;
    });
    // Waiting until the panel is active lets the focus check on slHisGrid pass.
    m_panel->show();
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
  }

  // The panel is reset before the grid because it was handed a raw pointer to it. Messages,
  // questions and the answer are reset for the next case.
  void cleanup() {
    m_panel.reset();
    m_grid.reset();
    m_ui.messages.clear();
    m_asked.clear();
    m_answer = true;
  }

  void controlsAndGrid() {
    QCOMPARE(m_panel->objectName(), QStringLiteral("KPanel7"));
    QCOMPARE(m_panel->size(), QSize(659, 337));
    for (const char* name : {"Label18", "in_slhis", "cmdslHisChk", "cmdslHisEpt", "cmdslHisCln",
                             "cmdBack1", "slHisGrid", "slHisGridB"})
      QVERIFY2(m_panel->findChild<QWidget*>(QString::fromLatin1(name)), name);
    QCOMPARE(m_panel->cmdslHisChk->text(), QStringLiteral("查 询"));
    QTableView* grid = m_panel->slHisGrid;
    // 17 columns: the date plus the 16 traced from kFull.
    QCOMPARE(grid->model()->columnCount(), 17);
    // Before any query the grid has 2 rows, a header row and one empty row; a query adds one row
    // per entry between them.
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(grid->model()->headerData(16, Qt::Horizontal).toString(), QStringLiteral("百度快照"));
    QCOMPARE(grid->columnWidth(0), 61);
    QCOMPARE(grid->columnWidth(1), 37);
    QCOMPARE(grid->columnWidth(15), 47);
    QCOMPARE(grid->columnWidth(5), 31);
    QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 23);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QSignalSpy back(m_panel.get(), &HistoryPanel::backRequested);
    QTest::mouseClick(m_panel->cmdBack1, Qt::LeftButton);
    QCOMPARE(back.count(), 1);
  }

  void openListsDomainsAndShowsNewestFirst() {
    // The mixed-case domain is matched lower-cased, and the combo lists both sections in
    // History.dat.
    m_panel->open(QStringLiteral("Example.COM"));
    QCOMPARE(m_panel->in_slhis->count(), 2);
    QCOMPARE(m_panel->in_slhis->itemText(1), QStringLiteral("other.cn"));
    QCOMPARE(m_panel->in_slhis->currentText(), QStringLiteral("example.com"));
    const GridData grid = m_panel->gridData();
    // 5 rows: the header, three entries for example.com, and the trailing empty row.
    QCOMPARE(grid.rows, 5);
    // Newest first: 2026-1-3 is row 1. Its ninth field fills column 16.
    QCOMPARE(cell(grid, 1, 0), QStringLiteral("2026-1-3"));
    QCOMPARE(cell(grid, 1, 16), QStringLiteral("2026-1-3"));
    QCOMPARE(cell(grid, 2, 0), QStringLiteral("2026-1-2"));
    QCOMPARE(cell(grid, 2, 16), QStringLiteral("--"));  // 15 fields: no snapshot
    // 8 fields: the site counts in the odd columns, Alexa in 15, "--" elsewhere.
    QCOMPARE(cell(grid, 3, 0), QStringLiteral("2026-1-1"));
    QCOMPARE(cell(grid, 3, 1), QStringLiteral("a"));
    QCOMPARE(cell(grid, 3, 2), QStringLiteral("--"));
    QCOMPARE(cell(grid, 3, 13), QStringLiteral("g"));
    QCOMPARE(cell(grid, 3, 15), QStringLiteral("h"));
    QCOMPARE(cell(grid, 3, 16), QStringLiteral("--"));
    QCOMPARE(cell(grid, 4, 0), QString());
    QVERIFY(m_panel->slHisGrid->hasFocus());

    // An empty site query domain lists the domains and shows nothing.
    m_panel->open(QString());
    QCOMPARE(m_panel->in_slhis->count(), 2);
    // An empty domain still lists both domains. The grid keeps the five rows from the previous
    // open.
    QCOMPARE(m_panel->gridData().rows, 5);
  }

  // A part of a name, an unknown domain and empty text each leave only the header and the empty
  // row, and show no message.
  void textsThatFindNothing() {
    m_panel->open(QStringLiteral("example.com"));
    for (const QString& text : {QStringLiteral("ample"), QStringLiteral("none.cn"), QString()}) {
      m_panel->in_slhis->setEditText(text);
      QTest::mouseClick(m_panel->cmdslHisChk, Qt::LeftButton);
      QCOMPARE(m_panel->gridData().rows, 2);
    }
    QVERIFY(m_ui.messages.isEmpty());
  }

  void choosingAnEntryQueriesIt() {
    m_panel->open(QString());
    m_panel->in_slhis->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the signal is emitted directly to run the
    // query.
    emit m_panel->in_slhis->activated(1);
    // 3 rows: header, other.cn's one entry and the empty row. Column 1 holds "1" from the first
    // pair of kFull.
    QCOMPARE(m_panel->gridData().rows, 3);
    QCOMPARE(cell(m_panel->gridData(), 1, 1), QStringLiteral("1"));
  }

  void pairsOfBaiduYahooSosoYoudaoAreBanded() {
    m_panel->open(QStringLiteral("example.com"));
    QTableView* grid = m_panel->slHisGrid;
    // Selection and the current cell are cleared so that only band colours are painted.
    grid->clearSelection();
    grid->setCurrentIndex(QModelIndex());
    const QImage image = grid->viewport()->grab().toImage();
    const int rowY = grid->rowViewportPosition(2) + 2;
    for (int column = 0; column < 17; ++column) {
      // The banded columns come in pairs, 1–2, 5–6, 9–10 and 13–14. Each pair is painted with the
      // BGR colour 15400959, the rest white.
      const bool banded = column == 1 || column == 2 || column == 5 || column == 6 || column == 9 ||
                          column == 10 || column == 13 || column == 14;
      const QColor expected = bgrColor(banded ? 15400959 : 0xFFFFFF);
      QCOMPARE(image.pixelColor(grid->columnViewportPosition(column) + 1, rowY), expected);
    }
  }

  void columnsWidenToShowEveryValue() {
    // "16776/2705622" and "123456789" are wider than the given column widths, so the grid must
    // widen those columns.
    testing::written(IniFile(file()).writeString(
        "wide.cn", "2026-12-13",
        "16776/2705622|3/4|5/--|7/--|9/10|11/--|13/14|123456789|2026-12-13"));
    m_panel->open(QStringLiteral("wide.cn"));
    QTableView* view = m_panel->slHisGrid;
    const GridData grid = m_panel->gridData();
    QCOMPARE(cell(grid, 1, 0), QStringLiteral("2026-12-13"));
    QCOMPARE(cell(grid, 1, 2), QStringLiteral("2705622"));
    const auto& given = historyColumnWidths();
    // Each column must be at least its given width, wide enough for the header text in the header
    // font, and wide enough for the row-1 value in the cell font.
    for (int column = 0; column < grid.cols; ++column) {
      const int width = view->columnWidth(column);
      QVERIFY2(width >= given[static_cast<std::size_t>(column)], qPrintable(cell(grid, 0, column)));
      QVERIFY2(
          width >= cellWidthFor(view->horizontalHeader()->fontMetrics(), cell(grid, 0, column)),
          qPrintable(cell(grid, 0, column)));
      QVERIFY2(width >= cellWidthFor(view->fontMetrics(), cell(grid, 1, column)),
               qPrintable(cell(grid, 1, column)));
    }
  }

  void exportCopiesGridWithWidths() {
    m_panel->open(QStringLiteral("example.com"));
    // A width set as if dragged by the user must survive a re-query and be carried into the
    // export.
    m_panel->slHisGrid->setColumnWidth(3, 90);  // as the user drags it
    QTest::mouseClick(m_panel->cmdslHisChk, Qt::LeftButton);
    QCOMPARE(m_panel->slHisGrid->columnWidth(3), 90);
    QTest::mouseClick(m_panel->cmdslHisEpt, Qt::LeftButton);
    // Export shows the result window with a copy of the cells, row and column counts, and the
    // current widths.
    QVERIFY(m_grid->isVisible());
    const GridData& copy = m_grid->grid();
    QCOMPARE(copy.rows, 5);
    QCOMPARE(copy.cols, 17);
    QCOMPARE(copy.widths.at(3), 90);
    QCOMPARE(copy.widths.at(0), 61);
    // Row 0 is the header row, and column 9 is headed SOSO.
    QCOMPARE(cell(copy, 0, 9), QStringLiteral("SOSO"));
    QCOMPARE(copy.cells, m_panel->gridData().cells);
  }

  void deletionAsksAndSelectsFirstRemaining() {
    m_panel->open(QStringLiteral("other.cn"));
    m_answer = false;
    // With m_answer false, the question is asked but the section stays and the grid keeps its 3
    // rows.
    QTest::mouseClick(m_panel->cmdslHisCln, Qt::LeftButton);
    QCOMPARE(m_asked, QStringList{QStringLiteral("您正在删除该域名的查询历史，确认？")});
    QVERIFY(IniFile(file()).sectionExists("other.cn"));
    QCOMPARE(m_panel->gridData().rows, 3);

    m_answer = true;
    // Mixed-case text still deletes other.cn. Afterwards the combo moves to the first remaining
    // domain, while the grid is left with only the header and the empty row.
    m_panel->in_slhis->setEditText(QStringLiteral("OTHER.cn"));
    QTest::mouseClick(m_panel->cmdslHisCln, Qt::LeftButton);
    QVERIFY(!IniFile(file()).sectionExists("other.cn"));
    QCOMPARE(m_ui.messages, QStringList{QStringLiteral("提示: 查询历史删除成功！")});
    QCOMPARE(m_panel->gridData().rows, 2);
    QCOMPARE(m_panel->in_slhis->count(), 1);
    QCOMPARE(m_panel->in_slhis->currentText(), QStringLiteral("example.com"));

    // Deleting the last domain leaves an empty list and an empty text.
    QTest::mouseClick(m_panel->cmdslHisCln, Qt::LeftButton);
    QCOMPARE(m_panel->in_slhis->count(), 0);
    QCOMPARE(m_panel->in_slhis->currentText(), QString());
  }

 private:
  std::filesystem::path folder() const { return m_dir.path().toStdString(); }
  // History.dat lives in the shared temporary folder, and init deletes and rewrites it before each
  // case.
  std::filesystem::path file() const { return folder() / "History.dat"; }
  // Converts a GridData cell to QString for comparison.
  static QString cell(const GridData& grid, int row, int column) {
    return toQString(grid.cell(row, column));
  }

  QTemporaryDir m_dir;
  testing::QtRecordingUi m_ui;
  // m_asked and m_answer back the confirm callback; cleanup resets them to an empty list and true.
  QStringList m_asked;
  bool m_answer = true;
  std::unique_ptr<TfrmGrid> m_grid;
  std::unique_ptr<HistoryPanel> m_panel;
};

}  // namespace veltor

// QTEST_MAIN supplies a main() that runs every private slot together with init and cleanup.
QTEST_MAIN(veltor::HistoryPanelTest)
#include "history_panel_test.moc"
