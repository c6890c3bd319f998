// The program's memory holds passwords and memos: no core dump of it, no other process of the
// same user may attach to it, and a secret the program is done with is overwritten.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/process.h"
#include "platform/core/text.h"

namespace {

TEST(ProcessMemory, IsNeitherDumpedNorOpenToOthers)
{
    enum { Protected, Exposed, CannotAllowDumps };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dumps allowed first (the shell's `ulimit -c` is often 0 already), so a protection
        // that does nothing shows.
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        if (core.rlim_cur == 0)
            core = {RLIM_INFINITY, RLIM_INFINITY}; // root may raise the hard limit too
        if (setrlimit(RLIMIT_CORE, &core) != 0 || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1)
            _exit(CannotAllowDumps);
        memokura::platform::protectProcessMemory();
        const bool ok = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && getrlimit(RLIMIT_CORE, &core) == 0
            && core.rlim_cur == 0;
        _exit(ok ? Protected : Exposed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CannotAllowDumps)
        GTEST_SKIP() << "this process may not allow core dumps, so it cannot show their barring";
    EXPECT_EQ(WEXITSTATUS(status), Protected);
}

TEST(Wipe, OverwritesAnUnsharedSecretInPlaceAndLeavesASharedOneToItsOtherOwner)
{
    QString secret = QStringLiteral("pass") + QStringLiteral("word"); // a buffer of its own
    const auto* at = reinterpret_cast<const char16_t*>(secret.utf16());
    memokura::platform::wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
    // The zeroed buffer stays with the string until it goes, so it can be looked at.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at[i], u'\0') << "character " << i;

    QString typed = QStringLiteral("secret");
    typed.detach();
    const QString inForce = typed; // MemoKey takes the typed password on a first run
    memokura::platform::wipe(typed);
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(inForce, QStringLiteral("secret"));

    QString literal = QStringLiteral("literal");
    memokura::platform::wipe(literal); // would crash if it wrote to read-only data
    EXPECT_TRUE(literal.isEmpty());
}

} // namespace
