// The instance lock of the Windows build (LockFileEx) between processes: the POSIX one's cases
// fork, so these start the test program again instead. And the saves it must survive: the
// first save that makes the file, saves over a file that is there, and a sync client's rename
// over it; none may lose the lock or be refused by it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "folderentries.h"
#include "platform/core/instancelock.h"
#include "platform/core/safesave.h"
#include "selfchild_win.h"
#include "tempini.h"

#include <windows.h>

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

struct LockCase {
    const char* name;
    bool fileThere; // before the lock is taken
    bool replacedFromOutside; // a copy renamed over the file after the lock, as a sync client does
};

class WindowsInstanceLock : public testing::TestWithParam<LockCase> { };

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

TEST_P(WindowsInstanceLock, SavesKeepTheLockAndAreNotRefused)
{
    const LockCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Memokura.ini"));
    if (c.fileThere)
        ASSERT_TRUE(write(ini, "[Options]\r\n"));
    ASSERT_EQ(lockSettingsFile(ini).status, Status::Taken);
    if (c.replacedFromOutside) {
        const QString sync = dir.filePath(QStringLiteral("Memokura.ini.sync"));
        ASSERT_TRUE(write(sync, "[Options]\r\nSynced=1\r\n"));
        ASSERT_TRUE(MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(sync).utf16()),
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(ini).utf16()),
            MOVEFILE_REPLACE_EXISTING))
            << "the lock must not hold the file open: error " << GetLastError();
    }
    for (int i = 0; i < 3; ++i) {
        const QByteArray data = "[List]\r\nTitle0=" + QByteArray::number(i) + "\r\n";
        const SaveResult r = saveAtomically(ini, data);
        ASSERT_TRUE(r.ok) << "save " << i << ": " << r.error.toStdString();
        EXPECT_EQ(contentsOf(ini), data);
        EXPECT_EQ(lockSettingsFile(ini).status, Status::HeldElsewhere) << "after save " << i;
        // Windows names are the same in any case: another spelling is the same file.
        EXPECT_EQ(
            lockSettingsFile(dir.filePath(QStringLiteral("MEMOKURA.INI"))).status, Status::HeldElsewhere);
        EXPECT_EQ(followSettingsFile(ini).status, Status::Taken);
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, WindowsInstanceLock,
    testing::Values(LockCase{"FirstSaveMakesTheFile", false, false}, LockCase{"FileThere", true, false},
        LockCase{"RenamedOverFromOutside", true, true}),
    [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

} // namespace
