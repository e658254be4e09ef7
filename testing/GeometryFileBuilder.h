#pragma once
// Byte-by-byte builder of stored geometries as their description lays them
// out, every version branch included. Counts are written as given so that
// damaged files can be made; leave a count at -1 to write the array's size.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace geob {

using qeltest::Bytes;

struct TriangleLayout {
    std::array<uint16_t, 3> points{}, uvs{}, normals{}, tangents{}, bitangents{}, vertices{};
};

struct ElementLayout {
    uint16_t material = 0, secondary = 0xFFFF, flags = 0;
    int64_t storedCount = -1;
    std::vector<TriangleLayout> triangles;
    std::vector<float> faceNormals;      // written when the version and flags call for them
    std::vector<uint16_t> secondSet;     // flag 0x20
    std::string name;                    // version 43 on (written with its zero byte)
    int64_t storedNameLength = -1;
};

struct LayerLayout {
    bool rolePresent = false;  // version 40 on
    uint32_t role = 0;
    std::vector<uint32_t> colors;  // one per point, stored for role 2 too
    float intensity = 1.0f;  // version 40 on
};

struct GeometryLayout {
    bool marker = true;
    uint32_t version = 43;
    uint32_t flags = 0;
    std::vector<float> points, normals;  // three floats each
    int64_t storedPoints = -1;
    uint32_t tangents = 0, bitangents = 0;  // written as zero-filled arrays
    std::vector<std::array<uint16_t, 2>> vertices;
    uint32_t uvs = 0, uvs2 = 0;  // zero-filled
    std::vector<float> uvValues;  // when given, the first set in place of its zeros (two floats an entry)
    std::vector<ElementLayout> elements;
    std::vector<LayerLayout> layers;
    Bytes modifiers;  // written before the end marker
    bool normalOverride = false;
    uint32_t indexDataWord = 0;
    bool pointMaps = false;
    std::vector<std::vector<std::array<uint16_t, 2>>> maps;  // per element
    bool vertexBlock = false;
    uint32_t blockWord = 0;
    Bytes blockBytes;
    uint32_t indexTablePresent = 0;
    Bytes indexTable;  // written after the present word when it is not 0
    uint32_t vertexDecl = 0;
    std::vector<uint16_t> gpuToPoint;
    uint32_t vertexFormatFlags = 0;
    uint32_t boundsKind = 2;
    // Written after the kind as they stand: for a sphere centre and radius,
    // for a box centre, minimum and maximum.
    std::vector<float> boundsRecord;
    // Version 32 on: the new tree; nodes as {word, leaf entries} with the
    // entries written right after their node.
    struct Node {
        uint16_t word = 0;
        std::vector<uint16_t> entries;  // element, k, k triangles, ...
    };
    std::vector<Node> tree;
    uint8_t extraFlag = 0, extraOffset = 0, extraCount = 0, extraIndex = 0;  // below 29 extraFlag is the old flag
    uint32_t materialKey = 0;
    std::array<float, 4> uncompress{1, 2, 3, 4};
};

// An index-buffer table block: the first word (low 12 bits the version,
// 0x1000 on for a sorted set), then the branches of that version; the
// obsolete pairs of versions 3 to 5 are written as k zero pairs (at most
// 4096 of them written, for damaged counts).
struct IndexRangeLayout {
    uint32_t material = 0, element = 0, first = 0, count = 0;
    uint32_t pairs = 0;
};
struct IndexBufferLayout {
    uint32_t marker = 0xC0DE0001u, elementSize = 2, creation = 7, vertexCount = 0;
    std::vector<uint8_t> data;  // written as given
    int64_t storedCount = -1;   // else data size / element size
};
struct IndexTableLayout {
    uint32_t word = 7;
    int64_t storedRanges = -1;
    uint32_t tableValue = 0;   // plain tables
    uint32_t vertexCount = 0;  // sorted sets, version 5 on
    std::vector<IndexRangeLayout> ranges;
    std::vector<IndexBufferLayout> buffers;  // plain tables
    std::vector<uint16_t> indices;           // sorted sets
    int64_t storedIndices = -1;
};
Bytes IndexTableBytes(const IndexTableLayout& t, bool bigEndian = false);
// 16-bit indices as a plain buffer stores them.
std::vector<uint8_t> IndexData(const std::vector<uint16_t>& indices, bool bigEndian = false);

// A triangle over three points with every index array in use: three
// vertices, three texture coordinates, two normals, one named element, one
// colour layer, a GPU-vertex table of four, a material-list key.
GeometryLayout SampleTriangle(uint32_t version);

// The geometry's payload (from its first word).
Bytes Build(const GeometryLayout& g, bool bigEndian = false);
// The Sinus modifier's record after its type code: version, flags, the
// waves (one axis below version 1: speed, amplitude, frequency; from 1
// all three and the initial phase), curve keys from 2 (three an axis, four
// from 4), the weight source from 3.
struct SinusLayout {
    uint32_t version = 4, flags = 0;
    std::array<float, 9> waves{1, 1, 1, 1, 1, 1, 1, 1, 1};  // speed, amplitude, frequency per axis
    std::array<float, 3> initialPhase{};
    std::array<uint32_t, 12> curves{};  // amplitude, frequency, speed, offset per axis
    uint8_t weightSource = 0;
};
Bytes SinusRecord(const SinusLayout& s, bool bigEndian = false);

// The FFD modifier's record after its type code: the lattice-present word,
// flags, and with a lattice the three counts, the end corner, the origin
// and the control points (x, y, z each, X slowest, Z fastest).
struct FfdLayout {
    uint32_t present = 1, flags = 0;
    std::array<uint32_t, 3> counts{2, 2, 2};
    std::array<float, 3> endPoint{1, 1, 1}, origin{0, 0, 0};
    std::vector<float> controlPoints;  // written as given
};
Bytes FfdRecord(const FfdLayout& f, bool bigEndian = false);

// The Morphing modifier's record after its type code: version, flags,
// point count, target count, below version 2 the old channel count; each
// target (from 3 a skipped word first, from 1 its kind): a combination's
// six indices, six weights and 64 skipped bytes, a shape's entry count, 64
// skipped bytes, indices and deltas; then the old channel records.
struct MorphTargetLayout {
    uint32_t kind = 0;
    std::vector<uint32_t> indices;
    std::vector<float> deltas;  // three a entry
    std::array<uint32_t, 6> subTargets{};
    std::array<float, 6> subWeights{};
};
struct MorphLayout {
    uint32_t version = 3, flags = 0, points = 0;
    std::vector<MorphTargetLayout> targets;
    uint32_t oldChannels = 0;  // below version 2
};
Bytes MorphRecord(const MorphLayout& m, bool bigEndian = false);

// The Spring modifier's record after its type code: version, flags,
// iterations, the collider group from version 3, include and exclude masks,
// gravity, wind, spring damping, spring stiffness, damping, wind strength,
// inertia, the target pull from 1, a skipped word from 2, then the masses
// and the springs (two point indices and a rest length each), counted.
struct SpringLayout {
    uint32_t version = 3, flags = 0, iterations = 1, group = 0, include = 0xFFFFFFFFu, exclude = 0;
    std::array<float, 3> gravity{0, 0, -1}, wind{0, 0, 0};
    float springDamping = 4, springStiffness = 0.6f, damping = 0.04f, windStrength = 1, inertia = 1, targetPull = 50;
    std::vector<float> masses;
    struct Spring {
        uint32_t a = 0, b = 0;
        float rest = 0;
    };
    std::vector<Spring> springs;
    int64_t storedMasses = -1, storedSprings = -1;
};
Bytes SpringRecord(const SpringLayout& s, bool bigEndian = false);

// A visual resource file: header, kind, visual flags, box, then the payload.
Bytes VisualFile(const Bytes& payload, bool bigEndian = false, uint32_t kind = 1, uint16_t visFlags = 0);

}  // namespace geob
