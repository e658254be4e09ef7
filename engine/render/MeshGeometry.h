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

struct Z3D_MeshGeometry {
    static constexpr uint32_t HasInstanceConstant = 0x4000;  // instanceConstant goes to register 54
    Z3D_VertexFormat* format = nullptr;
    Z3D_IndexStreamSet* indices = nullptr;
    Z3D_MeshStream stream;
    uint32_t flags = 0;
    float instanceConstant[4] = {0, 0, 0, 0};
};
