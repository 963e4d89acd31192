/*
 * Shows the History.dat records of the domain typed or chosen in in_slhis as a banded grid. open
 * fills the combo box from the file's sections and queries at once. cmdslHisChkClick builds a grid
 * with the heading in row 0, the records from row 1 and an empty last row, and hands it to
 * showGrid. showGrid keeps that grid in m_grid, which gridData exports, and hides row 0, so the
 * heading shows only through BandedHeaderView. Deletion erases a section, empties the grid and
 * reloads the domain list.
 */
#include "sitequery/history_panel.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "shell/design_layout.h"
#include "shell/grid_look.h"
#include "shell/grid_window.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"
#include "sitequery/history.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace veltor {
namespace {

constexpr int kRowHeight = 23;
constexpr int kDefaultWidth = 31;

// The Baidu, Yahoo, Soso and Youdao pairs: columns 1, 2, 5, 6, 9, 10, 13 and 14.
bool bandedHistoryColumn(int column) { return ((column + 1) / 2) % 2 == 1; }

// Used by both the cells and the header view, so the header bands the same columns as the records.
GridLook historyLook() {
  GridLook look;
  look.variant = GridLook::Variant::Banded;
  look.headerRows = 1;
  look.bandedColumn = bandedHistoryColumn;
  return look;
}

// The heading row stays in view above the records, painted as the grid paints its heading cells.
class BandedHeaderView final : public QHeaderView {
 public:
  explicit BandedHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  Q_DISABLE_COPY_MOVE(BandedHeaderView)

 protected:
  // Colours come from model row 0, the hidden heading row. For example, column 1 gives (1+1)/2 =
  // 1, which is odd, so it is banded; column 3 gives 2, so it is not.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // With no model there is no row 0 to take colours from.
    if (!model()) return;
    const QModelIndex index = model()->index(0, logicalIndex);
    CellState state;
    state.header = true;
    const CellColors colors = cellColors(m_look, index, state);
    painter->save();
    // The face leaves out the last pixel column and row, so the grid lines drawn on rect.right()
    // and rect.bottom() are not painted over.
    const QRect face(rect.left(), rect.top(), rect.width() - 1, rect.height() - 1);
    painter->fillRect(face, bgrColor(colors.background));
    painter->setPen(QPen(bgrColor(grid_colors::kLine), 1));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter->setPen(bgrColor(colors.text));
    // A heading longer than its column is cut at the face instead of running over the line.
    painter->setClipRect(face);
    drawCellText(painter, face.adjusted(3, 5, -1, 0),
                 model()->headerData(logicalIndex, Qt::Horizontal).toString(), 5);
    painter->restore();
  }

 private:
  GridLook m_look = historyLook();
};

}  // namespace

HistoryPanel::HistoryPanel(std::filesystem::path folder, UiBridge& ui, QWidget* parent)
    : QWidget(parent), m_folder(std::move(folder)), m_ui(ui) {
  QVBoxLayout* layout = beginPanel(this, "KPanel7");
  QHBoxLayout* top = addRow(layout);
  top->addSpacing(12);
  // This is the default; setConfirm may replace it.
  m_confirm = [this](const QString& text) {
    return QMessageBox::question(this, u8("提示"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };

  addAddressRow(this, top, Label18, "Label18", in_slhis, "in_slhis",
                {{cmdslHisChk, "cmdslHisChk", u8("查 询"), 64, 10},
                 {cmdslHisEpt, "cmdslHisEpt", u8("导出"), 64, 6},
                 {cmdslHisCln, "cmdslHisCln", u8("删除"), 64, 6},
                 {cmdBack1, "cmdBack1", u8("返回"), 64, 6}});
  // Choosing a domain from the list queries it at once.
  connect(in_slhis, &QComboBox::activated, this, &HistoryPanel::in_slhisSelect);
  top->addStretch();
  connect(cmdslHisChk, &QPushButton::clicked, this, &HistoryPanel::cmdslHisChkClick);
  connect(cmdslHisEpt, &QPushButton::clicked, this, &HistoryPanel::cmdslHisEptClick);
  connect(cmdslHisCln, &QPushButton::clicked, this, &HistoryPanel::cmdslHisClnClick);
  connect(cmdBack1, &QPushButton::clicked, this, &HistoryPanel::backRequested);

  slHisGridB = new QFrame(this);
  slHisGridB->setObjectName(QStringLiteral("slHisGridB"));
  slHisGridB->setStyleSheet(QStringLiteral("QFrame#slHisGridB { border: 1px solid %1; }")
                                .arg(bgrColor(palette::kFrameLine).name()));

  slHisGrid = new QTableView(this);
  slHisGrid->setObjectName(QStringLiteral("slHisGrid"));
  layout->addSpacing(10);
  addMarginedRow(layout, framed(slHisGridB, slHisGrid, {633, 275}, Qt::Horizontal | Qt::Vertical));
  layout->addSpacing(10);
  setUpGridView(slHisGrid, new BandedHeaderView(slHisGrid),
                {.rowHeight = kRowHeight, .columnWidth = kDefaultWidth, .minimumColumnWidth = 8},
                historyLook());

  // The model must exist before showGrid, which reads m_model->columnCount().
  m_model = new GridModel(slHisGrid);
  slHisGrid->setModel(m_model);
  // The widths are set once; the user may change them and they stay.
  GridData grid = emptyGrid();
  showGrid(std::move(grid));
  const auto& widths = historyColumnWidths();
  for (int column = 0; column < kHistoryColumnCount; ++column)
    slHisGrid->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

std::filesystem::path HistoryPanel::historyFile() const { return m_folder / kHistoryFileName; }

GridData HistoryPanel::emptyGrid() const {
  // Row 0 holds the heading and row 1 is the empty row; the records go between them.
  GridData grid = GridData::sized(2, kHistoryColumnCount);
  const auto& header = historyHeader();
  for (int column = 0; column < kHistoryColumnCount; ++column)
    grid.setCell(0, column, header[static_cast<std::size_t>(column)]);
  return grid;
}

void HistoryPanel::showGrid(GridData grid) {
  // The widths are read before setGrid, which resets the header's sizes.
  std::vector<int> widths;
  for (int column = 0; column < m_model->columnCount(); ++column)
    widths.push_back(slHisGrid->columnWidth(column));
  m_grid = std::move(grid);
  // The model gets its own const copy, while m_grid stays the panel's copy for export.
  m_model->setGrid(std::make_shared<const GridData>(m_grid));
  // A new model content starts the header afresh; the widths the user set stay.
  for (std::size_t column = 0; column < widths.size(); ++column)
    slHisGrid->setColumnWidth(static_cast<int>(column), widths[column]);
  // A record that needs more room widens its column: "2026-12-13" is never shown as "2026-12-1".
  fitColumnsToContent(*slHisGrid, m_grid);
  // Row 0 is the heading, shown by the header above the rows.
  slHisGrid->setRowHidden(0, true);
}

GridData HistoryPanel::gridData() const {
  GridData grid = m_grid;
  // The export takes the widths now on screen, including any the user dragged.
  grid.widths = columnWidths(*slHisGrid);
  grid.normalise();
  return grid;
}

void HistoryPanel::setDomainList(const std::vector<std::string>& sections) {
  const QString typed = in_slhis->currentText();
  // The clear and refill would otherwise emit the combo box's signals to its connections.
  const QSignalBlocker block(in_slhis);
  in_slhis->clear();
  for (const std::string& section : sections) in_slhis->addItem(toQString(section));
  // Restores the typed text, which clear() would lose.
  in_slhis->setEditText(typed);
}

void HistoryPanel::open(const QString& siteQueryDomain) {
  in_slhis->setEditText(siteQueryDomain);
  in_slhis->setFocus();
  // Without the file the list keeps the entries it had.
  if (std::filesystem::exists(historyFile())) setDomainList(IniFile(historyFile()).readSections());
  if (!in_slhis->currentText().isEmpty()) cmdslHisChkClick();
}

void HistoryPanel::cmdslHisChkClick() {
  GridData grid = emptyGrid();
  // The lower-cased text is written back, so the box shows what was searched.
  const std::string text = asciiLower(fromQString(in_slhis->currentText()));
  in_slhis->setEditText(toQString(text));
  std::vector<std::string> list;
  for (int i = 0; i < in_slhis->count(); ++i) list.push_back(fromQString(in_slhis->itemText(i)));
  // This is a substring test on the joined list. For example, with a.com and b.net the joined text
  // is "a.com\r\nb.net\r\n", so "b.n" also passes and readDomainHistory reads the section "b.n".
  if (historyListMatches(list, text) && std::filesystem::exists(historyFile())) {
    const std::vector<HistoryRow> rows = readDomainHistory(historyFile(), text);
    // The heading, the records and the empty row: 3 records give 5 rows, with records in rows 1 to
    // 3 and row 4 left empty.
    grid.rows = static_cast<int>(rows.size()) + 2;
    grid.normalise();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int row = static_cast<int>(r) + 1;
      // The date goes in column 0, and each record field moves one column right.
      grid.setCell(row, 0, rows[r].date);
      for (std::size_t c = 0; c < rows[r].cells.size(); ++c)
        grid.setCell(row, static_cast<int>(c) + 1, rows[r].cells[c]);
    }
  }
  showGrid(std::move(grid));
  slHisGrid->setFocus();
}

void HistoryPanel::in_slhisSelect() { cmdslHisChkClick(); }

void HistoryPanel::cmdslHisClnClick() {
  // On Cancel nothing changes.
  if (!m_confirm(u8("您正在删除该域名的查询历史，确认？"))) return;
  if (std::filesystem::exists(historyFile())) {
    IniFile history(historyFile());
    if (const WriteResult refused =
            history.eraseSection(asciiLower(fromQString(in_slhis->currentText())))) {
      // A refused erase leaves the grid and the list as they were and shows the message under the
      // program's name.
      m_ui.messageBox(utf8ToNarrow(refused->message()),
                      fromQString(QGuiApplication::applicationDisplayName()));
      return;
    }
    showGrid(emptyGrid());
    m_ui.messageBox(gbk("查询历史删除成功！"), gbk("提示"));
    setDomainList(history.readSections());
  }
  // This also runs when the file is absent, so the box then shows the first listed domain or
  // nothing.
  in_slhis->setEditText(in_slhis->count() > 0 ? in_slhis->itemText(0) : QString());
}

void HistoryPanel::cmdslHisEptClick() {
  // Does nothing until setResultWindow has been called.
  if (m_gridWindow) copyGridToWindow(*m_gridWindow, gridData());
}

}  // namespace veltor
