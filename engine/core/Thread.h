#pragma once
// Threads, events and engine threads over pthreads. Priority levels and the
// ideal processor are applied best effort (a lower priority is honoured,
// a higher one needs privileges; the processor is a hint and never pins).

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Priority levels 0 (lowest) to 6 (highest); 3 is normal.
constexpr int SYS_PriorityLowest = 0;
constexpr int SYS_PriorityNormal = 3;
constexpr int SYS_PriorityHighest = 6;

class SysThread {
public:
    using Procedure = uint32_t (*)(void* argument);

    SysThread() = default;
    // Joins a thread that is still running.
    ~SysThread();
    SysThread(const SysThread&) = delete;
    SysThread& operator=(const SysThread&) = delete;

    // Creates the thread suspended: the procedure runs only after Resume.
    // stackSize 0 takes the default; small sizes are raised to a safe minimum.
    bool Create(Procedure procedure, void* argument, const char* name, uint32_t stackSize = 0,
                int priority = SYS_PriorityNormal, int idealProcessor = -1);
    // Create, then Resume unless staySuspended.
    bool Start(Procedure procedure, const char* name, void* parameter, int idealProcessor, int priority,
               uint32_t stackSize, bool staySuspended);
    bool SetPriority(int priority);       // best effort; false when not applied
    void SetIdealProcessor(int processor) { idealProcessor_ = processor; }
    int GetIdealProcessor() const { return idealProcessor_; }
    void Resume();
    // Waits for the end (no time-out); answers the procedure's exit code.
    uint32_t Join();
    // Ends the use of the thread object: a thread not yet joined is joined
    // first (no thread is left running unowned).
    void CloseHandle();
    // The stop flag that a thread procedure polls.
    void RequestStop() { stopRequested_.store(true, std::memory_order_release); }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    // True once created and not yet joined.
    bool IsCreated() const { return created_; }
    bool HasFinished() const { return finished_.load(); }
    const char* GetName() const { return name_; }

private:
    static void* Entry(void* self);

    pthread_t thread_{};
    Procedure procedure_ = nullptr;
    void* argument_ = nullptr;
    int priority_ = SYS_PriorityNormal;
    int idealProcessor_ = -1;
    bool created_ = false;
    bool resumed_ = false;
    uint32_t exitCode_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopRequested_{false};
    std::mutex mutex_;
    std::condition_variable resumeSignal_;
    char name_[64] = {};
};

class SysEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    // Auto-reset events release one waiter per Set and reset themselves.
    explicit SysEvent(bool manualReset = false, bool initialState = false, const char* name = nullptr);
    SysEvent(const SysEvent&) = delete;
    SysEvent& operator=(const SysEvent&) = delete;

    // (Re)opens the event, not signalled; the name is only kept for
    // diagnostics.
    void Create(const char* name, bool manualReset);
    // Closes the event: waiters are released with false, later waits answer
    // false at once and Set does nothing until Create.
    void Close();
    bool IsOpen() const;

    void Set();
    void Reset();
    // True when signalled within the time-out (milliseconds; kInfinite or
    // -1 waits for ever).
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;
    const char* GetName() const { return name_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool manualReset_;
    bool state_;
    bool closed_ = false;
    char name_[64] = {};
};

// Base of the engine's background threads: Start runs Run() on a new
// SysThread; Stop asks it to end, joins it and frees the thread. A derived
// class calls Stop in its own destructor (or earlier): the base destructor
// stops a thread still running, but by then the derived part is gone.
class EngineThread {
public:
    virtual ~EngineThread();
    virtual uint32_t Run() = 0;

    // States (GetState).
    static constexpr int kStateStopped = 0;
    static constexpr int kStateRunning = 1;
    static constexpr int kStateStopRequested = 3;

    // False when already running (a thread object exists).
    static bool Start(EngineThread* thread, const char* name, int idealProcessor, int priority, uint32_t stackSize);
    // Marks stop requested, calls OnStopRequested, joins without time-out,
    // frees the thread object; answers the exit code (0 when not running).
    static uint32_t Stop(EngineThread* thread);

    bool IsRunning() const { return sysThread_ != nullptr; }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    int GetState() const { return state_.load(std::memory_order_acquire); }

protected:
    // Called by Stop after the stop request, before the join: a thread that
    // sleeps on an event wakes itself here. Does nothing in the base.
    virtual void OnStopRequested() {}

    std::atomic<bool> stopRequested_{false};

private:
    static uint32_t Trampoline(void* self);
    SysThread* sysThread_ = nullptr;
    std::atomic<int> state_{kStateStopped};
};
