/*
 * Resolves the settings path and hands up to three places to sysowner::unsafe, where the first one
 * reported ends the search and an empty path stands for nothing there.
 */
#include "platform/core/ownership.h"

#include "platform/core/ownership_system.h"
#include "platform/core/paths.h"

namespace memokura::platform {

std::optional<UnsafePlace> unsafeSettingsPlace(const QString& settingsPath)
{
    const QByteArray path = nativePath(settingsPath);
    const QByteArray real = realPath(path);
    for (const QByteArray& place :
        {realPath(parentOf(path)), real.isEmpty() ? QByteArray() : parentOf(real), real})
        if (std::optional<UnsafePlace> found = sysowner::unsafe(place))
            return found;
    return std::nullopt;
}

} // namespace memokura::platform
