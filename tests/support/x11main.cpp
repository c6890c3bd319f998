#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// --wm=NAME runs the tests under that window manager: on a display of their own, started by
// scripts/with-xvfb, unless that window manager already runs on this one.
int main(int argc, char** argv)
{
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
    return RUN_ALL_TESTS();
}
