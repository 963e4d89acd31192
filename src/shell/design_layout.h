#pragma once

// Layout items that keep the panels' look of the design: a widget takes its size of the design at
// the default font, and more where its text needs more (a larger font, a longer caption, a
// screen scaled up), so the layout moves its neighbours aside instead of cutting the text.

#include <QLayoutItem>
#include <QMargins>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace veltor {

// WIDGET in a layout at DESIGN, grown to what its text needs in its current font. It takes more
// room only in the directions of STRETCH (a grid, a list, a memo); otherwise its size is exact.
class DesignItem final : public QWidgetItem {
 public:
  DesignItem(QWidget* widget, QSize design, Qt::Orientations stretch = {});

  QSize minimumSize() const override;
  QSize sizeHint() const override;
  QSize maximumSize() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  // The widget reaches past its cell by OVERHANG (its design lies partly outside its parent).
  void setOverhang(QMargins overhang) { m_overhang = overhang; }
  // The widget fills whatever room its cell has (a band behind widgets that outgrow it) without
  // asking for more.
  void setFillsCell(bool fills) { m_fillsCell = fills; }
  Qt::Orientations expandingDirections() const override;
  // The widget shows a value of any length (a tip, a progress line) and cuts what its design
  // does not hold: its text asks only for the height of its line, never for width.
  void setHoldsValue(bool holds) { m_holdsValue = holds; }
  // The widget lays out widgets of its own: it takes at least the room its layout needs.
  void setFollowsLayout(bool follows) { m_followsLayout = follows; }

 private:
  QSize m_design;
  Qt::Orientations m_stretch;
  QMargins m_overhang;
  bool m_fillsCell = false;
  bool m_holdsValue = false;
  bool m_followsLayout = false;
};

// The room WIDGET's text needs in its current font: a label's or button's caption on one line, a
// field's line of text; nothing for a widget without text of its own.
QSize textNeed(const QWidget* widget);

// Adds WIDGET to LAYOUT at DESIGN (see DesignItem) and returns its item.
DesignItem* addDesigned(QBoxLayout* layout, QWidget* widget, QSize design,
                        Qt::Orientations stretch = {});

// A row of PARENT that holds only WIDGET at DESIGN, LEFT pixels from the row's left end and RIGHT
// from its right end (the panels' full-width rows: a line, an intro text, an output).
DesignItem* addMarginedRow(QBoxLayout* parent, QWidget* widget, QSize design,
                           Qt::Orientations stretch = {}, int left = 12, int right = 12);
// The same for a CELL of several widgets (a grid in its frame, see framed), which takes
// STRETCH of the row's room to spare.
void addMarginedRow(QBoxLayout* parent, QLayout* cell, int left = 12, int right = 12,
                    int stretch = 0);

// Adds WIDGET to the row ROW at DESIGN, TOP pixels below the row's top (a column of its own).
DesignItem* addDesignedAt(QBoxLayout* row, QWidget* widget, QSize design, int top);

// FRAME, a border drawn INSET pixels around its sibling INNER, and INNER at INNER_DESIGN inside
// it: one cell that a row or a column adds with addLayout.
QLayout* framed(QWidget* frame, QWidget* inner, QSize innerDesign, Qt::Orientations stretch = {},
                int inset = 1);

// A layer over BAND, a filled shape behind sibling widgets (which keep the panel's colours, as
// children of the band would not): one cell of PARENT holding the band at SIZE and the returned
// column laid over it from the band's top left corner.
QVBoxLayout* overBand(QBoxLayout* parent, QWidget* band, QSize size, Qt::Orientations stretch = {});

// The widths of columns that share ROOM pixels, each asking NEED: even shares while every need
// fits its share; else each column that asks more than its share takes what it asks and the others
// share the rest evenly (never less than they ask). When the needs together pass ROOM the widths
// follow the needs' proportions, and the columns' texts must shrink to fit. The widths add up to
// ROOM.
std::vector<int> shareRoom(const std::vector<int>& needs, int room);

// A layout without margins or spacing: every gap of the design is added where it lies.
void makeTight(QBoxLayout* layout);
// A tight row (left to right) or column (top to bottom), whose stretches push only along it.
QHBoxLayout* newRow();
QVBoxLayout* newColumn();
// The same, added to PARENT.
QHBoxLayout* addRow(QBoxLayout* parent);
QVBoxLayout* addColumn(QBoxLayout* parent);

// WIDGET, shown and hidden while its panel is in use, keeps its place so its neighbours stay put.
void keepPlaceWhenHidden(QWidget* widget);

// PANEL as a panel of the window: object name NAME, the designed 659 × 337 in the window's colour,
// laid out by the returned tight column, which opens with the designed 10 pixels above the first
// row.
QVBoxLayout* beginPanel(QWidget* panel, const char* name);

// One button of an address row: the member that holds it, its object name, caption, width of the
// design and the gap before it.
struct RowButton {
  QPushButton*& button;
  const char* name;
  QString caption;
  int width;
  int gap;
};
// The address row the panels that look at one site open with, made into the members named:
// "http://" (SCHEME, object name SCHEME_NAME), an editable box that takes the address (BOX,
// BOX_NAME; Enter adds no entry) and BUTTONS, all 30 pixels high, added to ROW in that order.
// What they do is the panel's.
void addAddressRow(QWidget* parent, QHBoxLayout* row, QLabel*& scheme, const char* schemeName,
                   QComboBox*& box, const char* boxName, std::initializer_list<RowButton> buttons);

}  // namespace veltor
