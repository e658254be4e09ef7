#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "hv/common/Event.h"

namespace hv::common {

class Functor;

// Base of the library's long-running threads. Run loops poll ShouldStop
// between units of work. While Run is running the object is listed in the
// process-wide table of running threads (at most kMaxRunningThreads).
class Thread {
public:
    static constexpr uintptr_t kNoHandle = ~static_cast<uintptr_t>(0);
    static constexpr uint32_t kMaxRunningThreads = 256;
    static constexpr uint32_t kStopWaitMs = 5000;

    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // A thread that is still running is asked to stop and joined here, so
    // that no thread outlives its object unjoined (from its own thread the
    // handle is let go instead). By then the derived part is gone, so an
    // object that is not destroyed through delete (a member, a local) must
    // be stopped by its owner first: StopAndWait.
    virtual ~Thread();

    // delete stops and joins the thread before any destructor runs, so Run
    // never meets a half-destroyed object.
    static void operator delete(Thread* thread, std::destroying_delete_t);

    // Starting twice, or when the platform cannot start a thread, stops the process.
    void Start();

    virtual void Run() = 0;

    bool ShouldStop() const { return m_stop.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return ShouldStop(); }
    void RequestStop() { m_stop.store(true, std::memory_order_release); }

    // Sets the stop flag and waits at most 5 s for Run to return; joins the
    // thread when it ended. Returns kWaitSignalled or kWaitTimeout.
    uint32_t StopAndWait();

    void SetName(const char*) {}

    uint32_t GetThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    uintptr_t GetHandle() const { return m_handle; }
    bool HasEnded() const;

    // Stops the thread where it stands, for good (there is no resume); waits
    // until it is held.
    void Suspend();
    static void SuspendAllThreadsExcept(uint32_t threadId);

    // Number of entries in the table of running threads.
    static uint32_t GetRunningCount();

    // Runs `functor` once on a thread of its own, then deletes it. Such
    // threads are not in the table; they are joined when they have ended
    // and, at the latest, by ShutDownThreads. Returns false (and deletes the
    // functor unrun) once shut-down has begun.
    static bool RunFunctor(Functor* functor);

    // As above; `stop` (owned, may be null) is called by ShutDownThreads to
    // ask the body to finish.
    static bool RunFunctor(Functor* functor, Functor* stop);

    // Clean stop of every thread the library started: asks the table threads
    // and the functor threads to stop and joins them, waiting at most
    // `timeoutMs` in all. Runs by itself at normal process exit.
    static void ShutDownThreads(uint32_t timeoutMs = kStopWaitMs);

    struct Control;

private:
    static void Entry(Thread* thread, std::shared_ptr<Control> control);
    // Asks a started thread to stop and waits, without limit, for its end.
    void StopAndJoin();

    uintptr_t m_handle = kNoHandle;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_threadId{0};
    std::shared_ptr<Control> m_control;
    bool m_joined = false;  // StopAndJoin has run
};

} // namespace hv::common
