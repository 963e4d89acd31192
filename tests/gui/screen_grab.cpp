// screen_grab: saves a rectangle of the X display as a PNG picture, once the pixel at a given
// point has the given colour (the window under test has painted). Used by scripts/screenshot.sh.
//
//   screen_grab OUTPUT.png X Y WIDTH HEIGHT PX PY RRGGBB [TIMEOUT_MS]

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr,
                 "usage: screen_grab OUTPUT.png X Y WIDTH HEIGHT PX PY RRGGBB [TIMEOUT_MS]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int height = std::atoi(argv[5]);
  const int px = std::atoi(argv[6]);
  const int py = std::atoi(argv[7]);
  const QColor wanted(QString::fromLatin1("#") + QString::fromLatin1(argv[8]));
  const int timeoutMs = argc > 9 ? std::atoi(argv[9]) : 30000;

  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !wanted.isValid()) return 1;
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    const QImage probe = screen->grabWindow(0, px, py, 1, 1).toImage();
    if (!probe.isNull() && probe.pixelColor(0, 0) == wanted) break;
    if (clock.elapsed() > timeoutMs) {
      std::fprintf(stderr, "screen_grab: the colour did not appear at %d,%d\n", px, py);
      return 1;
    }
    QThread::msleep(100);
  }
  const QPixmap shot = screen->grabWindow(0, x, y, width, height);
  return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
