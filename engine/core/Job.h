#pragma once

// Job records of the job system: a procedure and up to ten parameter
// slots (address and size), ordered input ranges, scratch ranges, value
// slots, output ranges. A worker runs a job by calling its procedure with a
// run record; the run record's result word becomes the job's status word.

#include <atomic>
#include <cstdint>

#include "core/Thread.h"

struct JobRecord;

struct JobRunRecord {
    JobRecord* job = nullptr;
    uint32_t result = 0;
};

using JobProcedure = void (*)(JobRunRecord* run);

struct JobSlot {
    void* address = nullptr;  // a value slot holds its value here
    uint32_t size = 0;
};

struct JobRecord {
    static constexpr uint32_t MaxSlots = 10;
    static constexpr uint32_t MaxScratch = 4;

    JobProcedure procedure = nullptr;
    JobSlot slots[MaxSlots];
    uint8_t slotCount = 0;
    uint8_t firstScratch = 0;
    uint8_t firstValue = 0;
    uint8_t firstOutput = 0;
    // Written by the worker when the procedure returned (release); readers
    // on other threads load it with acquire.
    std::atomic<uint32_t> status{0};
    // The thread job list the record was taken from; null for a record in
    // storage its caller holds or from the allocator.
    void* owner = nullptr;

    JobSlot& Input(uint32_t i) { return slots[i]; }
    JobSlot& Scratch(uint32_t i) { return slots[firstScratch + i]; }
    JobSlot& Value(uint32_t i) { return slots[firstValue + i]; }
    JobSlot& Output(uint32_t i) { return slots[firstOutput + i]; }
    uint32_t ScratchCount() const { return uint32_t(firstValue - firstScratch); }
};

// A record for these counts (slots laid out inputs, scratch, values,
// outputs) from the calling thread's job list (the lowest free descriptor
// or the next never used one; the allocator once the list is full); null
// when they need more than nine slots in all (one stays for the list's
// own use) or more than four scratch ranges.
JobRecord* JOB_AllocJob(JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch);
// The same record built in storage the caller holds (a record pool), or
// null, nothing built, for counts JOB_AllocJob refuses.
JobRecord* JOB_InitJob(void* storage, JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs,
                       uint32_t scratch);
// Back to the list the record came from, whichever thread frees it: a
// worker or the main thread often frees what a loading thread allocated.
void JOB_FreeJob(JobRecord* job);
// The calling thread's job list: descriptors in use and ever handed out.
struct JobListCounts {
    uint32_t inUse = 0;
    uint32_t highWater = 0;
};
JobListCounts JOB_ThreadListCounts();
// What a worker does with a job: the procedure, then its result as status.
void JOB_RunJob(JobRecord* job);

// The job workers' completion events: one auto-reset event per worker slot.
// A signal command in a job queue runs an event job (its first value slot
// holds the event) that sets one of them.
class JobWorkerPool {
public:
    static constexpr uint32_t SlotCount = 8;
    SysEvent& CompletionEvent(uint32_t index) { return events_[index]; }
    // Waits without time-out.
    void WaitEvent(uint32_t index) { events_[index].Wait(SysEvent::kInfinite); }

private:
    SysEvent events_[SlotCount];
};

JobWorkerPool& JOB_GetWorkerPool();
