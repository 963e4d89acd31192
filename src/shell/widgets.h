#pragma once

// Small widgets and helpers shared by every panel.

#include "core/run_state.h"

#include <QLabel>

#include <functional>

#include <cstdint>

class QLineEdit;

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

// A label that acts as a link: hand cursor, clicked() on release, and (when asked) an underline
// while the mouse is over it.
class LinkLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr, bool hoverUnderline = true);

  // A value longer than the label is drawn in a smaller size (down to 8 pixels) instead of being
  // cut off: counts of nine digits must stay readable in their grid cell.
  void setShrinkToFit(bool on) { m_shrinkToFit = on; }
  bool shrinksToFit() const { return m_shrinkToFit; }
  // A text longer than the label (a tip, a progress line) ends in "…" at its width rather than
  // in half a character; the whole text is the tooltip's to tell.
  void setElides(bool on) { m_elides = on; }

 signals:
  void clicked();
  // The click before it is told as clicked(); the release that ends a double-click is not.
  void doubleClicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_hoverUnderline;
  bool m_doubled = false;
  bool m_shrinkToFit = false;
  bool m_elides = false;
};

// Sets the text colour of a widget from a 0x00BBGGRR colour.
void setTextColor(QWidget* widget, std::uint32_t bgr);
// Sets the background of a widget from a 0x00BBGGRR colour (filled, not inherited by children).
void setBackground(QWidget* widget, std::uint32_t bgr);
// A font of FAMILY at PIXELS pixel size; the machine's CJK fallback covers missing families.
QFont pixelFont(const QString& family, int pixels, bool bold = false);

// Keeps EDIT to the characters ALLOWED accepts: typed, pasted or dropped text loses every other
// character, while editing shortcuts (select all, copy, paste, cut, undo) work as in any field.
void keepOnlyCharacters(QLineEdit* edit, std::function<bool(QChar)> allowed);

}  // namespace veltor
