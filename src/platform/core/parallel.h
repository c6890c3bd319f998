#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace memokura::platform {

// Runs item(i) for every i below n on up to threads of the processor's cores, share items at
// a time; for thousands of memos' cipher texts or the pieces of a large read. Items must touch
// nothing but their own data: shared state, such as the store, is only used from the calling
// thread. The first exception an item throws (a lack of memory) stops the handing out of
// items and is thrown here once every thread has ended.
template <class Item>
void forEachOnCores(std::size_t n, std::size_t share, const Item& item, std::size_t threads = 4)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        try {
            for (std::size_t from; (from = next.fetch_add(share)) < n;)
                for (std::size_t i = from; i < std::min(n, from + share); ++i)
                    item(i);
        } catch (...) {
            next = n;
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, threads);
    std::vector<std::thread> helpers;
    helpers.reserve(cores);
    for (std::size_t h = 1; h < cores && h * share < n; ++h) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads only make it slower
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace memokura::platform
