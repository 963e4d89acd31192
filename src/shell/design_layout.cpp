/*
 * Lays widgets out from design sizes, fixed pixel sizes taken at the default font, grown when the
 * current font needs more room for text. DesignItem wraps a widget for a layout and reports its
 * minimum from the design size and textNeed. TightBox rows and columns have no margins or spacing,
 * and their stretches do not make the parent expand. The helpers build rows, columns, top-offset
 * cells, framed cells and band backdrops from these pieces, and shareRoom splits a width among
 * columns.
 */
#include "shell/design_layout.h"

#include "shell/palette.h"
#include "shell/widgets.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace veltor {
namespace {

// The em box of the widget's font: the least height its line of text needs.
int emHeight(const QWidget* widget) { return QFontInfo(widget->font()).pixelSize(); }

// The frame and margins a label keeps around its contents.
int labelFrame(const QLabel* label) {
  // Indent counts only when positive, because a negative indent means the label's automatic one.
  const QMargins margins = label->contentsMargins();
  return 2 * label->frameWidth() + margins.left() + margins.right() + 2 * label->margin() +
         std::max(label->indent(), 0);
}

// A row or column whose stretches (what fills its end) share out only its own room: a column
// that ends in a stretch does not make its row, and the panel around it, take height to spare.
// What stretches its widgets (a grid, a list) still asks for more.
template <typename Box>
class TightBox final : public Box {
 public:
  // Spacers and empty (hidden) items are skipped, so only widgets that really stretch make the box
  // expand.
  Qt::Orientations expandingDirections() const override {
    Qt::Orientations directions;
    for (int i = 0; i < this->count(); ++i) {
      QLayoutItem* item = this->itemAt(i);
      if (!item->spacerItem() && !item->isEmpty()) directions |= item->expandingDirections();
    }
    return directions;
  }
};

}  // namespace

QSize textNeed(const QWidget* widget) {
  const QFontMetrics metrics = widget->fontMetrics();
  // An empty QSize is (-1, -1), which expandedTo ignores, so returning one leaves the design size
  // in charge.
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    const auto* fitting = qobject_cast<const FittingLabel*>(widget);
    // A value that shrinks to fit, a wrapped text and a picture take the room of the design.
    if (label->wordWrap() || label->text().isEmpty() || (fitting && fitting->shrinksToFit()))
      return {};
    return {metrics.horizontalAdvance(label->text()) + labelFrame(label), emHeight(widget)};
  }
  if (const auto* box = qobject_cast<const QAbstractButton*>(widget);
      box && (qobject_cast<const QCheckBox*>(box) || qobject_cast<const QRadioButton*>(box))) {
    if (box->text().isEmpty()) return {};
    // The indicator and its gap as the style places them, then the caption.
    QStyleOptionButton option;
    option.initFrom(box);
    // The 1000-pixel probe rect minus the contents width gives the indicator and its gap: contents
    // 980 wide give 20 plus the caption's advance.
    option.rect = QRect(0, 0, 1000, emHeight(widget));
    option.text = box->text();
    const bool check = qobject_cast<const QCheckBox*>(box) != nullptr;
    const QRect contents = box->style()->subElementRect(
        check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, box);
    return {1000 - contents.width() + metrics.horizontalAdvance(box->text()), emHeight(widget)};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->text().isEmpty()) return {};
    const QStyle* style = button->style();
    // The width is the caption plus the style's button margin and a frame width on each side.
    const int padding = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return {metrics.horizontalAdvance(button->text()) + padding, emHeight(widget)};
  }
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
      qobject_cast<const QAbstractSpinBox*>(widget))
    return {0, emHeight(widget) + 2};
  return {};
}

DesignItem::DesignItem(QWidget* widget, QSize design, Qt::Orientations stretch)
    : QWidgetItem(widget), m_design(design), m_stretch(stretch) {}

QSize DesignItem::minimumSize() const {
  if (isEmpty()) return {0, 0};
  QSize need = textNeed(widget());
  // A widget that holds a value does not widen to fit its current text.
  if (m_holdsValue) need.setWidth(0);
  // A widget with its own layout also asks for that layout's minimum.
  if (m_followsLayout && widget()->layout()) need = need.expandedTo(widget()->minimumSizeHint());
  const QSize size = m_design.expandedTo(need).expandedTo(widget()->minimumSize());
  // The overhang is taken off the reported size, and setGeometry adds it back. With an overhang of
  // 2 on every side, a 58 x 58 design reports 54 x 54 and the widget still gets 58 x 58, reaching
  // past its cell.
  return size.shrunkBy(m_overhang).expandedTo({0, 0});
}

void DesignItem::setGeometry(const QRect& rect) {
  if (m_overhang.isNull()) {
    QWidgetItem::setGeometry(rect);
  } else if (!isEmpty()) {
    widget()->setGeometry(rect.marginsAdded(m_overhang));
  }
}

// The hint equals the minimum, so the item only grows where maximumSize allows it.
QSize DesignItem::sizeHint() const { return minimumSize(); }

QSize DesignItem::maximumSize() const {
  if (isEmpty()) return {0, 0};
  // A band behind other items must cover whatever its grid cell becomes.
  if (m_fillsCell) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  QSize size = minimumSize();
  if (m_stretch & Qt::Horizontal) size.setWidth(QWIDGETSIZE_MAX);
  // A wrapped text takes the lines it needs.
  if ((m_stretch & Qt::Vertical) || hasHeightForWidth()) size.setHeight(QWIDGETSIZE_MAX);
  return size;
}

int DesignItem::heightForWidth(int width) const {
  const int height = QWidgetItem::heightForWidth(width);
  if (height < 0) return height;
  // The last line needs its em box, not the room below it that leads to a next line.
  const int line = QWidgetItem::heightForWidth(QWIDGETSIZE_MAX);
  const int below = std::max(line - emHeight(widget()), 0);
  // A text one line high measuring 20 with a 16-pixel em box has 4 below; a wrapped 60 then gives
  // 56, never less than the minimum height.
  return std::max(height - below, minimumSize().height());
}

Qt::Orientations DesignItem::expandingDirections() const { return m_stretch; }

std::vector<int> shareRoom(const std::vector<int>& needs, int room) {
  const std::size_t count = needs.size();
  std::vector<int> widths(count, 0);
  if (count == 0) return widths;
  room = std::max(room, 0);
  long long asked = 0;
  for (int need : needs) asked += std::max(need, 0);
  // Negative needs count as zero. For needs {100, 50} in 91 pixels the floors give 60 and 30, and
  // the one pixel left over goes to the first column.
  if (asked > room) {
    // Proportional shares; the rounding's pixels go to the first columns.
    int rest = room;
    for (std::size_t i = 0; i < count; ++i) {
      widths[i] = static_cast<int>(std::max(needs[i], 0) * static_cast<long long>(room) / asked);
      rest -= widths[i];
    }
    // Each floor loses less than one pixel, so fewer than COUNT pixels remain and this loop passes
    // over the columns at most once.
    for (std::size_t i = 0; rest > 0; i = (i + 1) % count, --rest) ++widths[i];
    return widths;
  }
  // Columns that ask more than an even share of what is left take what they ask, until none
  // does; the others share the rest evenly, the first ones a pixel more.
  std::vector<bool> given(count, false);
  int rest = room;
  int left = static_cast<int>(count);
  // Needs {70, 10, 10} in 120 pixels: the share is 40, so 70 is given; the next pass, with share
  // 25, gives nothing, and the others take 25 each.
  for (bool moved = true; moved && left > 0;) {
    moved = false;
    const int share = rest / left;
    for (std::size_t i = 0; i < count; ++i) {
      if (given[i] || needs[i] <= share) continue;
      widths[i] = needs[i];
      given[i] = true;
      rest -= needs[i];
      --left;
      moved = true;
    }
  }
  for (std::size_t i = 0; i < count && left > 0; ++i) {
    if (given[i]) continue;
    // Rounding up while any remainder is left gives 51 pixels for two columns as 26 and 25.
    widths[i] = rest / left + (rest % left > 0 ? 1 : 0);
    rest -= widths[i];
    --left;
  }
  return widths;
}

DesignItem* addDesigned(QBoxLayout* layout, QWidget* widget, QSize design,
                        Qt::Orientations stretch) {
  auto* item = new DesignItem(widget, design, stretch);
  // The layout owns the item from here on.
  layout->addItem(item);
  return item;
}

namespace {

// LEFT and RIGHT pixels of ROW around what the caller adds between them.
template <typename Add>
void margined(QBoxLayout* parent, int left, int right, Add add) {
  QHBoxLayout* row = addRow(parent);
  // Zero or negative margins add no spacing item.
  if (left > 0) row->addSpacing(left);
  add(row);
  if (right > 0) row->addSpacing(right);
}

}  // namespace

DesignItem* addMarginedRow(QBoxLayout* parent, QWidget* widget, QSize design,
                           Qt::Orientations stretch, int left, int right) {
  DesignItem* item = nullptr;
  margined(parent, left, right,
           [&](QHBoxLayout* row) { item = addDesigned(row, widget, design, stretch); });
  return item;
}

void addMarginedRow(QBoxLayout* parent, QLayout* cell, int left, int right, int stretch) {
  margined(parent, left, right,
           [cell, stretch](QHBoxLayout* row) { row->addLayout(cell, stretch); });
}

DesignItem* addDesignedAt(QBoxLayout* row, QWidget* widget, QSize design, int top) {
  QVBoxLayout* column = addColumn(row);
  column->addSpacing(top);
  DesignItem* item = addDesigned(column, widget, design);
  // The trailing stretch keeps the widget TOP pixels down; in a TightBox it does not make the row
  // expand.
  column->addStretch();
  return item;
}

QLayout* framed(QWidget* frame, QWidget* inner, QSize innerDesign, Qt::Orientations stretch,
                int inset) {
  auto* cell = new QGridLayout;
  cell->setContentsMargins(0, 0, 0, 0);
  cell->setSpacing(0);
  // Frame and inner widget share grid cell (0, 0); the frame is the inner design plus INSET on
  // each side, so an inner 100 x 20 with inset 1 gives a 102 x 22 frame.
  cell->addItem(new DesignItem(frame, innerDesign + QSize(2 * inset, 2 * inset), stretch), 0, 0);
  QVBoxLayout* inside = newColumn();
  inside->setContentsMargins(inset, inset, inset, inset);
  inside->addItem(new DesignItem(inner, innerDesign, stretch));
  cell->addLayout(inside, 0, 0);
  return cell;
}

QVBoxLayout* overBand(QBoxLayout* parent, QWidget* band, QSize size, Qt::Orientations stretch) {
  auto* cell = new QGridLayout;
  cell->setContentsMargins(0, 0, 0, 0);
  cell->setSpacing(0);
  parent->addLayout(cell);
  auto* behind = new DesignItem(band, size, stretch);
  // The band fills the cell, so it stretches to whatever the layer's contents need rather than
  // holding its own size.
  behind->setFillsCell(true);
  cell->addItem(behind, 0, 0);
  QVBoxLayout* layer = newColumn();
  cell->addLayout(layer, 0, 0);
  return layer;
}

void makeTight(QBoxLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

QHBoxLayout* newRow() {
  // New rows and columns are TightBoxes, so their end stretches do not pass extra height or width
  // up to the parent.
  auto* row = new TightBox<QHBoxLayout>;
  makeTight(row);
  return row;
}

QVBoxLayout* newColumn() {
  auto* column = new TightBox<QVBoxLayout>;
  makeTight(column);
  return column;
}

QHBoxLayout* addRow(QBoxLayout* parent) {
  QHBoxLayout* row = newRow();
  parent->addLayout(row);
  return row;
}

QVBoxLayout* addColumn(QBoxLayout* parent) {
  QVBoxLayout* column = newColumn();
  parent->addLayout(column);
  return column;
}

void keepPlaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  // Kept in the layout while hidden, the widget's space stays reserved and its neighbours do not
  // move.
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

QVBoxLayout* beginPanel(QWidget* panel, const char* name) {
  panel->setObjectName(QString::fromLatin1(name));
  // The panel starts at 659 x 337 and opens with 10 pixels of spacing at the top.
  panel->resize(659, 337);
  setBackground(panel, palette::kWindow);
  auto* layout = new QVBoxLayout(panel);
  makeTight(layout);
  layout->addSpacing(10);
  return layout;
}

void addAddressRow(QWidget* parent, QHBoxLayout* row, QLabel*& scheme, const char* schemeName,
                   QComboBox*& box, const char* boxName, std::initializer_list<RowButton> buttons) {
  const QFont font = pixelFont(QStringLiteral("Verdana"), 16);
  scheme = new QLabel(QStringLiteral("http://"), parent);
  scheme->setObjectName(QString::fromLatin1(schemeName));
  scheme->setFont(font);
  addDesigned(row, scheme, {56, 26});

  box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(boxName));
  box->setEditable(true);
  // NoInsert keeps typed addresses out of the list.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setFont(font);
  row->addSpacing(2);
  addDesigned(row, box, {290, 30});

  for (const RowButton& wanted : buttons) {
    // Each RowButton's button is assigned through the const element, so the caller's pointer
    // receives the new button.
    wanted.button = new QPushButton(wanted.caption, parent);
    wanted.button->setObjectName(QString::fromLatin1(wanted.name));
    row->addSpacing(wanted.gap);
    addDesigned(row, wanted.button, {wanted.width, 30});
  }
}

}  // namespace veltor
