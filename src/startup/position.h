#pragma once
#include <QPointF>
#include <QSizeF>

namespace memokura {

// Where the saved position puts a window of the given size on a screen of the given size,
// all in twips: both values or none, the lower limit before the upper one, in single
// precision. restorePosition moves the main window there on the primary screen.
QPointF savedPosition(QSizeF screen, QSizeF window);

} // namespace memokura
