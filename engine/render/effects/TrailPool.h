#pragma once

// The slot pool the rectangle and skid-mark trails share: a free list
// first, else the next untouched slot; a freed slot that is the highest in
// use gives itself back, any other goes on the free list. Slots carry
// state (1 alive, -1 free), next (the slot expected to follow) and
// nextFree (the free list's link).

#include <cstdint>
#include <vector>

// The slot taken (the pool not full: the caller checks), zeroed; its next
// stored.
template <typename Slot>
uint32_t Z3D_TakeTrailSlot(std::vector<Slot>& slots, uint32_t capacity, uint32_t& used, uint32_t& live,
                           int32_t& freeHead, int32_t first) {
    uint32_t slot;
    int32_t next;
    if (freeHead != -1) {
        slot = uint32_t(freeHead);
        freeHead = slots[slot].nextFree;
        next = first;
    } else {
        slot = used++;
        next = used < capacity ? int32_t(used) : first;
    }
    ++live;
    slots[slot] = Slot{};
    slots[slot].next = next;
    return slot;
}

// False for a slot that is not alive (nothing changed).
template <typename Slot>
bool Z3D_FreeTrailSlot(std::vector<Slot>& slots, uint32_t slot, uint32_t& used, uint32_t& live, int32_t& freeHead,
                       int32_t& first) {
    if (slot >= slots.size() || slots[slot].state != 1) return false;
    Slot& s = slots[slot];
    if (int32_t(slot) == first) first = s.next;
    if (slot + 1 == used) {
        --used;
    } else {
        s.nextFree = freeHead;
        freeHead = int32_t(slot);
    }
    --live;
    s.state = -1;
    return true;
}
