#include "platform/x11/windowframe.h"

#include <QWidget>
#include <QWindow>

#include <windows.h>

namespace memokura::x11 {

namespace {

HWND hwndOf(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return reinterpret_cast<HWND>(handle ? handle->winId() : window->winId());
}

// Style bits change only on a window that is not shown: the task bar and the frame are
// read from them when it shows.
void changeStyle(HWND hwnd, int which, LONG_PTR set, LONG_PTR clear)
{
    const LONG_PTR old = GetWindowLongPtrW(hwnd, which);
    const LONG_PTR wanted = (old | set) & ~clear;
    if (wanted == old)
        return;
    SetWindowLongPtrW(hwnd, which, wanted);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

} // namespace

// The flags give the title and the close box; the style bits left are the icon, which
// WS_EX_DLGMODALFRAME leaves out, and the resize border and the size buttons, never wanted.
void setFrameHints(QWidget* window, FrameHints hints)
{
    if (!window)
        return;
    const HWND hwnd = hwndOf(window);
    changeStyle(hwnd, GWL_STYLE, 0, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    if (hints.icon)
        changeStyle(hwnd, GWL_EXSTYLE, 0, WS_EX_DLGMODALFRAME);
    else
        changeStyle(hwnd, GWL_EXSTYLE, WS_EX_DLGMODALFRAME, 0);
}

// Windows knows the frame from the moment the window exists: the window's rectangle
// around its client area.
QMargins frameExtents(QWidget* window)
{
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return {};
    const HWND hwnd = hwndOf(window);
    RECT outer{}, client{};
    if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client))
        return {};
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const qreal ratio = window->devicePixelRatioF();
    return QMargins(qRound((origin.x - outer.left) / ratio), qRound((origin.y - outer.top) / ratio),
        qRound((outer.right - origin.x - client.right) / ratio),
        qRound((outer.bottom - origin.y - client.bottom) / ratio));
}

// Nothing comes later: the extents are right before the window shows.
void onFrameExtentsSet(QWidget*, std::function<void()>) { }

// WS_EX_TOOLWINDOW keeps the window off the task bar and Alt+Tab, set before it shows;
// Qt::Tool would do the same but makes an owned window that hides with its owner.
void keepOffTaskBar(QWidget* window)
{
    if (!window)
        return;
    const HWND hwnd = hwndOf(window);
    changeStyle(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
}

} // namespace memokura::x11
