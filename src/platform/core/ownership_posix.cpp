/*
 * Judges one place by a single stat: owner first, then mode bits, then link count.
 */
#include "platform/core/ownership.h"

#include "platform/core/ownership_system.h"
#include "platform/core/paths.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace memokura::platform {

std::optional<UnsafePlace> sysowner::unsafe(const QByteArray& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return std::nullopt;
    const uid_t me = ::geteuid();
    const bool otherOwner = me != 0 && st.st_uid != me && st.st_uid != 0;
    // 022 is write for group and others: 0775 is reported, 0755 passes.
    if (otherOwner || (st.st_mode & 022) != 0)
        return UnsafePlace{pathFromNative(path), S_ISDIR(st.st_mode), otherOwner};
    // Folders are left out, as their subfolders can raise the link count.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        return UnsafePlace{pathFromNative(path), false, false, int(st.st_nlink)};
    return std::nullopt;
}

} // namespace memokura::platform
