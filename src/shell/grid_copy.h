#pragma once

// A copy of a result grid as the result grid window holds it, and the one routine through which
// every feature puts a grid into that window: row count, column count, column widths and every
// cell, header row included. The window's caption is left to the feature.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTableView;

namespace veltor {

class ResultTable;
class TfrmGrid;

inline constexpr int kDefaultColumnWidth = 64;
// The maker's web site, named in the clipboard footer and the report title.
inline constexpr std::string_view kMakerSiteName = "www.veltor.cn";

// Cells are narrow text; row 0 is the header row, and like the feature grids the last row is
// usually an empty trailing row, copied and exported like any other.
struct GridData {
  int rows = 0;
  int cols = 0;
  std::vector<int> widths;         // pixels, one per column
  std::vector<std::string> cells;  // rows x cols, row by row
  // The cells the feature marked (ResultTable::marked), rows x cols like CELLS; empty when none
  // is.
  std::vector<bool> marks;

  // ROWS x COLS empty cells, every column of the default width.
  static GridData sized(int rows, int cols);
  // Empty text outside the grid.
  const std::string& cell(int row, int column) const;
  void setCell(int row, int column, std::string text);
  bool marked(int row, int column) const;
  void setMarked(int row, int column);
  // Makes widths and cells agree with rows and cols: missing cells empty, missing widths default.
  void normalise();
};

// Every cell of TABLE with the column widths of its view (missing widths take the default).
GridData gridDataFrom(const ResultTable& table, std::vector<int> widths);
// The column widths a feature's grid shows.
std::vector<int> columnWidths(const QTableView& view);

// Widens each column of VIEW so that every text of GRID shows whole in the view's font (row 0 in
// its header's font), never below the column's present width nor beyond a wide screen's half; a
// longer value is drawn with "…" and shown whole in its tip.
void fitColumnsToContent(QTableView& view, const GridData& grid);

// The clipboard table text: one line per row from row 0 to the last, each cell without its tabs
// and followed by one tab, every line ended by CR LF.
std::string clipboardTableText(const GridData& grid);

// The colours a grid's own value rule gives a cell (grid_window.h).
struct CellRuleColours;
using GridValueRule = std::function<CellRuleColours(const GridData& grid, int row, int column)>;

// Shows WINDOW (maximised, in front) holding GRID, its cells coloured by RULE when given.
void copyGridToWindow(TfrmGrid& window, GridData grid, GridValueRule rule = {});
void copyGridToWindow(TfrmGrid& window, const ResultTable& table, std::vector<int> widths,
                      GridValueRule rule = {});

}  // namespace veltor
