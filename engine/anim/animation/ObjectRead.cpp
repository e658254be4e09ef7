#include "anim/animation/ObjectRead.h"

#include <algorithm>
#include <vector>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Transform.h"
#include "platform/UserManager.h"
#include "world/DataReader.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kControlClear = 0x04000000;
constexpr uint32_t kControlSet = 0x0C40;
constexpr uint8_t kMaxRank = 63;
constexpr uint32_t kMaxStoredRoom = 1024;

// Runs after the object's component requests: what the loader handed in is
// checked before anything walks the components.
void* CheckLoadedComponents(loa::LoadRequest* request) {
    if (auto* o = wor::UserData<OBJ>(request)) MDF_DropObjectSlots(o->components.data(), o->components.size());
    return nullptr;
}

// The stored form behind the header, up to the component count.
bool ReadStoredForm(OBJ* o, uint32_t v, WOR_DataReader& r, uint32_t& componentCount) {
    if (v < 10) {
        if (!r.U32(v)) return false;
        if (v < 10 && !r.Skip(4)) return false;  // a key, not used
    }
    uint32_t control = 0, custom = 0;
    if (!r.U32(control) || !r.U32(custom)) return false;
    o->control = (control & ~kControlClear) | kControlSet;
    o->initCustomBits = custom;
    o->customBits = custom;
    if (!r.Skip(5)) return false;
    if (v >= 6) {
        if (!r.U8(o->sectorMask)) return false;
        if (v >= 7 && !r.U8(o->spare2)) return false;
        if (v >= 8) {
            uint8_t n = 0;
            if (!r.U8(n) || !r.Fits(n, 2)) return false;
            int16_t ids[255];
            for (uint8_t i = 0; i < n; ++i) {
                uint16_t w = 0;
                if (!r.U16(w)) return false;
                ids[i] = static_cast<int16_t>(w);
            }
            // The setter reports and drops ids outside the sector tables; a
            // list it could not allocate fails the object.
            if (!OBJ_SetForcedSectors(o, ids, n) && n && !o->forcedSectors) return false;
        }
        if (v >= 9) {
            uint16_t mask = 0;
            if (!r.U16(mask)) return false;
            // Kept as the authored mask: registration and the reset to the
            // initial state put the object back into these lists.
            o->assignedListMask = mask;
            WOR_SetObjectListMask(o, mask);
        }
    } else {
        if (!r.Skip(4)) return false;
        o->sectorMask = 255;
    }
    if (!r.Skip(v >= 1 ? 12 : 8)) return false;
    uint8_t bytes[4];
    if (!r.Bytes(bytes, 4)) return false;
    // Ranks index the kernel's 64 lists: a stored value beyond them is kept
    // inside.
    o->applyRank = std::min(bytes[0], kMaxRank);
    o->renderRank = std::min(bytes[1], kMaxRank);
    o->animTuningBlend = bytes[2];
    o->renderMode = bytes[3];
    if (v > 2 && !r.Skip(8)) return false;
    if (v > 3 && !r.Skip(4)) return false;
    if (v > 1 && !r.U16Array(o->sectors, OBJ_MaxSectors)) return false;
    if (!r.Skip(64)) return false;
    mth::Transform t;
    if (!r.Transform(t)) return false;
    if (!OBJ_RebuildTransformBlocks(o, &t)) return false;
    // The hierarchy link is read as stored (father key pending, identity
    // local transform). A link running past the payload leaves no room for
    // the component count, which then fails the object.
    if (!r.Ok() || !OBJ_ReadHierarchy(o, &r.Reader())) return false;
    return r.U32(componentCount);
}

}  // namespace

void* OBJ_ReadObject(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    // The service is told what is being read; the scope is ended around the
    // component requests, which open scopes of their own.
    UserManagerFocus focus;
    focus.Begin(15, nullptr);
    StreamReader reader;
    ResourceHeader header(true);
    Stream* stream = wor::OpenResource(key, "Object", reader, header, true);
    if (!stream) {
        focus.End();
        return nullptr;
    }
    OBJ* o = OBJ_Create();
    if (!o) {
        WOR_Log("[ViD] Object $k%08X: no object record left.\n", key);
        focus.End();
        wor::CloseEntry(stream);
        return nullptr;
    }
    LOA_PrefetchRegistration(o);
    focus.SetObject(o);
    o->world = wor::UserData<World>(request);
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint32_t storedCount = 0;
    const bool formOk = ReadStoredForm(o, header.GetFormat(), r, storedCount);
    if (!formOk || !header.ReadEntryTable(reader)) {
        WOR_Log("[ViD] Object $k%08X: data is cut short or damaged; the object is not loaded.\n", key);
        focus.End();
        OBJ_Delete(o);
        wor::CloseEntry(stream);
        return nullptr;
    }
    focus.End();
    // The stored size is the room the object starts with, components added
    // later included; the slots written are the entries used, whichever is
    // larger. The room taken from the stored size is bounded: it is only a
    // hint, and the file's word is not trusted with the heap.
    uint32_t used = 0;
    for (uint32_t i = 0; i < header.GetEntryCount(); ++i)
        if (!(header.GetEntry(i)->flags & ResourceEntry::kPassOver)) ++used;
    o->components.reserve(std::max<size_t>(used, std::min(storedCount, kMaxStoredRoom)));
    o->components.assign(used, nullptr);
    uint32_t slot = 0;
    for (uint32_t i = 0; i < header.GetEntryCount(); ++i) {
        const ResourceEntry* e = header.GetEntry(i);
        if (e->flags & ResourceEntry::kPassOver) continue;
        const ViD_EngineTypeRecord* rec = ViD_FindEngineType(e->info & 0xFFFFu);
        if (rec && rec->prototype) rec->prototype->RequestLoad(o, e->key, &o->components[slot]);
        ++slot;
    }
    if (used != 0)
        if (loa::Interface* loader = loa::GetInterface())
            loader->QueueLoad(0, nullptr, CheckLoadedComponents, "OBJ_CheckLoadedComponents", PTR32_Encode(o),
                              loa::kCallRequest);
    focus.Resume();
    o->key = key;
    wor::CloseEntry(stream);
    return o;
}

void OBJ_FinishLoad(OBJ* o) { OBJ_InitOnce(o); }

namespace {
template <typename Op>
void ForEachComponent(OBJ* o, Op op) {
    // Index walk: an operation may add or remove components.
    for (size_t i = 0; i < o->components.size(); ++i)
        if (MDF* c = o->components[i]) op(c);
}
}  // namespace

void OBJ_ComponentsLoadPass1(OBJ* o) {
    ForEachComponent(o, [](MDF* c) { c->OnWorldStartPass1(); });
}

void OBJ_ComponentsLoadPass2(OBJ* o) {
    ForEachComponent(o, [](MDF* c) { c->OnWorldStartPass2(); });
}

void OBJ_ComponentsStart(OBJ* o) {
    ForEachComponent(o, [](MDF* c) { c->OnInitialStateReset(); });
}
