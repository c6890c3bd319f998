// One settings file, many processes: the real program and the tool, or two programs, on one
// file exclude each other whatever their environments and whichever name (a hard link) leads
// them to it.
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include "memofile.h"
#include "x11app.h"

using namespace memokura;
using namespace x11app;

namespace {

struct ToolResult {
    int status = -1;
    QString err;
};

ToolResult runTool(const QString& path, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MEMOKURA_TOOL), {"--file", path, "--password-stdin", "export"});
    p.write("pw\n");
    p.closeWriteChannel();
    if (!p.waitForFinished(patience(30000)))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardError())};
}

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        folder.writeIni(memofile::recordOf(QStringLiteral("pw")) + memofile::locationOf(0, 0));
        withRuntime.insert("QT_QPA_PLATFORM", "xcb");
        withRuntime.insert("XDG_RUNTIME_DIR", runtime.path());
        withoutRuntime = withRuntime;
        withoutRuntime.remove("XDG_RUNTIME_DIR");
    }

    // A hard link to the settings file in another folder.
    QString hardLink()
    {
        const QString link = elsewhere.filePath(QStringLiteral("Memokura.ini"));
        EXPECT_EQ(
            ::link(QFile::encodeName(folder.iniPath()).constData(), QFile::encodeName(link).constData()), 0);
        return link;
    }

    QTemporaryDir runtime, elsewhere;
    Folder folder;
    QProcessEnvironment withRuntime = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment withoutRuntime;
};

// The desktop session has a runtime folder, a cron job or an ssh login has none (or the
// reverse); a hard link is the same file.
TEST_F(SharedFileTest, ToolRefusesWhileTheProgramRunsOnTheFile)
{
    const struct {
        const char* what;
        bool programHasRuntime, toolHasRuntime, viaHardLink;
    } cases[] = {
        {"program with a runtime folder, tool without", true, false, false},
        {"program without, tool with", false, true, false},
        {"tool on a hard link", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = folder.ini();
        Program program(folder, c.programHasRuntime ? withRuntime : withoutRuntime);
        ASSERT_TRUE(program.waitForWindow(isPromptWindow, 30000)) << "no prompt";
        const QString path = c.viaHardLink ? hardLink() : folder.iniPath();
        const ToolResult r = runTool(path, c.toolHasRuntime ? withRuntime : withoutRuntime);
        EXPECT_EQ(r.status, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Memokura がこのファイルを使っています")))
            << qPrintable(r.err);
        EXPECT_EQ(folder.ini(), before);
        EXPECT_TRUE(program.running());
        program.kill();
        QFile::remove(elsewhere.filePath(QStringLiteral("Memokura.ini")));
    }
}

// A second copy of the program whose settings file is a hard link to the first one's, started
// without the first one's runtime folder: it is the second instance on that file.
TEST_F(SharedFileTest, SecondProgramOnAHardLinkInAnotherEnvironmentShowsTheNotice)
{
    Folder other;
    QFile::remove(other.iniPath());
    ASSERT_EQ(::link(QFile::encodeName(folder.iniPath()).constData(),
                  QFile::encodeName(other.iniPath()).constData()),
        0);
    Program first(folder, withRuntime);
    ASSERT_TRUE(first.waitForWindow(isPromptWindow, 30000)) << "no prompt";
    Program second(other, withoutRuntime);
    auto notice = second.waitForWindow([](const XWindow&) { return true; }, 30000);
    ASSERT_TRUE(notice) << "no notice";
    ASSERT_FALSE(isPromptWindow(*notice)) << "the second copy ran on the same file";
    for (int attempt = 0; attempt < 3 && second.running(); ++attempt) {
        Program::focus(*notice);
        key(QStringLiteral("Return"));
        second.waitForExit(10000);
    }
    ASSERT_TRUE(second.waitForExit(30000)) << "the second copy did not end";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(first.running());
}

// Replaces the settings file as a sync client does: its download renamed over it.
void replaceFromOutside(const Folder& folder, const QByteArray& content)
{
    const QString download = folder.path() + QStringLiteral("/.syncdownload");
    QFile f(download);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ASSERT_EQ(
        ::rename(QFile::encodeName(download).constData(), QFile::encodeName(folder.iniPath()).constData()),
        0);
}

// A sync client's rename leaves the program's lock on the file it replaced; the program takes
// the lock of the new file once the change has settled, so the tool refuses again. Without
// that, the tool on this machine and the program would both write the file.
TEST_F(SharedFileTest, ToolStillRefusesAfterASyncClientReplacedTheFile)
{
    folder.writeIni(memofile::fileOf({{"A", "a"}}, QStringLiteral("pw")) + memofile::locationOf(0, 0));
    Program program(folder, withRuntime);
    ASSERT_TRUE(program.logIn(QStringLiteral("pw")));
    ASSERT_EQ(runTool(folder.iniPath(), withRuntime).status, 1) << "the tool ran beside the program";
    replaceFromOutside(
        folder, memofile::fileOf({{"B", "b"}}, QStringLiteral("pw")) + memofile::locationOf(0, 0));
    ToolResult last;
    // The tool's export only reads, so a try before the lock has moved changes nothing.
    EXPECT_TRUE(waitFor([&] { return (last = runTool(folder.iniPath(), withRuntime)).status == 1; }, 20000))
        << "the tool kept running on the replaced file: " << qPrintable(last.err);
    EXPECT_TRUE(last.err.contains(QStringLiteral("Memokura がこのファイルを使っています")))
        << qPrintable(last.err);
    EXPECT_TRUE(program.running());
    program.kill();
}

// The user picked memo C (the third); while the editor or the question is open, the file is
// replaced so that A is gone and the memos after it moved up. The command must not act on
// whatever now lies in C's slot: nothing is written, a box says why, the editor keeps what
// was typed.
TEST_F(SharedFileTest, UpdateAndDeleteOfAMemoThatMovedElsewhereWriteNothing)
{
    using memofile::Memo;
    const std::vector<Memo> abc = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    const QByteArray shifted = memofile::fileOf({{"B", "b"}, {"C", "c"}, {"D", "d"}}, QStringLiteral("pw"))
        + memofile::locationOf(0, 0);
    const auto isEditor = hasRole("frmEdit");
    for (const bool update : {true, false}) {
        SCOPED_TRACE(update ? "update" : "delete");
        folder.writeIni(memofile::fileOf(abc, QStringLiteral("pw")) + memofile::locationOf(0, 0));
        Program program(folder, withRuntime);
        const std::optional<XWindow> main = program.logIn(QStringLiteral("pw"));
        ASSERT_TRUE(main);
        ASSERT_TRUE(Program::focus(*main));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        std::optional<XWindow> opened;
        if (update) {
            key(QStringLiteral("BackSpace"));
            opened = program.waitForWindow(isEditor);
            ASSERT_TRUE(opened) << "no editor";
            ASSERT_TRUE(Program::focus(*opened));
            key(QStringLiteral("End"));
            typeSlowly(QStringLiteral("2"));
        } else {
            key(QStringLiteral("Delete"));
            opened = program.waitForWindow([&](const XWindow& w) { return w.id != main->id; });
            ASSERT_TRUE(opened) << "no question";
        }
        replaceFromOutside(folder, shifted);
        if (update) {
            // Body, then "更新".
            key(QStringLiteral("Tab"));
            key(QStringLiteral("Tab"));
            key(QStringLiteral("space"));
        } else {
            ASSERT_TRUE(Program::focus(*opened));
            key(QStringLiteral("Return"));
        }
        const auto box = program.waitForWindow(
            [&](const XWindow& w) { return w.id != main->id && w.id != opened->id && !isEditor(w); });
        ASSERT_TRUE(box) << "no word that the memo had changed";
        EXPECT_EQ(folder.ini(), shifted) << "the command wrote over a memo it did not open";
        if (update)
            EXPECT_TRUE(program.find(isEditor)) << "the editor closed with what was typed";
        program.kill();
        EXPECT_EQ(folder.ini(), shifted);
    }
}

} // namespace
