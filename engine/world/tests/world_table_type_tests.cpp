// The object-table engine type: shapes from templates, script links, the
// placement at the bones, and the table resource's release.

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "anim/ObjectList.h"
#include "object_test_support.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/ObjectTable.h"
#include "world/WorldServices.h"

namespace {

using namespace objtest;
using mth::Vector3;

// A skeleton component with bones by key and their global transforms.
class FakeSkeleton : public MDF {
public:
    FakeSkeleton() { typeKey = TBL_SkeletonTypeKey; }
    MDF* Clone(void* newOwner, uint32_t, MDF*) override {
        if (!clonable) return nullptr;
        auto* c = new FakeSkeleton;
        MDF_CopyBase(this, newOwner, c);
        c->bones = bones;
        return c;
    }
    bool clonable = false;
    std::map<uint32_t, mth::Transform> bones;
    bool hasData = true;
    std::vector<OBJ*> attached;
};

const TBL_SkeletonAccess kAccess = {
    [](MDF* s) { return static_cast<FakeSkeleton*>(s)->hasData; },
    [](MDF* s, uint32_t key) -> int32_t { return static_cast<FakeSkeleton*>(s)->bones.count(key) ? int32_t(key) : -1; },
    [](MDF* s, int32_t bone, mth::Transform& out) { out = static_cast<FakeSkeleton*>(s)->bones.at(uint32_t(bone)); },
    [](MDF* s, OBJ* o) { static_cast<FakeSkeleton*>(s)->attached.push_back(o); },
};

class Table : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        TBL_SetSkeletonAccess(&kAccess);
        head = Make({0, 0, 0});
        skeleton = new FakeSkeleton;
        skeleton->bones[2] = At({1, 2, 3});
        skeleton->bones[5] = At({0, 0, 7});
        ASSERT_TRUE(OBJ_AddComponent(head, skeleton));
        table = new TBL_Table;
        table->owner = head;
        ASSERT_TRUE(OBJ_AddComponent(head, table));
        // Template 3: an object with one component the created objects copy.
        OBJ* tmpl = Make();
        Attach(tmpl, 40, "tmpl", 1);
        Forget(tmpl);
        table->templates = new OBJ_ObjectList;
        table->templates->objects = {tmpl};
        table->templates->entryWords = {3};
        table->table = new TBL_TableResource;
    }
    void TearDown() override {
        ObjectTest::TearDown();
        TBL_SetSkeletonAccess(nullptr);
    }
    void Shape(std::vector<TBL_LinkDescription> links) { table->table->shapes.push_back(std::move(links)); }
    static TBL_LinkDescription Desc(uint32_t bone, uint32_t second, uint32_t templateNumber = 3) {
        TBL_LinkDescription d;
        d.boneKey = bone;
        d.secondKey = second;
        d.templateNumber = templateNumber;
        return d;
    }
    static Vector3 Pos(OBJ* o) {
        OBJ_UpdateTransform(o);
        return o->Current().position;
    }
    size_t Created() const {
        size_t n = 0;
        for (const auto& [id, l] : table->links) n += l.linked == 0;
        return n;
    }

    OBJ* head = nullptr;
    FakeSkeleton* skeleton = nullptr;
    TBL_Table* table = nullptr;
};

TEST_F(Table, ReinitBuildsTheStartShapeAtTheBonesWithTheOffsets) {
    TBL_LinkDescription d = Desc(2, 9);
    d.offset.SetTranslation({1, 0, 0});
    Shape({d, Desc(5, 1), Desc(99, 2), Desc(2, 3, TBL_NoTemplate), Desc(2, 4, 8)});
    table->startShape = 1;
    table->Reinit();
    EXPECT_EQ(table->skeleton, skeleton);
    EXPECT_EQ(table->currentShape, 0);
    ASSERT_EQ(table->links.size(), 2u) << "no bone, no template number and an unknown template are skipped";
    OBJ* a = TBL_FindObject(table, 2, 9);
    OBJ* b = TBL_FindObject(table, 5, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->status & (OBJ_S_TableBound | OBJ_S_TableObject), OBJ_S_TableBound | OBJ_S_TableObject);
    ASSERT_NE(a->link, nullptr);
    EXPECT_EQ(a->link->carrier, head);
    EXPECT_EQ(a->link->table, table);
    EXPECT_EQ(a->ComponentCount(), 1u) << "the template's component is copied";
    EXPECT_EQ(Pos(a).x, 2.0f);
    EXPECT_EQ(Pos(a).y, 2.0f);
    EXPECT_EQ(Pos(a).z, 3.0f);
    EXPECT_EQ(Pos(b).z, 7.0f);
    EXPECT_EQ(table->requirements, 1u);
    EXPECT_EQ(skeleton->attached.size(), 2u);
    EXPECT_EQ(TBL_GetBoneKeyOfObject(table, a), 2u);
    EXPECT_EQ(TBL_GetLinkIdOfObject(table, a), -1) << "created, not linked";
}

TEST_F(Table, ShapeNumbersBeyondTheTableBuildNothing) {
    Shape({Desc(2, 1)});
    table->skeleton = skeleton;
    TBL_BuildShape(table, 1);
    ASSERT_EQ(Created(), 1u);
    for (uint32_t n : {2u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        TBL_BuildShape(table, n);
        EXPECT_EQ(Created(), 1u) << n;
        EXPECT_EQ(table->currentShape, 0) << n;
    }
    table->startShape = 0xFFFFFFFF;
    table->Reinit();
    EXPECT_TRUE(table->links.empty()) << "a stored start shape beyond the table builds nothing";
}

TEST_F(Table, RebuildingKeepsScriptLinksAndShapeZeroBuildsNothing) {
    Shape({Desc(2, 1), Desc(5, 2)});
    table->skeleton = skeleton;
    OBJ* prop = Make({4, 4, 4});
    const uint32_t linkId = TBL_LinkObject(table, 5, prop);
    EXPECT_EQ(linkId, 0u);
    EXPECT_EQ(TBL_GetLinkIdOfObject(table, prop), 0);
    TBL_BuildShape(table, 1);
    EXPECT_EQ(Created(), 2u);
    TBL_BuildShape(table, 1);
    EXPECT_EQ(Created(), 2u);
    EXPECT_EQ(TBL_GetLinkIdOfObject(table, prop), 0) << "the script link keeps its id";
    for (const auto& [id, l] : table->links) {
        if (!l.linked) {
            EXPECT_GE(id, 3u) << "new links take ids after the last one given";
        }
    }
    EXPECT_FLOAT_EQ(Pos(prop).z, 7.0f) << "linked objects follow their bone too";
    TBL_BuildShape(table, 0);
    EXPECT_EQ(table->currentShape, -1);
    EXPECT_EQ(Created(), 0u);
    EXPECT_EQ(table->links.size(), 1u);
}

TEST_F(Table, ALinkWithoutBoneLeavesItsObjectWhereItIs) {
    table->skeleton = skeleton;
    OBJ* prop = Make({4, 4, 4});
    TBL_LinkObject(table, 77, prop);
    TBL_PlaceLinks(table);
    EXPECT_FLOAT_EQ(Pos(prop).x, 4.0f);
    OBJ* stranger = Make();
    EXPECT_EQ(TBL_GetBoneKeyOfObject(table, stranger), TBL_NoBone);
}

TEST_F(Table, ADestroyedLinkedObjectLeavesTheTable) {
    table->skeleton = skeleton;
    OBJ* prop = Make();
    TBL_LinkObject(table, 2, prop);
    Forget(prop);
    OBJ_Destroy(prop, false, true);
    EXPECT_TRUE(table->links.empty());
    TBL_PlaceLinks(table);  // nothing left that points at the freed record
    OBJ* again = Make();
    TBL_LinkObject(table, 2, again);
    TBL_RemoveLink(table, 12345);
    EXPECT_EQ(table->links.size(), 1u) << "an unknown id removes nothing";
    TBL_RemoveLinkedObjects(table);
    EXPECT_TRUE(table->links.empty());
    EXPECT_EQ(again->link, nullptr);
    EXPECT_FALSE(again->status & OBJ_S_TableBound);
}

TEST_F(Table, BoundsOfScriptLinksOnlyStayEmpty) {
    table->skeleton = skeleton;
    BoundingBoxData box;
    EXPECT_FALSE(table->GetLocalBoundingVolume(&box)) << "no links";
    TBL_LinkObject(table, 2, Make());
    EXPECT_FALSE(table->GetLocalBoundingVolume(&box));
    EXPECT_TRUE(box.IsEmpty());
    Shape({Desc(2, 1)});
    TBL_BuildShape(table, 1);
    EXPECT_TRUE(table->GetLocalBoundingVolume(&box));
    EXPECT_FALSE(box.IsEmpty());
}

TEST_F(Table, ACloneSharesTheResourcesWithoutLinks) {
    Shape({Desc(2, 1)});
    table->startShape = 1;
    table->skeletonIndex = 0;
    table->Reinit();
    ASSERT_EQ(Created(), 1u);
    OBJ* other = Make();
    auto* sk = new FakeSkeleton;
    sk->bones = skeleton->bones;
    ASSERT_TRUE(OBJ_AddComponent(other, sk));
    // Shared through the loader: the clone's references keep them alive.
    loa::GetInterface()->Register(0x0A000001, table->templates);
    loa::GetInterface()->Register(0x0A000002, table->table);
    auto* copy = static_cast<TBL_Table*>(table->Clone(other, 1, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    EXPECT_EQ(copy->templates, table->templates);
    EXPECT_EQ(copy->table, table->table);
    EXPECT_TRUE(copy->links.empty());
    copy->Reinit();
    EXPECT_EQ(copy->links.size(), 1u);
}

TEST_F(Table, ATemplateCarryingItsOwnTableBuildsALimitedDepth) {
    Shape({Desc(2, 1)});
    // The template carries a skeleton and a table of the same shapes, so
    // each created object builds the shape again.
    OBJ* tmpl = table->templates->objects[0];
    auto* sk = new FakeSkeleton;
    sk->clonable = true;
    sk->bones = skeleton->bones;
    ASSERT_TRUE(OBJ_AddComponent(tmpl, sk));
    loa::GetInterface()->Register(0x0A000031, table->templates);
    loa::GetInterface()->Register(0x0A000032, table->table);
    auto* inner = static_cast<TBL_Table*>(table->Clone(tmpl, 1, nullptr));
    inner->startShape = 1;
    ASSERT_TRUE(OBJ_AddComponent(tmpl, inner));
    table->startShape = 1;
    table->Reinit();
    ASSERT_EQ(Created(), 1u);
    int depth = 1;
    for (OBJ* o = TBL_FindObject(table, 2, 1); o; ++depth) {
        auto* t = static_cast<TBL_Table*>(OBJ_GetNthComponent(o, TBL_TypeKey, 0));
        o = t ? TBL_FindObject(t, 2, 1) : nullptr;
    }
    EXPECT_LE(depth, 5);
    EXPECT_GE(depth, 2);
    // The template's own table holds the list that holds the template: the
    // cycle goes before the fixture releases the list.
    OBJ_RemoveComponent(tmpl, inner);
    inner->Unregister(true);
}

// ---- the table resource ----

class TableResource : public qeltest::WorldDataTest {};

TEST_F(TableResource, ReleaseFreesOnlyAtTheLastReference) {
    Open();
    TBL_ReleaseTableResource(nullptr);
    auto* r = new TBL_TableResource;
    r->shapes.resize(2);
    r->shapes[1].resize(3);
    loa::GetInterface()->Register(0x0A000010, r);
    wor::AddRef(r);
    TBL_ReleaseTableResource(r);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(r), 1);
    EXPECT_EQ(r->shapes[1].size(), 3u) << "still referenced: nothing freed";
    TBL_ReleaseTableResource(r);  // the last: ASan reports a double or missing free
    EXPECT_EQ(loa::GetInterface()->Find(0x0A000010), nullptr);
}

struct ShapeCase {
    const char* what;
    qeltest::Bytes bytes;
    std::vector<size_t> sizes;
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }
};

class ShapeRead : public qeltest::WorldDataTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeRead, ReadsShapesAndNeverMoreThanTheEntryHolds) {
    const ShapeCase& c = GetParam();
    Add(0x0A000020, "s.tbs", c.bytes);
    Open();
    TBL_TableResource* r = nullptr;
    wor::QueueLoad(0x0A000020, nullptr, reinterpret_cast<void**>(&r), TBL_ReadTableResource, "shapes");
    wor::ProcessRequests();
    ASSERT_NE(r, nullptr) << c.what;
    std::vector<size_t> sizes;
    for (const auto& s : r->shapes) sizes.push_back(s.size());
    EXPECT_EQ(sizes, c.sizes) << c.what;
    if (!r->shapes.empty() && !r->shapes[0].empty()) {
        EXPECT_EQ(r->shapes[0][0].boneKey, 2u);
        EXPECT_EQ(r->shapes[0][0].templateNumber, 3u);
        EXPECT_FLOAT_EQ(r->shapes[0][0].offset.m[3][0], 0.5f);
    }
    TBL_ReleaseTableResource(r);
}

typesb::LinkDescription Stored() {
    typesb::LinkDescription d;
    d.bone = 2, d.second = 9, d.templateNumber = 3;
    d.offset[12] = 0.5f;
    return d;
}

qeltest::Bytes Cut(qeltest::Bytes b, size_t cut) { return qeltest::CutPayload(b, cut); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeRead,
    ::testing::Values(
        ShapeCase{"two shapes", typesb::ShapeTableFile({{Stored()}, {Stored(), Stored()}}), {1, 2}},
        ShapeCase{"no shapes", typesb::ShapeTableFile({}), {}},
        ShapeCase{"a shape count beyond the entry", typesb::ShapeTableFile({{Stored()}}, 0xFFFFFFFF), {1}},
        ShapeCase{"a cut description", Cut(typesb::ShapeTableFile({{Stored(), Stored()}}), 8 + 76 + 10), {1}}));

}  // namespace
