#pragma once

// A thread-safe grid of narrow-text cells: rows 0 to rowCount() - 1 are data rows, and the column
// captions are kept beside them (header()), never as a row. Workers write cells and claim rows;
// the window's table model reads it, draws the header row and the empty row after the last data
// row the grids show, and is told of changes at most once per batch of writes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace veltor {

struct TableChanges {
  bool reshaped = false;     // rows or columns were added or removed: reread everything
  bool appendedOnly = true;  // when reshaped: only by appendRow, so the old rows kept their place
  bool header = false;       // the column captions changed
  int firstRow = -1;         // the data rows whose cells changed, inclusive; -1 when none
  int lastRow = -1;
};

class ResultTable final {
 public:
  explicit ResultTable(int columns = 1);
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  // Data rows only.
  int rowCount() const;
  int columnCount() const;
  std::string cell(int row, int column) const;
  std::vector<std::string> row(int row) const;
  // The column captions, one per column.
  std::vector<std::string> header() const;
  // A copy of every data row's cells, row by row (no header).
  std::vector<std::vector<std::string>> snapshot() const;

  // Why the cell is absent ("X" after a failed request, …; platform/request_log.h), as the worker
  // that wrote it could tell; empty for a present cell or when nothing explains it.
  std::string reason(int row, int column) const;

  // The mark the writer gave the cell with its value (a feature's problem value, …): what the
  // feature's colours and lists follow, never read back from the text.
  bool marked(int row, int column) const;
  // The marked cells as {row, column}, in no order.
  std::vector<std::pair<int, int>> markedCells() const;

  // Cells outside the grid are ignored. An absent value written on a worker thread keeps the
  // reason its requests give. A cell written without MARKED loses its mark.
  void setCell(int row, int column, std::string text, bool marked = false);
  // "X" with a reason the writer knows better than its requests do.
  void setAbsent(int row, int column, std::string reason);
  void setHeader(std::vector<std::string> header);
  // No data rows left; the header is kept.
  void clearRows();
  // ROWS data rows (empty ones added, the last ones dropped) of COLUMNS cells; the header is kept.
  void setSize(int rows, int columns);
  // Adds a data row holding CELLS; returns its index.
  int appendRow(std::vector<std::string> cells);

  // Rows are shared between workers by claiming: each call hands out the next row from 0 to
  // rowCount() - 1 once, or -1 when none is left. resetClaims() starts again at row 0.
  int claimRow();
  void resetClaims();

  TableChanges takeChanges();
  // Called on the writer's thread when a change arrives and none is waiting to be drained.
  void setNotifier(std::function<void()> notifier);

 private:
  // ROW -1: no data row changed.
  void touched(std::unique_lock<std::mutex>& lock, int row, bool reshaped, bool appended = false);

  void keepReason(int row, int column, std::string reason);
  static std::uint64_t cellKey(int row, int column) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(column);
  }

  mutable std::mutex m_mutex;
  int m_columns;
  std::vector<std::string> m_header;
  std::vector<std::vector<std::string>> m_rows;
  std::unordered_map<std::uint64_t, std::string> m_reasons;  // few: only absent cells
  std::unordered_set<std::uint64_t> m_marks;                 // few: only marked cells
  int m_nextClaim = 0;
  TableChanges m_changes;
  bool m_pending = false;
  std::function<void()> m_notifier;
};

}  // namespace veltor
