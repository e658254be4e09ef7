#pragma once

// How every drawing subsystem fills its render packets alike: the packet's
// primitive code and count for a primitive type, draw entries and their
// ranges, and the release of geometry-buffer handles.

#include <cstdint>

struct Z3D_RenderPacket;
struct Z3D_MeshPacket;
struct Z3D_GeometryBuffer;
class Z3D_MultiMaterial;

struct Z3D_PacketPrimitive {
    uint8_t code;         // the packet's draw-primitive code
    uint32_t primitives;  // for the index count given
    bool indexed;
};

// Type 1 strips (code 4) and 2 fans (code 7) of n - 2 primitives, type 3
// quads (code 2) of n / 4, every other type lists (code 0) of n / 3; only
// type 4 draws without indices.
Z3D_PacketPrimitive Z3D_PacketPrimitiveOf(uint32_t type, uint32_t indexCount);

// A draw entry with the multi-material's passes (at most its room of 100),
// flag mask, alpha and bit 7 of its flags (as the entry's bit 0), then one
// pass entry per pass. Without a material: no passes, flag mask 0, alpha 1.
// False, nothing added, when the packet has no room for the entry and its
// passes.
bool Z3D_AddDraw(Z3D_RenderPacket& packet, uint32_t start, uint32_t indexCount, uint32_t type,
                 Z3D_MultiMaterial* material);
// The mesh packet's draw header {pass count, flag mask, alpha} and pass
// entries from the multi-material; {0, 0, 1} without one. False, nothing
// added, without room.
bool Z3D_SetPasses(Z3D_MeshPacket& packet, Z3D_MultiMaterial* material);
// The renderer's "USE_RLI1" define value into both define masks of the
// packet when the flags word has any of 0x41008, its "USE_RLI2" value when
// it has any of 0xA000; other bits of the masks stay.
void Z3D_SetObjectFlags(Z3D_MeshPacket& packet, uint32_t flags);
// An existing entry's start and primitive count; nothing past the entries.
void Z3D_SetDrawRangeOfType(Z3D_RenderPacket& packet, uint32_t entry, uint32_t start, uint32_t indexCount,
                            uint32_t type);

// Static handles take their buffer with them, dynamic ones free only the
// handle; handles of the two other kinds are not ours and stay.
void Z3D_ReleaseGeometryBuffer(Z3D_GeometryBuffer* handle);
