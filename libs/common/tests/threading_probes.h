#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"

namespace hv::common::probes {

// A functor that counts its calls and its destruction, to tell jobs that
// ran from jobs that were only released.
struct CountingFunctor : Functor {
    CountingFunctor(std::atomic<int>* calls, std::atomic<int>* destroyed) : calls(calls), destroyed(destroyed) {}
    ~CountingFunctor() override { ++*destroyed; }
    void Call() override { ++*calls; }
    std::atomic<int>* calls;
    std::atomic<int>* destroyed;
};

// Every wait of the threading tests ends after this long, so that a lost
// wake-up or a stuck queue fails its test in seconds instead of running
// into the test driver's limit. What a job or functor touches is held by
// shared pointers it owns a copy of, so a test that gave up waiting may
// return while the job is still running.
inline constexpr uint32_t kTestWaitMs = 10000;

// True when the event was set in time.
inline bool WaitFor(Event& event, uint32_t timeoutMs = kTestWaitMs)
{
    bool signalled = false;
    event.Wait(timeoutMs, signalled);
    return signalled;
}

// Joins a thread that sets `ended` as its last step, when it does so in
// time; otherwise lets it go (it must own what it uses). True when joined.
inline bool JoinWithin(std::thread& thread, Event& ended)
{
    const bool done = WaitFor(ended);
    if (done)
        thread.join();
    else
        thread.detach();
    return done;
}

// Polls until the condition holds; false when it did not in time.
template <typename Condition>
bool Eventually(Condition condition, uint32_t timeoutMs = kTestWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace hv::common::probes
