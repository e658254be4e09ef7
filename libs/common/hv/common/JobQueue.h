#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hv/common/FifoArray.h"
#include "hv/common/Functor.h"
#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"

namespace hv::common {

// First-in-first-out queue of shared jobs that the workers of a pool share.
class JobQueue {
public:
    static constexpr uint32_t kIdleWaitMs = 100;

    // The caller keeps the queue alive until the call returns, even when the
    // job, run at once by a worker, drops every other reference to it.
    void Add(const SharedPtr<Functor>& job);

    // The oldest job, or an empty pointer when none came within the wait.
    // An added job, or WakeAll once `stop` (when given) is set, ends the wait
    // at once. With a spin the queue is watched that long before the thread
    // sleeps (see SpinWhileEmpty): for a consumer right after a job.
    SharedPtr<Functor> Take(uint32_t waitMs = kIdleWaitMs, const std::atomic<bool>* stop = nullptr,
                            std::chrono::microseconds spin = {});

    // Ends the current waits (used after setting the workers' stop flags).
    void WakeAll();

    uint32_t Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wakeUp;
    FifoArray<SharedPtr<Functor>, 0> m_jobs;
    uint32_t m_wakeGeneration = 0;
    // The queue's count, readable without the lock by a spinning Take.
    std::atomic<uint32_t> m_queued{0};
};

} // namespace hv::common
