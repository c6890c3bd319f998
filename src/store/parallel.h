#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace memokura::store {

// Runs item(i) for every i below n on up to eight of the processor's cores, share items at a
// time; for thousands of memos' cipher texts. Items must touch nothing but their own data:
// the store itself is only used from the calling thread.
template <class Item>
void forEachOnCores(std::size_t n, std::size_t share, const Item& item)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t from; (from = next.fetch_add(share)) < n;)
            for (std::size_t i = from; i < std::min(n, from + share); ++i)
                item(i);
    };
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> helpers;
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
}

} // namespace memokura::store
