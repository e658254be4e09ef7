#pragma once

// The terrain's patch geometry, a key-addressed resource: per group (two at
// most) one patch's triangle list and vertices, kept as 32 copies so that
// the world viewer draws 32 patches a call, each copy's vertices tagged
// with its number. The buffers are kept here as the bytes the device
// buffers are made from.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"

class Stream;
class StreamReader;

struct TerrainPatchGroup {
    static constexpr uint32_t Absent = 2;
    static constexpr uint32_t MaxSubBlocks = 4;
    uint32_t state = Absent;
    uint16_t totalIndices = 0;     // 32 copies of the list
    std::vector<uint16_t> indices;  // the index buffer
    uint16_t subBlocks = 0;
    uint16_t vertexCounts[MaxSubBlocks] = {};
    uint16_t triangleCounts[MaxSubBlocks] = {};
    std::vector<uint8_t> vertices[MaxSubBlocks];  // 32 bytes a vertex, 32 copies
};

struct TerrainPatchBuffers {
    static constexpr uint32_t Copies = 32;
    static constexpr uint32_t VertexBytes = 32;
    static constexpr uint32_t MaxScales = 16;
    uint16_t groupMask = 0;
    float scales[MaxScales] = {0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f,
                               0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f, 0.0625f};
    TerrainPatchGroup groups[2];

    // For loa::Interface::QueueLoad: the key's record, or null.
    static void* Load(loa::LoadRequest* request);
    // One loader reference dropped; the last one (or a record the loader
    // does not know) frees it.
    static void Release(TerrainPatchBuffers* buffers);
};

// The stream after the resource header. False (logged with the key) when
// it ends early or breaks a limit: more than 16 scales or 4 sub-blocks, an
// index list that is no whole triangles or whose 32 copies pass 16 bits,
// an index past the patch's vertices.
bool TRN_ReadPatchBuffers(TerrainPatchBuffers& out, StreamReader& reader, uint32_t key);
// With the header; null when either fails.
TerrainPatchBuffers* TRN_ReadPatchStream(Stream* stream, uint32_t key);
