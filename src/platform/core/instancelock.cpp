#include "platform/core/instancelock.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace memokura::platform {

bool lockSettingsFolder(const QString& settingsPath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(settingsPath).absolutePath());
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
