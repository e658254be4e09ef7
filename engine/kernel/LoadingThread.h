#pragma once

// The "loading thread" and the engine mutex. Engine code never runs on two
// threads at once: while a background load runs, the loading thread and the
// main thread take turns on the engine mutex. The mutex hands over in the
// order of asking (a ticket lock), so a thread that gives it up and asks
// again always lets a waiting thread in first; neither thread can starve
// the other. Outside a background load there is no mutex and taking,
// releasing or yielding it does nothing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/Thread.h"

// Recursive mutex handed over first come, first served.
class ENG_TurnMutex {
public:
    void Lock();
    void Unlock();
    // Gives the mutex up whatever the depth; answers the depth held (0 when
    // the caller did not hold it).
    int UnlockAll();
    // Takes the mutex again with the depth that UnlockAll answered.
    void Relock(int depth);
    // Gives the mutex up and takes it again behind every waiting thread.
    void Yield();
    bool HeldByCaller();
    // Threads waiting for their turn.
    int Waiting();

private:
    // Both with m_lock held.
    bool OwnedLocked() const;
    void HandOverLocked();

    std::mutex m_lock;
    std::condition_variable m_turn;
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
    std::thread::id m_owner;
    int m_depth = 0;
};

using ENG_LoadingThreadBody = void (*)(void* context);

class LoadingThread {
public:
    // A blocking read that starts after this much time on the loading thread
    // (or that is larger than the byte threshold) gives the turn away.
    static constexpr double TimeSliceSeconds = 0.005;
    static constexpr uint32_t ReadThresholdBytes = 64 * 1024;
    static constexpr uint32_t StackSize = 0x8000;  // SysThread raises it to its safe minimum
    static constexpr int Priority = 3;

    // While held, the loading thread keeps its turn past its time slice.
    void HoldTurn() { m_holdTurn.store(true); }
    void ReleaseTurn() { m_holdTurn.store(false); }
    bool IsHoldingTurn() const { return m_holdTurn.load(); }
    bool IsCurrentThread() const;
    // True between a read hook call that gave the turn away and the call
    // that takes it back.
    bool HasGivenUp() const { return m_givenUpDepth != 0; }

private:
    friend LoadingThread* ENG_StartLoadingThread(ENG_LoadingThreadBody, void*);
    friend void ENG_StopLoadingThread();
    friend int32_t ENG_LoadingThreadReadHook(int32_t, uint32_t);
    friend void ENG_YieldEngineMutex();
    friend void ENG_YieldEngineMutexUnlessGivenUp();
    friend void ENG_SleepWithoutEngineMutex(std::chrono::nanoseconds);
    static uint32_t Main(void* self);

    ENG_LoadingThreadBody m_body = nullptr;
    void* m_context = nullptr;
    std::atomic<bool> m_holdTurn{false};
    SysThread m_thread;
    double m_sliceStart = 0.0;
    int m_givenUpDepth = 0;  // only touched on the loading thread
    std::mutex m_startLock;
    std::condition_variable m_started;
    bool m_running = false;
};

// Creates the engine mutex, starts the loading thread running body(context),
// waits until it runs and then waits for the engine mutex, which the calling
// thread holds on return. Null when a loading thread runs already or the
// thread cannot be started.
LoadingThread* ENG_StartLoadingThread(ENG_LoadingThreadBody body, void* context);
// Joins the loading thread (giving the engine mutex up while waiting), then
// destroys the mutex. Nothing when no loading thread runs.
void ENG_StopLoadingThread();
LoadingThread* ENG_GetLoadingThread();

void ENG_TakeEngineMutex();
void ENG_ReleaseEngineMutex();
void ENG_YieldEngineMutex();
// As ENG_YieldEngineMutex, unless the loading thread's read hook has already
// given the mutex up.
void ENG_YieldEngineMutexUnlessGivenUp();

// Sleeps with the engine mutex given up (wholly, whatever the depth).
void ENG_SleepWithoutEngineMutex(std::chrono::nanoseconds duration);

// The loading thread's read hook (a loa::ReadHook). (1, n) before a blocking
// read: gives the turn away and answers 1 when the time slice is used up or
// n is above the threshold, unless the turn is held; (0, 0) after: takes
// the turn back and starts a new time slice. 0 on any other thread.
int32_t ENG_LoadingThreadReadHook(int32_t begin, uint32_t bytes);
