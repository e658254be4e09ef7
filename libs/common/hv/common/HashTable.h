#pragma once

#include <cstdint>
#include <concepts>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

// Both byte hashes in one pass, with the same results as the two functions
// above. The second is a polynomial in 65599, so it takes four data bytes a
// step; only the first has to go byte by byte.
inline void HashBytesBoth(const void* data, uint32_t seed, uint32_t size, uint32_t& djb2, uint32_t& sdbm)
{
    constexpr uint32_t kP1 = 65599u;
    constexpr uint32_t kP2 = kP1 * kP1;
    constexpr uint32_t kP3 = kP2 * kP1;
    constexpr uint32_t kP4 = kP3 * kP1;
    uint32_t a = 5381;
    uint32_t b = 0;
    for (int i = 0; i < 4; ++i) {
        const auto s = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(seed >> (8 * i)))));
        a = (a * 33u) ^ s;
        b = b * kP1 + s;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        a = (a * 33u) ^ p[i];
        a = (a * 33u) ^ p[i + 1];
        a = (a * 33u) ^ p[i + 2];
        a = (a * 33u) ^ p[i + 3];
        b = b * kP4 + p[i] * kP3 + p[i + 1] * kP2 + p[i + 2] * kP1 + p[i + 3];
    }
    for (; i < size; ++i) {
        a = (a * 33u) ^ p[i];
        b = b * kP1 + p[i];
    }
    djb2 = a;
    sdbm = b;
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
    static void Hash(const K& key, uint32_t seed, uint32_t& h1, uint32_t& h2)
    {
        HashBytesBoth(&key, seed, sizeof(K), h1, h2);
    }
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
    static void Hash(const std::string& key, uint32_t seed, uint32_t& h1, uint32_t& h2)
    {
        HashBytesBoth(key.c_str(), seed, static_cast<uint32_t>(key.size() + 1), h1, h2);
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
    static void Hash(const S& key, uint32_t seed, uint32_t& h1, uint32_t& h2)
    {
        key.SeededHashes(seed, h1, h2);
    }
    template <typename S = String>
    static bool Equal(const S& a, const S& b) { return a == b; }
    // Where Equal reads the stored key; it stays put while the key moves.
    template <typename S = String>
    static const void* KeyAddress(const S& key) { return key.Utf8Data(); }
};

namespace detail {

// Key policies may give both hashes in one call; others are asked twice.
template <typename Helper, typename K>
concept HashesInOnePass = requires(const K& key, uint32_t seed, uint32_t& h1, uint32_t& h2) {
    Helper::Hash(key, seed, h1, h2);
};

// Key policies may tell where a key's bytes lie, so that a look-up can
// start reading them before the entry arrives.
template <typename Helper, typename K>
concept HasKeyAddress = requires(const K& key) {
    { Helper::KeyAddress(key) } -> std::convertible_to<const void*>;
};

// Order of the keys that no slot can take (see HashTable::Place).
template <typename K>
struct KeyLess {
    bool operator()(const K& a, const K& b) const
    {
        if constexpr (requires { a < b; }) {
            return a < b;
        } else {
            static_assert(std::is_trivially_copyable_v<K>, "keys need operator< or plain bytes");
            return std::memcmp(&a, &b, sizeof(K)) < 0;
        }
    }
};

} // namespace detail

// Cuckoo hash table: every key has two candidate slots (two byte hashes
// seeded with the table's generation), so a lookup reads at most two slots.
//
// Slots are small records (the index of the entry, the key's first hash and
// where its bytes lie); keys, values and both hashes live in a dense entry
// array. An eviction moves one slot and hashes nothing; only a rehash
// hashes, each key once. The table only grows while it has fewer than
// kSlotsPerEntry slots per entry (plus one):
// keys that still find no place then (only keys made to collide do that)
// wait in an ordered overflow map, so no choice of keys can blow the table up.
template <typename K, typename V, typename Helper = StandardHashHelper<K>>
class HashTable {
public:
    static constexpr uint32_t kSlotsPerEntry = 8;
    // Eviction steps once the table may not grow any more.
    static constexpr uint32_t kCappedChain = 128;

    struct KeyItem {
        KeyItem() = default;
        KeyItem(const K& k, const V& v) : used(true), value(v), m_key(k) {}

        const K& Key() const { return m_key; }
        K& Key() { return m_key; }

        bool used = false;
        V value{};

    private:
        friend class HashTable;
        K m_key{};
    };

    class Iterator {
    public:
        explicit Iterator(const HashTable& table) : m_table(&table) {}

        // Slots in index order, then the overflow keys.
        bool Next()
        {
            if (m_state == kFinished)
                return false;
            const uint32_t size = m_table->SlotCount();
            if (m_state == kOnSlot) {
                if (m_index < size)
                    ++m_index;
                else
                    ++m_overflow;
            } else if (m_state == kNotStarted) {
                m_overflow = m_table->m_overflow.begin();
            }
            m_state = kOnSlot;
            for (; m_index < size; ++m_index) {
                if (m_table->m_slots[m_index].entry != kNoEntry)
                    return true;
            }
            if (m_overflow != m_table->m_overflow.end())
                return true;
            m_state = kFinished;
            return false;
        }

        const K& Key() const { return Current().Key(); }
        V& Value() const { return const_cast<V&>(Current().value); }

    private:
        enum : uint8_t { kNotStarted = 0, kOnSlot = 1, kFinished = 2 };

        const KeyItem& Current() const
        {
            HV_ASSERT(m_state == kOnSlot);
            if (m_index < m_table->SlotCount()) {
                const uint32_t entry = m_table->m_slots[m_index].entry;
                HV_ASSERT(entry != kNoEntry);
                return m_table->m_entries[entry];
            }
            HV_ASSERT(m_overflow != m_table->m_overflow.end());
            return m_table->m_entries[m_overflow->second];
        }

        const HashTable* m_table;
        uint32_t m_index = 0;
        typename std::map<K, uint32_t, detail::KeyLess<K>>::const_iterator m_overflow{};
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
        m_slots.resize(size);
    }

    HashTable(const HashTable& other)
        : m_slots(other.m_slots), m_entries(other.m_entries), m_overflow(other.m_overflow), m_hashes(other.m_hashes),
          m_used(other.m_used),
          m_seed(other.m_seed)
    {
        RefreshKeyAddresses();
    }

    HashTable& operator=(const HashTable& other)
    {
        if (&other != this) {
            m_slots = other.m_slots;
            m_entries = other.m_entries;
            m_hashes = other.m_hashes;
            m_overflow = other.m_overflow;
            m_used = other.m_used;
            m_seed = other.m_seed;
            RefreshKeyAddresses();
        }
        return *this;
    }

    // The source is left a new one-slot table.
    HashTable(HashTable&& other) noexcept
        : m_slots(std::move(other.m_slots)), m_entries(std::move(other.m_entries)),
          m_overflow(std::move(other.m_overflow)), m_hashes(std::move(other.m_hashes)), m_used(other.m_used),
          m_seed(other.m_seed)
    {
        other.MakeNew();
    }

    HashTable& operator=(HashTable&& other) noexcept
    {
        if (&other != this) {
            m_slots = std::move(other.m_slots);
            m_entries = std::move(other.m_entries);
            m_hashes = std::move(other.m_hashes);
            m_overflow = std::move(other.m_overflow);
            m_used = other.m_used;
            m_seed = other.m_seed;
            other.MakeNew();
        }
        return *this;
    }

    const KeyItem* Find(const K& key) const
    {
        uint32_t h1;
        uint32_t h2;
        HashOf(key, h1, h2);
        const uint32_t entry = EntryOf(key, h1, h2);
        return entry == kNoEntry ? nullptr : &m_entries[entry];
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
        uint32_t h1;
        uint32_t h2;
        HashOf(key, h1, h2);
        const uint32_t found = EntryOf(key, h1, h2);
        if (found != kNoEntry) {
            m_entries[found].value = value;
            return;
        }
        HV_ASSERT(m_entries.size() < kNoEntry);
        const auto entry = static_cast<uint32_t>(m_entries.size());
        m_entries.emplace_back(key, value);
        m_hashes.emplace_back(h1, h2);
        Place(Slot{entry, h1 ^ h2, KeyAddress(m_entries.back().m_key)});
    }

    void Remove(const K& key)
    {
        uint32_t h1;
        uint32_t h2;
        HashOf(key, h1, h2);
        const uint32_t mask = Mask();
        uint32_t entry = kNoEntry;
        for (const uint32_t at : {h1 & mask, h2 & mask}) {
            Slot& slot = m_slots[at];
            if (slot.entry != kNoEntry && slot.hashes == (h1 ^ h2) &&
                Helper::Equal(m_entries[slot.entry].m_key, key)) {
                entry = slot.entry;
                slot = Slot{};
                --m_used;
                break;
            }
        }
        if (entry == kNoEntry && !m_overflow.empty()) {
            const auto it = m_overflow.find(key);
            if (it != m_overflow.end()) {
                entry = it->second;
                m_overflow.erase(it);
            }
        }
        if (entry != kNoEntry)
            DropEntry(entry);
    }

    // Frees every entry; the number of slots stays.
    void Clear()
    {
        for (Slot& slot : m_slots)
            slot = Slot{};
        m_entries.clear();
        m_hashes.clear();
        m_overflow.clear();
        m_used = 0;
    }

    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    uint32_t SlotCount() const { return static_cast<uint32_t>(m_slots.size()); }
    uint32_t Seed() const { return m_seed; }
    // Entries that no slot holds (only keys made to collide end there).
    uint32_t OverflowCount() const { return static_cast<uint32_t>(m_overflow.size()); }

private:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

    // The key's two hashes XORed tell most other keys apart without
    // reading their entries, and give an evicted key its other place
    // without reading anything else: the slot index XOR them, masked, is
    // the other candidate (the same one when both coincide). Where the
    // key's bytes lie (when the key policy says) lets a look-up fetch them
    // while the entry is on its way.
    struct Slot {
        uint32_t entry = kNoEntry;
        uint32_t hashes = 0;
        const void* key = nullptr;
    };

    static const void* KeyAddress(const K& key)
    {
        if constexpr (detail::HasKeyAddress<Helper, K>)
            return Helper::KeyAddress(key);
        else
            return nullptr;
    }

    // A copy's slots must point at its own keys.
    void RefreshKeyAddresses()
    {
        if constexpr (detail::HasKeyAddress<Helper, K>) {
            for (Slot& slot : m_slots) {
                if (slot.entry != kNoEntry)
                    slot.key = KeyAddress(m_entries[slot.entry].m_key);
            }
        }
    }

    uint32_t Mask() const { return static_cast<uint32_t>(m_slots.size()) - 1; }

    void HashOf(const K& key, uint32_t& h1, uint32_t& h2) const
    {
        if constexpr (detail::HashesInOnePass<Helper, K>) {
            Helper::Hash(key, m_seed, h1, h2);
        } else {
            h1 = Helper::Hash1(key, m_seed);
            h2 = Helper::Hash2(key, m_seed);
        }
    }

    // Index of the key's entry, or kNoEntry.
    uint32_t EntryOf(const K& key, uint32_t h1, uint32_t h2) const
    {
        const uint32_t mask = Mask();
        const uint32_t both = h1 ^ h2;
        // Both slots are read at once, so that their cache misses overlap.
        const Slot a = m_slots[h1 & mask];
        const Slot b = m_slots[h2 & mask];
        if constexpr (detail::HasKeyAddress<Helper, K>) {
            if (a.entry != kNoEntry && a.hashes == both)
                __builtin_prefetch(a.key);
            if (b.entry != kNoEntry && b.hashes == both)
                __builtin_prefetch(b.key);
        }
        if (a.entry != kNoEntry && a.hashes == both && Helper::Equal(m_entries[a.entry].m_key, key))
            return a.entry;
        if (b.entry != kNoEntry && b.hashes == both && Helper::Equal(m_entries[b.entry].m_key, key))
            return b.entry;
        if (!m_overflow.empty()) {
            const auto it = m_overflow.find(key);
            if (it != m_overflow.end())
                return it->second;
        }
        return kNoEntry;
    }

    // Removes an entry that nothing refers to any more; the last entry
    // takes its place in the dense array.
    void DropEntry(uint32_t entry)
    {
        const auto last = static_cast<uint32_t>(m_entries.size() - 1);
        if (entry != last) {
            m_entries[entry] = std::move(m_entries[last]);
            m_hashes[entry] = m_hashes[last];
            RepointEntry(last, entry);
        }
        m_entries.pop_back();
        m_hashes.pop_back();
    }

    void RepointEntry(uint32_t from, uint32_t to)
    {
        const KeyItem& item = m_entries[to];
        const uint32_t mask = Mask();
        for (const uint32_t at : {m_hashes[to].first & mask, m_hashes[to].second & mask}) {
            if (m_slots[at].entry == from) {
                m_slots[at].entry = to;
                return;
            }
        }
        const auto it = m_overflow.find(item.m_key);
        HV_ASSERT(it != m_overflow.end() && it->second == from);
        it->second = to;
    }

    bool MayGrow() const
    {
        return m_slots.size() <= (UINT32_MAX >> 1) &&
               m_slots.size() < uint64_t{kSlotsPerEntry} * (m_entries.size() + 1);
    }

    // Both hashes of an entry under the current seed.
    void HashesOf(uint32_t entry, uint32_t& h1, uint32_t& h2) const
    {
        h1 = m_hashes[entry].first;
        h2 = m_hashes[entry].second;
    }

    // Places an entry whose key is in no slot. The carried entry always
    // tries its first place first; each evicted one goes to its other place.
    void Place(Slot carried)
    {
        for (;;) {
            const uint32_t mask = Mask();
            const bool mayGrow = MayGrow();
            uint32_t limit = m_used + 1;
            if (!mayGrow && limit > kCappedChain)
                limit = kCappedChain;
            uint32_t h1;
            uint32_t h2;
            HashesOf(carried.entry, h1, h2);
            carried.hashes = h1 ^ h2;
            uint32_t f = h1 & mask;
            for (uint32_t step = 0; step < limit; ++step) {
                Slot& slot = m_slots[f];
                if (slot.entry == kNoEntry) {
                    slot = carried;
                    ++m_used;
                    return;
                }
                std::swap(slot, carried);
                // Just evicted from f: go to the other candidate (Hash2's
                // place when f is Hash1's, else Hash1's).
                if (f - m_staleBegin < m_staleEnd - m_staleBegin) {
                    // Not yet moved by the running rehash: its slot holds
                    // hashes of the old seed and need not be a candidate.
                    HashesOf(carried.entry, h1, h2);
                    carried.hashes = h1 ^ h2;
                    const uint32_t l = h1 & mask;
                    f = (f == l) ? h2 & mask : l;
                } else {
                    f = (f ^ carried.hashes) & mask;
                }
            }
            if (!mayGrow) {
                const bool fresh = m_overflow.emplace(m_entries[carried.entry].m_key, carried.entry).second;
                HV_ASSERT(fresh);
                return;
            }
            Rehash();
        }
    }

    void Rehash()
    {
        ++m_seed;
        const auto old = static_cast<uint32_t>(m_slots.size());
        HV_ASSERT(old <= (UINT32_MAX >> 1));
        m_slots.resize(2 * size_t{old});
        // Every key is hashed again, in entry order: that reads the keys one
        // after the other rather than in slot order. A rehash nested in this
        // one does the same for its own seed.
        for (size_t e = 0; e < m_entries.size(); ++e)
            HashOf(m_entries[e].m_key, m_hashes[e].first, m_hashes[e].second);
        m_staleEnd = old;
        for (uint32_t i = 0; i < old; ++i) {
            const uint32_t entry = m_slots[i].entry;
            if (entry == kNoEntry)
                continue;
            // A nested rehash empties the range: it has moved them all.
            m_staleBegin = i + 1;
            // A nested rehash may have changed size and seed: use the current ones.
            const uint32_t mask = Mask();
            const auto [h1, h2] = m_hashes[entry];
            if ((h1 & mask) == i || (h2 & mask) == i) {
                m_slots[i].hashes = h1 ^ h2;
                continue;
            }
            const Slot moved = m_slots[i];
            m_slots[i] = Slot{};
            --m_used;
            Place(moved);
        }
        m_staleBegin = 0;
        m_staleEnd = 0;
        // The table has room again: overflow keys try once more.
        if (!m_overflow.empty()) {
            std::map<K, uint32_t, detail::KeyLess<K>> waiting;
            waiting.swap(m_overflow);
            for (const auto& [key, entry] : waiting)
                Place(Slot{entry, 0, KeyAddress(m_entries[entry].m_key)});
        }
    }

    void MakeNew()
    {
        m_slots.assign(1, Slot{});
        m_entries.clear();
        m_hashes.clear();
        m_overflow.clear();
        m_used = 0;
        m_seed = 0;
    }

    std::vector<Slot> m_slots;
    std::vector<KeyItem> m_entries;
    std::map<K, uint32_t, detail::KeyLess<K>> m_overflow;
    // Both hashes of each entry under the current seed, beside the entries:
    // evictions read these, and they are few cache lines.
    std::vector<std::pair<uint32_t, uint32_t>> m_hashes;
    uint32_t m_used = 0;  // slots in use
    uint32_t m_seed = 0;
    // Slots [begin, end) that the running rehash has still to visit (none
    // outside one).
    uint32_t m_staleBegin = 0;
    uint32_t m_staleEnd = 0;
};

} // namespace hv::common
