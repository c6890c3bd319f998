// One running instance per settings folder: the lock is held by a living process only, and
// leaves nothing in the folder.
#include <gtest/gtest.h>

#include <QDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/instancelock.h"
#include "tempini.h"

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(InstanceLock, SecondLockFailsWhileAnotherProcessHoldsItAndSucceedsOnceThatOneIsKilled)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QStringList entries = folderEntries(ini.dir());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        alarm(30);
        const char ok = lockSettingsFolder(ini.path()) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');

    EXPECT_FALSE(lockSettingsFolder(ini.path()));
    // The file's own name does not matter: the folder is what is locked.
    EXPECT_FALSE(lockSettingsFolder(ini.dir() + "/Other.ini"));

    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(lockSettingsFolder(ini.path())) << "a killed holder left its lock behind";
    EXPECT_EQ(folderEntries(ini.dir()), entries);
    close(ready[0]);
    close(ready[1]);
}

TEST(InstanceLock, FoldersAreLockedApart)
{
    TempIni first, second;
    EXPECT_TRUE(lockSettingsFolder(first.path()));
    EXPECT_TRUE(lockSettingsFolder(second.path()));
    EXPECT_TRUE(folderEntries(first.dir()).isEmpty());
}

} // namespace
