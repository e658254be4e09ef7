// The job queue: jobs from several threads run once each on the workers,
// each with scratch memory no other running job shares.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/Job.h"
#include "core/JobQueue.h"

namespace {

// StampJob writes exactly this many bytes, so a job's scratch range must be given this size before
// the job is pushed.
constexpr uint32_t kScratch = 4096;

// Value 0: the job's counter; value 1: its stamp. The scratch is filled
// with the stamp and read back after a pause in which another worker
// would overwrite a shared block.
void StampJob(JobRunRecord* run) {
    JobRecord* job = run->job;
    auto* count = static_cast<std::atomic<uint32_t>*>(job->Value(0).address);
    // The stamp is a small integer carried in the pointer field; it is cast back and not
    // dereferenced.
    const auto stamp = uint8_t(reinterpret_cast<uintptr_t>(job->Value(1).address));
    auto* scratch = static_cast<uint8_t*>(job->Scratch(0).address);
    bool kept = scratch != nullptr;
    if (kept) {
        std::memset(scratch, stamp, kScratch);
        std::this_thread::yield();
        for (uint32_t i = 0; i < kScratch; ++i) kept = kept && scratch[i] == stamp;
    }
    // Relaxed is enough because readers of the count first synchronise through the job's status or
    // WaitIdle.
    count->fetch_add(1, std::memory_order_relaxed);
    // The tests read this back as the record's status: 1 means the stamp survived, 2 that the
    // scratch was missing or overwritten. Neither is 0, which the waiting loop takes as not
    // finished.
    run->result = kept ? 1 : 2;
}

TEST(JobQueue, JobsFromSeveralThreadsRunOnceEachWithScratchOfTheirOwn) {
    constexpr uint32_t kThreads = 4, kPerThread = 200;
    // Sized once up front, since atomics cannot be moved by a growing vector.
    std::vector<std::atomic<uint32_t>> counts(kThreads * kPerThread);
    std::vector<JobRecord*> jobs(counts.size());
    {
        JobCommandQueue queue(3);
        std::vector<std::thread> submitters;
        for (uint32_t t = 0; t < kThreads; ++t)
            submitters.emplace_back([&, t] {
                for (uint32_t k = 0; k < kPerThread; ++k) {
                    // Threads get disjoint index ranges, for example t = 2, k = 5 gives 405, so
                    // they write their elements of jobs without a lock.
                    const uint32_t i = t * kPerThread + k;
                    JobRecord* job = JOB_AllocJob(&StampJob, 2, 0, 0, 1);
                    ASSERT_NE(job, nullptr);
                    job->Value(0).address = &counts[i];
                    // The stamp stays in 1..251 and so fits a byte: i = 250 gives 251 and i = 251
                    // gives 1 again.
                    job->Value(1).address = reinterpret_cast<void*>(uintptr_t(i % 251 + 1));
                    job->Scratch(0).size = kScratch;
                    jobs[i] = job;
                    EXPECT_TRUE(queue.PushJob(job));
                }
            });
        // Joining first puts every push before WaitIdle, so idle then means that all 800 jobs are
        // done.
        for (std::thread& s : submitters) s.join();
        queue.WaitIdle();
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(counts[i].load(), 1u) << i;
            EXPECT_EQ(jobs[i]->status.load(std::memory_order_acquire), 1u) << i;
        }
        EXPECT_FALSE(queue.Kick()) << "nothing left to wake the workers for";
    }
    for (JobRecord* job : jobs) JOB_FreeJob(job);
}

TEST(JobQueue, ANullOrMisalignedRecordIsNoCommand) {
    JobCommandQueue queue(1);
    EXPECT_FALSE(queue.PushJob(nullptr));
    // The alignment makes bytes + 4 certainly misaligned, and the 8 extra bytes keep a whole
    // record's length inside the array from there.
    alignas(16) unsigned char bytes[sizeof(JobRecord) + 8];
    EXPECT_FALSE(queue.PushJob(reinterpret_cast<JobRecord*>(bytes + 4)));
    queue.WaitIdle();
}

TEST(JobQueue, WaitersSeeTheJobsWritesOnceItsStatusIsSet) {
    JobCommandQueue queue(2);
    std::atomic<uint32_t> count{0};
    JobRecord* job = JOB_AllocJob(&StampJob, 2, 0, 0, 1);
    ASSERT_NE(job, nullptr);
    job->Value(0).address = &count;
    job->Value(1).address = reinterpret_cast<void*>(uintptr_t(7));
    job->Scratch(0).size = kScratch;
    // This has to stop the test on failure, as the loop below would otherwise wait for a status
    // that is not coming.
    ASSERT_TRUE(queue.PushJob(job));
    while (job->status.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    EXPECT_EQ(job->status.load(), 1u);
    EXPECT_EQ(count.load(std::memory_order_relaxed), 1u);
    queue.WaitIdle();
    JOB_FreeJob(job);
}

}  // namespace

TEST(JobAlloc, CountsThatLeaveNoSpareSlotOrPassFourScratchRangesAreRefused) {
    struct Row {
        uint32_t values, inputs, outputs, scratch;
        bool made;
    } rows[] = {
        {1, 4, 1, 0, true}, {0, 0, 0, 5, false}, {3, 3, 3, 1, false},
        {2, 3, 3, 1, true}, {0, 0, 0, 4, true},  {0, 9, 0, 0, true}, {0, 10, 0, 0, false},
    };
    // The four counts may add up to 9 at most: 2 + 3 + 3 + 1 is made, 3 + 3 + 3 + 1 is refused.
    // Scratch has its own limit of 4.
    for (const Row& r : rows) {
        JobRecord* job = JOB_AllocJob(&StampJob, r.values, r.inputs, r.outputs, r.scratch);
        EXPECT_EQ(job != nullptr, r.made) << r.values << " " << r.inputs << " " << r.outputs << " " << r.scratch;
        if (!job) continue;
        EXPECT_EQ(job->firstScratch, r.inputs);
        // Slots lie in the order inputs, scratch, values, outputs. The row {2, 3, 3, 1} gives
        // first scratch 3, first value 4 and first output 6.
        EXPECT_EQ(job->firstValue, r.inputs + r.scratch);
        EXPECT_EQ(job->firstOutput, r.inputs + r.scratch + r.values);
        JOB_FreeJob(job);
    }
}
