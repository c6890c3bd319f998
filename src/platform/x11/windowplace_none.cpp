#include "platform/x11/windowplace.h"

#include "platform/x11/topflags.h"

#include <QWidget>

// Where the program is built without X11 there is no window manager to ask: the window is
// only shown, and its position is the toolkit's own.
namespace memokura::x11 {

bool placeOnTop(QWidget* window)
{
    if (!window)
        return false;
    askStaysOnTop(window);
    window->show();
    return true;
}

void keepTruePosition(QWidget*) { }

} // namespace memokura::x11
