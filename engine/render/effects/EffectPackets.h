#pragma once

// Geometry the particles, trails and effects build each frame, drawn by
// the packet drawer with materials: the vertices copied into the frame's
// dynamic vertex pool, their 16-bit indices into the pool's index buffer
// (quads draw from the pool's shared quad indices instead), one render
// packet with a draw per material and the mesh packet drawing it at the
// identity transform (the vertices hold world positions).

#include <cstdint>
#include <mutex>

#include "render/effects/EffectDraw.h"

class Z3D_MultiMaterial;
struct Z3D_RenderContext;
struct Z3D_GeometryBuffer;
struct Z3D_RenderPacket;
struct Z3D_MeshPacket;

// How the vertices are joined: the indices given, quads of four vertices,
// or a ribbon of two vertices a point.
enum class Z3D_PoolIndices : uint8_t { Given, Quads, Ribbon };

struct Z3D_PoolGeometry {
    const Z3D_EffectVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
    Z3D_PoolIndices join = Z3D_PoolIndices::Given;
    const uint16_t* indices = nullptr;  // Given only
    uint32_t givenCount = 0;
    // Quads only: the quads the shared indices are grown to hold at least
    // (an emitter's particle count), so that they do not grow frame by frame.
    uint32_t reserveQuads = 0;
    // The vertices were written into the frame's pool through the caller's
    // handle already (vertices null): only the packets are made.
    bool inPool = false;
    // The indices the join makes (or was given).
    uint32_t IndexCount() const;
};

// A draw over indices start .. start + count of the geometry's.
struct Z3D_PoolDraw {
    uint32_t start = 0, count = 0;
    Z3D_MultiMaterial* material = nullptr;
};

// The geometry in the frame's pool (through the caller's pool handle, made
// here when null) and the render packet (the caller's, made or reused)
// with the draws, stamped for owner; the mesh packet draws it. False (the
// caller draws itself) without the pool or the 32-byte declaration, for
// more vertices than 16-bit indices reach, a draw past the indices, or
// without room in the frame's pool (or no shared quad indices).
bool Z3D_BuildPoolPackets(const Z3D_PoolGeometry& g, const Z3D_PoolDraw* draws, uint32_t drawCount,
                          Z3D_GeometryBuffer*& handle, Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh, void* owner);

// The geometry with the effect's technique.
void Z3D_EffectDrawGeometry(const Z3D_PoolGeometry& g, Z3D_EffectTechnique technique);

// All of the geometry as one draw with the material.
bool Z3D_BuildMaterialPackets(const Z3D_PoolGeometry& g, Z3D_MultiMaterial* material, Z3D_GeometryBuffer*& handle,
                              Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh, void* owner);

// The two ways a kind's block draws what its step built, under the
// block's lock: Drawn gives the geometry (and takes what the render side
// hands the next step), T the technique without materials.
template <typename Block, Z3D_PoolGeometry (*Drawn)(Block&), Z3D_EffectTechnique T>
struct Z3D_KindDrawing {
    static void Draw(void* data, Z3D_RenderContext*) {
        Block& b = *static_cast<Block*>(data);
        const std::lock_guard<decltype(b.lock)> hold(b.lock);
        Z3D_EffectDrawGeometry(Drawn(b), T);
    }
    static bool Packets(void* data, Z3D_MultiMaterial* material, Z3D_GeometryBuffer*& handle, Z3D_RenderPacket*& render,
                        Z3D_MeshPacket& mesh) {
        Block& b = *static_cast<Block*>(data);
        const std::lock_guard<decltype(b.lock)> hold(b.lock);
        return Z3D_BuildMaterialPackets(Drawn(b), material, handle, render, mesh, data);
    }
};
