// The store's scopes (one command, one save) and its cache, which must never hide a change.
#include <gtest/gtest.h>

#include "memofile.h"
#include "platform/core/filestamp.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "store/settings.h"
#include "tempini.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

// Counts the saves that start, through the save's test seam.
class SaveCounter {
public:
    SaveCounter()
    {
        setSaveFaultHook([this](SaveStep step) {
            if (step == SaveStep::Create)
                ++saves;
            return step == failAt ? failWith : 0;
        });
    }
    ~SaveCounter() { setSaveFaultHook(nullptr); }
    int saves = 0;
    std::optional<SaveStep> failAt;
    int failWith = EIO;
};

TEST(StoreScope, ManyWritesAreOneSaveAtTheEnd)
{
    TempIni ini("[List]\r\nTitle0=A\r\n");
    SaveCounter counter;
    {
        StoreScope scope;
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(WriteIni("List", QString("Data%1").arg(i), QString::number(i)));
        EXPECT_EQ(ini.bytes(), "[List]\r\nTitle0=A\r\n") << "nothing reaches the disk early";
        EXPECT_TRUE(scope.commit());
    }
    EXPECT_EQ(counter.saves, 1);
    EXPECT_EQ(ReadIni("List", "Data49"), "49");
}

TEST(StoreScope, ReadsInsideSeeThePendingWrites)
{
    TempIni ini("[List]\r\nTitle0=A\r\n");
    StoreScope scope;
    WriteIni("List", "Title0", "B");
    WriteIni("Memokura", "Key", "K");
    EXPECT_EQ(ReadIni("List", "Title0"), "B");
    EXPECT_EQ(ReadIni("Memokura", "Key"), "K");
}

TEST(StoreScope, NestedScopesJoinTheOutermost)
{
    TempIni ini;
    SaveCounter counter;
    StoreScope outer;
    {
        StoreScope inner;
        WriteIni("List", "Title0", "A");
        EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(counter.saves, 0);
    EXPECT_FALSE(ini.exists());
    WriteIni("List", "Title1", "B");
    EXPECT_TRUE(outer.commit());
    EXPECT_EQ(counter.saves, 1);
    EXPECT_EQ(ini.bytes(), "[List]\r\nTitle0=A\r\nTitle1=B\r\n");
}

TEST(StoreScope, ScopeThatOnlyReadsSavesNothing)
{
    TempIni ini;
    SaveCounter counter;
    {
        StoreScope scope;
        EXPECT_EQ(ReadIni("List", "Title0"), "");
        EXPECT_TRUE(scope.commit());
    }
    EXPECT_EQ(counter.saves, 0);
    EXPECT_FALSE(ini.exists());
}

TEST(StoreScope, FailedSaveLeavesTheFileAndDropsThePendingWrites)
{
    const QByteArray before = "[List]\nTitle0=A\nData0=a\n";
    TempIni ini(before);
    SaveCounter counter;
    counter.failAt = SaveStep::Rename;
    {
        StoreScope scope;
        WriteIni("List", "Title0", "B");
        WriteIni("List", "Title1", "C");
        const StoreResult result = scope.commit();
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.reason.contains(strerror(EIO))) << result.reason.toStdString();
    }
    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(ReadIni("List", "Title0"), "A");
    EXPECT_EQ(ReadIni("List", "Title1"), "");
}

TEST(StoreScope, RefusedWriteFailsTheWholeScope)
{
    TempIni ini("[S]\r\na=1\r\n");
    StoreScope scope;
    EXPECT_TRUE(WriteIni("S", "a", "2"));
    EXPECT_FALSE(WriteIni("S", "b", "x\ny"));
    EXPECT_FALSE(scope.commit());
    EXPECT_EQ(ini.bytes(), "[S]\r\na=1\r\n");
}

// Another program rewrites the file between two reads; the second read must see it, and the
// next save keeps it. InPlaceTimeRestored: in place, the same size, and the modification
// time set back to what it was (touch -r, os.utime, some sync clients).
enum class Rewrite { InPlaceSameSize, ReplacedByRename, InPlaceTimeRestored };

class ChangedBehindTheStore : public testing::TestWithParam<Rewrite> { };

TEST_P(ChangedBehindTheStore, NextReadSeesTheNewContents)
{
    TempIni ini;
    const QByteArray path = QFile::encodeName(ini.path());
    const bool restored = GetParam() == Rewrite::InPlaceTimeRestored;
    if (restored) {
        // A file of long ago, so that nothing about its modification time is in doubt.
        ini.write("[List]\r\nTitle0=AAAA\r\n");
        const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), old, 0), 0);
        ASSERT_TRUE(readFailure().isEmpty()); // parsed whole and kept, as after any command
    } else {
        ASSERT_TRUE(WriteIni("List", "Title0", "AAAA"));
    }
    ASSERT_EQ(ReadIni("List", "Title0"), "AAAA");
    const pid_t child = fork();
    if (child == 0) {
        const QByteArray next = "[List]\r\nTitle0=BBBB\r\n";
        if (GetParam() != Rewrite::ReplacedByRename) {
            struct stat before;
            FILE* f = fopen(path.constData(), "r+b");
            bool ok = stat(path.constData(), &before) == 0 && f
                && fwrite(next.constData(), 1, size_t(next.size()), f) == size_t(next.size())
                && fclose(f) == 0;
            if (restored) {
                const timespec back[2] = {before.st_atim, before.st_mtim};
                ok = ok && utimensat(AT_FDCWD, path.constData(), back, 0) == 0;
            }
            _exit(ok ? 0 : 1);
        }
        const QByteArray tmp = path + ".other";
        FILE* f = fopen(tmp.constData(), "wb");
        const bool ok = f && fwrite(next.constData(), 1, size_t(next.size()), f) && fclose(f) == 0
            && rename(tmp.constData(), path.constData()) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadIni("List", "Title0"), "BBBB");
    ASSERT_TRUE(WriteIni("List", "Data0", "CCCC"));
    EXPECT_EQ(ini.bytes(), "[List]\r\nTitle0=BBBB\r\nData0=CCCC\r\n") << "the save wrote the old value back";
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangedBehindTheStore,
    testing::Values(Rewrite::InPlaceSameSize, Rewrite::ReplacedByRename, Rewrite::InPlaceTimeRestored),
    [](const auto& info) {
        return info.param == Rewrite::InPlaceSameSize ? "InPlaceSameSize"
            : info.param == Rewrite::ReplacedByRename ? "ReplacedByRename"
                                                      : "InPlaceTimeRestored";
    });

TEST(StoreCache, FileDeletedBehindTheStoreReadsEmpty)
{
    TempIni ini;
    ASSERT_TRUE(WriteIni("List", "Title0", "A"));
    ASSERT_EQ(ReadIni("List", "Title0"), "A");
    ASSERT_TRUE(QFile::remove(ini.path()));
    EXPECT_EQ(ReadIni("List", "Title0"), "");
}

TEST(StoreCache, PathThatIsAFolderReadsEmptyAndRefusesWrites)
{
    TempIni ini;
    ASSERT_TRUE(QDir().mkdir(ini.path()));
    EXPECT_EQ(ReadIni("List", "Title0"), "");
    const StoreResult result = WriteIni("List", "Title0", "A");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_TRUE(QDir(ini.path()).isEmpty());
}

// A caller reading every title by key, outside any command, as the first read of a run: the
// file's start serves the password record, but reading from the start again for each title
// would read the file once per memo.
TEST(StoreCache, ReadingEveryTitleKeyByKeyReadsTheFileAFewTimesNotOncePerKey)
{
    constexpr int Memos = 300;
    const std::vector<memofile::Memo> memos = memofile::fillerMemos(Memos, 50, 1000);
    TempIni ini(memofile::fileOf(memos, "k"));
    // An old file time, so that the stamp alone proves the file unchanged between reads; the
    // change time, which no one can set, must be past the coarse clock's tick as well.
    const timeval old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimes(ini.path().toLocal8Bit().constData(), old), 0);
    struct stat st;
    ASSERT_EQ(stat(ini.path().toLocal8Bit().constData(), &st), 0);
    const qint64 changed = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    for (int i = 0; i < 1000 && wallClockNs() < changed + 20'000'000; ++i)
        usleep(1000);
    setIniPath(ini.path());
    int opens = 0;
    setReadFaultHook([&](ReadStep step) {
        opens += step == ReadStep::Open;
        return 0;
    });
    int n = 0;
    for (QString title; !(title = ReadIni("List", titleKey(n))).isEmpty(); ++n)
        ASSERT_EQ(memokura::crypt::DecryptText(title, "k"), memos[size_t(n)].title);
    setReadFaultHook(nullptr);
    EXPECT_EQ(n, Memos);
    EXPECT_LT(opens, Memos / 10);
}

} // namespace
