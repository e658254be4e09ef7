/*
 * Loads named state tables and the component that holds them, and runs that component's animation
 * tree each frame. Loading goes in stages: StateMdf_Read queues one load for each non-zero kit
 * key, and StateKit_Load then queues the playlists of that kit's entries. Each pointer is filled
 * in by its own load, so a kit slot or an entry's data can be null while its holder is already in
 * use, and lookups allow for that. Kits and playlists are loader references, given back through
 * StateKit_Release and Unregister.
 */
#include "anim/actions/StateMdf.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "anim/actions/ActionsMdf.h"
#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "core/Sys.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"

namespace {
constexpr uint16_t kSkeletonType = 6;
constexpr uint32_t kMaxKits = 256;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxName = 1024;

// True when the caller has to tear p down: either the loader reports so on Release, or there is no
// loader interface to count references.
bool Last(void* p) {
    loa::Interface* l = loa::GetInterface();
    return !l || l->Release(p);
}
}  // namespace

bool StateKit_IsKit(const void* p) { return StateKit::IsLive(p); }

void StateKitEntry_Free(StateKitEntry* e) {
    if (!e) return;
    SYS_StringFree(&e->name);
    delete e;
}

void StateKit_Release(StateKit* kit) {
    if (!kit || !Last(kit)) return;
    // The playlist goes first, because its pointer lives in the entry that the next call deletes.
    for (StateKitEntry* e : kit->entries) {
        if (e && e->data) ACT_PlaylistRelease(e->data);
        StateKitEntry_Free(e);
    }
    delete kit;
}

StateKit* StateKit_Read(StreamReader& reader, bool extra, uint32_t key, std::vector<uint32_t>* dataKeys) {
    auto* kit = new (std::nothrow) StateKit;
    uint32_t ignored = 0, count = 0;
    // An entry takes at least 12 bytes (two lengths and a data key), so a count of 100 with fewer
    // than 1200 bytes left is refused before anything is allocated for it.
    bool ok = kit && reader.ReadU32(ignored) && reader.ReadU32(count) && count <= kMaxEntries &&
              uint64_t(count) * 12 <= reader.Remaining();
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t length = 0, stored = 0;
        ok = reader.ReadU32(length) && reader.ReadU32(stored) && length <= kMaxName && stored <= reader.Remaining();
        if (!ok) break;
        auto* e = new StateKitEntry;
        e->kit = kit;
        // Listed before its fields are read, so that the failure path below also frees a half-read
        // entry.
        kit->entries.push_back(e);
        std::string name(stored, '\0');
        ok = reader.ReadExact(name.data(), stored);
        // A longer stored name is cut to its declared length.
        name.resize(std::min(stored, length));
        SYS_StringAssign(&e->name, name.c_str());
        uint32_t dataKey = 0;
        if (ok && extra) ok = reader.ReadU32(e->extra);
        if (ok) ok = reader.ReadU32(dataKey);
        // Pushed even when the read failed or the key is 0, which keeps dataKeys index for index
        // with the entries.
        if (dataKeys) dataKeys->push_back(dataKey);
    }
    if (!ok) {
        std::fprintf(stderr, "[Anim] state kit %08X is cut short or out of limits; it is not loaded\n", key);
        if (kit)
            for (StateKitEntry* e : kit->entries) StateKitEntry_Free(e);
        delete kit;
        return nullptr;
    }
    return kit;
}

void* StateKit_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "State kit", reader, header);
    if (!s) return nullptr;
    std::vector<uint32_t> keys;
    // A non-zero header word 6 says that each entry carries an extra word before its data key.
    StateKit* kit = StateKit_Read(reader, header.GetWord(6) != 0, request->key, &keys);
    wor::CloseEntry(s);
    if (!kit) return nullptr;
    // Asked for once the whole kit was read.
    const loa::LoadCallback playlist = ACT_GetResourceReaders().playlist;
    // The destination lies inside the entry, which is its own heap block, so it stays put if the
    // entries vector moves.
    for (size_t i = 0; i < kit->entries.size() && playlist; ++i)
        if (keys[i])
            wor::QueueLoad(keys[i], nullptr, reinterpret_cast<void**>(&kit->entries[i]->data), playlist, "StateData");
    return kit;
}

StateMdf::StateMdf() {
    typeKey = StateMdf_TypeKey;
    tree.signals = &signals;
}
StateMdf::~StateMdf() { tree.Clear(); }

// Gives kits.size() when the kit is not in the list, so callers compare with the size, not with
// -1.
size_t StateMdf::FindKit(const StateKit* kit) const {
    for (size_t i = 0; i < kits.size(); ++i)
        if (kits[i] == kit) return i;
    return kits.size();
}

// Both vectors grow together, as a kit and its flag share an index. A non-zero flag makes Reinit
// drop the kit. The list later releases the pointer, so the caller's reference passes to it.
void StateMdf::AddKit(StateKit* kit, uint8_t flag) {
    kits.push_back(kit);
    kitFlags.push_back(flag);
}

// The first entry with the name decides. If its data is not usable the search ends there, and a
// state of the same name in a later kit is not tried.
const StateKitEntry* StateMdf::FindState(const char* name) const {
    if (!name) return nullptr;
    for (const StateKit* k : kits) {
        if (!k) continue;  // a null kit slot holds no states
        for (const StateKitEntry* e : k->entries)
            if (e && SYS_StringEquals(e->name, name)) {
                // A state without usable data counts as not found.
                if (!e->data || !ACT_IsPlaylist(e->data) || e->data->kind > 1) return nullptr;
                return e;
            }
    }
    return nullptr;
}

void StateMdf::Reinit() {
    MDF::Reinit();
    // Runs backwards so that erasing does not shift slots still to be visited: with flags 0, 1, 1
    // slot 2 goes first, then slot 1, and slot 0 stays.
    for (size_t i = kits.size(); i-- > 0;)
        if (kitFlags[i]) {
            StateKit_Release(kits[i]);
            kits.erase(kits.begin() + long(i));
            kitFlags.erase(kitFlags.begin() + long(i));
        }
    OBJ* o = OwnerObject();
    skeleton = o ? dynamic_cast<SKL*>(OBJ_GetNthComponent(o, kSkeletonType, 0)) : nullptr;
    tree.Clear();
    tree.SetSkeleton(skeleton, true);
    tree.signals = &signals;
    signals.Purge();
}

// Nothing happens until the last reference goes. Then every kit is released whatever its flag, and
// with deleteSelf false the emptied object is left to the caller.
void StateMdf::Unregister(bool deleteSelf) {
    if (!Last(this)) return;
    MDF_Unregister(this);
    for (StateKit* k : kits) StateKit_Release(k);
    kits.clear();
    kitFlags.clear();
    tree.Clear();
    signals.Purge();
    if (deleteSelf) delete this;
}

void StateMdf::Update() { tree.RunFrame(SYS_FrameTimer().frameTime); }

MDF* StateMdf::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<StateMdf>(o, existing); }

MDF* StateMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    MDF* c = NewInstance(newOwner, existing);
    if (c) MDF_CopyBase(this, newOwner, c);
    return c;
}

void StateMdf::RequestLoad(void* o, uint32_t key, MDF** destination) {
    MDF_QueueRead(o, key, destination, &StateMdf_Read, "StateMdf_Read");
}

// Zero keys are kept in the counted form but dropped in version 0. After a false return keys may
// hold part of the list.
bool StateMdf_ReadKitKeys(StreamReader& reader, uint16_t version, std::vector<uint32_t>& keys) {
    keys.clear();
    if (version >= 1) {
        uint32_t n = 0;
        if (!reader.ReadU32(n) || n > kMaxKits || !MDF_CountFits(reader, n, 4)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k;
            if (!reader.ReadU32(k)) return false;
            keys.push_back(k);
        }
        return true;
    }
    uint32_t k = 0;
    if (!reader.ReadU32(k)) return false;
    if (k) keys.push_back(k);
    return true;
}

void* StateMdf_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<StateMdf>(request, reader, header);
    if (!c) return nullptr;
    std::vector<uint32_t> keys;
    const bool ok = StateMdf_ReadKitKeys(reader, c->version, keys);
    MDF_LoadClose(reader);
    if (!ok) {
        std::fprintf(stderr, "[Anim] state %08X is cut short or out of limits; it is not loaded\n", request->key);
        delete c;
        return nullptr;
    }
    // Sized before the first load is queued: each load gets the address of its slot, and growing
    // the vector in between would move the slots. A zero key leaves its slot null.
    c->kits.assign(keys.size(), nullptr);
    c->kitFlags.assign(keys.size(), 0);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i]) wor::QueueLoad(keys[i], nullptr, reinterpret_cast<void**>(&c->kits[i]), &StateKit_Load, "StateKit");
    return c;
}

MDF* StateMdf_CreatePrototype() { return new (std::nothrow) StateMdf; }

const StateKitEntry* StateMdf_FindState(const StateMdf* owner, const char* name) {
    return owner ? owner->FindState(name) : nullptr;
}
const ACT_Playlist* StateKitEntry_Data(const StateKitEntry* e) { return e ? e->data : nullptr; }
// A null entry gives null, while an entry without a name gives an empty text.
const char* StateKitEntry_Name(const StateKitEntry* e) { return e ? (e->name ? e->name : "") : nullptr; }
