#include "hv/common/WorkerPool.h"

#include <chrono>

#include "hv/common/Assert.h"
#include "hv/common/SpinWait.h"
#include "hv/common/Thread.h"

namespace hv::common {

void JobQueue::Add(const SharedPtr<Functor>& job)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.Push(job);
        m_queued.store(m_jobs.Count(), std::memory_order_release);
    }
    // After the lock: a sleeping worker woken under it would at once block
    // on the lock we still hold, and each hop would cost two more switches.
    // Costs no system call while the worker is spinning rather than waiting.
    m_wakeUp.notify_one();
}

SharedPtr<Functor> JobQueue::Take(uint32_t waitMs, const std::atomic<bool>* stop, std::chrono::microseconds spin)
{
    if (spin.count() > 0)
        SpinWhileEmpty(m_queued, spin, stop);
    std::unique_lock<std::mutex> guard(m_lock);
    const uint32_t generation = m_wakeGeneration;
    // The stop flag is set before WakeAll takes the lock, so looking at it
    // here loses no wake-up.
    m_wakeUp.wait_for(guard, std::chrono::milliseconds(waitMs), [&] {
        return m_jobs.Count() != 0 || m_wakeGeneration != generation ||
               (stop != nullptr && stop->load(std::memory_order_acquire));
    });
    SharedPtr<Functor> job;
    if (!m_jobs.IsEmpty()) {
        job = m_jobs.PopFront();
        m_queued.store(m_jobs.Count(), std::memory_order_relaxed);
    }
    return job;
}

void JobQueue::WakeAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_wakeGeneration;
    m_wakeUp.notify_all();
}

uint32_t JobQueue::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_jobs.Count();
}

WorkerPool::WorkerPool(uint32_t threadCount, std::chrono::microseconds spinAfterJob) : m_queue(new JobQueue())
{
    for (uint32_t i = 0; i < threadCount; ++i)
        m_workers.Add(SharedPtr<WorkerSharedData>(new WorkerSharedData(m_queue, spinAfterJob)));
}

WorkerPool::~WorkerPool()
{
    SignalStop();
    m_queue.Reset();
    m_workers.Clear();
}

void WorkerPool::AddJob(const SharedPtr<Functor>& job)
{
    HV_ASSERT(m_queue);
    HV_ASSERT(job);
    // A stopped pool's workers would end at once: none are started.
    std::call_once(m_start, [this] {
        if (!m_stopped.load(std::memory_order_acquire))
            StartWorkers();
    });
    // The job may end this pool, and its workers the queue, before Add has
    // woken them: the queue lives until the call is over.
    const SharedPtr<JobQueue> queue = m_queue;
    queue->Add(job);
}

void WorkerPool::SignalStop()
{
    m_stopped.store(true, std::memory_order_release);
    for (const SharedPtr<WorkerSharedData>& worker : m_workers) {
        HV_ASSERT(worker);
        worker->stop.store(true, std::memory_order_release);
    }
    if (m_queue)
        m_queue->WakeAll();
}

uint32_t WorkerPool::GetQueuedCount() const { return m_queue ? m_queue->Count() : 0; }

void WorkerPool::StartWorkers()
{
    for (const SharedPtr<WorkerSharedData>& worker : m_workers) {
        SharedPtr<WorkerSharedData> data = worker;
        Functor* body = new FunctorFunction1<SharedPtr<WorkerSharedData>>(&WorkerPool::WorkerLoop, data);
        // Weak, so that a finished worker's stop hook keeps no queue alive.
        WeakPtr<WorkerSharedData> weak(data);
        Functor* stop = MakeFunctor([weak] {
            if (const SharedPtr<WorkerSharedData> live = weak.Lock()) {
                live->stop.store(true, std::memory_order_release);
                live->queue->WakeAll();
            }
        });
        Thread::RunFunctor(body, stop);
    }
}

void WorkerPool::WorkerLoop(SharedPtr<WorkerSharedData> worker)
{
    HV_ASSERT(worker);
    // Only right after a job, so that an idle worker spends nothing.
    bool afterJob = false;
    while (!worker->stop.load(std::memory_order_acquire)) {
        HV_ASSERT(worker->queue);
        SharedPtr<Functor> job = worker->queue->Take(JobQueue::kIdleWaitMs, &worker->stop,
                                                     afterJob ? worker->spinAfterJob : std::chrono::microseconds{});
        afterJob = static_cast<bool>(job);
        // A stop that came during the wait wins over a job taken with it.
        if (worker->stop.load(std::memory_order_acquire))
            break;
        if (job)
            job->Call();
    }
}

} // namespace hv::common
