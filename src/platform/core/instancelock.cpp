#include "platform/core/instancelock.h"

#include "platform/core/paths.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace memokura::platform {
namespace {

QString failure(const QString& what, int err)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err));
}

QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    free(real);
    return out;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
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

// The user's runtime folder, when it is one that only this user can write.
QByteArray privateRuntimeFolder()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (!dir.startsWith('/') || ::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

} // namespace

LockResult lockSettingsFile(const QString& settingsPath)
{
    LockResult result;
    const QByteArray real = realFile(nativePath(settingsPath), result.error);
    if (real.isEmpty())
        return result;

    int fd;
    const QByteArray runtime = privateRuntimeFolder();
    if (!runtime.isEmpty()) {
        // Named by the real path, short whatever its length.
        const QByteArray lockPath = runtime + "/memokura-"
            + QCryptographicHash::hash(real, QCryptographicHash::Sha256).toHex().left(40) + ".lock";
        fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            result.error = failure(QStringLiteral("Creating the lock %1").arg(pathFromNative(lockPath)), errno);
            return result;
        }
    } else {
        // The real file's folder, or while that is not made yet the nearest one that is.
        QByteArray folder = parentOf(real);
        struct stat st;
        while (::stat(folder.constData(), &st) != 0 && errno == ENOENT && folder != "/")
            folder = parentOf(folder);
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            result.error = failure(QStringLiteral("Opening the folder %1").arg(pathFromNative(folder)), errno);
            return result;
        }
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            result.status = LockResult::Status::HeldElsewhere;
        } else {
            result.error = failure(QStringLiteral("Locking %1").arg(settingsPath), err);
        }
        return result;
    }
    // The descriptor stays open, and the lock with it, until the process ends.
    result.status = LockResult::Status::Taken;
    return result;
}

} // namespace memokura::platform
