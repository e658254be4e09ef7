/*
 * Checks the locks, events, timers and threads of the library from the outside, through their
 * counts, return values and effects on other threads. Misuse that must stop the process runs in
 * death tests, which expect the child process to end with kAssertionExitCode. The timer tests swap
 * the tick source for a hand-driven one, so no real time passes in them. The running-thread count
 * is shared by the whole process, so the thread tests that check it compare with a value read at
 * their start. Helper threads report through atomics and events, and waits have a time limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/Mutex.h"
#include "hv/common/Thread.h"
#include "hv/common/ThreadId.h"
#include "hv/common/Timer.h"
#include "threading_probes.h"

namespace hc = hv::common;

namespace {

using hc::probes::Eventually;
using hc::probes::WaitFor;

// Runs `body` on another thread and waits for it.
template <typename F>
void OnOtherThread(F body)
{
    // Joining before the return is what lets callers pass lambdas that capture their locals by
    // reference.
    std::thread thread(body);
    thread.join();
}

} // namespace

TEST(MutexTest, CountsRecursionAndRecordsTheHolder)
{
    hc::Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    // Two locks and one unlock leave a count of 1, so the mutex is still held.
    mutex.Unlock();
    EXPECT_EQ(mutex.GetLockCount(), 1u);
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.IsLockedByCurrentThread());
        // TryLock must fail here, not block: the holder is waiting in join and could not release
        // the mutex.
        EXPECT_FALSE(mutex.TryLock());
    });
    EXPECT_EQ(mutex.GetLockCount(), 1u);
    EXPECT_TRUE(mutex.TryLock()); // the holder may take it again
    EXPECT_EQ(mutex.GetLockCount(), 2u);
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
    EXPECT_EQ(mutex.GetLockCount(), 0u);
    // Only another thread can prove the release, since the old holder could take a recursive lock
    // again in any case. A failed ASSERT_TRUE leaves just the lambda, which also skips the Unlock
    // by a thread that holds nothing.
    OnOtherThread([&] {
        ASSERT_TRUE(mutex.TryLock());
        mutex.Unlock();
    });
}

TEST(MutexTest, TryLockOnAFreeMutexRecordsTheHolder)
{
    hc::Mutex mutex;
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
}

TEST(MutexTest, ScopedLockReleasesEarlyOrAtTheEnd)
{
    hc::Mutex mutex;
    {
        hc::ScopedLock lock(mutex);
        EXPECT_EQ(mutex.GetLockCount(), 1u);
        // The count goes from 1 to 0 here. The guard has to remember this, because its destructor
        // would otherwise unlock a mutex that is not held, which stops the process.
        lock.Unlock();
        EXPECT_EQ(mutex.GetLockCount(), 0u);
        lock.Unlock(); // a second early release does nothing
    }
    EXPECT_EQ(mutex.GetLockCount(), 0u);
    {
        hc::ScopedLock lock(&mutex);
        hc::ScopedLock again(&mutex);
        EXPECT_EQ(mutex.GetLockCount(), 2u);
    }
    EXPECT_EQ(mutex.GetLockCount(), 0u);
}

namespace {
// These helpers run in the child process of a death test; one that simply returned would fail its
// EXPECT_EXIT.
void UnlockFreshMutex()
{
    hc::Mutex mutex;
    mutex.Unlock();
}
void UnlockFromAnotherThread()
{
    hc::Mutex mutex;
    mutex.Lock();
    std::thread other([&] { mutex.Unlock(); });
    other.join();
}
// The storage outlives the mutex, as a late user's would.
void LockDestroyedMutex()
{
    // Raw storage lets the destructor be called by hand without a second destruction at the end of
    // the scope.
    alignas(hc::Mutex) unsigned char room[sizeof(hc::Mutex)];
    auto* mutex = new (room) hc::Mutex();
    mutex->~Mutex();
    mutex->Lock();
}
} // namespace

TEST(MutexDeathTest, UnlockingALockThatIsNotHeldOrUsingADestroyedOneStops)
{
    // This style starts the test program afresh for the child instead of going on from a fork,
    // which matters in a process that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UnlockFreshMutex(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(UnlockFromAnotherThread(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(LockDestroyedMutex(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
}

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset)
{
    hc::Event event;
    // Starts as true so that the check below proves Wait wrote false on a timeout.
    bool signalled = true;
    EXPECT_EQ(event.Wait(0, signalled), hc::kWaitTimeout);
    EXPECT_FALSE(signalled);

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // Set may come before or after a given waiter reaches its wait; a manual-reset event must
    // release it either way. Were one missed, its wait would time out, the join would still return
    // and the count would be below 4.
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (WaitFor(event))
                ++released;
        });
    }
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 4);

    EXPECT_EQ(event.Wait(0, signalled), hc::kWaitSignalled); // stays set
    EXPECT_TRUE(signalled);
    event.Reset();
    EXPECT_EQ(event.Wait(1, signalled), hc::kWaitTimeout);
    EXPECT_FALSE(signalled);
}

namespace {
// FakeTick takes no arguments, so its tick lives outside FakeClock, and two clocks alive at once
// would share it.
std::atomic<uint32_t> g_fakeTick{0};
uint32_t FakeTick() { return g_fakeTick.load(); }

// Create it before the timers it drives, so that they take their start from the fake tick. The
// start value is stored before the source is installed, so no reader sees the previous test's
// tick.
struct FakeClock {
    explicit FakeClock(uint32_t start)
    {
        g_fakeTick = start;
        hc::SetTickSourceForTesting(&FakeTick);
    }
    ~FakeClock() { hc::SetTickSourceForTesting(nullptr); }
    void Advance(uint32_t ms) { g_fakeTick += ms; }
};
} // namespace

TEST(TimerTest, MeasuresAcrossTheTickWrap)
{
    // The start is 0x100 (256) ms below the wrap. Advancing 756 ms brings the tick to 500, and the
    // unsigned difference 500 - 0xFFFFFF00 is still 756, leaving 244 of the 1000.
    FakeClock clock(0xFFFFFF00u);
    hc::Timer timer(1000);
    uint32_t elapsed = 0;
    clock.Advance(0x100 + 500); // the tick wraps to 500
    EXPECT_FALSE(timer.HasElapsed(&elapsed));
    EXPECT_EQ(elapsed, 0x100u + 500u);
    EXPECT_EQ(timer.GetRemaining(), 1000u - 0x100u - 500u);
    clock.Advance(1000 - 0x100 - 500); // exactly the interval
    // Has to be read before HasElapsed, which restarts the timer when it returns true.
    EXPECT_EQ(timer.GetRemaining(), 0u);
    EXPECT_TRUE(timer.HasElapsed(&elapsed));
    EXPECT_EQ(elapsed, 1000u);
    EXPECT_FALSE(timer.HasElapsed()); // restarted
}

TEST(TimerTest, ElapsedRestartsOnlyWhenTrue)
{
    FakeClock clock(5000);
    hc::Timer timer(100);
    clock.Advance(60);
    EXPECT_FALSE(timer.HasElapsed());
    // The false answer at 60 ms must not have moved the start; otherwise only 60 of the 100 ms
    // would count here.
    clock.Advance(60); // 120 ms from the same start
    EXPECT_TRUE(timer.HasElapsed());
    clock.Advance(300);
    // 300 ms have passed since the restart, so a plain unsigned 100 - 300 would wrap to a huge
    // number; the result must stop at 0.
    EXPECT_EQ(timer.GetRemaining(), 0u);

    hc::Timer zero(0);
    EXPECT_TRUE(zero.HasElapsed());
    EXPECT_TRUE(zero.HasElapsed());

    hc::Timer idle;
    EXPECT_EQ(idle.GetInterval(), 0u);
    // Restart takes the new interval and a new start: all 50 ms remain despite the 300 that had
    // gone by.
    timer.Restart(50);
    EXPECT_EQ(timer.GetInterval(), 50u);
    EXPECT_EQ(timer.GetRemaining(), 50u);
}

namespace {

// Works until asked to stop; tells when it has begun.
class LoopingThread : public hc::Thread {
public:
    void Run() override
    {
        // Stored before the event is set, so a test that has waited for started can rely on runId.
        runId = hc::CurrentThreadId();
        started.Set();
        while (!ShouldStop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hc::Event started;
    std::atomic<uint32_t> runId{0};
};

class QuickThread : public hc::Thread {
public:
    void Run() override { ran = true; }
    std::atomic<bool> ran{false};
};

} // namespace

TEST(ThreadTest, RunsUntilStoppedAndLeavesTheTable)
{
    const uint32_t before = hc::Thread::GetRunningCount();
    LoopingThread thread;
    EXPECT_EQ(thread.GetHandle(), hc::Thread::kNoHandle);
    thread.Start();
    ASSERT_TRUE(WaitFor(thread.started));
    EXPECT_EQ(hc::Thread::GetRunningCount(), before + 1);
    EXPECT_EQ(thread.GetThreadId(), thread.runId.load());
    EXPECT_NE(thread.GetThreadId(), hc::CurrentThreadId());
    EXPECT_FALSE(thread.ShouldStop());
    EXPECT_EQ(thread.StopAndWait(), hc::kWaitSignalled);
    EXPECT_TRUE(thread.HasEnded());
    EXPECT_EQ(hc::Thread::GetRunningCount(), before);
}

TEST(ThreadTest, StopAndWaitAfterTheThreadEndedStillJoins)
{
    QuickThread thread;
    thread.Start();
    ASSERT_TRUE(Eventually([&] { return thread.HasEnded(); }));
    EXPECT_TRUE(thread.ran.load());
    // The thread ended by itself, but it still has to be joined, and the stop must report success
    // as for a running one.
    EXPECT_EQ(thread.StopAndWait(), hc::kWaitSignalled);
    EXPECT_EQ(thread.StopAndWait(), hc::kWaitSignalled); // a second stop is harmless
}

TEST(ThreadTest, DestroyingARunningThreadStopsAndJoinsIt)
{
    const uint32_t before = hc::Thread::GetRunningCount();
    auto thread = std::make_unique<LoopingThread>();
    thread->Start();
    ASSERT_TRUE(WaitFor(thread->started));
    thread.reset(); // must neither terminate nor leave the thread running
    EXPECT_EQ(hc::Thread::GetRunningCount(), before);
}

namespace {

// Its Run reads a member that only the derived part has: run on a half-
// destroyed object it reads freed memory (or calls the pure Run).
class MemberReadingThread : public hc::Thread {
public:
    void Run() override
    {
        // The body comes before the stop check, so words is read at least once even when the stop
        // arrives before Run begins.
        do {
            sum += static_cast<int>(words.size());
        } while (!ShouldStop());
    }
    std::vector<std::string> words{"a", "b", "c"};
    std::atomic<int> sum{0};
};

} // namespace

// MemberReadingThread has no destructor of its own that stops it, so the library has to end Run
// while words still exists. The many rounds vary how far the new thread has got when the deletion
// comes. The first loop deletes through the base pointer, the second through the derived type.
TEST(ThreadTest, DeletingRightAfterStartStopsBeforeTheDerivedPartGoes)
{
    const uint32_t before = hc::Thread::GetRunningCount();
    for (int i = 0; i < 200; ++i) {
        hc::Thread* thread = new MemberReadingThread();
        thread->Start();
        delete thread;
    }
    for (int i = 0; i < 50; ++i) {
        auto thread = std::make_unique<MemberReadingThread>();
        thread->Start();
    }
    EXPECT_EQ(hc::Thread::GetRunningCount(), before);
}

TEST(ThreadTest, TableIsSafeAgainstConcurrentStartsAndEnds)
{
    const uint32_t before = hc::Thread::GetRunningCount();
    std::vector<std::unique_ptr<QuickThread>> threads;
    for (int round = 0; round < 5; ++round) {
        // At most 40 threads exist at a time, as each round is joined and cleared; early ones end
        // while later ones start.
        for (int i = 0; i < 40; ++i) {
            threads.push_back(std::make_unique<QuickThread>());
            threads.back()->Start();
        }
        for (auto& thread : threads)
            EXPECT_EQ(thread->StopAndWait(), hc::kWaitSignalled);
        threads.clear();
    }
    EXPECT_EQ(hc::Thread::GetRunningCount(), before);
}

namespace {

class CountingThread : public hc::Thread {
public:
    void Run() override
    {
        while (!ShouldStop()) {
            ++count;
            std::this_thread::yield();
        }
    }
    std::atomic<uint64_t> count{0};
};

} // namespace

TEST(ThreadTest, SuspendHoldsTheOtherThreads)
{
    CountingThread a;
    CountingThread b;
    a.Start();
    b.Start();
    // Both threads must be counting and have their ids before the suspend: b's id names the exempt
    // thread, and a count stuck at zero would prove nothing.
    ASSERT_TRUE(Eventually(
        [&] { return a.count.load() != 0 && b.count.load() != 0 && a.GetThreadId() != 0 && b.GetThreadId() != 0; }));
    hc::Thread::SuspendAllThreadsExcept(b.GetThreadId());
    // Read once the suspend has returned; the exact comparison below requires that a has already
    // stopped by then.
    const uint64_t held = a.count.load();
    // The exempt thread goes on: let it do a good deal of work, however
    // long that takes on a loaded machine (each turn yields, and beside a
    // load on every core a yield gives the processor away for a whole
    // slice), then look at the held one.
    const uint64_t runningBefore = b.count.load();
    EXPECT_TRUE(Eventually([&] { return b.count.load() >= runningBefore + 200; }, 60000));
    EXPECT_EQ(a.count.load(), held);
    // Destruction resumes and joins the suspended thread.
}

namespace {
struct FlagState {
    std::atomic<bool> called{false};
    hc::Event destroyed;
};
struct FlagFunctor : hc::Functor {
    explicit FlagFunctor(std::shared_ptr<FlagState> state) : state(std::move(state)) {}
    // The destructor body runs before the members are released, so state is still valid here. The
    // test's own copy keeps the event alive after the functor has gone.
    ~FlagFunctor() override { state->destroyed.Set(); }
    void Call() override { state->called = true; }
    std::shared_ptr<FlagState> state;
};
} // namespace

TEST(ThreadTest, RunFunctorCallsOnceThenDeletes)
{
    const auto state = std::make_shared<FlagState>();
    // The raw functor is handed over and deleted by the callee. Waiting for its destruction before
    // reading called means that no call can still be pending.
    ASSERT_TRUE(hc::Thread::RunFunctor(new FlagFunctor(state)));
    ASSERT_TRUE(WaitFor(state->destroyed));
    EXPECT_TRUE(state->called.load());
}

namespace {
void StartTwice()
{
    QuickThread thread;
    thread.Start();
    thread.Start();
}
class BlockedThread : public hc::Thread {
public:
    explicit BlockedThread(hc::Event* release) : m_release(release) {}
    void Run() override { WaitFor(*m_release); }

private:
    // Not owned: the event must outlive the thread, which is why StartTooManyThreads declares it
    // before the vector.
    hc::Event* m_release;
};
void StartTooManyThreads()
{
    hc::Event release;
    std::vector<std::unique_ptr<BlockedThread>> threads;
    // The <= makes one thread more than the limit. The event is never set, so the earlier ones
    // stay blocked and keep their places.
    for (uint32_t i = 0; i <= hc::Thread::kMaxRunningThreads; ++i) {
        threads.push_back(std::make_unique<BlockedThread>(&release));
        threads.back()->Start();
    }
    // The 257th thread stops the process as it begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(hc::probes::kTestWaitMs));
    // Reached only if the limit did not stop the process during the sleep. _Exit skips the
    // destructors, which would first have to join the blocked threads.
    std::_Exit(4);
}
} // namespace

TEST(ThreadDeathTest, SecondStartAndTooManyThreadsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartTwice(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    EXPECT_EXIT(StartTooManyThreads(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
}
