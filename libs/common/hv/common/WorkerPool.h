#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "hv/common/Functor.h"
#include "hv/common/HybridArray.h"
#include "hv/common/JobQueue.h"
#include "hv/common/SharedPtr.h"

namespace hv::common {

struct WorkerSharedData {
    WorkerSharedData(const SharedPtr<JobQueue>& q, std::chrono::microseconds spin) : queue(q), spinAfterJob(spin) {}

    SharedPtr<JobQueue> queue;
    std::atomic<bool> stop{false};
    const std::chrono::microseconds spinAfterJob;
};

// A fixed set of threads that take jobs from one shared queue, oldest first.
// The threads start with the first job: a program makes many pools as it
// starts, and most have nothing to do until much later.
class WorkerPool {
public:
    // With a spin, a worker that has just run a job watches the queue that
    // long before it sleeps: for jobs that come in quick succession, each
    // of which would otherwise wait for a worker to wake.
    explicit WorkerPool(uint32_t threadCount, std::chrono::microseconds spinAfterJob = {});

    // Asks the workers to stop and returns at once: each finishes the job it
    // runs and ends; jobs still queued are released without running.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void AddJob(const SharedPtr<Functor>& job);

    template <typename J, typename = std::enable_if_t<std::is_base_of_v<Functor, J> && !std::is_same_v<J, Functor>>>
    void AddJob(const SharedPtr<J>& job)
    {
        AddJob(SharedPtr<Functor>(job));
    }

    // Convenience: takes ownership of a new functor.
    void AddJob(Functor* job) { AddJob(SharedPtr<Functor>(job)); }

    void SignalStop();

    uint32_t GetThreadCount() const { return m_workers.Count(); }
    uint32_t GetQueuedCount() const;

    static void WorkerLoop(SharedPtr<WorkerSharedData> worker);

private:
    void StartWorkers();

    HybridArray<SharedPtr<WorkerSharedData>, 0> m_workers;
    SharedPtr<JobQueue> m_queue;
    std::once_flag m_start;
    std::atomic<bool> m_stopped{false};
};

} // namespace hv::common
