#pragma once

// How every drawing subsystem fills its render packets alike: the packet's
// primitive code and count for a primitive type, draw entries and their
// ranges, and the release of geometry-buffer handles.

#include <cstdint>

struct Z3D_RenderPacket;
struct Z3D_GeometryBuffer;

struct Z3D_PacketPrimitive {
    uint8_t code;         // the packet's draw-primitive code
    uint32_t primitives;  // for the index count given
    bool indexed;
};

// Type 1 strips (code 4) and 2 fans (code 7) of n - 2 primitives, type 3
// quads (code 2) of n / 4, every other type lists (code 0) of n / 3; only
// type 4 draws without indices.
Z3D_PacketPrimitive Z3D_PacketPrimitiveOf(uint32_t type, uint32_t indexCount);

// A draw entry without material: no passes, flag mask 0, alpha 1. False
// when the packet has no room.
bool Z3D_AddPlainDraw(Z3D_RenderPacket& packet, uint32_t start, uint32_t indexCount, uint32_t type);
// An existing entry's start and primitive count; nothing past the entries.
void Z3D_SetDrawRangeOfType(Z3D_RenderPacket& packet, uint32_t entry, uint32_t start, uint32_t indexCount,
                            uint32_t type);

// Static handles take their buffer with them, dynamic ones free only the
// handle; handles of the two other kinds are not ours and stay.
void Z3D_ReleaseGeometryBuffer(Z3D_GeometryBuffer* handle);
