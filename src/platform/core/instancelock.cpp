#include "platform/core/instancelock.h"

#include "platform/core/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace memokura::platform {

bool lockSettingsFolder(const QString& settingsPath)
{
    QByteArray folder = nativePath(settingsPath);
    const qsizetype slash = folder.lastIndexOf('/');
    folder = slash > 0 ? folder.first(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;   // no folder to share: nothing another instance could corrupt here
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    return true;   // the descriptor stays open, and the lock with it, until the process ends
}

} // namespace memokura::platform
