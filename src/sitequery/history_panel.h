#pragma once

// The inclusion history view (KPanel7): the dated records of one domain from History.dat in a
// banded grid, newest first, with export to the large grid window and deletion of a domain's
// records. Runs on the window thread only; the reading and repair are history.h.

#include "shell/grid_copy.h"

#include <QWidget>

#include <filesystem>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;

namespace veltor {

class GridModel;
class TfrmGrid;
class UiBridge;

class HistoryPanel final : public QWidget {
  Q_OBJECT

 public:
  // FOLDER is the program folder that holds History.dat.
  HistoryPanel(std::filesystem::path folder, UiBridge& ui, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(HistoryPanel)

  QLabel* Label18 = nullptr;
  QComboBox* in_slhis = nullptr;
  QPushButton* cmdslHisChk = nullptr;
  QPushButton* cmdslHisEpt = nullptr;
  QPushButton* cmdslHisCln = nullptr;
  QPushButton* cmdBack1 = nullptr;
  QFrame* slHisGridB = nullptr;
  QTableView* slHisGrid = nullptr;

  // The large result grid that cmdslHisEpt fills.
  void setResultWindow(TfrmGrid* grid) { m_gridWindow = grid; }
  // Asks before a deletion; a question box with OK and Cancel unless replaced (tests).
  void setConfirm(std::function<bool(const QString& text)> confirm) {
    m_confirm = std::move(confirm);
  }

  // The grid as it stands: heading row, the records, the empty row; the current column widths.
  GridData gridData() const;

  // Opening the view from the site query: the site query's domain text into in_slhis, the list
  // of every domain of History.dat, and the records of the domain when the text is not empty.
  void open(const QString& siteQueryDomain);

 public slots:
  void cmdslHisChkClick();
  void in_slhisSelect();
  void cmdslHisClnClick();
  void cmdslHisEptClick();

 signals:
  // cmdBack1: back to the site query view.
  void backRequested();

 private:
  std::filesystem::path historyFile() const;
  void showGrid(GridData grid);
  GridData emptyGrid() const;
  void setDomainList(const std::vector<std::string>& sections);

  const std::filesystem::path m_folder;
  UiBridge& m_ui;
  TfrmGrid* m_gridWindow = nullptr;
  std::function<bool(const QString&)> m_confirm;
  GridModel* m_model = nullptr;
  GridData m_grid;
};

}  // namespace veltor
