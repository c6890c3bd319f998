#include "platform/x11/windowplace.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace memokura::x11 {

namespace {

Display* xDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Asks the window manager to add up to two states to a mapped window.
bool addNetWmState(Display* dpy, Window window, const char* first, const char* second)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.serial = 0;
    ev.xclient.send_event = True;
    ev.xclient.display = dpy;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;   // _NET_WM_STATE_ADD
    ev.xclient.data.l[1] = long(XInternAtom(dpy, first, False));
    ev.xclient.data.l[2] = second ? long(XInternAtom(dpy, second, False)) : 0;
    ev.xclient.data.l[3] = 1;   // the request comes from an ordinary application
    return XSendEvent(dpy, DefaultRootWindow(dpy), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &ev) != 0;
}

// The X window that is on the screen now. The widget's own id can be stale: a change of
// the stays-on-top hint makes the toolkit replace the X window when it is next shown.
Window nativeWindow(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle ? Window(handle->winId()) : Window(window->winId());
}

class TruePositionFilter : public QObject {
public:
    TruePositionFilter(QWidget* window, Display* dpy) : QObject(window), window_(window), dpy_(dpy) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Move && window_->isVisible())
            correct();
        return false;
    }

private:
    // Tells the toolkit the position the server has, through the same notification a
    // window manager sends for a window it placed; it changes nothing on the screen.
    void correct()
    {
        const Window win = nativeWindow(window_);
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(dpy_, win, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
            return;
        const qreal ratio = window_->devicePixelRatioF();
        const QRect qtGeometry = window_->geometry();
        const QPoint truePos(qRound(x / ratio), qRound(y / ratio));
        if (truePos == qtGeometry.topLeft())
            return;

        XEvent ev{};
        ev.xconfigure.type = ConfigureNotify;
        ev.xconfigure.send_event = True;
        ev.xconfigure.display = dpy_;
        ev.xconfigure.event = win;
        ev.xconfigure.window = win;
        ev.xconfigure.x = x;
        ev.xconfigure.y = y;
        ev.xconfigure.width = qRound(qtGeometry.width() * ratio);
        ev.xconfigure.height = qRound(qtGeometry.height() * ratio);
        ev.xconfigure.border_width = 0;
        ev.xconfigure.above = None;
        ev.xconfigure.override_redirect = False;
        XSendEvent(dpy_, win, False, StructureNotifyMask, &ev);
        XFlush(dpy_);
    }

    QPointer<QWidget> window_;
    Display* dpy_;
};

} // namespace

void keepTruePosition(QWidget* window)
{
    Display* dpy = xDisplay();
    static const char* const installed = "memokuraTruePosition";
    if (!window || !dpy || window->property(installed).toBool())
        return;
    window->setProperty(installed, true);
    window->installEventFilter(new TruePositionFilter(window, dpy));
}

bool placeOnTop(QWidget* window)
{
    if (!window)
        return false;
    const Qt::WindowFlags wanted = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if ((window->windowFlags() & wanted) != wanted) {
        const Qt::WindowFlags flags = window->windowFlags() | wanted;
        // Through the native window: the widget's own setter would tear that window down
        // and build another in its place.
        if (window->testAttribute(Qt::WA_WState_Created) && window->windowHandle()) {
            window->overrideWindowFlags(flags);
            window->windowHandle()->setFlags(flags);
        } else {
            window->setWindowFlags(flags);
        }
    }

    Display* dpy = xDisplay();
    if (!dpy) {
        window->show();
        return true;
    }
    keepTruePosition(window);
    window->show();
    // Changing the flags of a made window makes Qt build a new X window, without the role
    // the form was given; setting it again once shown writes it to the window in use.
    window->setWindowRole(window->windowRole());
    const Window win = nativeWindow(window);
    // The task-bar and pager states are not implied by a tool window on every window
    // manager, so they are asked for explicitly once the window is mapped.
    const bool above = addNetWmState(dpy, win, "_NET_WM_STATE_ABOVE", nullptr);
    const bool skip = addNetWmState(dpy, win, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
    XFlush(dpy);
    return above && skip && window->isVisible();
}

} // namespace memokura::x11
