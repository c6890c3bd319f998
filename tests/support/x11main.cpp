#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "x11app.h"

namespace {

// One line per test for the reliability summary: how often it had to retry, and how many of
// those the X server's first keys excuse.
class RetryReport : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const x11app::Retries r = x11app::retries();
        std::printf("reliability: real-window %s.%s retried %d times (%d after the X server's first keys)\n",
            test.test_suite_name(), test.name(), r.excused + r.failing, r.excused);
        std::fflush(stdout);
        x11app::retries() = {};
    }
};

} // namespace

// --wm=NAME runs the tests under that window manager: on a display of their own, started by
// scripts/with-xvfb, unless that window manager already runs on this one.
int main(int argc, char** argv)
{
    // The programs under test remember the vault files they open here, not in the user's folder.
    const QTemporaryDir state;
    setenv("XDG_STATE_HOME", QFile::encodeName(state.path()).constData(), 1);
    std::string wm;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--wm=", 5) == 0)
            wm = argv[i] + 5;
        else
            rest.push_back(argv[i]);
    }
    const char* running = std::getenv("MEMOKURA_WM_RUNNING");
    if (!wm.empty() && (!running || wm != running)) {
        static std::string script = MEMOKURA_SOURCE_DIR "/scripts/with-xvfb";
        static std::string flag = "--wm";
        std::vector<char*> args = {script.data(), flag.data(), wm.data()};
        args.insert(args.end(), rest.begin(), rest.end());
        args.push_back(nullptr);
        ::execv(script.c_str(), args.data());
        return 127;
    }
    int count = int(rest.size());
    rest.push_back(nullptr);
    ::testing::InitGoogleTest(&count, rest.data());
    ::testing::UnitTest::GetInstance()->listeners().Append(new RetryReport);
    return RUN_ALL_TESTS();
}
