#pragma once

// The result grid window TfrmGrid "超级表格": a large, resizable copy of a feature's result grid
// that the user copies to the clipboard as tab-separated text or exports as a spreadsheet report.
// Features fill it through copyGridToWindow (grid_copy.h).

#include "shell/grid_copy.h"
#include "shell/live.h"
#include "shell/sheet_export.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QTableView;

namespace veltor {

class UiBridge;

// Colours (0x00BBGGRR) that a grid's value rules give a cell; what is unset keeps the common
// look's colour. The header and selection colours of the common look come after these and win.
struct CellRuleColours {
  std::optional<std::uint32_t> background;
  std::optional<std::uint32_t> text;
};

// A grid's own value rule, passed by the feature that fills the window: the colours of the cell
// ROW, COLUMN of GRID.
using GridValueRule = std::function<CellRuleColours(const GridData& grid, int row, int column)>;

// The grid data as a table model: model row r is grid row r (row 0 the header row, which the
// window shows in the horizontal header so that it stays in view and sizes the columns).
class GridModel final : public QAbstractTableModel {
 public:
  explicit GridModel(QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(GridModel)

  void setGrid(std::shared_ptr<const GridData> grid);
  const std::shared_ptr<const GridData>& grid() const { return m_grid; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::shared_ptr<const GridData> m_grid;
};

// The header row (grid row 0) in the header colours of the common look; its section borders
// size the columns.
class GridHeaderView final : public QHeaderView {
 public:
  explicit GridHeaderView(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(GridHeaderView)

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class TfrmGrid final : public QWidget {
  Q_OBJECT

 public:
  // Reports go to PROGRAM_FOLDER/Reports. HANDLER says whether an application opens .xlsx files
  // and opens the report; the desktop's by default.
  TfrmGrid(UiBridge& ui, std::filesystem::path programFolder,
           SheetHandler handler = desktopSheetHandler(), QWidget* parent = nullptr);
  ~TfrmGrid() override;
  Q_DISABLE_COPY_MOVE(TfrmGrid)

  // xlsxApplicationInstalled, and the desktop's default handler to open the report.
  static SheetHandler desktopSheetHandler();

  QFrame* Shape1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Shape2 = nullptr;
  QFrame* StringGridB = nullptr;
  QTableView* StringGrid = nullptr;
  QPushButton* OutToCB = nullptr;
  QPushButton* OutToExcel = nullptr;

  // Replaces rows, columns, widths and cells, and the value rule of the cells (none by default);
  // use copyGridToWindow to also show the window.
  void setGrid(GridData grid, GridValueRule rule = {});
  const GridData& grid() const { return *m_grid; }
  GridModel& model() { return *m_model; }

  // The colours the grid's value rule gives a cell of StringGrid (none without a rule, and after
  // the window was closed). The grid-look delegate asks this.
  CellRuleColours cellRuleColours(const QModelIndex& index) const;
  bool hasValueRule() const { return static_cast<bool>(m_rule); }

  bool exportRunning() const { return m_exporting; }

 public slots:
  void OutToCBClick();
  void OutToExcelClick();

 signals:
  // The export ended, whichever way, and the window is idle again.
  void exportFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildControls();
  void FormResize();
  void FormClose();
  void finishExport(SheetExportOutcome outcome);
  void endBusy();
  void restoreExportButton();

  UiBridge& m_ui;
  std::filesystem::path m_programFolder;
  SheetHandler m_handler;
  std::shared_ptr<const GridData> m_grid;
  GridValueRule m_rule;
  GridModel* m_model = nullptr;
  bool m_exporting = false;
  bool m_busyCursor = false;
  // The export's outcome comes back through the mailbox; the worker is declared last so that it
  // is joined first.
  Mailbox m_mailbox;
  SheetExportWorker m_export;
};

}  // namespace veltor
