#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace hv::common {

// Right after work a consumer watches its queue's count for a moment before
// it sleeps: the next piece usually comes within microseconds (a message,
// then the handler's reply), and a sleeping consumer costs every poster a
// wake-up. Yielding rather than pausing: on a machine with fewer free cores
// than busy threads the poster (or whoever it waits for) runs now.
inline void SpinWhileEmpty(const std::atomic<uint32_t>& queued, std::chrono::microseconds span,
                           const std::atomic<bool>* stop = nullptr)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (queued.load(std::memory_order_acquire) == 0 &&
           (stop == nullptr || !stop->load(std::memory_order_acquire)) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace hv::common
