/*
 * Checks geometry editing, modifier lists, element arrays, material lookups and bone palettes on
 * small hand-built data, with no GPU device involved. Modifier tests attach probes that write
 * integers into a vector owned by the test, so the order of calls, and which modifiers were
 * skipped, can be compared as a plain list. The vector is declared before the geometry that uses
 * it and so outlives it. One test also publishes a loader in the process-wide class manager and
 * must take it out again before it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/com/ClassManager.h"
#include "render/visuals/BonePalette.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

namespace {

// A modifier that records what the geometry asks of it.
struct Probe final : Z3D_GeometryModifier {
    // The log encodes the call in the number: id for Apply, minus id for Destroy, 100 plus id for
    // Prepare. Ids must stay between 1 and 99 or the codes overlap. The log is borrowed and has to
    // live until the probe is destroyed.
    Probe(uint32_t type, uint32_t f, std::vector<int>* log, int id, uint32_t needs = 0)
        : type_(type), log_(log), id_(id), needs_(needs) {
        // flags is inherited, so it cannot go in the initializer list and is assigned here.
        flags = f;
    }
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return nullptr; }
    Z3D_GeometryModifier* Create(Z3D_geometric*) override { return nullptr; }
    Z3D_GeometryModifier* Clone() override { return nullptr; }
    uint32_t GetType() const override { return type_; }
    void ResetObject(Z3D_Visual*) override {}
    void Destroy() override {
        // Logged before the delete, because log_ and id_ are gone afterwards. Destroy suits only
        // probes made with new.
        log_->push_back(-id_);
        delete this;
    }
    const mth::Matrix4* Apply(Z3D_Visual*, const mth::Matrix4* m) override {
        log_->push_back(id_);
        // Pure pointer arithmetic, nothing is read. The caller's array must have at least as many
        // matrices as there are modifiers that run.
        return m + 1;  // each step hands the next a different value
    }
    void Prepare() override { log_->push_back(100 + id_); }
    uint32_t GetRequirements() const override { return needs_; }

    uint32_t type_;
    std::vector<int>* log_;
    int id_;
    uint32_t needs_;
};

Z3D_Triangle Tri(uint16_t a, uint16_t b, uint16_t c) {
    Z3D_Triangle t;
    t.points[0] = a;
    t.points[1] = b;
    t.points[2] = c;
    // 9 lies outside the quad's four points, so a stale normal or vertex index cannot pass for one
    // that ResetIndexing rewrote.
    for (int k = 0; k < 3; ++k) t.normals[k] = t.vertices[k] = 9;
    return t;
}

// A quad of four points in two triangles, a second element of one.
void BuildQuad(Z3D_geometric& g) {
    g.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Two normals and two light points against four points: the mismatch makes the growth to four
    // visible after ResetIndexing.
    g.normals.assign(2, {0, 0, 1});
    g.lightPoints.assign(2, {});
    // The arguments are material, second material and triangle count. This element starts with no
    // triangles and grows through AppendTriangle, while the next starts with one that SetTriangle
    // fills in.
    g.AddElement(0, 0xFFFF, 0);
    ASSERT_TRUE(g.AppendTriangle(0, Tri(0, 1, 2)));
    ASSERT_TRUE(g.AppendTriangle(0, Tri(0, 2, 3)));
    g.AddElement(1, 2, 1);
    ASSERT_TRUE(g.SetTriangle(1, 0, Tri(3, 2, 1)));
}

TEST(Geometry, ModifiersAreFoundByTypeAndRunInListOrderSkippingDisabledAndGpuOnes) {
    std::vector<int> log;
    Z3D_geometric g;
    g.AppendModifier(new Probe(0, 0, &log, 1));
    g.AppendModifier(new Probe(5, Z3D_GeometryModifier::Disabled, &log, 2));
    g.AppendModifier(new Probe(1, Z3D_GeometryModifier::GpuSide, &log, 3));
    g.AppendModifier(new Probe(0, 0, &log, 4));
    g.AppendModifier(new Probe(2, Z3D_GeometryModifier::GpuSide, &log, 5));

    // FindModifier takes a type and a zero-based position among the modifiers of that type, so (0,
    // 1) below is the second type 0 probe, id 4.
    EXPECT_EQ(g.FindModifier(5, 0)->flags, Z3D_GeometryModifier::Disabled) << "a disabled one keeps its place";
    EXPECT_EQ(g.FindModifier(5, 1), nullptr);
    EXPECT_EQ(static_cast<Probe*>(g.FindModifier(0, 1))->id_, 4);
    EXPECT_EQ(g.FindModifier(7, 0), nullptr);
    EXPECT_TRUE(g.HasModifier(g.FindModifier(2, 0)));
    // It has the same type as two listed probes, so HasModifier has to compare pointers rather
    // than types. It lives on the stack and must not be appended, since Destroy would delete it.
    Probe stranger(0, 0, &log, 9);
    EXPECT_FALSE(g.HasModifier(&stranger));

    g.ScanModifiers();
    EXPECT_EQ(g.gpuModifier, g.FindModifier(1, 0)) << "the first GPU-side modifier";
    EXPECT_TRUE(g.mu32_Flags & Z3D_geometric::CpuModifiers);

    const mth::Matrix4 matrices[3] = {};
    // Of the five probes, 2 is disabled and 3 and 5 are GPU-side, which leaves 1 and 4. Two steps
    // of one matrix each give matrices + 2.
    EXPECT_EQ(g.ApplyModifiers(nullptr, matrices), matrices + 2) << "each step's answer goes to the next";
    EXPECT_EQ(log, (std::vector<int>{1, 4}));
    for (Z3D_GeometryModifier* m = g.modifiers; m; m = m->next) EXPECT_EQ(m->owner, &g);

    log.clear();
    g.DestroyModifiers();
    EXPECT_EQ(log, (std::vector<int>{-1, -2, -3, -4, -5}));
    // With the list now empty, a new scan must clear both the flag and the GPU modifier pointer
    // that the earlier scan set.
    g.ScanModifiers();
    EXPECT_FALSE(g.mu32_Flags & Z3D_geometric::CpuModifiers);
    EXPECT_EQ(g.gpuModifier, nullptr);
}

TEST(Geometry, OnlyGpuSideModifiersLeaveTheCpuFlagClear) {
    std::vector<int> log;
    Z3D_geometric g;
    // The flag is set beforehand so that the test proves the scan clears it, not merely that it
    // leaves it unset.
    g.mu32_Flags = Z3D_geometric::CpuModifiers;
    g.AppendModifier(new Probe(2, Z3D_GeometryModifier::GpuSide, &log, 1));
    g.ScanModifiers();
    EXPECT_FALSE(g.mu32_Flags & Z3D_geometric::CpuModifiers);
}

TEST(Geometry, ElementIndicesComeFromThePointMapsAndAreZeroOutsideThem) {
    Z3D_geometric g;
    EXPECT_EQ(g.GetElementIndex(0, 0, 0), 0u) << "no maps";
    g.pointMaps.resize(1);
    g.pointMaps[0].points = {7, 8};
    g.pointMaps[0].vertices = {17, 18};
    // which 0 reads the points map and 1 the vertices map. The zero rows cover an unknown map, an
    // element without a map, an entry just past the end (2 of 2) and the largest unsigned value.
    struct Row {
        uint32_t which, element, entry, expected;
    } rows[] = {{0, 0, 1, 8}, {1, 0, 0, 17}, {2, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 2, 0}, {0xFFFFFFFF, 0, 0, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(g.GetElementIndex(r.which, r.element, r.entry), r.expected) << r.which << " " << r.element << " " << r.entry;
    g.AddElement(0, 0xFFFF, 0);
    EXPECT_TRUE(g.pointMaps.empty()) << "a new element drops the maps";
}

TEST(Geometry, UsedMaterialsAreMarkedWithIndicesClampedToTheList) {
    Z3D_MaterialList list, empty;
    ASSERT_TRUE(list.SetCount(3));
    for (uint32_t i = 0; i < 3; ++i) list.Slot(i)->flagMask = 0;
    Z3D_geometric g;
    // Material 5 in a list of three is clamped to the last index, 2, so item 2 gets the mark.
    g.AddElement(5, 0xFFFF, 0);
    g.MarkUsedMaterials(&empty);  // marks nothing and reads nothing
    g.MarkUsedMaterials(&list);
    EXPECT_EQ(list.GetItem(0)->flagMask, 0u);
    EXPECT_EQ(list.GetItem(1)->flagMask, 0u);
    EXPECT_EQ(list.GetItem(2)->flagMask, Z3D_geometric::MaterialUsed);
    // Cleared so that the second pass shows item 2 staying unmarked once the element refers to 0
    // and 1.
    list.GetItem(2)->flagMask = 0;
    g.elements[0].material = 0;
    g.elements[0].secondaryMaterial = 1;
    g.MarkUsedMaterials(&list);
    EXPECT_EQ(list.GetItem(0)->flagMask, Z3D_geometric::MaterialUsed);
    EXPECT_EQ(list.GetItem(1)->flagMask, Z3D_geometric::MaterialUsed);
    EXPECT_EQ(list.GetItem(2)->flagMask, 0u);
}

TEST(Geometry, AppendingToAnEmptyElementAllocatesEveryArrayTheFlagsCallFor) {
    Z3D_geometric g;
    g.mu32_Flags = Z3D_geometric::FaceNormals;
    g.elements.resize(1);
    // The final true is what turns on HasSecondSet, which the next append then has to honour.
    ASSERT_TRUE(g.SetElement(0, 0, 1, 0xFFFF, true));
    EXPECT_EQ(g.elements[0].flags, Z3D_GeometryElement::HasSecondSet);
    ASSERT_TRUE(g.AppendTriangle(0, Tri(0, 1, 2)));
    const Z3D_GeometryElement& e = g.elements[0];
    ASSERT_EQ(e.TriangleCount(), 1u);
    EXPECT_EQ(e.triangles[0].points[2], 2);
    // Face normals come from the geometry's flag, one per triangle. The second set comes from the
    // element's flag, three indices per triangle.
    ASSERT_EQ(e.faceNormals.size(), 1u);
    ASSERT_EQ(e.secondSet.size(), 3u);
    // The OR is zero only if all three indices are zero.
    EXPECT_EQ(e.secondSet[0] | e.secondSet[1] | e.secondSet[2], 0);
    EXPECT_FALSE(g.AppendTriangle(1, Tri(0, 1, 2))) << "no such element";
    EXPECT_FALSE(g.SetElement(1, 1, 0, 0, false));
    EXPECT_FALSE(g.SetTriangle(0, 1, Tri(0, 1, 2)));
}

TEST(Geometry, EditsOfASmallQuad) {
    Z3D_geometric g;
    BuildQuad(g);
    // The count is in triangles, two plus one, and not the nine corner indices.
    EXPECT_EQ(g.GetTotalIndexCount(), 3u);
    EXPECT_EQ(g.GetElementCount(), 2u);
    EXPECT_EQ(g.GetElement(2), nullptr);
    EXPECT_TRUE(g.SetPoint(3, 5, 6, 7));
    EXPECT_EQ(g.points[3].z, 7.0f);
    EXPECT_FALSE(g.SetPoint(4, 0, 0, 0));
    // Two floats per point, so four points need eight. Point 1 occupies slots 2 and 3, and its
    // second coordinate lands in uvs[3].
    g.uvs.assign(8, 0.0f);
    EXPECT_TRUE(g.SetUV(1, 0.25f, 0.75f, 0));
    EXPECT_EQ(g.uvs[3], 0.75f);
    EXPECT_FALSE(g.SetUV(0, 0, 0, 1)) << "no second set";
    EXPECT_FALSE(g.SetUV(0, 0, 0, 2));

    // After this, vertex and normal indices equal the point index, so the normal and light point
    // arrays must both match the number of points.
    g.ResetIndexing();
    for (const Z3D_GeometryElement& e : g.elements)
        for (const Z3D_Triangle& t : e.triangles)
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(t.vertices[k], t.points[k]);
                EXPECT_EQ(t.normals[k], t.points[k]);
            }
    ASSERT_EQ(g.NumLightPoints(), 4u);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g.lightPoints[i].point, i);
        EXPECT_EQ(g.lightPoints[i].normal, i);
    }
    EXPECT_EQ(g.NumNormals(), 4u);

    g.ResizeTangents(3);
    g.tangents[1] = {1, 2, 3};
    g.ResizeTangents(5);
    EXPECT_EQ(g.tangents[1].y, 2.0f) << "contents kept";
    g.ResizeBitangents(2);
    g.ResizeNormals(1);
    EXPECT_EQ(g.bitangents.size(), 2u);
    EXPECT_EQ(g.NumNormals(), 1u);
}

TEST(Geometry, RefreshPreparesModifiersGivesEveryElementSecondSetIndicesAndRebuildsForTheGpuModifier) {
    std::vector<int> log;
    Z3D_geometric g;
    BuildQuad(g);
    // Second coordinates exist, yet element 0 has no indices into them; Refresh has to supply
    // these without touching the ones element 1 brings along.
    g.uvs2.assign(8, 0.5f);
    g.elements[1].flags = Z3D_GeometryElement::HasSecondSet;
    g.elements[1].secondSet = {4, 5, 6};
    g.AppendModifier(new Probe(0, 0, &log, 1));
    g.AppendModifier(new Probe(1, Z3D_GeometryModifier::GpuSide, &log, 2, 0x20000000));
    // Compared relative to this value, as building the quad may already have moved the counter.
    const int32_t before = g.changeCounter;
    g.Refresh();
    EXPECT_EQ(log, (std::vector<int>{101, 102}));
    EXPECT_EQ(g.gpuModifier, g.FindModifier(1, 0));
    EXPECT_EQ(g.changeCounter, before + 1) << "the GPU modifier's streams were missing";
    EXPECT_EQ(g.vertexFormat & 0x20000000u, 0x20000000u);
    for (const Z3D_GeometryElement& e : g.elements) {
        EXPECT_TRUE(e.flags & Z3D_GeometryElement::HasSecondSet);
        EXPECT_EQ(e.secondSet.size(), e.TriangleCount() * 3u);
    }
    // Two triangles of three corners give six indices, all zero.
    EXPECT_EQ(g.elements[0].secondSet, (std::vector<uint16_t>(6, 0)));
    EXPECT_EQ(g.elements[1].secondSet, (std::vector<uint16_t>{4, 5, 6})) << "stored indices are kept";
    // The required bit is already in vertexFormat, so a second Refresh must not rebuild.
    g.Refresh();
    EXPECT_EQ(g.changeCounter, before + 1) << "the streams are there now";
}

TEST(Geometry, ANewMaterialListRebuildsTheGpuData) {
    Z3D_MaterialList* list = new Z3D_MaterialList;
    Z3D_geometric g;
    // Any non-null address will do here; it is a marker that the rebuild has to reset.
    g.gpuVertices = &g;
    g.pointIBIndirection = {0, 1};
    // Returns 1 when the list changes and 0 when the same list is set again, in which case the
    // counter stays still. It starts at 1, so two steps make 3.
    EXPECT_EQ(g.SetMaterialList(list), 1u);
    EXPECT_EQ(g.changeCounter, 3) << "once for the list, once for the rebuild";
    EXPECT_EQ(g.gpuVertices, nullptr);
    EXPECT_TRUE(g.pointIBIndirection.empty());
    EXPECT_EQ(g.staticFlag, 1u);
    EXPECT_EQ(g.SetMaterialList(list), 0u);
    EXPECT_EQ(g.changeCounter, 3);
}

TEST(Geometry, TheLastReleaseDestroysTheModifiers) {
    ASSERT_TRUE(LOA_Init());
    loa::Implementation loader;
    ASSERT_TRUE(com::ClassManager::Get().Publish(&loader, "loa::Interface"));
    std::vector<int> log;
    // On the heap, because the last Release destroys it.
    auto* g = new Z3D_geometric;
    g->AppendModifier(new Probe(0, 0, &log, 1));
    loader.Register(0x81, g);
    // A second reference on top of the one from Register, so the first Release below must leave
    // the modifier alone and the second must destroy it.
    loader.AddRef(g);
    g->Release();
    EXPECT_TRUE(log.empty());
    g->Release();
    EXPECT_EQ(log, (std::vector<int>{-1}));
    // The loader is a local variable, so its entry has to go before it leaves scope, or the
    // manager would keep a dangling pointer.
    com::ClassManager::Get().Unpublish("loa::Interface");
    LOA_Shutdown();
}

}  // namespace

namespace {

TEST(ElementData, AppendingCoversBothPartsOfEveryOptionalArray) {
    struct Row {
        const char* what;
        bool ownFaceNormals, addedFaceNormals;
    } rows[] = {{"own only", true, false}, {"added only", false, true}, {"both", true, true}, {"neither", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_GeometryElement d, s;
        d.triangles.resize(2);
        s.triangles.resize(3);
        if (row.ownFaceNormals) d.faceNormals = {{1, 0, 0}, {2, 0, 0}};
        if (row.addedFaceNormals) s.faceNormals = {{3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
        s.flags = Z3D_GeometryElement::HasSecondSet;
        s.secondSet = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        Z3D_geometric::AppendElementData(d, s);
        EXPECT_EQ(d.triangles.size(), 5u);
        EXPECT_EQ(d.flags, Z3D_GeometryElement::HasSecondSet);
        ASSERT_EQ(d.secondSet.size(), 15u);
        // The destination's two triangles had no second set, so indices 0 to 5 are zero padding
        // and the source's values start at 6.
        EXPECT_EQ(d.secondSet[5], 0u);
        EXPECT_EQ(d.secondSet[6], 1u);
        // If either side has face normals the result covers all five triangles, with zeros for the
        // side that had none. If neither has them the array stays empty.
        const bool any = row.ownFaceNormals || row.addedFaceNormals;
        ASSERT_EQ(d.faceNormals.size(), any ? 5u : 0u);
        if (any) {
            EXPECT_EQ(d.faceNormals[1].x, row.ownFaceNormals ? 2.0f : 0.0f);
            EXPECT_EQ(d.faceNormals[4].x, row.addedFaceNormals ? 5.0f : 0.0f);
        }
    }
}

TEST(ElementData, AllocationFollowsTheFlags) {
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    Z3D_GeometryElement e;
    e.triangles.resize(4);
    e.name = "kept";
    e.flags = Z3D_GeometryElement::FaceNormalsOld | Z3D_GeometryElement::HasSecondSet;
    ASSERT_TRUE(g->AllocateElementData(e, false));
    // The element's FaceNormalsOld flag alone allocates nothing while the second argument is
    // false; passing true below yields one normal per triangle.
    EXPECT_EQ(e.faceNormals.size(), 0u);
    EXPECT_EQ(e.secondSet.size(), 12u);
    EXPECT_EQ(e.name, "kept");
    ASSERT_TRUE(g->AllocateElementData(e, true));
    EXPECT_EQ(e.faceNormals.size(), 4u);
    Z3D_GeometryElement copy;
    Z3D_geometric::CopyElementData(copy, e);
    EXPECT_EQ(copy.secondSet.size(), 12u);
    EXPECT_EQ(copy.name, "kept");
    Z3D_geometric::FreeElementData(copy);
    EXPECT_TRUE(copy.triangles.empty() && copy.name.empty());
    g->Release();
}

TEST(GeometryRequirements, BothMaterialIndicesCountAndInstancesStandIn) {
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCount(3));
    // One separate bit per material, so the combined result tells which ones were counted: 0x1 |
    // 0x2 gives 0x3.
    list.Slot(0)->flagMask = 0x1;
    list.Slot(1)->flagMask = 0x2;
    list.Slot(2)->flagMask = 0x4;
    g->AddElement(0, 1, 0);
    EXPECT_EQ(g->GetRequirements(&list), 0x3u) << "the second material counts";
    g->elements[0].secondaryMaterial = Z3D_GeometryElement::NoMaterial;
    g->elements[0].material = 7;  // past the list: its last
    EXPECT_EQ(g->GetRequirements(&list), 0x4u);
    Z3D_GeometricObject o;
    auto* instance = new Z3D_MultiMaterial;
    instance->flagMask = 0x40;
    o.AddMaterialInstance(instance, 2);
    // Material 7 is clamped to 2, the slot where the object has its own instance, so the
    // instance's 0x40 replaces the list's 0x4.
    EXPECT_EQ(g->GetRequirementsForObject(&list, &o), 0x40u);
    // Without a list the default is returned, even though the object holds an instance.
    EXPECT_EQ(g->GetRequirementsForObject(nullptr, &o), Z3D_DefaultRequirements);
    g->Release();
}

}  // namespace

namespace {

TEST(BonePalette, LookupsCopyOnlyMappedBones) {
    Z3D_BonePalette p;
    p.Reserve(2);
    p.matrices[1].m[3][0] = 7;
    p.indexMap[40] = 1;
    p.indexMap[41] = 5;  // past the matrices
    mth::Matrix4 out = mth::Matrix4::Identity();
    EXPECT_TRUE(p.GetMatrix(40, out));
    EXPECT_EQ(out.m[3][0], 7.0f);
    // Changed from the 7 stored in the palette, so a failed lookup that still copied a matrix
    // would show.
    out.m[3][0] = 3;
    EXPECT_FALSE(p.GetMatrix(12, out));
    EXPECT_FALSE(p.GetMatrix(41, out));
    EXPECT_FALSE(p.GetMatrix(300, out));
    EXPECT_EQ(out.m[3][0], 3.0f) << "nothing copied";
}

}  // namespace
