#include "platform/x11/windowframe.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/x11/xdisplay.h"
#include "platform/x11/xproperty.h"

#include <X11/Xatom.h>
#include <xcb/xcb.h>

namespace memokura::x11 {

namespace {

// The Motif window-manager hints, as every window manager that honours them reads them.
constexpr long MwmHintsFunctions = 1L << 0;
constexpr long MwmHintsDecorations = 1L << 1;
constexpr long MwmFuncMove = 1L << 2;
constexpr long MwmDecorBorder = 1L << 1;
constexpr long MwmDecorTitle = 1L << 3;

// How long the window manager may take to answer a frame-extents request before the
// window is centred without it.
constexpr int ExtentsPatienceMs = 1000;

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

std::optional<QMargins> storedExtents(Display* dpy, Window win)
{
    const WindowProperty extents(dpy, win, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
    const std::span<const long> v = extents.longs();
    if (v.size() != 4)
        return std::nullopt;
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
}

bool windowManagerSupports(Display* dpy, const char* name)
{
    const WindowProperty supported(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTED"), XA_ATOM);
    return std::ranges::find(supported.longs(), long(atom(dpy, name))) != supported.longs().end();
}

void sendToWindowManager(Display* dpy, Window win, const char* message, long a, long b, long c, long d)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.send_event = True;
    ev.xclient.display = dpy;
    ev.xclient.window = win;
    ev.xclient.message_type = atom(dpy, message);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a;
    ev.xclient.data.l[1] = b;
    ev.xclient.data.l[2] = c;
    ev.xclient.data.l[3] = d;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Whether the window is on the screen, or about to be, as the server sees it; the
// toolkit's own visibility is set before it asks for the mapping.
bool mapped(Display* dpy, Window win)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, win, &a) && a.map_state != IsUnmapped;
}

// The decorations the window asked for, which decide its frame: the key of the extents
// remembered for the next window of the same frame.
long decorationsAsked(Display* dpy, Window win)
{
    const Atom motif = atom(dpy, "_MOTIF_WM_HINTS");
    const WindowProperty hints(dpy, win, motif, motif);
    return hints.longs().size() >= 3 ? hints.longs()[2] : -1;
}

std::map<long, QMargins>& extentsSeen()
{
    static std::map<long, QMargins> seen;
    return seen;
}

// Property notices for the frame extents of the windows someone asked about, handed on once
// the toolkit has handled the notice itself (its own frame margins are then up to date).
class FrameExtentsWatch : public QAbstractNativeEventFilter {
public:
    static FrameExtentsWatch& instance()
    {
        static FrameExtentsWatch* watch = [] {
            auto* w = new FrameExtentsWatch;
            QCoreApplication::instance()->installNativeEventFilter(w);
            return w;
        }();
        return *watch;
    }

    void add(Display* dpy, Window win, QWidget* window, std::function<void()> changed)
    {
        m_atom = atom(dpy, "_NET_FRAME_EXTENTS");
        m_dpy = dpy;
        m_watched[win].push_back({QPointer<QWidget>(window), std::move(changed)});
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_watched.empty())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notice->atom != m_atom)
            return false;
        const auto found = m_watched.find(Window(notice->window));
        if (found == m_watched.end())
            return false;
        const Window win = found->first;
        std::erase_if(found->second, [](const Watcher& w) { return !w.window; });
        if (found->second.empty()) {
            m_watched.erase(found);
            return false;
        }
        for (const Watcher& w : found->second) {
            QTimer::singleShot(0, w.window, [this, win, callback = w.changed] {
                if (mapped(m_dpy, win))
                    callback();
            });
        }
        return false;
    }

private:
    struct Watcher {
        QPointer<QWidget> window;
        std::function<void()> changed;
    };
    Display* m_dpy = nullptr;
    Atom m_atom = 0;
    std::map<Window, std::vector<Watcher>> m_watched;
};

QMargins logical(QMargins m, qreal ratio)
{
    if (ratio == 1.0)
        return m;
    return QMargins(qRound(m.left() / ratio), qRound(m.top() / ratio), qRound(m.right() / ratio),
        qRound(m.bottom() / ratio));
}

} // namespace

void setTitleOnlyFrame(QWidget* window)
{
    Display* dpy = xDisplay();
    if (!dpy || !window)
        return;
    const long value[5] = {
        MwmHintsFunctions | MwmHintsDecorations, MwmFuncMove, MwmDecorBorder | MwmDecorTitle, 0, 0};
    const Atom motif = atom(dpy, "_MOTIF_WM_HINTS");
    XChangeProperty(dpy, nativeWindow(window), motif, motif, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(value), 5);
    XFlush(dpy);
}

QMargins frameExtents(QWidget* window)
{
    Display* dpy = xDisplay();
    if (!dpy || !window)
        return {};
    const Window win = nativeWindow(window);
    const qreal ratio = window->devicePixelRatioF();
    if (mapped(dpy, win)) {
        const std::optional<QMargins> known = storedExtents(dpy, win);
        if (known && !known->isNull())
            extentsSeen()[decorationsAsked(dpy, win)] = *known;
        return known ? logical(*known, ratio) : QMargins();
    }
    if (!windowManagerSupports(dpy, "_NET_REQUEST_FRAME_EXTENTS")) {
        const auto seen = extentsSeen().find(decorationsAsked(dpy, win));
        return seen != extentsSeen().end() ? logical(seen->second, ratio) : QMargins();
    }

    // An answer to an earlier request may describe hints that have changed since.
    XDeleteProperty(dpy, win, atom(dpy, "_NET_FRAME_EXTENTS"));
    sendToWindowManager(dpy, win, "_NET_REQUEST_FRAME_EXTENTS", 0, 0, 0, 0);
    XFlush(dpy);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ExtentsPatienceMs) {
        XSync(dpy, False);
        if (const std::optional<QMargins> answered = storedExtents(dpy, win))
            return logical(*answered, ratio);
        QThread::msleep(2);
    }
    return {};
}

void onFrameExtentsSet(QWidget* window, std::function<void()> changed)
{
    Display* dpy = xDisplay();
    if (!dpy || !window || !changed)
        return;
    FrameExtentsWatch::instance().add(dpy, nativeWindow(window), window, std::move(changed));
}

void keepOffTaskBar(QWidget* window)
{
    Display* dpy = xDisplay();
    if (!dpy || !window)
        return;
    const Window win = nativeWindow(window);
    const Atom skipTaskbar = atom(dpy, "_NET_WM_STATE_SKIP_TASKBAR");
    const Atom skipPager = atom(dpy, "_NET_WM_STATE_SKIP_PAGER");
    if (!mapped(dpy, win)) {
        // On a window not yet mapped the state is the client's own property; the toolkit
        // keeps what it finds there when it adds its own states at the mapping.
        const Atom states[2] = {skipTaskbar, skipPager};
        XChangeProperty(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
            reinterpret_cast<const unsigned char*>(states), 2);
    } else {
        sendToWindowManager(dpy, win, "_NET_WM_STATE", 1 /* add */, long(skipTaskbar), long(skipPager),
            1 /* from an application */);
    }
    XFlush(dpy);
}

} // namespace memokura::x11
