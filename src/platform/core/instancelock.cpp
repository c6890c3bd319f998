#include "platform/core/instancelock.h"

#include "platform/core/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

// A lock this process holds: on the settings file itself, or while that is not made yet on
// its nearest folder, for the path the file will have.
struct HeldLock {
    int fd = -1;
    bool onFile = false;
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray pendingPath; // the real path of the file not made yet
    QByteArray file; // the real path of the settings file it stands for
};

std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}

std::vector<HeldLock>& held()
{
    static std::vector<HeldLock> locks;
    return locks;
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
    if (const int err = flockRetrying(fd, LOCK_EX | LOCK_NB)) {
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Attempt::Held;
        error = failure(QStringLiteral("Locking %1").arg(settingsPath), err);
        return Attempt::Failed;
    }
    if (::stat(real.constData(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        return Attempt::Moved;
    }
    // Whoever may open the file may hold its lock: nobody but the owner may, as after a save.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
    lock = {fd, true, st.st_dev, st.st_ino, {}, real};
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
    if (const int err = flockRetrying(fd, LOCK_EX | LOCK_NB)) {
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Attempt::Held;
        error = failure(QStringLiteral("Locking %1").arg(settingsPath), err);
        return Attempt::Failed;
    }
    if (::lstat(real.constData(), &st) == 0 || errno != ENOENT) {
        ::close(fd);
        return Attempt::Moved;
    }
    lock = {fd, false, 0, 0, real, real};
    return Attempt::Taken;
}

} // namespace

LockResult lockSettingsFile(const QString& settingsPath)
{
    LockResult result;
    // A save of another process can replace the file between the open and the lock; a few
    // tries always find it still, since that process holds the lock of the new file first.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray real = realFile(nativePath(settingsPath), result.error);
        if (real.isEmpty())
            return result;
        struct stat st;
        const bool exists = ::stat(real.constData(), &st) == 0;
        HeldLock lock;
        const Attempt a = exists ? lockFile(real, settingsPath, lock, result.error)
                                 : lockPending(real, settingsPath, lock, result.error);
        switch (a) {
            case Attempt::Taken: {
                const std::lock_guard guard(heldMutex());
                held().push_back(lock);
                result.status = LockResult::Status::Taken;
                return result;
            }
            case Attempt::Held: result.status = LockResult::Status::HeldElsewhere; return result;
            case Attempt::Failed: return result;
            case Attempt::Moved: break;
        }
    }
    result.error = QStringLiteral("Locking %1: the file kept being replaced").arg(settingsPath);
    return result;
}

LockMove moveLockTo(const QByteArray& target, int newFile)
{
    LockMove move;
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    QString ignored;
    const QByteArray pending = exists ? QByteArray() : realFile(target, ignored);
    const std::lock_guard guard(heldMutex());
    const std::vector<HeldLock>& locks = held();
    for (size_t i = 0; i < locks.size(); ++i) {
        const HeldLock& l = locks[i];
        const bool ours = exists ? (l.onFile && l.device == st.st_dev && l.inode == st.st_ino)
                                 : (!l.onFile && !pending.isEmpty() && l.pendingPath == pending);
        if (!ours)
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
    if (!renamed || move.entry >= int(locks.size()) || ::fstat(move.fd, &st) != 0) {
        ::close(move.fd);
        return;
    }
    // The old file, or the folder of one not made before, is no longer what others lock.
    HeldLock& l = locks[size_t(move.entry)];
    ::close(l.fd);
    l = {move.fd, true, st.st_dev, st.st_ino, {}, l.file};
}

LockResult followSettingsFile(const QString& settingsPath)
{
    LockResult result;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray real = realFile(nativePath(settingsPath), result.error);
        if (real.isEmpty())
            return result;
        struct stat st;
        const bool exists = ::stat(real.constData(), &st) == 0;
        {
            const std::lock_guard guard(heldMutex());
            bool holding = false;
            for (const HeldLock& l : held()) {
                if (l.file != real)
                    continue;
                holding = true;
                // Still the file this process locked, or no file to lock yet (gone for now).
                if (!exists || (l.onFile && l.device == st.st_dev && l.inode == st.st_ino)) {
                    result.status = LockResult::Status::Taken;
                    return result;
                }
            }
            if (!holding) {
                result.error = QStringLiteral("%1 is not locked by this process").arg(settingsPath);
                return result;
            }
        }
        HeldLock taken;
        switch (lockFile(real, settingsPath, taken, result.error)) {
            case Attempt::Taken: {
                const std::lock_guard guard(heldMutex());
                for (HeldLock& l : held()) {
                    if (l.file == real) {
                        ::close(l.fd);
                        l = taken;
                        result.status = LockResult::Status::Taken;
                        return result;
                    }
                }
                ::close(taken.fd);
                return result;
            }
            case Attempt::Held: result.status = LockResult::Status::HeldElsewhere; return result;
            case Attempt::Failed: return result;
            case Attempt::Moved: break;
        }
    }
    result.error = QStringLiteral("Locking %1: the file kept being replaced").arg(settingsPath);
    return result;
}

} // namespace memokura::platform
