/*
 * Fills a skin's bone palette from the placement of listed world objects, and loads the number
 * that a global gizmo carries. Reading stores object keys, OnLoaded turns them into object
 * pointers and builds the palette, and PostUpdate recomputes the matrices each frame and hands the
 * palette to the owner. A gizmo list either belongs to one gizmo or was loaded by its own key and
 * is reference counted; cloning and releasing both depend on that difference. PostUpdate does
 * nothing until OnLoaded has made a palette.
 */
#include "world/Gizmo.h"

#include <algorithm>

#include "bigfile/LoaRead.h"
#include "kernel/KeyRef.h"
#include "render/visuals/BonePalette.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"

namespace {

constexpr uint32_t kPaletteSlots = 256;

// Entries of {slot, key, `skipped` bytes}; the count is cut to what the
// entry can still hold.
void ReadEntries(StreamReader& reader, LG_GizmoList& list, bool keyFirst, uint32_t skipped, const char* label) {
    uint32_t n = 0;
    LOA_ReadU32(reader, n, label);
    // The division uses the full record size: with 20 skipped bytes a record takes 28, so 100
    // remaining bytes allow at most 3 entries, whatever count was stored.
    n = std::min<uint32_t>(n, reader.Remaining() / (8 + skipped));
    list.entries.assign(n, LG_Entry{});
    for (LG_Entry& e : list.entries) {
        if (keyFirst) {
            LOA_ReadU32(reader, e.key);
            LOA_ReadU32(reader, e.slot);
        } else {
            LOA_ReadU32(reader, e.slot, "po_New->mpo_Model->mpt_Gizmos[u].u32_Num");
            LOA_ReadU32(reader, e.key);
        }
        if (skipped) LOA_Skip(reader, skipped);
    }
}

// The stored gizmo list: an unused word, 4 skipped bytes, the entries.
void ReadListBody(StreamReader& reader, LG_GizmoList& list) {
    uint32_t unused = 0;
    LOA_ReadU32(reader, unused);
    LOA_Skip(reader, 4);
    ReadEntries(reader, list, false, 20, nullptr);
    list.flags |= LG_ListFresh;
}

// A shared list is deleted only when wor::Release reports that this was the last reference; a list
// of the gizmo's own has no count and is deleted at once.
void ReleaseList(LG_GizmoList* list) {
    if (!list) return;
    if (list->shared && !wor::Release(list)) return;
    delete list;
}

// Brings the transform up to date before reading it. The callers check o->transforms first,
// because Current() is read here without a test.
mth::Matrix4 WorldMatrix(OBJ* o) {
    OBJ_UpdateTransform(o);
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, o->Current());
    return m;
}

}  // namespace

void LG_FreeList(LG_GizmoList* list) { delete list; }

LG_LocalGizmo::LG_LocalGizmo() {
    typeKey = LG_TypeKey;
    flags |= MDF_NoFilteredMerge;
}

MDF* LG_CreatePrototype() { return new (std::nothrow) LG_LocalGizmo; }
MDF* GG_CreatePrototype() { return new (std::nothrow) GG_GlobalGizmo; }

void LG_LocalGizmo::Unregister(bool deleteSelf) {
    // While other references remain, nothing below runs and the gizmo keeps its list and palette.
    if (!wor::Release(this)) return;
    MDF_KeepIfKind(list);
    MDF_Unregister(this);
    ReleaseList(list);
    list = nullptr;
    if (palette) {
        // An owner that drops its components takes each out of its array
        // before it goes: then every component left followed the gizmo and
        // must not keep the palette freed here.
        if (OBJ* o = OwnerObject()) {
            const bool listed = std::find(o->components.begin(), o->components.end(), this) != o->components.end();
            OBJ_SetSkinPalette(o, nullptr, listed ? this : nullptr);
        }
        delete palette;
        palette = nullptr;
    }
    if (deleteSelf) delete this;
}

void LG_LocalGizmo::PostUpdate() {
    OBJ* o = OwnerObject();
    if (!o || (o->status & OBJ_S_Bit20000000) || !list || list->entries.empty() || !palette) return;
    // Without a reference object the bones are measured against the owner itself.
    OBJ* r = reference ? reference : o;
    if (!r->transforms) return;
    palette->world = WorldMatrix(r);
    mth::MTH_Matrix4InvertAffine(palette->inverseWorld, palette->world);
    const size_t n = std::min(list->entries.size(), palette->matrices.size());
    for (size_t i = 0; i < n; ++i) {
        LG_Entry& e = list->entries[i];
        // The corrected slot is written back to the entry: a slot of 300 becomes 0. OnLoaded
        // applies the same rule when it fills the index map.
        if (e.slot >= kPaletteSlots) e.slot = 0;
        // A skipped entry leaves its matrix as it was in the palette, and the later entries keep
        // their positions.
        if (!e.object || !e.object->transforms) continue;
        mth::Matrix4& m = palette->matrices[i];
        // World placement times the inverse of the reference gives the relative placement: with no
        // rotation, an object at x = 5 and a reference at x = 3 give an offset of 2.
        mth::MTH_Matrix4MulAffine(m, WorldMatrix(e.object), palette->inverseWorld);
        // Forces the fourth elements to 0, 0, 0, 1, so that the stored matrix is a plain affine
        // one.
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
        m.m[3][3] = 1.0f;
    }
    OBJ_SetSkinPalette(o, palette, this);
}

MDF* LG_LocalGizmo::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<LG_LocalGizmo>(newOwner, existing);
}

MDF* LG_LocalGizmo::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<LG_LocalGizmo*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    // A shared list gains one reference, which the copy's Unregister gives back; an unshared list
    // is duplicated, so each gizmo deletes its own.
    if (list && list->shared) {
        wor::AddRef(list);
        copy->list = list;
    } else if (list) {
        copy->list = new (std::nothrow) LG_GizmoList(*list);
    }
    copy->referenceKey = referenceKey;
    copy->reference = reference;
    // Travels with the object pointers: a copy of a resolved gizmo already has its reference and
    // entries, and OnLoaded must not look the keys up again.
    copy->resolveFlags = resolveFlags;
    return copy;
}

void LG_LocalGizmo::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    if (reference == oldObject) reference = newObject;
    if (list)
        for (LG_Entry& e : list->entries)
            if (e.object == oldObject) e.object = newObject;
}

void LG_LocalGizmo::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, LG_Read, "LG_Read");
}

void LG_LocalGizmo::OnLoaded() {
    MDF_KeepIfKind(list);
    // Resolution happens once per gizmo; later calls stop here.
    if (resolveFlags & LG_Resolved) return;
    resolveFlags |= LG_Resolved;
    reference = ENG_ResolveObjectKey(referenceKey, "Local gizmo reference");
    OBJ* o = OwnerObject();
    // The list has a resolved flag of its own, because several gizmos can hold the same shared
    // list and the first one to get here resolves its entries for the others.
    if (list && !(list->flags & LG_ListResolved)) {
        // Sets bit 0 and clears bit 1, so a freshly read list goes from flags 2 to flags 1.
        list->flags = static_cast<uint16_t>((list->flags | LG_ListResolved) & ~LG_ListFresh);
        for (LG_Entry& e : list->entries) e.object = ENG_ResolveObjectKey(e.key, "Local gizmo entry");
    }
    // An entry that names the owner is emptied, which makes PostUpdate pass over it.
    if (list)
        for (LG_Entry& e : list->entries)
            if (e.object && e.object == o) e.object = nullptr;
    if (!list || list->entries.empty() || palette) return;
    palette = new (std::nothrow) Z3D_BonePalette;
    if (!palette) return;
    palette->wordA = palette->wordB = 3;
    palette->Reserve(static_cast<uint32_t>(list->entries.size()));
    palette->ResetIndexMap();
    OBJ* r = reference ? reference : o;
    if (!r || !r->transforms) return;
    palette->world = WorldMatrix(r);
    mth::MTH_Matrix4InvertAffine(palette->inverseWorld, palette->world);
    // Maps a slot to the position of its entry: entry 2 with slot 40 gives indexMap[40] = 2. When
    // two entries use the same slot, the later one wins.
    for (size_t i = 0; i < list->entries.size(); ++i) {
        const uint32_t slot = list->entries[i].slot;
        palette->indexMap[slot < kPaletteSlots ? slot : 0] = static_cast<uint8_t>(i);
    }
}

void* LG_ReadGizmoList(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Gizmo list", reader, header, true);
    if (!stream) return nullptr;
    auto* list = new (std::nothrow) LG_GizmoList;
    if (list) {
        ReadListBody(reader, *list);
        // Marks the list as counted, so that ReleaseList and Clone go through the reference count
        // instead of deleting or copying it.
        list->shared = 1;
        list->flags &= static_cast<uint16_t>(~LG_ListResolved);
    }
    // The entry is closed on both paths, also when the list could not be allocated.
    wor::CloseEntry(stream);
    return list;
}

void* LG_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* g = MDF_ReadBegin<LG_LocalGizmo>(request, reader, header);
    if (!g) return nullptr;
    uint32_t v = g->version;
    uint32_t w = 0;
    LOA_ReadU32(reader, w);
    // In version 0 the first word is normally the reference key. If it is the marker instead, the
    // real version and the key follow, and v decides the layout from there on.
    if (v == 0 && w == LG_OldLayoutMarker) {
        LOA_ReadU32(reader, v, "version");
        LOA_ReadU32(reader, w, "objKey");
    }
    g->referenceKey = w;
    // Versions up to 2 keep their entries in the gizmo itself: 8 bytes each with the key first in
    // version 0, 12 bytes in version 1 and 28 in version 2. Later versions store a list key.
    if (v <= 2) {
        g->list = new (std::nothrow) LG_GizmoList;
        if (g->list) {
            if (v == 0)
                ReadEntries(reader, *g->list, true, 0, nullptr);
            else
                ReadEntries(reader, *g->list, false, v == 1 ? 4 : 20, "po_New->mpo_Model->mu32_NumGizmos");
        }
    } else {
        uint32_t listKey = 0;
        LOA_ReadU32(reader, listKey);
        // A zero key means that the list body follows right here; such a list belongs to this
        // gizmo and stays unshared.
        if (listKey == 0) {
            g->list = new (std::nothrow) LG_GizmoList;
            if (g->list) ReadListBody(reader, *g->list);
        } else {
            // The loader writes the list through this address later, so g must stay where it is
            // until the request is served.
            wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&g->list), LG_ReadGizmoList, "LG_ReadGizmoList");
        }
    }
    MDF_LoadClose(reader);
    return g;
}

// ---------------------------------------------------------------- global gizmo

void GG_GlobalGizmo::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* GG_GlobalGizmo::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<GG_GlobalGizmo>(newOwner, existing);
}

MDF* GG_GlobalGizmo::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<GG_GlobalGizmo*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->number = number;
    return copy;
}

void GG_GlobalGizmo::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, GG_Read, "GG_Read");
}

void* GG_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* g = MDF_ReadBegin<GG_GlobalGizmo>(request, reader, header);
    if (!g) return nullptr;
    // Starts at the field's own default; a stored word of 0xFFFFFFFF also reads as -1.
    uint32_t n = static_cast<uint32_t>(-1);
    LOA_ReadU32(reader, n);
    g->number = static_cast<int32_t>(n);
    MDF_LoadClose(reader);
    return g;
}
