#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Job.h"
#include "core/JobDescriptorList.h"

namespace {

// n descriptors of 16 bytes, all handed out.
struct Descriptors {
    explicit Descriptors(uint32_t n) : bytes(size_t(n) * 16) {
        list.base = bytes.data();
        list.stride = 16;
        list.highWater = n;
        list.inUse = n;
        list.firstFree = n;
    }
    void* At(uint32_t i) { return bytes.data() + size_t(i) * 16; }
    std::vector<uint32_t> Chain() const {
        std::vector<uint32_t> c;
        for (uint32_t i = list.firstFree; i < list.highWater && c.size() <= list.highWater; i = list.Next(i)) c.push_back(i);
        return c;
    }
    std::vector<uint8_t> bytes;
    JobDescriptorList list;
};

TEST(JobDescriptorList, DescendingFreesStaySortedAndAFreeAboveTheHeadUnsorts) {
    Descriptors d(10);
    for (uint32_t i : {7u, 5u, 2u}) JOB_FreeDescriptor(d.list, d.At(i));
    EXPECT_EQ(d.list.sorted, 1u);
    EXPECT_EQ(d.Chain(), (std::vector<uint32_t>{2, 5, 7}));
    JOB_FreeDescriptor(d.list, d.At(9));
    EXPECT_EQ(d.list.sorted, 0u);
    EXPECT_EQ(d.list.inUse, 6u);
    EXPECT_EQ(d.Chain(), (std::vector<uint32_t>{9, 2, 5, 7}));
    JOB_CompactFreeList(d.list);
    EXPECT_EQ(d.Chain(), (std::vector<uint32_t>{2, 5, 7, 9}));
    EXPECT_EQ(d.list.sorted, 1u);
    // Outside the handed-out descriptors, or between two: ignored.
    JOB_FreeDescriptor(d.list, d.bytes.data() + 8);
    JOB_FreeDescriptor(d.list, d.bytes.data() + 16 * 10);
    EXPECT_EQ(d.list.inUse, 6u);
}

TEST(JobDescriptorList, TheListCompactsWhenFreeDescriptorsReachAMultipleOf50) {
    Descriptors d(120);
    // Ascending frees unsort the chain at once; 49 of them leave it unsorted.
    for (uint32_t i = 0; i < 49; ++i) JOB_FreeDescriptor(d.list, d.At(i));
    EXPECT_EQ(d.list.sorted, 0u);
    EXPECT_EQ(d.Chain().front(), 48u);
    JOB_FreeDescriptor(d.list, d.At(100));  // 50 free: compacted
    EXPECT_EQ(d.list.sorted, 1u);
    const std::vector<uint32_t> chain = d.Chain();
    ASSERT_EQ(chain.size(), 50u);
    EXPECT_TRUE(std::is_sorted(chain.begin(), chain.end()));
    EXPECT_EQ(chain.front(), 0u);
    EXPECT_EQ(d.list.Next(100), 120u) << "the chain ends at the high-water mark";
}

TEST(JobDescriptorList, ALoopingChainIsCutAtTheDescriptorCount) {
    Descriptors d(4);
    d.list.firstFree = 1;
    d.list.SetNext(1, 3);
    d.list.SetNext(3, 1);  // a loop
    d.list.sorted = 0;
    JOB_CompactFreeList(d.list);
    EXPECT_EQ(d.list.sorted, 1u);
    EXPECT_EQ(d.Chain(), (std::vector<uint32_t>{1, 3}));
}

void Nothing(JobRunRecord*) {}

// Records come from the calling thread's list, lowest free first, and go
// back to it whichever thread frees them, also after their thread ended.
TEST(ThreadJobList, RecordsAreReusedLowestFirstAndComeBackFromOtherThreads) {
    std::vector<JobRecord*> jobs;
    std::thread([&] {
        for (int i = 0; i < 6; ++i) jobs.push_back(JOB_AllocJob(&Nothing, 1, 1, 1, 0));
        EXPECT_EQ(JOB_ThreadListCounts().inUse, 6u);
        JOB_FreeJob(jobs[4]);
        JOB_FreeJob(jobs[1]);
        JOB_FreeJob(jobs[3]);  // above the head: the chain is unsorted
        // The list was compacted neither by count nor by a reset: the last
        // freed is taken first, then the lowest.
        JobRecord* again = JOB_AllocJob(&Nothing, 0, 0, 0, 0);
        EXPECT_EQ(again, jobs[3]);
        EXPECT_EQ(JOB_AllocJob(&Nothing, 0, 0, 0, 0), jobs[1]);
        EXPECT_EQ(JOB_AllocJob(&Nothing, 0, 0, 0, 0), jobs[4]);
        const JobListCounts counts = JOB_ThreadListCounts();
        EXPECT_EQ(counts.inUse, 6u);
        EXPECT_EQ(counts.highWater, 6u);
        // Freed here while this thread still runs, from another thread.
        std::thread([&] { JOB_FreeJob(jobs[0]); }).join();
        EXPECT_EQ(JOB_ThreadListCounts().inUse, 5u);
        EXPECT_EQ(JOB_AllocJob(&Nothing, 0, 0, 0, 0), jobs[0]);
        EXPECT_EQ(JOB_ThreadListCounts().highWater, 6u);
    }).join();
    // The thread has ended with six records out: each still works and
    // the last free releases its list (the sanitizer sees any fault).
    for (JobRecord* job : jobs) {
        ASSERT_NE(job, nullptr);
        JOB_RunJob(job);
        EXPECT_EQ(job->status.load(), 0u);
    }
    for (JobRecord* job : jobs) JOB_FreeJob(job);
    EXPECT_EQ(JOB_ThreadListCounts().inUse, 0u) << "this thread's list is not touched";
}

TEST(ThreadJobList, AFullListFallsBackToTheAllocatorAndAResetSortsTheChain) {
    std::thread([] {
        std::vector<JobRecord*> jobs;
        JobRecord* outside = nullptr;
        while (!outside && jobs.size() < 100000) {
            JobRecord* j = JOB_AllocJob(&Nothing, 0, 0, 0, 0);
            ASSERT_NE(j, nullptr);
            if (j->owner) jobs.push_back(j);
            else outside = j;
        }
        const uint32_t capacity = uint32_t(jobs.size());
        ASSERT_GT(capacity, 100u);
        EXPECT_EQ(JOB_ThreadListCounts().highWater, capacity);
        EXPECT_EQ(JOB_ThreadListCounts().inUse, capacity) << "the record past the list's end is not counted";
        JOB_FreeJob(outside);
        for (size_t i = 0; i < jobs.size(); i += 2) JOB_FreeJob(jobs[i]);
        for (size_t i = 1; i < jobs.size(); i += 2) JOB_FreeJob(jobs[i]);
        EXPECT_EQ(JOB_ThreadListCounts().inUse, 0u);
        // All free: the chain was sorted, so the first descriptor comes first.
        EXPECT_EQ(JOB_AllocJob(&Nothing, 0, 0, 0, 0), jobs[0]);
        EXPECT_EQ(JOB_AllocJob(&Nothing, 0, 0, 0, 0), jobs[1]);
        JOB_FreeJob(jobs[0]);
        JOB_FreeJob(jobs[1]);
    }).join();
}

}  // namespace
