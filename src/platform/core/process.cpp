#include "platform/core/process.h"

#include <malloc.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace memokura::platform {

void protectProcessMemory()
{
    // Not dumpable also bars ptrace and /proc/<pid>/mem to everyone but root.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void eraseMemory(void* data, std::size_t size) { explicit_bzero(data, size); }

} // namespace memokura::platform
