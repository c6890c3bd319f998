#include "platform/core/instancelock.h"

#include "platform/core/paths.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace memokura::platform {
namespace {

QString failure(const QString& what, int err)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err));
}

// The real file's path with every link resolved: the same for every path that leads to the
// file, also while it or its folders are not made yet. Empty, with the reason, for a link to
// nothing and for a path that cannot be followed.
QByteArray realFile(const QByteArray& path, QString& error)
{
    QByteArray real = realPath(path);
    if (!real.isEmpty())
        return real;
    struct stat st;
    const int err = errno;
    if (err != ENOENT || (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        || parentOf(path) == path) {
        error = failure(QStringLiteral("Following %1").arg(pathFromNative(path)), err);
        return {};
    }
    const QByteArray parent = realFile(parentOf(path), error);
    if (parent.isEmpty())
        return {};
    return parent + (parent.endsWith('/') ? "" : "/") + path.mid(path.lastIndexOf('/') + 1);
}

QByteArray realFile(const QByteArray& path)
{
    QString ignored;
    return realFile(path, ignored);
}

// The path as named, its folder resolved but not a link at its end: what another process
// opens when it is given the same link, wherever the link now points.
QByteArray linkName(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    const QByteArray folder = realFile(parentOf(path));
    if (folder.isEmpty())
        return {};
    return folder + (folder.endsWith('/') ? "" : "/") + path.mid(path.lastIndexOf('/') + 1);
}

int flockRetrying(int fd, int how)
{
    int rc;
    do
        rc = ::flock(fd, how);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

enum class Attempt { Taken, Held, Failed, Moved };

// The lock of a name: a file's own lock alone is no lock of its path, since whatever replaces
// the file (a sync client's rename, a link pointed elsewhere) is a new file that nobody
// holds. So each path is also locked by name, in a lock file of the user's own private
// folder: a sync client never sees it, let alone replaces or copies it to another machine;
// nothing is left beside the settings file, in a folder the user may not even write; and
// nobody else can take it. Its folder is the same for every environment of the user.
// The lock file goes when its holder ends; one left by a killed process locks nothing.
struct NameLock {
    int fd = -1;
    QByteArray lockFile;
};

bool sameFile(int fd, const QByteArray& path)
{
    struct stat st, now;
    return ::fstat(fd, &st) == 0 && ::stat(path.constData(), &now) == 0 && st.st_dev == now.st_dev
        && st.st_ino == now.st_ino;
}

// Lock files of processes that were killed lock nothing, but would pile up over the paths
// used: each one whose lock can be taken goes.
void removeAbandonedNameLocks(const QByteArray& folder)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.endsWith(".lock"))
            continue;
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(d);
}

// Made only for a file that is there: a path that finds no file makes nothing, but a file gone
// for now keeps its name where the folder is.
QByteArray nameLockFolder(bool make)
{
    static std::mutex m;
    static QByteArray found;
    static bool cleaned = false;
    const std::lock_guard guard(m);
    if (!found.isEmpty())
        return found;
    const QString home = homeFolder();
    if (home.isEmpty())
        return {};
    const QString folder = home + QStringLiteral("/.local/state/memokura/locks");
    if (make && !makePrivateFolder(folder))
        return {};
    const QByteArray native = nativePath(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return {};
    if (!std::exchange(cleaned, true))
        removeAbandonedNameLocks(native);
    found = native;
    return found;
}

// Taken, Held, or Failed when this user has no private folder for it (a home that cannot be
// written): the file's own lock then stands alone, as it does for another user of the file.
Attempt lockName(const QByteArray& name, NameLock& lock, bool makeFolder)
{
    const QByteArray folder = nameLockFolder(makeFolder);
    if (folder.isEmpty())
        return Attempt::Failed;
    const QByteArray lockFile =
        folder + '/' + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(40) + ".lock";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(lockFile.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Attempt::Failed;
        if (const int err = flockRetrying(fd, LOCK_EX | LOCK_NB)) {
            ::close(fd);
            if (err != EWOULDBLOCK)
                return Attempt::Failed;
            // Another start's clean-up holds an abandoned one for the moment of its removal.
            if (attempt >= 2)
                return Attempt::Held;
            ::usleep(2000);
            continue;
        }
        // A holder that ended between the open and the lock removed the file it had locked.
        if (sameFile(fd, lockFile)) {
            lock = {fd, lockFile};
            return Attempt::Taken;
        }
        ::close(fd);
    }
    return Attempt::Failed;
}

void releaseName(NameLock& lock)
{
    if (lock.fd < 0)
        return;
    // Removed while still locked: whoever opened it meanwhile finds it gone and makes another.
    ::unlink(lock.lockFile.constData());
    ::close(lock.fd);
    lock = {};
}

// The name of the real file. Held when another process named it first; Taken too when this
// user has no folder for it.
Attempt claimName(const QByteArray& real, NameLock& lock)
{
    if (lock.fd >= 0)
        return Attempt::Taken;
    struct stat st;
    const bool exists = ::stat(real.constData(), &st) == 0;
    return lockName(real, lock, exists) == Attempt::Held ? Attempt::Held : Attempt::Taken;
}

// A lock this process holds of a settings path: on the settings file itself, or while that is
// not made yet on its nearest folder, for the path the file will have; and on the names.
struct HeldLock {
    int fd = -1;
    bool onFile = false;
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray pendingPath; // the real path of the file not made yet
    QByteArray file; // the real path of the settings file it stands for
    QByteArray settingsPath; // as the process was given it
    NameLock fileName, linkName; // linkName: when the settings path is a link
};

std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}

struct Held {
    std::vector<HeldLock> locks;
    ~Held()
    {
        for (HeldLock& l : locks) {
            releaseName(l.fileName);
            releaseName(l.linkName);
        }
    }
};

std::vector<HeldLock>& held()
{
    static Held h;
    return h.locks;
}

// The lock of the settings file, or of the folder it is to be made in, once opened: Taken, or
// Held or Failed with the descriptor closed.
Attempt lockOpened(int fd, const QString& settingsPath, QString& error)
{
    const int err = flockRetrying(fd, LOCK_EX | LOCK_NB);
    if (err == 0)
        return Attempt::Taken;
    ::close(fd);
    if (err == EWOULDBLOCK)
        return Attempt::Held;
    error = failure(QStringLiteral("Locking %1").arg(settingsPath), err);
    return Attempt::Failed;
}

// The file's own lock; Moved when the path no longer names the file that was locked (a save
// of another process replaced it meanwhile), so that the caller tries again.
Attempt lockFile(const QByteArray& real, const QString& settingsPath, HeldLock& lock, QString& error)
{
    const int fd = ::open(real.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Attempt::Moved;
        error = failure(QStringLiteral("Opening %1").arg(pathFromNative(real)), errno);
        return Attempt::Failed;
    }
    struct stat st, now;
    if (::fstat(fd, &st) != 0) {
        error = failure(QStringLiteral("Examining %1").arg(settingsPath), errno);
        ::close(fd);
        return Attempt::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("%1 is not a regular file").arg(settingsPath);
        ::close(fd);
        return Attempt::Failed;
    }
    if (const Attempt locked = lockOpened(fd, settingsPath, error); locked != Attempt::Taken)
        return locked;
    if (::stat(real.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        return Attempt::Moved;
    }
    // Whoever may open the file may hold its lock: nobody but the owner may, as after a save.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
    lock.fd = fd;
    lock.onFile = true;
    lock.device = st.st_dev;
    lock.inode = st.st_ino;
    lock.pendingPath.clear();
    return Attempt::Taken;
}

// The nearest folder of a file not made yet; Moved when the file appeared meanwhile.
Attempt lockPending(const QByteArray& real, const QString& settingsPath, HeldLock& lock, QString& error)
{
    QByteArray folder = parentOf(real);
    struct stat st;
    while (::stat(folder.constData(), &st) != 0 && errno == ENOENT && folder != "/")
        folder = parentOf(folder);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = failure(QStringLiteral("Opening the folder %1").arg(pathFromNative(folder)), errno);
        return Attempt::Failed;
    }
    if (const Attempt locked = lockOpened(fd, settingsPath, error); locked != Attempt::Taken)
        return locked;
    if (::lstat(real.constData(), &st) == 0 || errno != ENOENT) {
        ::close(fd);
        return Attempt::Moved;
    }
    lock.fd = fd;
    lock.onFile = false;
    lock.device = 0;
    lock.inode = 0;
    lock.pendingPath = real;
    return Attempt::Taken;
}

Attempt lockFileOrPending(const QByteArray& real, const QString& settingsPath, HeldLock& lock, QString& error)
{
    struct stat st;
    return ::stat(real.constData(), &st) == 0 ? lockFile(real, settingsPath, lock, error)
                                              : lockPending(real, settingsPath, lock, error);
}

// Tries again while a save of another process replaces the file between the open and the
// lock; a few tries always find it still, since that process holds the lock of the new file
// first.
template <typename Try>
LockResult retryWhileReplaced(const QString& settingsPath, Try attempt)
{
    LockResult result;
    for (int i = 0; i < 10; ++i) {
        switch (attempt(result.error)) {
            case Attempt::Taken: result.status = LockResult::Status::Taken; return result;
            case Attempt::Held: result.status = LockResult::Status::HeldElsewhere; return result;
            case Attempt::Failed: result.status = LockResult::Status::Failed; return result;
            case Attempt::Moved: break;
        }
    }
    result.status = LockResult::Status::Failed;
    result.error = QStringLiteral("Locking %1: the file kept being replaced").arg(settingsPath);
    return result;
}

// The lock of the path's names, then of its file: a process refused by a name never holds
// the file's lock, even for a moment, so the holder of the names follows the file freely.
Attempt lockPath(const QByteArray& native, const QString& settingsPath, HeldLock& lock, QString& error)
{
    const QByteArray real = realFile(native, error);
    if (real.isEmpty())
        return Attempt::Failed;
    lock = {};
    lock.file = real;
    lock.settingsPath = native;
    if (const QByteArray link = linkName(native); !link.isEmpty() && link != real)
        if (lockName(link, lock.linkName, true) == Attempt::Held)
            return Attempt::Held;
    if (claimName(real, lock.fileName) == Attempt::Held) {
        releaseName(lock.linkName);
        return Attempt::Held;
    }
    Attempt a = lockFileOrPending(real, settingsPath, lock, error);
    // A link pointed elsewhere meanwhile: the names locked are not the path's any more.
    if (a == Attempt::Taken && realFile(native) != real) {
        ::close(lock.fd);
        a = Attempt::Moved;
    }
    if (a != Attempt::Taken) {
        releaseName(lock.linkName);
        releaseName(lock.fileName);
    }
    return a;
}

HeldLock* heldFor(const QByteArray& native, const QByteArray& real)
{
    for (HeldLock& l : held())
        if (l.settingsPath == native || l.file == real)
            return &l;
    return nullptr;
}

// Whether the lock still stands for what the path names now.
bool holdsCurrentFile(const HeldLock& l, const QByteArray& real)
{
    if (l.file != real)
        return false;
    struct stat st;
    if (::stat(real.constData(), &st) != 0)
        return true; // gone for now: nobody else can take its name
    return l.onFile && l.device == st.st_dev && l.inode == st.st_ino;
}

Attempt follow(const QByteArray& native, const QString& settingsPath, QString& error)
{
    const QByteArray real = realFile(native, error);
    if (real.isEmpty())
        return Attempt::Failed;
    std::lock_guard guard(heldMutex());
    HeldLock* l = heldFor(native, real);
    if (!l) {
        error = QStringLiteral("%1 is not locked by this process").arg(settingsPath);
        return Attempt::Failed;
    }
    if (real == l->file) {
        // Made again, or made for the first time, by another writer: named as a start would.
        if (claimName(real, l->fileName) == Attempt::Held)
            return Attempt::Held;
        if (holdsCurrentFile(*l, real))
            return Attempt::Taken;
        HeldLock taken = *l;
        const Attempt a = lockFileOrPending(real, settingsPath, taken, error);
        if (a == Attempt::Taken) {
            ::close(l->fd);
            *l = taken;
        }
        return a;
    }
    // A link pointed at another file: that file's name is taken first, as a new start would.
    HeldLock taken = *l;
    taken.fileName = {};
    if (claimName(real, taken.fileName) == Attempt::Held)
        return Attempt::Held;
    const Attempt a = lockFileOrPending(real, settingsPath, taken, error);
    if (a != Attempt::Taken) {
        releaseName(taken.fileName);
        return a;
    }
    ::close(l->fd);
    releaseName(l->fileName);
    taken.file = real;
    *l = taken;
    return Attempt::Taken;
}

} // namespace

LockResult lockSettingsFile(const QString& settingsPath)
{
    const QByteArray native = nativePath(settingsPath);
    return retryWhileReplaced(settingsPath, [&](QString& error) {
        HeldLock lock;
        const Attempt a = lockPath(native, settingsPath, lock, error);
        if (a == Attempt::Taken) {
            const std::lock_guard guard(heldMutex());
            held().push_back(lock);
        }
        return a;
    });
}

LockResult followSettingsFile(const QString& settingsPath)
{
    const QByteArray native = nativePath(settingsPath);
    return retryWhileReplaced(
        settingsPath, [&](QString& error) { return follow(native, settingsPath, error); });
}

LockMove moveLockTo(const QByteArray& target, int newFile)
{
    LockMove move;
    const QByteArray real = realFile(target);
    QByteArray settingsPath;
    {
        const std::lock_guard guard(heldMutex());
        for (const HeldLock& l : held())
            if (l.file == real || realFile(l.settingsPath) == real)
                settingsPath = l.settingsPath;
    }
    if (settingsPath.isEmpty())
        return move; // not a path this process locked: an export, a test's own file
    // Replaced meanwhile by another writer: this process saves only while it holds what the
    // path now names; another process that took it first keeps it.
    if (followSettingsFile(pathFromNative(settingsPath)).status != LockResult::Status::Taken) {
        move.refused = true;
        return move;
    }
    const std::lock_guard guard(heldMutex());
    std::vector<HeldLock>& locks = held();
    for (size_t i = 0; i < locks.size(); ++i) {
        if (locks[i].settingsPath != settingsPath)
            continue;
        move.fd = ::fcntl(newFile, F_DUPFD_CLOEXEC, 0);
        move.entry = move.fd >= 0 ? int(i) : -1;
        break;
    }
    return move;
}

void finishLockMove(const LockMove& move, bool renamed)
{
    if (move.fd < 0)
        return;
    struct stat st;
    const std::lock_guard guard(heldMutex());
    std::vector<HeldLock>& locks = held();
    if (!renamed || move.entry >= int(locks.size()) || ::fstat(int(move.fd), &st) != 0) {
        ::close(int(move.fd));
        return;
    }
    // The old file, or the folder of one not made before, is no longer what others lock.
    HeldLock& l = locks[size_t(move.entry)];
    ::close(l.fd);
    l.fd = int(move.fd);
    l.onFile = true;
    l.device = st.st_dev;
    l.inode = st.st_ino;
    l.pendingPath.clear();
    // The file this save made: from now on its name is this process's too.
    claimName(l.file, l.fileName);
}

} // namespace memokura::platform
