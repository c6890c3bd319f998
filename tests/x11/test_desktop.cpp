// The program on the desktops people run, in real windows driven by X input only: the
// window manager's close and the end of the session, the keyboard after the prompt and after
// every dialog, the dialogs' frames and centring, a minimised dialog, the main window's
// states, a primary monitor away from the origin and a Wayland session. ctest runs the cases
// under openbox and again under metacity; screenshots go to desktop-shots/ beside the binary.
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <set>
#include <unistd.h>

#include "crypt/modcrypt.h"
#include "x11app.h"

#include <X11/Xutil.h>

using namespace memokura::crypt;
using namespace x11app;

namespace {

const QString Password = QStringLiteral("pw");

QByteArray settings(const QByteArray& more = {})
{
    return "[Memokura]\r\nKey=" + EncryptText(Password, RecordKey).toLatin1() + "\r\n" + more;
}

QByteArray oneMemo()
{
    return "[List]\r\nTitle0=" + EncryptText(QStringLiteral("メモ"), Password).toLatin1()
        + "\r\nData0=" + EncryptText(QStringLiteral("本文"), Password).toLatin1() + "\r\n";
}

QSize screenSize()
{
    const QStringList wh = xdotool({QStringLiteral("getdisplaygeometry")}).split(' ');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

bool isEditor(const XWindow& w) { return w.name == "Memokura" && w.rect.size() == QSize(350, 257); }
bool isVersionBox(const XWindow& w) { return w.name == QStringLiteral("バージョン情報"); }
bool isPasswordChange(const XWindow& w) { return w.name == QStringLiteral("パスワード変更"); }
bool isMessage(const XWindow& w) { return w.name == "Memokura" && !isEditor(w) && !isMainWindow(w); }

QPoint safeOf(const XWindow& main) { return main.rect.topLeft() + QPoint(20, 16); }
// The editor's cancel button, in the middle of where it lies on the client area.
QPoint cancelButton(const XWindow& editor) { return editor.rect.topLeft() + QPoint(216, 240); }

// The Motif hints as the window manager reads them: flags, functions, decorations.
struct Motif {
    long functions, decorations;
};
constexpr long MwmFunctions = 1;
constexpr long FuncResize = 2, FuncMove = 4, FuncMinimise = 8, FuncMaximise = 16, FuncClose = 32;
constexpr long DecorBorder = 2, DecorResizeHandle = 4, DecorTitle = 8, DecorMenu = 16;
constexpr long MoveOnly = FuncMove, TitleAndBorder = DecorTitle | DecorBorder;
// The toolkit asks for the resize, and its handle, with every other function; the fixed size
// (WM_NORMAL_HINTS) is what keeps the dialogs from being resized.
constexpr long MoveAndClose = FuncMove | FuncResize | FuncClose;
constexpr long Framed = TitleAndBorder | DecorResizeHandle, FramedWithIcon = Framed | DecorMenu;

// A window list's "close", as a pager sends it to the window manager.
void sendCloseWindow(const XWindow& w) { XEvents().sendToWindowManager(w.id, "_NET_CLOSE_WINDOW"); }

// The names of atoms, in their order.
QStringList atomNames(const std::vector<long>& atoms)
{
    QStringList out;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return out;
    for (const long a : atoms) {
        char* name = XGetAtomName(dpy, Atom(a));
        out.append(name ? QString::fromLatin1(name) : QString());
        if (name)
            XFree(name);
    }
    XCloseDisplay(dpy);
    return out;
}

// The actions the window manager says it will take on a window, by their names without
// the _NET_WM_ACTION_ prefix.
std::set<QString> allowedActions(const XWindow& w)
{
    std::set<QString> out;
    for (QString name : atomNames(longProperty(w.id, "_NET_WM_ALLOWED_ACTIONS")))
        out.insert(name.remove(QStringLiteral("_NET_WM_ACTION_")));
    return out;
}

// The minimum and maximum size of WM_NORMAL_HINTS; invalid where the window gives none.
struct SizeHints {
    QSize minimum, maximum;
};
SizeHints sizeHints(const QString& id)
{
    SizeHints out;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return out;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, ::Window(id.toULong()), &hints, &supplied)) {
        if (hints.flags & PMinSize)
            out.minimum = QSize(hints.min_width, hints.min_height);
        if (hints.flags & PMaxSize)
            out.maximum = QSize(hints.max_width, hints.max_height);
    }
    XCloseDisplay(dpy);
    return out;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
    }

    // Starts the program on the settings and logs in; the main window or nothing.
    std::optional<XWindow> start(
        const QByteArray& ini, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        folder.writeIni(ini);
        program.emplace(folder, env);
        main = program->logIn(Password);
        return main;
    }

    void shot(const QString& name)
    {
        pause(300); // the last repaint reaches the screen
        const QString path = QFileInfo(QStringLiteral(MEMOKURA_BINARY)).absolutePath()
            + QStringLiteral("/desktop-shots/%1-%2.png").arg(windowManager(), name);
        EXPECT_TRUE(screenshot(path)) << "no screenshot " << qPrintable(path);
        std::cout << "screenshot: " << qPrintable(path) << std::endl;
    }

    // The popup's entry counted from its end ("終了" is 1), by the arrow keys.
    void popupFromEnd(int entry)
    {
        moveTo(safeOf(*main));
        xdotool({"click", "3"});
        ASSERT_TRUE(program->waitForWindow([&](const XWindow& w) {
            return w.rect.topLeft() == safeOf(*main);
        })) << "no popup at the pointer";
        for (int i = 0; i < entry; ++i)
            key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
    }

    // Insert reaches the list only while the list has the keyboard: no click, no activation.
    // The window manager hands the keyboard back a moment after the window that had it
    // closes; a key typed before that reaches no window, on a busy machine for longer than
    // anyone types, so the keyboard's return is awaited and then the key pressed.
    // Metacity gives the keyboard back to a closed dialog's parent by itself, so the
    // program's own request for it, which openbox needs, is looked for as well: made by the
    // watch begun before the dialog was closed.
    void expectListKeys(const char* after)
    {
        if (handBack) {
            EXPECT_TRUE(handBack->waitForActivationRequest(main->id))
                << "the program did not ask for the keyboard back after " << after;
            handBack.reset();
        }
        EXPECT_TRUE(waitFor([&] { return focusedWindow() == main->id; }))
            << "the main window did not get the keyboard back after " << after;
        key(QStringLiteral("Insert"));
        const auto editor = program->waitForWindow(isEditor);
        EXPECT_TRUE(editor) << "Insert did not open the editor right after " << after;
        if (!editor)
            return;
        watchHandBack();
        click(cancelButton(*editor));
        EXPECT_TRUE(program->waitUntilGone(editor->id));
    }

    // Before a dialog is closed: the program's requests for the keyboard from then on.
    void watchHandBack() { handBack.emplace(); }

    // A window manager that tells the frame only once the window is mapped (kwin) has the
    // window centred again then: the place is awaited, within the 2 pixels rounding allows.
    void expectCentred(const XWindow& w, const char* what)
    {
        const QSize screen = screenSize();
        QRect outer;
        const auto offBy = [&] {
            outer = outerRect(describe(w.id));
            return std::max(std::abs(outer.left() - (screen.width() - outer.width()) / 2),
                std::abs(outer.top() - (screen.height() - outer.height()) / 2));
        };
        waitFor([&] { return offBy() <= 2; }, 3000);
        EXPECT_NE(outer, describe(w.id).rect) << what << ": the window manager published no frame";
        EXPECT_LE(offBy(), 2) << what << " outer " << outer.x() << "," << outer.y() << " " << outer.width()
                              << "x" << outer.height() << " on a screen of " << screen.width() << "x"
                              << screen.height();
    }

    void expectFrame(const XWindow& w, Motif want, const char* what)
    {
        const std::vector<long> hints = longProperty(w.id, "_MOTIF_WM_HINTS");
        ASSERT_EQ(hints.size(), 5u) << what;
        EXPECT_EQ(hints[0], 3) << what << ": functions and decorations both given";
        EXPECT_EQ(hints[1], want.functions) << what;
        EXPECT_EQ(hints[2], want.decorations) << what;
    }

    Folder folder;
    std::optional<Program> program;
    std::optional<XWindow> main;
    std::optional<XEvents> handBack;
};

TEST_F(DesktopTest, ListKeysWorkAfterThePromptAndAfterEveryDialogWithoutAClick)
{
    ASSERT_TRUE(start(settings(oneMemo())));
    expectListKeys("the prompt");
    expectListKeys("the editor");

    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<bool(const XWindow&)> is;
        const char* closeKey;
        const char* missing;
    };
    const Case cases[] = {
        {"the delete question", [] { key(QStringLiteral("Delete")); }, isMessage, "Escape" /* No */,
            "Delete asked nothing"},
        {"\"OK\" in the version box", [&] { popupFromEnd(2); }, isVersionBox, "Return",
            "ﾊﾞｰｼﾞｮﾝ情報 showed nothing"},
        {"the password change", [&] { popupFromEnd(3); }, isPasswordChange, "Escape",
            "ﾊﾟｽﾜｰﾄﾞ変更 showed nothing"},
    };
    for (const Case& c : cases) {
        c.open();
        auto dialog = program->waitForWindow(c.is);
        ASSERT_TRUE(dialog) << c.missing;
        watchHandBack();
        key(QString::fromLatin1(c.closeKey));
        ASSERT_TRUE(program->waitUntilGone(dialog->id));
        expectListKeys(c.what);
    }

    // A directory where the file was: the save's rename fails, whoever runs the test.
    ASSERT_TRUE(QFile::remove(folder.iniPath()));
    ASSERT_TRUE(QDir().mkdir(folder.iniPath()));
    key(QStringLiteral("Insert"));
    auto editor = program->waitForWindow(isEditor);
    ASSERT_TRUE(editor);
    click(editor->rect.topLeft() + QPoint(129, 240)); // "追加"
    auto failure =
        program->waitForWindow([&](const XWindow& w) { return isMessage(w) && w.id != editor->id; });
    ASSERT_TRUE(failure) << "the failed save said nothing";
    watchHandBack();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(program->waitUntilGone(failure->id));
    EXPECT_TRUE(handBack->waitForActivationRequest(editor->id))
        << "the program did not ask for the keyboard back for the editor after the message";
    EXPECT_TRUE(waitFor([&] { return focusedWindow() == editor->id; }))
        << "the editor did not get the keyboard back after the message";
    watchHandBack();
    click(cancelButton(*editor));
    ASSERT_TRUE(program->waitUntilGone(editor->id));
    QDir(folder.iniPath()).removeRecursively();
    expectListKeys("the save-failure message and the editor");
}

TEST_F(DesktopTest, PromptIsCentredByItsOuterRectangleWithItsCaptionAndNoButton)
{
    folder.writeIni(settings());
    program.emplace(folder);
    auto prompt = program->waitForWindow(Program::isPrompt);
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(waitFor([&] { return longProperty(prompt->id, "_NET_FRAME_EXTENTS").size() == 4; }));
    expectCentred(*prompt, "the prompt");
    // The password box fills it: a window manager's own minimum would leave a grey strip.
    EXPECT_EQ(describe(prompt->id).rect.size(), QSize(397, 17)) << "the prompt's client area";
    expectFrame(*prompt, {MoveOnly, TitleAndBorder}, "the prompt");
    shot(QStringLiteral("prompt"));
}

// Text as the toolkit draws a label's, at the top left of its box, for a comparison with what
// a real window shows. The fonts need an application of the toolkit's, one without a screen.
QImage drawnText(const QString& text, const QString& family, double points, bool bold, QSize box)
{
    static int argc = 3;
    static char name[] = "x11_tests", flag[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, flag, platform, nullptr};
    static auto* fonts = qGuiApp ? nullptr : new QGuiApplication(argc, argv);
    (void)fonts;
    QImage image(box, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(), box), Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

// The pixels of the part of the image that differ from its background (the colour of its top
// left corner) by more than a faint edge does.
std::vector<bool> inkOf(const QImage& image)
{
    const int background = qGray(image.pixel(0, 0));
    std::vector<bool> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink.push_back(std::abs(qGray(image.pixel(x, y)) - background) > 96);
    return ink;
}

int differing(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n;
}

// The program's name in the version box is drawn in the mincho face, and the notice at the
// top of its designed box: read back from the window on the screen, beside the same text
// drawn here in the faces and places it must have and in the one it must not.
TEST_F(DesktopTest, VersionBoxShowsItsNameInMinchoAndItsNoticeAtItsDesignedPlace)
{
    ASSERT_TRUE(start(settings()));
    popupFromEnd(2);
    auto version = program->waitForWindow(isVersionBox);
    ASSERT_TRUE(version) << "ﾊﾞｰｼﾞｮﾝ情報 showed nothing";
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == version->id; }));
    ASSERT_TRUE(XEvents().waitUntilHandled(version->id)) << "the version box never drew itself";
    shot(QStringLiteral("version"));
    const QString path = folder.path() + QStringLiteral("/version.png");
    run(QStringLiteral("import"), {"-window", version->id, path});
    const QImage window = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(window.size(), QSize(263, 75)) << "no picture of the version box";

    struct Case {
        const char* what;
        QString text;
        QRect box; // on the window, cut at its bottom edge
        const char* family;
        double points;
        bool bold;
        const char* otherFamily; // what it must not look like
        QPoint otherShift;
    };
    const Case cases[] = {
        {"the name", QStringLiteral("Memokura"), QRect(77, 13, 132, 19), "IPAPMincho", 11.25, true,
            "IPAPGothic", {}},
        {"the notice", QStringLiteral("パスワード付きメモ帳"), QRect(52, 62, 185, 13), "IPAPGothic", 9, false,
            "IPAPGothic", QPoint(0, -2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<bool> shown = inkOf(window.copy(c.box));
        const std::vector<bool> want =
            inkOf(drawnText(c.text, QString::fromLatin1(c.family), c.points, c.bold, c.box.size()));
        QImage other(c.box.size(), QImage::Format_RGB32);
        other.fill(Qt::white);
        QPainter(&other).drawImage(c.otherShift,
            drawnText(c.text, QString::fromLatin1(c.otherFamily), c.points, c.bold, c.box.size()));
        const int inked = int(std::count(want.begin(), want.end(), true));
        ASSERT_GT(inked, 20) << "nothing drawn for the comparison";
        const int off = differing(shown, want), offOther = differing(shown, inkOf(other));
        EXPECT_LE(off, inked / 10) << off << " of " << inked << " pixels differ";
        EXPECT_LT(off, offOther) << "closer to the text in " << c.otherFamily << " moved by "
                                 << c.otherShift.y();
    }
    key(QStringLiteral("Return"));
    EXPECT_TRUE(program->waitUntilGone(version->id));
}

// Where the window manager offers to close the prompt anyway (openbox, xfwm4), its close
// is a cancel; where it offers none, it closes nothing and the prompt still takes the password.
TEST_F(DesktopTest, WindowManagersCloseOfThePromptIsACancel)
{
    folder.writeIni(settings());
    const QByteArray before = folder.ini();
    program.emplace(folder);
    auto prompt = program->waitForWindow(Program::isPrompt);
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(waitFor([&] { return allowedActions(*prompt).count(QStringLiteral("MOVE")) > 0; }, 5000))
        << "the window manager set no actions";
    XEvents events;
    events.watch(prompt->id);
    events.sendToWindowManager(prompt->id, "_NET_CLOSE_WINDOW");
    // The prompt offers no close, yet some managers pass a pager's close on to it and others
    // leave it. Where the manager is known to have left it, or cannot say, the close comes as
    // a manager delivers it: either way it is a cancel.
    const bool passedOn = events.waitUntilWindowManagerHandled()
        && (!events.waitUntilHandled(prompt->id) || events.sawGo(prompt->id));
    if (!passedOn)
        events.deliverClose(prompt->id);
    EXPECT_TRUE(program->waitForExit())
        << "the program runs on after its prompt's close" << (passedOn ? " (passed on by the manager)" : "");
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(folder.ini(), before);
}

TEST_F(DesktopTest, DialogsAskForTheirFramesAndAreCentredByTheirOuterRectangles)
{
    ASSERT_TRUE(start(settings(oneMemo())));
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<bool(const XWindow&)> is;
        Motif frame;
        const char* closeKeys;
    };
    const Case cases[] = {
        {"the editor", [] { key(QStringLiteral("Return")); }, isEditor, {MoveAndClose, FramedWithIcon},
            nullptr},
        {"the version box", [&] { popupFromEnd(2); }, isVersionBox, {MoveAndClose, Framed}, "Return"},
        {"the password change", [&] { popupFromEnd(3); }, isPasswordChange, {MoveAndClose, Framed}, "Escape"},
        {"the delete question", [] { key(QStringLiteral("Delete")); }, isMessage, {MoveAndClose, Framed},
            "Escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        auto w = program->waitForWindow(c.is);
        ASSERT_TRUE(w) << c.what << " did not open";
        ASSERT_TRUE(waitFor([&] { return longProperty(w->id, "_NET_FRAME_EXTENTS").size() == 4; }));
        expectCentred(*w, c.what);
        expectFrame(*w, c.frame, c.what);
        if (!c.closeKeys) {
            shot(QStringLiteral("editor"));
            key(QStringLiteral("Return")); // "閉じる" in view mode
        } else {
            key(QString::fromLatin1(c.closeKeys));
        }
        ASSERT_TRUE(program->waitUntilGone(w->id)) << c.what << " did not close";
    }
}

// What each window asks of the window manager, read back from the server, and what every
// window manager then offers alike: a move, a close for what has a close box, never a resize
// or a maximise. What they offer beyond that (a close of the prompt, a minimise) differs from
// one manager to the next and is met by behaviour: see the prompt's close and the minimise.
struct AskedFor {
    QSize size; // WM_NORMAL_HINTS minimum and maximum alike
    const char* type; // the first _NET_WM_WINDOW_TYPE, without its prefix
    std::optional<bool> transient; // WM_TRANSIENT_FOR the main window; unknown yet without a value
    bool closeBox;
};

TEST_F(DesktopTest, EveryWindowAsksForAFixedSizeItsTypeAndItsOwner)
{
    const auto expectAsked = [&](const XWindow& w, const AskedFor& want, const char* what) {
        std::set<QString> actions;
        // Set by the window manager as it manages the window, and again once the window is
        // transient for its main window.
        waitFor([&] { return (actions = allowedActions(w)).count(QStringLiteral("MOVE")) > 0; }, 5000);
        EXPECT_TRUE(actions.count(QStringLiteral("MOVE"))) << what << " cannot be moved";
        for (const char* never : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"})
            EXPECT_FALSE(actions.count(QString::fromLatin1(never))) << what << " offers " << never;
        if (want.closeBox)
            EXPECT_TRUE(actions.count(QStringLiteral("CLOSE"))) << what << " cannot be closed";

        const SizeHints hints = sizeHints(w.id);
        EXPECT_EQ(hints.minimum, want.size) << what << ": minimum size";
        EXPECT_EQ(hints.maximum, want.size) << what << ": maximum size";

        const std::vector<long> types = longProperty(w.id, "_NET_WM_WINDOW_TYPE");
        ASSERT_FALSE(types.empty()) << what << " has no window type";
        // The first type the window manager knows is the one it takes; the toolkit may put
        // a desktop's own first.
        QStringList names = atomNames(types);
        names.removeIf(
            [](const QString& n) { return !n.startsWith(QStringLiteral("_NET_WM_WINDOW_TYPE_")); });
        ASSERT_FALSE(names.isEmpty()) << what;
        EXPECT_EQ(names.front(), QStringLiteral("_NET_WM_WINDOW_TYPE_") + QString::fromLatin1(want.type))
            << what << ": " << qPrintable(names.join(' '));
        EXPECT_FALSE(names.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLBAR"))) << what;

        const std::vector<long> owner = longProperty(w.id, "WM_TRANSIENT_FOR");
        if (!want.transient) {
        } else if (*want.transient) {
            ASSERT_EQ(owner.size(), 1u) << what << " is transient for nothing";
            EXPECT_EQ(QString::number(owner[0]), main->id) << what << " is transient for another window";
        } else {
            EXPECT_TRUE(owner.empty()) << what << " is transient for " << (owner.empty() ? 0 : owner[0]);
        }

        const std::vector<long> motif = longProperty(w.id, "_MOTIF_WM_HINTS");
        ASSERT_EQ(motif.size(), 5u) << what;
        if (motif[0] & MwmFunctions) {
            EXPECT_TRUE(motif[1] & FuncMove) << what;
            EXPECT_EQ(bool(motif[1] & FuncClose), want.closeBox) << what;
            EXPECT_FALSE(motif[1] & (FuncMinimise | FuncMaximise)) << what << " functions " << motif[1];
        } else {
            // Every function, as for a window without a frame to take them from.
            EXPECT_FALSE(want.closeBox) << what << " limits none of the functions";
        }
    };

    folder.writeIni(settings(oneMemo()));
    program.emplace(folder);
    auto prompt = program->waitForWindow(Program::isPrompt);
    ASSERT_TRUE(prompt);
    const std::vector<long> promptOwner = longProperty(prompt->id, "WM_TRANSIENT_FOR");
    // Its owner, the main window, is known once that shows.
    expectAsked(*prompt, {QSize(397, 17), "DIALOG", std::nullopt, false}, "the prompt");
    main = program->logIn(Password);
    ASSERT_TRUE(main);
    // The main window the prompt stood for, though not shown yet.
    ASSERT_EQ(promptOwner.size(), 1u) << "the prompt is transient for nothing";
    EXPECT_EQ(QString::number(promptOwner[0]), main->id) << "the prompt is transient for another window";
    expectAsked(*main, {QSize(285, 35), "NORMAL", false, false}, "the main strip");

    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<bool(const XWindow&)> is;
        const char* closeKeys;
        QSize size;
    };
    const Case cases[] = {
        {"the editor", [] { key(QStringLiteral("Return")); }, isEditor, "Return", QSize(350, 257)},
        {"the version box", [&] { popupFromEnd(2); }, isVersionBox, "Return", QSize(263, 75)},
        {"the password change", [&] { popupFromEnd(3); }, isPasswordChange, "Escape", QSize()},
        {"the delete question", [] { key(QStringLiteral("Delete")); }, isMessage, "Escape", QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitFor([&] { return focusedWindow() == main->id; }, 5000));
        c.open();
        auto w = program->waitForWindow(c.is);
        ASSERT_TRUE(w) << c.what << " did not open";
        // The size each window has: fixed at it, whatever it is.
        expectAsked(*w, {c.size.isValid() ? c.size : w->rect.size(), "DIALOG", true, true}, c.what);
        ASSERT_TRUE(waitFor([&] { return focusedWindow() == w->id; }, 5000));
        key(QString::fromLatin1(c.closeKeys));
        ASSERT_TRUE(program->waitUntilGone(w->id)) << c.what << " did not close";
    }
}

// Asked to resize the strip, as Alt and a right drag or a window list would, the window
// manager leaves it as it is. The move sent after it is handled after it, so once the strip
// has moved the resize has been decided.
TEST_F(DesktopTest, MainStripKeepsItsSizeWhenAskedForAnother)
{
    ASSERT_TRUE(start(settings("[Location]\r\nLeft=4500\r\nTop=3000\r\n")));
    ASSERT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == QPoint(300, 200); }));
    for (const QSize asked : {QSize(185, 35), QSize(400, 60)}) {
        SCOPED_TRACE(asked.width());
        const QPoint to = describe(main->id).rect.topLeft() + QPoint(10, 10);
        xdotool({"windowsize", main->id, QString::number(asked.width()), QString::number(asked.height())});
        xdotool({"windowmove", main->id, QString::number(to.x()), QString::number(to.y())});
        ASSERT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == to; }))
            << "the strip never moved";
        EXPECT_EQ(describe(main->id).rect.size(), QSize(285, 35));
    }
}

// Shown as the window manager has it: mapped, its WM_STATE normal and not hidden. Mutter
// leaves a minimised window mapped and says so only by these two.
bool shownByTheWindowManager(const QString& id)
{
    const std::vector<long> state = longProperty(id, "WM_STATE");
    return viewable(id) && !state.empty() && state[0] == NormalState
        && !hasWmState(id, "_NET_WM_STATE_HIDDEN");
}

// A minimise asked for as a window list asks: whether the window manager takes it (all but
// mutter do for the editor) or passes it over, the editor
// and the main window are on the screen again once it has decided. A state change sent after
// the minimise, and so handled after it, tells when that is.
TEST_F(DesktopTest, MinimisedEditorComesBackAtOnceWithTheMainWindow)
{
    ASSERT_TRUE(start(settings(oneMemo())));
    key(QStringLiteral("Return"));
    auto editor = program->waitForWindow(isEditor);
    ASSERT_TRUE(editor);
    // Managed: its WM_STATE normal, its actions set, as transient for the main window too.
    ASSERT_TRUE(waitFor([&] {
        return shownByTheWindowManager(editor->id) && allowedActions(*editor).count(QStringLiteral("MOVE"));
    })) << "the window manager never managed the editor";
    XEvents events;
    events.watch(editor->id);
    events.watch(main->id);
    xdotool({"windowminimize", editor->id}); // WM_CHANGE_STATE
    const auto toggleSkipPager = [&] {
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = ::Window(main->id.toULong());
        ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // toggle
        ev.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False));
        ev.xclient.data.l[3] = 2; // from a pager or window list
        XSendEvent(
            dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XCloseDisplay(dpy);
    };
    toggleSkipPager();
    ASSERT_TRUE(events.waitFor([&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == ::Window(main->id.toULong())
            && e.xproperty.atom == events.atom("_NET_WM_STATE")
            && !hasWmState(main->id, "_NET_WM_STATE_SKIP_PAGER");
    })) << "the window manager never took the request after the minimise";
    toggleSkipPager();
    const bool minimised = events.waitFor(
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == ::Window(editor->id.toULong())
                && e.xproperty.atom == events.atom("WM_STATE");
        },
        0);
    std::cout << qPrintable(windowManager()) << (minimised ? " minimised" : " did not minimise")
              << " the editor" << std::endl;
    EXPECT_TRUE(waitFor([&] { return shownByTheWindowManager(editor->id); }))
        << "the editor stayed minimised";
    EXPECT_TRUE(waitFor([&] { return shownByTheWindowManager(main->id); }))
        << "the main window stayed hidden";
    EXPECT_TRUE(waitFor([&] { return hasWmState(main->id, "_NET_WM_STATE_SKIP_PAGER"); }));
    ASSERT_TRUE(Program::focus(*editor));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(program->waitUntilGone(editor->id));
    expectListKeys("the editor came back and closed");
}

TEST_F(DesktopTest, MainWindowStaysAboveAndOffTheTaskBar)
{
    ASSERT_TRUE(start(settings()));
    EXPECT_TRUE(waitFor([&] { return hasWmState(main->id, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(waitFor([&] { return hasWmState(main->id, "_NET_WM_STATE_SKIP_TASKBAR"); }));
    EXPECT_TRUE(waitFor([&] { return hasWmState(main->id, "_NET_WM_STATE_SKIP_PAGER"); }));
    // A moment later too: a window manager that drops a state does so once it has managed the window.
    pause(1000);
    EXPECT_TRUE(hasWmState(main->id, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(hasWmState(main->id, "_NET_WM_STATE_SKIP_TASKBAR"));
}

// The window manager's close, from the keyboard or from a window list, and the end of the
// session: each the orderly exit, with the position written.
struct ExitCase {
    const char* name;
    std::function<void(const Program&, const XWindow&)> close;
};

class DesktopExitTest : public DesktopTest, public ::testing::WithParamInterface<ExitCase> { };

TEST_P(DesktopExitTest, EndsTheProgramAndWritesThePosition)
{
    ASSERT_TRUE(start(settings("[Location]\r\nLeft=4500\r\nTop=3000\r\n")));
    ASSERT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == QPoint(300, 200); }));
    xdotool({"windowmove", "--sync", main->id, "330", "240"});
    ASSERT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == QPoint(330, 240); }));
    GetParam().close(*program, *main);
    ASSERT_TRUE(program->waitForExit()) << "the process runs on";
    EXPECT_TRUE(program->exitedNormally());
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(folder.ini().contains("[Location]\r\nLeft=4950\r\nTop=3600\r\n"))
        << folder.ini().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopExitTest,
    ::testing::Values(ExitCase{"AltF4",
                          [](const Program&, const XWindow& main) {
                              Program::focus(main);
                              key(QStringLiteral("alt+F4"));
                          }},
        ExitCase{"WindowListClose", [](const Program&, const XWindow& main) { sendCloseWindow(main); }},
        ExitCase{"Sigterm", [](const Program& p, const XWindow&) { ::kill(pid_t(p.pid()), SIGTERM); }},
        ExitCase{"Sighup", [](const Program& p, const XWindow&) { ::kill(pid_t(p.pid()), SIGHUP); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two monitors side by side, the primary one on the right: the restore works on it.
class TwoMonitorTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        const QSize s = screenSize();
        ASSERT_TRUE(s.isValid());
        half = s.width() / 2;
        height = s.height();
        run(QStringLiteral("xrandr"),
            {"--setmonitor", "memokura-left", QStringLiteral("%1/200x%2/300+0+0").arg(half).arg(height),
                "none"});
        run(QStringLiteral("xrandr"),
            {"--setmonitor", "*memokura-right", QStringLiteral("%1/200x%2/300+%1+0").arg(half).arg(height),
                "none"});
        ASSERT_TRUE(run(QStringLiteral("xrandr"), {"--listmonitors"}).contains("*memokura-right"));
    }
    void TearDown() override
    {
        run(QStringLiteral("xrandr"), {"--delmonitor", "memokura-right"});
        run(QStringLiteral("xrandr"), {"--delmonitor", "memokura-left"});
    }
    int half = 0, height = 0;
};

TEST_F(TwoMonitorTest, FirstRunAndClampPutTheWindowOnThePrimaryMonitor)
{
    struct Case {
        const char* location;
        std::function<QPoint(int half, int height)> at;
    };
    const Case cases[] = {
        {"", [](int half, int) { return QPoint(half, 0); }},
        {"[Location]\r\nLeft=0\r\nTop=-300\r\n", [](int half, int) { return QPoint(half, 0); }},
        {"[Location]\r\nLeft=999999\r\nTop=999999\r\n",
            [](int half, int height) { return QPoint(2 * half - 285, height - 35); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        ASSERT_TRUE(start(settings(c.location)));
        const QPoint want = c.at(half, height);
        EXPECT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == want; }))
            << "at " << describe(main->id).rect.x() << "," << describe(main->id).rect.y();
        program.reset();
    }
}

// A Wayland session with XWayland beside it: the program must come up on the X server, where
// its shape and topmost placement work.
TEST_F(DesktopTest, InAWaylandSessionTheProgramRunsOnTheXServer)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = QStringLiteral("memokura-test-%1").arg(qint64(::getpid()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess weston;
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    weston.start(
        QStringLiteral("weston"), {"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"});
    ASSERT_TRUE(weston.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(runtime.filePath(socket)); }, 10000))
        << "weston did not open its socket: " << weston.readAll().toStdString();

    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    folder.writeIni(settings());
    program.emplace(folder, env);
    EXPECT_TRUE(program->waitForWindow(Program::isPrompt)) << "no prompt on the X server";
    program.reset();
    weston.terminate();
    weston.waitForFinished();
}

} // namespace
