#include <gtest/gtest.h>

#include <cstdio>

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

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RetryReport);
    return RUN_ALL_TESTS();
}
