// A save either replaces the whole file or changes nothing: failures at every step, a folder
// that cannot take the file, and a process killed while it saves.
#include <gtest/gtest.h>

#include <cmath>

#include "folderentries.h"
#include "platform/core/readfile.h"
#include "platform/core/safesave.h"
#include "store/settings.h"
#include "tempini.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libcshim.h"
#include "linkshim.h"
#include "ordinaryuser.h"

// fsync(2) and rename(2) of the whole test program, recorded in order while a test asks: the
// file each fsync flushed, as its descriptor names it then, and each rename's two names.
namespace syncshim {
inline bool recording = false;
inline std::vector<std::string> calls;
} // namespace syncshim

extern "C" int fsync(int fd)
{
    if (syncshim::recording)
        syncshim::calls.push_back("fsync " + libcshim::pathOf(fd));
    static const auto real = libcshim::next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (syncshim::recording)
        syncshim::calls.push_back(std::string("rename ") + from + " " + to);
    static const auto real = libcshim::next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

int temporariesIn(const QString& dir)
{
    return int(QDir(dir)
                   .entryList({temporaryPrefix(dir + "/Memokura.ini") + "*"},
                       QDir::Files | QDir::Hidden | QDir::System)
                   .size());
}

struct Fault {
    SaveStep step;
    int err;
};

class FaultAtEachStep : public testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        const Fault f = GetParam();
        setSaveFaultHook([f](SaveStep s) { return s == f.step ? f.err : 0; });
    }
    void TearDown() override { setSaveFaultHook(nullptr); }
};

TEST_P(FaultAtEachStep, ExistingFileStaysByteForByte)
{
    const Fault f = GetParam();
    const QByteArray before = "; kept\n[Memokura]\nKey=old\n[List]\nTitle0=A\n";
    TempIni ini(before);
    const StoreResult result = WriteIni("Memokura", "Key", "new");
    EXPECT_FALSE(result);
    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(folderEntries(ini.dir()), QStringList{"Memokura.ini"}) << "no temporary behind";
    EXPECT_TRUE(result.reason.contains(strerror(f.err))) << result.reason.toStdString();
    EXPECT_EQ(ReadIni("Memokura", "Key"), "old");
}

TEST_P(FaultAtEachStep, NewFileIsNotCreated)
{
    TempIni ini;
    {
        StoreScope scope;
        WriteIni("Memokura", "Key", "new");
        WriteIni("List", "Title0", "A");
        EXPECT_FALSE(scope.commit());
    }
    EXPECT_TRUE(folderEntries(ini.dir()).isEmpty());
    EXPECT_EQ(ReadIni("Memokura", "Key"), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultAtEachStep,
    testing::Values(Fault{SaveStep::Create, ENOSPC}, Fault{SaveStep::Create, EIO},
        Fault{SaveStep::Write, ENOSPC}, Fault{SaveStep::Write, EIO}, Fault{SaveStep::Fsync, ENOSPC},
        Fault{SaveStep::Fsync, EIO}, Fault{SaveStep::Close, ENOSPC}, Fault{SaveStep::Close, EIO},
        Fault{SaveStep::Rename, ENOSPC}, Fault{SaveStep::Rename, EIO}),
    [](const auto& info) {
        return std::string(saveStepName(info.param.step)) + (info.param.err == ENOSPC ? "_ENOSPC" : "_EIO");
    });

std::vector<Fault> everyFault()
{
    std::vector<Fault> out;
    for (SaveStep s : {SaveStep::Create, SaveStep::Write, SaveStep::Fsync, SaveStep::Close, SaveStep::Rename,
             SaveStep::DirFsync})
        for (int e : {ENOSPC, EIO})
            out.push_back({s, e});
    return out;
}

// Without hard links, at every step a fault can hit: the result says exactly what the file
// holds. Once the new file is in place the change has been made, and a folder that will not
// flush is reported beside it, never as "nothing was saved".
TEST(SafeSave, ResultMatchesTheFileAtEveryFaultWithoutHardLinks)
{
    linkshim::noHardLinks = true;
    const QByteArray before = "[Memokura]\r\nKey=old\r\n";
    for (const Fault& f : everyFault()) {
        SCOPED_TRACE(std::string(saveStepName(f.step)) + " " + strerror(f.err));
        TempIni ini(before);
        setSaveFaultHook([f](SaveStep s) { return s == f.step ? f.err : 0; });
        const StoreResult result = WriteIni("Memokura", "Key", "new");
        setSaveFaultHook(nullptr);
        setIniPath(ini.path()); // read the disk afresh
        const QString held = ReadIni("Memokura", "Key");
        ASSERT_TRUE(held == "old" || held == "new") << held.toStdString();
        EXPECT_EQ(result.ok(), held == "new") << result.reason.toStdString();
        if (f.step == SaveStep::DirFsync) {
            EXPECT_EQ(held, "new");
            EXPECT_TRUE(result.warning.contains(strerror(f.err))) << result.warning.toStdString();
        } else {
            EXPECT_TRUE(result.warning.isEmpty());
        }
        EXPECT_EQ(temporariesIn(ini.dir()), 0);
    }
    linkshim::noHardLinks = false;
}

// The temporary's data reach the disk before its name replaces the file's, and the folder
// is flushed after that: a crash leaves the old file or the whole new one, never the new name
// over data still in the cache.
TEST(SafeSave, FlushesTheTemporaryBeforeItsRenameAndTheFolderAfter)
{
    TempIni ini("[Memokura]\r\nKey=old\r\n");
    // A descriptor names its file by the real path; a rename takes the names it is given.
    const std::string dir = QFile::encodeName(ini.dir()).toStdString();
    char* real = realpath(dir.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string realDir = real;
    free(real);
    const std::string prefix = QFile::encodeName(temporaryPrefix(ini.path())).toStdString();
    syncshim::calls.clear();
    syncshim::recording = true;
    const SaveResult saved = saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=new\r\n"));
    syncshim::recording = false;
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();

    const std::vector<std::string>& calls = syncshim::calls;
    std::string all;
    for (const std::string& c : calls)
        all += "\n  " + c;
    const std::string renameOf = "rename " + dir + "/" + prefix;
    const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.starts_with(renameOf) && c.ends_with(" " + dir + "/Memokura.ini");
    });
    ASSERT_NE(renamed, calls.end()) << "no rename of a temporary over the file:" << all;
    const std::string temporary = renamed->substr(renameOf.size() - prefix.size(), prefix.size() + 6);
    EXPECT_TRUE(std::find(calls.begin(), renamed, "fsync " + realDir + "/" + temporary) != renamed)
        << "the temporary was not flushed before its rename:" << all;
    EXPECT_TRUE(std::find(renamed, calls.end(), "fsync " + realDir) != calls.end())
        << "the folder was not flushed after the rename:" << all;
}

// A save killed just before its rename leaves only its temporary, which holds the new
// contents: no hidden second name of the old file keeps a memo the user just deleted.
TEST(SafeSave, KilledBeforeItsRenameLeavesNoCopyOfTheOldFile)
{
    const QByteArray before = "[List]\r\nTitle0=DELETED-MEMO\r\n";
    TempIni ini(before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setSaveFaultHook([](SaveStep s) {
            if (s == SaveStep::Rename)
                raise(SIGKILL);
            return 0;
        });
        WriteIni("List", "Title0", "~~~~~~~~~~");
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const QString& name : folderEntries(ini.dir())) {
        if (name == "Memokura.ini")
            continue;
        QFile f(ini.dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("DELETED-MEMO")) << name.toStdString();
    }
    // The next save, in a process of its own, clears what the killed one left.
    const pid_t next = fork();
    if (next == 0)
        _exit(WriteIni("List", "Title1", "x") ? 0 : 1);
    ASSERT_EQ(waitpid(next, &status, 0), next);
    EXPECT_EQ(folderEntries(ini.dir()), QStringList{"Memokura.ini"});
}

// A save by root of a file its user owns leaves it the user's, mode and all.
// A save as root of a user's file leaves it the user's; whatever mode it had, group and
// others lose every permission, as on a file the program makes.
TEST(SafeSave, KeepsTheOwnerAndGroupAndDropsThePermissionsOfOthers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const struct {
        mode_t before, after;
    } modes[] = {{0640, 0600}, {0666, 0600}, {0604, 0600}, {0700, 0700}, {0600, 0600}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.before);
        TempIni ini("[Memokura]\r\nKey=old\r\n");
        const QByteArray path = QFile::encodeName(ini.path());
        ASSERT_EQ(chown(path.constData(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path.constData(), m.before), 0);
        ASSERT_TRUE(WriteIni("Memokura", "Key", "new"));
        struct stat st;
        ASSERT_EQ(stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, m.after);
        EXPECT_EQ(ReadIni("Memokura", "Key"), "new");
    }
}

// An ordinary user's save keeps the file's group where the user is a member of it; the group
// loses its permissions all the same.
TEST(SafeSave, KeepsTheGroupOfAnOrdinaryUsersFile)
{
    std::optional<OrdinaryUser> user = geteuid() == 0 ? madeUpUser() : thisUserWithASecondaryGroup();
    if (!user)
        GTEST_SKIP() << "this user is a member of no group but its own";
    runAsOrdinaryUser(*user, [](const OrdinaryUser& u) {
        TempIni ini("[Memokura]\r\nKey=old\r\n");
        const QByteArray path = QFile::encodeName(ini.path());
        ASSERT_EQ(chown(path.constData(), uid_t(-1), u.secondary), 0);
        ASSERT_EQ(chmod(path.constData(), 0640), 0);
        ASSERT_TRUE(WriteIni("Memokura", "Key", "new"));
        struct stat st;
        ASSERT_EQ(stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, u.uid);
        EXPECT_EQ(st.st_gid, u.secondary) << "the save gave the file the user's primary group";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadIni("Memokura", "Key"), "new");
    });
}

// A link whose target is missing (a share not mounted yet) stays a link: neither read as a
// missing file nor replaced by a plain one.
TEST(SafeSave, LinkToNothingIsNeitherReadAsMissingNorReplaced)
{
    TempIni ini;
    const QByteArray path = QFile::encodeName(ini.path());
    ASSERT_EQ(symlink("share/Memokura.ini", path.constData()), 0);
    const ReadResult read = readWholeFile(ini.path());
    EXPECT_EQ(read.status, ReadStatus::Failed);
    EXPECT_FALSE(readFailure().isEmpty());
    EXPECT_FALSE(WriteIni("Memokura", "Key", "new"));
    EXPECT_FALSE(saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=x\r\n")).ok);
    struct stat st;
    ASSERT_EQ(lstat(path.constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(folderEntries(ini.dir()), QStringList{"Memokura.ini"});
}

struct BadPlace {
    const char* what;
    const char* relative; // below the test's folder
    bool makeFolder;
};

class SaveToBadPlace : public testing::TestWithParam<BadPlace> { };

TEST_P(SaveToBadPlace, FailsAndChangesNothing)
{
    const BadPlace& c = GetParam();
    TempIni ini;
    const QString path = ini.dir() + "/" + c.relative;
    if (c.makeFolder)
        ASSERT_TRUE(QDir().mkdir(path));
    setIniPath(path);
    const StoreResult result = WriteIni("Memokura", "Key", "x");
    EXPECT_FALSE(result) << c.what;
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_EQ(folderEntries(ini.dir()), c.makeFolder ? QStringList{c.relative} : QStringList{});
    if (c.makeFolder)
        EXPECT_TRUE(folderEntries(path).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Places, SaveToBadPlace,
    testing::Values(BadPlace{"a folder that does not exist", "missing/Memokura.ini", false},
        BadPlace{"a path that is a folder", "Memokura.ini", true}),
    [](const auto& info) { return info.index == 0 ? "MissingFolder" : "PathIsAFolder"; });

// Root writes into read-only files and folders, and the suite runs as root in CI: there the
// body runs in a child that has given up root for nobody's uid, so the refusal is tested
// too. The child's failures print as they happen; its exit status carries them back.
void asUnprivileged(const std::function<void()>& body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
            std::printf("cannot drop to uid %u: %s\n", unsigned(nobody), strerror(errno));
            std::fflush(stdout);
            _exit(2);
        }
        body();
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as an unprivileged user failed (status " << status << "); its messages are above";
}

TEST(SafeSave, ReadOnlyFolderFailsWithoutWritingInPlace)
{
    asUnprivileged([] {
        const QByteArray before = "[Memokura]\r\nKey=old\r\n";
        TempIni ini(before);
        const QByteArray dir = QFile::encodeName(ini.dir());
        ASSERT_EQ(chmod(dir.constData(), 0500), 0);
        const StoreResult written = WriteIni("Memokura", "Key", "new");
        chmod(dir.constData(), 0700);
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.reason.contains(strerror(EACCES))) << written.reason.toStdString();
        EXPECT_EQ(ini.bytes(), before);
    });
}

TEST(SafeSave, ReadOnlyFileStaysAsItIs)
{
    asUnprivileged([] {
        const QByteArray before = "[Memokura]\r\nKey=old\r\n";
        TempIni ini(before);
        ASSERT_EQ(chmod(QFile::encodeName(ini.path()).constData(), 0400), 0);
        EXPECT_FALSE(WriteIni("Memokura", "Key", "new"));
        EXPECT_EQ(ini.bytes(), before);
    });
}

// A file handed over as pieces is written in steps of a few megabytes, which cut pieces
// apart and join others; whatever the layout, the file is the pieces end to end.
TEST(SafeSave, PiecesOfEveryLayoutAreWrittenEndToEnd)
{
    // Bytes that differ from their neighbours, so that a piece written from the wrong place
    // shows even when the sizes add up.
    auto pattern = [](qsizetype size, int seed) {
        QByteArray b(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            b[i] = char((i * 7 + seed) % 251);
        return b;
    };
    const QByteArray big = pattern((9 << 20) + 3, 1); // several steps in one piece
    const QByteArray mid = pattern((4 << 20) - 1, 2); // ends one byte short of a step
    struct Layout {
        const char* what;
        std::vector<QByteArrayView> pieces;
    };
    std::vector<QByteArrayView> many; // more than one writev takes
    for (int i = 0; i < 5000; ++i)
        many.push_back(i % 3 ? QByteArrayView("ab", 2) : QByteArrayView());
    many.push_back(big);
    const std::vector<Layout> layouts{
        {"one piece larger than a step", {big}},
        {"a step boundary inside the second piece", {mid, QByteArrayView("xyz", 3), big}},
        {"empty pieces between and at the ends",
            {QByteArrayView(), mid, QByteArrayView(), mid, QByteArrayView()}},
        {"thousands of small pieces then a large one", many},
        {"nothing at all", {}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        QTemporaryDir dir;
        const QString path = dir.path() + "/Memokura.ini";
        QByteArray expected;
        for (QByteArrayView p : l.pieces)
            expected += p;
        ASSERT_TRUE(saveAtomically(path, l.pieces).ok);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray got = f.readAll();
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

TEST(SafeSave, FirstSaveRemovesStaleTemporariesOfItsOwnNaming)
{
    TempIni ini("[S]\r\na=1\r\n");
    const QStringList ours{".Memokura.ini.tmp-a1B2c3", ".Memokura.ini.tmp-ZZZZZZ"};
    const QStringList others{".Memokura.ini.tmp-toolong1", "notes.txt", ".Other.ini.tmp-abcdef"};
    for (const QString& name : ours + others) {
        QFile f(ini.dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(WriteIni("S", "a", "2"));
    QStringList expected = others + QStringList{"Memokura.ini"};
    expected.sort();
    QStringList got = folderEntries(ini.dir());
    got.sort();
    EXPECT_EQ(got, expected);
}

// A temporary that a live process is still writing (it holds its lock) is not stale: the
// clean-up leaves it, and takes it once that process is gone.
TEST(SafeSave, CleanUpLeavesTheTemporaryOfALiveWriter)
{
    TempIni ini("[S]\r\na=1\r\n");
    const QString live = ini.dir() + "/.Memokura.ini.tmp-Live01";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        alarm(30);
        const int fd = open(QFile::encodeName(live).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_TRUE(WriteIni("S", "a", "2"));
    EXPECT_TRUE(QFile::exists(live)) << "the clean-up removed a temporary that a live process writes";
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // The next process's first save finds it abandoned.
    const pid_t next = fork();
    if (next == 0)
        _exit(WriteIni("S", "a", "3") ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(next, &status, 0), next);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(QFile::exists(live));
}

// A child saves in a loop, flipping one value between two states; it is killed at a random
// moment. Whatever the moment, the file is one of the two states, never a mixture.
// The store trusts the stamp of its own save at once; a same-size rewrite within the same
// tick of the file clock must still show in it. On a memory file system the flush returns at
// once, so the rewrite lands in the save's own tick.
TEST(SafeSave, WriteRightAfterASaveMovesTheStamp)
{
    QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/memokura-XXXXXX")
                                                : QDir::tempPath() + "/memokura-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/Memokura.ini";
    const QByteArray path = QFile::encodeName(file);
    const QByteArray next = "[List]\r\nTitle0=BBBB\r\n";
    int settled = 0;
    for (int round = 0; round < 200; ++round) {
        const SaveResult r = saveAtomically(file, "[List]\r\nTitle0=AAAA\r\n");
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        FILE* f = fopen(path.constData(), "r+b");
        ASSERT_TRUE(f);
        ASSERT_EQ(fwrite(next.constData(), 1, size_t(next.size()), f), size_t(next.size()));
        ASSERT_EQ(fclose(f), 0);
        if (!r.stampSettled)
            continue;
        ++settled;
        ASSERT_NE(currentStamp(file), r.stamp) << "round " << round;
    }
    if (settled == 0)
        GTEST_SKIP() << "this file system keeps no file times to the nanosecond";
}

TEST(SafeSave, KilledWhileSavingLeavesOldOrNewContents)
{
    TempIni ini;
    const QString big(1 << 20, u'x'); // large enough that kills land inside the write
    const QString a(4000, u'A'), b(4000, u'B');
    ASSERT_TRUE(WriteIni("List", "Data0", big));
    ASSERT_TRUE(WriteIni("List", "Title0", b));
    const QByteArray stateB = ini.bytes();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WriteIni("List", "Title0", a));
    const qint64 saveUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 200);
    const QByteArray stateA = ini.bytes();

    // Delays spread evenly over their orders of magnitude, from well inside the first save to
    // many saves on: the kills land before, inside and between saves however fast or slow a
    // busy machine makes the child's saves against the one timed here.
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<double> logDelay(0.0, std::log(double(20 * saveUs + 20000)));
    const auto delayUs = [&](std::mt19937& r) { return qint64(std::exp(logDelay(r))); };
    int sawA = 0, sawB = 0, maxTemporaries = 0;
    const int kills = 200;
    for (int i = 0; i < kills; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20); // never outlive a broken parent
            for (int n = 0;; ++n)
                WriteIni("List", "Title0", n % 2 == 0 ? b : a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QByteArray now = ini.bytes();
        ASSERT_TRUE(now == stateA || now == stateB)
            << "kill " << i << ": a mixed file of " << now.size() << " bytes";
        (now == stateA ? sawA : sawB)++;
        maxTemporaries = std::max(maxTemporaries, temporariesIn(ini.dir()));
    }
    RecordProperty("kills", kills);
    std::printf("[ kills    ] %d kills: %d old, %d new, at most %d temporaries at once\n", kills, sawA, sawB,
        maxTemporaries);
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0) << "no kill came after a save; the test proved nothing";
    // A killed save leaves its temporary; the next process's first save clears it, so they
    // never pile up.
    EXPECT_LE(maxTemporaries, 1);
    setIniPath(ini.path());
    const pid_t child = fork();
    if (child == 0)
        _exit(WriteIni("List", "Title0", b) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(temporariesIn(ini.dir()), 0);
}

} // namespace
