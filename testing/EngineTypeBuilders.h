#pragma once
// Byte-by-byte builders of the group, object-table, events, saved-positions
// and gizmo resources, as their stored descriptions lay them out.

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

struct LinkDescription {
    uint32_t bone = 0, second = 0, templateNumber = 0;
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
inline Bytes TableComponentFile(uint32_t templateKey, uint32_t tableKey, uint32_t startShape, uint32_t skeletonIndex) {
    ResourceBuilder b;
    CommonHeader(b, 7, 0).U32(templateKey).U32(tableKey).U32(startShape).U32(skeletonIndex);
    return b.Build();
}
inline Bytes ShapeTableFile(const std::vector<std::vector<LinkDescription>>& shapes, int64_t storedShapes = -1) {
    ResourceBuilder b;
    b.U32(storedShapes < 0 ? uint32_t(shapes.size()) : uint32_t(storedShapes));
    for (const auto& s : shapes) {
        b.U32(uint32_t(s.size()));
        for (const LinkDescription& d : s) {
            b.U32(d.bone).U32(d.second).U32(d.templateNumber);
            for (float f : d.offset) b.F32(f);
        }
    }
    return b.Build();
}

struct EventsLayout {
    uint32_t trackListKey = 0;
    std::vector<uint32_t> targets;
    std::vector<std::pair<uint32_t, uint32_t>> labels;
    int64_t storedTargets = -1, storedLabels = -1;
};
inline Bytes EventsFile(const EventsLayout& e) {
    ResourceBuilder b;
    CommonHeader(b, 13, 0).U32(e.trackListKey);
    b.U32(e.storedTargets < 0 ? uint32_t(e.targets.size()) : uint32_t(e.storedTargets));
    for (uint32_t k : e.targets) b.U32(k);
    b.U32(e.storedLabels < 0 ? uint32_t(e.labels.size()) : uint32_t(e.storedLabels));
    for (const auto& [w, k] : e.labels) b.U32(w).U32(k);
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

}  // namespace typesb
