#pragma once

// Small widgets shared by every panel.

#include <QLabel>

#include <cstdint>

namespace veltor {

// A label that acts as a link: hand cursor, clicked() on release, and (when asked) an underline
// while the mouse is over it.
class LinkLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr, bool hoverUnderline = true);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_hoverUnderline;
};

// Sets the text colour of a widget from a 0x00BBGGRR colour.
void setTextColor(QWidget* widget, std::uint32_t bgr);
// Sets the background of a widget from a 0x00BBGGRR colour (filled, not inherited by children).
void setBackground(QWidget* widget, std::uint32_t bgr);
// A font of FAMILY at PIXELS pixel size; the machine's CJK fallback covers missing families.
QFont pixelFont(const QString& family, int pixels, bool bold = false);

}  // namespace veltor
