#pragma once
// Include in one file of a test program: it replaces link(2) for the whole program, so a test
// can act as a file system without hard links (vfat, exFAT, many FUSE mounts), on which the
// save must not depend.
#include <cerrno>

#include "libcshim.h"

namespace linkshim {
inline bool noHardLinks = false;
} // namespace linkshim

extern "C" int link(const char* from, const char* to)
{
    if (linkshim::noHardLinks) {
        errno = EPERM;
        return -1;
    }
    static const auto real = libcshim::next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}
