// The result grid window and the copy dialog on the offscreen platform.

#include "shell/grid_window.h"
#include "core/result_table.h"
#include "core/ui_bridge.h"
#include "links/link_colours.h"
#include "links/link_problems.h"
#include "platform/charset.h"
#include "qt_recording_ui.h"
#include "shell/export_dialog.h"
#include "shell/grid_copy.h"
#include "shell/grid_look.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "xlsx_reader.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace veltor {

namespace {

// A friendly-link result: a site row, two link rows, the empty trailing row.
GridData linkGrid(const QDate& today) {
  // Five rows by nine columns: row 0 is the header, row 1 the site, rows 2 and 3 the links, and
  // row 4 is left empty.
  GridData grid = GridData::sized(5, 9);
  const char* header[] = {"", "网站", "PR", "反链", "对方", "百度快照", "收录", "外链", "状态"};
  for (int c = 0; c < 9; ++c) grid.setCell(0, c, gbk(header[c]));
  auto date = [](const QDate& d) { return d.toString(QStringLiteral("yyyy-M-d")).toStdString(); };
  grid.setCell(1, 1, "site.com");
  grid.setCell(2, 0, "1");
  grid.setCell(2, 3, "1");
  grid.setCell(2, 4, "1");
  // Row 2's snapshot is 3 days old and row 3's is 4 days old; friendlyLinkRules shows that only
  // the 4-day date counts as a problem.
  grid.setCell(2, 5, date(today.addDays(-3)));
  grid.setCell(2, 8, "1");
  grid.setCell(3, 0, "2");
  grid.setCell(3, 4, "0");
  grid.setCell(3, 5, date(today.addDays(-4)));
  grid.setCell(3, 6, gbk("不在第一"));
  grid.setCell(3, 7, gbk("无链接"));
  grid.setCell(3, 8, gbk("查询超时,可能无法访问!"));
  // The data rows' problem values, marked as the check marks them on TODAY.
  const RecentDates recent = recentSnapshotDates(std::chrono::year_month_day(
      std::chrono::year(today.year()), std::chrono::month(static_cast<unsigned>(today.month())),
      std::chrono::day(static_cast<unsigned>(today.day()))));
  // Only rows 1 to the second-last are marked, so the header and the trailing empty row are never
  // marked; a cell is marked wherever isLinkProblem reports one.
  for (int row = 1; row < grid.rows - 1; ++row)
    for (int column = 0; column < grid.cols; ++column)
      if (isLinkProblem(column, grid.cell(row, column), recent)) grid.setMarked(row, column);
  return grid;
}

}  // namespace

// init and cleanup run around each test slot, so every test gets a new window, a new temporary
// folder and reset handler state.
class GridWindowTest final : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_opened.clear();
    m_available = true;
    m_openSucceeds = true;
    // The handler's first function reports whether an application for reports exists. The second
    // records each file it is asked to open and returns m_openSucceeds. Tests change both between
    // cases.
    SheetHandler handler{[this] { return m_available.load(); },
                         [this](const std::filesystem::path& file) {
                           m_opened.push_back(file);
                           return m_openSucceeds;
                         }};
    // Messages go to the recording UI, and exports go to Reports under the temporary folder.
    m_window = std::make_unique<TfrmGrid>(m_ui, m_dir->path().toStdString(), handler);
  }

  void cleanup() {
    // The window is destroyed before the messages are cleared.
    m_window.reset();
    m_ui.messages.clear();
  }

  void controlsAndResizeRules() {
    TfrmGrid& w = *m_window;
    QCOMPARE(w.windowTitle(), u8("超级表格"));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.size(), QSize(721, 407));
    for (const char* name :
         {"Shape1", "Label1", "Shape2", "StringGridB", "StringGrid", "OutToCB", "OutToExcel"})
      QVERIFY2(w.findChild<QWidget*>(QString::fromLatin1(name)), name);
    QCOMPARE(w.OutToCB->text(), u8("复制到剪切板"));
    QCOMPARE(w.OutToExcel->text(), u8("导出为Excel格式报表"));
    // The designed places at the designed size.
    QCOMPARE(w.StringGrid->geometry(), QRect(16, 48, 689, 345));
    QCOMPARE(w.StringGridB->geometry(), QRect(14, 46, 693, 349));
    QCOMPARE(w.OutToCB->geometry(), QRect(483, 5, 89, 25));
    QCOMPARE(w.OutToExcel->geometry(), QRect(576, 5, 129, 25));

    w.show();
    // The outer width is the client width and the designed 8-pixel frame.
    w.resize(658 - 8, 500);
    QCOMPARE(w.StringGrid->size(), QSize(658 - 40, 500 + 35 - 97));
    QCOMPARE(w.StringGridB->size(), QSize(658 - 36, 500 + 35 - 93));
    QCOMPARE(w.OutToExcel->x(), 658 - 153);
    QCOMPARE(w.OutToCB->x(), 658 - 246);
    QCOMPARE(w.Shape1->width(), 650);
    QVERIFY(w.Label1->isVisible());
    // One pixel narrower hides Label1, and 658 shows it again: the threshold sits exactly there.
    w.resize(657 - 8, 500);
    QVERIFY(!w.Label1->isVisible());
    w.resize(658 - 8, 500);
    QVERIFY(w.Label1->isVisible());
  }

  void gridCopyShowsTheTable() {
    // The tester checks the model's consistency while the table is loaded and reports through
    // QtTest.
    QAbstractItemModelTester tester(&m_window->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    ResultTable table(3);
    table.setHeader({gbk("网站"), "PR", gbk("状态")});
    table.appendRow({"a.com", "3", gbk("正常")});
    table.appendRow({"b.com", "4", ""});
    copyGridToWindow(*m_window, table, {120, 40, 80});

    TfrmGrid& w = *m_window;
    QVERIFY(w.isVisible());
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(w.windowTitle(), u8("超级表格"));
    // A header and two rows give four model rows, with row 0 holding the header.
    QCOMPARE(w.model().rowCount(), 4);
    QCOMPARE(w.model().columnCount(), 3);
    QCOMPARE(w.StringGrid->columnWidth(0), 120);
    QCOMPARE(w.StringGrid->columnWidth(2), 80);
    QCOMPARE(w.model().index(1, 2).data().toString(), u8("正常"));
    // Row 0 is shown as the header, which stays in view.
    QCOMPARE(w.model().headerData(0, Qt::Horizontal).toString(), u8("网站"));
    // Row 0 is hidden in the view because its text appears as the horizontal header, and the
    // current cell starts on row 1.
    QVERIFY(w.StringGrid->isRowHidden(0));
    QCOMPARE(w.StringGrid->currentIndex(), w.model().index(1, 0));
    QCOMPARE(w.StringGrid->rowHeight(1), 18);

    // A second fill replaces everything; the caption is the filler's.
    w.setWindowTitle(u8("友情链接检查结果"));
    // Filling again with a 2x1 grid drops the earlier columns, while the title set before the fill
    // survives.
    copyGridToWindow(w, GridData::sized(2, 1));
    QCOMPARE(w.model().columnCount(), 1);
    QCOMPARE(w.windowTitle(), u8("友情链接检查结果"));
  }

  void columnsWidenToTheirValues() {
    // Per column: the given width, the value, whether the value makes it wider.
    struct Case {
      int given;
      std::string value;
    };
    const std::vector<Case> cases = {
        {120, "a.com"},                // fits: the given width stays
        {20, "2705622"},               // too narrow: widened to the value
        {20, gbk("中文网站名称")},     // Chinese text measured in its own glyphs
        {40, std::string(3000, 'x')},  // a page of text stops at a bound, drawn with "…"
    };
    GridData grid = GridData::sized(2, static_cast<int>(cases.size()));
    for (std::size_t c = 0; c < cases.size(); ++c) {
      grid.widths[c] = cases[c].given;
      grid.setCell(0, static_cast<int>(c), "H");
      grid.setCell(1, static_cast<int>(c), cases[c].value);
    }
    copyGridToWindow(*m_window, std::move(grid));
    QTableView* view = m_window->StringGrid;
    const QFontMetrics metrics = view->fontMetrics();
    // Each width must be the larger of the given width and the measured text width, up to 640; the
    // 3000-character value hits that cap.
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const int column = static_cast<int>(c);
      const int needed = cellWidthFor(metrics, toQString(cases[c].value));
      const int width = view->columnWidth(column);
      QVERIFY(width >= cases[c].given);
      if (needed <= 640) {
        QCOMPARE(width, std::max(cases[c].given, needed));
      } else {
        QCOMPARE(width, 640);
      }
    }
  }

  void copyToClipboard() {
    copyGridToWindow(*m_window, GridData::sized(2, 3));
    m_window->OutToCB->click();
    const QString footer = u8("以上查询结果由Veltor提供 - www.veltor.cn");
    // Each cell is followed by a tab and each row ends in CRLF, so an empty 2x3 grid copies as
    // "\t\t\t\r\n" twice, then the footer.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\t\t\t\r\n\t\t\t\r\n") + footer);
    QCOMPARE(m_ui.messages, QStringList{u8("提示信息: 已复制到剪切板！")});

    GridData grid = GridData::sized(3, 2);
    grid.setCell(0, 0, gbk("标\t题"));
    grid.setCell(1, 1, "\t1\t");
    copyGridToWindow(*m_window, std::move(grid));
    // Calling OutToCBClick directly must match the button click, and tabs inside cells are
    // dropped: "\t1\t" becomes "1" without shifting columns.
    m_window->OutToCBClick();
    QCOMPARE(QGuiApplication::clipboard()->text(), u8("标题\t\t\r\n\t1\t\r\n\t\t\r\n") + footer);
  }

  void friendlyLinkRules_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("red");
    QTest::newRow("column 4 '1'") << 2 << 4 << true;
    QTest::newRow("column 8 '1'") << 2 << 8 << true;
    QTest::newRow("column 3 '1'") << 2 << 3 << false;
    QTest::newRow("column 4 '0'") << 3 << 4 << false;
    // The 3-day-old date is not red and the 4-day-old date is.
    QTest::newRow("date 3 days old") << 2 << 5 << false;
    QTest::newRow("date 4 days old") << 3 << 5 << true;
    QTest::newRow("header 百度快照") << 0 << 5 << false;
    QTest::newRow("不在第一") << 3 << 6 << true;
    QTest::newRow("无链接") << 3 << 7 << true;
    QTest::newRow("time-out") << 3 << 8 << true;
    QTest::newRow("empty column 5 of the trailing row") << 4 << 5 << false;
    QTest::newRow("link number") << 2 << 0 << false;
  }

  void friendlyLinkRules() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, red);
    const QDate today(2024, 3, 2);  // the days before cross into February of a leap year
    const GridData grid = linkGrid(today);
    const CellRuleColours colours = friendlyLinkCellColours(grid, row, column);
    // Red is the text colour 255, and no rule sets a background on these cells.
    QCOMPARE(colours.text == std::optional<std::uint32_t>(255), red);
    QVERIFY(!colours.background);
  }

  void friendlyLinkSiteRows() {
    const QDate today(2024, 1, 1);
    const GridData grid = linkGrid(today);
    // The colours expected on the site row's first two columns.
    const std::optional<std::uint32_t> siteBackground = 15400943;
    const std::optional<std::uint32_t> siteText = 4276545;
    for (int column : {0, 1}) {
      const CellRuleColours site = friendlyLinkCellColours(grid, 1, column);
      QCOMPARE(site.background, siteBackground);
      QCOMPARE(site.text, siteText);
    }
    QVERIFY(!friendlyLinkCellColours(grid, 1, 2).background);
    // Not the last row, though its first cell is empty too.
    QVERIFY(!friendlyLinkCellColours(grid, 4, 0).background);
    // The site colours win over a red value.
    GridData timedOut = grid;
    timedOut.setCell(1, 1, gbk("无链接"));
    timedOut.setMarked(1, 1);
    // Even a marked value on the site row keeps the site text colour.
    QCOMPARE(friendlyLinkCellColours(timedOut, 1, 1).text, siteText);
  }

  void valueRuleComesWithTheGrid() {
    TfrmGrid& w = *m_window;
    copyGridToWindow(w, linkGrid(QDate::currentDate()));
    const QModelIndex redCell = w.model().index(2, 4);
    // Without a rule, no cell gets a colour.
    QVERIFY(!w.cellRuleColours(redCell).text);
    const GridValueRule linkRule = [](const GridData& grid, int row, int column) {
      return friendlyLinkCellColours(grid, row, column);
    };
    // Passing the rule with the grid turns row 2, column 4 red.
    copyGridToWindow(w, linkGrid(QDate::currentDate()), linkRule);
    w.setWindowTitle(u8("友情链接检查结果"));
    QCOMPARE(w.cellRuleColours(redCell).text, std::optional<std::uint32_t>(255));
    QVERIFY(!w.cellRuleColours(w.model().index(2, 5)).text);  // three days ago is recent
    // Closing restores the default title and drops the rule.
    w.close();
    QCOMPARE(w.windowTitle(), u8("超级表格"));
    QVERIFY(!w.cellRuleColours(redCell).text);
    // Closing keeps the content.
    QCOMPARE(w.model().rowCount(), 5);
    // The grid paints with the rules on (no crash, offscreen).
    copyGridToWindow(w, linkGrid(QDate::currentDate()), linkRule);
    w.show();
    // grab() forces a paint of the view offscreen.
    QVERIFY(!w.StringGrid->grab().isNull());
  }

  void exportWritesAndOpensTheReport() {
    GridData grid = GridData::sized(4, 2);
    grid.setCell(0, 0, gbk("网站"));
    // "=1+1" must reach the sheet as text, not as a formula.
    grid.setCell(1, 0, "=1+1");
    grid.setCell(2, 1, gbk("中\t文"));
    copyGridToWindow(*m_window, std::move(grid));
    QSignalSpy finished(m_window.get(), &TfrmGrid::exportFinished);

    // While the export runs, the button shows its busy text and is disabled, and a wait cursor is
    // set; exportFinished is awaited for up to 30 seconds.
    m_window->OutToExcel->click();
    QCOMPARE(m_window->OutToExcel->text(), u8("正在导出，请稍后..."));
    QVERIFY(!m_window->OutToExcel->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QVERIFY(finished.wait(30000));

    QCOMPARE(m_window->OutToExcel->text(), u8("导出为Excel格式报表"));
    QVERIFY(m_window->OutToExcel->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Afterwards, everything is restored and the handler was asked to open exactly one file, in
    // Reports, whose name starts with the report prefix.
    QCOMPARE(m_opened.size(), std::size_t{1});
    const std::filesystem::path file = m_opened.front();
    QCOMPARE(m_ui.messages, QStringList{u8("提示: 导出数据成功！报表文件：") +
                                        QString::fromStdString(file.string())});
    QCOMPARE(file.parent_path(), std::filesystem::path(m_dir->path().toStdString()) / "Reports");
    QVERIFY(QString::fromStdString(file.filename().string()).startsWith(u8("查询结果报表-")));
    const auto sheet = test::readXlsx(file);
    QVERIFY(sheet);
    // Grid row r lands in sheet row r+2: row 0 goes to A2 and row 2 to B4.
    QCOMPARE(sheet->text("A2"), std::string("网站"));
    QCOMPARE(sheet->text("A3"), std::string("=1+1"));
    QVERIFY(!sheet->cell("A3")->formula);
    // The tab inside the cell is dropped in the sheet.
    QCOMPARE(sheet->text("B4"), std::string("中文"));
  }

  void exportWithoutApplicationSaysWhere() {
    // No application for .xlsx, or one that did not open the file: the report is written all the
    // same and one message names it; the clipboard is left alone.
    struct Case {
      bool available;
      bool opens;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
      m_ui.messages.clear();
      m_opened.clear();
      QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
      copyGridToWindow(*m_window, GridData::sized(2, 1));
      m_available = c.available;
      m_openSucceeds = c.opens;
      QSignalSpy finished(m_window.get(), &TfrmGrid::exportFinished);
      m_window->OutToExcelClick();
      QVERIFY(finished.wait(30000));
      // An open is attempted only when an application is reported available.
      QCOMPARE(m_opened.size(), std::size_t{c.available ? 1u : 0u});
      const auto reports = std::filesystem::path(m_dir->path().toStdString()) / "Reports";
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(reports))
        files.push_back(entry.path());
      QCOMPARE(files.size(), std::size_t{1});
      QVERIFY(test::readXlsx(files.front()));
      // The report is removed so that the next case's Reports folder again holds exactly one file.
      std::filesystem::remove(files.front());
      QCOMPARE(
          m_ui.messages,
          QStringList{u8("提示信息: 导出数据成功！未找到可以打开此类文件的程序，报表已保存到：") +
                      QString::fromStdString(files.front().string())});
      QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
      QCOMPARE(m_window->OutToExcel->text(), u8("导出为Excel格式报表"));
      QVERIFY(m_window->OutToExcel->isEnabled());
      QVERIFY(!QGuiApplication::overrideCursor());
    }
  }

  void exportFailure() {
    copyGridToWindow(*m_window, GridData::sized(2, 1));
    // Reports cannot be made: a file holds its name.
    QFile blocker(m_dir->filePath(QStringLiteral("Reports")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy finished(m_window.get(), &TfrmGrid::exportFinished);
    m_window->OutToExcelClick();
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_ui.messages, QStringList{u8("提示: 导出数据出错！请检查文件的格式是否正确！")});
    QCOMPARE(m_window->OutToExcel->text(), u8("导出为Excel格式报表"));
    QVERIFY(m_window->OutToExcel->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void closingDuringAnExportEndsIt() {
    // A large grid gives the export thread work while the window is reset.
    GridData grid = GridData::sized(20000, 4);
    for (int r = 0; r < grid.rows; ++r) grid.setCell(r, 0, std::to_string(r));
    copyGridToWindow(*m_window, std::move(grid));
    m_window->OutToExcelClick();
    m_window.reset();  // joins the export thread; nothing is shown afterwards
    // Pending events are processed so that any queued completion message would have arrived before
    // the check.
    QCoreApplication::processEvents();
    QVERIFY(m_ui.messages.isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void copyDialog() {
    TfrmExport dialog(m_ui);
    QCOMPARE(dialog.windowTitle(), u8("查询结果复制"));
    QCOMPARE(dialog.size(), QSize(417, 270));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog.isModal());
    QVERIFY(dialog.Button1->isDefault());
    QCOMPARE(dialog.Button1->text(), u8("复制"));
    QCOMPARE(dialog.TextOut->geometry(), QRect(16, 46, 385, 209));

    dialog.showReport(gbk("域名：a.com\r\n百度收录：12\r\n"));
    QVERIFY(dialog.isVisible());
    // The CRLF ends of the report are shown as line feeds in the editor.
    QCOMPARE(dialog.TextOut->toPlainText(), u8("域名：a.com\n百度收录：12\n"));
    dialog.TextOut->appendPlainText(u8("手写"));
    dialog.Button1->click();
    // On copy, the line feeds go back to CRLF, including the blank line appendPlainText left
    // before "手写".
    QCOMPARE(QGuiApplication::clipboard()->text(), u8("域名：a.com\r\n百度收录：12\r\n\r\n手写"));
    QCOMPARE(m_ui.messages, QStringList{u8("提示: 查询结果已复制到剪贴板！")});
    // Copying leaves the dialog open.
    QVERIFY(dialog.isVisible());
  }

  // The designed sizes are minimums: a title in a larger font widens the dialog and pushes the
  // button along instead of running under it.
  void copyDialogGrowsWithItsTitle() {
    TfrmExport dialog(m_ui);
    // A 60-pixel bold Verdana title, far wider than the designed one.
    dialog.Label1->setFont(pixelFont(QStringLiteral("Verdana"), 60, true));
    dialog.layout()->activate();
    QVERIFY(dialog.width() > 417);
    QVERIFY(dialog.height() > 270);
    QVERIFY(dialog.Label1->geometry().right() < dialog.Button1->geometry().left());
    QVERIFY(dialog.Label1->width() >=
            dialog.Label1->fontMetrics().horizontalAdvance(dialog.Label1->text()));
    // The button keeps its 81-pixel width while the dialog grows around it.
    QCOMPARE(dialog.Button1->width(), 81);
    QVERIFY(dialog.TextOut->width() >= 385);
  }

 private:
  testing::QtRecordingUi m_ui;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<TfrmGrid> m_window;
  std::vector<std::filesystem::path> m_opened;
  // The handler reads this flag through load().
  std::atomic<bool> m_available{true};
  bool m_openSucceeds = true;
};

}  // namespace veltor

QTEST_MAIN(veltor::GridWindowTest)
#include "grid_window_test.moc"
