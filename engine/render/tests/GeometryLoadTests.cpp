/*
 * Builds geometry files in memory from a GeometryLayout, loads them and checks what each stored
 * version leaves in a Z3D_geometric. Most tests take the sample triangle, change a few fields and
 * go through the fixture's Load or LoadWhole, which also watch how many bytes were read. The
 * fixture sends the log to the shared g_lines, so a refused file can be checked for naming its
 * key. Later tests work a level higher: the visual file preamble, loading by key through the
 * loader, and the way from a loaded file to a GPU build or to draw entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/RenderLog.h"
#include "render/device/VertexFormat.h"
#include "render/visuals/Geometry.h"
#include "render/scene/GeometryGpuBuild.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/GeometryTree.h"
#include "render/visuals/VisualLoad.h"
#include "render/visuals/VisualTypes.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/TempDir.h"

namespace {

// Passed as the key of the direct loads. LoggedKey searches for the same digits as text, so both
// must change together.
constexpr uint32_t kKey = 0x5EC0A11Bu;

// Global because Collect is a free function and has no fixture to write into. Tests that check the
// log of several loads clear it before each one.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

// Gives the geometry back through Release instead of delete, so its reference count decides when
// it goes.
struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { g->Release(); }
};
using GeometryPtr = std::unique_ptr<Z3D_geometric, GeometryDeleter>;

geob::GeometryLayout Triangle(uint32_t version) { return geob::SampleTriangle(version); }

// Sends the log to g_lines for the length of one test and offers loads from memory.
class GeometryLoad : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        // The former sink is kept for TearDown; without it, tests outside this fixture would go on
        // logging into g_lines.
        previous_ = Z3D_SetLogSink(&Collect);
    }
    void TearDown() override { Z3D_SetLogSink(previous_); }

    // Loads bytes; ok tells whether the load succeeded, consumed how far it read.
    GeometryPtr Load(const geob::Bytes& bytes, bool big, bool& ok, uint32_t* consumed = nullptr,
                     uint32_t* result = nullptr) {
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, big);
        GeometryPtr g(new Z3D_geometric);
        uint32_t r = 0;
        // The geometry is returned even when the load fails and may then be partly filled, so
        // callers look at ok first.
        ok = g->LoadStored(reader, nullptr, kKey, r);
        // The position shows a version branch that reads too little or too much even when the load
        // itself succeeds.
        if (consumed) *consumed = reader.GetPosition();
        if (result) *result = r;
        return g;
    }
    // Loads a whole file that must be read to its last byte.
    GeometryPtr LoadWhole(const geob::GeometryLayout& layout) {
        // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A
        // failed load therefore comes back as null, and callers must test the pointer before using
        // it.
        const geob::Bytes bytes = geob::Build(layout);
        bool ok = false;
        uint32_t consumed = 0;
        GeometryPtr g = Load(bytes, false, ok, &consumed);
        EXPECT_TRUE(ok);
        EXPECT_EQ(consumed, bytes.size());
        // The move has to be spelled out: the conditional operator would otherwise copy g, which a
        // unique_ptr does not allow.
        return ok ? std::move(g) : nullptr;
    }
    // Looks for the key's eight hex digits alone, so the wording of the log messages is free to
    // change.
    bool LoggedKey() const {
        for (const std::string& l : g_lines)
            if (l.find("5EC0A11B") != std::string::npos) return true;
        return false;
    }

private:
    Z3D_LogSink previous_ = nullptr;
};

// One row per version boundary of the stored form, in both byte orders.
TEST_F(GeometryLoad, EveryVersionBranchReadsToTheEnd) {
    // 27 is the oldest version read past its head and 43 the newest accepted. Their neighbours 26
    // and 44 are covered by OldHeadsAreReadNoFurther and DamagedFilesAreRefused.
    const uint32_t versions[] = {27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};
    for (uint32_t v : versions)
        for (bool big : {false, true}) {
            // Names the version and byte order in each failure message, which the nested loops
            // would otherwise hide.
            SCOPED_TRACE(testing::Message() << "version " << v << (big ? " big-endian" : ""));
            geob::GeometryLayout layout = Triangle(v);
            layout.layers[0].intensity = 0.5f;  // stored from version 40
            const geob::Bytes bytes = geob::Build(layout, big);
            bool ok = false;
            uint32_t consumed = 0, result = 9;
            GeometryPtr g = Load(bytes, big, ok, &consumed, &result);
            ASSERT_TRUE(ok);
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_EQ(result, 1u);  // no dynamic vertex-format bits
            ASSERT_EQ(g->NumPoints(), 3u);
            EXPECT_EQ(g->points[2].y, 2.0f);
            // Files before 36 get their normals anew: the triangle faces +z.
            EXPECT_EQ(g->normals[1].z, v < 36 ? 1.0f : -1.0f);
            ASSERT_EQ(g->lightPoints.size(), 3u);
            EXPECT_EQ(g->lightPoints[1].normal, 1u);
            ASSERT_EQ(g->elements.size(), 1u);
            const Z3D_GeometryElement& e = g->elements[0];
            EXPECT_EQ(e.material, 2u);
            // Element names are stored from version 43 on; older files leave the name empty.
            EXPECT_EQ(e.name, v >= 43 ? "hull" : "");
            ASSERT_EQ(e.triangles.size(), 1u);
            const Z3D_Triangle& t = e.triangles[0];
            EXPECT_EQ(t.points[1], 1u);
            EXPECT_EQ(t.uvs[0], 2u);
            EXPECT_EQ(t.vertices[0], 2u);
            // Below 36 the tangent triples are the normal triple.
            EXPECT_EQ(t.tangents[0], v < 36 ? 1u : 0u);
            EXPECT_EQ(t.bitangents[2], v < 36 ? 1u : 0u);
            ASSERT_EQ(g->colorLayers.layers.size(), 1u);
            EXPECT_EQ(g->colorLayers.layers[0].colors[2], 0x99AABBCCu);
            EXPECT_EQ(g->colorLayers.layers[0].role, 0u);
            EXPECT_EQ(g->colorLayers.layers[0].intensity, v >= 40 ? 0.5f : 1.0f);
            EXPECT_EQ(g->colorLayers.roleSlots[0], 0);
            EXPECT_EQ(g->pointIBIndirection.size(), 4u);
            EXPECT_EQ(g->materialListKey, 0xABCD0001u);
            // Version 38 is the turning point for stored GPU data. From there the stored 4 is
            // kept; older files get 1 instead and leave FinishGpuData as their one pending step.
            EXPECT_EQ(g->vertexUncompressInfo[3], v >= 38 ? 4.0f : 1.0f);
            EXPECT_EQ(g->pendingFinish == Z3D_geometric::FinishGpuData, v < 38);
            EXPECT_EQ(g->searchTree, nullptr) << "three points make no tree";
            mth::Box box;
            g->boundingVolume->GetBox(box);
            EXPECT_EQ(box.maximum.x, 1.0f);
            EXPECT_EQ(box.maximum.y, 2.0f);
            EXPECT_TRUE(g_lines.empty());
        }
}

// Files below 27, and those without the marker, stop after the head.
TEST_F(GeometryLoad, OldHeadsAreReadNoFurther) {
    struct Row {
        bool marker;
        uint32_t version;
        uint32_t consumed, result;
    } rows[] = {{false, 0, 4, 0}, {true, 0, 12, 0}, {true, 26, 12, 26}};
    for (const Row& row : rows) {
        geob::GeometryLayout layout = Triangle(row.version);
        layout.marker = row.marker;
        geob::Bytes bytes = geob::Build(layout);
        // The padding gives a loader that reads on past the head enough bytes to do so without
        // running out; the consumed count then gives it away.
        bytes.resize(bytes.size() + 64, 0xEE);
        bool ok = false;
        uint32_t consumed = 0, result = 99;
        GeometryPtr g = Load(bytes, false, ok, &consumed, &result);
        EXPECT_TRUE(ok);
        // The head is 4 bytes without the marker and 12 with it. Whatever follows must stay
        // unread.
        EXPECT_EQ(consumed, row.consumed);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(g->NumPoints(), 0u);
    }
}

// 35 consumes 16 bytes a tangent and drops the counts; 36 consumes 12 and
// keeps them.
TEST_F(GeometryLoad, TangentCountsByVersion) {
    for (uint32_t v : {35u, 36u}) {
        geob::GeometryLayout layout = Triangle(v);
        layout.tangents = 2;
        layout.bitangents = 1;
        // LoadWhole expects the last byte to be consumed, so a wrong tangent size for the version
        // shows up here, before the counts are compared.
        GeometryPtr g = LoadWhole(layout);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->storedTangentCount, v == 36 ? 2u : 0u);
        EXPECT_EQ(g->storedBitangentCount, v == 36 ? 1u : 0u);
        // The tangent values themselves are kept in neither version.
        EXPECT_TRUE(g->tangents.empty());
    }
}

// Element flag 0x08 decides between two outcomes. Version 33, and version 34 with geometry flag
// 0x4000, clear the flag and end up with one face normal. Version 34 without 0x4000 keeps the flag
// and has none. In the last row the finish replaces the stored y of 0.25 by 0, since the triangle
// faces +z.
TEST_F(GeometryLoad, FaceNormalsOfOldElements) {
    struct Row {
        uint32_t version, geometryFlags;
        bool stored;
        float y;  // of the face normal after the load; with 0x4000 the finish recomputes it
    } rows[] = {{33, 0, true, 0.25f}, {34, 0, false, 0}, {34, 0x4000, true, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        geob::GeometryLayout layout = Triangle(row.version);
        layout.flags = row.geometryFlags;
        layout.elements[0].flags = 0x08;
        layout.elements[0].faceNormals = {0.5f, 0.25f, 1.0f};
        GeometryPtr g = LoadWhole(layout);
        ASSERT_TRUE(g);
        const Z3D_GeometryElement& e = g->elements[0];
        EXPECT_EQ((e.flags & 0x08) != 0, !row.stored);
        ASSERT_EQ(e.faceNormals.size(), row.stored ? 1u : 0u);
        if (row.stored) {
            EXPECT_EQ(e.faceNormals[0].y, row.y);
        }
    }
}

TEST_F(GeometryLoad, ElementExtrasAndLongNames) {
    geob::GeometryLayout layout = Triangle(43);
    geob::ElementLayout& e = layout.elements[0];
    e.flags = 0xA0;  // extra byte and second set
    // One index per corner into the second coordinate set. The two coordinates given by uvs2 make
    // 0 and 1 the valid values.
    e.secondSet = {0, 1, 1};
    // 259 of the 300 characters are kept. The other 41 must still be consumed, or everything after
    // the name would be read from the wrong place; LoadWhole would notice.
    e.name = std::string(300, 'n');
    layout.uvs2 = 2;
    GeometryPtr g = LoadWhole(layout);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->elements[0].name, std::string(259, 'n'));
    EXPECT_EQ(g->elements[0].secondSet, (std::vector<uint16_t>{0, 1, 1}));
}

TEST_F(GeometryLoad, ColourLayerRoles) {
    // 43: stored roles hold, and a role-2 layer keeps no colours.
    geob::GeometryLayout layout = Triangle(43);
    // Layer 0 asks for role 2 and layer 1 for role 0. Layer 2 has no role, although its role field
    // says 0, so that 0 must not compete with layer 1.
    layout.layers = {{true, 2, {1, 2, 3}, 0}, {true, 0, {4, 5, 6}, 0}, {false, 0, {7, 8, 9}, 0}};
    bool ok = false;
    GeometryPtr g = Load(geob::Build(layout), false, ok);
    ASSERT_TRUE(ok);
    const Z3D_ColorLayerList& list = g->colorLayers;
    // The stored 1, 2, 3 give way to opaque black, while layer 1 keeps its 4, 5, 6.
    EXPECT_EQ(list.layers[0].colors[0], 0xFF000000u);
    EXPECT_EQ(list.layers[1].colors[1], 5u);
    // roleSlots leads from a role to the index of the layer holding it, with -1 for a role that no
    // layer holds.
    EXPECT_EQ(list.roleSlots[2], 0);
    EXPECT_EQ(list.roleSlots[0], 1);
    EXPECT_EQ(list.roleSlots[1], -1);  // layer 2 has no role; layer 1 gave its default away
    // 41: layers 0 and 1 take roles 0 and 1 whatever they stored.
    layout.version = 41;
    // Assigning to g releases the geometry of the first load, so the list reference taken above
    // must not be used from here on.
    g = Load(geob::Build(layout), false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g->colorLayers.roleSlots[0], 0);
    EXPECT_EQ(g->colorLayers.roleSlots[1], 1);
    EXPECT_EQ(g->colorLayers.roleSlots[2], -1);
}

TEST_F(GeometryLoad, SearchTreeOfVersion32On) {
    for (uint32_t v : {32u, 33u}) {
        geob::GeometryLayout layout = Triangle(v);
        bool ok = false;
        uint32_t consumed = 0;
        const geob::Bytes empty = geob::Build(layout);
        // Only the byte count matters here; the returned geometry is dropped at once.
        Load(empty, false, ok, &consumed);
        ASSERT_TRUE(ok);
        EXPECT_EQ(consumed, empty.size());  // 24 more bytes at 32 only
        // A two-way node over two leaves, the first with two entries.
        layout.tree = {{(1 << 2) | 1, {}}, {2 << 2, {0, 1, 0, 0, 0}}, {0, {}}};
        // The low two bits of a node word are 0 for a leaf and 1 for a two-way split. The bits
        // above hold a leaf's entry count or a split's first child. So 2 << 2 is a leaf of two
        // entries: 0, 1, 0 is element 0 with one triangle, number 0, and 0, 0 is element 0 with no
        // triangles. That makes the five words counted below.
        const geob::Bytes bytes = geob::Build(layout);
        GeometryPtr g = Load(bytes, false, ok, &consumed);
        ASSERT_TRUE(ok);
        EXPECT_EQ(consumed, bytes.size());
        ASSERT_EQ(g->storedTree.nodes.size(), 3u);
        EXPECT_EQ(g->storedTree.nodes[1].firstEntry, 0u);
        EXPECT_EQ(g->storedTree.entries.size(), 5u);
        EXPECT_EQ(g->storedTree.nodes[0].quantMax[2], 200u);
    }
}

// Files before the stored tree get one built from their points at load;
// from 32 on the stored tree is all there is.
TEST_F(GeometryLoad, OldFilesGetTheirSearchTreeBuiltFromThePoints) {
    for (uint32_t v : {31u, 32u}) {
        SCOPED_TRACE(v);
        geob::GeometryLayout layout = Triangle(v);
        // A strip of 40 points over 20 units and 38 triangles along it.
        layout.points.clear();
        layout.normals = {0, 0, 1};
        layout.vertices.clear();
        for (int i = 0; i < 40; ++i) {
            // i / 2 is a whole-number division, so points 2 and 3 lie at (1, 0) and (1, 1). The
            // points zigzag along x, and any three in a row form a triangle with an area.
            layout.points.insert(layout.points.end(), {float(i / 2), float(i % 2), 0});
            layout.vertices.push_back({uint16_t(i), 0});
        }
        // The colour layers and the vertex-to-point table belong to the sample's three points, so
        // they are dropped together with them.
        layout.layers.clear();
        layout.gpuToPoint.clear();
        layout.elements[0].triangles.clear();
        // The last i is 37, as i + 2 must stay below 40. The triangles run from 0-1-2 to 37-38-39.
        for (uint16_t i = 0; i + 2 < 40; ++i) {
            geob::TriangleLayout t;
            t.points = {i, uint16_t(i + 1), uint16_t(i + 2)};
            layout.elements[0].triangles.push_back(t);
        }
        GeometryPtr g = LoadWhole(layout);
        ASSERT_NE(g, nullptr);
        if (v == 32) {
            EXPECT_EQ(g->searchTree, nullptr);
            continue;
        }
        ASSERT_NE(g->searchTree, nullptr);
        EXPECT_GT(g->searchTree->NodeCount(), 1u) << "38 triangles split the root";
        EXPECT_EQ(g->searchTree->owner, 1u);
    }
}

// Every cut of a whole file is refused, with the key in the log.
TEST_F(GeometryLoad, CutFilesAreRefused) {
    for (uint32_t v : {30u, 36u, 43u}) {
        // Optional parts are switched on from here, so that the cuts below also fall inside the
        // code that reads them.
        geob::GeometryLayout layout = Triangle(v);
        layout.normalOverride = true;
        layout.pointMaps = true;
        layout.maps = {{{0, 1}, {2, 2}}};
        layout.vertexBlock = true;
        layout.blockWord = 0xC0DE0002u;
        layout.blockBytes = {1, 2, 3, 4, 5};
        if (v >= 32) layout.tree = {{1 << 2, {0, 1, 0}}};
        // Cuts inside a stored sphere's and a stored box's record too.
        layout.boundsKind = v == 36 ? 0 : 1;
        layout.boundsRecord.assign(v == 36 ? 4 : 9, 0.5f);
        const geob::Bytes bytes = geob::Build(layout);
        bool ok = false;
        // The uncut file has to load first. If it were refused for some other reason, all its cuts
        // would be refused too and the loop would prove nothing.
        GeometryPtr whole = Load(bytes, false, ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(whole->storedVertices.extraCount, 4u);
        EXPECT_EQ(whole->storedVertices.bytes.size(), 5u);
        EXPECT_EQ(whole->pointMaps[0].vertices[1], 2u);
        // A cut at 12 leaves the marker and version whole and nothing after them, the shortest
        // file here that gets past the version check.
        for (size_t cut = 12; cut < bytes.size(); ++cut) {
            // Cleared for each cut, so that the key must come from this load and not from an
            // earlier one.
            g_lines.clear();
            const geob::Bytes part(bytes.begin(), bytes.begin() + cut);
            Load(part, false, ok);
            ASSERT_FALSE(ok) << "version " << v << " cut at " << cut;
            ASSERT_TRUE(LoggedKey());
        }
    }
}

// Counts and indices that break a limit fail the load, logged with the key.
TEST_F(GeometryLoad, DamagedFilesAreRefused) {
    using Edit = void (*)(geob::GeometryLayout&);
    const struct Row {
        const char* what;
        Edit edit;
    } rows[] = {
        {"newer version", [](geob::GeometryLayout& g) { g.version = 44; }},
        {"huge point count", [](geob::GeometryLayout& g) { g.storedPoints = 0x7FFFFFFF; }},
        {"huge unstored arrays", [](geob::GeometryLayout& g) { g.flags = 0x80; g.storedPoints = 0x1000000; }},
        {"huge triangle count", [](geob::GeometryLayout& g) { g.elements[0].storedCount = 0x10000000; }},
        {"triangle point", [](geob::GeometryLayout& g) { g.elements[0].triangles[0].points[2] = 3; }},
        {"triangle vertex", [](geob::GeometryLayout& g) { g.elements[0].triangles[0].vertices[0] = 3; }},
        {"triangle normal", [](geob::GeometryLayout& g) { g.elements[0].triangles[0].normals[0] = 2; }},
        {"triangle uv", [](geob::GeometryLayout& g) { g.elements[0].triangles[0].uvs[0] = 3; }},
        {"vertex point", [](geob::GeometryLayout& g) { g.vertices[2][0] = 9; }},
        {"point map", [](geob::GeometryLayout& g) { g.pointMaps = true; g.maps = {{{3, 0}}}; }},
        {"gpu vertex point", [](geob::GeometryLayout& g) { g.gpuToPoint[3] = 3; }},
        {"tree element", [](geob::GeometryLayout& g) { g.tree = {{1 << 2, {1, 0}}}; }},
        {"tree triangle", [](geob::GeometryLayout& g) { g.tree = {{1 << 2, {0, 1, 1}}}; }},
        {"tree children", [](geob::GeometryLayout& g) { g.tree = {{(1 << 2) | 2, {}}, {0, {}}, {0, {}}}; }},
        {"tree cycle", [](geob::GeometryLayout& g) { g.tree = {{(1 << 2) | 1, {}}, {(0 << 2) | 1, {}}, {0, {}}}; }},
        {"modifier code", [](geob::GeometryLayout& g) { g.modifiers = {12, 0, 0, 0}; }},
        {"index table", [](geob::GeometryLayout& g) {
             // Claims 0x7FFFFFF ranges in a file far too short to hold them, so the count must be
             // checked before it is used.
             g.indexTablePresent = 1;
             geob::IndexTableLayout t;
             t.storedRanges = 0x7FFFFFF;
             g.indexTable = geob::IndexTableBytes(t);
         }},
        {"sphere bounds without their record", [](geob::GeometryLayout& g) { g.boundsKind = 0; }},
        {"box bounds without their record", [](geob::GeometryLayout& g) { g.boundsKind = 1; }},
        {"name length", [](geob::GeometryLayout& g) { g.elements[0].storedNameLength = 0x7FFFFFFF; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_lines.clear();
        // Each row starts from a fresh valid file, so its refusal comes from its own edit. Several
        // rows use point index 3 in a file of three points, the first value out of range, which
        // would also catch a limit check that is off by one.
        geob::GeometryLayout layout = Triangle(43);
        row.edit(layout);
        bool ok = true;
        Load(geob::Build(layout), false, ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(LoggedKey());
    }
}

// A stored sphere (centre, radius) or box (centre, minimum, maximum)
// becomes the volume; the box is fitted to the points afterwards unless
// visual flag bit 0 keeps it, the sphere never is. Any other kind keeps the
// default box.
TEST_F(GeometryLoad, StoredBoundingVolumesReplaceTheDefaultBox) {
    struct Row {
        uint32_t kind;
        std::vector<float> record;
        uint16_t visFlags;
        uint32_t type;
        mth::Vector3 min, max;  // of the volume's box
    };
    // Centre (1, 2, 3) and radius 4 give the box from (-3, -2, -1) to (5, 6, 7), with either flag
    // value. The stored box survives only with flag 1; with 0 it shrinks to the points' own
    // extent, (0, 0, 0) to (1, 2, 0). Kind 5 with flag 1 shows the default box unfitted, all
    // zeros.
    const Row rows[] = {
        {0, {1, 2, 3, 4}, 0, BV_TypeSphere, {-3, -2, -1}, {5, 6, 7}},
        {0, {1, 2, 3, 4}, 1, BV_TypeSphere, {-3, -2, -1}, {5, 6, 7}},
        {1, {0.5f, 1, 1.5f, -1, -2, -3, 2, 4, 6}, 1, BV_TypeOOBox, {-1, -2, -3}, {2, 4, 6}},
        {1, {0.5f, 1, 1.5f, -1, -2, -3, 2, 4, 6}, 0, BV_TypeOOBox, {0, 0, 0}, {1, 2, 0}},
        {2, {}, 0, BV_TypeOOBox, {0, 0, 0}, {1, 2, 0}},
        {5, {}, 1, BV_TypeOOBox, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& row : rows)
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << row.kind << " visual flags " << row.visFlags
                                            << (big ? " big-endian" : ""));
            geob::GeometryLayout layout = Triangle(43);
            layout.boundsKind = row.kind;
            layout.boundsRecord = row.record;
            const geob::Bytes bytes = geob::Build(layout, big);
            MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
            StreamReader reader(&stream, big);
            GeometryPtr g(new Z3D_geometric);
            // Must be set before LoadStored, which decides during the load whether to fit the box.
            // The fixture's Load creates its own geometry and offers no way to set it, so the
            // steps are written out here.
            g->mu16_VISFlags = row.visFlags;
            uint32_t result = 0;
            ASSERT_TRUE(g->LoadStored(reader, nullptr, kKey, result));
            EXPECT_EQ(reader.GetPosition(), bytes.size());
            ASSERT_NE(g->boundingVolume, nullptr);
            EXPECT_EQ(g->boundingVolume->Type(), row.type);
            EXPECT_EQ(g->boundingVolume->RefCount(), 1) << "held by the geometry alone";
            if (row.type == BV_TypeSphere) {
                const auto* sphere = static_cast<const Sphere*>(g->boundingVolume);
                EXPECT_EQ(sphere->centre.y, 2.0f);
                EXPECT_EQ(sphere->radius, 4.0f);
            }
            mth::Box box;
            g->boundingVolume->GetBox(box);
            EXPECT_EQ(box.minimum.x, row.min.x);
            EXPECT_EQ(box.minimum.y, row.min.y);
            EXPECT_EQ(box.minimum.z, row.min.z);
            EXPECT_EQ(box.maximum.x, row.max.x);
            EXPECT_EQ(box.maximum.y, row.max.y);
            EXPECT_EQ(box.maximum.z, row.max.z);
            // gtest evaluates the message only when the check fails, so front() is not called on
            // an empty vector.
            EXPECT_TRUE(g_lines.empty()) << g_lines.front();
        }
}

// A file without stored arrays (flag 0x80) keeps its coordinate counts;
// coordinates are held on the CPU side only for a GPU build from the mesh:
// without a stored block or table, or for a file before 38.
TEST_F(GeometryLoad, TextureCoordinatesAreHeldOnlyForAGpuBuildFromTheMesh) {
    struct Row {
        const char* what;
        uint32_t version, flags;
        bool block, table;
        bool held;
    };
    const Row rows[] = {
        {"no stored GPU data", 43, 0, false, false, true},
        {"a block without a table", 43, 0, true, false, true},
        {"a table without a block", 43, 0, false, true, true},
        {"block and table", 43, 0, true, true, false},
        {"block and table of a file rebuilt from its mesh", 37, 0, true, true, true},
        {"no stored arrays", 43, 0x80, false, false, false},
        {"no stored arrays, block and table", 43, 0x80, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        geob::GeometryLayout layout = Triangle(row.version);
        layout.flags = row.flags;
        layout.uvs = 3;
        layout.uvs2 = 2;
        // Three coordinates as u, v pairs: uvs[1] is the v of the first, uvs[5] the v of the last.
        layout.uvValues = {0.25f, 0.5f, 1, 2, 3, 4};
        // 0x20 gives the element its second index set. The indices 1, 0, 1 stay below the two
        // coordinates of uvs2.
        layout.elements[0].flags = 0x20;
        layout.elements[0].secondSet = {1, 0, 1};
        if (row.block) {
            layout.vertexBlock = true;
            layout.blockBytes.assign(48, 0);
        }
        if (row.table) {
            geob::IndexTableLayout t;
            // The third and fourth values are start and count, so this single range covers the
            // three indices of the buffer below.
            t.ranges = {{0, 0, 0, 3, 0}};
            geob::IndexBufferLayout b;
            b.vertexCount = 4;
            b.data = geob::IndexData({0, 1, 2});
            t.buffers = {b};
            layout.indexTablePresent = 1;
            layout.indexTable = geob::IndexTableBytes(t);
        }
        GeometryPtr g = LoadWhole(layout);
        ASSERT_TRUE(g);
        // These counts keep what the file stored, while NumUVs() reports what is in memory. In a
        // row that is not held they are 3 and 0.
        EXPECT_EQ(g->mu32_NumUVs, 3u);
        EXPECT_EQ(g->mu32_NumUVs2, 2u);
        EXPECT_EQ(g->elements[0].triangles[0].uvs[0], 2u) << "the indices stay as stored";
        if (row.held) {
            ASSERT_EQ(g->NumUVs(), 3u);
            EXPECT_EQ(g->uvs[1], 0.5f);
            EXPECT_EQ(g->uvs[5], 4.0f);
            EXPECT_EQ(g->NumUVs2(), 2u);
        } else {
            EXPECT_EQ(g->NumUVs(), 0u);
            EXPECT_EQ(g->NumUVs2(), 0u);
            // Checks the capacity because a vector that was merely cleared also has size 0 but
            // keeps its memory.
            EXPECT_EQ(g->uvs.capacity(), 0u) << "no memory kept for them";
        }
    }
}

TEST_F(GeometryLoad, ModifiersThatStoreNothingAreRead) {
    geob::GeometryLayout layout = Triangle(43);
    // Codes 7 and 11 as little-endian 32-bit words. Neither has data of its own, so the reader
    // must go straight from one to the next. Code 12 is among the refused files above.
    layout.modifiers = {7, 0, 0, 0, 11, 0, 0, 0};
    GeometryPtr g = LoadWhole(layout);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->modifiers, nullptr);
}

TEST_F(GeometryLoad, DynamicVertexFormatClearsTheStaticFlag) {
    geob::GeometryLayout layout = Triangle(43);
    // 0x40 is one of the dynamic vertex-format bits. It turns the result into 0, where the
    // unchanged sample gives 1.
    layout.vertexFormatFlags = 0x40;
    bool ok = false;
    uint32_t result = 9;
    GeometryPtr g = Load(geob::Build(layout), false, ok, nullptr, &result);
    ASSERT_TRUE(ok);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g->staticFlag, 0u);
}

TEST_F(GeometryLoad, VisualFilePreamble) {
    const geob::Bytes payload = geob::Build(Triangle(43));
    {
        const geob::Bytes file = geob::VisualFile(payload, false, 1, 0x1);
        MemoryStream stream(file.data(), uint32_t(file.size()));
        Z3D_VisualResource* r = Z3D_ReadVisualResource(&stream, kKey);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mu16_VISFlags, 1u);
        // Visual flag bit 0 keeps the box unfitted.
        mth::Box box;
        r->boundingVolume->GetBox(box);
        // The default box is all zeros; a box fitted to the triangle would reach y 2.
        EXPECT_EQ(box.maximum.y, 0.0f);
        r->Release();
    }
    // Kind 1 above was read as a geometry and kind 2 is the level-of-detail file used below, so
    // the refused kinds are tried with 3 and 7.
    for (uint32_t kind : {3u, 7u}) {
        g_lines.clear();
        const geob::Bytes file = geob::VisualFile(payload, false, kind);
        MemoryStream stream(file.data(), uint32_t(file.size()));
        EXPECT_EQ(Z3D_ReadVisualResource(&stream, kKey), nullptr);
        EXPECT_TRUE(LoggedKey());
    }
}

// A level-of-detail file: distances with level keys, the rest null;
// stored cuts it after that many of its six levels.
geob::Bytes LodFile(const std::vector<std::pair<float, uint32_t>>& levels, size_t stored = 6) {
    qeltest::ResourceBuilder r;
    r.U32(2).U16(0);
    for (int i = 0; i < 9; ++i) r.F32(0);
    r.U32(0).U8(1);
    for (size_t i = 0; i < stored; ++i) {
        r.F32(i < levels.size() ? levels[i].first : 0.0f);
        // Key 0 means no geometry for that level. The loader test uses it for a level in the
        // middle, which keeps its distance of 9 beside a null pointer.
        r.U32(i < levels.size() ? levels[i].second : 0);
    }
    return r.Build();
}

// Geometries come by key through the loader, shared under their key; a
// refused file leaves the slot empty.
TEST_F(GeometryLoad, ThroughTheLoaderByKey) {
    ASSERT_TRUE(LOA_Init());
    geob::Bytes damaged = geob::Build(Triangle(43));
    // Three bytes short, so the file stored under key 0x11 ends inside its payload.
    damaged.resize(damaged.size() - 3);
    qeltest::ContainerBuilder container;
    container.Add(0x10, "hull.geo", geob::VisualFile(geob::Build(Triangle(43))))
        .Add(0x11, "cut.geo", geob::VisualFile(damaged))
        .Add(0x12, "old.geo", geob::VisualFile(geob::Build(Triangle(30))))
        .Add(0x13, "ship.lod", LodFile({{5.0f, 0x10}, {9.0f, 0}, {20.0f, 0x12}}))
        .Add(0x14, "cut.lod", LodFile({{5.0f, 0x10}}, 3))
        .Add(0xABCD0001u, "hull.mtl", qeltest::ResourceBuilder().U16(0).U16(0xFFFF).U16(4).U16(1).U32(0).Build());
    qeltest::TempDir dir;
    ASSERT_TRUE(qeltest::DataFolderBuilder(dir.Path()).DataInf("Geometry").Container(4, 0, container).Ok());
    big::ImplementationKyvFS files;
    ASSERT_TRUE(files.Open(dir.Path().c_str()));
    loa::Implementation loader;
    auto& classes = com::ClassManager::Get();
    // files and loader are locals published under their interface names, so they have to be
    // withdrawn again before the test returns.
    ASSERT_TRUE(classes.Publish(&files, "big::Interface"));
    ASSERT_TRUE(classes.Publish(&loader, "loa::Interface"));
    // One slot for each key from 0x10 to 0x14. They start as null, which is also how a refused
    // file must leave its slot.
    void* slots[5] = {};
    for (uint32_t i = 0; i < 5; ++i) loader.QueueLoad(0x10 + i, &slots[i], &Z3D_LoadVisualResource, "geometry", 0, 0);
    // The slots are looked at only after this call. By then the geometries that ship.lod names,
    // 0x10 and 0x12, are in place as well.
    loader.ProcessRequests();
    auto* hull = static_cast<Z3D_geometric*>(slots[0]);
    auto* old = static_cast<Z3D_geometric*>(slots[2]);
    ASSERT_NE(hull, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[4], nullptr);
    bool cutLogged = false, cutLodLogged = false;
    for (const std::string& l : g_lines) {
        // Keys are logged as eight hex digits, so key 0x11 appears as 00000011 and key 0x14 as
        // 00000014.
        cutLogged |= l.find("00000011") != std::string::npos;
        cutLodLogged |= l.find("00000014") != std::string::npos;
    }
    EXPECT_TRUE(cutLogged);
    EXPECT_TRUE(cutLodLogged);
    auto* lod = static_cast<Z3D_lod*>(slots[3]);
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(lod->levels[0], hull);
    EXPECT_EQ(lod->levels[1], nullptr);
    EXPECT_EQ(lod->levels[2], old);
    EXPECT_EQ(lod->switchDistances[2], 20.0f);
    // One reference belongs to slots[0] and one to level 0 of the lod. Releasing the lod gives up
    // the second and leaves the count at 1.
    EXPECT_EQ(loader.GetRefCount(hull), 2);
    lod->Release();
    EXPECT_EQ(loader.Find(0x10), hull);
    EXPECT_EQ(loader.GetRefCount(hull), 1);
    EXPECT_EQ(hull->elements[0].name, "hull");
    EXPECT_NE(old->pendingFinish & Z3D_geometric::FinishGpuData, 0u) << "read as the version-30 file it is";
    // Both ask for the list they name once read whole; it is shared.
    ASSERT_NE(hull->materialList, nullptr);
    EXPECT_EQ(hull->materialList, old->materialList);
    EXPECT_EQ(hull->materialList->Count(), 1u);
    // One reference each for hull and old; the loader's own table adds none.
    EXPECT_EQ(loader.GetRefCount(hull->materialList), 2);
    hull->Release();
    old->Release();
    // Being findable by key keeps nothing alive: after the last Release both the geometry and the
    // material list it held are gone from the loader.
    EXPECT_EQ(loader.Find(0x10), nullptr);
    EXPECT_EQ(loader.Find(0xABCD0001u), nullptr);
    // Withdraws both interfaces while the local objects behind them still exist; the shutdown
    // comes after that.
    classes.Unpublish("loa::Interface");
    classes.Unpublish("big::Interface");
    LOA_Shutdown();
}

}  // namespace

// Files before version 40 store no layer intensity: their colours reach the
// GPU build as stored, not blended towards grey.
TEST_F(GeometryLoad, OldColourLayersBuildWithTheirStoredColours) {
    GeometryPtr g = LoadWhole(Triangle(39));
    ASSERT_TRUE(g);
    // Makes the build take its vertex colours from the layers. It is set after the load and has to
    // be there before ComputeGpuBuild runs.
    g->mu32_Flags |= Z3D_geometric::ColorsFromLayers;
    Z3D_VertexFormatCache formats;
    Z3D_GpuBuild build;
    ASSERT_TRUE(g->ComputeGpuBuild(nullptr, formats, build));
    const Z3D_VertexFormat* f = formats.Find(build.format & 0x6000CFFFu);
    // A format without this colour has NoOffset here, and reading at that offset would leave the
    // vertex, so it is checked before the copy.
    ASSERT_NE(f->color0, Z3D_VertexFormat::NoOffset);
    uint32_t c = 0;
    // Copied byte by byte because a place in the vertex array need not be aligned for a uint32_t.
    std::memcpy(&c, &build.vertices[f->color0], 4);
    // The build numbers its vertices itself, so pointOfVertex leads from vertex 0 back to the
    // point whose colour is expected. At intensity 1 blending leaves that colour unchanged; at 0.5
    // it would come out halfway to mid grey.
    EXPECT_EQ(c, g->colorLayers.layers[0].colors[build.pointOfVertex[0]]);
}

// A stored index table becomes the draw entries: an entry without a stored
// material (version 1) takes its element's, past the elements the last
// one's; buffer 0 is the CPU copy. Files before 29 drop the last entry when
// their old flag says so.
TEST_F(GeometryLoad, StoredIndexTablesBecomeTheDrawEntries) {
    for (uint32_t version : {43u, 28u}) {
        SCOPED_TRACE(version);
        geob::GeometryLayout layout = Triangle(version);
        geob::IndexTableLayout t;
        t.word = 1;
        // Two ranges of three indices, starting at 0 and 3, cover the six indices of the buffer
        // below without a gap.
        t.ranges = {{0, 0, 0, 3, 0}, {0, 0, 3, 3, 0}};
        geob::IndexBufferLayout b;
        b.vertexCount = 4;
        b.data = geob::IndexData({0, 1, 2, 2, 1, 3});
        t.buffers = {b};
        layout.indexTablePresent = 1;
        layout.indexTable = geob::IndexTableBytes(t);
        layout.extraFlag = version < 29 ? 1 : 0;
        GeometryPtr g = LoadWhole(layout);
        ASSERT_TRUE(g);
        ASSERT_TRUE(g->hasStoredTable);
        ASSERT_EQ(g->drawEntries.size(), version < 29 ? 1u : 2u);
        EXPECT_EQ(g->drawEntries[0].material, 2);
        EXPECT_EQ(g->drawEntries[0].count, 3u);
        if (version >= 29) {
            // The file has one element, so this second entry has none of its own and takes the
            // last one's material, again 2.
            EXPECT_EQ(g->drawEntries[1].material, 2);
            EXPECT_EQ(g->drawEntries[1].start, 3u);
        }
        // All six indices stay in the CPU copy for version 28 too: dropping an entry shortens
        // drawEntries and leaves its indices behind.
        EXPECT_EQ(g->cpuIndices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_FALSE(g->sortEntries);
    }
}
