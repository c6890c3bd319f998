// One running instance per settings file: the lock belongs to the real file whatever path
// leads to it, is held by a living process only, cannot be taken by another user where the
// user has a runtime folder, and fails closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "folderentries.h"
#include "libcshim.h"
#include "ordinaryuser.h"
#include "platform/core/instancelock.h"
#include "platform/core/paths.h"
#include "platform/core/safesave.h"
#include "tempini.h"

// flock(2) of the whole test program: armed with a folder, it runs `before` once, just ahead of
// the first lock of anything in that folder, so that a test can make another writer's rename
// land between the open of a file and its lock.
namespace flockshim {
inline std::string folder;
inline std::function<void()> before;
} // namespace flockshim

extern "C" int flock(int fd, int operation) noexcept
{
    if (!flockshim::folder.empty()) {
        const std::string path = libcshim::pathOf(fd);
        if (path == flockshim::folder || path.starts_with(flockshim::folder + "/")) {
            flockshim::folder.clear();
            flockshim::before();
        }
    }
    static const auto real = libcshim::next<int (*)(int, int)>("flock");
    return real(fd, operation);
}

using namespace memokura;
using namespace memokura::platform;
using namespace memokura::store;

namespace {

using Status = LockResult::Status;

Status lockStatus(const QString& path) { return lockSettingsFile(path).status; }

// A child process that runs act, tells whether it succeeded, and keeps what act took (a
// lock) until it is killed.
class HoldingChild {
public:
    explicit HoldingChild(const std::function<bool()>& act)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            alarm(60);
            const char ok = act() ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
        char got = 0;
        m_succeeded = m_pid > 0 && read(ready[0], &got, 1) == 1 && got == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~HoldingChild() { kill(); }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;
    bool succeeded() const { return m_succeeded; }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    bool m_succeeded = false;
};

// A child process that takes the lock of path and holds it until it is killed; before and
// after run in the child around the taking (a change of environment, a save).
class Holder : public HoldingChild {
public:
    explicit Holder(const QString& path, const std::function<bool()>& before = {},
        const std::function<bool()>& after = {})
        : HoldingChild(
            [&] { return (!before || before()) && lockStatus(path) == Status::Taken && (!after || after()); })
    {
    }
    bool taken() const { return succeeded(); }
};

// Each case runs with a private runtime folder and without one (the folder lock).
class InstanceLock : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const char* old = getenv("XDG_RUNTIME_DIR");
        m_hadRuntime = old != nullptr;
        if (old)
            m_oldRuntime = old;
        if (GetParam()) {
            ASSERT_TRUE(m_runtime.isValid());
            chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
            setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()).constData(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    void TearDown() override
    {
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.constData(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    QTemporaryDir m_runtime;
    bool m_hadRuntime = false;
    QByteArray m_oldRuntime;
};

TEST_P(InstanceLock, SecondLockFailsWhileAnotherProcessHoldsItAndSucceedsOnceThatOneIsKilled)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QStringList entries = folderEntries(ini.dir());
    Holder holder(ini.path());
    ASSERT_TRUE(holder.taken());
    EXPECT_EQ(lockStatus(ini.path()), Status::HeldElsewhere);
    holder.kill();
    EXPECT_EQ(lockStatus(ini.path()), Status::Taken) << "a killed holder left its lock behind";
    EXPECT_EQ(folderEntries(ini.dir()), entries) << "nothing is left beside the settings file";
}

// Two folders whose Memokura.ini links to one real file, and the real file's own path: any
// two of them exclude each other. Before the file exists, the folders themselves are links.
TEST_P(InstanceLock, EveryPathToOneFileSharesOneLock)
{
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "file exists" : "file not made yet");
        QTemporaryDir top;
        QDir(top.path()).mkpath("real");
        const QString real = top.path() + "/real/Memokura.ini";
        if (exists) {
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        for (const char* folder : {"A", "B"}) {
            const QByteArray at = QFile::encodeName(top.path() + "/" + folder);
            if (exists) {
                ASSERT_EQ(mkdir(at.constData(), 0700), 0);
                ASSERT_EQ(symlink("../real/Memokura.ini", (at + "/Memokura.ini").constData()), 0);
            } else {
                ASSERT_EQ(symlink("real", at.constData()), 0);
            }
        }
        Holder holder(top.path() + "/A/Memokura.ini");
        ASSERT_TRUE(holder.taken());
        EXPECT_EQ(lockStatus(top.path() + "/B/Memokura.ini"), Status::HeldElsewhere);
        EXPECT_EQ(lockStatus(real), Status::HeldElsewhere);
        EXPECT_EQ(lockStatus(top.path() + "/real/../real/./Memokura.ini"), Status::HeldElsewhere);
    }
}

TEST_P(InstanceLock, FilesAreLockedApart)
{
    TempIni first, second;
    EXPECT_EQ(lockStatus(first.path()), Status::Taken);
    EXPECT_EQ(lockStatus(second.path()), Status::Taken);
    EXPECT_TRUE(folderEntries(first.dir()).isEmpty());
}

// A path that cannot be followed never lets the program run unlocked.
TEST_P(InstanceLock, FailsClosedWithAReason)
{
    TempIni ini;
    {
        QFile f(ini.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(symlink("gone/Memokura.ini", QFile::encodeName(ini.dir() + "/Link.ini").constData()), 0);
    for (const QString& path : {ini.path() + "/x", ini.dir() + "/Link.ini"}) {
        const LockResult r = lockSettingsFile(path);
        EXPECT_EQ(r.status, Status::Failed) << path.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }
}

// A settings folder made only by the first save (a fresh configuration folder): the lock is
// taken, and held against a second start on that path.
TEST_P(InstanceLock, FolderNotMadeYetIsLockedAllTheSame)
{
    TempIni ini;
    const QString path = ini.dir() + "/config/memokura/Memokura.ini";
    Holder holder(path);
    ASSERT_TRUE(holder.taken());
    EXPECT_EQ(lockStatus(path), Status::HeldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(Places, InstanceLock, testing::Bool(),
    [](const auto& info) { return info.param ? "RuntimeFolder" : "FolderLock"; });

// A desktop session with a runtime folder and a cron job or ssh login without one (or with
// another): both lock the same file, also a hard link to it, also after the holder's saves
// have replaced the file or failed to, while a second file in the same folder is a lock of its
// own.
TEST(InstanceLockOfOneFile, IsTheSameWhateverTheEnvironmentThePathAndTheSaves)
{
    QTemporaryDir runtime, other;
    chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QByteArray runtimeDir = QFile::encodeName(runtime.path());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const auto withRuntime = [&] { return setenv("XDG_RUNTIME_DIR", runtimeDir.constData(), 1) == 0; };
    const auto withoutRuntime = [] { return unsetenv("XDG_RUNTIME_DIR") == 0; };

    struct Case {
        const char* what;
        bool holderHasRuntime, secondHasRuntime;
        bool viaHardLink;
        bool holderSaves;
        bool missing; // the file is not made yet when the holder starts
        bool renameFails; // the holder's saves fail at their rename
    } cases[] = {
        {"holder with a runtime folder, second without", true, false, false, false, false, false},
        {"holder without, second with", false, true, false, false, false, false},
        {"second on a hard link in another folder", true, true, true, false, false, false},
        {"holder without a runtime folder, second on a hard link", false, false, true, false, false, false},
        {"after the holder's save replaced the file", true, false, false, true, false, false},
        {"file not made yet, holder with a runtime folder", true, false, false, false, true, false},
        {"file made by the holder's save", true, false, false, true, true, false},
        {"after the holder's save failed at its rename", true, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempIni ini("[Memokura]\r\nKey=x\r\n");
        const QString link = other.path() + "/Linked.ini";
        QFile::remove(link);
        if (c.viaHardLink)
            ASSERT_EQ(
                ::link(QFile::encodeName(ini.path()).constData(), QFile::encodeName(link).constData()), 0);
        if (c.missing)
            ASSERT_TRUE(QFile::remove(ini.path()));
        const auto save = [&] {
            setIniPath(ini.path());
            if (c.renameFails) {
                setSaveFaultHook([](SaveStep s) { return s == SaveStep::Rename ? EIO : 0; });
                return !saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=y\r\n")).ok;
            }
            return saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=y\r\n")).ok
                && saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=z\r\n")).ok;
        };
        Holder holder(
            ini.path(), [&] { return c.holderHasRuntime ? withRuntime() : withoutRuntime(); },
            c.holderSaves ? std::function<bool()>(save) : std::function<bool()>());
        ASSERT_TRUE(holder.taken());
        c.secondHasRuntime ? withRuntime() : withoutRuntime();
        EXPECT_EQ(lockStatus(c.viaHardLink ? link : ini.path()), Status::HeldElsewhere);

        // Another file beside it is not the same lock, once the file is made.
        if (c.missing && !c.holderSaves)
            continue;
        const QString beside = ini.dir() + "/Other.ini";
        QFile f(beside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_EQ(lockStatus(beside), Status::Taken);
        EXPECT_EQ(lockStatus(ini.dir() + "/NotMadeYet.ini"), Status::Taken);
    }
    if (hadRuntime)
        setenv("XDG_RUNTIME_DIR", oldRuntime.constData(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The lock as another process on this machine meets it.
Status lockStatusInAnotherProcess(const QString& path)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(int(lockStatus(path)));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? Status(WEXITSTATUS(status)) : Status::Failed;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Whatever replaces the file while this process holds it, a process started right after on the
// same path is refused, before this one has followed and after; this one's saves go on.
TEST(InstanceLockOfOneFile, KeepsThePathWhateverReplacesTheFile)
{
    struct Case {
        const char* what;
        bool viaLink; // the settings path is a link to X1.ini
        std::function<bool(const QString& dir)> replace;
    } cases[] = {
        {"a sync client's download renamed over it", false,
            [](const QString& dir) {
                return writeFile(dir + "/.download", "[Memokura]\r\nKey=y\r\n")
                    && renameFile(dir + "/.download", dir + "/Memokura.ini");
            }},
        {"a copy of it renamed over it (cp -p F F.sync && mv F.sync F)", false,
            [](const QString& dir) {
                return QFile::copy(dir + "/Memokura.ini", dir + "/Memokura.ini.sync")
                    && renameFile(dir + "/Memokura.ini.sync", dir + "/Memokura.ini");
            }},
        {"another file copied over it in place", false,
            [](const QString& dir) { return writeFile(dir + "/Memokura.ini", "[Memokura]\r\nKey=y\r\n"); }},
        {"removed, before a sync client's new copy comes", false,
            [](const QString& dir) { return QFile::remove(dir + "/Memokura.ini"); }},
        {"the link pointed at another file (ln -sfn X2.ini Memokura.ini)", true,
            [](const QString& dir) {
                return ::symlink("X2.ini", QFile::encodeName(dir + "/.link").constData()) == 0
                    && renameFile(dir + "/.link", dir + "/Memokura.ini");
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempIni ini;
        ASSERT_TRUE(writeFile(ini.dir() + "/X1.ini", "[Memokura]\r\nKey=x\r\n"));
        ASSERT_TRUE(writeFile(ini.dir() + "/X2.ini", "[Memokura]\r\nKey=2\r\n"));
        if (c.viaLink)
            ASSERT_EQ(::symlink("X1.ini", QFile::encodeName(ini.path()).constData()), 0);
        else
            ASSERT_TRUE(writeFile(ini.path(), "[Memokura]\r\nKey=x\r\n"));
        ASSERT_EQ(lockStatus(ini.path()), Status::Taken);
        ASSERT_EQ(lockStatusInAnotherProcess(ini.path()), Status::HeldElsewhere);

        ASSERT_TRUE(c.replace(ini.dir()));
        EXPECT_EQ(lockStatusInAnotherProcess(ini.path()), Status::HeldElsewhere)
            << "a second start right after the replacement";
        EXPECT_EQ(followSettingsFile(ini.path()).status, Status::Taken);
        EXPECT_EQ(lockStatusInAnotherProcess(ini.path()), Status::HeldElsewhere) << "after the follow";
        EXPECT_EQ(followSettingsFile(ini.path()).status, Status::Taken) << "nothing to move the second time";
        if (c.viaLink)
            EXPECT_EQ(lockStatusInAnotherProcess(ini.dir() + "/X2.ini"), Status::HeldElsewhere)
                << "the file the link now leads to";
        EXPECT_TRUE(saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=z\r\n")).ok);
        EXPECT_EQ(lockStatusInAnotherProcess(ini.path()), Status::HeldElsewhere) << "after a save";
    }

    TempIni notLocked("[Memokura]\r\nKey=x\r\n");
    EXPECT_EQ(followSettingsFile(notLocked.path()).status, Status::Failed);
}

// A process on another path to the file that replaced this one's (the link's new target by its
// own name) took it first: this one keeps its old lock, but saves nothing over the other's file.
TEST(InstanceLockOfOneFile, LostToAnotherProcessSavesNothing)
{
    TempIni ini;
    ASSERT_TRUE(writeFile(ini.dir() + "/X1.ini", "[Memokura]\r\nKey=x\r\n"));
    ASSERT_TRUE(writeFile(ini.dir() + "/X2.ini", "[Memokura]\r\nKey=2\r\n"));
    ASSERT_EQ(::symlink("X1.ini", QFile::encodeName(ini.path()).constData()), 0);
    ASSERT_EQ(lockStatus(ini.path()), Status::Taken);
    Holder other(ini.dir() + "/X2.ini");
    ASSERT_TRUE(other.taken());
    ASSERT_EQ(::symlink("X2.ini", QFile::encodeName(ini.dir() + "/.link").constData()), 0);
    ASSERT_TRUE(renameFile(ini.dir() + "/.link", ini.path()));

    EXPECT_EQ(followSettingsFile(ini.path()).status, Status::HeldElsewhere);
    const SaveResult r = saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=z\r\n"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, ENOLCK);
    QFile x2(ini.dir() + "/X2.ini");
    ASSERT_TRUE(x2.open(QIODevice::ReadOnly));
    EXPECT_EQ(x2.readAll(), QByteArray("[Memokura]\r\nKey=2\r\n"));

    other.kill();
    EXPECT_EQ(followSettingsFile(ini.path()).status, Status::Taken) << "free again once the other ends";
    EXPECT_TRUE(saveAtomically(ini.path(), QByteArray("[Memokura]\r\nKey=z\r\n")).ok);
}

// A sync client's rename can land between the open of the file and its lock: the lock taken
// is the new file's, not that of the file it replaced, so a second start still meets it.
TEST(InstanceLockOfOneFile, FileReplacedBetweenItsOpenAndItsLockIsLockedAsTheNewFile)
{
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QString download = ini.dir() + "/.download";
    {
        QFile f(download);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Memokura]\r\nKey=y\r\n");
    }
    char* real = realpath(QFile::encodeName(ini.dir()).constData(), nullptr);
    ASSERT_NE(real, nullptr);
    flockshim::folder = real;
    free(real);
    bool replaced = false;
    flockshim::before = [&] {
        replaced =
            ::rename(QFile::encodeName(download).constData(), QFile::encodeName(ini.path()).constData()) == 0;
    };
    EXPECT_EQ(lockStatus(ini.path()), Status::Taken);
    flockshim::folder.clear();
    ASSERT_TRUE(replaced) << "nothing in the settings file's folder was locked";
    EXPECT_EQ(ini.bytes(), "[Memokura]\r\nKey=y\r\n");
    EXPECT_EQ(lockStatusInAnotherProcess(ini.path()), Status::HeldElsewhere)
        << "the lock was taken on the file that was replaced";
}

// The names are locked in the user's own state folder, by files that would pile up over the
// paths used: a start removes those that lock nothing any more (a killed holder's), keeps one
// that is held, and its own goes when it ends.
TEST(InstanceLockNames, LockFilesOfEndedHoldersDoNotPileUp)
{
    QTemporaryDir home;
    const QString locks = home.path() + "/.local/state/memokura/locks";
    ASSERT_TRUE(makePrivateFolder(locks));
    ASSERT_TRUE(writeFile(locks + "/abandoned.lock", {}));
    ASSERT_TRUE(writeFile(locks + "/held.lock", {}));
    QProcess holder;
    holder.start(QStringLiteral("flock"), {"-n", locks + "/held.lock", "-c", "echo held; exec sleep 600"});
    ASSERT_TRUE(holder.waitForReadyRead(30000));

    TempIni ini("[Memokura]\r\nKey=x\r\n");
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(MEMOKURA_TOOL), {"--file", ini.path(), "--password-stdin", "check"});
    tool.write("wrong\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(folderEntries(locks), QStringList{"held.lock"}) << tool.readAllStandardError().constData();
    holder.kill();
    holder.waitForFinished();
}

// Another user (nobody) holding a lock on the folder, as the old folder lock let anyone who
// can read the folder do, for as long as this lives.
class FolderLockedByNobody : public HoldingChild {
public:
    explicit FolderLockedByNobody(const QByteArray& dir)
        : HoldingChild([&] {
              if (setgid(65534) != 0 || setuid(65534) != 0)
                  return false;
              const int fd = open(dir.constData(), O_RDONLY | O_DIRECTORY);
              return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
          })
    {
    }
    bool locked() const { return succeeded(); }
};

// Another user who may read the program's folder locks it; the owner still starts.
TEST(InstanceLockOfAnotherUser, CannotKeepTheOwnerOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    QTemporaryDir runtime;
    chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);

    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QByteArray dir = QFile::encodeName(ini.dir());
    ASSERT_EQ(chmod(dir.constData(), 0755), 0);
    {
        const FolderLockedByNobody other(dir);
        EXPECT_TRUE(other.locked()) << "the other user could not lock the folder; the test proves nothing";
        EXPECT_EQ(lockStatus(ini.path()), Status::Taken);
    }
    if (hadRuntime)
        setenv("XDG_RUNTIME_DIR", oldRuntime.constData(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The same for an ordinary user, whose second start the lock must still hold off. Run as root,
// the owner is a made-up user and the folder's locker is nobody; run as an ordinary user, only
// the second start of the same user is tried.
TEST(InstanceLockOfAnotherUser, CannotKeepAnOrdinaryOwnerOutWhoseSecondStartIsHeldOff)
{
    const bool root = geteuid() == 0;
    const OrdinaryUser owner = root ? madeUpUser() : OrdinaryUser{geteuid(), getegid(), getegid()};
    TempIni ini("[Memokura]\r\nKey=x\r\n");
    const QByteArray dir = QFile::encodeName(ini.dir());
    ASSERT_EQ(chmod(dir.constData(), 0755), 0);
    if (root) {
        ASSERT_EQ(chown(dir.constData(), owner.uid, owner.group), 0);
        ASSERT_EQ(chown(QFile::encodeName(ini.path()).constData(), owner.uid, owner.group), 0);
    }

    std::optional<FolderLockedByNobody> other;
    if (root) {
        other.emplace(dir);
        EXPECT_TRUE(other->locked()) << "the other user could not lock the folder; the test proves less";
    }

    runAsOrdinaryUser(owner, [&](const OrdinaryUser&) {
        Holder first(ini.path());
        ASSERT_TRUE(first.taken()) << "the owner's first start was kept out";
        EXPECT_EQ(lockStatus(ini.path()), Status::HeldElsewhere) << "a second start ran beside the first";
        first.kill();
        EXPECT_EQ(lockStatus(ini.path()), Status::Taken);
    });
}

} // namespace
