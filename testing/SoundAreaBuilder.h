#pragma once
// The sound-area component's stored record written field by field: the
// common header (with its version, or 0 and a version word), the area data
// (slots of binds and areas, each target with its editor data, shapes and
// links; the geometry key, a 4x4 matrix and a position), then the listener,
// the bank keys, the listener height, the bind orders and the flags by
// version. Shapes in the tagged layout (version 6 on) or the fixed one.

#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/EngineTypeBuilders.h"

namespace qeltest::soundarea {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
constexpr uint16_t kAreaType = 23;

struct Shape {
    uint32_t kind = 2;
    uint32_t version = 8;
    uint32_t type = 0;
    uint32_t flag = 0;
    std::vector<float> vectors;  // six floats a pair
    std::vector<float> radii, secondary;
    std::vector<float> box = {-1, -1, -1, 1, 1, 1, 0, 0, 0};  // min, max, centre as stored
    // Curve keys of slots 0, 1, ... (tag 6, tagged layout only, written when set).
    std::vector<uint32_t> curves;
};

// The tagged layout: 3 type, 8 flag, 2 vectors, 4 and 5 radii, 6 curves, 7 box, 255.
inline void WriteShape(ResourceBuilder& b, const Shape& s) {
    b.U32(s.kind).U32(s.version);
    if (s.version < 6) {
        // Fixed layout of versions 3 to 5: count, vectors, type (0 here), box.
        b.U32(uint32_t(s.vectors.size() / 6));
        for (float v : s.vectors) b.F32(v);
        b.U32(s.type);
        for (float v : s.box) b.F32(v);
        b.U32(0);
        if (s.version >= 4) b.U8(255);
        if (s.version >= 5)
            for (int i = 0; i < 6; ++i) b.U32(0);
        return;
    }
    b.U8(3).U32(s.type).U8(8).U32(s.flag);
    b.U8(2).U32(uint32_t(s.vectors.size() / 6));
    for (float v : s.vectors) b.F32(v);
    if (!s.radii.empty()) {
        b.U8(4).U8(uint8_t(s.radii.size()));
        for (float v : s.radii) b.F32(v);
    }
    if (!s.secondary.empty()) {
        b.U8(5).U8(uint8_t(s.secondary.size()));
        for (float v : s.secondary) b.F32(v);
    }
    if (!s.curves.empty()) {
        b.U8(6).U8(uint8_t(s.curves.size()));
        for (uint32_t k : s.curves) b.U32(k);
    }
    b.U8(7);
    for (float v : s.box) b.F32(v);
    b.U32(0);
    b.U8(255);
}

struct Target {
    uint32_t id = 0;
    std::vector<Shape> shapes;
    std::vector<uint32_t> links;
    bool hasExtra = false;
    uint32_t extra = 0;
    int64_t storedShapeCount = -1;  // -1: the list's size
};

inline void WriteTarget(ResourceBuilder& b, const Target& t) {
    b.U32(t.id).U32(0);
    for (int i = 0; i < 16; ++i) b.U32(0);
    const uint32_t count = t.storedShapeCount < 0 ? uint32_t(t.shapes.size()) : uint32_t(t.storedShapeCount);
    b.U32(count | (t.hasExtra ? 0x10000u : 0u));
    for (const Shape& s : t.shapes) WriteShape(b, s);
    b.U32(uint32_t(t.links.size()));
    for (uint32_t l : t.links) b.U32(l);
    if (t.hasExtra) b.U32(t.extra);
}

struct Slot {
    std::vector<Target> binds, areas;
    std::vector<uint32_t> bindOrder;  // version 3 on; one per bind
};

struct Record {
    uint16_t headerVersion = 6;
    uint32_t version = 6;  // written as a word when the header's is 0
    bool twoSlots = true;
    Slot slots[2];
    uint32_t geometryKey = 0xFFFFFFFFu;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    // Version 6 on: kind byte (1 a microphone) and its word; below, the word.
    uint8_t localizerKind = 1;
    uint32_t localizer = 100;
    uint32_t bankKeys[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    float listenerHeight = 1.0f;
    uint32_t flags = 0;
};

inline Bytes AreaFile(const Record& r, bool big = false) {
    ResourceBuilder b(big);
    typesb::CommonHeader(b, kAreaType, r.headerVersion);
    const uint32_t v = r.headerVersion != 0 ? r.headerVersion : r.version;
    if (r.headerVersion == 0) b.U32(r.version);
    b.U32(r.twoSlots ? 1 : 0);
    for (int s = 0; s < (r.twoSlots ? 2 : 1); ++s) {
        b.U32(uint32_t(r.slots[s].binds.size()));
        for (const Target& t : r.slots[s].binds) WriteTarget(b, t);
        b.U32(uint32_t(r.slots[s].areas.size()));
        for (const Target& t : r.slots[s].areas) WriteTarget(b, t);
    }
    b.U32(r.geometryKey);
    for (float f : r.matrix) b.F32(f);
    for (float f : r.position) b.F32(f);
    if (v >= 6)
        b.U8(r.localizerKind).U32(r.localizer);
    else
        b.U32(r.localizer);
    b.U32(r.bankKeys[0]);
    if (v >= 2) b.U32(r.bankKeys[1]);
    if (v >= 1) b.F32(r.listenerHeight);
    if (v >= 3)
        for (int s = 0; s < 2; ++s)
            for (uint32_t i : r.slots[s].bindOrder) b.U32(i);
    if (v >= 4) b.U32(r.flags);
    return b.Build();
}

}  // namespace qeltest::soundarea
