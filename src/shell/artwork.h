#pragma once

// The pictures of the main window, drawn at the screen's pixel ratio: the logo of the header, the
// settings icon of the bottom bar and the window icon (also the icon files the installation ships).

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace veltor {

QPixmap logoPixmap(qreal devicePixelRatio);          // 178 x 58
QPixmap settingsIconPixmap(qreal devicePixelRatio);  // 14 x 22
QIcon windowIcon();
QImage markImage(int size);  // the square mark alone, size x size, transparent around it

}  // namespace veltor
