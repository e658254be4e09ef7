#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
