/*
 * Adapts a ResultTable to Qt's model with the header at model row 0 and an empty row after the
 * data. refresh takes the table's changes and announces them as a reset, an insertion or
 * dataChanged. rowCount and columnCount answer only from the counts recorded at the last refresh,
 * while data reads cells live from the table.
 */
#include "shell/result_table_model.h"

#include "core/result_table.h"
#include "shell/qt_bridge.h"

#include <algorithm>

namespace veltor {
namespace {

// The header row above the data rows and the empty row after them.
int shownRows(int dataRows) { return dataRows + 2; }

}  // namespace

ResultTableModel::ResultTableModel(ResultTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table) {
  // Pending changes are discarded because the counts taken next already include them.
  m_table.takeChanges();
  m_rows = shownRows(m_table.rowCount());
  m_columns = m_table.columnCount();
}

void ResultTableModel::refresh() {
  const TableChanges changes = m_table.takeChanges();
  const int rows = shownRows(m_table.rowCount());
  const int columns = m_table.columnCount();
  if (changes.reshaped) {
    // Anything other than appended rows with an unchanged column count, such as removed rows,
    // needs a reset; after a reset the view rereads everything, so nothing more is announced.
    if (!changes.appendedOnly || columns != m_columns || rows < m_rows) {
      beginResetModel();
      m_rows = rows;
      m_columns = columns;
      endResetModel();
      return;
    }
    if (rows > m_rows) {
      // With 3 data rows m_rows is 5; two appended rows make 7 and insert model rows 5 and 6.
      beginInsertRows({}, m_rows, rows - 1);
      m_rows = rows;
      endInsertRows();
    }
  }
  // The header row is model row 0, data row r is model row r + 1.
  int first = changes.firstRow < 0 ? -1 : modelRow(changes.firstRow);
  int last = changes.lastRow < 0 ? -1 : modelRow(changes.lastRow);
  if (changes.header) {
    first = 0;
    // A header change widens the span to start at model row 0, which also refreshes the view's
    // horizontal header below.
    last = std::max(last, 0);
  }
  if (first < 0 || m_columns == 0) return;
  // Clamped to the rows the model has announced, so a change reported past m_rows never reaches
  // the view.
  first = std::min(first, m_rows - 1);
  last = std::min(last, m_rows - 1);
  if (first > last || first < 0) return;
  emit dataChanged(index(first, 0), index(last, m_columns - 1), {Qt::DisplayRole, Qt::ToolTipRole});
  if (first == 0) emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_rows;
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_columns;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Model row 0 gives the header text for both the display and the tip role.
  if (index.row() == 0) return toQString(headerCell(index.column()));
  const int row = index.row() - 1;  // past the last data row: the trailing row, empty
  if (role == Qt::DisplayRole) return toQString(m_table.cell(row, index.column()));
  // The tip tells why an absent value is absent, or shows a value a narrow column cuts off.
  const std::string reason = m_table.reason(row, index.column());
  if (!reason.empty()) return toQString(reason);
  return toQString(m_table.cell(row, index.column()));
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= m_columns) return {};
    return toQString(headerCell(section));
  }
  return section;
}

std::string ResultTableModel::headerCell(int column) const {
  std::vector<std::string> header = m_table.header();
  if (column < 0 || column >= static_cast<int>(header.size())) return {};
  return std::move(header[static_cast<std::size_t>(column)]);
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace veltor
