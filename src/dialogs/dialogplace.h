#pragma once

class QWidget;

namespace memokura {

// Centres a dialog's outer size on the primary screen. Before the window manager has framed
// it the outer size is the client size, so call it again once the frame is known.
void CentreOnScreen(QWidget* dialog);

// Centres now, and once more after the first show if the frame changed the outer size.
void CentreWhenShown(QWidget* dialog);

} // namespace memokura
