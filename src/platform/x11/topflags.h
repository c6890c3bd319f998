#pragma once
#include <QWidget>
#include <QWindow>

// What every system's placeOnTop asks of the toolkit first (windowplace*.cpp).
namespace memokura::x11 {

// Adds the frameless and stays-on-top flags the window lacks. A created window gets them
// through its native window: the widget's own setter would tear that window down and build
// another in its place.
inline void askStaysOnTop(QWidget* window)
{
    const Qt::WindowFlags wanted = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if ((window->windowFlags() & wanted) == wanted)
        return;
    const Qt::WindowFlags flags = window->windowFlags() | wanted;
    if (window->testAttribute(Qt::WA_WState_Created) && window->windowHandle()) {
        window->overrideWindowFlags(flags);
        window->windowHandle()->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}

} // namespace memokura::x11
