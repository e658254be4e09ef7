#include "core/CheckedHandle.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSlotBits = 16, kSerialBits = 11, kKindShift = kSlotBits + kSerialBits;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kSerialMask = (1u << kSerialBits) - 1;

struct Entry {
    void* object = nullptr;
    uint32_t size = 0;
    uint32_t kind = 0;
    uint32_t serial = 0;
};

// Slot 0 is never used, so that no handle is 0. The table gives its
// storage back when the last object goes. The index finds an object's
// slots without a walk over the table, the free list a slot to reuse.
struct Table {
    std::vector<Entry> entries;
    std::vector<uint32_t> free;
    std::unordered_multimap<const void*, uint32_t> index;
    uint32_t live = 0;
};
Table& T() {
    static Table table;
    return table;
}
std::mutex g_lock;
// One serial sequence for every slot, so that it survives the table.
uint32_t g_serial = 0;

uint32_t NextSerial() {
    g_serial = (g_serial + 1) & kSerialMask;
    if (g_serial == 0) g_serial = 1;
    return g_serial;
}

uint32_t Make(uint32_t kind, uint32_t serial, uint32_t slot) {
    return (kind << kKindShift) | ((serial & kSerialMask) << kSlotBits) | slot;
}

uint32_t SlotOf(const void* object, uint32_t kind) {
    auto [from, to] = T().index.equal_range(object);
    for (auto it = from; it != to; ++it)
        if (T().entries[it->second].kind == kind) return it->second;
    return 0;
}

Entry* Find(uint32_t handle) {
    auto& t = T().entries;
    const uint32_t slot = handle & (kSlots - 1);
    if (handle == 0 || slot == 0 || slot >= t.size()) return nullptr;
    Entry& e = t[slot];
    if (e.object == nullptr || e.kind != (handle >> kKindShift) ||
        (e.serial & kSerialMask) != ((handle >> kSlotBits) & kSerialMask))
        return nullptr;
    return &e;
}

void Free(uint32_t slot) {
    Entry& e = T().entries[slot];
    auto [from, to] = T().index.equal_range(e.object);
    for (auto it = from; it != to; ++it)
        if (it->second == slot) {
            T().index.erase(it);
            break;
        }
    e = Entry{};
    T().free.push_back(slot);
    if (--T().live == 0) T() = Table{};
}

}  // namespace

uint32_t HDL_Register(HDL_Kind kind, void* object, uint32_t size) {
    if (object == nullptr) return 0;
    std::lock_guard lock(g_lock);
    auto& t = T().entries;
    const uint32_t k = uint32_t(kind);
    if (const uint32_t held = SlotOf(object, k)) {
        t[held].size = size;
        return Make(k, t[held].serial, held);
    }
    uint32_t slot = 0;
    if (!T().free.empty()) {
        slot = T().free.back();
        T().free.pop_back();
    } else {
        if (t.empty()) t.resize(1);
        if (t.size() >= kSlots) return 0;
        slot = uint32_t(t.size());
        t.emplace_back();
    }
    Entry& e = t[slot];
    e.object = object;
    e.size = size;
    e.kind = k;
    e.serial = NextSerial();
    T().index.emplace(object, slot);
    ++T().live;
    return Make(k, e.serial, slot);
}

void HDL_Release(uint32_t handle) {
    std::lock_guard lock(g_lock);
    if (Find(handle)) Free(handle & (kSlots - 1));
}

void HDL_ReleaseObject(const void* object) {
    if (object == nullptr) return;
    std::lock_guard lock(g_lock);
    std::vector<uint32_t> slots;
    auto [from, to] = T().index.equal_range(object);
    for (auto it = from; it != to; ++it) slots.push_back(it->second);
    for (uint32_t slot : slots) Free(slot);
}

void* HDL_Resolve(uint32_t handle, HDL_Kind kind, uint32_t* size) {
    std::lock_guard lock(g_lock);
    Entry* e = Find(handle);
    if (e == nullptr || e->kind != uint32_t(kind)) return nullptr;
    if (size != nullptr) *size = e->size;
    return e->object;
}

uint32_t HDL_Find(HDL_Kind kind, const void* object) {
    if (object == nullptr) return 0;
    std::lock_guard lock(g_lock);
    const uint32_t slot = SlotOf(object, uint32_t(kind));
    return slot ? Make(uint32_t(kind), T().entries[slot].serial, slot) : 0;
}

uint32_t HDL_LiveCount() {
    std::lock_guard lock(g_lock);
    return T().live;
}
