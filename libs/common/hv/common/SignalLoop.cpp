#include "hv/common/SignalLoop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "hv/common/Assert.h"
#include "hv/common/Event.h"
#include "hv/common/Once.h"
#include "hv/common/SpinWait.h"
#include "hv/common/Thread.h"

namespace hv::common {

SignalLoop::SharedData::~SharedData()
{
    for (Functor* functor : m_queue)
        delete functor;
}

void SignalLoop::SharedData::Post(Functor* functor)
{
    HV_ASSERT(functor != nullptr);
    // Notify under the lock: the functor may end the loop and free this data
    // as soon as the consumer can see it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.Push(functor);
    m_queued.store(m_queue.Count(), std::memory_order_release);
    // Costs no system call while the loop is spinning rather than waiting.
    m_wakeUp.notify_one();
}

Functor* SignalLoop::SharedData::Take(uint32_t waitMs)
{
    // Only right after work, so that an idle loop spends nothing here.
    if (m_busy.load(std::memory_order_relaxed))
        SpinWhileEmpty(m_queued, kSpinAfterWork);
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_wakeUp.wait_for(guard, std::chrono::milliseconds(waitMs),
                           [this] { return m_stopped || !m_queue.IsEmpty(); }) ||
        m_stopped) {
        m_busy.store(false, std::memory_order_relaxed);
        return nullptr;
    }
    Functor* functor = m_queue.PopFront();
    m_queued.store(m_queue.Count(), std::memory_order_relaxed);
    m_busy.store(true, std::memory_order_relaxed);
    return functor;
}

void SignalLoop::SharedData::Stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
    m_wakeUp.notify_all();
}

void SignalLoop::SharedData::DropQueued()
{
    HybridArray<Functor*, 0> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (!m_queue.IsEmpty())
            dropped.Add(m_queue.PopFront());
        m_queued.store(0, std::memory_order_relaxed);
    }
    // Outside the lock: a functor's destructor may post again.
    for (Functor* functor : dropped)
        delete functor;
}

bool SignalLoop::SharedData::IsStopped() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stopped;
}

uint32_t SignalLoop::SharedData::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.Count();
}

// What the owner needs to wait for the loop thread.
struct SignalLoop::LoopState {
    std::atomic<std::thread::id> thread{};
    Event ended;
};

void SignalLoop::RunLoop(SharedPtr<SharedData> data)
{
    HV_ASSERT(data);
    while (!data->IsStopped()) {
        Functor* functor = data->Take();
        if (functor == nullptr)
            continue;
        functor->Call();
        delete functor;
    }
}

SignalLoop::SignalLoop() : m_data(new SharedData()), m_state(new LoopState())
{
    SharedPtr<SharedData> data = m_data;
    SharedPtr<LoopState> state = m_state;
    Functor* body = MakeFunctor([data, state] {
        state->thread.store(std::this_thread::get_id());
        RunLoop(data);
        state->ended.Set();
    });
    WeakPtr<SharedData> weak(data);
    Functor* stop = MakeFunctor([weak] {
        if (const SharedPtr<SharedData> live = weak.Lock())
            live->Stop();
    });
    if (!Thread::RunFunctor(body, stop))
        m_state->ended.Set(); // shut-down has begun: there is no loop thread
}

SignalLoop::~SignalLoop()
{
    HV_ASSERT(m_data);
    m_data->Stop();
    if (!IsLoopThread())
        m_state->ended.Wait();
    m_data->DropQueued();
    m_data.Reset();
}

SignalLoop& SignalLoop::GetInstance()
{
    return Singleton<SignalLoop>::GetInstance();
}

void SignalLoop::Post(Functor* functor)
{
    HV_ASSERT(m_data);
    m_data->Post(functor);
}

bool SignalLoop::IsLoopThread() const { return m_state->thread.load() == std::this_thread::get_id(); }

} // namespace hv::common
