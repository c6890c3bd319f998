// One settings file, many processes: the real program and the tool, or two programs, on one
// file exclude each other whatever their environments, and whatever replaced the file or
// repointed its link meanwhile. A file of two names (a hard link) is refused.
#include <QTemporaryDir>

#include <csignal>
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

ToolResult runTool(const QString& path, const QProcessEnvironment& env,
    const QStringList& command = {"export"}, const QByteArray& input = "pw\n")
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MEMOKURA_TOOL), QStringList{"--file", path, "--password-stdin"} + command);
    p.write(input);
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

    // A second start of the program: its notice, closed with Enter, and its end of its own.
    // False, at once, when it asked for the password instead.
    static bool showsTheNoticeAndEnds(Program& second)
    {
        auto notice = second.waitForWindow([](const XWindow&) { return true; }, 30000);
        if (!notice || isPromptWindow(*notice))
            return false;
        return second.closeToEnd(*notice);
    }

    QTemporaryDir runtime, elsewhere;
    Folder folder;
    QProcessEnvironment withRuntime = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment withoutRuntime;
};

// The desktop session has a runtime folder, a cron job or an ssh login has none (or the
// reverse). A hard link made while the program runs is refused as a second name of the file.
TEST_F(SharedFileTest, ToolRefusesWhileTheProgramRunsOnTheFile)
{
    const struct {
        const char* what;
        bool programHasRuntime, toolHasRuntime, viaHardLink;
        const char* says;
    } cases[] = {
        {"program with a runtime folder, tool without", true, false, false,
            "Memokura がこのファイルを使っています"},
        {"program without, tool with", false, true, false, "Memokura がこのファイルを使っています"},
        {"tool on a hard link", true, true, true, "ハードリンク"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = folder.ini();
        Program program(folder, c.programHasRuntime ? withRuntime : withoutRuntime);
        ASSERT_TRUE(program.waitForWindow(isPromptWindow, 30000)) << "no prompt";
        const QString path = c.viaHardLink ? hardLink() : folder.iniPath();
        const ToolResult r = runTool(path, c.toolHasRuntime ? withRuntime : withoutRuntime);
        EXPECT_EQ(r.status, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << qPrintable(r.err);
        EXPECT_EQ(folder.ini(), before);
        EXPECT_TRUE(program.running());
        program.kill();
        QFile::remove(elsewhere.filePath(QStringLiteral("Memokura.ini")));
    }
}

// A second copy of the program whose settings file is a hard link to the first one's: a save
// would replace the file under one name only, so neither name is used, and nothing is written.
TEST_F(SharedFileTest, ProgramOnAFileOfTwoNamesSaysWhyAndEnds)
{
    Folder other;
    QFile::remove(other.iniPath());
    ASSERT_EQ(::link(QFile::encodeName(folder.iniPath()).constData(),
                  QFile::encodeName(other.iniPath()).constData()),
        0);
    const QByteArray before = folder.ini();
    for (const Folder* f : {&folder, &other}) {
        Program program(*f, withoutRuntime);
        auto notice = program.waitForWindow([](const XWindow&) { return true; }, 30000);
        ASSERT_TRUE(notice) << "no notice";
        ASSERT_FALSE(isPromptWindow(*notice)) << "the program ran on a file of two names";
        ASSERT_TRUE(program.closeToEnd(*notice)) << "the program did not end";
        EXPECT_EQ(program.exitCode(), 1);
    }
    EXPECT_EQ(folder.ini(), before);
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

// Runs a shell command in the folder, as the user would type it.
void shell(const Folder& folder, const QString& command)
{
    QProcess p;
    p.setWorkingDirectory(folder.path());
    p.start(QStringLiteral("/bin/sh"), {"-c", command});
    ASSERT_TRUE(p.waitForFinished(patience(30000)));
    ASSERT_EQ(p.exitCode(), 0) << qPrintable(command) << ": " << p.readAllStandardError().constData();
}

// Whatever replaces the file or repoints its link while the program runs, a second instance or
// the tool started right after, before the program has seen the change, is refused; the
// program runs on. Without that, both would write the file.
TEST_F(SharedFileTest, SecondStartAndToolRightAfterTheFileWasReplacedAreRefused)
{
    const QByteArray content =
        memofile::fileOf({{"A", "a"}}, QStringLiteral("pw")) + memofile::locationOf(0, 0);
    const struct {
        const char* what;
        bool viaLink; // Memokura.ini links to X1.ini
        const char* replace;
    } cases[] = {
        {"a copy renamed over it", false,
            "cp -p Memokura.ini Memokura.ini.sync && mv Memokura.ini.sync Memokura.ini"},
        {"the link pointed at another file", true, "ln -sfn X2.ini Memokura.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder.iniPath());
        if (c.viaLink) {
            for (const char* name : {"X1.ini", "X2.ini"}) {
                QFile f(folder.path() + "/" + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(content);
            }
            ASSERT_TRUE(QFile::link(QStringLiteral("X1.ini"), folder.iniPath()));
        } else {
            folder.writeIni(content);
        }
        for (const bool tool : {true, false}) {
            SCOPED_TRACE(tool ? "the tool" : "a second instance");
            Program program(folder, withRuntime);
            ASSERT_TRUE(program.logIn(QStringLiteral("pw")));
            shell(folder, QString::fromLatin1(c.replace));
            const QByteArray replaced = folder.ini();
            if (tool) {
                const ToolResult r =
                    runTool(folder.iniPath(), withoutRuntime, {"config", "auto-lock", "3"}, {});
                EXPECT_EQ(r.status, 1) << "the tool wrote beside the program: " << qPrintable(r.err);
                EXPECT_TRUE(r.err.contains(QStringLiteral("Memokura がこのファイルを使っています")))
                    << qPrintable(r.err);
            } else {
                Program second(folder, withoutRuntime);
                EXPECT_TRUE(showsTheNoticeAndEnds(second)) << "a second instance ran beside the first";
            }
            EXPECT_EQ(folder.ini(), replaced);
            EXPECT_TRUE(program.running());
            program.kill();
            if (c.viaLink) // back to X1.ini for the next run
                shell(folder, QStringLiteral("ln -sfn X1.ini Memokura.ini"));
        }
    }
}

qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The tool's vault on, started right after a sync client's rename over the file, reads the
// memos, derives its key for seconds, and writes them all back. Were it let in, a memo that
// the window added meanwhile would be gone.
TEST_F(SharedFileTest, ToolAfterARenameOverTheFileLosesNoMemoTheWindowAdds)
{
    folder.writeIni(memofile::fileOf({{"A", "a"}}, QStringLiteral("pw")) + memofile::locationOf(0, 0));
    Program program(folder, withRuntime);
    std::optional<XWindow> main = program.logIn(QStringLiteral("pw"));
    ASSERT_TRUE(main);
    shell(
        folder, QStringLiteral("cp -p Memokura.ini Memokura.ini.sync && mv Memokura.ini.sync Memokura.ini"));

    QProcess tool;
    tool.setProcessEnvironment(withoutRuntime);
    tool.start(QStringLiteral(MEMOKURA_TOOL),
        {"--file", folder.iniPath(), "--password-stdin", "vault", "on", "--kdf-cost", "default"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("pw\nnew\nnew\n");
    tool.waitForBytesWritten();
    tool.closeWriteChannel();
    const qint64 pid = tool.processId();
    // Held inside its key derivation, which takes a quarter of a gigabyte: past its read of the
    // memos, before its write.
    ASSERT_TRUE(waitFor([&] { return tool.waitForFinished(10) || residentKilobytes(pid) > 65536; }, 60000));
    const bool held = tool.state() == QProcess::Running && ::kill(pid_t(pid), SIGSTOP) == 0;

    ASSERT_TRUE(Program::focus(*main));
    key(QStringLiteral("Insert"));
    const auto editor = program.waitForWindow(hasRole("frmEdit"));
    ASSERT_TRUE(editor) << "Insert opened no editor";
    ASSERT_TRUE(Program::focus(*editor));
    EXPECT_TRUE(typeIntoBox({QStringLiteral("B")}));
    key(QStringLiteral("Tab"));
    EXPECT_TRUE(typeIntoBox({QStringLiteral("b")}));
    xdotool({"key", "Tab", "space"}); // on to "追加"
    ASSERT_TRUE(program.waitUntilGone(editor->id)) << "the add was refused";

    if (held)
        ::kill(pid_t(pid), SIGCONT);
    ASSERT_TRUE(tool.state() == QProcess::NotRunning || tool.waitForFinished(patience(60000)));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 1) << "the tool ran beside the program: " << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("Memokura がこのファイルを使っています"))) << qPrintable(err);
    program.kill();
    store::setIniPath(folder.iniPath());
    EXPECT_EQ(
        memofile::readMemos(QStringLiteral("pw")), (std::vector<memofile::Memo>{{"A", "a"}, {"B", "b"}}))
        << "a memo the window added is lost";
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
