// The instance lock of the Windows build (LockFileEx) between processes: the POSIX one's cases
// fork, so these start the test program again instead.
#include <gtest/gtest.h>

#include "folderentries.h"
#include "platform/core/instancelock.h"
#include "selfchild_win.h"
#include "tempini.h"

using namespace memokura::platform;

namespace {

using Status = LockResult::Status;

Status lockStatus(const QString& path) { return lockSettingsFile(path).status; }

// Another process that takes the lock of the path it is given and holds it until it is ended.
const selfchild::Role holdsLock(
    "lock", [](const QString& path) { return lockStatus(path) == Status::Taken; });

TEST(InstanceLockOfWindows, SecondLockFailsWhileAnotherProcessHoldsItAndSucceedsOnceThatOneIsEnded)
{
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "file made" : "folder not made yet");
        TempIni ini("[Memokura]\r\nKey=x\r\n");
        const QString path = made ? ini.path() : ini.dir() + "/config/Memokura/Memokura.ini";
        const QStringList entries = folderEntries(ini.dir());
        selfchild::Child holder("lock", path);
        ASSERT_TRUE(holder.succeeded());
        EXPECT_EQ(lockStatus(path), Status::HeldElsewhere);
        holder.kill();
        EXPECT_EQ(lockStatus(path), Status::Taken) << "an ended holder left its lock behind";
        if (made)
            EXPECT_EQ(folderEntries(ini.dir()), entries) << "nothing is left beside the settings file";
    }
}

TEST(InstanceLockOfWindows, FilesAreLockedApart)
{
    TempIni first, second;
    EXPECT_EQ(lockStatus(first.path()), Status::Taken);
    EXPECT_EQ(lockStatus(second.path()), Status::Taken);
    EXPECT_TRUE(folderEntries(first.dir()).isEmpty());
}

} // namespace
