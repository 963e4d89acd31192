#include "platform/spreadsheet.h"

#include "platform/safe_file.h"

#include "platform/charset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

namespace veltor::spreadsheet {
namespace {

constexpr int kFittedColumns = 26;  // A:Z
constexpr double kDefaultPoints = 11.0;
constexpr double kDataPoints = 10.0;
constexpr double kMaxWidth = 255.0;

// Narrow text without its tabs, as UTF-8 for the library; plain ASCII skips the converter.
std::string cellText(std::string_view narrowText) {
  bool ascii = true;
  bool tabs = false;
  for (const char c : narrowText) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c == '\t') tabs = true;
  }
  std::string text;
  if (tabs) {
    text.reserve(narrowText.size());
    for (const char c : narrowText)
      if (c != '\t') text.push_back(c);
  } else {
    text.assign(narrowText);
  }
  return ascii ? text : narrowToUtf8(text);
}

// The value of a plain decimal text, whatever the process locale says about the decimal point.
double decimalValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

ReportResult failure(std::string message) { return ReportResult{false, std::move(message)}; }

// The report is on disk before it takes its final name, so a crash never leaves half a file there.
bool syncToDisk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Owns the workbook until it is closed; closing writes the file, so a failed write closes it and
// removes what was written.
class Workbook final {
 public:
  Workbook(const std::filesystem::path& file, lxw_workbook_options& options)
      : m_file(file), m_book(workbook_new_opt(file.c_str(), &options)) {}
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook() {
    if (!m_book) return;
    workbook_close(m_book);
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
  }

  lxw_workbook* get() const { return m_book; }
  lxw_error close() { return workbook_close(std::exchange(m_book, nullptr)); }

 private:
  std::filesystem::path m_file;
  lxw_workbook* m_book;
};

}  // namespace

bool isPlainDecimal(std::string_view text) {
  constexpr std::size_t kMaxDigits = 15;  // what a double keeps exactly
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t intStart = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  const std::size_t intDigits = at - intStart;
  if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return false;
  std::size_t fractionDigits = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t fractionStart = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    fractionDigits = at - fractionStart;
    if (fractionDigits == 0) return false;
  }
  return at == text.size() && intDigits + fractionDigits <= kMaxDigits;
}

double fittedWidth(std::string_view narrowText, double fontPoints, bool bold) {
  // One unit is the width of a digit of the default font; a double-byte (GBK) character is about
  // two of them.
  double widest = 0.0;
  double line = 0.0;
  for (std::size_t i = 0; i < narrowText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(narrowText[i]);
    if (byte == '\n') {
      widest = std::max(widest, line);
      line = 0.0;
    } else if (byte == '\r' || byte == '\t') {
      continue;
    } else if (byte >= 0x81 && i + 1 < narrowText.size()) {
      line += 2.1;
      ++i;
    } else {
      line += 1.0;
    }
  }
  widest = std::max(widest, line);
  if (widest == 0.0) return 0.0;
  const double scale = fontPoints / kDefaultPoints * (bold ? 1.08 : 1.0);
  return std::min(widest * scale + 1.0, kMaxWidth);
}

ReportResult writeReport(const std::filesystem::path& file, const ReportText& text,
                         const ReportTable& table, const std::atomic<bool>* cancel) {
  if (table.rows < 0 || table.columns < 0 ||
      table.cells.size() <
          static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.columns))
    return failure("the table holds fewer cells than its rows and columns");
  if (static_cast<long long>(table.rows) + 1 > LXW_ROW_MAX)
    return failure("the table has more rows than a sheet");
  if (table.columns > LXW_COL_MAX) return failure("the table has more columns than a sheet");

  // The report is written under a fresh name of its own, created here so that a symlink or a
  // file planted at a name known in advance is never what the library opens.
  std::filesystem::path part;
  const int partFd = createTemporaryBeside(file, part);
  if (partFd < 0)
    return failure("cannot create the workbook " + file.string() + ": " +
                   writeRefusalReason(errno));
  // A report is for sharing, unlike the private temporary it starts as.
  [[maybe_unused]] const int shared = ::fchmod(partFd, 0644);
  ::close(partFd);
  // Rows go to disk as they are written: a 100 000-row table stays within a few megabytes.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  Workbook book(part, options);
  if (!book.get()) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return failure("cannot create the workbook " + part.string());
  }

  const std::string documentTitle = narrowToUtf8(text.documentTitle);
  lxw_doc_properties properties{};
  properties.title = const_cast<char*>(documentTitle.c_str());
  workbook_set_properties(book.get(), &properties);

  lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
  lxw_format* titleFormat = workbook_add_format(book.get());
  format_set_bold(titleFormat);
  format_set_font_size(titleFormat, 14);
  format_set_align(titleFormat, LXW_ALIGN_CENTER);
  format_set_align(titleFormat, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* headerFormat = workbook_add_format(book.get());
  format_set_bold(headerFormat);
  format_set_font_color(headerFormat, LXW_COLOR_BLUE);
  lxw_format* dataFormat = workbook_add_format(book.get());
  format_set_font_size(dataFormat, kDataPoints);
  if (!sheet || !titleFormat || !headerFormat || !dataFormat)
    return failure("cannot create the sheet");

  // The library writes rows strictly in order: each row's format comes before its cells, and
  // nothing goes back to an earlier row.
  lxw_error error = worksheet_set_row(sheet, 0, 18.75, titleFormat);
  if (error == LXW_NO_ERROR)
    error = worksheet_merge_range(sheet, 0, 0, 0, 6, cellText(text.title).c_str(), titleFormat);
  if (error == LXW_NO_ERROR && table.rows > 0)
    error = worksheet_set_row(sheet, 1, LXW_DEF_ROW_HEIGHT, headerFormat);
  if (error != LXW_NO_ERROR) return failure(lxw_strerror(error));

  std::vector<double> widths(static_cast<std::size_t>(std::min(table.columns, kFittedColumns)));
  for (int row = 0; row < table.rows; ++row) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return failure("cancelled");
    const bool header = row == 0;
    const auto sheetRow = static_cast<lxw_row_t>(row + 1);
    for (int column = 0; column < table.columns; ++column) {
      const std::string& cell =
          table.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(table.columns) +
                      static_cast<std::size_t>(column)];
      if (cell.empty()) continue;
      const bool fitted = column < kFittedColumns;
      lxw_format* format = header ? headerFormat : (fitted ? dataFormat : nullptr);
      const auto sheetColumn = static_cast<lxw_col_t>(column);
      error = !header && isPlainDecimal(cell)
                  ? worksheet_write_number(sheet, sheetRow, sheetColumn, decimalValue(cell), format)
                  : worksheet_write_string(sheet, sheetRow, sheetColumn, cellText(cell).c_str(),
                                           format);
      if (error != LXW_NO_ERROR) return failure(lxw_strerror(error));
      if (fitted) {
        double& width = widths[static_cast<std::size_t>(column)];
        width = std::max(width, fittedWidth(cell, header ? kDefaultPoints : kDataPoints, header));
      }
    }
  }
  // A column without text keeps the standard width, as fitting an empty column does.
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (widths[column] <= 0.0) continue;
    const auto col = static_cast<lxw_col_t>(column);
    error = worksheet_set_column(sheet, col, col, widths[column], nullptr);
    if (error != LXW_NO_ERROR) return failure(lxw_strerror(error));
  }

  error = book.close();
  std::error_code fileError;
  if (error != LXW_NO_ERROR) {
    std::filesystem::remove(part, fileError);
    return failure(lxw_strerror(error));
  }
  if (!syncToDisk(part)) {
    std::filesystem::remove(part, fileError);
    return failure("cannot flush the report to disk: " + part.string());
  }
  std::filesystem::rename(part, file, fileError);
  if (fileError) {
    std::filesystem::remove(part, fileError);
    return failure("cannot move the report into place: " + file.string());
  }
  return ReportResult{true, {}};
}

}  // namespace veltor::spreadsheet
