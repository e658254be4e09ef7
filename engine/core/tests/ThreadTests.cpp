/*
 * Tests threads, events, the random generators and the conversion of doubles to integers. The
 * thread tests watch atomic counters or events while a thread runs and check its exit code after
 * the join. Thread loops end when they see the stop request, and a thread that sleeps on an event
 * must also be woken. The random seed is global, so the tests set it before they rely on a
 * sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/FloatConv.h"
#include "core/Random.h"
#include "core/Sys.h"
#include "core/Thread.h"

namespace {

TEST(SysThread, RunsOnlyAfterResumeAndAnswersItsExitCode) {
    // Static, because a lambda passed as a plain function pointer cannot capture locals. ran is
    // cleared below in case the test is repeated in one process.
    static std::atomic<int> ran{0};
    static int argument = 5;
    ran = 0;
    SysThread t;
    ASSERT_TRUE(t.Create([](void* arg) -> uint32_t {
        ran = *static_cast<int*>(arg);
        return 77;
    }, &argument, "JOB_WorkerThread_1", 16384, 2, 1));
    // Gives a thread that wrongly started at once the time to show itself.
    SYS_Sleep(30);
    EXPECT_EQ(ran.load(), 0);  // created suspended
    t.Resume();
    // Join returns what the procedure returned, and the thread has ended by then, so ran is final.
    EXPECT_EQ(t.Join(), 77u);
    EXPECT_EQ(ran.load(), 5);
    EXPECT_FALSE(t.IsCreated());
}

TEST(SysThread, NeverResumedThreadIsStillJoined) {
    // Declared outside the block, because the thread writes to it while the SysThread is being
    // destroyed.
    std::atomic<bool> ran{false};
    {
        SysThread t;
        ASSERT_TRUE(t.Create([](void* arg) -> uint32_t {
            static_cast<std::atomic<bool>*>(arg)->store(true);
            return 0;
        }, &ran, "idle", 0, 3, -1));
    }  // the destructor resumes and joins
    EXPECT_TRUE(ran.load());
}

TEST(SysThread, StartRunsAtOnceUnlessToldToStaySuspendedAndStopsOnItsFlag) {
    struct Shared {
        SysThread thread;
        std::atomic<int> loops{0};
    };
    // The thread finds its own SysThread through the argument, so Shared must outlive the join.
    const SysThread::Procedure poll = [](void* arg) -> uint32_t {
        auto* s = static_cast<Shared*>(arg);
        while (!s->thread.IsStopRequested()) {
            ++s->loops;
            SYS_Sleep(1);
        }
        return 3;
    };
    for (bool staySuspended : {false, true}) {
        Shared s;
        ASSERT_TRUE(s.thread.Start(poll, "Z3D_Render", &s, 0, 3, 0x4000, staySuspended));
        SYS_Sleep(30);
        // One check for both rounds: loops were counted exactly when the thread was not told to
        // stay suspended.
        EXPECT_EQ(s.loops.load() > 0, !staySuspended) << staySuspended;
        if (staySuspended) s.thread.Resume();
        while (s.loops.load() == 0) SYS_Sleep(1);
        // Comes after at least one loop, so the exit code 3 shows that the flag ended a running
        // loop.
        s.thread.RequestStop();
        EXPECT_EQ(s.thread.Join(), 3u);
        s.thread.CloseHandle();
        EXPECT_FALSE(s.thread.IsCreated());
    }
}

class Counter : public EngineThread {
public:
    uint32_t Run() override {
        while (!IsStopRequested()) {
            ++loops;
            SYS_Sleep(1);
        }
        return 12;
    }
    std::atomic<int> loops{0};
};

TEST(EngineThread, StartStopJoinsAndRefusesASecondStart) {
    Counter c;
    EXPECT_EQ(EngineThread::Stop(&c), 0u);  // not running
    ASSERT_TRUE(EngineThread::Start(&c, "DiskAccess::GenericScheduler", 6, 3, 16384));
    EXPECT_TRUE(c.IsRunning());
    // A refused start must leave the running thread alone: its loops go on and its exit code still
    // arrives below.
    EXPECT_FALSE(EngineThread::Start(&c, "again", 0, 3, 0));
    while (c.loops.load() < 3) SYS_Sleep(1);
    EXPECT_EQ(EngineThread::Stop(&c), 12u);
    EXPECT_FALSE(c.IsRunning());
    // It can start again after a stop.
    ASSERT_TRUE(EngineThread::Start(&c, "restart", 0, 3, 0));
    // The stop may come before the first loop; Run then skips the loop and still returns 12.
    EXPECT_EQ(EngineThread::Stop(&c), 12u);
}

// A thread that sleeps on an event until asked to stop: Stop must wake it.
class Sleeper : public EngineThread {
public:
    // Stops here and not in the base class, because by then the events would be destroyed and
    // OnStopRequested would no longer reach this override.
    ~Sleeper() override { Stop(this); }
    uint32_t Run() override {
        started.Set();
        while (!IsStopRequested()) wake.Wait();
        return 4;
    }
    // Manual-reset, so it stays set for a test that starts waiting late. wake resets itself, but
    // keeps a Set that arrives between the check of the flag and the wait.
    SysEvent started{true};
    SysEvent wake{false};

protected:
    // Works only if the stop flag is raised before this call; otherwise the thread could wake, see
    // no request and go back to sleep.
    void OnStopRequested() override { wake.Set(); }
};

TEST(EngineThread, StateFollowsStartAndStopAndStopWakesASleepingThread) {
    Sleeper s;
    EXPECT_EQ(s.GetState(), EngineThread::kStateStopped);
    ASSERT_TRUE(EngineThread::Start(&s, "DiskAccess::GenericScheduler", 6, 3, 16384));
    EXPECT_EQ(s.GetState(), EngineThread::kStateRunning);
    ASSERT_TRUE(s.started.Wait(5000));
    EXPECT_EQ(EngineThread::Stop(&s), 4u);  // would hang without the wake-up
    EXPECT_EQ(s.GetState(), EngineThread::kStateStopped);
}

TEST(SysEvent, CloseReleasesWaitersAndCreateReopens) {
    SysEvent e(true);
    std::atomic<int> released{-1};
    std::thread waiter([&] { released = e.Wait() ? 1 : 0; });
    // Lets the waiter get into its wait first, so that Close has something to release.
    SYS_Sleep(20);
    e.Close();
    waiter.join();
    EXPECT_EQ(released.load(), 0);  // released, not signalled
    EXPECT_FALSE(e.IsOpen());
    e.Set();  // no effect on a closed event
    EXPECT_FALSE(e.Wait(0));
    // Create may change the mode: the event began as manual-reset, and now one Set satisfies a
    // single wait, as the last two checks show.
    e.Create("WakeUp", false);  // auto-reset now
    EXPECT_TRUE(e.IsOpen());
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(uint32_t(-1)));
    EXPECT_FALSE(e.Wait(0));
}

TEST(SysEvent, AutoResetReleasesOneWaiterManualResetAll) {
    SysEvent autoEvent(false, false, "WakeUp");
    EXPECT_FALSE(autoEvent.Wait(10));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));  // reset by the wait

    SysEvent manual(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // It does not matter whether a waiter arrives before or after the Set, since a manual event
    // stays set until Reset.
    for (int i = 0; i < 4; ++i) waiters.emplace_back([&] {
        if (manual.Wait()) ++woken;
    });
    manual.Set();
    for (std::thread& w : waiters) w.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(manual.IsSet());
    manual.Reset();
    EXPECT_FALSE(manual.Wait(5));
}

// Read before any test runs (the seed is constant-initialised).
const uint32_t g_seedAtStart = ENG_RandomSeed;

TEST(Random, FollowsTheClassicRuntimeSequence) {
    ENG_Srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) EXPECT_EQ(ENG_Rand(), e);
    ENG_Srand(1);
    EXPECT_EQ(ENG_Rand(), 41);  // reseeding restarts it
    int high = 0;
    // The seed is fixed, so the maximum is the same in each run. It must reach ENG_RandMax exactly
    // and not pass it.
    for (int i = 0; i < 100000; ++i) high = std::max(high, ENG_Rand());
    EXPECT_EQ(high, ENG_RandMax);

}

TEST(Random, SharedSeedStartsAt42UnderBothNames) {
    // The same address: a change through one name is seen through the other.
    EXPECT_EQ(&MTH_LcgSeed, &ENG_RandomSeed);
    EXPECT_EQ(g_seedAtStart, 42u);
    // Puts the start value back, since other code may have moved the seed by now.
    ENG_RandomSeed = g_seedAtStart;
    EXPECT_EQ(ENG_AdvanceRandomSeed(), 61335u);
    EXPECT_EQ(ENG_AdvanceRandomSeed(), 60760u);
    EXPECT_EQ(MTH_LcgSeed, 60760u);
    ENG_RandomSeed = 0;
    EXPECT_EQ(ENG_AdvanceRandomSeed(), 29573u);
}

TEST(FloatConv, DefinedForEveryInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In C++ a cast of a double that does not fit the integer is undefined, so these results have
    // to be produced on purpose. For signed results trunc answers INT32_MIN when the value does
    // not fit, while clamp goes to the nearer limit and turns NaN into 0.
    const struct {
        double in;
        int32_t trunc, clamp;
        uint32_t utrunc, uclamp;
    } cases[] = {
        {1.9, 1, 1, 1, 1},
        {-1.9, -1, -1, 0xFFFFFFFFu, 0},
        {2147483647.5, 2147483647, 2147483647, 2147483647u, 2147483647u},
        {2147483648.0, INT32_MIN, INT32_MAX, 0x80000000u, 0x80000000u},
        {-2147483648.9, INT32_MIN, INT32_MIN, 0x80000000u, 0},
        {4294967296.0 + 5, INT32_MIN, INT32_MAX, 5u, 0xFFFFFFFFu},
        {1e30, INT32_MIN, INT32_MAX, 0, 0xFFFFFFFFu},
        {nan, INT32_MIN, 0, 0, 0},
        {inf, INT32_MIN, INT32_MAX, 0, 0xFFFFFFFFu},
        {-inf, INT32_MIN, INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FLT_TruncToInt32(c.in), c.trunc) << c.in;
        EXPECT_EQ(FLT_ClampToInt32(c.in), c.clamp) << c.in;
        // The unsigned trunc wraps at 2^32: -1.9 becomes -1 and then 0xFFFFFFFF, and 4294967301
        // becomes 5. The clamp gives 0 and 0xFFFFFFFF for the same inputs.
        EXPECT_EQ(FLT_TruncToUInt32(c.in), c.utrunc) << c.in;
        EXPECT_EQ(FLT_ClampToUInt32(c.in), c.uclamp) << c.in;
    }
    // Halves go to the even neighbour: 2.5 gives 2, not 3, and -3.5 gives -4.
    EXPECT_EQ(FLT_RoundToInt32(2.5), 2);
    EXPECT_EQ(FLT_RoundToInt32(-3.5), -4);
}

}  // namespace
