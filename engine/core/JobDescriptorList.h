#pragma once

// The free side of a thread's list of job descriptors: descriptors of one
// size side by side, the free ones chained through their first word (the
// index of the next free one; the chain ends at the high-water mark), and
// the chain sorted now and then so that the lowest descriptors are reused
// first.

#include <cstdint>

struct JobDescriptorList {
    static constexpr uint32_t CompactEvery = 50;

    uint8_t* base = nullptr;
    uint32_t stride = 0;      // bytes a descriptor, at least 4
    uint32_t firstFree = 0;
    uint32_t inUse = 0;
    uint32_t highWater = 0;   // descriptors ever handed out
    uint32_t spare = 0;
    uint32_t sorted = 1;      // the free chain ascends

    uint32_t Next(uint32_t index) const;
    void SetNext(uint32_t index, uint32_t next);
};

// Back on the chain's head; a descriptor outside the handed-out ones is
// ignored. The list is compacted whenever the high-water mark less the
// descriptors in use is a multiple of 50.
void JOB_FreeDescriptor(JobDescriptorList& list, void* descriptor);
// Relinks the free chain in ascending order; nothing when it is sorted.
void JOB_CompactFreeList(JobDescriptorList& list);
