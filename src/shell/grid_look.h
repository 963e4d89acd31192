#pragma once

// The look shared by every result grid of the program: light grey lines along each cell's bottom
// and right edge, dark grey text on white, a grey header row, the current cell or row in blue,
// text 3 pixels in. The banded variant (no header or selection colours, pale yellow columns, text
// 5 pixels down) serves the grids with 23-pixel rows. Each grid states only its own additions, as
// small functions the delegate asks. Colours are 0x00BBGGRR numbers.

#include <QAbstractItemView>
#include <QStyledItemDelegate>

class QFontMetrics;
class QHeaderView;
class QPainter;
class QTableView;

#include <cstdint>
#include <functional>

namespace veltor {

struct CellColors {
  std::uint32_t background;
  std::uint32_t text;
};

namespace grid_colors {
inline constexpr std::uint32_t kLine = 14935011;  // 0xE3E3E3
inline constexpr std::uint32_t kBackground = 0xFFFFFF;
inline constexpr std::uint32_t kText = 5723991;                 // 0x575757
inline constexpr std::uint32_t kHeaderBackground = 15856113;    // 0xF1F1F1
inline constexpr std::uint32_t kHeaderText = 4671303;           // 0x474747
inline constexpr std::uint32_t kSelectedBackground = 12937777;  // 0xC56A31
inline constexpr std::uint32_t kSelectedText = 0xFFFFFF;
inline constexpr std::uint32_t kBandBackground = 15400959;  // 0xEAFFFF
inline constexpr std::uint32_t kBandText = 4276545;         // 0x414141
inline constexpr std::uint32_t kBandedHeaderText = 0x000000;
}  // namespace grid_colors

// What a grid's own rule may look at: the cell (its model index gives the row's other cells) and
// whether it is a header cell or selected.
struct CellState {
  bool header = false;
  bool selected = false;
};

// A grid's own colour rule: it changes COLORS for INDEX by the values of its row.
using CellRule =
    std::function<void(const QModelIndex& index, const CellState& state, CellColors& colors)>;

struct GridLook {
  enum class Variant { Common, Banded };

  Variant variant = Variant::Common;
  // Model rows above the first data row.
  int headerRows = 1;
  // Common: the grid's value rules, before the header and selection colours (which win).
  CellRule valueRule;
  // Common: a rule applied after the header and selection colours, just before filling.
  CellRule finalRule;
  // Banded: the columns with the pale band.
  std::function<bool(int column)> bandedColumn;
  // Banded: in a header cell of a banded column the band's text colour wins over black.
  bool bandTextOverHeader = false;
  // Banded: the right-edge line stops at the cell's bottom instead of one pixel past it.
  bool shortRightLine = false;
};

// The colours of one cell under LOOK.
CellColors cellColors(const GridLook& look, const QModelIndex& index, const CellState& state);

// Draws TEXT in one line from the top left of AREA, on the baseline of the painter's font, so that
// Chinese text drawn in a fallback font sits on the same line as Latin text instead of lower. A
// text wider than AREA ends in "…" rather than being cut without a sign. A line that would reach
// below AREA (a font taller than the row was made for, a screen scaled up) rises, by at most
// LIFT pixels (the cell's room above AREA), so its descenders show.
void drawCellText(QPainter* painter, const QRect& area, const QString& text, int lift = 0);

// The width of a cell that shows TEXT whole in METRICS' font: the 3-pixel inset before the text,
// a pixel of air after it and the cell's right line.
int cellWidthFor(const QFontMetrics& metrics, const QString& text);

// Paints every cell of a view in its grid's look. Turn the view's own grid lines off.
class GridLookDelegate final : public QStyledItemDelegate {
 public:
  explicit GridLookDelegate(GridLook look, QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(GridLookDelegate)

  const GridLook& look() const { return m_look; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  CellState stateOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  GridLook m_look;
};

// What the result grids' views differ in.
struct GridViewShape {
  int rowHeight = 18;
  QAbstractItemView::SelectionBehavior selects = QAbstractItemView::SelectRows;
  QAbstractItemView::SelectionMode selection = QAbstractItemView::SingleSelection;
  // The header's default column width; 0 keeps the header's own.
  int columnWidth = 0;
  int minimumColumnWidth = 4;
  // The view draws its own frame (the others are drawn by a frame around them).
  bool ownFrame = false;
};

// Sets VIEW up as a result grid: no grid lines of its own (LOOK's delegate draws them), nothing to
// edit, no wrapped text, rows of SHAPE's one height that the view never measures however many
// there are, HEADER as its column header (null: the view's own, hidden) with interactive columns
// that neither highlight nor sort, and a white viewport.
void setUpGridView(QTableView* view, QHeaderView* header, const GridViewShape& shape,
                   GridLook look);

}  // namespace veltor
