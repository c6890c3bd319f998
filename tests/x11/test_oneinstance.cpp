// Two starts of the real program on one settings file: the second shows its notice, ends on
// its own once the notice is closed, and writes nothing; the first keeps running.
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "crypt/modcrypt.h"
#include "folderentries.h"
#include "memofile.h"
#include "x11app.h"

using namespace memokura;
using namespace memokura::crypt;
using namespace x11app;

namespace {

const QString PromptCaption = QStringLiteral("Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ");

class OneInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        folder.writeIni(memofile::recordOf(QStringLiteral("pw")) + memofile::locationOf(0, 0));
        env.insert("QT_QPA_PLATFORM", "xcb");
    }

    Folder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(OneInstanceTest, SecondStartOnTheSameFileShowsItsNoticeEndsAndWritesNothing)
{
    std::optional<Program> first(std::in_place, folder, env);
    auto prompt = first->waitForWindow(Program::isPrompt, 30000);
    ASSERT_TRUE(prompt) << "no prompt";
    EXPECT_EQ(prompt->name, PromptCaption);
    const QByteArray before = folder.ini();
    const QDateTime modified = QFileInfo(folder.iniPath()).lastModified();
    const QStringList entries = folderEntries(folder.path());

    {
        Program second(folder, env);
        auto notice = second.waitForWindow([](const XWindow&) { return true; }, 30000);
        ASSERT_TRUE(notice) << "no notice";
        // The second start never reaches the prompt; the notice is a message box, no form, and
        // carries the application title. Stop at once otherwise, rather than wait on a prompt.
        ASSERT_FALSE(Program::isPrompt(*notice))
            << "the second start asked for the password: no one-instance lock";
        ASSERT_TRUE(notice->role.isEmpty()) << "the second start showed " << qPrintable(notice->role);
        EXPECT_EQ(notice->name, QStringLiteral("Memokura"));
        ASSERT_TRUE(second.closeToEnd(*notice)) << "the second start did not end on its own";
        EXPECT_TRUE(second.exitedNormally());
        EXPECT_EQ(second.exitCode(), 0);
    }

    EXPECT_EQ(folder.ini(), before);
    EXPECT_EQ(QFileInfo(folder.iniPath()).lastModified(), modified);
    EXPECT_EQ(folderEntries(folder.path()), entries);
    EXPECT_TRUE(first->running()) << "the first instance did not run on";

    // Once the first is gone, however it ended, a new start gets its prompt: no stale lock.
    first.reset();
    Program again(folder, env);
    auto prompt2 = again.waitForWindow(Program::isPrompt, 30000);
    ASSERT_TRUE(prompt2) << "no prompt once the first instance had gone";
    EXPECT_EQ(prompt2->name, PromptCaption);
}

// Two copies of the program in folders of their own whose settings files link to one real
// file: the second start is the second instance on that file.
TEST_F(OneInstanceTest, CopiesInTwoFoldersLinkingToOneFileExcludeEachOther)
{
    QTemporaryDir shared;
    const QString real = shared.filePath(QStringLiteral("Memokura.ini"));
    const QByteArray content = folder.ini();
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    Folder other;
    for (const Folder* f : {&folder, &other}) {
        QFile::remove(f->iniPath());
        ASSERT_TRUE(QFile::link(real, f->iniPath()));
    }

    Program first(folder, env);
    ASSERT_TRUE(first.waitForWindow(isPromptWindow, 30000)) << "no prompt";
    {
        Program second(other, env);
        auto notice = second.waitForWindow([](const XWindow&) { return true; }, 30000);
        ASSERT_TRUE(notice) << "no notice";
        EXPECT_NE(notice->name, PromptCaption) << "the second copy ran on the same file";
        ASSERT_TRUE(second.closeToEnd(*notice));
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(first.running());
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

} // namespace
