/*
 * Writes geometry payloads, their modifier records and their index tables byte by byte, in either
 * byte order. Each function fills its own Out from a layout struct and returns the bytes; Build
 * then copies modifiers, vertex block and index table in unchanged, so the caller must make those
 * parts first and with the same byte order. The version decides which fields exist and how wide
 * they are. Stored counts can be set apart from the data, which gives files whose counts don't
 * match their contents.
 */
#include "testing/GeometryFileBuilder.h"

#include <algorithm>
#include <cstring>

namespace geob {

namespace {

// Growing byte buffer with a byte order fixed at construction. The wider writers all end in U8, so
// the order is applied in U16 and U32 alone; b is public so that finished blocks can be appended
// without swapping.
class Out {
public:
    explicit Out(bool big) : big_(big) {}
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) {
        if (big_) { U8(uint8_t(v >> 8)); U8(uint8_t(v)); }
        else { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    }
    void U32(uint32_t v) {
        // For 0x11223344 the big-endian shifts 24, 16, 8, 0 give 11 22 33 44, and the
        // little-endian shifts 0, 8, 16, 24 give 44 33 22 11.
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i)));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Zero(size_t n) { b.insert(b.end(), n, 0); }
    Bytes b;

private:
    bool big_;
};

// A negative stored value means the real size. Zero is a valid override, so a count of 0 can stand
// before data that is there.
uint32_t Count(int64_t stored, size_t actual) { return stored >= 0 ? uint32_t(stored) : uint32_t(actual); }

}  // namespace

Bytes SinusRecord(const SinusLayout& s, bool big) {
    Out o(big);
    o.U32(s.version);
    o.U32(s.flags);
    const int axes = s.version == 0 ? 1 : 3;
    // Three values per axis: version 0 stores 3 floats, later versions 9.
    for (int i = 0; i < axes * 3; ++i) o.F32(s.waves[size_t(i)]);
    if (s.version >= 1)
        for (float p : s.initialPhase) o.F32(p);
    // The array has four slots per axis in every version. Versions 2 and 3 skip the fourth, so
    // they write slots 0-2, 4-6 and 8-10.
    if (s.version >= 2)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < (s.version >= 4 ? 4 : 3); ++i) o.U32(s.curves[size_t(c * 4 + i)]);
    if (s.version >= 3) o.U8(s.weightSource);
    return o.b;
}

Bytes FfdRecord(const FfdLayout& f, bool big) {
    Out o(big);
    o.U32(f.present);
    o.U32(f.flags);
    // A record that isn't present ends after its two words, 8 bytes in all.
    if (f.present) {
        for (uint32_t c : f.counts) o.U32(c);
        for (float v : f.endPoint) o.F32(v);
        for (float v : f.origin) o.F32(v);
        for (float v : f.controlPoints) o.F32(v);
    }
    return o.b;
}

Bytes MorphRecord(const MorphLayout& m, bool big) {
    Out o(big);
    o.U32(m.version);
    o.U32(m.flags);
    o.U32(m.points);
    o.U32(uint32_t(m.targets.size()));
    if (m.version <= 1) o.U32(m.oldChannels);
    for (const MorphTargetLayout& t : m.targets) {
        if (m.version >= 3) o.U32(0);
        if (m.version >= 1) o.U32(t.kind);
        // A target of non-zero kind refers to other targets by index and weight, and has no point
        // indices or deltas of its own. Its 64 zero bytes come last, while a plain target has them
        // between the count and the indices.
        if (t.kind != 0) {
            for (uint32_t i : t.subTargets) o.U32(i);
            for (float w : t.subWeights) o.F32(w);
            o.Zero(64);
            continue;
        }
        o.U32(uint32_t(t.indices.size()));
        o.Zero(64);
        for (uint32_t i : t.indices) o.U32(i);
        for (float d : t.deltas) o.F32(d);
    }
    // Each old channel takes 4 + 64 + 224 = 292 zero bytes, behind all the targets.
    if (m.version <= 1)
        for (uint32_t k = 0; k < m.oldChannels; ++k) o.Zero(4 + 64 + 4 * 56);
    return o.b;
}

Bytes SpringRecord(const SpringLayout& s, bool big) {
    Out o(big);
    o.U32(s.version);
    o.U32(s.flags);
    o.U32(s.iterations);
    if (s.version > 2) o.U32(s.group);
    o.U32(s.include);
    o.U32(s.exclude);
    for (float f : s.gravity) o.F32(f);
    for (float f : s.wind) o.F32(f);
    for (float f : {s.springDamping, s.springStiffness, s.damping, s.windStrength, s.inertia}) o.F32(f);
    if (s.version >= 1) o.F32(s.targetPull);
    if (s.version > 1) o.Zero(4);
    o.U32(Count(s.storedMasses, s.masses.size()));
    for (float m : s.masses) o.F32(m);
    o.U32(Count(s.storedSprings, s.springs.size()));
    for (const SpringLayout::Spring& k : s.springs) {
        o.U32(k.a);
        o.U32(k.b);
        o.F32(k.rest);
    }
    return o.b;
}

// The smallest complete mesh: three points, two normals and one triangle. Its point indices 0 1 2
// and normal indices 1 0 1 differ from the uv and vertex indices 2 1 0, so reading one list in
// place of another gives other values. The last two gpuToPoint entries share point 2.
GeometryLayout SampleTriangle(uint32_t version) {
    GeometryLayout g;
    g.version = version;
    g.points = {0, 0, 0, 1, 0, 0, 0, 2, 0};
    g.normals = {0, 0, 1, 0, 0, -1};
    g.vertices = {{0, 0}, {1, 1}, {2, 0}};
    g.uvs = 3;
    ElementLayout e;
    e.material = 2;
    e.name = "hull";
    TriangleLayout t;
    t.points = {0, 1, 2};
    t.uvs = {2, 1, 0};
    t.normals = {1, 0, 1};
    t.vertices = {2, 1, 0};
    e.triangles = {t};
    g.elements = {e};
    g.layers = {{false, 0, {0x11223344u, 0x55667788u, 0x99AABBCCu}, 1.0f}};
    g.gpuToPoint = {0, 1, 2, 2};
    g.materialKey = 0xABCD0001u;
    return g;
}

Bytes Build(const GeometryLayout& g, bool big) {
    Out o(big);
    const uint32_t v = g.version;
    // Points are a flat list of x, y, z, so 9 floats make 3 points.
    const uint32_t nPoints = Count(g.storedPoints, g.points.size() / 3);
    // Without the marker the payload is the point count alone, 4 bytes, and the version isn't
    // stored.
    if (g.marker) {
        o.U32(0xC0DEC0DE);
        o.U32(v);
    } else {
        o.U32(nPoints);
        return o.b;
    }
    o.U32(nPoints);
    // Below version 27 the payload ends here, 12 bytes long.
    if (v < 27) return o.b;
    o.U32(uint32_t(g.normals.size() / 3));
    if (v >= 31) {
        o.U32(g.tangents);
        o.U32(g.bitangents);
    }
    o.U32(uint32_t(g.vertices.size()));
    o.U32(g.uvs);
    o.U32(g.uvs2);
    o.U32(uint32_t(g.elements.size()));
    o.U32(uint32_t(g.layers.size()));
    o.U32(g.flags);
    // Flag 0x80 leaves out points, normals and uvs, though their counts above are still written.
    const bool stored = (g.flags & 0x80) == 0;
    if (stored) {
        for (float f : g.points) o.F32(f);
        for (float f : g.normals) o.F32(f);
    }
    // A tangent takes 12 bytes from version 36 on and 16 in versions 31 to 35; a bitangent takes
    // 12 in both. Earlier versions have neither the counts nor the data.
    if (v >= 36) {
        o.Zero(12 * size_t(g.tangents));
        o.Zero(12 * size_t(g.bitangents));
    } else if (v >= 31) {
        o.Zero(16 * size_t(g.tangents));
        o.Zero(12 * size_t(g.bitangents));
    }
    for (const auto& lp : g.vertices) {
        o.U16(lp[0]);
        o.U16(lp[1]);
    }
    // The uv count comes from g.uvs and not from the values, so uvValues needs two floats for each
    // counted uv. If it is empty, zeros fill the same space.
    if (stored && !g.uvValues.empty()) {
        for (float f : g.uvValues) o.F32(f);
        o.Zero(8 * size_t(g.uvs2));
    } else if (stored) {
        o.Zero(8 * (size_t(g.uvs) + g.uvs2));
    }
    for (const ElementLayout& e : g.elements) {
        o.U16(e.material);
        o.U16(e.secondary);
        o.U16(e.flags);
        o.U32(Count(e.storedCount, e.triangles.size()));
        if (v >= 43) {
            // The length includes the closing zero: "hull" is stored as 5, an empty name as 0 with
            // no bytes behind it. An override changes the length word only.
            o.U32(e.storedNameLength >= 0 ? uint32_t(e.storedNameLength)
                                          : e.name.empty() ? 0 : uint32_t(e.name.size() + 1));
            for (char c : e.name) o.U8(uint8_t(c));
            if (!e.name.empty()) o.U8(0);
        }
        for (const TriangleLayout& t : e.triangles) {
            for (uint16_t x : t.points) o.U16(x);
            for (uint16_t x : t.uvs) o.U16(x);
            for (uint16_t x : t.normals) o.U16(x);
            if (v >= 36) {
                for (uint16_t x : t.tangents) o.U16(x);
                for (uint16_t x : t.bitangents) o.U16(x);
            }
            for (uint16_t x : t.vertices) o.U16(x);
            o.Zero(12);
        }
        // The file-wide flag 0x4000 works in every version that gets here, the element's flag 0x08
        // only before version 34.
        if ((v < 34 && (e.flags & 0x08)) || (g.flags & 0x4000))
            for (float f : e.faceNormals) o.F32(f);
        // One byte per triangle actually written, whatever storedCount says.
        if (e.flags & 0x80) o.Zero(e.triangles.size());
        if (e.flags & 0x20)
            for (uint16_t x : e.secondSet) o.U16(x);
    }
    for (const LayerLayout& l : g.layers) {
        if (v >= 40) {
            o.U32(l.rolePresent ? 1 : 0);
            if (l.rolePresent) o.U32(l.role);
            o.Zero(32);
            for (uint32_t c : l.colors)  // as stored, never swapped
                for (int i = 0; i < 4; ++i) o.U8(uint8_t(c >> (8 * i)));
            o.F32(l.intensity);
            o.Zero(4);
        } else {
            o.Zero(32);
            if (v < 39) o.Zero(4);
            // Before version 40 colours are plain words and follow the byte order, so these must
            // go through U32, unlike the newer layers above.
            for (uint32_t c : l.colors) o.U32(c);
            o.Zero(4);
            if (v < 39) o.Zero(4);
        }
    }
    o.b.insert(o.b.end(), g.modifiers.begin(), g.modifiers.end());
    // Written even when there are no modifiers.
    o.U32(0xFFFFFFFF);
    o.U32(g.normalOverride ? 1 : 0);
    if (g.normalOverride)
        for (int i = 0; i < 100; ++i) o.F32(float(i));
    o.U32(g.indexDataWord);
    o.Zero(4);
    o.U32(g.pointMaps ? 1 : 0);
    if (g.pointMaps)
        for (size_t i = 0; i < g.elements.size(); ++i) {
            // The block has one list per element. An element beyond the end of g.maps gets a count
            // of 0, and surplus maps are dropped.
            const auto& m = i < g.maps.size() ? g.maps[i] : std::vector<std::array<uint16_t, 2>>{};
            o.U32(uint32_t(m.size()));
            for (const auto& pair : m) {
                o.U16(pair[0]);
                o.U16(pair[1]);
            }
        }
    o.U32(g.vertexBlock ? 1 : 0);
    if (g.vertexBlock) {
        o.U32(g.blockWord);
        o.U32(uint32_t(g.blockBytes.size()));
        // The comparisons are strict: 0xC0DE0000 adds nothing, 0xC0DE0001 adds three words, and
        // 0xC0DE0002 adds those and a fourth.
        if (g.blockWord > 0xC0DE0000u) for (int i = 0; i < 3; ++i) o.U32(0x100u + i);
        if (g.blockWord > 0xC0DE0001u) o.U32(0x200u);
        o.b.insert(o.b.end(), g.blockBytes.begin(), g.blockBytes.end());
    }
    o.U32(g.indexTablePresent);
    if (g.indexTablePresent) o.b.insert(o.b.end(), g.indexTable.begin(), g.indexTable.end());
    o.U32(g.vertexDecl);
    o.U32(uint32_t(g.gpuToPoint.size()));
    for (uint16_t p : g.gpuToPoint) o.U16(p);
    // Four further 16-bit values per entry from version 28 on, two before: for 4 entries that is
    // 32 or 16 bytes.
    o.Zero(2 * g.gpuToPoint.size() * (v >= 28 ? 4 : 2));
    o.U32(g.vertexFormatFlags);
    o.U32(g.boundsKind);
    for (float f : g.boundsRecord) o.F32(f);
    if (v < 32) {
        o.U32(0);          // no obsolete records
        o.U32(0);          // node word
        o.U32(0);          // b: no children
    } else {
        o.U16(uint16_t(g.tree.size()));
        if (g.tree.empty()) {
            // Version 32 keeps the room of the six floats even for an empty tree; later versions
            // store just the zero count.
            if (v == 32) o.Zero(24);
        } else {
            for (int i = 0; i < 6; ++i) o.F32(float(i));
            for (const auto& n : g.tree) {
                for (int i = 0; i < 6; ++i) o.U8(uint8_t(i * 40));
                o.U16(n.word);
                for (uint16_t x : n.entries) o.U16(x);
            }
        }
    }
    // Both older branches come to four zero bytes and then the flag; from version 37 on the flag
    // stands alone.
    if (v >= 37) {
        o.U8(g.extraFlag);
    } else if (v < 29) {
        o.Zero(4);
        o.U8(g.extraFlag);  // the old flag
    } else {
        o.U32(0);
        o.U8(g.extraFlag);
    }
    o.U8(g.extraOffset);
    o.U8(g.extraCount);
    o.U8(g.extraIndex);
    o.U32(0);  // no obsolete list entries
    o.Zero(16);
    o.U32(g.materialKey);
    if (v >= 38)
        for (float f : g.uncompress) o.F32(f);
    if (v >= 41) o.Zero(20);
    return o.b;
}

// Puts 46 bytes before the payload: kind, flags, nine floats and a zero word. The payload is
// copied as it is, so it must have been built with the same byte order.
Bytes VisualFile(const Bytes& payload, bool big, uint32_t kind, uint16_t visFlags) {
    qeltest::ResourceBuilder r(big);
    r.U32(kind).U16(visFlags);
    for (int i = 0; i < 9; ++i) r.F32(float(i));
    r.U32(0);
    r.Raw(payload);
    return r.Build();
}

}  // namespace geob

namespace geob {

Bytes IndexTableBytes(const IndexTableLayout& t, bool bigEndian) {
    Out o(bigEndian);
    // The low 16 bits choose the form and the low 12 the version: 0x1005 is the sorted form at
    // version 5, 0x0006 the other form at version 6. The word itself is stored whole.
    const uint32_t w = t.word & 0xFFFF, v = w & 0xFFF;
    const bool sorted = w >= 4096 && w <= 8191;
    o.U32(t.word);
    o.U32(Count(t.storedRanges, t.ranges.size()));
    auto pairs = [&](const IndexRangeLayout& r, bool wide) {
        o.U32(r.pairs);
        // The count is stored in full but at most 4096 pairs follow, so a huge count can be tested
        // without a huge file: 5000 wide pairs give 32768 bytes.
        o.Zero(size_t(std::min(r.pairs, 4096u)) * (wide ? 8 : 4));
    };
    if (!sorted) {
        o.U32(uint32_t(t.buffers.size()));
        o.U32(t.tableValue);
        for (const IndexRangeLayout& r : t.ranges) {
            o.U32(r.count);
            o.U32(r.first);
            if (v >= 1) o.U32(0xDDDDDDDDu);
            if (v >= 2) o.U32(r.material);
            if (v >= 6) o.U32(r.element);
            if (v == 3 || v == 4) pairs(r, v == 3);
        }
        for (const IndexBufferLayout& b : t.buffers) {
            o.U32(b.marker);
            // An element size of 0 would divide by zero, so the count is then 0 unless overridden.
            o.U32(Count(b.storedCount, b.elementSize ? b.data.size() / b.elementSize : 0));
            o.U32(b.elementSize);
            if (b.marker > 0xC0DE0000u) o.U32(b.creation);
            o.U32(b.vertexCount);
            o.b.insert(o.b.end(), b.data.begin(), b.data.end());
        }
        return o.b;
    }
    // The sorted form has no buffers: one shared index list follows the ranges, always as 16-bit
    // values.
    o.U32(Count(t.storedIndices, t.indices.size()));
    if (v >= 5) o.U32(t.vertexCount);
    for (const IndexRangeLayout& r : t.ranges) {
        o.U32(r.count);
        o.U32(r.first);
        o.U32(0xDDDDDDDDu);
        o.U32(r.material);
        if (v >= 7) o.U32(r.element);
        // Pairs take 8 bytes in version 3 and 4 bytes after it. Here they last through version 5,
        // in the unsorted form only through 4.
        if (v >= 3 && v <= 5) pairs(r, v == 3);
    }
    for (uint16_t i : t.indices) o.U16(i);
    return o.b;
}

// Gives index values as raw bytes, as a buffer's data needs them: IndexTableBytes copies that data
// unswapped, so both calls must use the same byte order.
std::vector<uint8_t> IndexData(const std::vector<uint16_t>& indices, bool bigEndian) {
    Out o(bigEndian);
    for (uint16_t i : indices) o.U16(i);
    return o.b;
}

}  // namespace geob
