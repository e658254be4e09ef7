/*
 * Passes jobs from any thread to a set of workers through one deque. PushJob appends and kicks; a
 * worker in Work takes the front command, lays out its scratch memory and runs the job with the
 * lock released. lock_ guards the deque, running_, pending_ and stop_. Only the record's address
 * is queued, so the record must live until it has run.
 */
#include "core/JobQueue.h"

#include <cstdlib>

#include "core/Job.h"

JobCommandQueue::JobCommandQueue(uint32_t workers) {
    for (uint32_t i = 0; i < (workers ? workers : 1); ++i) workers_.emplace_back([this] { Work(); });
}

JobCommandQueue::~JobCommandQueue() {
    {
        // Under the lock, so that a worker about to sleep cannot miss the change.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

bool JobCommandQueue::PushJob(JobRecord* job) {
    const auto word = reinterpret_cast<uintptr_t>(job);
    if (!job || (word & 7) != 0) return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        commands_.push_back(word);
    }
    Kick();
    return true;
}

bool JobCommandQueue::Kick() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // pending_ holds from a kick until the last command is taken; jobs added meanwhile need no
        // wake, as workers check the deque before sleeping.
        if (pending_ || commands_.empty()) return false;
        pending_ = true;
    }
    wake_.notify_all();
    return true;
}

void JobCommandQueue::WaitIdle() {
    std::unique_lock<std::mutex> hold(lock_);
    // The deque is already empty while the last job runs, hence running_. A job that calls this on
    // its own queue waits for itself.
    idle_.wait(hold, [this] { return commands_.empty() && running_ == 0; });
}

void JobCommandQueue::Work() {
    // Scratch memory of this worker, grown to the largest job's need.
    struct Scratch {
        uint8_t* p = nullptr;
        uint32_t size = 0;
        ~Scratch() { std::free(p); }
        bool Fit(uint32_t need) {
            if (need <= size) return true;
            void* q = std::aligned_alloc(16, (size_t(need) + 15) & ~size_t(15));
            if (!q) return false;
            // Nothing is copied over: scratch contents do not carry from job to job.
            std::free(p);
            p = static_cast<uint8_t*>(q);
            size = need;
            return true;
        }
    } scratch;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stop_ || !commands_.empty(); });
        if (commands_.empty()) {
            if (stop_) return;
            continue;
        }
        auto* job = reinterpret_cast<JobRecord*>(commands_.front() & ~uintptr_t(7));
        commands_.pop_front();
        if (commands_.empty()) pending_ = false;
        // Counted under the same hold as the pop, or WaitIdle could return before the job ran.
        ++running_;
        hold.unlock();
        uint32_t need = 0;
        // Sizes 20 and 40 need 32 + 48 = 80 bytes, the second range starting at 32; the loop below
        // must round alike.
        for (uint32_t i = 0; i < job->ScratchCount(); ++i) need += (job->Scratch(i).size + 15) & ~15u;
        // Without memory the procedure finds its scratch slots empty.
        const bool fits = scratch.Fit(need);
        uint32_t at = 0;
        for (uint32_t i = 0; i < job->ScratchCount(); ++i) {
            job->Scratch(i).address = fits ? scratch.p + at : nullptr;
            at += (job->Scratch(i).size + 15) & ~15u;
        }
        JOB_RunJob(job);
        hold.lock();
        --running_;
        if (commands_.empty() && running_ == 0) idle_.notify_all();
    }
}

JobCommandQueue& JOB_EngineQueue() {
    static JobCommandQueue queue(JOB_EngineWorkers);
    return queue;
}
