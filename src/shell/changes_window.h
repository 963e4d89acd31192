#pragma once

// The "变化" view: the moves of a run (the newest, or one chosen from the recent runs) against
// each figure's value in the run before, as the store reads them: "X" first, then positions,
// counts, new values and changed texts, each by the size of the move.

#include "store/run_database.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;

namespace veltor {

// The moves as a table: 域名 关键词 项目 之前 现在 变化 幅度 原因.
class ChangesModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Domain, Keyword, Lookup, Before, After, MoveColumn, Share, Reason, ColumnCount };

  explicit ChangesModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  Q_DISABLE_COPY_MOVE(ChangesModel)

  void setMoves(std::vector<Move> moves);
  const std::vector<Move>& moves() const { return m_moves; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Move> m_moves;
};

class ChangesWindow final : public QDialog {
  Q_OBJECT

 public:
  // How a run is named in the list (UTF-8); the opener knows the features' and sources' words.
  using RunNamer = std::function<std::string(const RunSummary&)>;
  ChangesWindow(StoreLocation database, RunNamer namer, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ChangesWindow)

  // Reads the recent runs again and shows the newest.
  void refresh();
  // Shows the moves of RUN.
  void showRun(std::int64_t run);

  QComboBox* runList = nullptr;
  QTableView* movesView = nullptr;
  QLabel* summary = nullptr;
  ChangesModel* model() const { return m_model; }

 private:
  const StoreLocation m_database;
  RunNamer m_namer;
  ChangesModel* m_model = nullptr;
};

}  // namespace veltor
