#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "crypt/modcrypt.h"

using namespace memokura;

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& args) { return run(QStringLiteral("xdotool"), args); }

void pause(int ms) { QThread::msleep(ms); }

// Polls until check holds; false if it never did. Only a guard against hanging, not a timing check.
bool waitFor(const std::function<bool()>& check, int patienceMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!check()) {
        if (clock.elapsed() > patienceMs)
            return false;
        pause(50);
    }
    return true;
}

struct Window {
    QString id;
    QString name;
    QRect rect;   // client area on the screen
};

Window describe(const QString& id)
{
    Window w{id, xdotool({"getwindowname", id}), {}};
    const QString info = run("xwininfo", {"-id", id});
    auto field = [&](const char* label) {
        const auto m = QRegularExpression(QString::fromLatin1(label) + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    w.rect = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                   field("Height"));
    return w;
}

QPoint pointer()
{
    const QString shell = xdotool({"getmouselocation", "--shell"});
    const auto x = QRegularExpression(R"(X=(\d+))").match(shell);
    const auto y = QRegularExpression(R"(Y=(\d+))").match(shell);
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

QString activeWindow() { return xdotool({"getactivewindow"}); }

struct Memo {
    QString title, body;
};

// The program in a folder of its own, its settings file beside it, the password typed.
class Program {
public:
    explicit Program(const std::vector<Memo>& memos)
    {
        const QString binary = m_dir.filePath(QStringLiteral("memokura"));
        QFile::copy(QStringLiteral(MEMOKURA_BINARY), binary);
        QByteArray ini = "[Memokura]\r\nKey=" + EncryptText(QStringLiteral("pw"), RecordKey).toLatin1()
                         + "\r\n[List]\r\n";
        for (size_t n = 0; n < memos.size(); ++n) {
            ini += "Title" + QByteArray::number(qulonglong(n)) + "="
                   + EncryptText(memos[n].title, QStringLiteral("pw")).toLatin1() + "\r\n";
            ini += "Data" + QByteArray::number(qulonglong(n)) + "="
                   + EncryptText(memos[n].body, QStringLiteral("pw")).toLatin1() + "\r\n";
        }
        QFile f(iniPath());
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
        f.close();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.start(binary, {});
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("Memokura.ini")); }
    QByteArray ini() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::vector<Window> windows() const
    {
        std::vector<Window> out;
        const QString ids = xdotool({"search", "--onlyvisible", "--pid",
                                     QString::number(m_process.processId())});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            out.push_back(describe(id));
        return out;
    }
    std::optional<Window> find(const std::function<bool(const Window&)>& match) const
    {
        for (const Window& w : windows())
            if (match(w))
                return w;
        return std::nullopt;
    }
    std::optional<Window> waitForWindow(const std::function<bool(const Window&)>& match) const
    {
        std::optional<Window> found;
        waitFor([&] { return (found = find(match)).has_value(); });
        return found;
    }

    // Types the password into the prompt; the main window once it is shown. A prompt that
    // did not have the keyboard yet when the keys came is typed into once more.
    std::optional<Window> logIn()
    {
        auto isPrompt = [](const Window& w) { return w.name.startsWith("Memokura："); };
        auto isMain = [](const Window& w) { return w.name == "Memokura" && w.rect.size() == QSize(285, 35); };
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto prompt = waitForWindow(isPrompt);
            if (!prompt)
                return find(isMain);
            xdotool({"windowactivate", "--sync", prompt->id});
            waitFor([&] { return activeWindow() == prompt->id; }, 3000);
            xdotool({"key", "ctrl+a", "BackSpace"});
            xdotool({"type", "--delay", "30", "pw"});
            xdotool({"key", "Return"});
            std::optional<Window> main;
            if (waitFor([&] { return (main = find(isMain)).has_value(); }, 5000))
                return main;
        }
        return std::nullopt;
    }

    static bool isEditor(const Window& w) { return w.rect.size() == QSize(350, 257); }
    std::optional<Window> editor() const { return find(isEditor); }

    // Where the safe is drawn, on the screen.
    static QPoint safeOf(const Window& main) { return main.rect.topLeft() + QPoint(20, 16); }

    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

void click(QPoint at, int button = 1, int repeat = 1)
{
    xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    pause(100);
    xdotool({"click", "--repeat", QString::number(repeat), "--delay", "80", QString::number(button)});
}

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
        m_process.start(QStringLiteral("xmessage"),
                        {"-geometry", "+600+500", "another program"});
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
    Program app(TwoMemos);
    auto main = app.logIn();
    ASSERT_TRUE(main);
    const QByteArray before = app.ini();

    OtherWindow other;
    ASSERT_FALSE(other.id.isEmpty());
    xdotool({"windowactivate", "--sync", other.id});
    ASSERT_TRUE(waitFor([&] { return activeWindow() == other.id; }));

    click(Program::safeOf(*main));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == main->id; })) << "active: " << qPrintable(activeWindow());

    // Enter on the list views the selected memo; in view mode Enter closes the editor again.
    xdotool({"key", "Return"});
    auto editor = app.waitForWindow(Program::isEditor);
    ASSERT_TRUE(editor) << "Enter did not reach the title list";
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));

    // The keyboard comes back to the list when the editor closes: Backspace updates.
    xdotool({"key", "BackSpace"});
    editor = app.waitForWindow(Program::isEditor);
    ASSERT_TRUE(editor) << "the list did not get the keyboard back";
    // Title, body, "更新", "キャンセル".
    xdotool({"key", "Tab", "Tab", "Tab", "space"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    EXPECT_EQ(app.ini(), before);
}

TEST_F(RealWindowTest, DoubleClickOnTheSafeOpensTheEditorInViewMode)
{
    Program app(TwoMemos);
    auto main = app.logIn();
    ASSERT_TRUE(main);
    const QByteArray before = app.ini();

    click(Program::safeOf(*main), 1, 2);
    auto editor = app.waitForWindow(Program::isEditor);
    ASSERT_TRUE(editor) << "the second click of the double-click did not reach the window";
    EXPECT_EQ(describe(main->id).rect, main->rect) << "a double-click moves nothing";
    // Only the view mode closes on Enter with the focus in the title box.
    waitFor([&] { return activeWindow() == editor->id; }, 3000);
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !app.editor(); }));
    EXPECT_EQ(app.ini(), before);
}

TEST_F(RealWindowTest, RightPressOpensThePopupAtThePointer)
{
    Program app(TwoMemos);
    auto main = app.logIn();
    ASSERT_TRUE(main);
    const QPoint at = Program::safeOf(*main) + QPoint(3, 2);
    xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    pause(100);
    xdotool({"mousedown", "3"});
    auto popup = app.waitForWindow([&](const Window& w) { return w.id != main->id && !Program::isEditor(w); });
    xdotool({"mouseup", "3"});
    ASSERT_TRUE(popup) << "no popup appeared";
    EXPECT_EQ(popup->rect.topLeft(), at);
    EXPECT_EQ(describe(main->id).rect, main->rect) << "a right press starts no move";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !app.find([&](const Window& w) { return w.id == popup->id; }); }));
    EXPECT_FALSE(app.editor());
}

TEST_F(RealWindowTest, LeftDragMovesTheWindow)
{
    Program app(TwoMemos);
    auto main = app.logIn();
    ASSERT_TRUE(main);
    const QPoint start = Program::safeOf(*main);
    const QPoint by(150, 100);
    xdotool({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())});
    pause(100);
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = start + by * step / 10;
        xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        pause(30);
    }
    pause(200);
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return describe(main->id).rect.topLeft() == main->rect.topLeft() + by; }))
        << "window at " << describe(main->id).rect.x() << "," << describe(main->id).rect.y();
    EXPECT_FALSE(app.editor());
}

} // namespace
