#pragma once
// Include in one file of a test program: it replaces link(2) for the whole program, so a test
// can act as a file system without hard links (vfat, exFAT, many FUSE mounts), on which the
// save must not depend.
#include <cerrno>
#include <dlfcn.h>

namespace linkshim {
inline bool noHardLinks = false;
} // namespace linkshim

extern "C" int link(const char* from, const char* to)
{
    if (linkshim::noHardLinks) {
        errno = EPERM;
        return -1;
    }
    using Link = int (*)(const char*, const char*);
    static const Link real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}
