#pragma once
// The X connection the toolkit holds, for the requests it makes no call for. Included only
// by the X11 implementation files.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>

namespace memokura::x11 {

inline Display* xDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The X window that is on the screen now. The widget's own id can be stale: a change of
// the stays-on-top hint makes the toolkit replace the X window when it is next shown.
inline Window nativeWindow(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle ? Window(handle->winId()) : Window(window->winId());
}

} // namespace memokura::x11
