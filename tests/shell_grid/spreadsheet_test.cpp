// The spreadsheet report read back from the .xlsx file, the clipboard table text, and the export
// worker without a window.

#include "platform/spreadsheet.h"
#include "core/result_table.h"
#include "platform/charset.h"
#include "shell/grid_copy.h"
#include "shell/sheet_export.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <future>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using test::columnName;
using test::readXlsx;

// Creates a uniquely named folder under the system temp directory and deletes it, with everything
// inside, when the test ends. Removal errors are ignored, so a failed cleanup never fails a test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, which is why the pattern is
    // passed as a writable std::string.
    std::string pattern = (fs::temp_directory_path() / "veltor-grid-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Lists the entries directly inside the folder, unsorted and not recursive. The tests compare the
// list to one expected file or to nothing, proving no partial or temporary file was left behind.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// The pair the writer takes as report text. The checks below show the first string lands in cell
// A1 and the second becomes the document title.
spreadsheet::ReportText reportText() {
  return {gbk("查询结果报表 By Veltor(www.veltor.cn)"), gbk("查询结果报表(2024-5-3)")};
}

TEST(SpreadsheetReport, TitleHeaderAndFormats) {
  TempFolder dir;
  // Twenty-eight columns, so the last header reaches column AB, past the A:Z range that gets
  // fitted widths. Row 2 is left empty.
  GridData grid = GridData::sized(3, 28);
  grid.setCell(0, 0, gbk("网站"));
  grid.setCell(0, 1, gbk("百度收录"));
  grid.setCell(0, 27, "AB");
  grid.setCell(1, 0, "example.com");
  grid.setCell(1, 1, "123");
  grid.setCell(1, 27, "far");
  const fs::path file = dir.path() / "report.xlsx";

  // ReportTable takes the row count, the column count and the flat row-major cell vector.
  const auto result =
      spreadsheet::writeReport(file, reportText(), {grid.rows, grid.cols, grid.cells});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{file});  // no temporary left
  const auto sheet = readXlsx(file);
  ASSERT_TRUE(sheet);

  EXPECT_EQ(sheet->title, "查询结果报表(2024-5-3)");
  EXPECT_EQ(sheet->text("A1"), "查询结果报表 By Veltor(www.veltor.cn)");
  // The title spans seven columns here although the grid has 28; the four-column test below also
  // expects the blanks B1:G1.
  EXPECT_EQ(sheet->merges, std::vector<std::string>{"A1:G1"});
  const auto& title = sheet->styles.at(static_cast<std::size_t>(sheet->cell("A1")->style));
  EXPECT_NE(title.font.find("<b/>"), std::string::npos);
  EXPECT_NE(title.font.find("<sz val=\"14\"/>"), std::string::npos);
  EXPECT_NE(title.alignment.find("horizontal=\"center\""), std::string::npos);
  EXPECT_NE(title.alignment.find("vertical=\"center\""), std::string::npos);

  // Grid row r on sheet row r + 2.
  EXPECT_EQ(sheet->text("A2"), "网站");
  EXPECT_EQ(sheet->text("B2"), "百度收录");
  EXPECT_EQ(sheet->text("AB2"), "AB");
  EXPECT_EQ(sheet->text("A3"), "example.com");
  // A cell with no t attribute is numeric in the sheet XML, and the reader reports it with an
  // empty type.
  EXPECT_EQ(sheet->cell("B3")->type, "");  // a count is stored as a number
  EXPECT_EQ(sheet->text("B3"), "123");
  EXPECT_EQ(sheet->cell("A4"), nullptr);  // the empty trailing row

  for (const char* ref : {"A2", "B2", "AB2"}) {
    const auto& header = sheet->styles.at(static_cast<std::size_t>(sheet->cell(ref)->style));
    EXPECT_NE(header.font.find("<b/>"), std::string::npos) << ref;
    EXPECT_NE(header.font.find("rgb=\"FF0000FF\""), std::string::npos) << ref;  // blue
  }
  const auto& data = sheet->styles.at(static_cast<std::size_t>(sheet->cell("A3")->style));
  EXPECT_NE(data.font.find("<sz val=\"10\"/>"), std::string::npos);
  EXPECT_EQ(data.font.find("<b/>"), std::string::npos);
  // Only the columns A:Z are in 10 pt and fitted.
  const auto& beyond = sheet->styles.at(static_cast<std::size_t>(sheet->cell("AB3")->style));
  EXPECT_EQ(beyond.font.find("<sz val=\"10\"/>"), std::string::npos);
  // Width keys are one-based column numbers, so 1 and 2 are A and B. Column A must fit the larger
  // of its data text at 10 pt and its header at 11 pt bold.
  EXPECT_TRUE(sheet->widths.count(1) && sheet->widths.count(2));
  // The library rounds widths to whole pixels.
  EXPECT_NEAR(sheet->widths.at(1),
              std::max(spreadsheet::fittedWidth("example.com", 10, false),
                       spreadsheet::fittedWidth(gbk("网站"), 11, true)),
              0.8);
  EXPECT_FALSE(sheet->widths.count(3));  // an empty column keeps the standard width
  // Column 28 is AB, which has text but lies beyond Z, so it gets no fitted width.
  EXPECT_FALSE(sheet->widths.count(28));
}

TEST(SpreadsheetReport, LargeTableIntactAndNeverAFormula) {
  TempFolder dir;
  // The loop fills rows 1 to 2498 and leaves the last row empty. Column D alternates "x" and empty
  // by row parity.
  constexpr int kRows = 2500;
  GridData grid = GridData::sized(kRows, 4);
  for (int c = 0; c < 4; ++c) grid.setCell(0, c, gbk("列") + std::to_string(c));
  for (int r = 1; r < kRows - 1; ++r) {
    grid.setCell(r, 0, std::to_string(r));
    grid.setCell(r, 1, "www.site" + std::to_string(r) + ".com");
    grid.setCell(r, 2, gbk("第") + std::to_string(r) + gbk("名"));
    grid.setCell(r, 3, r % 2 ? "x" : "");
  }
  // Formula-like text, tabs, XML special characters and padding overwrite some D cells, to check
  // that each survives as literal text.
  grid.setCell(7, 3, "=1+1");
  grid.setCell(8, 3, "=HYPERLINK(\"http://a\",\"b\")");
  grid.setCell(9, 3, "a\tb\t");
  grid.setCell(10, 3, "<&\"'>");
  grid.setCell(11, 3, "  padded  ");
  const fs::path file = dir.path() / "big.xlsx";
  const auto result =
      spreadsheet::writeReport(file, reportText(), {grid.rows, grid.cols, grid.cells});
  ASSERT_TRUE(result.ok) << result.error;
  const auto sheet = readXlsx(file);
  ASSERT_TRUE(sheet);

  // The writer strips tabs, so the expectation for that cell is changed to the stripped text
  // before comparing.
  grid.setCell(9, 3, "ab");           // tabs removed
  std::size_t expectedCells = 1 + 6;  // the title and the merged blanks B1:G1
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Grid row r sits on sheet row r + 2, below the title. For example, grid row 7, column 3 is
      // D9, the "=1+1" checked at the end.
      const std::string ref = columnName(c) + std::to_string(r + 2);
      const std::string& want = grid.cell(r, c);
      // An empty grid cell must produce no cell element at all, which the total count at the end
      // also relies on.
      if (want.empty()) {
        EXPECT_EQ(sheet->cell(ref), nullptr) << ref;
        continue;
      }
      ++expectedCells;
      const auto* cell = sheet->cell(ref);
      ASSERT_NE(cell, nullptr) << ref;
      ASSERT_EQ(cell->text, narrowToUtf8(want)) << ref;
      // The row numbers of column A are numbers; the rest is text.
      ASSERT_EQ(cell->type, c == 0 && r > 0 ? "" : "inlineStr") << ref;
      ASSERT_FALSE(cell->formula) << ref;
    }
  }
  // Equal counts prove no cells were written beyond the title, the merge blanks and the non-empty
  // grid cells.
  EXPECT_EQ(sheet->cells.size(), expectedCells);
  EXPECT_EQ(sheet->text("D9"), "=1+1");
}

TEST(SpreadsheetReport, PlainDecimalsAreNumbers) {
  struct Case {
    std::string text;
    bool number;
    std::string stored;  // what the sheet holds
  };
  // Accepted: an optional sign, no leading zero unless the number is 0, at most 15 digits, and
  // digits on both sides of any point. Exponents, separators, spaces, percent and hex stay text.
  const std::vector<Case> cases = {
      {"16776", true, "16776"},
      {"0", true, "0"},
      {"-12", true, "-12"},
      {"+7", true, "7"},
      {"3.25", true, "3.25"},
      {"0.5", true, "0.5"},
      {"123456789012345", true, "123456789012345"},
      {"1234567890123456", false, "1234567890123456"},  // beyond what a double keeps
      {"0123", false, "0123"},
      {"1e5", false, "1e5"},
      {"1.", false, "1."},
      {".5", false, ".5"},
      {"1,234", false, "1,234"},
      {"1 234", false, "1 234"},
      {" 12", false, " 12"},
      {"-", false, "-"},
      {"2026-12-13", false, "2026-12-13"},
      {"=1+1", false, "=1+1"},
      {"0x10", false, "0x10"},
      {"12%", false, "12%"},
  };
  TempFolder dir;
  GridData grid = GridData::sized(static_cast<int>(cases.size()) + 1, 1);
  // The header row holds a decimal to show that row 0 is never converted, whatever its content.
  grid.setCell(0, 0, "12");  // the header row stays text
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case is checked both through isPlainDecimal and through the written sheet, where case i
    // lands on row i + 3.
    EXPECT_EQ(spreadsheet::isPlainDecimal(cases[i].text), cases[i].number) << cases[i].text;
    grid.setCell(static_cast<int>(i) + 1, 0, cases[i].text);
  }
  const fs::path file = dir.path() / "numbers.xlsx";
  const auto result =
      spreadsheet::writeReport(file, reportText(), {grid.rows, grid.cols, grid.cells});
  ASSERT_TRUE(result.ok) << result.error;
  const auto sheet = readXlsx(file);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->cell("A2")->type, "inlineStr");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto* cell = sheet->cell("A" + std::to_string(i + 3));
    ASSERT_NE(cell, nullptr) << cases[i].text;
    EXPECT_EQ(cell->type, cases[i].number ? "" : "inlineStr") << cases[i].text;
    // A leading plus is dropped from the stored number, so "+7" reads back as "7". Rejected inputs
    // keep their exact text.
    EXPECT_EQ(cell->text, cases[i].stored) << cases[i].text;
    EXPECT_FALSE(cell->formula) << cases[i].text;
  }
}

TEST(SpreadsheetReport, FailuresLeaveNoFile) {
  TempFolder dir;
  const GridData grid = GridData::sized(3, 2);
  const spreadsheet::ReportTable table{grid.rows, grid.cols, grid.cells};

  // The parent folder "no" does not exist, so the write fails and returns a message.
  const auto missing = spreadsheet::writeReport(dir.path() / "no" / "r.xlsx", reportText(), table);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());

  // The cancel flag is set before the call, so the writer gives up without producing a report.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(spreadsheet::writeReport(dir.path() / "c.xlsx", reportText(), table, &cancel).ok);

  // This table claims 3 x 3 = 9 cells while the grid supplies only 6, so the mismatch is rejected.
  const spreadsheet::ReportTable shortTable{3, 3, grid.cells};
  EXPECT_FALSE(spreadsheet::writeReport(dir.path() / "s.xlsx", reportText(), shortTable).ok);
  // None of the three failures may leave a finished or temporary file behind.
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(SpreadsheetReport, FittedWidthFollowsTheWidestLine) {
  // An empty text measures 0. CJK characters count wider than ASCII, a smaller font is narrower
  // and bold is wider.
  EXPECT_EQ(spreadsheet::fittedWidth("", 11, false), 0.0);
  const double ascii = spreadsheet::fittedWidth("abcd", 11, false);
  EXPECT_GT(spreadsheet::fittedWidth(gbk("汉字汉字"), 11, false), ascii * 1.5);
  EXPECT_LT(spreadsheet::fittedWidth("abcd", 10, false), ascii);
  EXPECT_GT(spreadsheet::fittedWidth("abcd", 11, true), ascii);
  // CR and LF split lines without adding width. "abcd" is the widest line here, so the result
  // equals its single-line width.
  EXPECT_EQ(spreadsheet::fittedWidth("ab\r\nabcd\nab", 11, false), ascii);
  // However long the text, the width is capped at 255.
  EXPECT_EQ(spreadsheet::fittedWidth(std::string(1000, 'x'), 11, false), 255.0);
}

TEST(ClipboardTableText, EveryLineEndsWithATabAndCrLf) {
  // Every cell, the last included, is followed by a tab, and every row by CR LF. So 2 x 3 empty
  // cells give two lines of three tabs.
  EXPECT_EQ(clipboardTableText(GridData::sized(2, 3)), "\t\t\t\r\n\t\t\t\r\n");
  GridData grid = GridData::sized(3, 2);
  grid.setCell(0, 0, gbk("网站"));
  grid.setCell(0, 1, "PR");
  // Tabs inside a cell are removed so they cannot shift columns; this cell is pasted as "ab".
  grid.setCell(1, 0, "\ta\tb\t");
  grid.setCell(1, 1, "5");
  EXPECT_EQ(clipboardTableText(grid), gbk("网站") + "\tPR\t\r\nab\t5\t\r\n\t\t\r\n");
  // A default grid has no rows and produces empty text.
  EXPECT_EQ(clipboardTableText(GridData{}), "");
}

TEST(GridData, FromResultTableAndNormalise) {
  ResultTable table(3);
  table.setHeader({"a", "b", "c"});
  table.appendRow({"1", "2", "3"});
  // Only two widths are given for three columns, so the missing one is filled with
  // kDefaultColumnWidth.
  const GridData grid = gridDataFrom(table, {100, 50});
  // The grid has three rows although the table got a header and one data row; the third row reads
  // as empty.
  EXPECT_EQ(grid.rows, 3);
  EXPECT_EQ(grid.cols, 3);
  EXPECT_EQ(grid.widths, (std::vector<int>{100, 50, kDefaultColumnWidth}));
  EXPECT_EQ(grid.cell(0, 2), "c");
  EXPECT_EQ(grid.cell(1, 1), "2");
  EXPECT_EQ(grid.cell(2, 0), "");
  // Reads outside the grid, past the last row or at a negative column, return an empty string
  // instead of failing.
  EXPECT_EQ(grid.cell(3, 0), "");
  EXPECT_EQ(grid.cell(0, -1), "");

  GridData odd;
  odd.rows = 2;
  odd.cols = 2;
  odd.cells = {"x"};
  odd.widths = {1, 2, 3};
  // normalise pads cells with empty strings up to rows * cols (4 here) and cuts widths down to
  // cols (2).
  odd.normalise();
  EXPECT_EQ(odd.cells, (std::vector<std::string>{"x", "", "", ""}));
  EXPECT_EQ(odd.widths, (std::vector<int>{1, 2}));
}

TEST(SheetExport, ReportPathIsNewAndDated) {
  TempFolder dir;
  std::tm now{};
  now.tm_year = 124;
  now.tm_mon = 4;
  now.tm_mday = 3;
  now.tm_hour = 9;
  now.tm_min = 8;
  now.tm_sec = 7;
  // The name holds an eight-digit date and a six-digit time built from the std::tm, whose year
  // counts from 1900 and whose month counts from zero.
  const fs::path first = reportPath(dir.path(), now);
  EXPECT_EQ(first.filename(), "查询结果报表-20240503-090807.xlsx");
  std::ofstream(first).put('x');
  // With that name taken, the next call appends "(2)" before the extension rather than
  // overwriting.
  EXPECT_EQ(reportPath(dir.path(), now).filename(), "查询结果报表-20240503-090807(2).xlsx");
  EXPECT_EQ(reportTitle(), gbk("查询结果报表 By Veltor(www.veltor.cn)"));
}

// xdg-mime is looked up on PATH; a stand-in script answers for it.
TEST(SheetExport, AsksTheDesktopForAnXlsxApplication) {
  TempFolder dir;
  // PATH is saved so it can be restored after the test narrows it to the temporary folder.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path script = dir.path() / "xdg-mime";
  auto answer = [&](const std::string& body) {
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  };
  ::setenv("PATH", dir.path().c_str(), 1);
  EXPECT_FALSE(xlsxApplicationInstalled());  // not installed
  // The script prints a desktop file only when its third argument is the xlsx MIME type, so true
  // here means the query passes that type in that position.
  answer(
      "[ \"$3\" = application/vnd.openxmlformats-officedocument.spreadsheetml.sheet ] && "
      "echo calc.desktop");
  EXPECT_TRUE(xlsxApplicationInstalled());
  answer("echo");
  EXPECT_FALSE(xlsxApplicationInstalled());  // no default application
  // Output alone is not enough: a non-zero exit status also counts as no application.
  answer("echo calc.desktop; exit 3");
  EXPECT_FALSE(xlsxApplicationInstalled());
  ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(SheetExport, WorkerOutcomes) {
  TempFolder dir;
  auto grid = std::make_shared<const GridData>(GridData::sized(2, 2));
  // Runs one export and blocks until the completion callback fills the promise, failing if nothing
  // arrives within 30 seconds. The first lambda fixes what the availability probe answers.
  auto run = [&](const fs::path& folder, bool available) {
    SheetExportWorker worker;
    std::promise<SheetExportOutcome> done;
    auto outcome = done.get_future();
    EXPECT_TRUE(worker.start(
        grid, folder, [available] { return available; },
        [&done](SheetExportOutcome o) { done.set_value(std::move(o)); }));
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return outcome.get();
  };

  // Reports does not exist before the first run, so a Written outcome there shows that the worker
  // creates the folder.
  const fs::path reports = dir.path() / "Reports";
  // Written with or without an application for the file; the outcome says which.
  for (const bool available : {false, true}) {
    const SheetExportOutcome written = run(reports, available);
    ASSERT_EQ(written.kind, SheetExportOutcome::Kind::Written) << written.error;
    // openable only mirrors the probe's answer; the file is written either way.
    EXPECT_EQ(written.openable, available);
    EXPECT_EQ(written.file.parent_path(), reports);
    EXPECT_TRUE(readXlsx(written.file));
  }

  // A regular file named Blocked occupies the path, so the folder cannot be created and the worker
  // reports Failed with a message.
  std::ofstream(dir.path() / "Blocked").put('x');
  const SheetExportOutcome failed = run(dir.path() / "Blocked", true);
  EXPECT_EQ(failed.kind, SheetExportOutcome::Kind::Failed);
  EXPECT_FALSE(failed.error.empty());
}

}  // namespace
}  // namespace veltor
