#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kernel/LoadingThread.h"

namespace {

// Shared by the two threads; plain fields on purpose: only the holder of the
// engine mutex may touch them.
struct Turns {
    int loading = 0;
    int main = 0;
    int maxLead = 0;  // largest count difference seen while both ran
    bool inside = false;
    bool overlap = false;
    std::atomic<bool> loadingDone{false};
    std::atomic<int> mainSeen{0};  // the main count, for a thread without the mutex
    int rounds = 0;
    int readsGivenAway = 0;
    int mainRunsDuringReads = 0;
};

void Enter(Turns& t) {
    if (t.inside) t.overlap = true;
    t.inside = true;
}
void Leave(Turns& t) { t.inside = false; }

void YieldingBody(void* context) {
    auto& t = *static_cast<Turns*>(context);
    // Start-up takes the mutex after the loading thread runs; count from the
    // main thread's first turn on.
    while (t.main == 0) ENG_YieldEngineMutex();
    for (int i = 0; i < t.rounds; ++i) {
        Enter(t);
        ++t.loading;
        t.maxLead = std::max(t.maxLead, std::abs(t.loading - t.main));
        Leave(t);
        ENG_YieldEngineMutex();
    }
    t.loadingDone = true;
}

// The main thread's side: work one turn, give the mutex up, until the
// loading thread is done.
void MainTurns(Turns& t) {
    while (!t.loadingDone) {
        Enter(t);
        ++t.main;
        t.mainSeen = t.main;
        t.maxLead = std::max(t.maxLead, std::abs(t.loading - t.main));
        Leave(t);
        ENG_YieldEngineMutex();
    }
}

TEST(LoadingThread, YieldsHandTheMutexOverInTurnsSoNeitherThreadStarves) {
    Turns t;
    t.rounds = 3000;
    ASSERT_NE(ENG_StartLoadingThread(&YieldingBody, &t), nullptr);
    MainTurns(t);
    ENG_StopLoadingThread();
    EXPECT_FALSE(t.overlap) << "both threads ran engine code at once";
    EXPECT_EQ(t.loading, 3000);
    EXPECT_GE(t.main, 2990);
    EXPECT_LE(t.maxLead, 2) << "one thread ran many turns while the other waited";
    EXPECT_EQ(ENG_GetLoadingThread(), nullptr);
}

void ReadingBody(void* context) {
    auto& t = *static_cast<Turns*>(context);
    for (int i = 0; i < t.rounds; ++i) {
        int mainBefore = t.main;
        int32_t gaveAway = ENG_LoadingThreadReadHook(1, 1u << 20);
        if (gaveAway != 0) {
            ++t.readsGivenAway;
            // The blocking read: long enough for the main thread to work
            // when the turn really was given away.
            for (int wait = 0; wait < 2000 && t.mainSeen.load() == mainBefore; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ENG_LoadingThreadReadHook(0, 0);
        }
        Enter(t);
        if (t.main != mainBefore) ++t.mainRunsDuringReads;
        ++t.loading;
        Leave(t);
    }
    t.loadingDone = true;
}

TEST(LoadingThread, LargeReadsGiveTheTurnToTheMainThread) {
    Turns t;
    t.rounds = 200;
    ASSERT_NE(ENG_StartLoadingThread(&ReadingBody, &t), nullptr);
    EXPECT_EQ(ENG_LoadingThreadReadHook(1, 1u << 20), 0) << "the hook does nothing on other threads";
    MainTurns(t);
    ENG_StopLoadingThread();
    EXPECT_FALSE(t.overlap);
    EXPECT_EQ(t.readsGivenAway, 200);
    EXPECT_EQ(t.mainRunsDuringReads, 200) << "the main thread got a turn during every read";
}

void HoldingBody(void* context) {
    ENG_GetLoadingThread()->HoldTurn();
    ReadingBody(context);
    ENG_GetLoadingThread()->ReleaseTurn();
}

TEST(LoadingThread, AHeldTurnIsKeptThroughReads) {
    Turns t;
    t.rounds = 50;
    ASSERT_NE(ENG_StartLoadingThread(&HoldingBody, &t), nullptr);
    MainTurns(t);
    ENG_StopLoadingThread();
    EXPECT_EQ(t.readsGivenAway, 0);
    EXPECT_EQ(t.mainRunsDuringReads, 0);
}

void SmallReadsBody(void* context) {
    auto& t = *static_cast<Turns*>(context);
    // Small reads keep the turn until the time slice is used up.
    auto start = std::chrono::steady_clock::now();
    int32_t first = ENG_LoadingThreadReadHook(1, 16);
    if (first != 0) ENG_LoadingThreadReadHook(0, 0);
    t.readsGivenAway += first;
    while (std::chrono::steady_clock::now() - start <
           std::chrono::duration<double>(LoadingThread::TimeSliceSeconds * 2)) {
    }
    int32_t late = ENG_LoadingThreadReadHook(1, 16);
    if (late != 0) {
        ENG_LoadingThreadReadHook(0, 0);
        ++t.loading;  // only with the turn taken back: the main thread reads it
    }
    t.loadingDone = true;
}

TEST(LoadingThread, SmallReadsGiveTheTurnAwayOnlyOnceTheTimeSliceIsUsed) {
    Turns t;
    ASSERT_NE(ENG_StartLoadingThread(&SmallReadsBody, &t), nullptr);
    MainTurns(t);
    ENG_StopLoadingThread();
    EXPECT_EQ(t.readsGivenAway, 0) << "a fresh slice keeps the turn";
    EXPECT_EQ(t.loading, 1) << "a used slice gives it away";
}

TEST(TurnMutex, IsRecursiveAndAYieldKeepsTheDepth) {
    ENG_TurnMutex m;
    m.Lock();
    m.Lock();
    std::atomic<int> entered{0};
    std::thread other([&] {
        m.Lock();
        ++entered;
        m.Unlock();
    });
    while (m.Waiting() == 0) std::this_thread::yield();
    m.Unlock();
    EXPECT_EQ(entered.load(), 0) << "one level of two given up: still held";
    m.Lock();
    m.Yield();
    EXPECT_EQ(entered.load(), 1) << "a yield lets the waiting thread in first";
    EXPECT_TRUE(m.HeldByCaller());
    EXPECT_EQ(m.UnlockAll(), 2) << "the yield kept the depth";
    EXPECT_FALSE(m.HeldByCaller());
    other.join();
    m.Unlock();  // not held: nothing
    EXPECT_EQ(m.UnlockAll(), 0);
}

struct StartSteps {
    std::atomic<bool> beforeYield{false};
    std::atomic<bool> starterReturned{false};
    std::atomic<bool> afterYield{false};
};

// Gives turns away until the starter has returned; a yield with nobody
// waiting keeps the turn.
void YieldUntilStartedBody(void* context) {
    auto& s = *static_cast<StartSteps*>(context);
    s.beforeYield = true;
    while (!s.starterReturned) ENG_YieldEngineMutex();
    s.afterYield = true;
}

// The starter waits until the loading thread runs and then for the mutex:
// it returns only after the loading thread has given a turn away, and holds
// the mutex from then on.
TEST(LoadingThread, StartReturnsHoldingTheMutexAfterTheLoadingThreadsFirstTurn) {
    StartSteps s;
    ASSERT_NE(ENG_StartLoadingThread(&YieldUntilStartedBody, &s), nullptr);
    EXPECT_TRUE(s.beforeYield.load()) << "the starter returned before the loading thread's turn";
    s.starterReturned = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(s.afterYield.load()) << "the loading thread ran while the starter held the mutex";
    ENG_StopLoadingThread();
    EXPECT_TRUE(s.afterYield.load());
}

void Nothing(void*) {}

TEST(LoadingThread, OnlyOneRunsAtATimeAndNoMutexOutsideABackgroundLoad) {
    // Without a loading thread the calls do nothing and never block.
    ENG_TakeEngineMutex();
    ENG_YieldEngineMutex();
    ENG_ReleaseEngineMutex();
    ENG_StopLoadingThread();

    ASSERT_NE(ENG_StartLoadingThread(&Nothing, nullptr), nullptr);
    EXPECT_EQ(ENG_StartLoadingThread(&Nothing, nullptr), nullptr);
    ENG_StopLoadingThread();
    EXPECT_EQ(ENG_StartLoadingThread(nullptr, nullptr), nullptr);
}

}  // namespace
