/*
 * Pushes freed descriptors on the head of an index chain and relinks that chain in ascending order
 * from time to time. Nothing here locks, so the caller must hold the lock that guards the list, as
 * JOB_FreeJob does.
 */
#include "core/JobDescriptorList.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint32_t JobDescriptorList::Next(uint32_t index) const {
    uint32_t next;
    // memcpy, because these bytes otherwise belong to an object of another type.
    std::memcpy(&next, base + size_t(index) * stride, 4);
    return next;
}

void JobDescriptorList::SetNext(uint32_t index, uint32_t next) { std::memcpy(base + size_t(index) * stride, &next, 4); }

void JOB_FreeDescriptor(JobDescriptorList& list, void* descriptor) {
    auto* d = static_cast<uint8_t*>(descriptor);
    if (!list.base || list.stride < 4 || d < list.base) return;
    const size_t offset = size_t(d - list.base);
    if (offset % list.stride != 0 || offset / list.stride >= list.highWater || list.inUse == 0) return;
    const uint32_t index = uint32_t(offset / list.stride);
    // With a chain 3, 5, freeing 1 keeps it ascending and freeing 7 does not. An empty chain has
    // firstFree at the mark, above any index.
    list.sorted = list.sorted && index < list.firstFree;
    list.SetNext(index, list.firstFree);
    list.firstFree = index;
    --list.inUse;
    if ((list.highWater - list.inUse) % JobDescriptorList::CompactEvery == 0) JOB_CompactFreeList(list);
}

void JOB_CompactFreeList(JobDescriptorList& list) {
    if (list.sorted) return;
    std::vector<uint16_t> chain;
    // A chain longer than the descriptors handed out loops: stop there.
    for (uint32_t i = list.firstFree; i < list.highWater && chain.size() < list.highWater; i = list.Next(i))
        chain.push_back(uint16_t(i));
    std::sort(chain.begin(), chain.end());
    chain.erase(std::unique(chain.begin(), chain.end()), chain.end());
    // A chain 7, 2, 5 under a mark of 9 becomes 2, 5, 7 and ends with 9.
    list.firstFree = chain.empty() ? list.highWater : chain[0];
    for (size_t i = 0; i < chain.size(); ++i)
        list.SetNext(chain[i], i + 1 < chain.size() ? chain[i + 1] : list.highWater);
    list.sorted = 1;
}
