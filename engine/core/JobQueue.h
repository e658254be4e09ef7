#pragma once

// The job workers' command queue: any thread appends jobs, the worker
// threads run them in the order they were appended, each job with the
// worker's own scratch memory in its scratch slots. A job's status word is
// its procedure's result once it has run (a pose job answers 1); a
// worker short of memory runs it with its scratch slots empty.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct JobRecord;

class JobCommandQueue {
public:
    explicit JobCommandQueue(uint32_t workers);
    // Runs what is queued, then ends the workers.
    ~JobCommandQueue();
    JobCommandQueue(const JobCommandQueue&) = delete;
    JobCommandQueue& operator=(const JobCommandQueue&) = delete;

    // Appends one job command (the record's address, 8-aligned) and kicks;
    // false for a null or misaligned record.
    bool PushJob(JobRecord* job);
    // Wakes the workers when the queue was idle; false when they were
    // already at work.
    bool Kick();
    // Until every job appended before the call has run.
    void WaitIdle();

private:
    void Work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<uintptr_t> commands_;
    uint32_t running_ = 0;
    bool pending_ = false;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// The engine's queue, with JOB_EngineWorkers workers, made on first use.
constexpr uint32_t JOB_EngineWorkers = 2;
JobCommandQueue& JOB_EngineQueue();
