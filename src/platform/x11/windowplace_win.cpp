#include "platform/x11/windowplace.h"

#include <QWidget>
#include <QWindow>

#include "platform/x11/windowframe.h"

#include <windows.h>

namespace memokura::x11 {

namespace {

HWND hwndOf(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return reinterpret_cast<HWND>(handle ? handle->winId() : window->winId());
}

} // namespace

bool placeOnTop(QWidget* window)
{
    if (!window)
        return false;
    // Qt::WindowStaysOnTopHint is HWND_TOPMOST in the windows plugin, kept across the native
    // window's re-creation; not Qt::Tool, whose owned window would hide with its owner.
    const Qt::WindowFlags wanted = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if ((window->windowFlags() & wanted) != wanted) {
        const Qt::WindowFlags flags = window->windowFlags() | wanted;
        if (window->testAttribute(Qt::WA_WState_Created) && window->windowHandle()) {
            window->overrideWindowFlags(flags);
            window->windowHandle()->setFlags(flags);
        } else {
            window->setWindowFlags(flags);
        }
    }
    window->winId();
    keepOffTaskBar(window);
    window->show();
    // Asked once more on the shown window: some window managers under Wine take the
    // above state only from a mapped window.
    SetWindowPos(hwndOf(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    window->activateWindow();
    return window->isVisible();
}

// Windows tells the toolkit every move itself; there is no stale position to mend.
void keepTruePosition(QWidget*) { }

} // namespace memokura::x11
