/*
 * Finds a key by hashing it to a home slot and walking forward, wrapping with mask_, until the key
 * or a free slot turns up. That walk works only while no free slot lies between a key's home and
 * its place, so EraseSlot closes each gap it makes. InsertGrow does the counting and the growing
 * around Insert, which itself leaves count_ alone.
 */
#include "core/IntHashMap.h"

#include <utility>

bool IntHashMap::Init(uint32_t exponent, uint32_t emptyKey) {
    if (exponent > 30 || !slots_.Resize(1u << exponent)) return false;
    exponent_ = exponent;
    mask_ = (1u << exponent) - 1;
    emptyKey_ = emptyKey;
    for (Slot& s : slots_) {
        s.value = nullptr;
        s.key = emptyKey;
    }
    count_ = 0;
    return true;
}

uint32_t IntHashMap::Hash(uint32_t k) {
    uint32_t h = (k << 15) + ~k;
    h ^= h >> 12;
    h *= 5;
    h ^= h >> 4;
    h *= 2057;
    h ^= h >> 16;
    return h;
}

int32_t IntHashMap::Find(uint32_t key) const {
    if (slots_.Empty() || key == emptyKey_) return -1;
    // n ends the walk after mask_ + 1 probes, so a table without a free slot still gives an
    // answer.
    for (uint32_t i = Hash(key) & mask_, n = 0; n <= mask_; i = (i + 1) & mask_, ++n) {
        if (slots_[i].key == key) return int32_t(i);
        if (slots_[i].key == emptyKey_) return -1;
    }
    return -1;
}

void* IntHashMap::Get(uint32_t key) const {
    const int32_t i = Find(key);
    return i < 0 ? nullptr : slots_[uint32_t(i)].value;
}

uint32_t IntHashMap::Insert(uint32_t key, void* value, uint32_t* outSlot) {
    uint32_t i = Hash(key) & mask_;
    while (slots_[i].key != key && slots_[i].key != emptyKey_) i = (i + 1) & mask_;
    if (outSlot) *outSlot = i;
    const bool fresh = slots_[i].key != key;
    slots_[i].key = key;
    slots_[i].value = value;
    return fresh ? 1 : 0;
}

int32_t IntHashMap::InsertGrow(uint32_t key, void* value) {
    if (key == emptyKey_) return -1;  // it would read as a free slot
    if (slots_.Empty() && !Init(6, emptyKey_)) return -1;
    // With 64 slots the table grows once 48 are used (48 * 4 >= 64 * 3), even when the call only
    // replaces a value.
    if (count_ * 4 >= slots_.Count() * 3) {
        IntHashMap bigger;
        if (!bigger.Init(exponent_ + 1, emptyKey_)) return -1;
        // Entries are inserted anew because a wider mask changes their homes; this map stays
        // untouched until the new one is filled.
        for (const Slot& s : slots_)
            if (s.key != emptyKey_) bigger.Insert(s.key, s.value);
        bigger.count_ = count_;
        slots_ = std::move(bigger.slots_);
        exponent_ = bigger.exponent_;
        mask_ = bigger.mask_;
    }
    const uint32_t fresh = Insert(key, value);
    count_ += fresh;
    return int32_t(fresh);
}

void IntHashMap::EraseSlot(uint32_t slot) {
    if (slot > mask_ || slots_[slot].key == emptyKey_) return;
    uint32_t freed = slot;
    slots_[freed].key = emptyKey_;
    slots_[freed].value = nullptr;
    for (uint32_t i = (freed + 1) & mask_; slots_[i].key != emptyKey_; i = (i + 1) & mask_) {
        // With mask 7 and three keys of home 6 in slots 6, 7 and 0, freeing 6 moves slot 7 to 6,
        // then slot 0 to 7, and leaves 0 free.
        const uint32_t home = Hash(slots_[i].key) & mask_;
        // Stays when its home lies cyclically in (freed, i].
        const bool stays = freed < i ? (home > freed && home <= i) : (home > freed || home <= i);
        if (stays) continue;
        slots_[freed] = slots_[i];
        slots_[i].key = emptyKey_;
        slots_[i].value = nullptr;
        freed = i;
    }
    --count_;
}

bool IntHashMap::Erase(uint32_t key) {
    const int32_t i = Find(key);
    if (i < 0) return false;
    EraseSlot(uint32_t(i));
    return true;
}
