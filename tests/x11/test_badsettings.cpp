// The real program on a settings path that holds no readable file (a FIFO, a link to a share
// not mounted yet, a folder) or lies where other users may write. It shows why in a box of its own, ends once that is closed, and
// leaves the path as it was; it never blocks and never asks for a password.
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "x11app.h"

using namespace x11app;

namespace {

struct BadPath {
    const char* name;
    void (*make)(const QString& path);
};

const BadPath badPaths[] = {
    {"Fifo", [](const QString& p) { mkfifo(QFile::encodeName(p).constData(), 0600); }},
    {"LinkToNothing",
        [](const QString& p) {
            symlink("/nonexistent-share/Memokura.ini", QFile::encodeName(p).constData());
        }},
    {"Folder", [](const QString& p) { QDir().mkdir(p); }},
    // Places through which another user could read the memos or swap the file.
    {"FolderWritableByTheGroup",
        [](const QString& p) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write("[Memokura]\r\nKey=x\r\n");
            chmod(QFile::encodeName(QFileInfo(p).path()).constData(), 0770);
        }},
    {"FileWritableByOthers",
        [](const QString& p) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write("[Memokura]\r\nKey=x\r\n");
            f.close();
            chmod(QFile::encodeName(p).constData(), 0666);
        }},
};

class BadSettingsPath : public testing::TestWithParam<BadPath> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display with a window manager: scripts/with-xvfb";
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_P(BadSettingsPath, ShowsWhyAndEndsWithoutTouchingIt)
{
    Folder folder;
    GetParam().make(folder.iniPath());
    struct stat before { };
    ASSERT_EQ(lstat(QFile::encodeName(folder.iniPath()).constData(), &before), 0);

    Program program(folder, env);
    ASSERT_NO_FATAL_FAILURE(expectEndsWithItsOwnBox(program));
    EXPECT_NE(program.exitCode(), 0);

    struct stat after { };
    ASSERT_EQ(lstat(QFile::encodeName(folder.iniPath()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadSettingsPath, testing::ValuesIn(badPaths),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
