// The main window as the X server and the window manager see it: its shape, its place in
// the stacking order, the drag and where presses outside the shape go. Each case starts
// the real program from a copy in a folder of its own, so it has its own settings file.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "skinoutline.h"
#include "x11app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

using Rect = OutlineRect;

const char* const Password = "secret";

using x11app::moveTo;
using x11app::pause;
using x11app::viewable;
using x11app::waitFor;
using x11app::xdotool;

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << p.x << "," << p.y; }

class Display_ {
public:
    // Windows of the program come and go while the test looks at them; a request on one
    // that has just gone is not a failure of the test.
    Display_() : dpy_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Display_()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    Display* get() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }
    Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

    std::vector<unsigned long> longs(Window w, const char* property, Atom type) const
    {
        const x11app::WindowProperty read(dpy_, w, atom(property), type);
        return {read.longs().begin(), read.longs().end()};
    }

    std::string text(Window w, const char* property) const
    {
        return x11app::WindowProperty(dpy_, w, atom(property)).bytes().toStdString();
    }

    std::vector<Window> clients(const char* list = "_NET_CLIENT_LIST") const
    {
        std::vector<Window> out;
        for (unsigned long w : longs(root(), list, XA_WINDOW))
            out.push_back(Window(w));
        return out;
    }

    Point position(Window w) const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, w, root(), 0, 0, &x, &y, &child);
        return {x, y};
    }

    Point size(Window w) const
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, w, &a))
            return {};
        return {a.width, a.height};
    }

    // Top-level override-redirect windows that are mapped: where popups open. A compositing
    // window manager (mutter) keeps such windows of its own mapped; those already there are
    // left out.
    std::vector<Window> mappedPopups(const std::vector<Window>& besides = {}) const
    {
        std::vector<Window> out;
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, root(), &rootRet, &parent, &children, &n))
            return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(dpy_, children[i], &a) && a.override_redirect
                && a.map_state == IsViewable && a.width > 10 && a.height > 10
                && std::find(besides.begin(), besides.end(), children[i]) == besides.end())
                out.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return out;
    }

private:
    Display* dpy_;
};

// A plain X window of the test's own, managed by the window manager like any other.
class OtherWindow {
public:
    OtherWindow(Display_& x, int left, int top, int width, int height) : x_(x)
    {
        Display* dpy = x.get();
        XSetWindowAttributes attrs{};
        attrs.background_pixel = 0x2060a0;
        attrs.event_mask = ButtonPressMask | StructureNotifyMask;
        win_ = XCreateWindow(dpy, x.root(), left, top, unsigned(width), unsigned(height), 0, CopyFromParent,
            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = left;
        hints.y = top;
        XSetWMNormalHints(dpy, win_, &hints);
        XStoreName(dpy, win_, "beneath");
        XMapWindow(dpy, win_);
        XFlush(dpy);
    }
    ~OtherWindow()
    {
        XDestroyWindow(x_.get(), win_);
        XFlush(x_.get());
    }
    Window id() const { return win_; }

    int pressesSeen()
    {
        XEvent ev;
        while (XCheckTypedWindowEvent(x_.get(), win_, ButtonPress, &ev))
            ++presses_;
        return presses_;
    }

private:
    Display_& x_;
    Window win_ = 0;
    int presses_ = 0;
};

// One run of the program from a fresh copy, through the password prompt to the main window.
class ProgramRun {
public:
    explicit ProgramRun(const QByteArray& settings = {})
    {
        if (!settings.isEmpty())
            folder_.writeIni(settings);
        program_.emplace(folder_);
    }

    // Logs in and waits for the main window; 0 on failure.
    Window enter()
    {
        const auto main = program_->logIn(QString::fromLatin1(Password));
        return main ? Window(main->id.toULong()) : 0;
    }

    QString settingsPath() const { return folder_.iniPath(); }

private:
    x11app::Folder folder_;
    std::optional<x11app::Program> program_;
};

// A settings file that puts the window at left, top (pixels) and holds a few memos, so the
// title list has a popup to open.
QByteArray settingsAt(int left, int top)
{
    std::vector<memofile::Memo> memos;
    for (int i = 0; i < 3; ++i)
        memos.push_back({"memo " + QString::number(i), "body " + QString::number(i)});
    return memofile::fileOf(memos, QString::fromLatin1(Password)) + memofile::locationOf(left * 15, top * 15);
}

// Each step once the server has the pointer there; the program follows however late.
void drag(int button, Point from, Point by)
{
    const QString b = QString::number(button);
    moveTo({from.x, from.y});
    xdotool({"mousedown", b});
    const int steps = 10;
    for (int s = 1; s <= steps; ++s)
        moveTo({from.x + by.x * s / steps, from.y + by.y * s / steps});
    xdotool({"mouseup", b});
}

void click(Point at)
{
    moveTo({at.x, at.y});
    xdotool({"click", "1"});
}

class SkinWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.get())
            GTEST_SKIP() << "no X display; run under scripts/with-xvfb";
    }
    Display_ x;
};

TEST_F(SkinWindowTest, ShapeOfTheMainWindowIsTheSixteenRectanglesOfTheSkin)
{
    ProgramRun run;
    const Window main = run.enter();
    ASSERT_NE(main, 0u) << "the main window did not appear";
    QFile stored(run.settingsPath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << "the first run stores the password";
    const QByteArray record = stored.readAll();
    const qsizetype at = record.indexOf("Key=") + 4;
    EXPECT_EQ(memokura::crypt::DecryptText(QString::fromLatin1(record.mid(at, record.indexOf('\r', at) - at)),
                  memokura::crypt::RecordKey),
        QString::fromLatin1(Password))
        << record.constData();

    // The input shape is left to follow the bounding shape; where presses go is the
    // red-part case below.
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x.get(), main, ShapeBounding, &count, &ordering);
    std::set<Rect> got;
    for (int i = 0; i < count; ++i)
        got.insert({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    if (rects)
        XFree(rects);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(got, std::set<Rect>(SkinOutline.begin(), SkinOutline.end()));
}

TEST_F(SkinWindowTest, MainWindowStaysAboveAnActivatedWindowWithoutATaskBarEntry)
{
    ProgramRun run(settingsAt(300, 200));
    const Window main = run.enter();
    ASSERT_NE(main, 0u);

    auto hasState = [&](const char* name) {
        const auto states = x.longs(main, "_NET_WM_STATE", XA_ATOM);
        return std::count(states.begin(), states.end(), x.atom(name)) > 0;
    };
    EXPECT_TRUE(waitFor([&] { return hasState("_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(waitFor([&] { return hasState("_NET_WM_STATE_SKIP_TASKBAR"); }));
    EXPECT_TRUE(waitFor([&] { return hasState("_NET_WM_STATE_SKIP_PAGER"); }));

    OtherWindow other(x, 250, 150, 500, 200);
    ASSERT_TRUE(waitFor([&] {
        const auto c = x.clients();
        return std::find(c.begin(), c.end(), other.id()) != c.end();
    }));
    xdotool({"windowactivate", "--sync", QString::number(other.id())});
    click({700, 320}); // a press on the other window raises it under click-to-focus
    // Raised once no window but the main one lies above it in the window manager's stacking.
    ASSERT_TRUE(waitFor([&] {
        const auto s = x.clients("_NET_CLIENT_LIST_STACKING");
        const auto at = std::find(s.begin(), s.end(), other.id());
        return at != s.end() && std::all_of(at + 1, s.end(), [&](Window w) { return w == main; });
    })) << "the other window was never raised";

    const auto stacking = x.clients("_NET_CLIENT_LIST_STACKING");
    const auto mainAt = std::find(stacking.begin(), stacking.end(), main);
    const auto otherAt = std::find(stacking.begin(), stacking.end(), other.id());
    ASSERT_NE(mainAt, stacking.end());
    ASSERT_NE(otherAt, stacking.end());
    EXPECT_GT(mainAt, otherAt) << "the main window is below the activated window";
}

TEST_F(SkinWindowTest, LeftDragOnTheSafeMovesTheWindowByTheDragFromTheFirstDragOfEachStart)
{
    const int starts = 8;
    for (int i = 0; i < starts; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        const Point saved{200 + 37 * i, 150 + 23 * i};
        ProgramRun run(settingsAt(saved.x, saved.y));
        const Window main = run.enter();
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(waitFor([&] { return x.position(main) == saved; })) << "placed at " << x.position(main);

        // The list opens on the title list itself only when the window knows its place.
        const std::vector<Window> before = x.mappedPopups();
        click({saved.x + 270, saved.y + 17});
        std::vector<Window> popups;
        ASSERT_TRUE(waitFor([&] { return !(popups = x.mappedPopups(before)).empty(); }));
        const Point popup = x.position(popups.front());
        EXPECT_NEAR(popup.x, saved.x + 41, 2) << "list popup at " << popup;
        EXPECT_GE(popup.y, saved.y + 5) << "list popup at " << popup;
        EXPECT_LE(popup.y, saved.y + 31) << "list popup at " << popup;
        xdotool({"key", "Escape"});
        ASSERT_TRUE(waitFor([&] { return x.mappedPopups(before).empty(); }));

        const Point by{90 + i, 45 - i};
        drag(1, {saved.x + 24, saved.y + 16}, by);
        const Point moved{saved.x + by.x, saved.y + by.y};
        EXPECT_TRUE(waitFor([&] { return x.position(main) == moved; }))
            << "after the first drag at " << x.position(main) << ", wanted " << moved;

        drag(1, {moved.x + 20, moved.y + 20}, {-30, 25});
        const Point again{moved.x - 30, moved.y + 25};
        EXPECT_TRUE(waitFor([&] { return x.position(main) == again; }))
            << "after the second drag at " << x.position(main) << ", wanted " << again;

        // The program takes the presses in order: once a left drag after the middle-button one
        // has moved the window, the middle-button drag has been handled, and had it moved the
        // window the left drag would have started off the safe or ended elsewhere.
        drag(2, {again.x + 20, again.y + 20}, {60, 60});
        drag(1, {again.x + 20, again.y + 20}, {15, -20});
        const Point last{again.x + 15, again.y - 20};
        EXPECT_TRUE(waitFor([&] { return x.position(main) == last; }))
            << "after a middle-button drag and a left one at " << x.position(main) << ", wanted " << last
            << ": the middle-button drag moved the window";
    }
}

// A drag as a quick hand makes one: the press and the moves in one go from one xdotool, so
// the pointer has moved on before the program handles the press, as it does whenever the
// press reaches the program late (kwin holds it back while it activates the window).
void quickDrag(Point from, Point by)
{
    x11app::moveTo(QPoint(from.x, from.y));
    QStringList burst = {"mousedown", "1"};
    const int steps = 10;
    for (int s = 1; s <= steps; ++s)
        burst << "mousemove" << QString::number(from.x + by.x * s / steps)
              << QString::number(from.y + by.y * s / steps);
    xdotool(burst);
    pause(100);
    xdotool({"mouseup", "1"});
}

// The drag moves the window by all of it, each time another program's window had the
// keyboard when it began.
TEST_F(SkinWindowTest, LeftDragBegunWhileAnotherWindowIsActiveMovesTheWindowByTheWholeDrag)
{
    const Point saved{200, 150};
    ProgramRun run(settingsAt(saved.x, saved.y));
    const Window main = run.enter();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(waitFor([&] { return x.position(main) == saved; }, 3000)) << "placed at " << x.position(main);
    OtherWindow other(x, 700, 600, 400, 300);
    ASSERT_TRUE(waitFor([&] {
        const auto c = x.clients();
        return std::find(c.begin(), c.end(), other.id()) != c.end();
    }));

    const Point drags[] = {{200, 140}, {-120, 90}, {150, -170}};
    Point at = saved;
    for (const Point by : drags) {
        SCOPED_TRACE("drag by " + std::to_string(by.x) + "," + std::to_string(by.y));
        xdotool({"windowactivate", "--sync", QString::number(other.id())});
        ASSERT_TRUE(waitFor(
            [&] {
                const auto active = x.longs(x.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
                return !active.empty() && Window(active.front()) == other.id();
            },
            3000))
            << "the other window did not become active";
        quickDrag({at.x + 24, at.y + 16}, by);
        const Point moved{at.x + by.x, at.y + by.y};
        EXPECT_TRUE(waitFor([&] { return x.position(main) == moved; }, 3000))
            << "at " << x.position(main) << ", wanted " << moved;
        at = x.position(main);
    }
}

TEST_F(SkinWindowTest, PressOnARedPartReachesTheWindowBeneathAndOneOnTheSafeDoesNot)
{
    ProgramRun run(settingsAt(300, 200));
    const Window main = run.enter();
    ASSERT_NE(main, 0u);
    OtherWindow beneath(x, 200, 100, 500, 300);
    ASSERT_TRUE(waitFor([&] {
        const auto c = x.clients();
        return std::find(c.begin(), c.end(), beneath.id()) != c.end();
    }));
    // Presses reach it once the server shows it.
    ASSERT_TRUE(waitFor([&] { return viewable(QString::number(beneath.id())); }));
    const int before = beneath.pressesSeen();

    const Point redParts[] = {{300 + 39, 200 + 15}, // between the safe and the list
        {300 + 2, 200 + 2}, // the corner above the tab
        {300 + 275, 200 + 26}}; // under the list's button
    for (const Point p : redParts)
        click(p);
    EXPECT_TRUE(waitFor([&] { return beneath.pressesSeen() - before >= 3; }));
    EXPECT_EQ(beneath.pressesSeen() - before, 3);

    // Presses reach the window beneath in the order they were made: once the press on a red
    // part after the one on the safe has arrived, a press on the safe that went through would
    // have arrived before it.
    click({300 + 20, 200 + 20}); // the safe
    pause(150);
    click(redParts[0]);
    EXPECT_TRUE(waitFor([&] { return beneath.pressesSeen() - before >= 4; }))
        << "the press on a red part after the safe never arrived";
    EXPECT_EQ(beneath.pressesSeen() - before, 4) << "a press on the safe went through";
    EXPECT_EQ(x.position(main), (Point{300, 200}));
}

} // namespace
