#pragma once
// Driving the real program under an X server: a folder of its own that keeps the copy of the
// binary and its settings file across runs, xdotool for keys and the mouse, the program's
// windows as xwininfo reports them, the clipboard and screenshots of the whole screen.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "platform/x11/xproperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

namespace x11app {

// A sanitizer build runs the program several times slower: waits are stretched by Slowdown,
// so it gets the same margin against hanging, and the gaps between keys by Pace.
#if defined(__SANITIZE_ADDRESS__)
#define X11APP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define X11APP_SANITIZED 1
#endif
#endif
#ifdef X11APP_SANITIZED
inline constexpr int Slowdown = 4;
inline constexpr int Pace = 2;
#else
inline constexpr int Slowdown = 1;
inline constexpr int Pace = 1;
#endif

inline int patience(int ms) { return ms * Slowdown; }

inline QString run(const QString& program, const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

inline void pause(int ms) { QThread::msleep(ms); }

// Polls until check holds; false if it never did. A guard against hanging, not a timing check.
// The patience is stretched by Slowdown.
inline bool waitFor(const std::function<bool()>& check, int patienceMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!check()) {
        if (clock.elapsed() > patience(patienceMs))
            return check();
        pause(50);
    }
    return true;
}

// Retries. The one key that may be lost for a reason outside the program is the X server's
// very first; a retry for anything else would hide a fault of the program, such as a key lost
// or reordered where the prompt or the password change let pending events run first. Every
// retry is counted for the reliability summary, and one not excused fails the test.
struct Retries {
    int excused = 0; // after the X server's first keys
    int failing = 0;
};

inline Retries& retries()
{
    static Retries count;
    return count;
}

inline void noteRetry(const QString& what, const QString& why, bool afterTheServersFirstKeys)
{
    if (afterTheServersFirstKeys) {
        ++retries().excused;
        std::printf(
            "x11app: %s again after the X server's first keys (%s)\n", qPrintable(what), qPrintable(why));
        std::fflush(stdout);
        return;
    }
    ++retries().failing;
    ADD_FAILURE() << "had to retry " << qPrintable(what) << " (" << qPrintable(why)
                  << "); only the X server's first keys may be lost";
}

using memokura::x11::WindowProperty;

// True for the one process that sends this X server its first keys: a mark on the root
// window, set under a server grab, lasts as long as the server.
inline bool claimTheServersFirstKeys()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const ::Window root = DefaultRootWindow(dpy);
    const Atom mark = XInternAtom(dpy, "_MEMOKURA_TEST_KEYS_SENT", False);
    XGrabServer(dpy);
    const bool first = WindowProperty(dpy, root, mark).absent();
    if (first) {
        const long sent = 1;
        XChangeProperty(dpy, root, mark, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&sent), 1);
    }
    XUngrabServer(dpy);
    XCloseDisplay(dpy);
    return first;
}

// Set while the program may still hold a key map that xdotool changed: typing a character
// the map lacks binds it to a spare keycode for a moment, and the key after it can reach
// the program before the program has read the map back.
inline bool& keymapUnsettled()
{
    static bool unsettled = false;
    return unsettled;
}

// The key spent on a lost first key: a Shift, which no window acts on.
inline void spareKey()
{
    xdotool({"key", "shift"});
    pause(100 * Pace);
}

inline void settleKeymap()
{
    if (!keymapUnsettled())
        return;
    keymapUnsettled() = false;
    spareKey();
}

// Puts the characters of text that the key map lacks on keys no test presses (unused ones
// and the media keys), all in one change before typing. Left to xdotool, every such
// character rebinds one spare key just before it is typed, and a program or a window manager
// that reads the map late (metacity re-grabs its keys on every change) loses characters.
inline void bindCharacters(const QString& text)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    int minKey = 0, maxKey = 0, perKey = 0;
    XDisplayKeycodes(dpy, &minKey, &maxKey);
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(minKey), maxKey - minKey + 1, &perKey);
    if (!map) {
        XCloseDisplay(dpy);
        return;
    }
    const auto at = [&](int key, int level) -> KeySym& { return map[(key - minKey) * perKey + level]; };
    // The media keys are the vendor keysyms 0x1008xxxx; a key bound here before is no longer
    // spare, so what it holds stays typeable.
    std::vector<int> spare;
    for (int key = minKey; key <= maxKey; ++key)
        if (at(key, 0) == NoSymbol || (at(key, 0) & 0xffff0000UL) == 0x10080000UL)
            spare.push_back(key);
    const auto bound = [&](KeySym sym) {
        for (int i = 0; i < (maxKey - minKey + 1) * perKey; ++i)
            if (map[i] == sym)
                return true;
        return false;
    };
    std::size_t next = 0;
    bool changed = false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x7e || next == spare.size())
            continue;
        const KeySym sym = c.unicode() < 0x100 ? KeySym(c.unicode()) : KeySym(0x01000000 | c.unicode());
        if (bound(sym))
            continue;
        const int key = spare[next++];
        for (int level = 0; level < perKey; ++level)
            at(key, level) = level < 2 ? sym : NoSymbol;
        XChangeKeyboardMapping(dpy, key, perKey, &at(key, 0), 1);
        changed = true;
    }
    XSync(dpy, False);
    XFree(map);
    XCloseDisplay(dpy);
    if (changed) {
        keymapUnsettled() = true;
        pause(300);
    }
}

// Keys one at a time with a gap: the prompt and the password change let waiting events run
// inside their handlers, and keys sent in a burst can then arrive out of order. slower
// stretches the gap further, for a retry.
inline void typeSlowly(const QString& text, int slower = 1)
{
    bindCharacters(text);
    settleKeymap();
    xdotool({"type", "--delay", QString::number(70 * Pace * slower), text});
    for (const QChar c : text)
        if (c.unicode() > 0x7e)
            keymapUnsettled() = true;
    pause(100 * Pace);
}

// Text with line breaks: xdotool types "\n" as nothing a text box takes, so each break is
// the Return key.
inline void key(const QString& keys)
{
    settleKeymap();
    xdotool({"key", "--delay", QString::number(80 * Pace), keys});
    pause(150 * Pace);
}

inline void typeLines(const QStringList& lines, int slower = 1)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            key(QStringLiteral("Return"));
        typeSlowly(lines[i], slower);
    }
}

inline QPoint pointer()
{
    const auto m = QRegularExpression(R"(x:(-?\d+) y:(-?\d+))").match(xdotool({"getmouselocation"}));
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

// Whether a window manager's input-only window lies over a shown window at the pointer, so
// that a press made now would go to the manager and not to the window beneath. A compositing
// kwin keeps one at each hot corner of the screen and takes it away once it has seen the
// pointer come in; one that lies over nothing but the root (mutter's) takes nothing from us.
inline bool pointerCoveredByInputOnlyWindow()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    ::Window root = DefaultRootWindow(dpy), parent = None, *children = nullptr, child = None;
    int x = 0, y = 0, windowX, windowY;
    unsigned int count = 0, mask;
    XQueryPointer(dpy, root, &root, &child, &x, &y, &windowX, &windowY, &mask);
    bool inputOnlyAbove = false, covered = false;
    if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
        // From the top of the stack down: an input-only window first, then a shown one.
        for (unsigned int i = count; i-- > 0 && !covered;) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (x < a.x || y < a.y || x >= a.x + a.width || y >= a.y + a.height)
                continue;
            if (a.c_class == InputOnly)
                inputOnlyAbove = true;
            else if (inputOnlyAbove)
                covered = true;
            else
                break;
        }
        XFree(children);
    }
    XCloseDisplay(dpy);
    return covered;
}

inline void moveTo(QPoint at)
{
    // --sync waits for the pointer to move, which it never does when it is there already.
    if (pointer() != at)
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    // A press follows once the window beneath has the pointer, as a hand's press does.
    waitFor([] { return !pointerCoveredByInputOnlyWindow(); }, 3000);
}

// repeat 2 is a double-click.
inline void click(QPoint at, int button = 1, int repeat = 1)
{
    moveTo(at);
    xdotool({"click", "--repeat", QString::number(repeat), "--delay", "80", QString::number(button)});
    pause(150);
}

// A left drag in ten steps, each once the server has the pointer there. The program moves
// its window by where the pointer is released, however late it handles the events; the
// caller waits for the window to get there.
inline void drag(QPoint from, QPoint by)
{
    moveTo(from);
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        moveTo(from + by * step / 10);
    xdotool({"mouseup", "1"});
}

struct XWindow {
    QString id;
    QString name;
    QRect rect; // client area on the screen
    QString role; // WM_WINDOW_ROLE: the form's name ("frmMain", "Form3", ...); empty for a message box
};

// A text property of a window, empty when it has none.
inline QString textProperty(const QString& id, const char* property)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return {};
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // the window may just have gone
    const QString out = QString::fromUtf8(
        WindowProperty(dpy, ::Window(id.toULong()), XInternAtom(dpy, property, False)).bytes());
    XCloseDisplay(dpy);
    return out;
}

inline XWindow describe(const QString& id)
{
    XWindow w{id, xdotool({"getwindowname", id}), {}, textProperty(id, "WM_WINDOW_ROLE")};
    const QString info = run(QStringLiteral("xwininfo"), {"-id", id});
    auto field = [&](const char* label) {
        const auto m = QRegularExpression(QString::fromLatin1(label) + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    w.rect = QRect(
        field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    return w;
}

inline QString activeWindow() { return xdotool({"getactivewindow"}); }

// The window manager the display runs, as scripts/with-xvfb names it; openbox if unknown.
inline QString windowManager()
{
    const QString wm = qEnvironmentVariable("MEMOKURA_WM_RUNNING");
    return wm.isEmpty() ? QStringLiteral("openbox") : wm;
}

// A property of 32-bit values (cardinals, atoms) of a window; empty when it has none.
inline std::vector<long> longProperty(const QString& id, const char* name)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return {};
    std::vector<long> out;
    {
        const WindowProperty read(dpy, ::Window(id.toULong()), XInternAtom(dpy, name, False));
        out.assign(read.longs().begin(), read.longs().end());
    }
    XCloseDisplay(dpy);
    return out;
}

// Whether a window's _NET_WM_STATE holds the state.
inline bool hasWmState(const QString& id, const char* state)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const long wanted = long(XInternAtom(dpy, state, False));
    XCloseDisplay(dpy);
    const std::vector<long> states = longProperty(id, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), wanted) != states.end();
}

// Whether the X server shows the window now (mapped and not minimised away).
inline bool viewable(const QString& id)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(dpy, ::Window(id.toULong()), &a) && a.map_state == IsViewable;
    XCloseDisplay(dpy);
    return ok;
}

// The window's outer rectangle, frame and title bar included, from the extents its window
// manager publishes; the client rectangle when it publishes none.
inline QRect outerRect(const XWindow& w)
{
    const std::vector<long> e = longProperty(w.id, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    if (e.size() != 4)
        return w.rect;
    return w.rect.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
}

// The window that has the X input focus: keys go there, which the window manager moves a
// moment after it reports a window active.
inline QString focusedWindow()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return {};
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
    XCloseDisplay(dpy);
    return QString::number(w);
}

// Waits on X events sent to the root window and on those of windows it is told to watch,
// from when it is made: what a wait needs has happened once such an event came, however late
// a busy machine brings it. Only what arrives while it lives counts.
class XEvents {
public:
    XEvents() : m_dpy(XOpenDisplay(nullptr))
    {
        if (!m_dpy)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a watched window may go
        // Requests to the window manager are sent with StructureNotify on the root, new
        // windows reported with SubstructureNotify.
        XSelectInput(m_dpy, DefaultRootWindow(m_dpy), StructureNotifyMask | SubstructureNotifyMask);
        XSync(m_dpy, False);
    }
    ~XEvents()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    XEvents(const XEvents&) = delete;
    XEvents& operator=(const XEvents&) = delete;

    // Also the events of this window's own structure and properties.
    void watch(const QString& id)
    {
        if (!m_dpy)
            return;
        XSelectInput(m_dpy, ::Window(id.toULong()), StructureNotifyMask | PropertyChangeMask);
        XSync(m_dpy, False);
    }

    Atom atom(const char* name) const { return m_dpy ? XInternAtom(m_dpy, name, False) : None; }

    // The first event, seen since this was made, that match takes; false when none came within
    // the patience (a guard against hanging, stretched by Slowdown).
    bool waitFor(const std::function<bool(const XEvent&)>& match, int patienceMs = 15000)
    {
        if (!m_dpy)
            return false;
        for (const XEvent& e : m_seen)
            if (match(e))
                return true;
        QElapsedTimer clock;
        clock.start();
        const int fd = ConnectionNumber(m_dpy);
        for (;;) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                m_seen.push_back(e);
                if (match(e))
                    return true;
            }
            const qint64 left = patience(patienceMs) - clock.elapsed();
            if (left <= 0)
                return false;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval tv{long(left / 1000), long(left % 1000) * 1000};
            select(fd + 1, &readable, nullptr, nullptr, &tv);
        }
    }

    // The program's own request that its window get the keyboard: a _NET_ACTIVE_WINDOW
    // message from an application (a pager's, and xdotool's, say source 2).
    bool waitForActivationRequest(const QString& id, int patienceMs = 15000)
    {
        const Atom active = atom("_NET_ACTIVE_WINDOW");
        return waitFor(
            [&](const XEvent& e) {
                return e.type == ClientMessage && e.xclient.message_type == active
                    && e.xclient.window == ::Window(id.toULong()) && e.xclient.data.l[0] == 1;
            },
            patienceMs);
    }

    // Once the program that owns the window has handled every event sent to it before this
    // call: it answers a _NET_WM_PING from its event loop, and a second ping, sent once the
    // first was answered, is answered only after the pass that handled the first (and the
    // input queued with it) has ended. False when an answer never came.
    bool waitUntilHandled(const QString& id, int patienceMs = 15000)
    {
        if (!m_dpy)
            return false;
        const Atom protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
        const ::Window target = ::Window(id.toULong());
        for (int round = 0; round < 2; ++round) {
            const long serial = ++m_pings;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(ping);
            e.xclient.data.l[1] = serial;
            e.xclient.data.l[2] = long(target);
            XSendEvent(m_dpy, target, False, NoEventMask, &e);
            XFlush(m_dpy);
            // A watched window that is destroyed answers nothing more: no need to wait it out.
            bool destroyed = false;
            if (!waitFor(
                    [&](const XEvent& r) {
                        destroyed = r.type == DestroyNotify && r.xdestroywindow.window == target;
                        return destroyed
                            || (r.type == ClientMessage && r.xclient.message_type == protocols
                                && r.xclient.data.l[0] == long(ping) && r.xclient.data.l[1] == serial);
                    },
                    patienceMs)
                || destroyed)
                return false;
        }
        return true;
    }

    // A request about a window to the window manager, as a pager or a window list sends it,
    // on this connection: what is sent on it later reaches the manager after it.
    void sendToWindowManager(const QString& id, const char* request)
    {
        if (!m_dpy)
            return;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = ::Window(id.toULong());
        e.xclient.message_type = atom(request);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2; // from a pager or window list
        XSendEvent(
            m_dpy, DefaultRootWindow(m_dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_dpy);
    }

    // A close as a window manager passes it on to the window's owner: WM_DELETE_WINDOW.
    void deliverClose(const QString& id)
    {
        if (!m_dpy)
            return;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = ::Window(id.toULong());
        e.xclient.message_type = atom("WM_PROTOCOLS");
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_dpy, e.xclient.window, False, NoEventMask, &e);
        XFlush(m_dpy);
    }

    // Once the window manager has handled every request sent before it on this connection: it
    // takes client messages in their order, and answers a _NET_REQUEST_FRAME_EXTENTS by setting
    // the window's _NET_FRAME_EXTENTS. False where it does not offer that request, or never
    // answered.
    bool waitUntilWindowManagerHandled(int patienceMs = 15000)
    {
        if (!m_dpy)
            return false;
        const Atom request = atom("_NET_REQUEST_FRAME_EXTENTS"), extents = atom("_NET_FRAME_EXTENTS");
        const std::vector<long> supported =
            longProperty(QString::number(DefaultRootWindow(m_dpy)), "_NET_SUPPORTED");
        if (std::find(supported.begin(), supported.end(), long(request)) == supported.end())
            return false;
        const ::Window own = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_dpy, own, PropertyChangeMask);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = own;
        e.xclient.message_type = request;
        e.xclient.format = 32;
        XSendEvent(
            m_dpy, DefaultRootWindow(m_dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(m_dpy);
        const bool answered = waitFor(
            [&](const XEvent& r) {
                return r.type == PropertyNotify && r.xproperty.window == own && r.xproperty.atom == extents;
            },
            patienceMs);
        XDestroyWindow(m_dpy, own);
        XFlush(m_dpy);
        return answered;
    }

    // Whether a watched window was unmapped or destroyed in what has come so far.
    bool sawGo(const QString& id)
    {
        const ::Window target = ::Window(id.toULong());
        return waitFor(
            [&](const XEvent& r) {
                return (r.type == UnmapNotify && r.xunmap.window == target)
                    || (r.type == DestroyNotify && r.xdestroywindow.window == target);
            },
            0);
    }

private:
    Display* m_dpy;
    std::vector<XEvent> m_seen;
    long m_pings = 0;
};

// The whole screen as a PNG, so a shot shows a window with what lies around it.
inline bool screenshot(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    run(QStringLiteral("import"), {"-window", "root", path});
    return QFile::exists(path);
}

// The text the CLIPBOARD selection (or another, PRIMARY say) holds now, as UTF-8; empty when
// nobody owns it.
inline QString clipboardText(const char* selection = "CLIPBOARD")
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return {};
    const Atom clipboard = XInternAtom(dpy, selection, False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom target = XInternAtom(dpy, "MEMOKURA_TEST_PASTE", False);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, utf8, target, w, CurrentTime);
    XFlush(dpy);
    QString out;
    XEvent ev;
    QElapsedTimer clock;
    clock.start();
    // The owner's answer (or the server's, for no owner) is a SelectionNotify: awaited on the
    // connection, however long a busy owner takes, up to the patience.
    const int fd = ConnectionNumber(dpy);
    while (clock.elapsed() < patience(15000)) {
        if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval tv{1, 0};
            select(fd + 1, &readable, nullptr, nullptr, &tv);
            continue;
        }
        if (ev.xselection.property != None)
            out = QString::fromUtf8(
                WindowProperty(dpy, w, target, AnyPropertyType, WindowProperty::AndDelete).bytes());
        break;
    }
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
    return out;
}

// Who holds the CLIPBOARD selection (or another); None when nobody does.
inline ::Window clipboardOwner(const char* selection = "CLIPBOARD")
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return None;
    const ::Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, selection, False));
    XCloseDisplay(dpy);
    return owner;
}

// Leaves the CLIPBOARD with no owner: taken by a window that is gone at once.
inline void dropClipboard()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), w, CurrentTime);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The focused text box's whole text, copied through the clipboard as a user would. The
// clipboard is emptied first, so what is read is the copy once the program owns it, never
// what it held before.
inline QString copyFocusedText()
{
    key(QStringLiteral("ctrl+a"));
    dropClipboard();
    key(QStringLiteral("ctrl+c"));
    waitFor([] { return clipboardOwner() != None; });
    return clipboardText();
}

// Replaces the focused text box's text with lines typed in, and reads it back through the
// clipboard. A character that needs a key xdotool binds on the fly is now and then lost
// when the program looks the key up before the new binding reaches it; such a box is typed
// again. False when the box never held the lines.
inline bool typeIntoBox(const QStringList& lines)
{
    QString held;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            noteRetry(QStringLiteral("typing into a box"), QStringLiteral("it held \"%1\"").arg(held), false);
        bindCharacters(lines.join(QString()));
        key(QStringLiteral("ctrl+a"));
        typeLines(lines, attempt);
        held = copyFocusedText();
        if (held == lines.join(QLatin1Char('\n'))) {
            key(QStringLiteral("ctrl+End")); // the shot shows the text, not a selection
            return true;
        }
    }
    return false;
}

// The program's folder: a copy of the binary with its settings file beside it, kept across
// the runs of one test. Or a program installed elsewhere, run from workDir through a
// launcher (another user, say), with its settings file where that program keeps it.
class Folder {
public:
    Folder()
        : m_work(m_dir.path()), m_binary(m_dir.filePath(QStringLiteral("memokura"))),
          m_ini(m_dir.filePath(QStringLiteral("Memokura.ini")))
    {
        QFile::copy(QStringLiteral(MEMOKURA_BINARY), binary());
        QFile::setPermissions(binary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Folder(QString workDir, QString binary, QString iniPath, QStringList launcher)
        : m_work(std::move(workDir)), m_binary(std::move(binary)), m_ini(std::move(iniPath)),
          m_launcher(std::move(launcher))
    {
    }
    QString path() const { return m_work; }
    QString binary() const { return m_binary; }
    QString iniPath() const { return m_ini; }
    const QStringList& launcher() const { return m_launcher; }
    QByteArray ini() const
    {
        // A FIFO or a folder at the path is what some tests start the program on.
        if (!QFileInfo(iniPath()).isFile())
            return {};
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeIni(const QByteArray& content) const
    {
        QFile f(iniPath());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
    }

private:
    QTemporaryDir m_dir;
    QString m_work, m_binary, m_ini;
    QStringList m_launcher;
};

// The program's windows by the form each one is.
inline auto hasRole(const char* form)
{
    return [role = QString::fromLatin1(form)](const XWindow& w) { return w.role == role; };
}
inline bool isPromptWindow(const XWindow& w) { return w.role == QStringLiteral("Form3"); }
inline bool isMainWindow(const XWindow& w) { return w.role == QStringLiteral("frmMain"); }

// One run of the program from a folder. A login that goes wrong starts the program again
// from the settings file as it was when the run began.
class Program {
public:
    explicit Program(
        const Folder& folder, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
        : m_folder(folder), m_env(env), m_iniExisted(QFile::exists(folder.iniPath())),
          m_iniBefore(folder.ini()), m_serversFirstKeys(claimTheServersFirstKeys())
    {
        // On a fresh X server the first key xdotool sends can be lost.
        spareKey();
        start();
    }
    ~Program() { kill(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    bool waitForExit(int ms = 10000) { return !running() || m_process.waitForFinished(patience(ms)); }
    int exitCode() const { return m_process.exitCode(); }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    void kill()
    {
        if (running()) {
            m_process.kill();
            m_process.waitForFinished(patience(5000));
        }
    }

    std::vector<XWindow> windows() const
    {
        std::vector<XWindow> out;
        if (!running())
            return out;
        const QString ids =
            xdotool({"search", "--onlyvisible", "--pid", QString::number(m_process.processId())});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            out.push_back(describe(id));
        return out;
    }
    std::optional<XWindow> find(const std::function<bool(const XWindow&)>& match) const
    {
        for (const XWindow& w : windows())
            if (match(w))
                return w;
        return std::nullopt;
    }
    std::optional<XWindow> waitForWindow(
        const std::function<bool(const XWindow&)>& match, int patienceMs = 15000) const
    {
        std::optional<XWindow> found;
        waitFor([&] { return (found = find(match)).has_value(); }, patienceMs);
        return found;
    }
    bool waitUntilGone(const QString& id, int patienceMs = 15000) const
    {
        return waitFor([&] { return !find([&](const XWindow& w) { return w.id == id; }); }, patienceMs);
    }
    // Activates the window and waits until it has the X input focus, so typed keys reach it.
    // False if it never got it.
    static bool focus(const XWindow& w)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({"windowactivate", "--sync", w.id});
            if (waitFor([&] { return focusedWindow() == w.id; }, 3000)) {
                pause(150 * Pace);
                return true;
            }
        }
        return false;
    }

    // Closes a box that ends the program with Enter, pressed again when the box showed before
    // it had the keyboard; false when the program ran on.
    bool closeToEnd(const XWindow& box, int patienceMs = 30000)
    {
        for (int attempt = 0; attempt < 3 && running(); ++attempt) {
            focus(box);
            key(QStringLiteral("Return"));
            waitForExit(10000);
        }
        return waitForExit(patienceMs);
    }

    static bool isPrompt(const XWindow& w) { return isPromptWindow(w); }

    // One go at the prompt: once it has the keyboard, a spare key for one that may be lost,
    // the password key by key, Enter. False when no prompt showed or it never got the focus.
    bool answerPrompt(const QString& password)
    {
        auto prompt = waitForWindow(isPrompt);
        if (!prompt || !focus(*prompt))
            return false;
        spareKey();
        typeSlowly(password);
        key(QStringLiteral("Return"));
        return true;
    }

    // Logs in with the password: the main window, once it shows and the settings file holds
    // that password. A lost key makes the program refuse and end, or on a first run store
    // another password; neither writes anything else, so the program is started again from
    // the file as it was, up to three times in all.
    std::optional<XWindow> logIn(
        const QString& password, const std::function<bool(const XWindow&)>& isMain = isMainWindow)
    {
        QString failure;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (attempt > 1) {
                noteRetry(QStringLiteral("the login"), failure, attempt == 2 && m_serversFirstKeys);
                restart();
            }
            if (!answerPrompt(password)) {
                failure = QStringLiteral("no password prompt with the focus");
                continue;
            }
            std::optional<XWindow> main;
            std::optional<XWindow> other;
            QElapsedTimer sinceOther;
            // A window that is neither the prompt nor the main one is a message box, unless
            // the main window follows it at once.
            waitFor(
                [&] {
                    if (!running())
                        return true;
                    for (const XWindow& w : windows()) {
                        if (isMain(w)) {
                            main = w;
                            return true;
                        }
                        if (!isPrompt(w) && !other) {
                            other = w;
                            sinceOther.start();
                        }
                    }
                    return other && sinceOther.elapsed() > patience(2000);
                },
                30000);
            if (!main) {
                failure = !running() ? QStringLiteral("the program ended")
                    : other ? QStringLiteral("a box \"%1\" instead of the main window").arg(other->name)
                            : QStringLiteral("no main window");
                continue;
            }
            // A vault record keeps no password to compare; a mistyped one was refused above.
            const QString stored = storedPassword();
            if (!holdsVaultRecord() && stored != password) {
                failure = QStringLiteral("the file holds the password \"%1\"").arg(stored);
                continue;
            }
            return main;
        }
        std::printf("x11app: login failed three times, the last: %s\n", qPrintable(failure));
        std::fflush(stdout);
        return std::nullopt;
    }

    // The password the settings file holds, decrypted with the record key.
    QString storedPassword() const
    {
        const auto m = QRegularExpression(QStringLiteral("(?m)^Key=([^\r\n]*)"))
                           .match(QString::fromLatin1(m_folder.ini()));
        return m.hasMatch() ? memokura::crypt::DecryptText(m.captured(1), memokura::crypt::RecordKey)
                            : QString();
    }

    // Whether the password record is of the strong format, which starts with a tilde.
    bool holdsVaultRecord() const { return m_folder.ini().contains("\nKey=~"); }

private:
    void start()
    {
        m_process.setProcessEnvironment(m_env);
        m_process.setWorkingDirectory(m_folder.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_folder.launcher().isEmpty())
            m_process.start(m_folder.binary(), {});
        else
            m_process.start(m_folder.launcher().first(), m_folder.launcher().mid(1) << m_folder.binary());
        m_process.waitForStarted(patience(10000));
    }
    void restart()
    {
        kill();
        if (m_iniExisted)
            m_folder.writeIni(m_iniBefore);
        else
            QFile::remove(m_folder.iniPath());
        start();
    }

    const Folder& m_folder;
    QProcessEnvironment m_env;
    bool m_iniExisted;
    QByteArray m_iniBefore;
    bool m_serversFirstKeys; // this run's keys are the X server's first
    QProcess m_process;
};

// A start that must end with a message box of its own: a box shows, not the prompt (which
// would take the start for a first run), with the program's title, and the program ends once
// Enter closes it.
inline void expectEndsWithItsOwnBox(Program& program)
{
    auto box = program.waitForWindow([](const XWindow&) { return true; }, 30000);
    ASSERT_TRUE(box) << "no window: the start blocked or ended without a word";
    EXPECT_FALSE(Program::isPrompt(*box)) << "taken for a first run";
    EXPECT_EQ(box->name, QStringLiteral("Memokura"));
    ASSERT_TRUE(program.closeToEnd(*box)) << "did not end once the box was closed";
}

// As a user copies a memo's title: Backspace on the main window opens the update with the
// title box holding the keyboard, and ctrl+a, ctrl+c copy it. The editor stays open.
inline void copyTitleFromTheUpdate(const Program& program, const XWindow& main, const QString& title)
{
    ASSERT_TRUE(Program::focus(main));
    key(QStringLiteral("BackSpace"));
    const auto editor = program.waitForWindow(hasRole("frmEdit"));
    ASSERT_TRUE(editor) << "Backspace opened no editor";
    ASSERT_TRUE(Program::focus(*editor));
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    ASSERT_TRUE(waitFor([&] { return clipboardText() == title; })) << "the copy never reached the clipboard";
}

} // namespace x11app
