#pragma once
#include <QRegion>

class QWidget;

namespace memokura::x11 {

// Cuts the window to the region: drawing and mouse input only inside it. False when
// there is no window or the region is empty (an empty mask would remove the cut).
bool setWindowRegion(QWidget* window, const QRegion& region);

} // namespace memokura::x11
