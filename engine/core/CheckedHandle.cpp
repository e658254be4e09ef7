#include "core/CheckedHandle.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSlotBits = 16, kSerialBits = 12, kKindShift = kSlotBits + kSerialBits;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kSerialMask = (1u << kSerialBits) - 1;
static_assert(uint32_t(HDL_Kind::MaterialVisual) < (1u << (31 - kKindShift)), "kinds must leave bit 31 clear");

// A slot's handle word is its publication: readers take the object only
// while the word still says the handle they hold, so they need no lock.
// Writers clear the word before they change the object (whose release
// stores carry the cleared word to a reader that sees them) and set it last.
struct Slot {
    std::atomic<uint32_t> handle{0};
    std::atomic<void*> object{nullptr};
    std::atomic<uint32_t> size{0};
    uint32_t serial = 0;  // the slot's own count, kept while it is free
    uint32_t kind = 0;
};

// Slot 0 is never used, so that no handle is 0. Writers take the lock; the
// index finds an object's slots, the free list a slot to take again.
Slot g_slots[kSlots];
std::mutex g_lock;
uint32_t g_used = 1;
uint32_t g_live = 0;
std::vector<uint32_t>& FreeSlots() {
    static std::vector<uint32_t> free;
    return free;
}
std::unordered_multimap<const void*, uint32_t>& Index() {
    static std::unordered_multimap<const void*, uint32_t> index;
    return index;
}

uint32_t Make(uint32_t kind, uint32_t serial, uint32_t slot) {
    return (kind << kKindShift) | ((serial & kSerialMask) << kSlotBits) | slot;
}

uint32_t SlotOf(const void* object, uint32_t kind) {
    auto [from, to] = Index().equal_range(object);
    for (auto it = from; it != to; ++it)
        if (g_slots[it->second].kind == kind) return it->second;
    return 0;
}

uint32_t HandleOf(uint32_t slot) { return g_slots[slot].handle.load(std::memory_order_relaxed); }

void Free(uint32_t slot) {
    Slot& s = g_slots[slot];
    s.handle.store(0, std::memory_order_relaxed);
    auto [from, to] = Index().equal_range(s.object.load(std::memory_order_relaxed));
    for (auto it = from; it != to; ++it)
        if (it->second == slot) {
            Index().erase(it);
            break;
        }
    s.object.store(nullptr, std::memory_order_release);
    s.size.store(0, std::memory_order_release);
    s.kind = 0;
    FreeSlots().push_back(slot);
    --g_live;
}

}  // namespace

uint32_t HDL_Register(HDL_Kind kind, void* object, uint32_t size) {
    if (object == nullptr) return 0;
    std::lock_guard lock(g_lock);
    const uint32_t k = uint32_t(kind);
    if (const uint32_t held = SlotOf(object, k)) {
        g_slots[held].size.store(size, std::memory_order_release);
        return HandleOf(held);
    }
    uint32_t slot = 0;
    if (!FreeSlots().empty()) {
        slot = FreeSlots().back();
        FreeSlots().pop_back();
    } else if (g_used < kSlots) {
        slot = g_used++;
    } else {
        return 0;
    }
    Slot& s = g_slots[slot];
    s.serial = (s.serial + 1) & kSerialMask;
    s.kind = k;
    s.object.store(object, std::memory_order_release);
    s.size.store(size, std::memory_order_release);
    const uint32_t handle = Make(k, s.serial, slot);
    s.handle.store(handle, std::memory_order_release);
    Index().emplace(object, slot);
    ++g_live;
    return handle;
}

void HDL_Release(uint32_t handle) {
    const uint32_t slot = handle & (kSlots - 1);
    if (handle == 0 || slot == 0) return;
    std::lock_guard lock(g_lock);
    if (HandleOf(slot) == handle) Free(slot);
}

void HDL_ReleaseObject(const void* object) {
    if (object == nullptr) return;
    std::lock_guard lock(g_lock);
    for (auto it = Index().find(object); it != Index().end(); it = Index().find(object)) Free(it->second);
}

void* HDL_Resolve(uint32_t handle, HDL_Kind kind, uint32_t* size) {
    const uint32_t slot = handle & (kSlots - 1);
    if (handle == 0 || slot == 0 || (handle >> kKindShift) != uint32_t(kind)) return nullptr;
    const Slot& s = g_slots[slot];
    if (s.handle.load(std::memory_order_acquire) != handle) return nullptr;
    void* object = s.object.load(std::memory_order_acquire);
    const uint32_t bytes = s.size.load(std::memory_order_acquire);
    // Still the same handle: what was read belongs to it.
    if (s.handle.load(std::memory_order_relaxed) != handle) return nullptr;
    if (size != nullptr) *size = bytes;
    return object;
}

uint32_t HDL_Find(HDL_Kind kind, const void* object) {
    if (object == nullptr) return 0;
    std::lock_guard lock(g_lock);
    const uint32_t slot = SlotOf(object, uint32_t(kind));
    return slot ? HandleOf(slot) : 0;
}

uint32_t HDL_LiveCount() {
    std::lock_guard lock(g_lock);
    return g_live;
}
