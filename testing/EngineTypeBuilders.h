#pragma once
// Byte-by-byte builders of the group, object-table, events, saved-positions
// and gizmo resources, as their stored descriptions lay them out.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace typesb {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

// The common engine-type header in its short form.
inline ResourceBuilder& CommonHeader(ResourceBuilder& b, uint16_t type, uint16_t version, uint32_t flags = 0x5) {
    return b.U32(flags).U16(version).U16(type);
}

struct GroupLayout {
    uint16_t version = 2;
    uint32_t listKey = 0;
    std::vector<uint32_t> members;
    int64_t storedCount = -1;  // -1: the vector's size
    bool reserved = true;      // the trailing reserved blocks
};
inline Bytes GroupFile(const GroupLayout& g) {
    ResourceBuilder b;
    CommonHeader(b, 4, g.version).U32(g.listKey);
    if (g.version >= 1) {
        b.U32(g.storedCount < 0 ? uint32_t(g.members.size()) : uint32_t(g.storedCount));
        for (uint32_t k : g.members) b.U32(k).U32(0xDEADBEEF);
        if (g.reserved) {
            for (int i = 0; i < 16; ++i) b.U32(0xEEEEEEEE);
            if (g.version >= 2) b.U32(0xEEEEEEEE);
        }
    }
    return b.Build();
}

// An object list: no payload, one entry per object with its 16-bit word.
inline Bytes ObjectListFile(const std::vector<std::pair<uint32_t, uint16_t>>& entries) {
    ResourceBuilder b;
    for (const auto& [key, word] : entries) b.Ref(key, 0, word);
    return b.Build();
}

inline Bytes TableComponentFile(uint32_t templateKey, uint32_t tableKey, uint32_t startShape, uint32_t skeletonIndex,
                                bool bigEndian = false) {
    ResourceBuilder b(bigEndian);
    CommonHeader(b, 7, 0).U32(templateKey).U32(tableKey).U32(startShape).U32(skeletonIndex);
    return b.Build();
}

// One entry of a stored shape; which fields are written depends on the
// table's data version.
struct ShapeEntry {
    uint32_t bone = 0, second = 0, object = 0;
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w
    float position[3] = {0, 0, 0};
};
struct ShapeLayout {
    std::string name;  // 64 bytes, never read back
    std::vector<ShapeEntry> entries;
    int64_t storedCount = -1;  // -1: the vector's size
};
struct ShapeTableLayout {
    uint32_t headerVersion = 8;  // the resource header's version word
    bool escape = false;         // the count word reads 0xC0DE, then the inline version
    uint16_t inlineVersion = 0;
    uint16_t flags = 0;
    std::vector<ShapeLayout> shapes;
    int64_t storedShapes = -1;
    bool bigEndian = false;
};
inline Bytes ShapeTableFile(const ShapeTableLayout& t) {
    ResourceBuilder b(t.bigEndian);
    b.Format(t.headerVersion);
    uint32_t v = t.headerVersion;
    if (t.escape) {
        b.U16(0xC0DE).U16(t.inlineVersion);
        v = t.inlineVersion;
    }
    b.U16(t.storedShapes < 0 ? uint16_t(t.shapes.size()) : uint16_t(t.storedShapes)).U16(t.flags);
    for (const ShapeLayout& s : t.shapes) {
        Bytes name(64, 0);
        std::copy(s.name.begin(), s.name.begin() + std::min<size_t>(s.name.size(), 63), name.begin());
        b.Raw(name);
        if (v >= 1 && v <= 5) b.U16(0xEEEE);
        b.U32(s.storedCount < 0 ? uint32_t(s.entries.size()) : uint32_t(s.storedCount));
        for (const ShapeEntry& e : s.entries) {
            b.U32(e.bone);
            if (v <= 5) b.U32(0xEEEEEEEE);
            if (v == 7) b.U16(uint16_t(e.second));
            if (v >= 8) b.U32(e.second);
            b.U32(e.object);
            if (v > 3 && v <= 6) b.U16(0xEEEE);
            if (v >= 5) {
                for (float f : e.rotation) b.F32(f);
                for (float f : e.position) b.F32(f);
            }
        }
    }
    return b.Build();
}

struct EventLabel {
    float time = 0.0f;
    uint32_t id = 0;
};
struct EventsLayout {
    uint16_t version = 3;  // the common header's version word
    uint32_t trackListKey = 0;
    std::vector<EventLabel> labels;
    std::vector<uint32_t> objects;    // stored from version 3
    std::vector<uint32_t> resources;  // stored from version 2
    int64_t storedLabels = -1, storedObjects = -1, storedResources = -1;
    bool bigEndian = false;
};
inline Bytes EventsFile(const EventsLayout& e) {
    ResourceBuilder b(e.bigEndian);
    CommonHeader(b, 13, e.version).U32(e.trackListKey);
    auto count = [](int64_t stored, size_t size) { return stored < 0 ? uint32_t(size) : uint32_t(stored); };
    b.U32(count(e.storedLabels, e.labels.size()));
    for (const EventLabel& l : e.labels) {
        b.F32(l.time).U32(l.id);
        b.Raw(Bytes(32, 0xEE)).U32(0xEEEEEEEE);  // 36 bytes not used
    }
    if (e.version >= 3) {
        b.U32(count(e.storedObjects, e.objects.size()));
        for (uint32_t k : e.objects) b.U32(k);
    }
    if (e.version >= 2) {
        b.U32(count(e.storedResources, e.resources.size()));
        for (uint32_t k : e.resources) b.U32(k);
    }
    return b.Build();
}

// A stored transform: scaled matrix, rotation, position, flags (144 bytes).
inline void AppendTransform(ResourceBuilder& b, float x, float y, float z) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (float f : id) b.F32(f);
    for (float f : id) b.F32(f);
    b.F32(x).F32(y).F32(z).U32(0);
}

struct SaveListLayout {
    std::string name;                                 // stored when the data version is not 0
    std::vector<std::pair<uint32_t, float>> entries;  // {reference, x position}
    int64_t storedCount = -1;
};
struct SavePosLayout {
    uint16_t headerVersion = 0;
    uint32_t dataVersion = 2;  // stored only with header version 0
    uint32_t skeletonKey = 0;  // stored from data version 2
    std::vector<uint32_t> objects;
    std::vector<SaveListLayout> lists;
    int64_t storedObjects = -1, storedLists = -1;
};
inline Bytes SavePosFile(const SavePosLayout& s) {
    ResourceBuilder b;
    CommonHeader(b, 37, s.headerVersion);
    const uint32_t w = s.headerVersion == 0 ? s.dataVersion : s.headerVersion;
    if (s.headerVersion == 0) b.U32(s.dataVersion);
    if (w >= 2) b.U32(s.skeletonKey);
    b.U32(s.storedObjects < 0 ? uint32_t(s.objects.size()) : uint32_t(s.storedObjects));
    for (uint32_t k : s.objects) b.U32(k);
    b.U32(s.storedLists < 0 ? uint32_t(s.lists.size()) : uint32_t(s.storedLists));
    for (const SaveListLayout& l : s.lists) {
        if (w != 0) {
            Bytes name(64, 0);
            std::copy(l.name.begin(), l.name.end(), name.begin());
            b.Raw(name);
        }
        b.U32(l.storedCount < 0 ? uint32_t(l.entries.size()) : uint32_t(l.storedCount));
        for (const auto& [ref, x] : l.entries) {
            b.U32(ref);
            AppendTransform(b, x, 0, 0);
        }
    }
    return b.Build();
}

struct GizmoEntry {
    uint32_t key = 0, slot = 0;
};
struct LocalGizmoLayout {
    uint16_t headerVersion = 0;
    bool oldMarker = false;  // version 0 only: 0xC0DE6660, then the real version
    uint32_t markedVersion = 0;
    uint32_t referenceKey = 0;
    uint32_t listKey = 0;  // versions 3 and above
    std::vector<GizmoEntry> entries;
    int64_t storedCount = -1;
};
inline void AppendGizmoListBody(ResourceBuilder& b, const std::vector<GizmoEntry>& entries, int64_t storedCount) {
    b.U32(0x11111111).U32(0x22222222);
    b.U32(storedCount < 0 ? uint32_t(entries.size()) : uint32_t(storedCount));
    for (const GizmoEntry& e : entries) {
        b.U32(e.slot).U32(e.key);
        for (int i = 0; i < 5; ++i) b.U32(0x33333333);
    }
}
inline Bytes LocalGizmoFile(const LocalGizmoLayout& g) {
    ResourceBuilder b;
    CommonHeader(b, 31, g.headerVersion);
    uint32_t v = g.headerVersion;
    if (g.oldMarker) {
        b.U32(0xC0DE6660).U32(g.markedVersion);
        v = g.markedVersion;
    }
    b.U32(g.referenceKey);
    const uint32_t n = g.storedCount < 0 ? uint32_t(g.entries.size()) : uint32_t(g.storedCount);
    if (v == 0) {
        b.U32(n);
        for (const GizmoEntry& e : g.entries) b.U32(e.key).U32(e.slot);
    } else if (v <= 2) {
        b.U32(n);
        for (const GizmoEntry& e : g.entries) {
            b.U32(e.slot).U32(e.key);
            for (int i = 0; i < (v == 1 ? 1 : 5); ++i) b.U32(0x44444444);
        }
    } else {
        b.U32(g.listKey);
        if (g.listKey == 0) AppendGizmoListBody(b, g.entries, g.storedCount);
    }
    return b.Build();
}
inline Bytes GizmoListFile(const std::vector<GizmoEntry>& entries) {
    ResourceBuilder b;
    AppendGizmoListBody(b, entries, -1);
    return b.Build();
}
inline Bytes GlobalGizmoFile(int32_t number) {
    ResourceBuilder b;
    CommonHeader(b, 28, 0).U32(uint32_t(number));
    return b.Build();
}

// A grid manager: the common header, then from version 17 on the viewer's six values.
inline Bytes GridManagerFile(uint16_t version, const std::vector<float>& viewerValues = {}) {
    ResourceBuilder b;
    CommonHeader(b, 55, version);
    for (float v : viewerValues) b.F32(v);
    return b.Build();
}

}  // namespace typesb

namespace typesb {

// The visual component's resource at data version 31 and above: render
// flags, geometry and material-list keys, z-list order, setting byte,
// stored byte, a reserved word, two scale factors, the presence words
// (none set), the second flags word and a reserved word, the extra vector,
// the instance colour, two colours, a texture key, the use-probe word and
// the extension count (no extensions).
struct VisualComponentLayout {
    uint16_t version = 31;
    uint32_t headerFlags = 0xD;
    uint32_t renderFlags = 0x14E42F5;
    uint32_t geometryKey = 0xFFFFFFFF, listKey = 0xFFFFFFFF;
    uint8_t layer = 3, settingA = 1, storedByte = 0;
    float scale1 = 1.0f, scale2 = 1.0f;
    uint32_t secondFlags = 0;
    uint32_t textureKey = 0xFFFFFFFF;
    uint32_t instanceColor = 0;
};
inline Bytes VisualComponentFile(const VisualComponentLayout& v) {
    ResourceBuilder b;
    CommonHeader(b, 3, v.version, v.headerFlags);
    b.U32(v.renderFlags).U32(v.geometryKey).U32(v.listKey).U8(v.layer).U8(v.settingA).U8(v.storedByte).U32(0);
    b.F32(v.scale1).F32(v.scale2);
    b.U32(0);                  // no reserved word follows
    b.U32(0).U32(0).U32(0);    // three reserved words
    b.U32(0);                  // no sorting plane
    b.U32(0);                  // no old block
    b.U32(v.secondFlags).U32(0);
    b.F32(0).F32(0).F32(0).U32(v.instanceColor);  // extra vector, instance colour
    b.U32(0xFF000000).U32(0xFF000000).U32(v.textureKey).U32(0).U32(0);
    return b.Build();
}

}  // namespace typesb
