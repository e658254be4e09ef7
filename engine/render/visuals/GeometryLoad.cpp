// The stored form of a geometry, every version from the unmarked files to
// 43. Each count is weighed against the bytes left before anything is
// allocated, and each index against the array it names: a file that breaks
// either is refused whole.

#include <algorithm>
#include <cstring>

#include "bigfile/LoaRead.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/RenderLog.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/MaterialListLoad.h"

namespace {

// A file whose first word differs is unmarked and keeps version 0.
constexpr uint32_t kMarker = 0xC0DEC0DEu;
constexpr uint32_t kFirstFullVersion = 27;
constexpr uint32_t kNewestVersion = 43;
// 16-bit indices reach no further; arrays the file does not store are
// allocated from their counts alone, so those counts are held to this.
constexpr uint32_t kMaxIndexed = 0x10000;
// Size of the stack buffer that an element's name is read into.
constexpr uint32_t kMaxNameBytes = 260;
// Bounds the recursion of ObsoleteNode, whose depth is dictated by the file. The root is depth 0,
// so depth 64 still passes and 65 is refused.
constexpr uint32_t kMaxObsoleteDepth = 64;

uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// Reads one stored geometry front to back into g_. The format is walked without offsets, so each
// stage must consume exactly its own bytes, skipped ones included, or everything after it is
// misread. The first failure latches ok_, and from then on the read helpers refuse to touch the
// stream.
class GeometryReader {
public:
    GeometryReader(Z3D_geometric& g, StreamReader& r, void* context, uint32_t key)
        : g_(g), r_(r), context_(context), key_(key) {}

    bool Run(uint32_t& result);

private:
    // Returns false in every case, so callers can return it directly. Only the first failure is
    // logged, which keeps the message at the real cause when callers up the chain fail as well.
    bool Fail(const char* what) {
        if (ok_) Z3D_Log("[Render] geometry %08X (version %u): %s; not loaded\n", key_, v_, what);
        ok_ = false;
        return false;
    }
    // Takes 64 bits so that a count times its size cannot wrap: 0x40000000 words are 2^32 bytes,
    // which 32 bits would turn into 0 and let through.
    bool Need(uint64_t bytes) { return ok_ && (bytes <= r_.Remaining() || Fail("the file ends early")); }
    bool U8(uint8_t& x) { return ok_ && (r_.ReadU8(x) || Fail("the file ends early")); }
    bool U16(uint16_t& x) { return ok_ && (r_.ReadU16(x) || Fail("the file ends early")); }
    bool U32(uint32_t& x) { return ok_ && (r_.ReadU32(x) || Fail("the file ends early")); }
    bool Skip(uint64_t n) { return Need(n) && (r_.Skip(uint32_t(n)) || Fail("the file ends early")); }
    // count 32-bit words (floats included), swapped as the reader says.
    bool Words(void* destination, uint64_t count) {
        // The size is checked before the read, so the narrowing to 32 bits comes only after the
        // bytes are known to be there.
        if (!Need(count * 4) || !r_.ReadExact(destination, uint32_t(count * 4))) return ok_ && Fail("the file ends early");
        if (r_.Swap()) {
            auto* p = static_cast<uint8_t*>(destination);
            for (uint64_t i = 0; i < count; ++i) {
                uint32_t w;
                // Copied through memcpy because the destination may hold floats or plain bytes,
                // which must not be accessed as uint32_t directly.
                std::memcpy(&w, p + i * 4, 4);
                w = Swap32(w);
                std::memcpy(p + i * 4, &w, 4);
            }
        }
        return true;
    }
    bool Halves(uint16_t* destination, uint64_t count) {
        if (!Need(count * 2) || !r_.ReadExact(destination, uint32_t(count * 2))) return ok_ && Fail("the file ends early");
        if (r_.Swap())
            for (uint64_t i = 0; i < count; ++i) destination[i] = Swap16(destination[i]);
        return true;
    }
    // An index into an array of n: below n, or 0 into an absent array.
    static bool Fits(uint32_t index, uint32_t n, bool optional) { return index < n || (optional && n == 0 && index == 0); }

    bool Counts();
    bool PointArrays();
    bool Elements();
    bool Element(Z3D_GeometryElement& e);
    bool ColorLayers();
    bool Tail();
    void TakeDrawEntries();
    bool ObsoleteTree();
    bool ObsoleteNode(uint32_t depth);
    bool Tree();
    bool BoundingVolumeRecord(uint32_t kind);
    void Finish();
    void RequestMaterialList();

    Z3D_geometric& g_;
    StreamReader& r_;
    void* context_;
    uint32_t key_;
    // Stays 0 for an unmarked file, which Run then handles as older than the first full version.
    uint32_t v_ = 0;
    bool ok_ = true;
    // Element counts as the file states them. Later stages check indices against these, so they
    // must be read, and the tangent counts adjusted, before any triangle is.
    uint32_t numPoints_ = 0, numNormals_ = 0, numTangents_ = 0, numBitangents_ = 0, numLightPoints_ = 0;
    uint32_t numUVs_ = 0, numUVs2_ = 0, numElements_ = 0, numLayers_ = 0;
};

// The order of the stages is the order of the file, with the modifier list between the colour
// layers and the tail. Finish needs all of the data, and the material request comes last.
bool GeometryReader::Run(uint32_t& result) {
    uint32_t first = 0;
    if (!U32(first)) return false;
    if (first == kMarker) {
        if (!U32(v_) || !U32(numPoints_)) return false;
    }
    // Versions below 27 succeed with the geometry still empty, and result carries the version
    // number (0 if unmarked) instead of the static flag.
    if (v_ < kFirstFullVersion) {
        // Nothing past the head is read from these, whatever follows.
        result = v_;
        return true;
    }
    if (v_ > kNewestVersion) return Fail("the version is newer than this build reads");
    if (!Counts() || !PointArrays() || !Elements() || !ColorLayers()) return false;
    if (!Z3D_LoadGeometryModifierList(r_, context_, g_, key_)) return Fail("the modifier list cannot be read");
    if (!Tail()) return false;
    Finish();
    RequestMaterialList();
    result = g_.staticFlag;
    return true;
}

bool GeometryReader::Counts() {
    if (!U32(numNormals_)) return false;
    if (v_ >= 31 && (!U32(numTangents_) || !U32(numBitangents_))) return false;
    if (!U32(numLightPoints_) || !U32(numUVs_) || !U32(numUVs2_) || !U32(numElements_) || !U32(numLayers_) ||
        !U32(g_.mu32_Flags))
        return false;
    const bool stored = (g_.mu32_Flags & Z3D_geometric::NoStoredArrays) == 0;
    // What the file must still hold for these counts, at the least.
    uint64_t least = uint64_t(numLightPoints_) * 4 + uint64_t(numElements_) * 10 + uint64_t(numLayers_) * 4;
    if (stored) least += (uint64_t(numPoints_) + numNormals_) * 12 + (uint64_t(numUVs_) + numUVs2_) * 8;
    if (v_ >= 31) least += (uint64_t(numTangents_) + numBitangents_) * 12;
    if (!Need(least)) return false;
    // Arrays that are not stored have no bytes to be weighed against, so without this limit a tiny
    // file could demand a huge allocation.
    if (!stored && (numPoints_ > kMaxIndexed || numNormals_ > kMaxIndexed)) return Fail("an unstored array is too large");
    // Each layer stores one 32-bit colour per point, so layers times points is checked as a
    // product; either count alone could look harmless.
    if (numLayers_ && numPoints_ && uint64_t(numLayers_) * numPoints_ * 4 > r_.Remaining())
        return Fail("the colour layers outgrow the file");
    g_.points.assign(numPoints_, Z3D_Vec3f{});
    g_.normals.assign(numNormals_, Z3D_Vec3f{});
    g_.lightPoints.assign(numLightPoints_, Z3D_LightPoint{});
    g_.elements.assign(numElements_, Z3D_GeometryElement{});
    g_.colorLayers.layers.assign(numLayers_, Z3D_ColorLayer{});
    for (uint32_t i = 0; i < numLayers_; ++i) {
        g_.colorLayers.layers[i].colors.assign(numPoints_, 0xFF000000u);
        // The first two layers take their position as role until ColorLayers reads otherwise;
        // later ones keep the default role of a new layer.
        if (i < 2) g_.colorLayers.layers[i].role = uint8_t(i);
    }
    return true;
}

bool GeometryReader::PointArrays() {
    const bool stored = (g_.mu32_Flags & Z3D_geometric::NoStoredArrays) == 0;
    if (stored && (!Words(g_.points.data(), uint64_t(numPoints_) * 3) || !Words(g_.normals.data(), uint64_t(numNormals_) * 3)))
        return false;
    if (v_ >= 36) {
        // The vectors are stepped over but their counts stay, because triangles from version 36 on
        // carry tangent indices that are checked against them.
        if (!Skip(uint64_t(numTangents_) * 12) || !Skip(uint64_t(numBitangents_) * 12)) return false;
        g_.storedTangentCount = numTangents_;
        g_.storedBitangentCount = numBitangents_;
    } else if (v_ >= 31) {
        // Read and dropped: the tangents of these files are rebuilt.
        if (!Skip(uint64_t(numTangents_) * 16) || !Skip(uint64_t(numBitangents_) * 12)) return false;
        // Triangles of these versions have no tangent indices of their own, so nothing may be
        // checked against the dropped arrays.
        numTangents_ = numBitangents_ = 0;
    }
    for (Z3D_LightPoint& lp : g_.lightPoints) {
        if (!U16(lp.point) || !U16(lp.normal)) return false;
        // The point is required, while the normal may be 0 when the geometry has no normals at
        // all.
        if (!Fits(lp.point, numPoints_, false) || !Fits(lp.normal, numNormals_, true))
            return Fail("a vertex names a point or normal past its array");
    }
    // The counts stay whatever the file holds; the coordinates are read
    // here, and Finish keeps them only for a GPU build from the mesh.
    g_.mu32_NumUVs = numUVs_;
    g_.mu32_NumUVs2 = numUVs2_;
    // With NoStoredArrays set there are no coordinates in the file, and only the two counts above
    // are recorded.
    if (stored) {
        g_.uvs.assign(size_t(numUVs_) * 2, 0.0f);
        g_.uvs2.assign(size_t(numUVs2_) * 2, 0.0f);
        if (!Words(g_.uvs.data(), uint64_t(numUVs_) * 2) || !Words(g_.uvs2.data(), uint64_t(numUVs2_) * 2)) return false;
    }
    return true;
}

bool GeometryReader::Elements() {
    for (Z3D_GeometryElement& e : g_.elements)
        if (!Element(e)) return false;
    return true;
}

bool GeometryReader::Element(Z3D_GeometryElement& e) {
    uint32_t t = 0;
    if (!U16(e.material) || !U16(e.secondaryMaterial) || !U16(e.flags) || !U32(t)) return false;
    // Before version 34 each element could ask for face normals by its own flag; the geometry-wide
    // flag works in every version.
    const bool faceNormals =
        (v_ < 34 && (e.flags & Z3D_GeometryElement::FaceNormalsOld)) || (g_.mu32_Flags & Z3D_geometric::FaceNormals);
    // Version 36 and later hold 18 indices, 36 bytes, plus 12 skipped bytes; earlier ones hold 12
    // indices, 24 bytes, plus the same 12.
    const uint32_t triangleBytes = v_ >= 36 ? 48 : 36;
    // Covers the triangles and the optional blocks after them. In version 36, face normals and a
    // second set make 48 + 12 + 6 = 66 bytes, so 10 triangles need 660 before any are allocated.
    uint64_t per = triangleBytes + (faceNormals ? 12 : 0) + ((e.flags & Z3D_GeometryElement::ExtraByte) ? 1 : 0) +
                   ((e.flags & Z3D_GeometryElement::HasSecondSet) ? 6 : 0);
    if (!Need(uint64_t(t) * per)) return false;
    if (v_ >= 43) {
        // A name cut by the end of the file leaves the stream there, and the
        // triangles or the modifier list's end marker after it fail.
        char name[kMaxNameBytes];
        if (LOA_ReadString(r_, name, kMaxNameBytes, "elementName") < 4) return Fail("the file ends early");
        e.name = name;  // up to the first zero byte
    }
    e.triangles.assign(t, Z3D_Triangle{});
    for (Z3D_Triangle& tri : e.triangles) {
        uint16_t w[18];
        const uint32_t halves = v_ >= 36 ? 18 : 12;
        // The 12 bytes after the indices are not kept; face normals come from the separate block
        // after the triangles.
        if (!Halves(w, halves) || !Skip(12)) return false;
        // Each triple is one index per corner, in the order points, coordinates, normals, then
        // tangents, bitangents and vertices in new files or only vertices in old ones.
        std::memcpy(tri.points, w, 6);
        std::memcpy(tri.uvs, w + 3, 6);
        std::memcpy(tri.normals, w + 6, 6);
        if (v_ >= 36) {
            std::memcpy(tri.tangents, w + 9, 6);
            std::memcpy(tri.bitangents, w + 12, 6);
            std::memcpy(tri.vertices, w + 15, 6);
        } else {
            // Old triangles name no tangents, so the normal indices serve for both, and the vertex
            // triple sits directly after the normals.
            std::memcpy(tri.tangents, w + 6, 6);
            std::memcpy(tri.bitangents, w + 6, 6);
            std::memcpy(tri.vertices, w + 9, 6);
        }
        for (int k = 0; k < 3; ++k) {
            // Points are not optional: a triangle in a geometry without points is refused, even
            // with index 0.
            if (!Fits(tri.points[k], numPoints_, false)) return Fail("a triangle names a point past the array");
            if (!Fits(tri.normals[k], numNormals_, true) || !Fits(tri.uvs[k], numUVs_, true) ||
                !Fits(tri.vertices[k], numLightPoints_, true))
                return Fail("a triangle names a normal, texture coordinate or vertex past its array");
            // Older files are exempt because their tangent indices are copies of normal indices,
            // already checked above, while their tangent counts are 0.
            if (v_ >= 36 && (!Fits(tri.tangents[k], numTangents_, true) || !Fits(tri.bitangents[k], numBitangents_, true)))
                return Fail("a triangle names a tangent past its array");
        }
    }
    if (faceNormals) {
        e.faceNormals.assign(t, Z3D_Vec3f{});
        if (!Words(e.faceNormals.data(), uint64_t(t) * 3)) return false;
        // The normals now sit in the element's own array, so the old per-element mark is dropped
        // once they are read.
        e.flags &= uint16_t(~Z3D_GeometryElement::FaceNormalsOld);
    }
    if ((e.flags & Z3D_GeometryElement::ExtraByte) && !Skip(t)) return false;
    if (e.flags & Z3D_GeometryElement::HasSecondSet) {
        // Three indices per triangle into the second coordinate array: triangle 4 uses entries 12
        // to 14.
        e.secondSet.assign(size_t(t) * 3, 0);
        if (!Halves(e.secondSet.data(), uint64_t(t) * 3)) return false;
        for (uint16_t i : e.secondSet)
            if (!Fits(i, numUVs2_, true)) return Fail("a triangle names a second-set coordinate past its array");
    }
    return true;
}

bool GeometryReader::ColorLayers() {
    Z3D_ColorLayerList& list = g_.colorLayers;
    for (uint32_t i = 0; i < numLayers_; ++i) {
        Z3D_ColorLayer& layer = list.layers[i];
        if (v_ >= 40) {
            // A layer not marked as present has no role word, so it keeps the role that Counts
            // gave it.
            uint32_t present = 0, role = layer.role;
            if (!U32(present) || (present && !U32(role)) || !Skip(32)) return false;
            // Roles above 2 are turned into NoRole instead of being refused.
            if (present) layer.role = role <= 2 ? uint8_t(role) : Z3D_ColorLayerList::NoRole;
            if (numPoints_) {
                // The colours of a role-2 layer are stepped over and stay at the 0xFF000000 set in
                // Counts. A layer not marked as present still has its colours in the file, and
                // they are read.
                if (present && role == 2) {
                    if (!Skip(uint64_t(numPoints_) * 4)) return false;
                } else if (!Need(uint64_t(numPoints_) * 4) ||
                           !r_.ReadExact(layer.colors.data(), numPoints_ * 4)) {  // kept byte for byte
                    return ok_ && Fail("the file ends early");
                }
            }
            uint32_t intensity = 0;
            if (!U32(intensity) || !Skip(4)) return false;
            // Read as an integer so that the reader handles the byte order, then its bits are
            // copied into the float.
            std::memcpy(&layer.intensity, &intensity, 4);
        } else {
            // The null destination means these 32 bytes are consumed without being kept. Versions
            // before 39 have one more word on either side of the colours and the word after them.
            if (!Need(32) || r_.ReadSection(nullptr, 32, Stream::kReadDebugOnly) != 32) return ok_ && Fail("the file ends early");
            if (v_ < 39 && !Skip(4)) return false;
            if (!Words(layer.colors.data(), numPoints_) || !Skip(4)) return false;
            if (v_ < 39 && !Skip(4)) return false;
            layer.gpuColors = nullptr;
        }
        // Before version 42 position decides the first two roles. The role is taken from every
        // layer first and then given to this one, since the loop also visits this layer itself.
        if (v_ < 42 && i < 2) {
            for (Z3D_ColorLayer& other : list.layers)
                if (other.role == i) other.role = Z3D_ColorLayerList::NoRole;
            layer.role = uint8_t(i);
        }
    }
    // Runs after the loop because roles can still move between layers while it is under way.
    list.RebuildSlots();
    return true;
}

// Nothing is kept; the walk only advances the stream past the node. The second word tells what
// follows: 1 means a child and then a new such word, 2 means a child and a closing word. A node
// with both children therefore reads word, 1, child, 2, child, word.
bool GeometryReader::ObsoleteNode(uint32_t depth) {
    if (depth > kMaxObsoleteDepth) return Fail("the old search tree is too deep");
    uint32_t word = 0, b = 0;
    if (!U32(word) || !U32(b)) return false;
    if (b == 1) {
        if (!ObsoleteNode(depth + 1) || !U32(b)) return false;
    }
    if (b == 2) {
        if (!ObsoleteNode(depth + 1) || !U32(word)) return false;
    }
    return true;
}

bool GeometryReader::ObsoleteTree() {
    uint32_t n = 0;
    // Each record takes at least 12 bytes: its list count and 8 skipped bytes. Each list inside it
    // takes at least 4: 2 skipped and a 16-bit length.
    if (!U32(n) || !Need(uint64_t(n) * 12)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k = 0;
        if (!U32(k) || !Skip(8) || !Need(uint64_t(k) * 4)) return false;
        for (uint32_t j = 0; j < k; ++j) {
            uint16_t m = 0;
            if (!Skip(2) || !U16(m) || !Skip(uint64_t(m) * 2)) return false;
        }
    }
    return ObsoleteNode(0);
}

// Reads the stored search tree into one node array and one flat array of leaf entries. It must run
// after Elements, because leaves are checked against the triangle counts.
bool GeometryReader::Tree() {
    uint16_t n = 0;
    if (!U16(n)) return false;
    // Version 32 writes the six bounding floats, 24 bytes, even for an empty tree; later versions
    // stop after the count.
    if (n == 0) return v_ == 32 ? Skip(24) : true;
    Z3D_StoredSearchTree& tree = g_.storedTree;
    if (!Words(tree.min, 3) || !Words(tree.max, 3) || !Need(uint64_t(n) * 8)) return false;
    tree.nodes.assign(n, Z3D_StoredSearchTree::Node{});
    for (uint32_t index = 0; index < n; ++index) {
        Z3D_StoredSearchTree::Node& node = tree.nodes[index];
        if (!Need(8) || !r_.ReadExact(node.quantMin, 3) || !r_.ReadExact(node.quantMax, 3) || !U16(node.word))
            return ok_ && Fail("the file ends early");
        // Leaves share one array, so a node records where its own entries begin.
        node.firstEntry = uint32_t(tree.entries.size());
        // The low two bits are 0 for a leaf, or 1, 2 or 3 for 2, 4 or 8 children; the rest is the
        // first child or the leaf's entry count. Word 22 is binary 10110: kind 2, so four
        // children, nodes 5 to 8, which needs at least nine nodes.
        if (const uint32_t kind = node.word & 3u) {
            // Children follow their parent, so a walk always ends.
            const uint32_t first = node.word >> 2u, children = 1u << kind;
            if (first <= index || first + children > n) return Fail("a search-tree node names children past the tree");
            continue;
        }
        for (uint32_t i = 0, count = node.word >> 2u; i < count; ++i) {
            uint16_t element = 0, k = 0;
            if (!U16(element) || !U16(k)) return false;
            if (element >= numElements_) return Fail("a search-tree leaf names an element past the list");
            // A position, not a pointer, because the push_back and resize below may move the
            // array. An entry is the element, the triangle count k and then k triangle numbers.
            const size_t at = tree.entries.size();
            tree.entries.push_back(element);
            tree.entries.push_back(k);
            tree.entries.resize(at + 2 + k);
            if (!Halves(tree.entries.data() + at + 2, k)) return false;
            const uint32_t triangles = g_.elements[element].TriangleCount();
            for (uint32_t j = 0; j < k; ++j)
                if (tree.entries[at + 2 + j] >= triangles) return Fail("a search-tree leaf names a triangle past its element");
        }
    }
    return true;
}

// A sphere as centre and radius, a box as centre, minimum and maximum; the
// new volume replaces the default box (kept when the pool has none left).
bool GeometryReader::BoundingVolumeRecord(uint32_t kind) {
    // A sphere fills only the first four floats, a box all nine.
    float f[9] = {};
    if (!Words(f, kind == BV_TypeSphere ? 4 : 9)) return false;
    const mth::Vector3 centre{f[0], f[1], f[2]};
    BoundingVolume* volume = nullptr;
    if (kind == BV_TypeSphere) {
        volume = BV_NewSphere(centre, f[3]);
    } else {
        const mth::Box box{centre, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
        volume = BV_NewOOBox(box.minimum, box.maximum);
        // The box was built from its corners alone; this also passes on the stored centre.
        if (volume) volume->SetBox(box);
    }
    if (!volume) return true;
    g_.SetBoundingVolume(volume);
    volume->Release();  // the geometry's reference is the one left
    return true;
}

// Reads everything after the modifier list. Optional blocks start with a presence word, and
// skipped fields still have to be stepped over at the widths of their version.
bool GeometryReader::Tail() {
    uint32_t present = 0;
    if (!U32(present)) return false;
    if (present) {
        g_.normalOverride.resize(400);
        if (!Words(g_.normalOverride.data(), 100)) return false;
    }
    if (!U32(g_.indexDataWord) || !Skip(4)) return false;
    // Element point maps.
    if (!U32(present)) return false;
    if (present) {
        // One map per element, each a list of point and vertex index pairs of 4 bytes.
        g_.pointMaps.assign(numElements_, Z3D_ElementPointMap{});
        for (Z3D_ElementPointMap& map : g_.pointMaps) {
            uint32_t n = 0;
            if (!U32(n) || !Need(uint64_t(n) * 4)) return false;
            map.points.resize(n);
            map.vertices.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                if (!U16(map.points[i]) || !U16(map.vertices[i])) return false;
                if (map.points[i] >= numPoints_ || !Fits(map.vertices[i], numLightPoints_, true))
                    return Fail("a point map names a point or vertex past its array");
            }
        }
    }
    // GPU vertex block.
    if (!U32(present)) return false;
    if (present && !Z3D_ReadVertexBuffer(r_, g_.storedVertices, key_)) return Fail("its vertex block cannot be read");
    if (!U32(present)) return false;
    if (present) {
        if (!Z3D_ReadIndexBufferSet(r_, g_.storedTable, key_)) return Fail("its index-buffer table cannot be read");
        g_.hasStoredTable = true;
        // Must happen here, because the branch for versions before 29 removes the last draw entry
        // again.
        TakeDrawEntries();
    }
    if (!U32(g_.vertexDeclarationId)) return false;
    uint32_t n = 0;
    // Per GPU vertex the file has a 2-byte point index and 8 further bytes, or 4 before version
    // 28. All the indices come first, then the further bytes as one block, which is skipped.
    if (!U32(n) || !Need(uint64_t(n) * (v_ >= 28 ? 10 : 6))) return false;
    g_.pointIBIndirection.resize(n);
    if (!Halves(g_.pointIBIndirection.data(), n) || !Skip(uint64_t(n) * (v_ >= 28 ? 8 : 4))) return false;
    for (uint16_t p : g_.pointIBIndirection)
        if (p >= numPoints_) return Fail("a GPU vertex names a point past the array");
    if (!U32(g_.vertexFormat)) return false;
    uint32_t bounds = 0;
    if (!U32(bounds)) return false;
    // Any other kind is taken to have no record behind it, and the geometry keeps the volume it
    // has.
    if ((bounds == BV_TypeSphere || bounds == BV_TypeOOBox) && !BoundingVolumeRecord(bounds)) return false;
    if (v_ < 32) {
        if (!ObsoleteTree()) return false;
    } else if (!Tree()) {
        return false;
    }
    uint8_t oldFlag = 0;
    if (v_ >= 37) {
        if (!U8(g_.extraEntryFlag)) return false;
    } else if (v_ < 29) {
        if (!Skip(4) || !U8(oldFlag)) return false;
        g_.extraEntryFlag = 0;
        // The old flag marks a last range that is not to be drawn as a normal entry: five ranges
        // become four. TakeDrawEntries pushed one draw entry per range, so testing ranges for
        // emptiness covers both pops.
        if (oldFlag && g_.hasStoredTable && !g_.storedTable.ranges.empty()) {
            g_.storedTable.ranges.pop_back();
            g_.drawEntries.pop_back();
        }
    } else {
        // Versions 29 to 36 put a counted list of words before the flag; it is skipped.
        uint32_t c = 0;
        if (!U32(c) || !Skip(uint64_t(c) * 4) || !U8(g_.extraEntryFlag)) return false;
    }
    if (!U8(g_.extraOffset) || !U8(g_.extraCount) || !U8(g_.extraEntryIndex)) return false;
    // Each record has at least 72 bytes: 4 skipped, a count, 64 skipped, and then the counted
    // words.
    if (!U32(n) || !Need(uint64_t(n) * 72)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t m = 0;
        if (!Skip(4) || !U32(m) || !Skip(64) || !Skip(uint64_t(m) * 4)) return false;
    }
    if (!Skip(16)) return false;
    LOA_KeyRecord material;
    if (LOA_ReadResourceRef(material, r_) != 4) return Fail("the file ends early");
    // Only the key is noted here; the list is requested after the whole file has been accepted.
    g_.materialListKey = material.key;
    if (v_ >= 38) {
        if (!Words(g_.vertexUncompressInfo, 4)) return false;
    }
    if (v_ >= 41 && !Skip(20)) return false;
    return true;
}

// The table's entries as the geometry draws them; an entry without a stored
// material takes its element's, past the elements the last one's.
void GeometryReader::TakeDrawEntries() {
    Z3D_StoredIndexTable& t = g_.storedTable;
    g_.drawEntries.clear();
    for (size_t i = 0; i < t.ranges.size(); ++i) {
        // Points into the table itself, so a material filled in below changes the stored range and
        // the draw entry alike.
        uint32_t* w = t.ranges[i].words;
        // The value 0xFFFFFFFF marks a missing material. With three elements, range 1 takes the
        // material of element 1 and range 5 that of element 2.
        if (w[0] == 0xFFFFFFFFu && !g_.elements.empty())
            w[0] = g_.elements[std::min(i, g_.elements.size() - 1)].material;
        g_.drawEntries.push_back({uint16_t(w[0]), uint16_t(w[1]), w[2], w[3]});
    }
    g_.sortEntries = t.sorted;
    // A sorted table has its indices in system memory already. Otherwise they are copied from the
    // first buffer, and only if its indices are 16 bits wide, since cpuIndices holds nothing
    // wider.
    if (t.sorted) {
        g_.cpuIndices = t.indices;
    } else if (!t.buffers.empty() && t.buffers[0].elementSize == 2) {
        const std::vector<uint8_t>& b = t.buffers[0].bytes;
        g_.cpuIndices.resize(b.size() / 2);
        std::memcpy(g_.cpuIndices.data(), b.data(), g_.cpuIndices.size() * 2);
    }
}

void GeometryReader::Finish() {
    // Files before the tree was stored get one from their points, before
    // the stored normals were right new normals; the volume is fitted to
    // the points whatever the version.
    g_.Finalize(v_ < 32, false, v_ < 36);
    g_.pendingFinish = v_ < 38 ? Z3D_geometric::FinishGpuData : 0;
    // Run returns this flag as its result, so it has to be set before Run ends: 0 if the vertex
    // format has any dynamic bit, otherwise 1.
    g_.staticFlag = (g_.vertexFormat & Z3D_geometric::DynamicFormatBits) ? 0 : 1;
    // The stored GPU block carries the coordinates for drawing; only a GPU
    // build from the mesh (no block or table, or a file before 38) packs
    // them from here, and without them every corner would sample the
    // texture at (0, 0).
    if (g_.DrawsStoredGpuData()) {
        // Swapping with an empty vector gives the memory back, which clear would not do. The
        // counts in mu32_NumUVs and mu32_NumUVs2 stay as they were.
        std::vector<float>().swap(g_.uvs);
        std::vector<float>().swap(g_.uvs2);
    }
}

// Only once the file is read whole: the loader writes into the geometry's
// slot later, so a geometry refused afterwards must not have asked.
void GeometryReader::RequestMaterialList() {
    loa::Interface* loader = loa::GetInterface();
    // Nothing is requested without a loader, without a key, or when a list is already attached.
    if (!loader || g_.materialListKey == 0 || g_.materialList) return;
    // The loader gets the address of the geometry's own slot, so the geometry must stay in place
    // until the request has been served.
    loader->QueueLoad(g_.materialListKey, reinterpret_cast<void**>(&g_.materialList), &Z3D_LoadMaterialList,
                      "Z3D_LoadMaterialList", 0, 0);
    // Old files baked their GPU data for no list: a list already there
    // when the call returns is dropped again, and that data with it.
    if (v_ < 35 && g_.materialList) {
        Z3D_MaterialList::Release(g_.materialList);
        g_.materialList = nullptr;
        // Everything taken from the stored table goes together, because draw entries or indices
        // left behind would refer to GPU data that is gone.
        g_.storedVertices = Z3D_StoredVertexBlock{};
        g_.storedTable = Z3D_StoredIndexTable{};
        g_.hasStoredTable = false;
        g_.drawEntries.clear();
        g_.cpuIndices.clear();
        g_.indexBuffers = nullptr;
        g_.indexDataWord = 0;
    }
}

}  // namespace

// Only the return value tells success, since result can also be 0 for a dynamic geometry or an
// unmarked file. After a refusal result is 0 and the geometry may be partly filled, so the caller
// must not use it.
bool Z3D_geometric::LoadStored(StreamReader& reader, void* context, uint32_t key, uint32_t& result) {
    result = 0;
    GeometryReader r(*this, reader, context, key);
    return r.Run(result);
}
