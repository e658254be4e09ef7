#pragma once

// What the renderer's mesh helpers draw of a mesh: its vertex format, its
// index-stream set with the ranges, its vertex streams and the per-mesh
// instance constant.

#include <cstdint>

class Z3D_IndexStreamSet;
class Z3D_VertexBuffer;
class Z3D_VertexFormat;

struct Z3D_MeshStream {
    static constexpr uint32_t FromStart = 0x1;  // bound at offset 0 whatever the offset says
    Z3D_VertexBuffer* buffer = nullptr;
    uint32_t offset = 0, stride = 0;
    uint32_t flags = 0;
    uint32_t instanceCount = 0;  // non-zero: instance data, drawn that many times
};

// An extra stream of the mesh (colours, lighting) under the key it was made for.
struct Z3D_KeyedMeshStream {
    uint32_t key = 0;
    Z3D_MeshStream stream;
};

struct Z3D_MeshGeometry {
    static constexpr uint32_t HasInstanceConstant = 0x4000;  // instanceConstant goes to register 54
    Z3D_VertexFormat* format = nullptr;
    Z3D_IndexStreamSet* indices = nullptr;
    Z3D_MeshStream stream;
    uint32_t flags = 0;
    float instanceConstant[4] = {0, 0, 0, 0};
    const Z3D_KeyedMeshStream* streamTable = nullptr;
    uint32_t streamTableCount = 0;
    // The geometry side's own steps: making the vertex stream when it has
    // none, and writing the per-instance data into mapped texels (rows of
    // `pitch` bytes, at most `capacity` instances), answering how many it wrote.
    void (*createStream)(Z3D_MeshGeometry& mesh) = nullptr;
    uint32_t (*writeInstanceData)(Z3D_MeshGeometry& mesh, const void* instanceData, float* texels, uint32_t pitch,
                                  uint32_t capacity) = nullptr;

    const Z3D_MeshStream* FindStream(uint32_t key) const {
        for (uint32_t i = 0; i < streamTableCount; ++i)
            if (streamTable[i].key == key) return &streamTable[i].stream;
        return nullptr;
    }
};
