/*
 * Turns a multi-material and a primitive type into entries of a render packet. Both pass-filling
 * paths first gather the material's passes into a local snapshot, then check that the packet has
 * room for the draw entry and its passes, and only then write the draw entry followed by the pass
 * entries. The other functions set define masks or ranges, or release buffer handles.
 */
#include "render/materials/PacketHelpers.h"

#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/materials/MultiMaterial.h"

Z3D_PacketPrimitive Z3D_PacketPrimitiveOf(uint32_t type, uint32_t n) {
    // Unsigned n - 2 would wrap for n below 2; 5 indices give 3 primitives.
    const uint32_t strip = n < 3 ? 0 : n - 2;
    switch (type) {
        case 1: return {4, strip, true};
        case 2: return {7, strip, true};
        case 3: return {2, n / 4, true};
        case 4: return {0, n / 3, false};
        default: return {0, n / 3, true};
    }
}

namespace {

// The arrays are not initialised: only their first count entries may be read, and a null material
// leaves count at 0.
struct MaterialPasses {
    Z3D_PassPacket* passes[Z3D_MultiMaterial::MaxPasses];
    uint32_t masks[Z3D_MultiMaterial::MaxPasses];
    uint32_t count = 0;
    uint32_t flagMask = 0;
    float alpha = 1.0f;
    bool notPlain = false;

    explicit MaterialPasses(Z3D_MultiMaterial* m) {
        if (!m) return;
        count = m->GetPasses(passes, masks, Z3D_MultiMaterial::MaxPasses);
        flagMask = m->flagMask;
        alpha = m->alpha;
        notPlain = (m->flags & Z3D_MultiMaterial::NotPlainOpaque) != 0;
    }
};

}  // namespace

bool Z3D_AddDraw(Z3D_RenderPacket& packet, uint32_t start, uint32_t indexCount, uint32_t type,
                 Z3D_MultiMaterial* material) {
    const MaterialPasses m(material);
    if (packet.drawCount >= packet.drawCapacity || packet.passCount + m.count > packet.passCapacity) return false;
    const Z3D_PacketPrimitive p = Z3D_PacketPrimitiveOf(type, indexCount);
    packet.AddDrawEntry(start, p.primitives, p.code, uint8_t(m.count), m.flagMask, p.indexed, m.notPlain, m.alpha);
    for (uint32_t i = 0; i < m.count; ++i) packet.AddPassEntry(m.masks[i], m.passes[i]);
    return true;
}

bool Z3D_SetPasses(Z3D_MeshPacket& packet, Z3D_MultiMaterial* material) {
    const MaterialPasses m(material);
    if (packet.drawCount >= packet.drawCapacity || packet.passCount + m.count > packet.passCapacity) return false;
    packet.AddDrawEntry(uint8_t(m.count), m.flagMask, m.alpha);
    for (uint32_t i = 0; i < m.count; ++i) packet.AddPassEntry(m.masks[i], m.passes[i]);
    return true;
}

void Z3D_SetObjectFlags(Z3D_MeshPacket& packet, uint32_t flags) {
    // Even words take the low 32 bits and odd words the high 32. Bits are only ORed in, so defines
    // set by an earlier call survive flags of 0.
    uint64_t defines = 0;
    if (flags & 0x41008u) defines |= g_Z3D_GlobalDefines[Z3D_UseRli1];
    if (flags & 0xA000u) defines |= g_Z3D_GlobalDefines[Z3D_UseRli2];
    // Words 0 and 1 are one mask, 2 and 3 the other.
    for (int w = 0; w < 4; ++w) packet.orDefines[w] |= uint32_t(w & 1 ? defines >> 32 : defines);
}

void Z3D_SetDrawRangeOfType(Z3D_RenderPacket& packet, uint32_t entry, uint32_t start, uint32_t indexCount,
                            uint32_t type) {
    // Only the start and count are passed on, so type has to match the one the entry was added
    // with.
    packet.SetDrawRange(entry, start, Z3D_PacketPrimitiveOf(type, indexCount).primitives);
}

void Z3D_ReleaseGeometryBuffer(Z3D_GeometryBuffer* h) {
    if (!h) return;
    const uint32_t kind = h->Kind();
    if (kind == Z3D_GeometryBuffer::KindStatic || kind == Z3D_GeometryBuffer::KindDynamic)
        Z3D_GeometryBuffer::Destroy(h);
}
