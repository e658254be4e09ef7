/*
 * Reads stored material lists and readies lists for use by a geometry. Z3D_LoadMaterialList opens
 * the entry, checks its resource header and gives the reader to Z3D_ReadMaterialList, which goes
 * by the version: materials stored in place are read at once, while keys are queued on the loader
 * with their slot as the destination. The callback for those keys is shared by all lists.
 * Z3D_ResetMaterialListLayers works later, on a finished list.
 */
#include "render/visuals/MaterialListLoad.h"

#include <atomic>
#include <new>

#include "bigfile/BigFile.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "render/materials/MaterialResource.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/device/RenderLog.h"

namespace {

constexpr uint16_t kMarker = 0xFFFF;
constexpr uint16_t kInlineVersion = 3;
constexpr uint16_t kKeyedVersion = 4;
// Slots the editor left empty hold either key that names no resource.
constexpr uint32_t kNoMaterial = 0xFFFFFFFFu;

// Atomic, so it can be replaced while a list is being read; the reader takes it once and uses that
// value for all of the list's keys.
std::atomic<loa::LoadCallback> g_materialLoader{&Z3D_LoadMaterialResource};

}  // namespace

void Z3D_SetMaterialLoader(loa::LoadCallback callback) { g_materialLoader.store(callback); }
loa::LoadCallback Z3D_GetMaterialLoader() { return g_materialLoader.load(); }

bool Z3D_ReadMaterialList(Z3D_MaterialList& list, StreamReader& reader, uint32_t key) {
    uint16_t flags = 0, marker = 0, version = 0, count = 0;
    if (!reader.ReadU16(flags) || !reader.ReadU16(marker)) {
        Z3D_Log("[Render] material list %08X: the file ends early; not loaded\n", key);
        return false;
    }
    // Prepared is run-time state. Were a stored bit kept, Z3D_ResetMaterialListLayers would take
    // the list as done and skip UpdateFlags.
    list.listFlags = uint16_t(flags & ~Z3D_MaterialList::Prepared);
    // Old lists carry no marker and no slots.
    if (marker != kMarker) return true;
    if (!reader.ReadU16(version) || !reader.ReadU16(count)) {
        Z3D_Log("[Render] material list %08X: the file ends early; not loaded\n", key);
        return false;
    }
    // Versions below 3 count as read: the list keeps its flags and gets no slots.
    if (version < kInlineVersion) return true;
    if (version < kKeyedVersion) {
        // Each record holds at least its five fields and its 64 last bytes.
        constexpr uint64_t kLeastRecord = 16 + Z3D_MaterialClassNameField;
        // Checked before any slot is made. At 16 + 64 bytes a record, 100 materials need at least
        // 8000 bytes left.
        if (uint64_t(count) * kLeastRecord > reader.Remaining()) {
            Z3D_Log("[Render] material list %08X: %u materials outgrow the file; not loaded\n", key, count);
            return false;
        }
        if (!list.SetCount(count)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Z3D_ReadEmbeddedMultiMaterial(*list.Slot(i), reader, nullptr, key)) {
                // Drops the materials read before the bad one too, so a failed list is not left
                // half filled.
                list.Clear();
                return false;
            }
        return true;
    }
    // With four bytes a key weighed up front, the loop does not run out of data after it has
    // already queued loads into the list's slots.
    if (uint64_t(count) * 4 > reader.Remaining()) {
        Z3D_Log("[Render] material list %08X: %u keys outgrow the file; not loaded\n", key, count);
        return false;
    }
    if (!list.SetCountEmpty(count)) return false;
    loa::Interface* loader = loa::GetInterface();
    const loa::LoadCallback materialLoader = Z3D_GetMaterialLoader();
    bool unloaded = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t material = 0;
        if (!reader.ReadU32(material)) return false;  // weighed above
        if (material == 0 || material == kNoMaterial) continue;
        if (!loader || !materialLoader) {
            // The loop goes on reading keys, and the lack of a loader is logged once after it
            // rather than for each key.
            unloaded = true;
            continue;
        }
        // The loader gets the address of the slot, so the slots must stay where they are until the
        // load is done.
        loader->QueueLoad(material, reinterpret_cast<void**>(&list.Slot(i)), materialLoader, "Z3D_LoadMaterial", 0,
                          0);
    }
    if (unloaded) Z3D_Log("[Render] material list %08X: no material loader; its materials stay empty\n", key);
    return true;
}

void* Z3D_LoadMaterialList(loa::LoadRequest* request) {
    big::Interface* big = big::GetInterface();
    Stream* stream = nullptr;
    if (!big || request->key == 0 || !big->OpenEntry(request->key, &stream, big::kEntryInMemory) || !stream)
        return nullptr;
    StreamReader reader(stream, false);
    ResourceHeader header;
    Z3D_MaterialList* list = nullptr;
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] material list %08X is damaged (%s); not loaded\n", request->key,
                ResourceHeader::ErrorText(header.GetError()));
    } else if ((list = new (std::nothrow) Z3D_MaterialList) && !Z3D_ReadMaterialList(*list, reader, request->key)) {
        delete list;
        list = nullptr;
    }
    // Success, a damaged header and a failed read all come through here, so the opened stream is
    // given back on each of them.
    big->ReleaseStream(stream);
    return list;
}

void Z3D_ResetMaterialListLayers(Z3D_MaterialList* list, Z3D_VisualResource* geometry) {
    if (!list) return;
    constexpr uint32_t kUsed = Z3D_geometric::MaterialUsed;
    // MarkUsedMaterials sets the used mark on the list's materials; a result of 0 turns the filter
    // off.
    const bool onlyUsed = geometry && geometry->MarkUsedMaterials(list) != 0;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        Z3D_MultiMaterial* m = list->Slot(i);
        if (!m || (onlyUsed && !(m->flagMask & kUsed))) continue;
        // Cleared at once, so a mark left by one geometry does not make the material count as used
        // by the next.
        m->flagMask &= ~kUsed;
        for (uint32_t l = 0; l < m->LayerCount(); ++l)
            if (Z3D_Material* layer = m->Layer(l)) layer->Update();
    }
    if (!(list->listFlags & Z3D_MaterialList::Prepared)) {
        list->listFlags |= Z3D_MaterialList::Prepared;
        list->UpdateFlags();
    }
}
