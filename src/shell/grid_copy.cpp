/*
 * Moves result tables into the grid window. GridData keeps rows × cols cells in one row-major
 * vector of narrow strings, with a parallel mark vector used only once something is marked, and
 * one width per column. gridDataFrom snapshots a ResultTable with its header as row 0 and an empty
 * trailing row. copyGridToWindow hands that data to TfrmGrid and brings the window up maximised.
 * fitColumnsToContent widens a view's columns to fit their texts, and clipboardTableText writes
 * the grid as tab-separated lines.
 */
#include "shell/grid_copy.h"

#include "core/result_table.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/qt_bridge.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace veltor {
namespace {

// Row-major: in a 3-column grid, row 2, column 1 is 2 × 3 + 1 = 7; row ROWS, column 0 gives the
// total cell count.
std::size_t cellIndex(int row, int column, int cols) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
         static_cast<std::size_t>(column);
}

// The widest a column grows to fit its values.
constexpr int kMaxFittedWidth = 640;
// Up to this many rows every cell is measured; a larger grid measures the longest texts of each
// column (a narrow text's bytes grow with its width: two for a Chinese character, one for Latin).
constexpr int kMeasuredRows = 4000;
// In a grid of more than kMeasuredRows rows, only this many non-empty cells of each column, those
// with the most bytes, are measured.
constexpr std::size_t kLongestMeasured = 48;

}  // namespace

GridData GridData::sized(int rows, int cols) {
  GridData grid;
  grid.rows = rows;
  grid.cols = cols;
  // Clamps negative sizes to zero and fills the cells with empty strings and the widths with
  // kDefaultColumnWidth.
  grid.normalise();
  return grid;
}

const std::string& GridData::cell(int row, int column) const {
  static const std::string empty;
  // Out-of-range reads return a shared empty string; the size check also covers a cells vector
  // shorter than rows × cols before normalise.
  if (row < 0 || row >= rows || column < 0 || column >= cols) return empty;
  const std::size_t at = cellIndex(row, column, cols);
  return at < cells.size() ? cells[at] : empty;
}

void GridData::setCell(int row, int column, std::string text) {
  if (row < 0 || row >= rows || column < 0 || column >= cols) return;
  const std::size_t at = cellIndex(row, column, cols);
  if (at < cells.size()) cells[at] = std::move(text);
}

bool GridData::marked(int row, int column) const {
  if (row < 0 || row >= rows || column < 0 || column >= cols) return false;
  const std::size_t at = cellIndex(row, column, cols);
  return at < marks.size() && marks[at];
}

void GridData::setMarked(int row, int column) {
  if (row < 0 || row >= rows || column < 0 || column >= cols) return;
  // The mark vector stays empty until the first mark, then grows to rows × cols, with every other
  // cell false.
  marks.resize(cellIndex(rows, 0, cols));
  marks[cellIndex(row, column, cols)] = true;
}

void GridData::normalise() {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  cells.resize(cellIndex(rows, 0, cols));
  // An empty mark vector means no marks, so it is resized only once it is in use.
  if (!marks.empty()) marks.resize(cells.size());
  widths.resize(static_cast<std::size_t>(cols), kDefaultColumnWidth);
}

GridData gridDataFrom(const ResultTable& table, std::vector<int> widths) {
  std::vector<std::string> header = table.header();
  std::vector<std::vector<std::string>> rows = table.snapshot();
  GridData grid;
  // The header row, the data rows and the empty row that follows them, as the grid shows them.
  grid.rows = static_cast<int>(rows.size()) + 2;
  grid.cols = static_cast<int>(header.size());
  grid.widths = std::move(widths);
  grid.cells.reserve(cellIndex(grid.rows, 0, grid.cols));
  std::move(header.begin(), header.end(), std::back_inserter(grid.cells));
  for (auto& row : rows) {
    // Pads or cuts each data row to the header's width, so every row starts at a multiple of cols.
    row.resize(static_cast<std::size_t>(grid.cols));
    std::move(row.begin(), row.end(), std::back_inserter(grid.cells));
  }
  grid.normalise();  // the trailing row's cells
  // Row 0 of the copy is the header.
  for (const auto& [row, column] : table.markedCells()) grid.setMarked(row + 1, column);
  return grid;
}

std::vector<int> columnWidths(const QTableView& view) {
  std::vector<int> widths;
  const int count = view.horizontalHeader()->count();
  widths.reserve(static_cast<std::size_t>(count));
  for (int column = 0; column < count; ++column) widths.push_back(view.columnWidth(column));
  return widths;
}

void fitColumnsToContent(QTableView& view, const GridData& grid) {
  const QFontMetrics cellMetrics = view.fontMetrics();
  const QFontMetrics headerMetrics = view.horizontalHeader()->fontMetrics();
  // Only columns that exist in both the data and the view are fitted.
  const int columns = std::min(grid.cols, view.horizontalHeader()->count());
  std::vector<int> rows;
  for (int column = 0; column < columns; ++column) {
    const int present = view.columnWidth(column);
    int needed = 0;
    // The header text is measured in the header's font, the body cells in the view's font.
    if (grid.rows > 0) needed = cellWidthFor(headerMetrics, toQString(grid.cell(0, column)));
    rows.clear();
    for (int row = 1; row < grid.rows; ++row) {
      if (!grid.cell(row, column).empty()) rows.push_back(row);
    }
    if (grid.rows > kMeasuredRows && rows.size() > kLongestMeasured) {
      auto longer = [&](int a, int b) {
        return grid.cell(a, column).size() > grid.cell(b, column).size();
      };
      // Partially orders the rows so the 48 with the longest byte strings come first, in no set
      // order, and the rest are dropped.
      std::nth_element(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kLongestMeasured),
                       rows.end(), longer);
      rows.resize(kLongestMeasured);
    }
    for (int row : rows) {
      needed = std::max(needed, cellWidthFor(cellMetrics, toQString(grid.cell(row, column))));
      // Stops early once the cap is reached; no later cell can raise the result.
      if (needed >= kMaxFittedWidth) break;
    }
    needed = std::min(needed, kMaxFittedWidth);
    // Columns only grow: a column that is already wider keeps its width.
    if (needed > present) view.setColumnWidth(column, needed);
  }
}

std::string clipboardTableText(const GridData& grid) {
  std::string text;
  std::size_t size = 0;
  for (const std::string& cell : grid.cells) size += cell.size() + 1;
  // Room for each cell and its tab, plus CR LF for each row.
  text.reserve(size + static_cast<std::size_t>(grid.rows) * 2);
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.cols; ++column) {
      for (const char c : grid.cell(row, column))
        if (c != '\t') text.push_back(c);
      text.push_back('\t');
    }
    text.append("\r\n");
  }
  return text;
}

void copyGridToWindow(TfrmGrid& window, GridData grid, GridValueRule rule) {
  window.setGrid(std::move(grid), std::move(rule));
  window.showMaximized();
  window.raise();
  window.activateWindow();
}

void copyGridToWindow(TfrmGrid& window, const ResultTable& table, std::vector<int> widths,
                      GridValueRule rule) {
  copyGridToWindow(window, gridDataFrom(table, std::move(widths)), std::move(rule));
}

}  // namespace veltor
