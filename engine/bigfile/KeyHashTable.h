#pragma once
// Open-addressing table from a 32-bit resource key (or an address) to a
// small fixed value. One contiguous slot array, linear probing,
// backward-shift deletion; the empty key (0 or null everywhere in the
// engine) marks a free slot, so it can never be stored or found.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <typename Value, typename Key = uint32_t>
class KeyHashTable {
public:
    // Value words first, key last: the stored slot layouts depend on it.
    struct Slot {
        Value value;
        Key key;
    };
    static_assert(std::is_trivially_copyable_v<Value>, "slots are moved bytewise");
    static_assert(std::is_same_v<Key, uint32_t> || std::is_same_v<Key, const void*>, "a resource key or an address");

    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    // 2^30 slots is far beyond any container; refusing more keeps a damaged
    // count from turning into an impossible allocation.
    static constexpr uint32_t kMaxExponent = 30;

    KeyHashTable() = default;
    KeyHashTable(const KeyHashTable&) = delete;
    KeyHashTable& operator=(const KeyHashTable&) = delete;
    KeyHashTable(KeyHashTable&& other) noexcept { Take(other); }
    KeyHashTable& operator=(KeyHashTable&& other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~KeyHashTable() { Free(); }

    // Neighbouring blocks differ in a few middle bits and come in strides of
    // powers of two: every bit is mixed into the low ones the mask keeps.
    static uint32_t Hash(const void* address) {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(address));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return uint32_t(h);
    }
    static uint32_t Hash(uint32_t key) {
        uint32_t h = (key << 15) + ~key;
        h ^= h >> 12;
        h *= 5u;
        h ^= h >> 4;
        h *= 2057u;
        h ^= h >> 16;
        return h;
    }

    // Makes 2^exponent free slots, keeping the storage when it is big enough.
    bool Reset(uint32_t exponent, Key emptyKey = Key{}) {
        if (exponent > kMaxExponent) return false;
        const uint32_t count = 1u << exponent;
        if (capacity_ < count) {
            Slot* fresh = Allocate(count);
            if (!fresh) return false;
            Release(slots_, capacity_);
            slots_ = fresh;
            capacity_ = count;
        }
        exponent_ = exponent;
        mask_ = count - 1;
        slotCount_ = count;
        emptyKey_ = emptyKey;
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(static_cast<void*>(&slots_[i].value), 0, sizeof(Value));
            slots_[i].key = emptyKey;
        }
        used_ = 0;
        return true;
    }

    const Slot* Find(Key key) const {
        if (key == emptyKey_ || slotCount_ == 0) return nullptr;
        uint32_t i = Hash(key) & mask_;
        for (uint32_t probes = 0; probes < slotCount_; ++probes, i = (i + 1) & mask_) {
            if (slots_[i].key == key) return &slots_[i];
            if (slots_[i].key == emptyKey_) return nullptr;
        }
        return nullptr;
    }
    // Starts fetching the slot a Find of key begins at: a caller that knows
    // its next keys overlaps their cache misses.
    void Prefetch(Key key) const {
        if (slotCount_ == 0) return;
        const Slot* slot = &slots_[Hash(key) & mask_];
        // GCC 12 drops a prefetch whose address comes out of Hash; the empty
        // statement that reads the address keeps it.
        __asm__ volatile("" : : "r"(slot));
        __builtin_prefetch(slot);
    }
    Slot* Find(Key key) {
        return const_cast<Slot*>(static_cast<const KeyHashTable*>(this)->Find(key));
    }

    // 1 when a free slot was taken, 0 when the key's slot got the new value.
    // Neither counts nor grows; the empty key and a full table are refused
    // (0, kNoSlot).
    int Insert(Key key, const Value& value, uint32_t* slotIndex = nullptr) {
        if (slotIndex) *slotIndex = kNoSlot;
        if (key == emptyKey_ || slotCount_ == 0) return 0;
        uint32_t i = Hash(key) & mask_;
        for (uint32_t probes = 0; probes < slotCount_; ++probes, i = (i + 1) & mask_) {
            if (slots_[i].key == key || slots_[i].key == emptyKey_) {
                const int isNew = slots_[i].key == emptyKey_ ? 1 : 0;
                slots_[i].value = value;
                slots_[i].key = key;
                if (slotIndex) *slotIndex = i;
                return isNew;
            }
        }
        return 0;
    }

    // True when the next new key must first double the table.
    bool NeedsGrow() const { return uint64_t(used_) * 4 >= uint64_t(slotCount_) * 3; }

    // As Insert, doubling first at three-quarters fill and counting new
    // slots. -1 when the table cannot grow.
    int InsertGrowing(Key key, const Value& value, uint32_t* slotIndex = nullptr) {
        if (slotCount_ == 0 && !Reset(2, emptyKey_)) return -1;
        if (NeedsGrow() && !Grow(exponent_ + 1)) return -1;
        const int isNew = Insert(key, value, slotIndex);
        used_ += uint32_t(isNew);
        return isNew;
    }

    // False, keeping the table, when 2^newExponent slots could not hold the
    // used ones below three-quarters fill: a rebuild must never drop keys.
    bool Grow(uint32_t newExponent) {
        if (newExponent > kMaxExponent || uint64_t(used_) * 4 > (uint64_t(1) << newExponent) * 3) return false;
        KeyHashTable bigger;
        if (!bigger.Reset(newExponent, emptyKey_)) return false;
        for (uint32_t i = 0; i < slotCount_; ++i) {
            if (slots_[i].key != emptyKey_) bigger.used_ += uint32_t(bigger.Insert(slots_[i].key, slots_[i].value));
        }
        Free();
        Take(bigger);
        return true;
    }

    void RemoveAt(uint32_t slotIndex) {
        if (slotIndex >= slotCount_ || slots_[slotIndex].key == emptyKey_) return;
        uint32_t hole = slotIndex;
        slots_[hole].key = emptyKey_;
        uint32_t j = (hole + 1) & mask_;
        for (uint32_t step = 1; step < slotCount_ && slots_[j].key != emptyKey_; ++step, j = (j + 1) & mask_) {
            const uint32_t k = Hash(slots_[j].key) & mask_;
            if (k == j) continue;
            const bool between = k <= j ? (k <= hole && hole <= j) : (hole >= k || hole <= j);
            if (between) {
                slots_[hole] = slots_[j];
                slots_[j].key = emptyKey_;
                hole = j;
            }
        }
        --used_;
    }

    bool Remove(Key key) {
        const Slot* slot = Find(key);
        if (!slot) return false;
        RemoveAt(uint32_t(slot - slots_));
        return true;
    }

    // Returns the storage; the table has no slots until the next Reset.
    void Free() {
        Release(slots_, capacity_);
        slots_ = nullptr;
        capacity_ = slotCount_ = used_ = exponent_ = mask_ = 0;
    }

    uint32_t SlotCount() const { return slotCount_; }
    uint32_t UsedCount() const { return used_; }
    uint32_t Exponent() const { return exponent_; }
    Key EmptyKey() const { return emptyKey_; }
    const Slot& SlotAt(uint32_t index) const { return slots_[index]; }

private:
    // A table of a big data set spans thousands of pages, and a look-up
    // ahead cannot be fetched early while its page is out of the TLB: big
    // tables go on huge pages where the system grants them.
    static constexpr size_t kHugePage = size_t(2) << 20;
    static bool OnHugePages(uint32_t count) { return sizeof(Slot) * size_t(count) >= kHugePage; }
    static Slot* Allocate(uint32_t count) {
        const size_t bytes = sizeof(Slot) * size_t(count);
        if (!OnHugePages(count)) return static_cast<Slot*>(::operator new(bytes, std::nothrow));
        void* p = ::operator new(bytes, std::align_val_t(kHugePage), std::nothrow);
        if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<Slot*>(p);
    }
    static void Release(Slot* slots, uint32_t count) {
        if (!slots) return;
        if (OnHugePages(count))
            ::operator delete(slots, std::align_val_t(kHugePage));
        else
            ::operator delete(slots);
    }

    void Take(KeyHashTable& other) {
        emptyKey_ = other.emptyKey_;
        slots_ = other.slots_;
        slotCount_ = other.slotCount_;
        capacity_ = other.capacity_;
        used_ = other.used_;
        exponent_ = other.exponent_;
        mask_ = other.mask_;
        other.slots_ = nullptr;
        other.capacity_ = other.slotCount_ = other.used_ = other.exponent_ = other.mask_ = 0;
    }

    Key emptyKey_ = Key{};
    Slot* slots_ = nullptr;
    uint32_t slotCount_ = 0;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    uint32_t exponent_ = 0;
    uint32_t mask_ = 0;
};
