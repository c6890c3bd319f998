#include "platform/x11/windowshape.h"

#include <QWidget>

namespace memokura::x11 {

// On Windows too: the windows plugin turns the mask into CreateRectRgn/CombineRgn and
// SetWindowRgn, and sets it again on each native window it makes for the widget.
bool setWindowRegion(QWidget* window, const QRegion& region)
{
    // A record with no rectangles yields an empty region; it is refused here and the present mask
    // stays.
    if (!window || region.isEmpty())
        return false;
    window->setMask(region);
    window->update();
    return true;
}

} // namespace memokura::x11
