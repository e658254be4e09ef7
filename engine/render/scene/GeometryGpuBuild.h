#pragma once

// The GPU build of a geometry from its CPU arrays: every triangle corner
// welded into unique vertices, the vertices packed to the geometry's
// vertex format, two 16-bit index arrays (full match; position and skin
// only) and one range an element group.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/device/GeometryBuffers.h"

class Z3D_VertexFormat;

struct Z3D_PackFrame {
    float centre[3] = {0, 0, 0};
    float radius = -1.0f;
};

// x, y, z around the frame's centre scaled to the largest of them; w that
// largest over the radius, all on 32767.
void Z3D_PackPosition16(int16_t out[4], const float position[3], const Z3D_PackFrame& frame);
// Bytes (memory order): the two largest weights' share, its rest, their indices.
uint32_t Z3D_PackSkinInfluence2(const float weights[4], const uint8_t indices[4]);
bool MTH_Near2(const float* a, const float* b, float tolerance);
bool MTH_Near3(const float* a, const float* b, float tolerance);
bool MTH_Near4(const float* a, const float* b, float tolerance);
// 128 + intensity x (c - 128) per byte, nearest (halves to even), clamped.
uint32_t Z3D_BlendLayerColor(uint32_t color, float intensity);

struct Z3D_WeldedVertex {
    float position[3] = {};
    float normal[3] = {};
    float tangent[4] = {};
    float uv0[2] = {}, uv1[2] = {};
    float weights[4] = {};
    uint8_t skin[4] = {};
    uint32_t color0 = 0, color1 = 0;
    uint32_t extra[2] = {};
    uint16_t sources[5] = {};  // position, corner, normal, uv 0, uv 1
};

// Vertices are welded in corner order: a corner takes the lowest welded
// vertex it matches. A spatial hash over positions, cells wider than the
// position tolerance, gives the candidates, so the result is that of a
// search over every welded vertex.
class Z3D_VertexWelder {
public:
    static constexpr float PositionTolerance = 0.0001f;

    // The attributes compared are those of present (vertex-format bits:
    // 0x2, 0x4 coordinates, 0x8, 0x8000 colours, 0x10 normal, 0x20
    // tangent, 0x40 or 0x40000000 skin).
    explicit Z3D_VertexWelder(uint32_t present) : present_(present) {}

    // Room for as many corners without growing.
    void Reserve(size_t corners) {
        vertices.reserve(corners);
        next_.reserve(corners);
        // Meshes share most corners: room for a quarter as many cells.
        const size_t slots = std::bit_ceil(corners / 2);
        if (slots > 1024 && slots > slots_.size()) Rehash(slots);
    }
    // The corner's indices in buffer 0 (full match) and buffer 1.
    void AddVertex(const Z3D_WeldedVertex& v, uint32_t& full, uint32_t& position);
    bool Matches(const Z3D_WeldedVertex& v, uint32_t index) const;
    bool MatchesPosition(const Z3D_WeldedVertex& v, uint32_t index, bool withUV) const;
    // Per welded vertex at the layout's offsets.
    void WriteVertices(uint8_t* out, const Z3D_VertexFormat& layout, const Z3D_PackFrame& frame) const;

    std::vector<Z3D_WeldedVertex> vertices;
    uint32_t differing = 0;  // corners whose two indices differ

private:
    struct Cell {
        int64_t x, y, z;
    };
    static Cell CellOf(const float p[3]);
    static uint64_t Key(int64_t x, int64_t y, int64_t z);
    // Into the cell's chain; the cell, when the caller has it.
    void Insert(uint32_t index, const Cell* cell = nullptr);
    // The newest vertex of the cell key, or none.
    uint32_t Head(uint32_t key) const;
    void Rehash(size_t slotCount);

    // Cell key (folded to 32 bits: keys that meet only add candidates) to
    // its newest vertex; open addressing, linear probing, at most half
    // full, doubled as cells come. Eight bytes a slot keep it in the
    // cache, which the node map's buckets were not. A free slot's head is
    // none.
    struct Slot {
        uint32_t key;
        uint32_t head;
    };
    uint32_t present_;
    std::vector<uint32_t> next_;  // chain of each vertex within its bucket
    std::vector<Slot> slots_;
    size_t used_ = 0;
    uint32_t shift_ = 64;
};

// What a build gives before anything is made on the device.
struct Z3D_GpuBuild {
    uint32_t format = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices[2];
    std::vector<Z3D_IndexStreamSet::Range> ranges;  // material, element, first, count
    std::vector<uint32_t> bases;                    // per range, the vertex its indices count from
    std::vector<uint16_t> pointOfVertex;            // welded vertex to position
    uint32_t differing = 0;
    float uncompress[4] = {0, 0, 0, 1};
};
