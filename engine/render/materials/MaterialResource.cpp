/*
 * Builds a Z3D_MultiMaterial from stored data, with one layer loop serving two layouts.
 * Z3D_LoadMaterialResource opens a key's data and passes it to Z3D_ReadMaterialResource, which
 * takes header, fields, layers and entry table in that order from one advancing reader. The
 * embedded record has no resource header of its own and closes with 64 bytes that are skipped.
 * ReadLayers reports through its complete argument whether the layers were cut short, because its
 * return value stays true in that case.
 */
#include "render/materials/MaterialResource.h"

#include <strings.h>

#include <bit>
#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "render/materials/KeyData.h"
#include "render/device/RenderLog.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"

namespace {

constexpr const char* kRenamedClass = "Z3D_material_BasicTransparent";
constexpr const char* kRenamedTo = "Z3D_material_PixelLitTransparency";

struct Format {
    bool layerFlags;  // a flags word behind each class name
    bool rename;      // the old transparency class takes its new name
};

// The layers after their count. False only when the count outgrows the data.
bool ReadLayers(Z3D_MultiMaterial& m, StreamReader& reader, const ResourceHeader* context, uint32_t key,
                const Format& format, bool& complete) {
    complete = false;
    uint16_t n = 0;
    if (LOA_ReadU16(reader, n, "u16_LayerCount") != 2) return false;
    // The smallest size a layer can have, checked before anything is allocated for the count. With
    // a flags word it is 64 + 4 = 68 bytes, so 3 layers need at least 204 remaining bytes. The
    // product is taken in 64 bits.
    const uint64_t leastLayer = Z3D_MaterialClassNameField + (format.layerFlags ? 4 : 0);
    if (uint64_t(n) * leastLayer > reader.Remaining()) {
        Z3D_Log("[Render] material %08X: %u layers outgrow the data; not loaded\n", key, n);
        return false;
    }
    Z3D_MatTemplateManager* manager = Z3D_GetMatTemplateManager();
    if (!m.SetLayerCount(n)) return false;
    for (uint16_t i = 0; i < n; ++i) {
        // One byte longer than the stored field and zeroed, so the name ends in a terminator even
        // when all 64 bytes are used.
        char name[Z3D_MaterialClassNameField + 1] = {};
        if (!reader.ReadExact(name, Z3D_MaterialClassNameField)) {
            Z3D_Log("[Render] material %08X: the data ends in layer %u; its layers end there\n", key, i);
            // Slots from i on are still null here, so this only shortens the array; the layers
            // already read stay.
            m.SetLayerCount(i);
            return true;
        }
        const char* className = format.rename && strcasecmp(name, kRenamedClass) == 0 ? kRenamedTo : name;
        Z3D_Material* layer = manager ? manager->CreateMaterial(className) : nullptr;
        if (!layer) {
            Z3D_Log("[Render] material %08X: no material class \"%s\"; its layers end at %u\n", key, className, i);
            m.SetLayerCount(i);
            return true;
        }
        // Stored before its flags and parameters are read, so that SetLayerCount(i) in the failure
        // branches below destroys this partly read layer as well.
        m.Layer(i) = layer;
        uint32_t flags = 0;
        if (format.layerFlags && LOA_ReadU32(reader, flags, "u32_Flags") != 4) {
            Z3D_Log("[Render] material %08X: the data ends in layer %u; its layers end there\n", key, i);
            m.SetLayerCount(i);
            return true;
        }
        layer->flags = flags;
        if (!layer->Load(reader, context)) {
            Z3D_Log("[Render] material %08X: layer %u (%s) cannot be read; its layers end there\n", key, i,
                    className);
            m.SetLayerCount(i);
            return true;
        }
    }
    complete = true;
    return true;
}

bool ReadU32Field(StreamReader& reader, uint32_t& value, const char* label) {
    return LOA_ReadU32(reader, value, label) == 4;
}

}  // namespace

bool Z3D_ReadMaterialResource(Z3D_MultiMaterial& m, StreamReader& reader, uint32_t key) {
    ResourceHeader header(true);
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] material %08X is damaged (%s); not loaded\n", key,
                ResourceHeader::ErrorText(header.GetError()));
        return false;
    }
    uint32_t version = 0, alpha = 0, baseFlags = 0, words[2] = {};
    uint16_t flags = 0;
    bool ok = ReadU32Field(reader, version, "u32_Version") && LOA_ReadU16(reader, flags, "u16_Flags") == 2;
    // The version decides the length of the fields: below 3, four bytes after the flags are
    // skipped, and above 1, two more words follow the base flags. Version 1 thus takes 18 bytes,
    // version 2 takes 26 and version 3 takes 22.
    if (ok && version < 3) ok = LOA_Skip(reader, 4) == 4;
    ok = ok && ReadU32Field(reader, alpha, "f_Alpha") && ReadU32Field(reader, baseFlags, "u32_BaseFlags");
    if (ok && version > 1) ok = ReadU32Field(reader, words[0], "u32_Word0") && ReadU32Field(reader, words[1], "u32_Word1");
    if (!ok) {
        Z3D_Log("[Render] material %08X: the data ends in its header fields; not loaded\n", key);
        return false;
    }
    // Assigned only once every field has been read, so data that ends early leaves the material's
    // own values untouched.
    m.flags = flags;
    // The float was read as a raw 32-bit word and is reinterpreted here, not converted.
    m.alpha = std::bit_cast<float>(alpha);
    m.baseFlags = baseFlags;
    m.words[0] = words[0];
    m.words[1] = words[1];
    bool complete = false;
    if (!ReadLayers(m, reader, &header, key, Format{true, true}, complete)) {
        m.SetLayerCount(0);
        return false;
    }
    // Attempted only after complete layers, since a cut leaves the reader somewhere inside a layer
    // and not at the table. A table that cannot be read is logged and the material is kept.
    if (complete && !header.ReadEntryTable(reader))
        Z3D_Log("[Render] material %08X: its entry table cannot be read (%s)\n", key,
                ResourceHeader::ErrorText(header.GetError()));
    return true;
}

bool Z3D_ReadEmbeddedMultiMaterial(Z3D_MultiMaterial& m, StreamReader& reader, const ResourceHeader* context,
                                   uint32_t key) {
    uint32_t version = 0, alpha = 0, baseFlags = 0;
    uint16_t flags = 0;
    if (!ReadU32Field(reader, version, "u32_Version") || LOA_ReadU16(reader, flags, "u16_Flags") != 2 ||
        !ReadU32Field(reader, alpha, "f_Alpha") || !ReadU32Field(reader, baseFlags, "u32_BaseFlags")) {
        Z3D_Log("[Render] material list %08X: the data ends in an embedded material; not loaded\n", key);
        return false;
    }
    m.flags = flags;
    m.alpha = std::bit_cast<float>(alpha);
    m.baseFlags = baseFlags;
    bool complete = false;
    if (!ReadLayers(m, reader, context, key, Format{false, false}, complete)) {
        m.SetLayerCount(0);
        return false;
    }
    // Steps over the tail so that the reader stands behind the record. If the tail is missing the
    // material still counts as read.
    if (complete && LOA_Skip(reader, Z3D_MaterialClassNameField) != Z3D_MaterialClassNameField)
        Z3D_Log("[Render] material list %08X: an embedded material's last 64 bytes are missing\n", key);
    return true;
}

void* Z3D_LoadMaterialResource(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    return Z3D_ReadKeyEntry(key, "material", [key](Stream* stream) -> void* {
        StreamReader reader(stream, false);
        auto* m = new (std::nothrow) Z3D_MultiMaterial;
        // On failure the material is deleted here, and its destructor takes whatever it holds with
        // it; deleting null after a failed allocation does nothing.
        if (m && Z3D_ReadMaterialResource(*m, reader, key)) return m;
        delete m;
        return nullptr;
    });
}
