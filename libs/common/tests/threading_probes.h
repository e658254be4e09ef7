#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// For a consumer that watches its queue for a moment after work before it
// sleeps: 200 numbered pieces of work given to `post` (which hands them to
// the consumer), some microseconds apart (landing while it spins) and some
// milliseconds apart (after it has gone to sleep), must run in order; and a
// consumer left idle must stop spending time at once.
inline void ExpectOrderAndAnIdleSleep(const std::function<void(Functor*)>& post)
{
    struct State {
        std::mutex lock;
        std::vector<int> order;
        Event done;
        std::atomic<clockid_t> clock{};
        std::atomic<bool> clockKnown{false};
    };
    const auto state = std::make_shared<State>();
    post(MakeFunctor([state] {
        clockid_t clock;
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
            state->clock = clock;
            state->clockKnown = true;
        }
    }));
    for (int i = 0; i < 200; ++i) {
        post(MakeFunctor([state, i] {
            std::lock_guard<std::mutex> guard(state->lock);
            state->order.push_back(i);
        }));
        if (i % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        else if (i % 5 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    post(MakeFunctor([state] { state->done.Set(); }));
    ASSERT_TRUE(WaitFor(state->done));
    {
        std::lock_guard<std::mutex> guard(state->lock);
        ASSERT_EQ(state->order.size(), 200u);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(state->order[static_cast<size_t>(i)], i);
    }
    ASSERT_TRUE(state->clockKnown.load());
    timespec before{};
    ASSERT_EQ(clock_gettime(state->clock.load(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    timespec after{};
    ASSERT_EQ(clock_gettime(state->clock.load(), &after), 0);
    const double busyMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    // A consumer that kept spinning would have used most of the 300 ms.
    EXPECT_LT(busyMs, 60.0);
}

} // namespace hv::common::probes
