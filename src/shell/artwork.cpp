/*
 * Draws the program's pictures with QPainter on transparent canvases, sized in logical pixels and
 * multiplied by a device pixel ratio. paintMark draws the square mark from fractions of its box's
 * width. The logo, the window icon and markImage all share that one drawing, so they keep the same
 * proportions at every size.
 */
#include "shell/artwork.h"

#include "shell/fonts.h"
#include "shell/qt_bridge.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace veltor {
namespace {

constexpr std::uint32_t kBrandBlue = 0xC07A1E;   // RGB 1E7AC0
constexpr std::uint32_t kBrandLight = 0xE8B637;  // the header underline
constexpr std::uint32_t kSlogan = 0x7F5500;

// The backing store is rounded up to whole pixels: 178 x 58 at ratio 1.5 gives 267 x 87. Setting
// the ratio lets the callers paint in logical coordinates. The fill is needed because a new
// QPixmap's contents are undefined.
QPixmap canvas(int width, int height, qreal ratio) {
  QPixmap pixmap(qCeil(width * ratio), qCeil(height * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// The mark: a rounded square with a magnifier over a rising bar chart.
void paintMark(QPainter& p, const QRectF& box) {
  // Every length is a fraction of S, the box width, so the box is taken as square; with S = 48 the
  // corner radius is 10.56.
  const qreal s = box.width();
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, bgrColor(kBrandLight));
  fill.setColorAt(1, bgrColor(kBrandBlue));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, s * 0.22, s * 0.22);

  p.setBrush(QColor(255, 255, 255, 220));
  const qreal barW = s * 0.12;
  const qreal base = box.bottom() - s * 0.2;
  const qreal heights[] = {0.2, 0.32, 0.46};
  for (int i = 0; i < 3; ++i) {
    // Bars step by their width plus 0.05 S: at S = 48 they start 8.64, 17.04 and 25.44 from the
    // left edge.
    const qreal x = box.left() + s * 0.18 + i * (barW + s * 0.05);
    p.drawRect(QRectF(x, base - s * heights[i], barW, s * heights[i]));
  }
  QPen lens(Qt::white, s * 0.08, Qt::SolidLine, Qt::RoundCap);
  p.setPen(lens);
  p.setBrush(Qt::NoBrush);
  const QPointF centre(box.left() + s * 0.6, box.top() + s * 0.38);
  const qreal r = s * 0.17;
  p.drawEllipse(centre, r, r);
  // 0.7071 is cos 45°, so the handle starts on the ring at its lower right and runs outward on the
  // diagonal.
  const qreal d = r * 0.7071;
  p.drawLine(centre + QPointF(d, d), centre + QPointF(d + s * 0.14, d + s * 0.14));
}

}  // namespace

QPixmap logoPixmap(qreal ratio) {
  QPixmap pixmap = canvas(178, 58, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paintMark(p, QRectF(2, 5, 48, 48));

  QFont name = uiFont(QStringLiteral("Verdana"), 27, true);
  p.setFont(name);
  p.setPen(bgrColor(kBrandBlue));
  p.drawText(QRectF(58, 2, 120, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Veltor"));

  p.setFont(uiFont(QStringLiteral("微软雅黑"), 12));
  p.setPen(bgrColor(kSlogan));
  p.drawText(QRectF(59, 35, 119, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("网站收录与关键词查询"));
  return pixmap;
}

QPixmap settingsIconPixmap(qreal ratio) {
  QPixmap pixmap = canvas(14, 22, ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(6.5, 11);
  // A gear: eight teeth around a ring.
  QPainterPath gear;
  const int teeth = 8;
  // Sixteen points 22.5° apart, alternating radius 6 and 4.6, trace the teeth and gaps of one
  // closed polygon.
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal angle = i * M_PI / teeth;
    const qreal radius = (i % 2 == 0) ? 6.0 : 4.6;
    const QPointF point = centre + QPointF(radius * qCos(angle), radius * qSin(angle));
    if (i == 0) {
      gear.moveTo(point);
    } else {
      gear.lineTo(point);
    }
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(centre, 2.0, 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(bgrColor(0x008000));
  // Subtracting the hole path punches a transparent centre, whatever the fill rule of the gear
  // path.
  p.drawPath(gear.subtracted(hole));
  return pixmap;
}

QImage markImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paintMark(p, QRectF(0, 0, size, size));
  return image;
}

QIcon windowIcon() {
  QIcon icon;
  // Each size is painted from the drawing itself, so QIcon can pick a matching image instead of
  // scaling one.
  for (int size : {16, 24, 32, 48, 64, 128}) {
    icon.addPixmap(QPixmap::fromImage(markImage(size)));
  }
  return icon;
}

}  // namespace veltor
