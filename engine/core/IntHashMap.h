#pragma once

// Open-addressing map from 32-bit keys to pointers with linear probing; a
// chosen key value marks free slots. Erasing shifts the entries that follow
// back, so no tombstones are left.

#include <cstdint>

#include "core/DynArray.h"

class IntHashMap {
public:
    struct Slot {
        void* value;
        uint32_t key;
    };

    // 2^exponent slots, all free; false when the storage cannot be had.
    bool Init(uint32_t exponent, uint32_t emptyKey);
    void Free() { slots_.Free(); count_ = 0; }

    static uint32_t Hash(uint32_t key);
    // Slot of the key, or -1.
    int32_t Find(uint32_t key) const;
    void* Get(uint32_t key) const;
    // Without growth: 1 for a new key, 0 for a replaced value; the slot goes
    // to outSlot. The table must have a free slot.
    uint32_t Insert(uint32_t key, void* value, uint32_t* outSlot = nullptr);
    // Doubles first when three quarters are used; -1 when that fails.
    int32_t InsertGrow(uint32_t key, void* value);
    void EraseSlot(uint32_t slot);
    bool Erase(uint32_t key);

    uint32_t Count() const { return count_; }
    uint32_t SlotCount() const { return slots_.Count(); }
    uint32_t EmptyKey() const { return emptyKey_; }

private:
    uint32_t emptyKey_ = 0;
    DynArray<Slot> slots_;
    uint32_t count_ = 0;
    uint32_t exponent_ = 0;
    uint32_t mask_ = 0;
};
