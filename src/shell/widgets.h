#pragma once

// Small widgets and helpers shared by every panel.

#include "core/run_state.h"

#include <QLabel>

#include <functional>

#include <cstdint>

class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace veltor {

// The program's captions and messages are written as UTF-8 in the source.
inline QString u8(const char* utf8) { return QString::fromUtf8(utf8); }

// The captions a start button shows in each run state (UTF-8). A state without its own caption
// (nullptr) shows the running one.
struct RunCaptions {
  const char* idle;
  const char* running;
  const char* stopping = nullptr;
  const char* paused = nullptr;
};
QString runCaption(RunState state, const RunCaptions& captions);

// A label whose text is fitted to its width as it is drawn, when asked: a value that shrinks
// (counts of nine digits must stay readable in their cell) or a line that ends in "…" (a tip, a
// progress line) rather than in half a character. Otherwise it draws as any label.
class FittingLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // A value longer than the label is drawn in a smaller size, down to 8 pixels.
  void setShrinkToFit(bool on) { m_shrinkToFit = on; }
  bool shrinksToFit() const { return m_shrinkToFit; }
  // A text longer than the label ends in "…" at its width; the whole text is the tooltip's to
  // tell.
  void setElides(bool on) { m_elides = on; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_shrinkToFit = false;
  bool m_elides = false;
};

// A label that acts as a link: hand cursor, clicked() on release, and (when asked) an underline
// while the mouse is over it.
class LinkLabel final : public FittingLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr, bool hoverUnderline = true);

 signals:
  void clicked();
  // The click before it is told as clicked(); the release that ends a double-click is not.
  void doubleClicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool m_hoverUnderline;
  bool m_doubled = false;
};

// Sets the text colour of a widget from a 0x00BBGGRR colour.
void setTextColor(QWidget* widget, std::uint32_t bgr);
// Sets the background of a widget from a 0x00BBGGRR colour (filled, not inherited by children).
void setBackground(QWidget* widget, std::uint32_t bgr);
// A font of FAMILY at PIXELS pixel size; the machine's CJK fallback covers missing families.
QFont pixelFont(const QString& family, int pixels, bool bold = false);

// A row that sets or clears a kept secret (a password, an API key): a masked field showing
// PLACEHOLDER, then "设置" and "清除". Enter in the field is "设置". The three widgets take the
// object names EDIT, SET and CLEAR.
struct SecretRow {
  QHBoxLayout* row;
  QLineEdit* edit;
  QPushButton* set;
  QPushButton* clear;
};
SecretRow secretRow(const QString& placeholder, const char* edit, const char* set,
                    const char* clear);

// Keeps EDIT to the characters ALLOWED accepts: typed, pasted or dropped text loses every other
// character, while editing shortcuts (select all, copy, paste, cut, undo) work as in any field.
void keepOnlyCharacters(QLineEdit* edit, std::function<bool(QChar)> allowed);

}  // namespace veltor
