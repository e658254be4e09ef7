#include "core/Job.h"

#include <new>

#include "core/Allocator.h"

namespace {
bool CountsFit(uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch) {
    return scratch <= JobRecord::MaxScratch && uint64_t(values) + inputs + outputs + scratch + 1 <= JobRecord::MaxSlots;
}
}  // namespace

JobRecord* JOB_InitJob(void* storage, JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs,
                       uint32_t scratch) {
    if (!storage || !CountsFit(values, inputs, outputs, scratch)) return nullptr;
    auto* job = new (storage) JobRecord;
    job->procedure = procedure;
    job->slotCount = uint8_t(values + inputs + outputs + scratch);
    job->firstScratch = uint8_t(inputs);
    job->firstValue = uint8_t(inputs + scratch);
    job->firstOutput = uint8_t(inputs + scratch + values);
    return job;
}

JobRecord* JOB_AllocJob(JobProcedure procedure, uint32_t values, uint32_t inputs, uint32_t outputs, uint32_t scratch) {
    if (!CountsFit(values, inputs, outputs, scratch)) return nullptr;
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(JobRecord), 16);
    if (!block) return nullptr;
    return JOB_InitJob(block, procedure, values, inputs, outputs, scratch);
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
