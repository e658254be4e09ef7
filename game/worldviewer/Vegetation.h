#pragma once

// The vegetation's kind table and meshes as the viewer holds them from the
// terrain's materials, and the two blocks of per-kind words the simulation
// gets at each hand-over with its kind words: the 64 packed parameter
// entries (colours, sizes, shape).

#include <cstdint>

struct Z3D_Texture;
class Z3D_IndexBuffer;
class Z3D_VertexBuffer;

struct VegetationKind {
    Z3D_Texture* textures[9] = {};  // not owned; t0..t7, then stage 6's
    uint32_t flags = 0;             // bit 30: instance colour
    uint64_t defines[2] = {};
    float vertexParameters[8] = {};  // c52-c53
    float pixelParameters[8] = {};   // c132-c133
    float scalar = 0.0f;
    float weight = 1.0f;
    // What the packed parameter entry carries of the kind.
    float colours[2][3] = {};
    float scale = 1.0f;
    float shape[3] = {};
};

// One kind's mesh at one level of detail: 32 copies a vertex buffer.
struct VegetationMesh {
    uint16_t partMask = 0;  // bit 0 opaque, bit 1 alpha-tested
    float growth[4][4] = {};
    struct Part {
        Z3D_IndexBuffer* indices = nullptr;
        uint16_t vertexCounts[4] = {}, primitiveCounts[4] = {};
        Z3D_VertexBuffer* vertices[4] = {};
    } parts[2];
    float size[2] = {};  // the two size values the parameter entry packs
};

// The kind's parameter entry (four words, bytes as the simulation reads
// them); a kind without a mesh gets grey colours, no size and the shape 16, 16.
void WorldViewerPackKindParameters(const VegetationKind& kind, const VegetationMesh* mesh, uint32_t out[4]);
