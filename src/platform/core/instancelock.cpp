#include "platform/core/instancelock.h"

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

// The folder the real file lies in and its name there: the target of a link, or for a file
// not yet created the name in the real folder of the path.
bool resolve(const QByteArray& path, QByteArray& folder, QByteArray& name, QString& error)
{
    QByteArray real = realPath(path);
    if (real.isEmpty()) {
        struct stat st;
        if (errno != ENOENT || (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))) {
            error = failure(QStringLiteral("Following %1").arg(QFile::decodeName(path)), errno);
            return false;
        }
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
        const QByteArray realParent = realPath(parent);
        if (realParent.isEmpty()) {
            error = failure(QStringLiteral("Opening the folder %1").arg(QFile::decodeName(parent)), errno);
            return false;
        }
        real = realParent + (realParent.endsWith('/') ? "" : "/") + path.mid(slash + 1);
    }
    const qsizetype slash = real.lastIndexOf('/');
    folder = slash == 0 ? QByteArray("/") : real.left(slash);
    name = real.mid(slash + 1);
    return true;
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
    QByteArray folder, name;
    if (!resolve(QFile::encodeName(settingsPath), folder, name, result.error))
        return result;
    const QString folderText = QFile::decodeName(folder);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) {
        result.error = failure(QStringLiteral("Opening the folder %1").arg(folderText), errno);
        return result;
    }

    int fd;
    const QByteArray runtime = privateRuntimeFolder();
    if (!runtime.isEmpty()) {
        // Keyed by the folder's device and inode and the file's name: the same for every
        // path to the file, and short whatever the names.
        const QByteArray lockPath = runtime + "/memokura-" + QByteArray::number(quint64(st.st_dev))
            + "-" + QByteArray::number(quint64(st.st_ino)) + "-"
            + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(32) + ".lock";
        fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            result.error = failure(QStringLiteral("Creating the lock %1").arg(QFile::decodeName(lockPath)), errno);
            return result;
        }
    } else {
        fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            result.error = failure(QStringLiteral("Opening the folder %1").arg(folderText), errno);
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
