#include "platform/x11/windowplace.h"

#include <QPointer>

#include "platform/x11/topflags.h"
#include "platform/x11/windowframe.h"
#include "platform/x11/xdisplay.h"

namespace memokura::x11 {

namespace {

class TruePositionFilter : public QObject {
public:
    TruePositionFilter(QWidget* window, Display* dpy) : QObject(window), window_(window), dpy_(dpy) { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Also when the pointer comes in or the window is activated: a busy moment can leave
        // the stale position without a move to notice it by, and the next press reads it.
        const QEvent::Type type = event->type();
        if (watched == window_ && window_->isVisible()
            && (type == QEvent::Move || type == QEvent::Enter || type == QEvent::WindowActivate))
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
    // An ordinary window type: a utility window is not given the keyboard back when a
    // dialog over it closes. The task bar is kept away by the window state alone.
    askStaysOnTop(window);

    Display* dpy = xDisplay();
    if (!dpy) {
        window->show();
        return true;
    }
    keepTruePosition(window);
    window->winId();
    keepOffTaskBar(window);
    window->show();
    keepOffTaskBar(window);
    // Changing the flags of a made window makes Qt build a new X window, without the role
    // the form was given; setting it again once shown writes it to the window in use.
    window->setWindowRole(window->windowRole());
    // Not every window manager gives a new window without a frame the keyboard on its own.
    window->activateWindow();
    return window->isVisible();
}

} // namespace memokura::x11
