#pragma once
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace memokura {

// Where the saved position puts a window of the given size on the given screen, all in
// twips: both values or none (none is the screen's top-left corner), the lower limit before
// the upper one, in single precision. The screen is the primary monitor with its place on
// the desktop, and the saved values are desktop coordinates. restorePosition moves the main
// window there.
QPointF savedPosition(QRectF screen, QSizeF window);

} // namespace memokura
