/*
 * Ends the program in each way it can end, by the menu, a close from the window manager, a direct
 * request, a signal or the session's quit, and checks what is closed, what is saved and that the
 * end comes once. The end is observed through the counter `ends` or a handler that a test
 * installs, so the test runs on after it and can look at the file and the windows. WindowLog ties
 * the two together by pairing each window's going with the file's bytes at that moment.
 */
#include <QAction>
#include <QCloseEvent>
#include <QPointer>

#include <csignal>

#include "dialogs/dialogs.h"
#include "guitest.h"
#include "mainwin/commands.h"
#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "mainwin/skin.h"
#include "memofixture.h"
#include "startup/form3.h"
#include "store/settings.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::store;

namespace {

// Records, in order, every window that is hidden or that goes without having been shown,
// and what the settings file held at that moment.
class WindowLog : public QObject {
public:
    struct Entry {
        QString what;
        QByteArray file;
    };
    // A filter on the application object sees the events of the other objects too, so windows need
    // not be registered one by one, even those created later.
    explicit WindowLog(const TempIni& ini) : m_ini(ini) { qApp->installEventFilter(this); }
    ~WindowLog() override { qApp->removeEventFilter(this); }

    // The bytes are read now, not when the test checks them: that is what tells whether a window
    // went before or after the save.
    void add(const QString& what) { entries.push_back({what, m_ini.bytes()}); }
    std::vector<QString> names() const
    {
        std::vector<QString> out;
        for (const Entry& e : entries)
            out.push_back(e.what);
        return out;
    }
    std::vector<Entry> entries;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get Hide events as well when their window goes; only top-level windows
        // that carry an object name are logged.
        if (event->type() == QEvent::Hide && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow() && !watched->objectName().isEmpty())
            add(watched->objectName());
        // False lets the event go on to its target, so logging does not change the shutdown it
        // watches.
        return false;
    }

private:
    // Held by reference: the TempIni must be declared before the log and outlive it.
    const TempIni& m_ini;
};

frmMain* mainWindowAt(QPoint pixels)
{
    // Nothing here deletes the window. The tests that look at it after the exit hold it in a
    // QPointer, which turns null if the program deletes it.
    auto* main = new frmMain;
    forms::setMainWindow(main);
    main->resize(forms::pixels(4275), forms::pixels(525));
    main->move(pixels);
    main->show();
    return main;
}

// The end of the program.
class ShutdownTest : public GuiTest { };

TEST_F(ShutdownTest, ExitClosesEveryWindowThenSavesThePositionThenEnds)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    QPointer<frmMain> main = mainWindowAt(QPoint(198, 66));
    SetRgnData();
    SetRgnPicture(0, main);
    QPointer<QWidget> skinHolder = rgnPictureForm();
    ASSERT_FALSE(skinHolder.isNull());
    auto* prompt = new Form3(main);
    prompt->show();

    // Built once the windows are up, so that the log holds only what the exit does.
    WindowLog log(ini);
    // The skin's holder is never shown and so sends no Hide event; its destruction is logged in
    // its place.
    QObject::connect(skinHolder, &QObject::destroyed, [&] { log.add("frm_RGN_Picture"); });
    forms::setEndProgramHandler([&] {
        ++ends;
        log.add("end");
    });

    // Every dialog open at once, which the modal popup never allows, so that each step shows.
    whenModal([&](QWidget*) {
        // Handlers nest as the dialogs do: the outer one runs while the version box is open, and
        // the inner one has to be set before showPasswordChange opens the second dialog. The exit
        // is triggered from inside both.
        whenModal([&](QWidget*) { loadFrmMenu()->mend->trigger(); });
        showPasswordChange();
    });
    showVersionBox();

    EXPECT_EQ(log.names(),
        (std::vector<QString>{"frm_Version", "Form3", "frm_RGN_Picture", "frmLogin", "frmMain", "end"}));
    EXPECT_EQ(ends, 1);
    // An assertion, because entries 3 and 4 are indexed next. At entry 3, frmLogin, the position
    // is not yet in the file; at entry 4, frmMain, it is. So the save falls between the two, while
    // the main window is still up. 198 x 15 = 2970 and 66 x 15 = 990.
    ASSERT_EQ(log.entries.size(), 6u);
    EXPECT_FALSE(log.entries[3].file.contains("[Location]"));
    EXPECT_TRUE(log.entries[4].file.contains("[Location]\r\nLeft=2970\r\nTop=990\r\n"));
    // Objects given to deleteLater go only when their DeferredDelete event is delivered. No event
    // loop runs here, so the events are sent by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.isNull());
}

struct ExitCase {
    const char* name;
    QPoint pixels;
    const char* written;
};

class ExitPositionTest : public GuiTest, public ::testing::WithParamInterface<ExitCase> { };

TEST_P(ExitPositionTest, WritesThePositionAsWholeTwips)
{
    const ExitCase& c = GetParam();
    // The file already has a position, so the exit must replace both values and leave the other
    // section as it is.
    TempIni ini("[Memokura]\r\nKey=x\r\n[Location]\r\nLeft=1\r\nTop=2\r\n");
    mainWindowAt(c.pixels);
    loadFrmMenu()->mend->trigger();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ini.bytes(), QByteArray("[Memokura]\r\nKey=x\r\n[Location]\r\n") + c.written);
}

// Each pixel is 15 twips and nothing is clamped on writing: -20 becomes -300 and 1000 becomes
// 15000. Fitting to the screen is left to the reading side.
INSTANTIATE_TEST_SUITE_P(Places, ExitPositionTest,
    ::testing::Values(ExitCase{"Origin", QPoint(0, 0), "Left=0\r\nTop=0\r\n"},
        ExitCase{"Inside", QPoint(198, 66), "Left=2970\r\nTop=990\r\n"},
        ExitCase{"PartlyOffTheScreen", QPoint(-20, 1000), "Left=-300\r\nTop=15000\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShutdownTest, ExitEndsSilentlyWhenTheFileCannotBeWritten)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QByteArray before = ini.bytes();
    QPointer<frmMain> main = mainWindowAt(QPoint(198, 66));
    // Set after the TempIni is built, so that the save goes to a folder that does not exist. Exit
    // must neither show a box nor stop, and the first file must stay untouched.
    setIniPath(ini.dir() + "/missing-folder/Memokura.ini");
    loadFrmMenu()->mend->trigger();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(ini.bytes(), before);
}

// Runs the event loop until check holds, for a few seconds at most.
bool spinUntil(const std::function<bool()>& check)
{
    QElapsedTimer clock;
    clock.start();
    while (!check() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last round counts and a timeout
    // gives false.
    return check();
}

TEST_F(ShutdownTest, WindowManagerCloseOfTheMainWindowIsTheOrderlyExit)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    QPointer<frmMain> main = mainWindowAt(QPoint(198, 66));
    // A QCloseEvent starts out accepted, so the window has to refuse it explicitly. It is hidden
    // all the same, by the exit that the event sets off.
    QCloseEvent close;
    QApplication::sendEvent(main, &close);
    EXPECT_FALSE(close.isAccepted()) << "the toolkit would hide the window and leave the process running";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(ini.bytes(), QByteArray("[Memokura]\r\nKey=x\r\n[Location]\r\nLeft=2970\r\nTop=990\r\n"));
    EXPECT_FALSE(main->isVisible());
}

TEST_F(ShutdownTest, ShutdownBeforeTheMainWindowIsShownEndsWritingNothing)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    auto* main = new frmMain;
    forms::setMainWindow(main);
    // The main window exists but was never shown, so it has no position worth saving and no
    // [Location] section may appear.
    requestShutdown();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(ini.bytes(), QByteArray("[Memokura]\r\nKey=x\r\n"));
}

class ShutdownDuringSaveTest : public MemoTest { };

TEST_F(ShutdownDuringSaveTest, ShutdownArrivingInsideTheDeletesPackEndsOnlyAfterItsSave)
{
    useMemos({{"A", "a"}, {"B", "b"}, {"C", "c"}});
    main->move(198, 66);
    main->Combo1->setCurrentIndex(0);
    QByteArray atEnd;
    forms::setEndProgramHandler([&] {
        ++ends;
        // Copied inside the handler: the test runs on after the end, and a save that came too late
        // would otherwise look as if it had been in time.
        atEnd = ini.bytes();
    });
    // Waiting when the pack lets events run, as a signal's or a close's notice would be.
    QTimer::singleShot(0, [] { requestShutdown(); });
    deleteSelected();

    ASSERT_TRUE(spinUntil([&] { return ends > 0; })) << "the shutdown never ran";
    EXPECT_EQ(ends, 1);
    // Deleting slot 0 moves B and C down to slots 0 and 1, and the freed third slot is overwritten
    // with tildes. Finding them at the end proves that the whole delete was saved first.
    EXPECT_TRUE(atEnd.contains("Title2=~~~~~~~~~~")) << "the delete was not saved when the program ended:\n"
                                                     << atEnd.toStdString();
    EXPECT_TRUE(atEnd.contains("[Location]\r\nLeft=2970\r\nTop=990\r\n")) << atEnd.toStdString();
    EXPECT_EQ(slot(0).title, "B");
    EXPECT_EQ(slot(1).title, "C");
}

// The end of the session reaches the program as a signal or as the session manager's quit;
// each becomes one request from the event loop.
TEST(SessionEndTest, TermHangUpAndTheSessionManagersQuitEachRequestTheShutdown)
{
    // Static because the callback is not taken back when the test ends, so the counter must
    // outlive it.
    static int requests = 0;
    forms::onSessionEnd([] { ++requests; });
    // SIGTERM and SIGHUP kill a process by default, so onSessionEnd has to be called before any of
    // these is raised.
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
        {"quit",
            [] {
                QEvent quit(QEvent::Quit);
                QApplication::sendEvent(qApp, &quit);
            }},
    };
    for (const auto& [name, send] : ends) {
        const int before = requests;
        send();
        EXPECT_TRUE(spinUntil([&] { return requests > before; })) << name;
        // One more round of events, to catch a second request from the same cause before the count
        // is compared.
        QApplication::processEvents();
        EXPECT_EQ(requests, before + 1) << name;
    }
}

} // namespace
