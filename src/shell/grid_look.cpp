/*
 * Works out the colours of result-grid cells, paints them, and sets table views up to use that
 * painting. setUpGridView configures a view and installs a GridLookDelegate that keeps the
 * GridLook. For each cell, the delegate's paint asks stateOf whether the cell is a header or
 * current, cellColors turns the look and that state into a background and text colour, and
 * drawCellText draws the cell's single line. cellWidthFor measures with the same insets that paint
 * uses, so a column of that width shows its text unelided.
 */
#include "shell/grid_look.h"

#include "shell/qt_bridge.h"
#include "shell/widgets.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include <algorithm>
#include <utility>

namespace veltor {

// Banded cells return early, so no rule and no header or selection colour applies to them. In the
// common variant the order decides: valueRule runs first, then header and selected each overwrite
// both colours, and finalRule sees and may change the result.
CellColors cellColors(const GridLook& look, const QModelIndex& index, const CellState& state) {
  using namespace grid_colors;
  CellColors colors{kBackground, kText};
  if (look.variant == GridLook::Variant::Banded) {
    if (state.header) colors.text = kBandedHeaderText;
    if (look.bandedColumn && look.bandedColumn(index.column())) {
      colors.background = kBandBackground;
      if (!state.header || look.bandTextOverHeader) colors.text = kBandText;
    }
    return colors;
  }
  if (look.valueRule) look.valueRule(index, state, colors);
  if (state.header) colors = {kHeaderBackground, kHeaderText};
  if (state.selected) colors = {kSelectedBackground, kSelectedText};
  if (look.finalRule) look.finalRule(index, state, colors);
  return colors;
}

// Example: area top 3, bottom 14, ascent 11, descent 3, lift 3. Then lowest is 12 and the floor is
// 11, so the baseline is max(min(14, 12), 11) = 12. The text rises by 2 pixels; with lift 0 it
// would stay at 14.
void drawCellText(QPainter* painter, const QRect& area, const QString& text, int lift) {
  // Empty text or an area with no width draws nothing.
  if (text.isEmpty() || area.width() <= 0) return;
  const QFontMetrics metrics(painter->font());
  // One line: line breaks show as spaces, as a single-line cell shows them.
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Eliding happens only when the whole line does not fit.
  if (metrics.horizontalAdvance(line) > area.width())
    line = metrics.elidedText(line, Qt::ElideRight, area.width());
  const int lowest = area.bottom() + 1 - metrics.descent();
  const int baseline = std::max(std::min(area.top() + metrics.ascent(), lowest),
                                area.top() + metrics.ascent() - std::max(lift, 0));
  painter->drawText(QPoint(area.left(), baseline), line);
}

// Example: an advance of 40 gives 45. In paint, the face is then 44 wide, the text area 41, and
// after the last pixel of air exactly 40.
int cellWidthFor(const QFontMetrics& metrics, const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return 3 + metrics.horizontalAdvance(line) + 2;
}

GridLookDelegate::GridLookDelegate(GridLook look, QObject* parent)
    : QStyledItemDelegate(parent), m_look(std::move(look)) {}

CellState GridLookDelegate::stateOf(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  CellState state;
  // Rows above headerRows count as header. Banded grids return before the selection test, so they
  // never show a selected cell.
  state.header = index.row() < m_look.headerRows;
  if (state.header || m_look.variant == GridLook::Variant::Banded) return state;
  // The current cell, or the current row when the grid selects whole rows.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // A null or non-view widget leaves the cell unselected.
  if (!view) return state;
  const QModelIndex current = view->currentIndex();
  if (!current.isValid()) return state;
  // Uses the current index, not the selection model.
  state.selected = view->selectionBehavior() == QAbstractItemView::SelectRows
                       ? current.row() == index.row()
                       : current == index;
  return state;
}

void GridLookDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const CellColors colors = cellColors(m_look, index, stateOf(option, index));
  const QRect cell = option.rect;
  painter->save();
  // The last pixel row and column of the cell carry its lines; the rest is the cell's face.
  const QRect face(cell.left(), cell.top(), cell.width() - 1, cell.height() - 1);
  painter->fillRect(face, bgrColor(colors.background));
  painter->setPen(QPen(bgrColor(grid_colors::kLine), 1));
  painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
  // shortRightLine ends the right line one pixel higher.
  const int rightEnd = m_look.shortRightLine ? cell.bottom() - 1 : cell.bottom();
  painter->drawLine(cell.right(), cell.top(), cell.right(), rightEnd);

  const bool banded = m_look.variant == GridLook::Variant::Banded;
  // The inset is also passed as lift, so text may rise back to the face's top.
  const int inset = banded ? 5 : 3;
  const QRect textArea = face.adjusted(3, inset, 0, 0);
  painter->setPen(bgrColor(colors.text));
  painter->setFont(option.font);
  // Clipping keeps raised or long text off the cell's lines.
  painter->setClipRect(face);
  drawCellText(painter, textArea.adjusted(0, 0, -1, 0), index.data(Qt::DisplayRole).toString(),
               inset);
  painter->restore();
}

void setUpGridView(QTableView* view, QHeaderView* header, const GridViewShape& shape,
                   GridLook look) {
  if (!shape.ownFrame) view->setFrameShape(QFrame::NoFrame);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setSelectionBehavior(shape.selects);
  view->setSelectionMode(shape.selection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A given header is configured and installed. Otherwise the view's own header is configured and
  // hidden.
  QHeaderView* columns = header ? header : view->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  if (shape.columnWidth > 0) columns->setDefaultSectionSize(shape.columnWidth);
  columns->setMinimumSectionSize(shape.minimumColumnWidth);
  // The header gets the same fixed height as the rows.
  columns->setFixedHeight(shape.rowHeight);
  if (header)
    view->setHorizontalHeader(header);
  else
    columns->hide();
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  // Fixed rows spare the view from measuring each row.
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(shape.rowHeight);
  rows->setDefaultSectionSize(shape.rowHeight);
  // The delegate is parented to the view and dies with it.
  view->setItemDelegate(new GridLookDelegate(std::move(look), view));
  // Keeps the empty area below the last row white.
  setBackground(view->viewport(), grid_colors::kBackground);
}

}  // namespace veltor
