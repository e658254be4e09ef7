/*
 * Tests the CPU work around drawing a Z3D_geometric: running modifiers into an object's dynamic
 * streams, sorting transparent triangles, deciding on shared batches and forward lighting, and
 * refreshing materials. Geometries are filled by hand with a few points or entries, so the
 * expected output can be worked out on paper. LiftModifier and RefreshMaterial stand in for real
 * modifiers and materials and record how they were called.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ModifierTestKit.h"
#include "render/device/Packets.h"
#include "render/materials/MultiMaterial.h"
#include "render/tests/MaterialKit.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

namespace {

// Deletes outright whatever the reference count says, so nothing else may still hold a geometry
// owned by this pointer.
struct GeometryDeleter {
    void operator()(Z3D_geometric* g) const { delete g; }
};
using GeometryPtr = std::unique_ptr<Z3D_geometric, GeometryDeleter>;

// Moves every point up by one and counts its runs.
class LiftModifier final : public modkit::HandModifier {
public:
    // Points are packed as x, y, z floats, so i * 3 + 2 is the z of point i. Handing m back
    // unchanged is what lets the test expect the object's own world matrix as the result.
    const mth::Matrix4* Apply(Z3D_Visual*, const mth::Matrix4* m) override {
        ++*runs;
        Z3D_ModifierInput& in = Z3D_GetModifierInput();
        float* p = in.MakePointsWritable();
        for (uint32_t i = 0; i < in.pointCount; ++i) p[i * 3 + 2] += 1.0f;
        return m;
    }
    // Must be set before the first Apply, which dereferences it without a check.
    int* runs = nullptr;
};

TEST(CpuModifiers, DynamicCopiesAreWrittenThroughTheIndirectionOncePerLevelAndFrame) {
    GeometryPtr g(new Z3D_geometric);
    g->points = {{1, 0, 0}, {2, 0, 0}, {3, 0, 5}};
    g->normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    g->pointIBIndirection = {2, 0, 7};  // the last names no point
    int runs = 0;
    auto* lift = new LiftModifier;
    lift->runs = &runs;
    g->AppendModifier(lift);
    g->vertexFormat = 0x100000 | 0x200000;
    // A leftover value that the CPU pass has to put back to 1.
    g->vertexUncompressInfo[3] = 9;
    Z3D_GeometricObject o;
    const mth::Matrix4* m = g->ApplyCpuModifiers(&o, &o.worldMatrix, 5);
    EXPECT_EQ(m, &o.worldMatrix);
    EXPECT_EQ(runs, 1);
    // Three indirection entries of three floats give 9 values. Entry 0 names point 2, so it starts
    // with x 3 and its z is 5 + 1 = 6. Entry 1 names point 0, with z 0 + 1 = 1. Entry 2 names
    // point 7 of 3 and comes out as zero.
    ASSERT_EQ(o.dynamicData[0].size(), 9u);
    EXPECT_EQ(o.dynamicData[0][0], 3.0f);
    EXPECT_EQ(o.dynamicData[0][2], 6.0f) << "the modifier's output";
    EXPECT_EQ(o.dynamicData[0][5], 1.0f);
    EXPECT_EQ(o.dynamicData[0][8], 0.0f);
    EXPECT_EQ(o.dynamicData[1][0], 1.0f) << "normals through the same table";
    EXPECT_EQ(g->points[2].z, 5.0f) << "the geometry's own points stay";
    EXPECT_EQ(g->vertexUncompressInfo[3], 1.0f);
    g->ApplyCpuModifiers(&o, &o.worldMatrix, 5);
    EXPECT_EQ(runs, 1) << "current for this frame";
    g->ApplyCpuModifiers(&o, &o.worldMatrix, 5 + 0x1000000);
    EXPECT_EQ(runs, 1) << "the stamp keeps 24 bits of the frame";
    o.levelIndex = 1;
    g->ApplyCpuModifiers(&o, &o.worldMatrix, 5);
    EXPECT_EQ(runs, 2) << "another level";
    g->ApplyCpuModifiers(&o, &o.worldMatrix, 6);
    EXPECT_EQ(runs, 3);
    g->vertexFormat = 0;
    g->ApplyCpuModifiers(&o, &o.worldMatrix, 7);
    EXPECT_EQ(runs, 3) << "no dynamic stream asked for";
}

TEST(TransparentSort, TrianglesOfTransparentEntriesGoFarToNear) {
    GeometryPtr g(new Z3D_geometric);
    // Triangles along x at 0, 10 and 20 (each three equal corners).
    g->points = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    g->pointIBIndirection = {0, 1, 2};
    g->cpuIndices = {0, 0, 0, 1, 1, 1, 2, 2, 2, /* opaque */ 0, 0, 0, 2, 2, 2};
    // The last two values of an entry are its start and count: entry 0 covers indices 0 to 8 and
    // entry 1 indices 9 to 14. The first value picks the material slot, whose flagMask decides
    // whether the entry is sorted.
    g->drawEntries = {{0, 0, 0, 9}, {1, 0, 9, 6}};
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCount(2));
    list.Slot(0)->flagMask = 0x8;
    list.Slot(1)->flagMask = 0x1;
    mth::Matrix4 object = mth::Matrix4::Identity();
    object.SetTranslation({100, 0, 0});  // the camera at world x 100 is at object x 0
    struct Row {
        float cameraX;
        std::vector<uint16_t> firstEntry;
    } rows[] = {{100, {2, 2, 2, 1, 1, 1, 0, 0, 0}}, {125, {0, 0, 0, 1, 1, 1, 2, 2, 2}}};
    // World x 125 is object x 25, at distances 25, 15 and 5 from the triangles, so the order is 0,
    // 1, 2. From object x 0 the distances are 0, 10 and 20 and the order turns around.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cameraX);
        // 0xEEEE is no index of this mesh, so a place the sort did not write would show, also in
        // the opaque entry, whose indices must arrive in stored order.
        std::vector<uint16_t> out(g->cpuIndices.size(), 0xEEEE);
        g->SortTransparentEntries(&list, object, {row.cameraX, 0, 0}, out.data());
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 9), row.firstEntry);
        EXPECT_EQ(std::vector<uint16_t>(out.begin() + 9, out.end()), (std::vector<uint16_t>{0, 0, 0, 2, 2, 2}));
    }
    // An entry past the indices is cut, never read beyond them.
    g->drawEntries.push_back({0, 0, 12, 900});
    // The added entry starts at 12 and asks for 900 of 15 indices. Only 12 to 14 exist, the one
    // triangle on point 2, so out[12] is 2.
    std::vector<uint16_t> out(g->cpuIndices.size(), 0);
    g->SortTransparentEntries(&list, object, {100, 0, 0}, out.data());
    EXPECT_EQ(out[12], 2u);
}

TEST(Batching, ObjectsShareABatchWhenTheirDrawingStateIsEqual) {
    GeometryPtr g(new Z3D_geometric);
    Z3D_GeometricObject a, b;
    EXPECT_FALSE(g->CanShareBatch(&a, &b)) << "no GPU vertex block";
    EXPECT_FALSE(g->MayShareBatches());
    // Three bytes are enough to count as a vertex block. MayShareBatches asks the geometry alone,
    // while CanShareBatch also compares the two objects.
    g->storedVertices.bytes = {1, 2, 3};
    EXPECT_TRUE(g->CanShareBatch(&a, &b));
    EXPECT_TRUE(g->MayShareBatches());
    struct Row {
        const char* what;
        void (*change)(Z3D_GeometricObject&);
    } rows[] = {
        {"level flags", [](Z3D_GeometricObject& o) { o.levelFlags = 1; }},
        {"flags word", [](Z3D_GeometricObject& o) { o.flags ^= 4; }},
        {"parameter 74", [](Z3D_GeometricObject& o) { o.param74 = 2; }},
        {"mode byte", [](Z3D_GeometricObject& o) { o.modes[1] = 0; }},
    };
    // Each row changes one field of a fresh object, so a refusal points to that field.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_GeometricObject c;
        row.change(c);
        EXPECT_FALSE(g->CanShareBatch(&a, &c));
    }
}

TEST(ForwardLighting, MaskedFlagUnderPassStateOneOrFlagBit29) {
    Z3D_GeometricObjectServices& s = Z3D_GetGeometricObjectServices();
    // The services are shared by the whole program, so passState is saved here and put back at the
    // end for the tests that follow.
    const uint32_t before = s.passState;
    Z3D_GeometricObject o;
    o.stateFlags = 0x40;
    s.passState = 0;
    EXPECT_FALSE(o.UsesForwardLighting());
    s.passState = 1;
    EXPECT_TRUE(o.UsesForwardLighting());
    o.stateFlags = 0;
    EXPECT_FALSE(o.UsesForwardLighting());
    o.flags |= 1u << 29;
    EXPECT_TRUE(o.UsesForwardLighting());
    s.passState = before;
}

}  // namespace

namespace {

materialkit::KitTemplate g_refreshTemplate("Z3D_material_RefreshTest");

// Answers a chosen change and keeps the flags it was told.
class RefreshMaterial final : public Z3D_Material {
public:
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override { return g_refreshTemplate; }
    bool Load(StreamReader&, const ResourceHeader*) override { return true; }
    void ApplyObjectFlags(uint32_t f) override { told = f; }
    // Gives the preset answer, which RefreshMaterials turns into mask bits, and notes which visual
    // it was asked about.
    bool Prepare(const Z3D_Visual* v) override {
        examinedFor = v;
        return changes;
    }
    bool changes = false;
    uint32_t told = 0;
    const Z3D_Visual* examinedFor = nullptr;
};

TEST(MaterialRefresh, EachDrawnEntryIsToldTheFlagsAndAChangeMarksThePacketsStale) {
    struct Case {
        const char* name;
        bool extraEntry;
        std::vector<bool> changes;  // per list slot
        uint32_t mask;
    };
    // Entries name slots 0, 2, 1 and 9 (past the list: the last slot).
    const Case cases[] = {
        {"nothing changed", false, {false, false, false}, 0x0},
        {"slot 2 changed: entries 1 and 3", false, {false, false, true}, 0xA},
        {"the extra entry is not refreshed", true, {false, false, true}, 0x2},
        {"slot 1 changed", false, {false, true, false}, 0x4},
    };
    // The mask has one bit per draw entry. Slot 2 is named by entry 1 and, through the clamp, by
    // entry 3, giving 0x2 + 0x8 = 0xA. With the extra entry flag the last entry drops out and 0x2
    // is left. Slot 1 is named by entry 2 alone, giving 0x4.
    for (const Case& c : cases) {
        GeometryPtr g(new Z3D_geometric);
        g->drawEntries = {{0, 0, 0, 3}, {2, 0, 3, 3}, {1, 0, 6, 3}, {9, 0, 9, 3}};
        g->extraEntryFlag = c.extraEntry ? 1 : 0;
        auto* list = new Z3D_MaterialList;
        ASSERT_TRUE(list->SetCount(3));
        std::vector<RefreshMaterial*> layers;
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(list->Slot(i)->SetLayerCount(1));
            auto* m = new RefreshMaterial;
            m->changes = c.changes[i];
            list->Slot(i)->Layer(0) = m;
            layers.push_back(m);
        }
        Z3D_GeometricObject object;
        object.renderFlags = 0x40010;
        object.SetMaterialList(list);
        ASSERT_TRUE(object.SetPacketCount(1));
        Z3D_MeshPacket packet{};
        // The packet starts with the current stamp, so a different value after the call means it
        // was marked stale.
        packet.generation = Z3D_MeshPacketStamp;
        object.SetPacket(&packet, 0);
        EXPECT_EQ(g->RefreshMaterials(&object), c.mask) << c.name;
        // The first three entries name all three slots between them, so each material is asked
        // even when the extra entry is left out.
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(layers[i]->examinedFor, &object) << c.name << " slot " << i;
            EXPECT_EQ(layers[i]->told, 0x40010u) << c.name << " slot " << i;
        }
        EXPECT_EQ(packet.generation != Z3D_MeshPacketStamp, c.mask != 0) << c.name;
        object.elements = nullptr;  // the packet is this frame's, not the object's
    }
}

}  // namespace
