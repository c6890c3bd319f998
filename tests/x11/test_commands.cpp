#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "x11app.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace x11app;

namespace {

using memofile::Memo;

// A settings file with the password "pw" and these memos.
QByteArray settingsWith(const std::vector<Memo>& memos)
{
    return memofile::fileOf(memos, QStringLiteral("pw"));
}

const auto isEditor = hasRole("frmEdit");

// Where the safe is drawn, on the screen.
QPoint safeOf(const XWindow& main) { return main.rect.topLeft() + QPoint(20, 16); }

// The program in a folder of its own, its settings file beside it, logged in.
class App {
public:
    explicit App(const std::vector<Memo>& memos)
    {
        m_folder.writeIni(settingsWith(memos));
        m_program.emplace(m_folder);
        main = m_program->logIn(QStringLiteral("pw"));
    }
    QByteArray ini() const { return m_folder.ini(); }
    bool running() const { return m_program->running(); }
    qint64 pid() const { return m_program->pid(); }
    std::optional<XWindow> editor() const { return m_program->find(isEditor); }
    std::optional<XWindow> waitForWindow(const std::function<bool(const XWindow&)>& match) const
    {
        return m_program->waitForWindow(match);
    }
    std::optional<XWindow> find(const std::function<bool(const XWindow&)>& match) const
    {
        return m_program->find(match);
    }

    std::optional<XWindow> main;

private:
    Folder m_folder;
    std::optional<Program> m_program;
};

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
    }
};

const std::vector<Memo> TwoMemos = {{"first", "body one"}, {"second", "body two"}};

// Another program's window, holding the focus until the user clicks elsewhere.
class OtherWindow {
public:
    OtherWindow()
    {
        m_process.start(QStringLiteral("xmessage"), {"-geometry", "+600+500", "another program"});
        // xmessage names no process id on its window; its class finds it.
        waitFor([&] {
            id = xdotool({"search", "--onlyvisible", "--class", "^Xmessage$"}).section('\n', 0, 0);
            return !id.isEmpty();
        });
    }
    ~OtherWindow()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString id;

private:
    QProcess m_process;
};

TEST_F(RealWindowTest, ClickOnTheSafeActivatesTheWindowForTheListKeys)
{
    App app(TwoMemos);
    auto main = app.main;
    ASSERT_TRUE(main);
    const QByteArray before = app.ini();

    OtherWindow other;
    ASSERT_FALSE(other.id.isEmpty());
    xdotool({"windowactivate", "--sync", other.id});
    ASSERT_TRUE(waitFor([&] { return activeWindow() == other.id; }));

    click(safeOf(*main));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == main->id; }))
        << "active: " << qPrintable(activeWindow());
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == main->id; }))
        << "the main window never got the keyboard";

    // Enter on the list views the selected memo; in view mode Enter closes the editor again.
    xdotool({"key", "Return"});
    auto editor = app.waitForWindow(isEditor);
    ASSERT_TRUE(editor) << "Enter did not reach the title list";
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == editor->id; }))
        << "the editor never got the keyboard";
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == main->id; }))
        << "the main window never got the keyboard";

    // The keyboard comes back to the list when the editor closes: Backspace updates.
    xdotool({"key", "BackSpace"});
    editor = app.waitForWindow(isEditor);
    ASSERT_TRUE(editor) << "the list did not get the keyboard back";
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == editor->id; }))
        << "the editor never got the keyboard";
    // Title, body, "更新", "キャンセル".
    xdotool({"key", "Tab", "Tab", "Tab", "space"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    EXPECT_EQ(app.ini(), before);
}

// A title of blanks is a title: its memo is listed, and its body can be updated without
// touching the title.
TEST_F(RealWindowTest, AMemoTitledWithBlanksTakesANewBodyUnderTheSameTitle)
{
    App app({{"   ", "old body"}, {"second", "body two"}});
    auto main = app.main;
    ASSERT_TRUE(main);

    click(safeOf(*main));
    ASSERT_TRUE(waitFor([&] { return activeWindow() == main->id; }));
    waitFor([&] { return focusedWindow() == main->id; }, 3000);
    xdotool({"key", "BackSpace"});
    auto editor = app.waitForWindow(isEditor);
    ASSERT_TRUE(editor) << "Backspace did not open the editor on the selected memo";
    waitFor([&] { return focusedWindow() == editor->id; }, 3000);
    // From the title to the body, its text replaced, then on to "更新".
    xdotool({"key", "Tab", "ctrl+a"});
    xdotool({"type", "new body"});
    xdotool({"key", "Tab", "space"});
    ASSERT_TRUE(waitFor([&] { return !app.editor(); })) << "the update was refused";

    QTemporaryDir dir;
    QFile copy(dir.filePath("Memokura.ini"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(app.ini());
    copy.close();
    store::setIniPath(copy.fileName());
    EXPECT_EQ(memofile::readMemos("pw"), (std::vector<Memo>{{"   ", "new body"}, {"second", "body two"}}));
}

TEST_F(RealWindowTest, DoubleClickOnTheSafeOpensTheEditorInViewMode)
{
    App app(TwoMemos);
    auto main = app.main;
    ASSERT_TRUE(main);
    const QByteArray before = app.ini();

    click(safeOf(*main), 1, 2);
    auto editor = app.waitForWindow(isEditor);
    ASSERT_TRUE(editor) << "the second click of the double-click did not reach the window";
    EXPECT_EQ(describe(main->id).rect, main->rect) << "a double-click moves nothing";
    // Only the view mode closes on Enter with the focus in the title box.
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == editor->id; }))
        << "the editor window never got the keyboard";
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    EXPECT_EQ(app.ini(), before);
}

TEST_F(RealWindowTest, RightPressOpensThePopupAtThePointer)
{
    App app(TwoMemos);
    auto main = app.main;
    ASSERT_TRUE(main);
    const QPoint at = safeOf(*main) + QPoint(3, 2);
    moveTo(at);
    xdotool({"mousedown", "3"});
    auto popup = app.waitForWindow([&](const XWindow& w) { return w.id != main->id && !isEditor(w); });
    xdotool({"mouseup", "3"});
    ASSERT_TRUE(popup) << "no popup appeared";
    EXPECT_EQ(popup->rect.topLeft(), at);
    EXPECT_EQ(describe(main->id).rect, main->rect) << "a right press starts no move";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !app.find([&](const XWindow& w) { return w.id == popup->id; }); }));
    EXPECT_FALSE(app.editor());
}

// The window ends where the pointer let go, moved by the whole drag. A program that is busy
// when the button goes down handles the press only once the pointer has moved on; stopped from
// before the press until after the release, it sees the whole drag at once.
TEST_F(RealWindowTest, LeftDragMovesTheWindow)
{
    App app(TwoMemos);
    auto main = app.main;
    ASSERT_TRUE(main);
    const struct {
        const char* what;
        QPoint by;
        bool busy;
    } drags[] = {
        {"a drag", {150, 100}, false},
        {"a drag while the program is busy", {-90, 70}, true},
    };
    QPoint at = main->rect.topLeft();
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        const QPoint start = at + (safeOf(*main) - main->rect.topLeft());
        moveTo(start);
        if (d.busy)
            ASSERT_EQ(::kill(pid_t(app.pid()), SIGSTOP), 0);
        xdotool({"mousedown", "1"});
        // --sync: each step once the server has the pointer there.
        for (int step = 1; step <= 10; ++step)
            moveTo(start + d.by * step / 10);
        xdotool({"mouseup", "1"});
        if (d.busy)
            ASSERT_EQ(::kill(pid_t(app.pid()), SIGCONT), 0);
        EXPECT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == at + d.by; }))
            << "window at " << describe(main->id).rect.x() << "," << describe(main->id).rect.y()
            << ", not at " << (at + d.by).x() << "," << (at + d.by).y();
        at = describe(main->id).rect.topLeft();
        EXPECT_FALSE(app.editor());
    }
}

bool isMessageBox(const XWindow& w)
{
    return w.name == "Memokura" && w.rect.size() != QSize(285, 35) && !isEditor(w);
}

TEST_F(RealWindowTest, DeleteQuestionShowsMarkupAsTyped)
{
    App app(std::vector<Memo>{{"<b>X</b>", "1"}});
    auto main = app.main;
    ASSERT_TRUE(main);
    ASSERT_TRUE(Program::focus(*main));
    const QByteArray before = app.ini();

    key(QStringLiteral("Delete"));
    auto box = app.waitForWindow(isMessageBox);
    ASSERT_TRUE(box) << "no delete question";
    pause(300);
    // Looked at by hand: the question must read 「<b>X</b>」を削除していいですか？ in plain type.
    EXPECT_TRUE(screenshot(QStringLiteral(MEMOKURA_BUILD_DIR "/delete-question-markup.png")));
    ASSERT_TRUE(Program::focus(*box));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return !app.find(isMessageBox); }));
    EXPECT_EQ(app.ini(), before);
}

// A clipboard owner that serves one request and quits: the paste asks for the formats, and
// the owner is gone when the text itself is asked for.
TEST_F(RealWindowTest, PasteWhoseClipboardOwnerQuitsMidwayNeverCrashes)
{
    App app(std::vector<Memo>{{"first", "one"}});
    auto main = app.main;
    ASSERT_TRUE(main);
    ASSERT_TRUE(Program::focus(*main));
    const QByteArray before = app.ini();
    key(QStringLiteral("BackSpace"));
    auto editor = app.waitForWindow(isEditor);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(Program::focus(*editor));

    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("pasted.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pasted\nby a quitting owner");
    }
    int pastes = 0;
    for (const char* box : {"title", "body"}) {
        SCOPED_TRACE(box);
        for (int round = 0; round < 3; ++round) {
            QProcess owner;
            owner.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-loops", "1", "-quiet", text});
            ASSERT_TRUE(owner.waitForStarted(patience(5000)));
            ASSERT_TRUE(waitFor([] { return clipboardOwner() != None; })) << "xclip never owned the clipboard";
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("ctrl+v"));
            pastes += owner.waitForFinished(patience(5000));
            if (owner.state() != QProcess::NotRunning) {
                owner.kill();
                owner.waitForFinished();
            }
            // The program has handled the paste once it answers after it, or it has ended.
            const bool answered = XEvents().waitUntilHandled(editor->id);
            ASSERT_TRUE(app.running()) << "the program ended during paste " << round;
            ASSERT_TRUE(answered) << "the program stopped answering after paste " << round;
            ASSERT_TRUE(app.editor()) << "the editor closed during paste " << round;
        }
        // Title, then body.
        key(QStringLiteral("Tab"));
    }
    std::printf("reliability: %d pastes whose clipboard owner quit midway\n", pastes);
    EXPECT_GT(pastes, 0) << "no paste reached the clipboard owner";
    EXPECT_TRUE(screenshot(QStringLiteral(MEMOKURA_BUILD_DIR "/paste-owner-quit.png")));
    // From "更新" on to "キャンセル".
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.ini(), before);
}

} // namespace
