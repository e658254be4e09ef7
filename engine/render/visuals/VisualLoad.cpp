/*
 * Turns a stored visual into a resource object. Z3D_LoadVisualResource opens the key's entry,
 * Z3D_ReadVisualResource checks the resource header, and ReadVisual reads the common preamble and
 * hands the rest of the stream to the branch for its type. A level-of-detail set queues its levels
 * with this same callback, so each level passes through the whole path again. Failures give null,
 * and an object already made is released first.
 */
#include "render/visuals/VisualLoad.h"

#include "bigfile/LoaRead.h"
#include "core/ResourceHeader.h"
#include "core/bv/BoundingVolume.h"
#include "core/StreamReader.h"
#include "render/materials/KeyData.h"
#include "render/device/RenderLog.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/VisualTypes.h"

namespace {

constexpr uint32_t kTypeGeometry = 1;
constexpr uint32_t kTypeLod = 2;
constexpr uint32_t kTypeOcean = 14;  // the ocean visual's own type code

// The sea's own block, read by the reader the effects install.
Z3D_VisualResource* ReadOcean(StreamReader& reader, uint32_t key, uint16_t visFlags, const mth::Box& box) {
    // Checked before anything is allocated, so this way out has nothing to give back.
    const Z3D_OceanReader read = Z3D_OceanReaderHook();
    if (!read) {
        Z3D_Log("[Render] ocean %08X: no ocean reader is installed; not loaded\n", key);
        return nullptr;
    }
    auto* ocean = static_cast<Z3D_Ocean*>(Z3D_NewVisualResource<Z3D_Ocean>());
    if (!ocean) return nullptr;
    ocean->mu16_VISFlags = visFlags;
    // Assigned directly, not through SetBoundingVolume, which would add a second reference; the
    // resource gives back one when it goes.
    ocean->boundingVolume = BV_NewOOBox(box.minimum, box.maximum);
    if (!read(ocean->ocean, reader, key)) {
        ocean->Release();
        return nullptr;
    }
    return ocean;
}

// A version byte (0: no levels), then six switch distances each with its
// level's key. The levels are asked for once the set is read whole: the
// loader fills their slots later.
Z3D_VisualResource* ReadLod(StreamReader& reader, uint32_t key, uint16_t visFlags) {
    auto* lod = static_cast<Z3D_lod*>(Z3D_NewVisualResource<Z3D_lod>());
    if (!lod) return nullptr;
    lod->mu16_VISFlags = visFlags;
    uint8_t version = 0;
    uint32_t keys[Z3D_lod::MaxLevels] = {};
    bool ok = reader.ReadU8(version);
    // Stops at the first failed read. A version of 0 reads no further and leaves every key 0, so
    // the set is valid but asks for no levels.
    for (uint32_t i = 0; ok && version != 0 && i < Z3D_lod::MaxLevels; ++i)
        ok = reader.ReadF32(lod->switchDistances[i]) && reader.ReadU32(keys[i]);
    if (!ok) {
        Z3D_Log("[Render] level-of-detail set %08X: the file ends early; not loaded\n", key);
        lod->Release();
        return nullptr;
    }
    // The loader is given the addresses of slots inside the set. Queued any earlier, they would
    // point into a released object when the file ends early. Without a loader the set is still
    // returned, its levels not requested.
    if (loa::Interface* loader = loa::GetInterface())
        for (uint32_t i = 0; i < Z3D_lod::MaxLevels; ++i)
            if (keys[i] != 0)
                loader->QueueLoad(keys[i], reinterpret_cast<void**>(&lod->levels[i]), &Z3D_LoadVisualResource,
                                  "Z3D_LoadVisualResource", 0, 0);
    return lod;
}

// The preamble every visual resource file opens with, then the object.
Z3D_VisualResource* ReadVisual(StreamReader& reader, uint32_t key) {
    uint32_t type = 0;
    uint16_t visFlags = 0;
    mth::Box box;
    // The reads must run in this order, as each moves the stream on. The box is read for every
    // type, but only the ocean branch uses it.
    if (!reader.ReadU32(type) || !reader.ReadU16(visFlags) || LOA_ReadBoundingBox(reader, box, "t_Box") != 40) {
        Z3D_Log("[Render] visual %08X: the file ends inside its preamble; not loaded\n", key);
        return nullptr;
    }
    if (type == kTypeLod) return ReadLod(reader, key, visFlags);
    if (type == kTypeOcean) return ReadOcean(reader, key, visFlags, box);
    if (type != kTypeGeometry) {
        Z3D_Log("[Render] visual %08X: unknown visual kind %u; not loaded\n", key, type);
        return nullptr;
    }
    auto* geometry = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    if (!geometry) return nullptr;
    geometry->mu16_VISFlags = visFlags;
    uint32_t result = 0;
    if (!geometry->LoadStored(reader, nullptr, key, result)) {
        geometry->Release();
        return nullptr;
    }
    return geometry;
}

}  // namespace

// Returned by reference so that the reader can be installed by assignment. Being local, the hook
// exists from the first call on, even during static construction.
Z3D_OceanReader& Z3D_OceanReaderHook() {
    static Z3D_OceanReader hook = nullptr;
    return hook;
}

Z3D_VisualResource* Z3D_ReadVisualResource(Stream* stream, uint32_t key) {
    StreamReader reader(stream, false);
    ResourceHeader header;
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] visual %08X is damaged (%s); not loaded\n", key, ResourceHeader::ErrorText(header.GetError()));
        return nullptr;
    }
    return ReadVisual(reader, key);
}

void* Z3D_LoadVisualResource(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    // The pointer becomes void* from Z3D_VisualResource*, so whoever receives it must cast back to
    // that base type, not to a derived one.
    return Z3D_ReadKeyEntry(key, "visual", [key](Stream* stream) -> void* { return Z3D_ReadVisualResource(stream, key); });
}
