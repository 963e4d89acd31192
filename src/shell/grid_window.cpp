#include "shell/grid_window.h"

#include "shell/live.h"

#include "shell/design_layout.h"
#include "shell/grid_look.h"

#include "core/ui_bridge.h"
#include "platform/charset.h"
#include "platform/desktop.h"
#include "shell/palette.h"
#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

namespace veltor {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

constexpr int kRowHeight = 18;
constexpr int kClientWidth = 721;
constexpr int kClientHeight = 407;
// The smallest size and the hint's rule are written for the outer size of a window with a 4-pixel
// border and a caption bar; measuring from the client area with that frame keeps them under any
// window manager (and under none).
constexpr int kDesignFrameWidth = 8;
constexpr int kDesignFrameHeight = 35;

const QString& idleCaption() {
  static const QString caption = u8("超级表格");
  return caption;
}

// The text and colours of one cell drawn the way every result grid draws it.
void paintCell(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
               const QColor& background, const QColor& foreground) {
  painter->save();
  painter->fillRect(rect, background);
  painter->setPen(QPen(bgrColor(grid_colors::kLine), 1));
  painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
  painter->setFont(font);
  painter->setPen(foreground);
  painter->setClipRect(rect.adjusted(0, 0, -1, -1));
  drawCellText(painter, rect.adjusted(3, 3, -1, -1), text, 3);
  painter->restore();
}

QFrame* filledShape(QWidget* parent, const char* name, std::uint32_t colour) {
  auto* shape = new QFrame(parent);
  shape->setObjectName(QString::fromLatin1(name));
  setBackground(shape, colour);
  return shape;
}

}  // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent), m_grid(std::make_shared<const GridData>()) {}

void GridModel::setGrid(std::shared_ptr<const GridData> grid) {
  beginResetModel();
  m_grid = grid ? std::move(grid) : std::make_shared<const GridData>();
  endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_grid->rows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_grid->cols;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  // The tip shows a value that the narrow columns of some grids cut off.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return toQString(m_grid->cell(index.row(), index.column()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < m_grid->cols)
    return toQString(m_grid->cell(0, section));
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

GridHeaderView::GridHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  const QString text =
      model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
  paintCell(painter, rect, text, font(), bgrColor(grid_colors::kHeaderBackground),
            bgrColor(grid_colors::kHeaderText));
}

TfrmGrid::TfrmGrid(UiBridge& ui, std::filesystem::path programFolder, SheetHandler handler,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      m_ui(ui),
      m_programFolder(std::move(programFolder)),
      m_handler(std::move(handler)),
      m_grid(std::make_shared<const GridData>()),
      m_mailbox(this) {
  setObjectName(QStringLiteral("frmGrid"));
  setWindowTitle(idleCaption());
  setFont(pixelFont(QStringLiteral("Tahoma"), 11));
  setBackground(this, kWhite);
  setMinimumSize(400 - kDesignFrameWidth, 300 - kDesignFrameHeight);
  resize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
  buildControls();
  // The places at the designed size before the window is first shown.
  layout()->activate();
  FormResize();
}

TfrmGrid::~TfrmGrid() {
  // The export thread reports through queued calls on this window, so it ends before the window.
  m_export.stop();
  if (m_busyCursor) QGuiApplication::restoreOverrideCursor();
}

SheetHandler TfrmGrid::desktopSheetHandler() {
  return SheetHandler{&xlsxApplicationInstalled, [](const std::filesystem::path& file) {
                        return desktop::openPath(file.string());
                      }};
}

void TfrmGrid::buildControls() {
  Shape1 = filledShape(this, "Shape1", palette::kBandLight);

  Label1 =
      new QLabel(u8("[超级表格] 窗口支持最大化以及任意调整大小，支持导出为Excel格式报表。"), this);
  Label1->setObjectName(QStringLiteral("Label1"));

  Shape2 = filledShape(this, "Shape2", palette::kFrameLine);

  StringGridB = new QFrame(this);
  StringGridB->setObjectName(QStringLiteral("StringGridB"));
  StringGridB->setStyleSheet(QStringLiteral("QFrame#StringGridB { background: white; border: 1px "
                                            "solid %1; }")
                                 .arg(bgrColor(palette::kFrameLine).name()));

  m_model = new GridModel(this);
  StringGrid = new QTableView(this);
  StringGrid->setObjectName(QStringLiteral("StringGrid"));
  StringGrid->setModel(m_model);
  GridLook look;
  look.valueRule = [this](const QModelIndex& index, const CellState&, CellColors& colors) {
    const CellRuleColours rule = cellRuleColours(index);
    if (rule.background) colors.background = *rule.background;
    if (rule.text) colors.text = *rule.text;
  };
  setUpGridView(StringGrid, new GridHeaderView(StringGrid),
                {.rowHeight = kRowHeight,
                 .selects = QAbstractItemView::SelectItems,
                 .columnWidth = kDefaultColumnWidth},
                std::move(look));

  OutToCB = new QPushButton(u8("复制到剪切板"), this);
  OutToCB->setObjectName(QStringLiteral("OutToCB"));
  connect(OutToCB, &QPushButton::clicked, this, &TfrmGrid::OutToCBClick);

  OutToExcel = new QPushButton(u8("导出为Excel格式报表"), this);
  OutToExcel->setObjectName(QStringLiteral("OutToExcel"));
  connect(OutToExcel, &QPushButton::clicked, this, &TfrmGrid::OutToExcelClick);

  // The band with the hint and the buttons at the right edge, its line, and the grid in its frame
  // taking the rest; each at least its designed size.
  QVBoxLayout* column = newColumn();
  setLayout(column);
  QHBoxLayout* top = addRow(overBand(column, Shape1, {kClientWidth, 35}, Qt::Horizontal));
  top->addSpacing(16);
  addDesignedAt(top, Label1, Label1->sizeHint(), 12);
  top->addStretch();
  addDesignedAt(top, OutToCB, {89, 25}, 5);
  top->addSpacing(4);
  addDesignedAt(top, OutToExcel, {129, 25}, 5);
  top->addSpacing(16);
  addDesigned(column, Shape2, {kClientWidth, 2}, Qt::Horizontal);
  column->addSpacing(9);
  addMarginedRow(column,
                 framed(StringGridB, StringGrid, {kClientWidth - 32, kClientHeight - 62},
                        Qt::Horizontal | Qt::Vertical, 2),
                 14, 14);
  column->addSpacing(12);
}

void TfrmGrid::setGrid(GridData grid, GridValueRule rule) {
  m_rule = std::move(rule);
  grid.normalise();
  m_grid = std::make_shared<const GridData>(std::move(grid));
  m_model->setGrid(m_grid);
  for (int column = 0; column < m_grid->cols; ++column)
    StringGrid->setColumnWidth(column, m_grid->widths[static_cast<std::size_t>(column)]);
  // Wider where a value needs it: nothing is cut.
  fitColumnsToContent(*StringGrid, *m_grid);
  // Row 0 shows in the header, which stays in view while the rows scroll.
  if (m_grid->rows > 0) StringGrid->setRowHidden(0, true);
  if (m_grid->rows > 1 && m_grid->cols > 0) StringGrid->setCurrentIndex(m_model->index(1, 0));
}

CellRuleColours TfrmGrid::cellRuleColours(const QModelIndex& index) const {
  if (!index.isValid() || !m_rule) return {};
  return m_rule(*m_grid, index.row(), index.column());
}

void TfrmGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TfrmGrid::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TfrmGrid::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

void TfrmGrid::FormResize() {
  // The hint goes where the window is too narrow to show it beside the buttons.
  Label1->setVisible(width() + kDesignFrameWidth > 657);
}

void TfrmGrid::FormClose() {
  // The next feature to fill the window brings its own caption and rule.
  setWindowTitle(idleCaption());
  m_rule = nullptr;
  if (StringGrid) StringGrid->viewport()->update();
}

void TfrmGrid::OutToCBClick() {
  std::string text = clipboardTableText(*m_grid);
  text += gbk("以上查询结果由Veltor提供 - ");
  text += kMakerSiteName;
  desktop::setClipboardText(text);
  m_ui.messageBox(gbk("已复制到剪切板！"), gbk("提示信息"));
}

void TfrmGrid::OutToExcelClick() {
  // One export at a time: the button stays disabled until the running one has ended.
  if (m_exporting) return;
  m_exporting = true;
  OutToExcel->setText(u8("正在导出，请稍后..."));
  OutToExcel->setEnabled(false);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_busyCursor = true;
  m_export.start(m_grid, m_programFolder / "Reports", m_handler.available,
                 [this](SheetExportOutcome outcome) {
                   m_mailbox.post([this, outcome = std::move(outcome)] { finishExport(outcome); });
                 });
}

void TfrmGrid::finishExport(SheetExportOutcome outcome) {
  using Kind = SheetExportOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Written: {
      endBusy();
      const std::string where = utf8ToNarrow(outcome.file.string());
      if (outcome.openable && m_handler.open && m_handler.open(outcome.file)) {
        m_ui.messageBox(gbk("导出数据成功！报表文件：") + where, gbk("提示"));
      } else {
        // Nothing opens .xlsx files here: the report stays where it was written.
        m_ui.messageBox(gbk("导出数据成功！未找到可以打开此类文件的程序，报表已保存到：") + where,
                        gbk("提示信息"));
      }
      restoreExportButton();
      break;
    }
    case Kind::Failed:
      endBusy();
      m_ui.messageBox(gbk("导出数据出错！请检查文件的格式是否正确！"), gbk("提示"));
      restoreExportButton();
      break;
    case Kind::Cancelled:
      endBusy();
      restoreExportButton();
      break;
  }
  emit exportFinished();
}

void TfrmGrid::endBusy() {
  if (!m_busyCursor) return;
  m_busyCursor = false;
  QGuiApplication::restoreOverrideCursor();
}

void TfrmGrid::restoreExportButton() {
  m_exporting = false;
  OutToExcel->setText(u8("导出为Excel格式报表"));
  OutToExcel->setEnabled(true);
}

}  // namespace veltor
