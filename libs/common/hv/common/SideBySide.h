#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace hv::common {

// body(i) for every i below count, on the calling thread and up to
// threads - 1 helpers, each helper only where it has at least perThread
// items to take; returns when all are done. The bodies of different i run
// at the same time.
template <typename Body>
void ForEachSideBySide(size_t count, size_t threads, size_t perThread, const Body& body)
{
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads && i * perThread < count; ++i) {
        // A helper that cannot be started leaves its share to the others.
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace hv::common
