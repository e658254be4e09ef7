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

// One thread that runs posted functors one at a time, in posting order.
// Signals deliver here; the process-wide loop comes from GetInstance.
class SignalLoop {
public:
    static constexpr uint32_t kIdleWaitMs = 100;
    // After a functor has run, Take watches the queue this long before it
    // sleeps: deliveries come in bursts (a message, then the handler's
    // reply), and a sleeping loop costs every poster a wake-up.
    static constexpr std::chrono::microseconds kSpinAfterWork{50};

    class SharedData {
    public:
        SharedData() = default;
        ~SharedData();

        // Takes ownership of the functor.
        void Post(Functor* functor);

        // The oldest functor, or null when none came within the wait (or the
        // loop was stopped). A post or a stop ends the wait at once. Meant
        // for one consuming thread at a time.
        Functor* Take(uint32_t waitMs = kIdleWaitMs);

        void Stop();
        bool IsStopped() const;
        // Deletes the queued functors without running them.
        void DropQueued();
        uint32_t QueuedCount() const;

    private:
        mutable std::mutex m_lock;
        std::condition_variable m_wakeUp;
        FifoArray<Functor*, 1024> m_queue;
        bool m_stopped = false;
        // The queue's count, readable without the lock by a spinning Take.
        std::atomic<uint32_t> m_queued{0};
        // Whether the last Take returned a functor (only Take touches it).
        std::atomic<bool> m_busy{false};
    };

    // Starts the loop thread.
    SignalLoop();

    // Stops the loop and, unless called on the loop thread itself, waits
    // for the functor that is running to finish. Functors still queued are
    // deleted without being run.
    ~SignalLoop();

    SignalLoop(const SignalLoop&) = delete;
    SignalLoop& operator=(const SignalLoop&) = delete;

    static SignalLoop& GetInstance();

    // Takes ownership of the functor; runs it after everything already posted.
    void Post(Functor* functor);

    // Whether the calling thread is this loop's thread.
    bool IsLoopThread() const;

    // The queue and stop flag this loop shares with its thread; a holder can
    // watch the loop being stopped from outside (diagnostics and tests).
    SharedPtr<SharedData> GetSharedData() const { return m_data; }

    static void RunLoop(SharedPtr<SharedData> data);

private:
    struct LoopState;

    SharedPtr<SharedData> m_data;
    SharedPtr<LoopState> m_state;
};

} // namespace hv::common
