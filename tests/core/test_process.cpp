// The program's memory holds passwords and memos: no core dump of it, and no other process of
// the same user may attach to it.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/process.h"

namespace {

TEST(ProcessMemory, IsNeitherDumpedNorOpenToOthers)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        memokura::platform::protectProcessMemory();
        rlimit core{};
        const bool ok = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0
            && getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
