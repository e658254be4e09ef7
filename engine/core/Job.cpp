#include "core/Job.h"

#include <new>

#include "core/Allocator.h"

JobRecord* JOB_AllocJob(JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch) {
    if (scratch > JobRecord::MaxScratch || uint64_t(values) + inputs + outputs + scratch > JobRecord::MaxSlots)
        return nullptr;
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(JobRecord), 16);
    if (!block) return nullptr;
    auto* job = new (block) JobRecord;
    job->procedure = procedure;
    job->slotCount = uint8_t(values + inputs + outputs + scratch);
    job->firstScratch = uint8_t(inputs);
    job->firstValue = uint8_t(inputs + scratch);
    job->firstOutput = uint8_t(inputs + scratch + values);
    return job;
}

void JOB_FreeJob(JobRecord* job) {
    if (!job) return;
    job->~JobRecord();
    mem::GetAllocator().FreeAligned(job);
}

void JOB_RunJob(JobRecord* job) {
    JobRunRecord run;
    run.job = job;
    if (job->procedure) job->procedure(&run);
    job->status.store(run.result, std::memory_order_release);
}

JobWorkerPool& JOB_GetWorkerPool() {
    static JobWorkerPool pool;
    return pool;
}
