#pragma once
// Resources of the physics components, written field by field as their
// formats lay them out: ".dyn" (dynamics), ".zde" (event zones) and the
// collision map of collision-only mode.

#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"

namespace qeltest::physb {

struct DynShape {
    uint8_t kind = 0, flags = 0;
    float radius = 0.5f;              // sphere
    float size[2][3] = {};            // box: minimum, maximum; ellipse: radii in size[0]
    float centre[3] = {};
};
struct DynLayout {
    bool bigEndian = false;
    uint16_t version = 3;
    uint32_t format = 4;  // the header word at offset 24: 4 and above store the wall-climb guard
    uint8_t passes = 5;
    float wallCos = 0.5f, maxStep = 0.0f;
    std::vector<DynShape> shapes{DynShape{}};
    int64_t storedCount = -1;  // -1: the vector's size
    int32_t wallClimbGuard = 0;
};


inline Bytes DynFile(const DynLayout& d) {
    ResourceBuilder b(d.bigEndian);
    b.Format(d.format);
    typesb::CommonHeader(b, 21, d.version);
    if (d.version >= 1) b.U32(0xEEEEEEEE);
    b.U8(d.passes);
    for (int i = 0; i < 4; ++i) b.U32(0xEEEEEEEE);
    b.F32(d.wallCos);
    if (d.version >= 2) b.F32(d.maxStep);
    b.U32(0xEEEEEEEE).U32(0xEEEEEEEE);
    if (d.version >= 3) b.U32(d.storedCount < 0 ? uint32_t(d.shapes.size()) : uint32_t(d.storedCount));
    for (const DynShape& s : d.shapes) {
        b.U8(s.kind).U8(s.flags);
        auto vec = [&b](const float* v) { b.F32(v[0]).F32(v[1]).F32(v[2]); };
        if (s.kind == 0) {
            b.F32(s.radius);
            vec(s.centre);
            b.U32(0xEEEEEEEE);
        } else if (s.kind == 1) {
            vec(s.size[0]);
            vec(s.size[1]);
            vec(s.centre);
            b.U32(0xEEEEEEEE);
        } else if (s.kind == 2) {
            vec(s.size[0]);
            vec(s.centre);
            b.U32(0xEEEEEEEE);
        }
    }
    if (d.format >= 4) b.U32(uint32_t(d.wallClimbGuard));
    return b.Build();
}

struct ZdeLayout {
    bool bigEndian = false;
    uint16_t version = 4;
    uint32_t setMask = 2;  // bit 1: set 1
    uint8_t kind = 2, flags = 1, initFlags = 1;
    uint32_t customBits = 0;
    float radius = 1.0f;  // sphere
    float minimum[3] = {-1, -1, -1}, maximum[3] = {1, 1, 1}, centre[3] = {};
    uint32_t networkId = 0;
};

inline Bytes ZdeFile(const ZdeLayout& z) {
    ResourceBuilder b(z.bigEndian);
    typesb::CommonHeader(b, 19, z.version);
    if (z.version >= 1) b.U32(z.setMask);
    b.U8(z.kind).U8(z.flags);
    if (z.version >= 4) b.U8(z.initFlags);
    b.U32(z.customBits);
    if (z.version >= 3) b.U32(0xEEEEEEEE);
    auto vec = [&b](const float* v) { b.F32(v[0]).F32(v[1]).F32(v[2]); };
    // Stored kinds 0 to 2, and 3 of version 1, carry a shape.
    const bool sphere = z.kind == 0, box = z.kind == 1 || z.kind == 2 || (z.version == 1 && z.kind == 3);
    if (sphere) {
        b.F32(z.radius);
        vec(z.centre);
        b.U32(0xEEEEEEEE);
    } else if (box) {
        vec(z.minimum);
        vec(z.maximum);
        vec(z.centre);
        b.U32(0xEEEEEEEE);
    }
    b.U32(z.networkId);
    return b.Build();
}

// A collision map of version 2 in collision-only mode (0) over a mesh key:
// the dynamics collide with these.
inline Bytes ContactMapFile(uint32_t meshKey) {
    ResourceBuilder b;
    typesb::CommonHeader(b, 20, 2, 0xD);
    b.U32(0).U32(meshKey).U32(0xFFFFFFFFu).U16(0).U16(0);
    return b.Build();
}

}  // namespace qeltest::physb
