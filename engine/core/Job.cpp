/*
 * Hands out job records from a block of descriptors owned by the calling thread, and from the
 * allocator when that block is full or could not be had. JOB_AllocJob notes the list in the
 * record's owner, and JOB_FreeJob follows it to put the descriptor back from whichever thread it
 * runs on. Each list's lock guards its chain and counters.
 */
#include "core/Job.h"

#include <mutex>
#include <new>

#include "core/Allocator.h"
#include "core/JobDescriptorList.h"

namespace {
bool CountsFit(uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch) {
    // The 64-bit sum keeps huge counts from wrapping to a small total. 3 values, 4 inputs and 2
    // outputs come to 10 with the extra one and pass; one more is refused.
    return scratch <= JobRecord::MaxScratch && uint64_t(values) + inputs + outputs + scratch + 1 <= JobRecord::MaxSlots;
}

constexpr uint32_t kListCapacity = 2048;
// Rounded up to 16 so that every descriptor keeps the alignment of the base.
constexpr uint32_t kStride = uint32_t((sizeof(JobRecord) + 15) & ~size_t(15));

// A thread's job descriptors. Records freed on another thread come back
// here under the lock; a list whose thread has ended goes with its last
// record.
struct ThreadJobList {
    std::mutex lock;
    JobDescriptorList list;
    bool orphaned = false;

    ThreadJobList() {
        list.base = static_cast<uint8_t*>(mem::GetAllocator().TryAllocAligned(size_t(kListCapacity) * kStride, 16));
        list.stride = kStride;
    }
    ~ThreadJobList() {
        if (list.base) mem::GetAllocator().FreeAligned(list.base);
    }
    ThreadJobList(const ThreadJobList&) = delete;
    ThreadJobList& operator=(const ThreadJobList&) = delete;
};

struct ThreadJobContext {
    ThreadJobList* jobs = nullptr;

    ThreadJobList& List() {
        if (!jobs) jobs = new ThreadJobList;
        return *jobs;
    }
    // orphaned is set and inUse read under one hold of the lock, as in JOB_FreeJob, so just one of
    // the two sees the list both orphaned and empty and deletes it. The delete waits until the
    // lock is released, since the mutex is part of the list.
    ~ThreadJobContext() {
        if (!jobs) return;
        bool last;
        {
            std::lock_guard<std::mutex> hold(jobs->lock);
            jobs->orphaned = true;
            last = jobs->list.inUse == 0;
        }
        if (last) delete jobs;
    }
};

thread_local ThreadJobContext t_jobContext;

void* TakeDescriptor(ThreadJobList& jobs) {
    JobDescriptorList& list = jobs.list;
    if (!list.base) return nullptr;
    std::lock_guard<std::mutex> hold(jobs.lock);
    uint32_t index = list.firstFree;
    if (index < list.highWater) {
        // The link lies in the descriptor's first word, so it is read before a record is built
        // over it.
        list.firstFree = list.Next(index);
    } else if (list.highWater < kListCapacity) {
        // The mark rises only while the chain is empty, so no stored link still holds the old mark
        // as its end.
        index = list.highWater++;
        list.firstFree = list.highWater;
    } else {
        return nullptr;
    }
    ++list.inUse;
    return list.base + size_t(index) * list.stride;
}
}  // namespace

JobRecord* JOB_InitJob(void* storage, JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs,
                       uint32_t scratch) {
    if (!storage || !CountsFit(values, inputs, outputs, scratch)) return nullptr;
    // owner stays null here, and JOB_FreeJob gives such a record's memory to the allocator, which
    // suits only storage that came from there.
    auto* job = new (storage) JobRecord;
    job->procedure = procedure;
    job->slotCount = uint8_t(values + inputs + outputs + scratch);
    // For 2 values, 3 inputs, 1 output and 1 scratch range: scratch starts at 3, values at 4,
    // outputs at 6, and slotCount is 7.
    job->firstScratch = uint8_t(inputs);
    job->firstValue = uint8_t(inputs + scratch);
    job->firstOutput = uint8_t(inputs + scratch + values);
    return job;
}

JobRecord* JOB_AllocJob(JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch) {
    // Checked before a descriptor is taken, so JOB_InitJob cannot refuse below and its result
    // needs no test.
    if (!CountsFit(values, inputs, outputs, scratch)) return nullptr;
    ThreadJobList& jobs = t_jobContext.List();
    if (void* descriptor = TakeDescriptor(jobs)) {
        JobRecord* job = JOB_InitJob(descriptor, procedure, values, inputs, outputs, scratch);
        job->owner = &jobs;
        return job;
    }
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(JobRecord), 16);
    if (!block) return nullptr;
    return JOB_InitJob(block, procedure, values, inputs, outputs, scratch);
}

void JOB_FreeJob(JobRecord* job) {
    if (!job) return;
    // Read first: the destructor ends the record, and the free chain's link then overwrites its
    // first bytes.
    auto* jobs = static_cast<ThreadJobList*>(job->owner);
    job->~JobRecord();
    if (!jobs) {
        mem::GetAllocator().FreeAligned(job);
        return;
    }
    bool last;
    {
        std::lock_guard<std::mutex> hold(jobs->lock);
        JOB_FreeDescriptor(jobs->list, job);
        // Every descriptor free: the list is reset, lowest ones first again.
        if (jobs->list.inUse == 0) JOB_CompactFreeList(jobs->list);
        last = jobs->orphaned && jobs->list.inUse == 0;
    }
    if (last) delete jobs;
}

JobListCounts JOB_ThreadListCounts() {
    JobListCounts counts;
    // Read directly rather than through List(), so that asking for counts does not create a list.
    ThreadJobList* jobs = t_jobContext.jobs;
    if (!jobs) return counts;
    std::lock_guard<std::mutex> hold(jobs->lock);
    counts.inUse = jobs->list.inUse;
    counts.highWater = jobs->list.highWater;
    return counts;
}

void JOB_RunJob(JobRecord* job) {
    JobRunRecord run;
    run.job = job;
    if (job->procedure) job->procedure(&run);
    // The last touch of the record here; release makes the procedure's writes visible to a thread
    // that loads the status with acquire. Without a procedure the status is 0.
    job->status.store(run.result, std::memory_order_release);
}

JobWorkerPool& JOB_GetWorkerPool() {
    static JobWorkerPool pool;
    return pool;
}
