#include "platform/x11/windowshape.h"

#include <QWidget>

namespace memokura::x11 {

bool setWindowRegion(QWidget* window, const QRegion& region)
{
    if (!window || region.isEmpty())
        return false;
    window->setMask(region);
    window->update();
    return true;
}

} // namespace memokura::x11
