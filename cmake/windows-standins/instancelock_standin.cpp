// STAND-IN until the Windows twin of the instance lock: takes no lock at all.
#include "platform/core/instancelock.h"

namespace memokura::platform {

LockResult lockSettingsFile(const QString&) { return {LockResult::Status::Taken, {}}; }

LockResult followSettingsFile(const QString&) { return {LockResult::Status::Taken, {}}; }

LockMove moveLockTo(const QByteArray&, int) { return {}; }

void finishLockMove(const LockMove&, bool) { }

} // namespace memokura::platform

// Also a stand-in, which the lock's twin brings: the links resolved, through Qt.
#include <QFileInfo>

#include "platform/core/paths.h"

namespace memokura::platform {

QByteArray realPath(const QByteArray& path)
{
    const QString real = QFileInfo(pathFromNative(path)).canonicalFilePath();
    return real.isEmpty() ? QByteArray() : nativePath(real);
}

} // namespace memokura::platform
