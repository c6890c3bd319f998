/*
 * A handler that fork runs in the child alone sets a flag there, which that child's own children
 * inherit.
 */
#include "platform/core/oncores.h"

#include <pthread.h>

#include <atomic>

namespace memokura::platform {

namespace {

std::atomic<bool> g_forked{false};

const bool g_watchingForks = [] {
    pthread_atfork(nullptr, nullptr, [] { g_forked.store(true); });
    return true;
}();

} // namespace

bool mayStartThreads()
{
    (void)g_watchingForks;
    return !g_forked.load();
}

} // namespace memokura::platform
