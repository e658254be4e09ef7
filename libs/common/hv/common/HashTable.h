#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/HybridArray.h"

namespace hv::common {

class String;

// Both byte hashes first take the four seed bytes (least significant first,
// as signed bytes), then the data bytes (unsigned).
inline uint32_t HashBytesDjb2(const void* data, uint32_t seed, uint32_t size)
{
    uint32_t h = 5381;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<int8_t>(static_cast<uint8_t>(seed >> (8 * i)));
        h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(b));
    }
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i)
        h = (h * 33u) ^ p[i];
    return h;
}

inline uint32_t HashBytesSdbm(const void* data, uint32_t seed, uint32_t size)
{
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<int8_t>(static_cast<uint8_t>(seed >> (8 * i)));
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(b));
    }
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i)
        h = h * 65599u + p[i];
    return h;
}

// Key policy: the key's bytes in memory order, equality by comparing them.
// Keys with padding or owned memory need a policy of their own.
template <typename K>
struct StandardHashHelper {
    static_assert(std::is_trivially_copyable_v<K> &&
                      (std::has_unique_object_representations_v<K> || std::is_floating_point_v<K>),
                  "hashing the bytes of this key type would read padding or pointers");

    static uint32_t Hash1(const K& key, uint32_t seed) { return HashBytesDjb2(&key, seed, sizeof(K)); }
    static uint32_t Hash2(const K& key, uint32_t seed) { return HashBytesSdbm(&key, seed, sizeof(K)); }
    static bool Equal(const K& a, const K& b) { return std::memcmp(&a, &b, sizeof(K)) == 0; }
};

// UTF-8 text keys hash their bytes with the closing zero, like String keys.
template <>
struct StandardHashHelper<std::string> {
    static uint32_t Hash1(const std::string& key, uint32_t seed)
    {
        return HashBytesDjb2(key.c_str(), seed, static_cast<uint32_t>(key.size() + 1));
    }
    static uint32_t Hash2(const std::string& key, uint32_t seed)
    {
        return HashBytesSdbm(key.c_str(), seed, static_cast<uint32_t>(key.size() + 1));
    }
    static bool Equal(const std::string& a, const std::string& b) { return a == b; }
};

// String keys: the bytes of the UTF-8 form with its closing zero (what
// String::ToUtf8 gives), read in place. The members are templates so that
// this header does not need String's.
template <>
struct StandardHashHelper<String> {
    template <typename S = String>
    static uint32_t Hash1(const S& key, uint32_t seed)
    {
        return HashBytesDjb2(key.Utf8Data(), seed, key.Utf8Size());
    }
    template <typename S = String>
    static uint32_t Hash2(const S& key, uint32_t seed)
    {
        return HashBytesSdbm(key.Utf8Data(), seed, key.Utf8Size());
    }
    template <typename S = String>
    static bool Equal(const S& a, const S& b) { return a == b; }
};

// Cuckoo hash table: every key has two candidate slots (two byte hashes
// seeded with the table's generation), so a lookup reads at most two slots.
template <typename K, typename V, typename Helper = StandardHashHelper<K>>
class HashTable {
public:
    // One slot. The key exists only while the slot is used, so empty slots
    // cost no key construction (text keys would allocate).
    struct KeyItem {
        KeyItem() = default;
        KeyItem(const K& k, const V& v) : used(true), value(v), m_key(k) {}

        const K& Key() const { return *m_key; }
        K& Key() { return *m_key; }

        bool used = false;
        V value{};

    private:
        friend class HashTable;
        std::optional<K> m_key;
    };

    class Iterator {
    public:
        explicit Iterator(const HashTable& table) : m_slots(&table.m_slots) {}

        bool Next()
        {
            if (m_state == kFinished)
                return false;
            if (m_state == kOnSlot)
                ++m_index;
            m_state = kOnSlot;
            for (; m_index < m_slots->Count(); ++m_index) {
                if (m_slots->At(m_index).used)
                    return true;
            }
            m_state = kFinished;
            return false;
        }

        const K& Key() const { return Current().Key(); }
        V& Value() const { return const_cast<V&>(Current().value); }

    private:
        enum : uint8_t { kNotStarted = 0, kOnSlot = 1, kFinished = 2 };

        const KeyItem& Current() const
        {
            HV_ASSERT(m_state == kOnSlot && m_index < m_slots->Count() && m_slots->At(m_index).used);
            return m_slots->At(m_index);
        }

        const HybridArray<KeyItem, 0>* m_slots;
        uint32_t m_index = 0;
        uint8_t m_state = kNotStarted;
    };

    HashTable() : HashTable(1) {}

    // The slot count is rounded up to a power of two.
    explicit HashTable(uint32_t slots)
    {
        uint32_t size = 1;
        while (size < slots) {
            HV_ASSERT(size <= (UINT32_MAX >> 1));
            size <<= 1;
        }
        m_slots.Reserve(size);
        ResizeSlots(size);
    }

    HashTable(const HashTable&) = default;
    HashTable& operator=(const HashTable&) = default;

    // The source is left a new one-slot table: a table without slots would
    // divide by zero on its next look-up.
    HashTable(HashTable&& other) : m_slots(std::move(other.m_slots)), m_count(other.m_count), m_seed(other.m_seed)
    {
        other.MakeNew();
    }

    HashTable& operator=(HashTable&& other)
    {
        if (&other != this) {
            m_slots = std::move(other.m_slots);
            m_count = other.m_count;
            m_seed = other.m_seed;
            other.MakeNew();
        }
        return *this;
    }

    const KeyItem* Find(const K& key) const
    {
        const uint32_t size = m_slots.Count();
        const KeyItem& a = m_slots.At(Helper::Hash1(key, m_seed) % size);
        if (a.used && Helper::Equal(a.Key(), key))
            return &a;
        const KeyItem& b = m_slots.At(Helper::Hash2(key, m_seed) % size);
        if (b.used && Helper::Equal(b.Key(), key))
            return &b;
        return nullptr;
    }

    KeyItem* Find(const K& key)
    {
        return const_cast<KeyItem*>(static_cast<const HashTable*>(this)->Find(key));
    }

    bool Contains(const K& key) const { return Find(key) != nullptr; }

    bool Get(const K& key, V& out) const
    {
        const KeyItem* item = Find(key);
        if (item == nullptr)
            return false;
        out = item->value;
        return true;
    }

    V& At(const K& key)
    {
        KeyItem* item = Find(key);
        HV_ASSERT(item != nullptr);
        return item->value;
    }

    const V& At(const K& key) const
    {
        const KeyItem* item = Find(key);
        HV_ASSERT(item != nullptr);
        return item->value;
    }

    void Insert(const K& key, const V& value)
    {
        const uint32_t size = m_slots.Count();
        const uint32_t h1 = Helper::Hash1(key, m_seed);
        KeyItem& a = m_slots.At(h1 % size);
        if (a.used && Helper::Equal(a.Key(), key)) {
            a.value = value;
            return;
        }
        KeyItem& b = m_slots.At(Helper::Hash2(key, m_seed) % size);
        if (b.used && Helper::Equal(b.Key(), key)) {
            b.value = value;
            return;
        }
        Place(KeyItem(key, value), h1);
    }

    void Remove(const K& key)
    {
        if (KeyItem* item = Find(key)) {
            *item = KeyItem();
            --m_count;
        }
    }

    // Frees every slot; the number of slots stays.
    void Clear()
    {
        const uint32_t size = m_slots.Count();
        for (uint32_t i = 0; i < size; ++i)
            m_slots.At(i) = KeyItem();
        m_count = 0;
    }

    uint32_t Count() const { return m_count; }
    uint32_t SlotCount() const { return m_slots.Count(); }
    uint32_t Seed() const { return m_seed; }

private:
    void MakeNew()
    {
        m_slots.Clear();
        m_count = 0;
        m_seed = 0;
        m_slots.Reserve(1);
        ResizeSlots(1);
    }

    void ResizeSlots(uint32_t size)
    {
        // New slots are empty KeyItems.
        while (m_slots.Count() < size)
            m_slots.Add(KeyItem());
    }

    // Places an entry whose key is not in the table; `hash1` is its Hash1
    // under the current seed.
    void Place(KeyItem carried, uint32_t hash1)
    {
        for (;;) {
            const uint32_t size = m_slots.Count();
            const uint32_t limit = m_count + 1;
            // The carried entry always tries its Hash1 place first.
            uint32_t f = hash1 % size;
            for (uint32_t step = 0; step < limit; ++step) {
                KeyItem& slot = m_slots.At(f);
                if (!slot.used) {
                    slot = std::move(carried);
                    ++m_count;
                    return;
                }
                std::swap(slot, carried);
                // Just evicted from f: go to the other candidate.
                const uint32_t l = Helper::Hash1(carried.Key(), m_seed) % size;
                f = (f == l) ? Helper::Hash2(carried.Key(), m_seed) % size : l;
            }
            Rehash();
            hash1 = Helper::Hash1(carried.Key(), m_seed);
        }
    }

    void Rehash()
    {
        ++m_seed;
        const uint32_t old = m_slots.Count();
        HV_ASSERT(old <= (UINT32_MAX >> 1));
        m_slots.Reserve(2 * old);
        ResizeSlots(2 * old);
        for (uint32_t i = 0; i < old; ++i) {
            KeyItem& slot = m_slots.At(i);
            if (!slot.used)
                continue;
            // A nested rehash may have changed size and seed: use the current ones.
            const uint32_t size = m_slots.Count();
            const uint32_t h1 = Helper::Hash1(slot.Key(), m_seed);
            if (h1 % size == i || Helper::Hash2(slot.Key(), m_seed) % size == i)
                continue;
            KeyItem moved = std::move(slot);
            slot = KeyItem();
            --m_count;
            Place(std::move(moved), h1);
        }
    }

    HybridArray<KeyItem, 0> m_slots;
    uint32_t m_count = 0;
    uint32_t m_seed = 0;
};

} // namespace hv::common
