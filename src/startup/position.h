#pragma once
#include <QPointF>
#include <QSizeF>

namespace memokura {

// Where the saved position puts a window of the given size on a screen of the given size,
// all in twips: both values or none, the lower limit before the upper one, in single
// precision. RestorePosition moves the main window there on the primary screen.
QPointF SavedPosition(QSizeF screen, QSizeF window);

} // namespace memokura
