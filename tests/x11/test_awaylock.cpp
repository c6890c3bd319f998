// The lock and the clipboard of a real run: a private session bus for the screen saver's
// signal and the accessibility tree, the X server's idle time, the X clipboard.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <poll.h>

#include "memofile.h"
#include "x11app.h"

#include <X11/extensions/Xfixes.h>

using namespace memokura;
using namespace x11app;

namespace {

using memofile::Memo;

const std::vector<Memo> Memos = {{"Bank", "1234"}, {"Mail", "abcd"}};

// A session bus of the test's own, with the accessibility bus it starts on demand.
class SessionBus {
public:
    SessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (m_daemon.waitForReadyRead(patience(10000)))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus.emplace(
            QDBusConnection::connectToBus(address, QStringLiteral("session-%1").arg(m_daemon.processId())));
        // Up before the program starts, so that its toolkit finds it and joins it.
        QDBusMessage reply = m_bus->call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
            QDBus::Block, patience(20000));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_a11y.emplace(QDBusConnection::connectToBus(
                reply.arguments().at(0).toString(), QStringLiteral("a11y-%1").arg(m_daemon.processId())));
    }
    ~SessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    bool ready() const { return m_bus && m_bus->isConnected() && m_a11y && m_a11y->isConnected(); }

    QProcessEnvironment environment(int autoLockSeconds) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("MEMOKURA_TEST_AUTOLOCK_SECONDS"), QString::number(autoLockSeconds));
        return env;
    }

    // ActiveChanged(true) of the screen saver, sent from this connection; the daemon's answer
    // to a call sent after it means it has routed the signal to the program.
    void screenSaverStarts(const char* interface, const char* path)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"));
        signal << true;
        m_bus->send(signal);
        m_bus->call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    }

    // Every name in the accessibility trees of the applications on the bus.
    QStringList accessibleNames() const
    {
        QStringList names;
        int budget = 400;
        for (const auto& [service, path] :
            children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
            collect(service, path, 0, names, budget);
        return names;
    }

    QString address;

private:
    using Ref = std::pair<QString, QString>;
    std::vector<Ref> children(const QString& service, const QString& path) const
    {
        std::vector<Ref> out;
        QDBusMessage reply = m_a11y->call(
            QDBusMessage::createMethodCall(service, path, "org.a11y.atspi.Accessible", "GetChildren"),
            QDBus::Block, patience(5000));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString s;
            QDBusObjectPath p;
            arg.beginStructure();
            arg >> s >> p;
            arg.endStructure();
            out.emplace_back(s, p.path());
        }
        arg.endArray();
        return out;
    }
    void collect(
        const QString& service, const QString& path, int depth, QStringList& names, int& budget) const
    {
        if (depth > 8 || --budget < 0)
            return;
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = m_a11y->call(get, QDBus::Block, patience(5000));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            names << reply.arguments().at(0).value<QDBusVariant>().variant().toString();
        for (const auto& [s, p] : children(service, path))
            collect(s, p, depth + 1, names, budget);
    }

    QProcess m_daemon;
    std::optional<QDBusConnection> m_bus, m_a11y;
};

bool showsATitle(const QStringList& names)
{
    return std::any_of(names.begin(), names.end(), [](const QString& n) {
        return n.contains(QStringLiteral("Bank")) || n.contains(QStringLiteral("Mail"));
    });
}

// The program on a file with the password "pw", the memos and the settings given, on the bus.
class AwayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        ASSERT_TRUE(bus.ready()) << "no private session bus with an accessibility bus";
    }
    void start(const QByteArray& options, int autoLockSeconds = 3600)
    {
        folder.writeIni(memofile::fileOf(Memos, QStringLiteral("pw")) + options);
        program.emplace(folder, bus.environment(autoLockSeconds));
        main = program->logIn(QStringLiteral("pw"));
        ASSERT_TRUE(main);
        // The pointer moves while the tree is read, so that a short idle time starts only after.
        int step = 1;
        ASSERT_TRUE(waitFor([&] {
            xdotool({"mousemove_relative", "--", QString::number(step = -step), "0"});
            return showsATitle(bus.accessibleNames());
        })) << "no title in the accessibility tree: "
            << qPrintable(bus.accessibleNames().join(", "));
    }
    bool titlesGone()
    {
        return waitFor([&] { return !showsATitle(bus.accessibleNames()); }, 20000);
    }
    void shot(const char* name)
    {
        pause(300); // the last repaint reaches the screen
        const QString path = QStringLiteral(MEMOKURA_BUILD_DIR "/away-%1.png").arg(QString::fromLatin1(name));
        EXPECT_TRUE(screenshot(path)) << qPrintable(path);
        std::cout << "screenshot: " << qPrintable(path) << std::endl;
    }
    // Enter on the list asks for the password; typed is given at the prompt.
    void unlockWith(const QString& typed)
    {
        ASSERT_TRUE(Program::focus(*main));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(program->answerPrompt(typed));
    }

    SessionBus bus;
    Folder folder;
    std::optional<Program> program;
    std::optional<XWindow> main;
};

TEST_F(AwayTest, NoInputForTheIdleTimeHidesTheTitles)
{
    start("[Options]\r\nAutoLockMinutes=1\r\n", 4);
    EXPECT_TRUE(titlesGone()) << qPrintable(bus.accessibleNames().join(", "));
    EXPECT_TRUE(program->running());
    shot("locked-strip");

    // The safe still moves the strip, locked as it is.
    const QPoint before = describe(main->id).rect.topLeft();
    const QPoint by(120, 80);
    drag(main->rect.topLeft() + QPoint(20, 16), by);
    EXPECT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == before + by; }))
        << "the strip is at " << describe(main->id).rect.x() << "," << describe(main->id).rect.y();
    EXPECT_FALSE(showsATitle(bus.accessibleNames()));
    main = describe(main->id);

    ASSERT_TRUE(Program::focus(*main));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(program->waitForWindow(Program::isPrompt));
    shot("unlock-prompt");
}

TEST_F(AwayTest, TheScreenSaverLocksAtOnceAndThePasswordBringsTheTitlesBack)
{
    start("[Options]\r\nAutoLockMinutes=60\r\n");
    const struct {
        const char* interface;
        const char* path;
    } savers[] = {
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    };
    for (const auto& saver : savers) {
        bus.screenSaverStarts(saver.interface, saver.path);
        EXPECT_TRUE(titlesGone()) << saver.interface;
        unlockWith(QStringLiteral("pw"));
        EXPECT_TRUE(waitFor([&] { return showsATitle(bus.accessibleNames()); })) << saver.interface;
    }
    // A wrong password leaves it locked, and running.
    bus.screenSaverStarts("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    ASSERT_TRUE(titlesGone());
    unlockWith(QStringLiteral("nope"));
    auto notice =
        program->waitForWindow([](const XWindow& w) { return !isMainWindow(w) && !isPromptWindow(w); });
    ASSERT_TRUE(notice);
    key(QStringLiteral("Return"));
    EXPECT_TRUE(program->waitUntilGone(notice->id));
    EXPECT_TRUE(program->running());
    EXPECT_FALSE(showsATitle(bus.accessibleNames()));
}

TEST_F(AwayTest, AFileWithoutSettingsKeepsItsTitlesThroughTheScreenSaver)
{
    start({});
    bus.screenSaverStarts("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    bus.screenSaverStarts("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    // The popup, opened and closed, is a round of the program's event loop after the signal.
    click(main->rect.topLeft() + QPoint(20, 16), 3);
    ASSERT_TRUE(program->waitForWindow([](const XWindow& w) { return !isMainWindow(w); }));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(showsATitle(bus.accessibleNames())) << qPrintable(bus.accessibleNames().join(", "));
}

// Blocks until the CLIPBOARD selection changes owner, or patience runs out.
class ClipboardChange {
public:
    ClipboardChange() : m_dpy(XOpenDisplay(nullptr))
    {
        int error = 0;
        if (m_dpy && XFixesQueryExtension(m_dpy, &m_event, &error))
            XFixesSelectSelectionInput(m_dpy, DefaultRootWindow(m_dpy),
                XInternAtom(m_dpy, "CLIPBOARD", False), XFixesSetSelectionOwnerNotifyMask);
        if (m_dpy)
            XSync(m_dpy, False);
    }
    ~ClipboardChange()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    // The next change's new owner; nothing when none came.
    std::optional<::Window> next(int patienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_dpy && clock.elapsed() < patience(patienceMs)) {
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type == m_event + XFixesSelectionNotify)
                    return reinterpret_cast<XFixesSelectionNotifyEvent*>(&ev)->owner;
            }
            pollfd fd{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&fd, 1, 200);
        }
        return std::nullopt;
    }

private:
    Display* m_dpy;
    int m_event = 0;
};

TEST_F(AwayTest, ACopyFromTheEditorIsMarkedSecretAndGoneAfterItsTime)
{
    // Long enough for the checks of the held copy below on a busy machine.
    start("[Options]\r\nClipboardClearSeconds=6\r\n");
    ASSERT_TRUE(Program::focus(*main));
    key(QStringLiteral("BackSpace")); // update: the title box has the keyboard
    auto editor = program->waitForWindow(hasRole("frmEdit"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(Program::focus(*editor));

    ClipboardChange change;
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    const std::optional<::Window> owner = change.next(10000);
    ASSERT_TRUE(owner && *owner != None) << "the copy never reached the clipboard";
    EXPECT_EQ(clipboardText(), QStringLiteral("Bank"));
    const QStringList targets =
        run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"}).split('\n');
    EXPECT_TRUE(targets.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << qPrintable(targets.join(' '));
    EXPECT_EQ(
        run(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "x-kde-passwordManagerHint", "-o"}),
        QStringLiteral("secret"));

    const std::optional<::Window> after = change.next(30000);
    ASSERT_TRUE(after) << "the clipboard was never cleared";
    EXPECT_EQ(*after, ::Window(None));
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_TRUE(program->running());
}

// A copy of the title (CLIPBOARD), then a selection of the body (PRIMARY): each is emptied
// after its time, the copy as well although the selection came later, and the lock empties
// both at once. A locked strip serves no memo text to a middle click.
TEST_F(AwayTest, ACopyAndABodysSelectionAreBothGoneAfterTheirTimeAndAtTheLock)
{
    const struct {
        const char* what;
        const char* options;
        bool lock;
    } cases[] = {
        {"after their time", "[Options]\r\nClipboardClearSeconds=6\r\n", false},
        {"at the lock", "[Options]\r\nClipboardClearSeconds=3600\r\nAutoLockMinutes=60\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.options);
        ASSERT_NO_FATAL_FAILURE(copyTitleFromTheUpdate(*program, *main, QStringLiteral("Bank")));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("ctrl+a"));
        ASSERT_TRUE(waitFor([] { return clipboardText("PRIMARY") == QStringLiteral("1234"); }))
            << "the body's selection never reached PRIMARY";
        EXPECT_EQ(clipboardText(), QStringLiteral("Bank")) << "the selection took the place of the copy";

        if (c.lock)
            bus.screenSaverStarts("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
        EXPECT_TRUE(waitFor([] { return clipboardOwner() == None; }, 30000))
            << "CLIPBOARD still holds " << qPrintable(clipboardText());
        EXPECT_TRUE(waitFor([] { return clipboardOwner("PRIMARY") == None; }, 30000))
            << "PRIMARY still holds " << qPrintable(clipboardText("PRIMARY"));
        if (c.lock)
            EXPECT_TRUE(titlesGone());
        EXPECT_TRUE(program->running());
        program.reset();
    }
}

} // namespace
