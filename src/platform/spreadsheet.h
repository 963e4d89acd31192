#pragma once

// The spreadsheet report of the result grid window as an .xlsx file: the title merged over A1:G1
// (centred, 14 pt bold), the table from sheet row 2 (its header row bold and blue, the rows below
// in 10 pt), and the columns A:Z sized to their text. A cell whose whole text is a plain decimal
// number is stored as a number, so the counts can be sorted and summed; every other cell is stored
// as text, never as a formula, so a page text that starts with "=" cannot become a live formula in
// the user's spreadsheet. Plain C++ over libxlsxwriter.

#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace veltor::spreadsheet {

// ROWS x COLUMNS cells of narrow text, row by row; table row 0 is the header row.
struct ReportTable {
  int rows = 0;
  int columns = 0;
  std::span<const std::string> cells;
};

struct ReportResult {
  bool ok = false;
  std::string error;  // a diagnostic for logs and tests, empty when ok
};

struct ReportText {
  std::string title;          // narrow; cell A1
  std::string documentTitle;  // narrow; the workbook's title property
};

// Writes the report to FILE through a temporary file beside it that is renamed over FILE once
// complete; on failure nothing is left behind. Tabs are removed from the cells. Table row r lands
// on sheet row r + 2. CANCEL, when given, is read between rows and ends the write unsuccessfully.
ReportResult writeReport(const std::filesystem::path& file, const ReportText& text,
                         const ReportTable& table, const std::atomic<bool>* cancel = nullptr);

// True when TEXT is a plain decimal number that a double holds exactly as written: an optional
// sign, digits without a leading zero (a lone "0" is fine), an optional "." and fraction digits,
// at most 15 digits in all. "0123", "1e5", "1,234", " 12", "1." and dates are not.
bool isPlainDecimal(std::string_view text);

// The width, in the spreadsheet's character units, that fits a narrow text at FONT_POINTS (the
// sheet's default font is 11 pt); the widest line of a multi-line text counts.
double fittedWidth(std::string_view narrowText, double fontPoints, bool bold);

}  // namespace veltor::spreadsheet
