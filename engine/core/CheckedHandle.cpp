#include "core/CheckedHandle.h"

#include <vector>

namespace {

constexpr uint32_t kSlotBits = 12, kSerialBits = 12;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kSerialMask = (1u << kSerialBits) - 1;

struct Entry {
    void* object = nullptr;
    uint32_t size = 0;
    uint32_t kind = 0;
    uint32_t serial = 0;
};

// Slot 0 is never used, so that no handle is 0. The table gives its
// storage back when the last object goes.
std::vector<Entry>& Table() {
    static std::vector<Entry> table;
    return table;
}
uint32_t g_live = 0;
// One serial sequence for every slot, so that it survives the table.
uint32_t g_serial = 0;

uint32_t NextSerial() {
    g_serial = (g_serial + 1) & kSerialMask;
    if (g_serial == 0) g_serial = 1;
    return g_serial;
}

uint32_t Make(uint32_t kind, uint32_t serial, uint32_t slot) {
    return (kind << 24) | ((serial & kSerialMask) << kSlotBits) | slot;
}

Entry* Find(uint32_t handle) {
    auto& t = Table();
    const uint32_t slot = handle & (kSlots - 1);
    if (handle == 0 || slot == 0 || slot >= t.size()) return nullptr;
    Entry& e = t[slot];
    if (e.object == nullptr || e.kind != (handle >> 24) ||
        (e.serial & kSerialMask) != ((handle >> kSlotBits) & kSerialMask))
        return nullptr;
    return &e;
}

void Free(Entry& e) {
    e.object = nullptr;
    e.size = 0;
    e.kind = 0;
    e.serial = 0;
    if (--g_live == 0) std::vector<Entry>().swap(Table());
}

}  // namespace

uint32_t HDL_Register(HDL_Kind kind, void* object, uint32_t size) {
    if (object == nullptr) return 0;
    auto& t = Table();
    const uint32_t k = uint32_t(kind);
    for (uint32_t i = 1; i < t.size(); ++i)
        if (t[i].object == object && t[i].kind == k) {
            t[i].size = size;
            return Make(k, t[i].serial, i);
        }
    uint32_t slot = 0;
    for (uint32_t i = 1; i < t.size(); ++i)
        if (t[i].object == nullptr) {
            slot = i;
            break;
        }
    if (slot == 0) {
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
    ++g_live;
    return Make(k, e.serial, slot);
}

void HDL_Release(uint32_t handle) {
    if (Entry* e = Find(handle)) Free(*e);
}

void HDL_ReleaseObject(const void* object) {
    if (object == nullptr) return;
    auto& t = Table();
    for (uint32_t i = 1; i < t.size(); ++i)
        if (t[i].object == object) {
            const bool last = g_live == 1;
            Free(t[i]);
            if (last) return;  // the table is gone
        }
}

void* HDL_Resolve(uint32_t handle, HDL_Kind kind, uint32_t* size) {
    Entry* e = Find(handle);
    if (e == nullptr || e->kind != uint32_t(kind)) return nullptr;
    if (size != nullptr) *size = e->size;
    return e->object;
}

uint32_t HDL_LiveCount() { return g_live; }
