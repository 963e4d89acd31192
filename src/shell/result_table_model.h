#pragma once

// A live grid's table model over the ResultTable its workers fill, in the grids' own shape: model
// row 0 is the header row (which the view may hide and show in its header), model row r + 1 is the
// table's data row r, and one empty row follows the last data row. refresh(), run by the
// panel's LiveLink drain, turns the table's changes since the last call into one dataChanged over
// the changed rows, inserted rows when rows were only appended, or a reset when the table was
// reshaped otherwise. Counts are those of the last refresh, so the view never sees a row that the
// model has not announced.

#include <QAbstractTableModel>

#include <functional>
#include <optional>
#include <string>

namespace veltor {

class ResultTable;

class ResultTableModel final : public QAbstractTableModel {
 public:
  explicit ResultTableModel(ResultTable& table, QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ResultTableModel)

  ResultTable& table() const { return m_table; }

  // The table's data row that model row MODELROW shows; -1 for the header row, the trailing
  // empty row and rows outside the model.
  int tableRow(int modelRow) const {
    return modelRow >= 1 && modelRow < m_rows - 1 ? modelRow - 1 : -1;
  }
  // The model row that shows the table's data row TABLEROW.
  static constexpr int modelRow(int tableRow) { return tableRow + 1; }

  // Applies the table's changes (the LiveLink drain of the table calls this).
  void refresh();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::string headerCell(int column) const;

  ResultTable& m_table;
  int m_rows = 0;
  int m_columns = 0;
};

}  // namespace veltor
