#pragma once
// For a test program's own stand-ins for C library calls (link, fsync, rename, flock): the
// library's definition behind ours, and the path an open descriptor names.
#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace libcshim {

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

inline std::string pathOf(int fd)
{
    char target[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return std::string(target, size_t(n > 0 ? n : 0));
}

} // namespace libcshim
