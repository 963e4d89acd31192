/*
 * Implements the shared widget helpers: FittingLabel fits its text while painting, and LinkLabel
 * builds on it, so a link's text also shrinks or elides. LinkLabel turns mouse events into
 * clicked() and doubleClicked(): a double-click sets a flag that the next release reads and
 * clears, so that release is not also a click. The remaining helpers set palettes and fonts, build
 * a masked set/clear row, and install a validator that strips refused characters. runCaption picks
 * a start button's caption by run state.
 */
#include "shell/widgets.h"

#include "shell/qt_bridge.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QValidator>

#include <utility>

namespace veltor {

LinkLabel::LinkLabel(const QString& text, QWidget* parent, bool hoverUnderline)
    : FittingLabel(text, parent), m_hoverUnderline(hoverUnderline) {
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  if (m_hoverUnderline) {
    // The underline goes into the widget's own font, so FittingLabel's painting, which starts from
    // font(), shows it too; leaveEvent takes it back out.
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
  }
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  if (m_hoverUnderline) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
  }
  QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // std::exchange reads and clears the flag in one step, so only the release right after a
  // double-click is swallowed. A release outside the label, after dragging off it, is not a click
  // either.
  const bool doubled = std::exchange(m_doubled, false);
  if (!doubled && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Marks the release that ends this double-click, which mouseReleaseEvent then skips.
    m_doubled = true;
    emit doubleClicked();
  }
  QLabel::mouseDoubleClickEvent(event);
}

void FittingLabel::paintEvent(QPaintEvent* event) {
  QFont fitted = font();
  const int available = contentsRect().width();
  // A font set in points reports pixelSize() as -1, so only pixel-sized fonts shrink. For example,
  // a 14 px value 120 px wide in a 100 px cell drops one pixel at a time until it fits or reaches
  // 8 px.
  if (m_shrinkToFit && fitted.pixelSize() > 0) {
    while (fitted.pixelSize() > 8 && QFontMetrics(fitted).horizontalAdvance(text()) > available)
      fitted.setPixelSize(fitted.pixelSize() - 1);
  }
  QString shown = text();
  if (m_elides && QFontMetrics(fitted).horizontalAdvance(shown) > available)
    shown = QFontMetrics(fitted).elidedText(shown, Qt::ElideRight, available);
  // With nothing changed, the label paints as usual. Otherwise the text is drawn as one line in
  // the label's alignment and foreground colour.
  if (fitted == font() && shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(fitted);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

SecretRow secretRow(const QString& placeholder, const char* edit, const char* set,
                    const char* clear) {
  // The layout and widgets get no parent here; placing row.row in a panel's layout gives them
  // their owner.
  SecretRow row{new QHBoxLayout, new QLineEdit, new QPushButton(u8("设置")),
                new QPushButton(u8("清除"))};
  row.edit->setObjectName(QString::fromLatin1(edit));
  row.edit->setEchoMode(QLineEdit::Password);
  row.edit->setPlaceholderText(placeholder);
  row.set->setObjectName(QString::fromLatin1(set));
  row.clear->setObjectName(QString::fromLatin1(clear));
  row.row->addWidget(row.edit, 1);
  row.row->addWidget(row.set);
  row.row->addWidget(row.clear);
  // Enter clicks the set button, so whatever is connected to its click handles both.
  QObject::connect(row.edit, &QLineEdit::returnPressed, row.set, &QPushButton::click);
  return row;
}

void setTextColor(QWidget* widget, std::uint32_t bgr) {
  QPalette palette = widget->palette();
  // Both roles are set so that labels (WindowText) and edit fields (Text) take the colour.
  palette.setColor(QPalette::WindowText, bgrColor(bgr));
  palette.setColor(QPalette::Text, bgrColor(bgr));
  widget->setPalette(palette);
}

void setBackground(QWidget* widget, std::uint32_t bgr) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, bgrColor(bgr));
  widget->setPalette(palette);
  // Without auto-fill, the Window colour would not be painted behind the widget.
  widget->setAutoFillBackground(true);
}

QFont pixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

namespace {

// Drops the refused characters instead of refusing the whole edit, so a paste of "1 234 ms"
// still gives "1234".
class CharacterFilter final : public QValidator {
 public:
  CharacterFilter(std::function<bool(QChar)> allowed, QObject* parent)
      : QValidator(parent), m_allowed(std::move(allowed)) {}

  // Example: "1 234 ms" with the cursor at 8 keeps "1234". The four characters dropped before the
  // cursor move it to 4. The validator always returns Acceptable, so an edit is never refused,
  // only trimmed.
  State validate(QString& input, int& pos) const override {
    QString kept;
    kept.reserve(input.size());
    int keptPos = pos;
    for (int i = 0; i < input.size(); ++i) {
      if (m_allowed(input.at(i))) {
        kept.append(input.at(i));
      } else if (i < pos) {
        --keptPos;
      }
    }
    input = kept;
    pos = keptPos;
    return Acceptable;
  }

 private:
  std::function<bool(QChar)> m_allowed;
};

}  // namespace

void keepOnlyCharacters(QLineEdit* edit, std::function<bool(QChar)> allowed) {
  edit->setValidator(new CharacterFilter(std::move(allowed), edit));
}

// Preparing and Running always show the running caption; Stopping and Paused fall back to it when
// their caption is null.
QString runCaption(RunState state, const RunCaptions& captions) {
  const char* text = captions.running;
  switch (state) {
    case RunState::Idle:
      text = captions.idle;
      break;
    case RunState::Preparing:
    case RunState::Running:
      break;
    case RunState::Stopping:
      if (captions.stopping) text = captions.stopping;
      break;
    case RunState::Paused:
      if (captions.paused) text = captions.paused;
      break;
  }
  return u8(text);
}

}  // namespace veltor
