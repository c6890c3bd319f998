/*
 * Names errno values through glibc's strerrorname_np, which gives null for unknown ones.
 */
#include "platform/core/oserror.h"

#include <cstring>

namespace memokura::platform {

QString errnoName(int err)
{
    const char* name = strerrorname_np(err);
    return name ? QString::fromLatin1(name) : QString::number(err);
}

} // namespace memokura::platform
