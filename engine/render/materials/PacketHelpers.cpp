#include "render/materials/PacketHelpers.h"

#include "render/GeometryBuffers.h"
#include "render/Packets.h"

Z3D_PacketPrimitive Z3D_PacketPrimitiveOf(uint32_t type, uint32_t n) {
    const uint32_t strip = n < 3 ? 0 : n - 2;
    switch (type) {
        case 1: return {4, strip, true};
        case 2: return {7, strip, true};
        case 3: return {2, n / 4, true};
        case 4: return {0, n / 3, false};
        default: return {0, n / 3, true};
    }
}

bool Z3D_AddPlainDraw(Z3D_RenderPacket& packet, uint32_t start, uint32_t indexCount, uint32_t type) {
    const Z3D_PacketPrimitive p = Z3D_PacketPrimitiveOf(type, indexCount);
    return packet.AddDrawEntry(start, p.primitives, p.code, 0, 0, p.indexed, false, 1.0f);
}

void Z3D_SetDrawRangeOfType(Z3D_RenderPacket& packet, uint32_t entry, uint32_t start, uint32_t indexCount,
                            uint32_t type) {
    packet.SetDrawRange(entry, start, Z3D_PacketPrimitiveOf(type, indexCount).primitives);
}

void Z3D_ReleaseGeometryBuffer(Z3D_GeometryBuffer* h) {
    if (!h) return;
    const uint32_t kind = h->Kind();
    if (kind == Z3D_GeometryBuffer::KindStatic || kind == Z3D_GeometryBuffer::KindDynamic)
        Z3D_GeometryBuffer::Destroy(h);
}
