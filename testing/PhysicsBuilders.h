#pragma once
// Resources of the physics components, written field by field as their
// formats lay them out: ".dyn" (dynamics), ".zde" (event zones), ".tsr"
// (flexible chains), ".con" (joints), ".gzn" (global zones) and the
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

// A flexible chain: the kind's fields in file order, then the link keys.
struct TsrSpringRecord {
    uint32_t flags = 0;
    int32_t reference = -1;
    float limit[6] = {};
    float lengthRate = 1.0f, gain[3] = {1, 1, 1};
};
struct TsrLayout {
    bool bigEndian = false;
    uint16_t version = 8;
    uint32_t flags = 0x5;  // the modifier flags (0x80000: the snap stores its offset)
    uint32_t kind = 1;
    // snake
    float turnRate = 1, rollRate = 2, lengthRate = 3, turnStep = 4, rollStep = 5, lengthScale = 6;
    uint8_t axisMode = 0;
    float bend[3] = {7, 8, 9}, freeOrient[3] = {0, 1, 0};
    // rope
    float gravity[3] = {0, 0, -9.81f};
    float segment = 0.5f, taper = 0.25f, stiffness = 0.125f, damping = 0.9f;
    float planes[3] = {-1, -2, -3}, frictions[3] = {0.5f, 0.25f, 0.75f};
    uint8_t iterations = 4;
    // blend: flags and three weights a record
    struct BlendRecord {
        uint8_t flags;
        float weights[3];
    };
    std::vector<BlendRecord> blend{{7, {1, 2, 3}}, {1, {4, 5, 6}}};
    uint32_t lookAtLink = 1;
    uint8_t lookAtMode = 2;
    // snap, aim
    float offset[3] = {1, 2, 3};
    uint8_t aim[4] = {1, 4, 0xAA, 0xBB};
    // spring chain
    std::vector<TsrSpringRecord> springs{TsrSpringRecord{0x31, 0, {1, 2, 3, 4, 5, 6}, 0.5f, {0.1f, 0.2f, 0.3f}}};
    int64_t storedRecords = -1;  // -1: the vector's size
    std::vector<uint32_t> links{0x02000001, 0x02000002};
    int64_t storedLinks = -1;
};

inline Bytes TsrFile(const TsrLayout& t) {
    ResourceBuilder b(t.bigEndian);
    typesb::CommonHeader(b, 11, t.version, t.flags);
    b.U32(t.kind);
    auto vec = [&b](const float* v) { b.F32(v[0]).F32(v[1]).F32(v[2]); };
    auto count = [&b](int64_t stored, size_t n) { b.U32(stored < 0 ? uint32_t(n) : uint32_t(stored)); };
    const uint16_t v = t.version;
    if (t.kind == 0) {
        b.F32(t.turnRate);
        if (v >= 3) b.F32(t.rollRate);
        b.F32(t.lengthRate).F32(t.turnStep);
        if (v >= 3) b.F32(t.rollStep);
        b.F32(t.lengthScale).U8(t.axisMode);
        if (v >= 4) vec(t.bend);
        if (v >= 8 && t.axisMode == 3) vec(t.freeOrient);
    } else if (t.kind == 1) {
        vec(t.gravity);
        b.F32(t.segment).F32(t.taper).F32(t.stiffness);
        if (v >= 5) b.F32(t.damping);
        vec(t.planes);
        vec(t.frictions);
        b.U8(t.axisMode);
        if (v >= 2) b.U8(t.iterations);
        if (v >= 6) vec(t.freeOrient);
    } else if (t.kind == 2) {
        count(t.storedRecords, t.blend.size());
        for (const auto& r : t.blend) b.U8(r.flags).F32(r.weights[0]).F32(r.weights[1]).F32(r.weights[2]);
        b.U32(t.lookAtLink).U8(t.lookAtMode);
    } else if (t.kind == 3) {
        if (t.flags & 0x80000) vec(t.offset);
    } else if (t.kind == 4) {
        b.U8(t.aim[0]).U8(t.aim[1]).U8(t.aim[2]).U8(t.aim[3]);
    } else if (t.kind == 5) {
        count(t.storedRecords, t.springs.size());
        for (const TsrSpringRecord& r : t.springs) {
            if (v >= 7) {
                b.U32(r.flags).U32(uint32_t(r.reference));
                for (float l : r.limit) b.F32(l);
            }
            b.F32(r.lengthRate);
            vec(r.gain);
        }
    }
    count(t.storedLinks, t.links.size());
    for (uint32_t k : t.links) b.U32(k);
    return b.Build();
}

// A joint description: the common part, the type's fields (each float a
// distinct value, counted up from `first`), the common words.
struct ConLayout {
    bool bigEndian = false;
    uint16_t version = 14;
    uint32_t jointWord = 7, type = 2, word = 0x11;
    uint16_t flags = 0x5;
    uint32_t body[2] = {0x02001620, 0};
    float anchor[2][3] = {{1, 2, 3}, {4, 5, 6}};
    uint16_t specificFlags = 0x9;
    uint32_t words[2] = {0x21, 0x22};
    float first = 100.0f;  // the type's floats: first, first + 1, ...
};

inline Bytes ConFile(const ConLayout& c) {
    ResourceBuilder b(c.bigEndian);
    typesb::CommonHeader(b, 26, c.version);
    b.U32(c.jointWord).U32(c.type).U32(c.word).U16(c.flags).U16(0xEEEE).U32(c.body[0]).U32(c.body[1]);
    for (const auto& a : c.anchor) b.F32(a[0]).F32(a[1]).F32(a[2]);
    float next = c.first;
    auto floats = [&](int n) {
        for (int i = 0; i < n; ++i) b.F32(next++);
    };
    const uint16_t v = c.version;
    switch (c.type) {
    case 0:
    case 6: floats(2); break;
    case 1:
        b.U16(c.specificFlags).U16(0xEEEE);
        for (uint32_t m = 0; m < 6; ++m) b.U32(m + 1);
        floats(20);
        for (uint32_t d = 0; d < 6; ++d) {
            b.U32(10 + d);
            floats(3);
        }
        floats(16 + 3 + 3);
        b.U32(3);
        floats(3);
        break;
    case 2:
        b.U16(c.specificFlags).U16(0xEEEE);
        floats(v >= 13 ? 5 : 2);
        break;
    case 8:
        b.U16(c.specificFlags).U16(0xEEEE);
        floats(5);
        if (v >= 14) floats(2), b.U32(1);
        b.U32(2);
        floats(2);
        break;
    case 9:
        b.U16(c.specificFlags).U16(0xEEEE);
        floats(3 + 12);
        b.U32(4);
        floats(1);
        break;
    default: break;
    }
    b.U32(c.words[0]).U32(c.words[1]).U32(0xEEEEEEEE);
    return b.Build();
}

// A global zone: kind, two values, mask, then by version the quad points
// (2), slot (3), offset (5), the strength block and drift bounds (4) and
// twelve reserved bytes (6 only).
struct GznLayout {
    bool bigEndian = false;
    uint16_t version = 6;
    uint32_t kind = 2;
    float value1 = 1.5f, value2 = 2.5f;
    uint32_t mask = 0x0F;
    float rect[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    uint32_t slot = 3;
    float offset[3] = {0, 0, 1};
    uint32_t strengthFlags = 1, strengthParam = 0x77;
    float smoothing = 4, strengthMin = 0.2f, strengthMax = 0.6f, periodMin = 0.25f, periodMax = 0.75f;
};

inline Bytes GznFile(const GznLayout& g) {
    ResourceBuilder b(g.bigEndian);
    typesb::CommonHeader(b, 36, g.version);
    b.U32(g.kind).F32(g.value1).F32(g.value2).U32(g.mask);
    if (g.version >= 2)
        for (const auto& p : g.rect) b.F32(p[0]).F32(p[1]).F32(p[2]);
    if (g.version >= 3) b.U32(g.slot);
    if (g.version >= 5) b.F32(g.offset[0]).F32(g.offset[1]).F32(g.offset[2]);
    if (g.version >= 4)
        b.U32(g.strengthFlags).U32(g.strengthParam).F32(g.smoothing).F32(g.strengthMin).F32(g.strengthMax)
            .F32(g.periodMin).F32(g.periodMax);
    if (g.version == 6) b.U32(0xEEEEEEEE).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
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
