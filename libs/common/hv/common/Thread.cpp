#include "hv/common/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/Functor.h"
#include "hv/common/ThreadId.h"

namespace hv::common {

struct Thread::Control {
    std::mutex joinLock; // guards `thread`
    std::thread thread;
    Event ended;
    std::atomic<bool> suspended{false};
    std::atomic<bool> resume{false};
};

namespace {

using Clock = std::chrono::steady_clock;

// Whether `thread` runs the caller, which can never wait for its end.
bool IsCallingThread(std::mutex& lock, const std::thread& thread)
{
    std::lock_guard<std::mutex> guard(lock);
    return thread.joinable() && thread.get_id() == std::this_thread::get_id();
}

// Joins a thread that has ended or is about to; a thread never joins itself.
void JoinThread(std::mutex& lock, std::thread& thread)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

// The table of running Thread objects.
struct ThreadTable {
    std::mutex lock;
    Thread* entries[Thread::kMaxRunningThreads] = {};
    uint32_t count = 0;
};

ThreadTable& GetTable()
{
    static ThreadTable* table = new ThreadTable(); // lives until the process ends
    return *table;
}

// Threads started by RunFunctor.
struct FunctorThread {
    std::mutex joinLock;
    std::thread thread;
    bool done = false; // under the registry lock
    std::unique_ptr<Functor> stop;
};

struct FunctorRegistry {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<FunctorThread>> threads;
    bool shuttingDown = false;
};

FunctorRegistry& GetRegistry()
{
    static FunctorRegistry* registry = new FunctorRegistry();
    return *registry;
}

// Suspension: a signal whose handler holds the thread until it is resumed.
thread_local Thread::Control* t_control = nullptr;

int SuspendSignal() { return SIGRTMIN + 4; }

void OnSuspendSignal(int)
{
    Thread::Control* control = t_control;
    if (control == nullptr)
        return;
    control->suspended.store(true, std::memory_order_release);
    const timespec pause{0, 1000000};
    while (!control->resume.load(std::memory_order_acquire))
        nanosleep(&pause, nullptr);
    control->resume.store(false, std::memory_order_relaxed);
    control->suspended.store(false, std::memory_order_release);
}

void InstallSuspendHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &OnSuspendSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SuspendSignal(), &action, nullptr);
    });
}

void Resume(Thread::Control& control)
{
    if (control.suspended.load(std::memory_order_acquire))
        control.resume.store(true, std::memory_order_release);
}

// Stops the library's threads at normal process exit.
struct ExitStop {
    ~ExitStop() { Thread::ShutDownThreads(); }
} g_exitStop;

} // namespace

Thread::Thread() = default;

Thread::~Thread() { StopAndJoin(); }

void Thread::operator delete(Thread* thread, std::destroying_delete_t)
{
    thread->StopAndJoin();
    void* block = dynamic_cast<void*>(thread);
    thread->~Thread();
    ::operator delete(block);
}

void Thread::StopAndJoin()
{
    if (m_control == nullptr || m_joined)
        return;
    m_joined = true;
    RequestStop();
    Resume(*m_control);
    // From its own thread the handle is let go (JoinThread detaches).
    if (!IsCallingThread(m_control->joinLock, m_control->thread))
        m_control->ended.Wait();
    JoinThread(m_control->joinLock, m_control->thread);
}

void Thread::Start()
{
    HV_ASSERT(m_handle == kNoHandle);
    m_control = std::make_shared<Control>();
    std::lock_guard<std::mutex> guard(m_control->joinLock);
    try {
        m_control->thread = std::thread(&Thread::Entry, this, m_control);
    } catch (const std::system_error&) {
        AssertionFailed(__FILE__, __LINE__, "thread start");
    }
    m_handle = static_cast<uintptr_t>(m_control->thread.native_handle());
    HV_ASSERT(m_handle != kNoHandle);
}

void Thread::Entry(Thread* thread, std::shared_ptr<Control> control)
{
    t_control = control.get();
    ThreadTable& table = GetTable();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        HV_ASSERT(table.count < kMaxRunningThreads);
        table.entries[table.count++] = thread;
    }
    thread->m_threadId.store(CurrentThreadId(), std::memory_order_release);

    thread->Run();

    {
        std::lock_guard<std::mutex> guard(table.lock);
        for (uint32_t i = 0; i < table.count; ++i) {
            if (table.entries[i] == thread) {
                table.entries[i] = table.entries[--table.count];
                table.entries[table.count] = nullptr;
                break;
            }
        }
    }
    // From here on the thread object is not touched: its owner may delete it.
    t_control = nullptr;
    control->ended.Set();
}

uint32_t Thread::StopAndWait()
{
    RequestStop();
    if (m_control == nullptr)
        return kWaitSignalled;
    if (IsCallingThread(m_control->joinLock, m_control->thread))
        return kWaitTimeout;
    bool ended = false;
    const uint32_t result = m_control->ended.Wait(kStopWaitMs, ended);
    if (ended)
        JoinThread(m_control->joinLock, m_control->thread);
    return result;
}

bool Thread::HasEnded() const { return m_control != nullptr && m_control->ended.IsSet(); }

void Thread::Suspend()
{
    if (m_control == nullptr)
        return;
    InstallSuspendHandler();
    for (;;) {
        if (m_control->ended.IsSet() || m_control->suspended.load(std::memory_order_acquire))
            return;
        int result = 0;
        {
            std::lock_guard<std::mutex> guard(m_control->joinLock);
            if (!m_control->thread.joinable())
                return;
            result = pthread_kill(m_control->thread.native_handle(), SuspendSignal());
        }
        // Wait until the handler holds the thread (or the thread has ended).
        while (result == 0 && !m_control->suspended.load(std::memory_order_acquire) && !m_control->ended.IsSet())
            sched_yield();
        if (result == 0)
            return;
        sched_yield();
    }
}

void Thread::SuspendAllThreadsExcept(uint32_t threadId)
{
    std::vector<Thread*> targets;
    {
        ThreadTable& table = GetTable();
        std::lock_guard<std::mutex> guard(table.lock);
        for (uint32_t i = 0; i < table.count; ++i) {
            if (table.entries[i]->GetThreadId() != threadId)
                targets.push_back(table.entries[i]);
        }
    }
    for (Thread* thread : targets)
        thread->Suspend();
}

uint32_t Thread::GetRunningCount()
{
    ThreadTable& table = GetTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.count;
}

bool Thread::RunFunctor(Functor* functor) { return RunFunctor(functor, nullptr); }

bool Thread::RunFunctor(Functor* functor, Functor* stop)
{
    HV_ASSERT(functor != nullptr);
    FunctorRegistry& registry = GetRegistry();
    std::vector<std::shared_ptr<FunctorThread>> finished;
    {
        std::unique_lock<std::mutex> guard(registry.lock);
        if (registry.shuttingDown) {
            guard.unlock();
            delete functor;
            delete stop;
            return false;
        }
        // Join the threads that have ended since the last start.
        for (size_t i = 0; i < registry.threads.size();) {
            if (registry.threads[i]->done) {
                finished.push_back(std::move(registry.threads[i]));
                registry.threads[i] = std::move(registry.threads.back());
                registry.threads.pop_back();
            } else {
                ++i;
            }
        }
        auto entry = std::make_shared<FunctorThread>();
        entry->stop.reset(stop);
        std::lock_guard<std::mutex> joinGuard(entry->joinLock);
        try {
            entry->thread = std::thread([functor, entry] {
                functor->Call();
                delete functor;
                FunctorRegistry& r = GetRegistry();
                std::unique_ptr<Functor> stopHook;
                std::lock_guard<std::mutex> doneGuard(r.lock);
                stopHook.swap(entry->stop);
                entry->done = true;
                r.changed.notify_all();
            });
        } catch (const std::system_error&) {
            AssertionFailed(__FILE__, __LINE__, "thread start");
        }
        registry.threads.push_back(std::move(entry));
    }
    for (auto& entry : finished)
        JoinThread(entry->joinLock, entry->thread);
    return true;
}

void Thread::ShutDownThreads(uint32_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    // Threads of the table: ask them to stop.
    std::vector<std::shared_ptr<Control>> controls;
    {
        ThreadTable& table = GetTable();
        std::lock_guard<std::mutex> guard(table.lock);
        for (uint32_t i = 0; i < table.count; ++i) {
            table.entries[i]->RequestStop();
            Resume(*table.entries[i]->m_control);
            controls.push_back(table.entries[i]->m_control);
        }
    }

    // Functor threads: no new ones from now on; ask the running ones to stop.
    FunctorRegistry& registry = GetRegistry();
    std::vector<std::shared_ptr<FunctorThread>> threads;
    std::vector<std::unique_ptr<Functor>> stops;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.shuttingDown = true;
        threads.swap(registry.threads);
        for (auto& entry : threads) {
            if (entry->stop)
                stops.push_back(std::move(entry->stop));
        }
    }
    for (auto& stop : stops)
        stop->Call();
    stops.clear();

    for (auto& entry : threads) {
        // Exit called on one of these threads: it is let go, not waited for.
        if (IsCallingThread(entry->joinLock, entry->thread)) {
            JoinThread(entry->joinLock, entry->thread);
            continue;
        }
        bool done = false;
        {
            std::unique_lock<std::mutex> guard(registry.lock);
            done = registry.changed.wait_until(guard, deadline, [&] { return entry->done; });
        }
        std::lock_guard<std::mutex> guard(entry->joinLock);
        if (!entry->thread.joinable())
            continue;
        if (done) {
            entry->thread.join();
        } else {
            std::fputs("hv::common: a background thread did not stop in time\n", stderr);
            entry->thread.detach();
        }
    }

    for (auto& control : controls) {
        if (IsCallingThread(control->joinLock, control->thread))
            continue;
        const auto now = Clock::now();
        const auto left =
            now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() : 0;
        bool ended = false;
        control->ended.Wait(static_cast<uint32_t>(left), ended);
        if (ended)
            JoinThread(control->joinLock, control->thread);
        else
            std::fputs("hv::common: a thread did not stop in time\n", stderr);
    }
}

} // namespace hv::common
