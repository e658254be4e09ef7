// The object-table engine type: shapes from templates, script links, the
// placement at the bones, and the table resource's release.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "anim/animation/ObjectList.h"
#include "object_test_support.h"
#include "testing/EngineTypeBuilders.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/scene/SkinModifier.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "testing/WorldTestKit.h"
#include "world/MdfLoad.h"
#include "world/ObjectTable.h"
#include "world/WorldServices.h"

namespace {

using namespace objtest;
using mth::Vector3;

// A skeleton component with bones by key and their global transforms.
class FakeSkeleton : public MDF {
public:
    // This type key marks the component as a skeleton. The first test only adds it to the object
    // and expects Reinit to fill in the table's skeleton pointer from there.
    FakeSkeleton() { typeKey = TBL_SkeletonTypeKey; }
    // A copy is refused by default, so an object built from a template carries no skeleton unless
    // the test sets clonable. The copy takes the bones but not the attached list, and hasData goes
    // back to its default of true.
    MDF* Clone(void* newOwner, uint32_t, MDF*) override {
        if (!clonable) return nullptr;
        auto* c = new FakeSkeleton;
        MDF_CopyBase(this, newOwner, c);
        c->bones = bones;
        return c;
    }
    bool clonable = false;
    // Ordered by bone key. The access functions below use the same number as the bone index, so
    // key 5 is also index 5.
    std::map<uint32_t, mth::Transform> bones;
    bool hasData = true;
    std::vector<OBJ*> attached;
};

// The lookup gives the key itself as index, or -1 for a bone that is not there: 5 gives 5, 99
// gives -1. The transform function uses at(), which throws for an absent bone, so a caller must
// have dropped -1 before asking for a transform.
const TBL_SkeletonAccess kAccess = {
    [](MDF* s) { return static_cast<FakeSkeleton*>(s)->hasData; },
    [](MDF* s, uint32_t key) -> int32_t { return static_cast<FakeSkeleton*>(s)->bones.count(key) ? int32_t(key) : -1; },
    [](MDF* s, int32_t bone, mth::Transform& out) { out = static_cast<FakeSkeleton*>(s)->bones.at(uint32_t(bone)); },
    [](MDF* s, OBJ* o) { static_cast<FakeSkeleton*>(s)->attached.push_back(o); },
    [](MDF*, int32_t channel, uint32_t& key) {
        // Each channel maps to the bone key of the same number and the call reports success, even
        // for channels without a bone. Whether the bone exists is left to the lookup above.
        key = uint32_t(channel);
        return true;
    },
};

// One head object at the origin carries a skeleton with bones 2 and 5 and an object table with a
// single template. The shape list starts empty: each test adds the shapes it needs, then calls
// Reinit, or sets the skeleton pointer itself and calls the build functions directly.
class Table : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // Only the address is handed over, which is fine for a constant that lives as long as the
        // program. It is installed before the skeleton and the table are added to the head.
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
        // Runs parallel to the objects: object 0 has number 3. A description with template number
        // 3 therefore finds tmpl, while 8 finds nothing.
        table->templates->entryWords = {3};
        table->table = new TBL_TableResource;
    }
    // The base class goes first, so its teardown still runs with the access functions installed.
    // The pointer is cleared last and does not carry over into a later test.
    void TearDown() override {
        ObjectTest::TearDown();
        TBL_SetSkeletonAccess(nullptr);
    }
    // Shapes are numbered from 1 in the order of these calls, with 0 for none. The first call
    // makes shape 1, which currentShape reports as index 0.
    void Shape(std::vector<TBL_LinkDescription> links) { table->table->shapes.push_back(std::move(links)); }
    static TBL_LinkDescription Desc(uint32_t bone, uint32_t second, uint32_t templateNumber = 3) {
        TBL_LinkDescription d;
        d.boneKey = bone;
        d.secondKey = second;
        d.templateNumber = templateNumber;
        return d;
    }
    // The transform is brought up to date before it is read, as a bound object's position depends
    // on its bone and may be stale after a build or a new link.
    static Vector3 Pos(OBJ* o) {
        OBJ_UpdateTransform(o);
        return o->Current().position;
    }
    // Counts the objects a shape created. Links made by TBL_LinkObject have a nonzero linked field
    // and are left out, so tests that mix both kinds can tell them apart.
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
    // Bone 2 stands at (1, 2, 3), so with this offset the object is expected at (2, 2, 3). The
    // object at bone 5 has no offset and must land on the bone itself, at z 7.
    d.offset.SetTranslation({1, 0, 0});
    // Only the first two descriptions can be built. Bone 99 is not in the skeleton, the fourth
    // names no template, and number 8 is not in the template list.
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
    // Both bits are required together, and the mask keeps other status bits from mattering.
    // TableBound is also set on script-linked objects, as the removal test shows when it expects
    // the bit to be cleared.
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
    // Link ids are reported only for objects that a script linked. The bone key lookup above
    // answers for created objects as well.
    EXPECT_EQ(TBL_GetLinkIdOfObject(table, a), -1) << "created, not linked";
}

TEST_F(Table, ShapeNumbersBeyondTheTableBuildNothing) {
    Shape({Desc(2, 1)});
    // Reinit is not called before the first build, so the skeleton it would have found is set by
    // hand.
    table->skeleton = skeleton;
    TBL_BuildShape(table, 1);
    ASSERT_EQ(Created(), 1u);
    // With one shape, 2 is the first number past the end. The two large values would turn into a
    // negative or wrapped index if the check were made on a signed number or after adding to it.
    // Each refused call must leave the object of shape 1 standing.
    for (uint32_t n : {2u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        TBL_BuildShape(table, n);
        EXPECT_EQ(Created(), 1u) << n;
        EXPECT_EQ(table->currentShape, 0) << n;
    }
    // Unlike a refused TBL_BuildShape, Reinit also drops what was built before, so the object of
    // shape 1 is gone here even though no new shape takes its place.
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
    // Building the same shape again must not pile up objects: the count stays at two because the
    // earlier created ones are replaced.
    TBL_BuildShape(table, 1);
    EXPECT_EQ(Created(), 2u);
    EXPECT_EQ(TBL_GetLinkIdOfObject(table, prop), 0) << "the script link keeps its id";
    // The script link took id 0, the first build 1 and 2, and the second build 3 and 4. Ids are
    // not reused when created objects go, so an id held by a script cannot come to mean another
    // object.
    for (const auto& [id, l] : table->links) {
        if (!l.linked) {
            EXPECT_GE(id, 3u) << "new links take ids after the last one given";
        }
    }
    EXPECT_FLOAT_EQ(Pos(prop).z, 7.0f) << "linked objects follow their bone too";
    // Shape 0 removes the created objects and sets the current index to -1. The script link is the
    // one entry left in the table.
    TBL_BuildShape(table, 0);
    EXPECT_EQ(table->currentShape, -1);
    EXPECT_EQ(Created(), 0u);
    EXPECT_EQ(table->links.size(), 1u);
}

TEST_F(Table, ALinkWithoutBoneLeavesItsObjectWhereItIs) {
    table->skeleton = skeleton;
    OBJ* prop = Make({4, 4, 4});
    // The skeleton has no bone 77. The link is made all the same, and placing it must skip the
    // object instead of moving it to the origin.
    TBL_LinkObject(table, 77, prop);
    TBL_PlaceLinks(table);
    EXPECT_FLOAT_EQ(Pos(prop).x, 4.0f);
    OBJ* stranger = Make();
    EXPECT_EQ(TBL_GetBoneKeyOfObject(table, stranger), TBL_NoBone);
}

TEST_F(Table, ADestroyedObjectLeavesTheTable) {
    table->skeleton = skeleton;
    Shape({Desc(2, 1)});
    // Both kinds of link must go when their object is destroyed. The linked pass has to leave the
    // table empty, since the created pass then expects exactly one link and takes its object from
    // the first map entry.
    for (bool linked : {true, false}) {
        OBJ* o = nullptr;
        if (linked) {
            o = Make();
            TBL_LinkObject(table, 2, o);
            Forget(o);
        } else {
            TBL_BuildShape(table, 1);
            ASSERT_EQ(table->links.size(), 1u);
            o = table->links.begin()->second.object;
        }
        OBJ_Destroy(o, false, true);
        EXPECT_TRUE(table->links.empty()) << (linked ? "linked" : "created");
        TBL_PlaceLinks(table);  // nothing left that points at the freed record
    }
    OBJ* again = Make();
    TBL_LinkObject(table, 2, again);
    TBL_RemoveLink(table, 12345);
    EXPECT_EQ(table->links.size(), 1u) << "an unknown id removes nothing";
    // Unlinking does not destroy the object: it is still read afterwards, with its link pointer
    // cleared and its bound bit off.
    TBL_RemoveLinkedObjects(table);
    EXPECT_TRUE(table->links.empty());
    EXPECT_EQ(again->link, nullptr);
    EXPECT_FALSE(again->status & OBJ_S_TableBound);
}

// A table-bound object whose geometry a skin deforms takes, at a refresh,
// its geometry's box moved by the skin's bind matrix of its bone; another
// bone, or an object that is not bound, keeps the box it had.
TEST_F(Table, ASkinnedBoundObjectsBoxFollowsItsSkinBone) {
    struct Row {
        const char* what;
        uint32_t boneKey;  // 0: not linked
        float x;           // the box's centre on x after the refresh
    } rows[] = {{"bone 3, the skin's second entry", 3, 10.0f},
                {"a bone the skin does not use", 7, 0.0f},
                {"not bound", 0, 0.0f}};
    table->flags |= MDF_ApplyActive;
    for (const Row& r : rows) {
        OBJ* o = Make();
        TestComp* c = Attach(o, 41, "visual");
        if (r.boneKey) TBL_LinkObject(table, r.boneKey, o);
        auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        ASSERT_NE(g, nullptr);
        g->boundingVolume = BV_NewOOBox({-1, -1, -1}, {1, 1, 1});
        auto* skin = new Z3D_SkinModifier;
        skin->palette = new Z3D_SkinBindPalette;
        ASSERT_TRUE(skin->palette->Allocate(2));
        // Entry 1 holds 2 and has to match bone key 3, so palette indices are one lower than bone
        // keys. Key 7 would need a 6, which is not there.
        skin->palette->indices[1] = 2;
        // Row 3 of the matrix is the translation. The geometry's box runs from -1 to 1, so its
        // centre moves from 0 to 10 on x while its width stays 2.
        skin->palette->bind[1].m[3][0] = 10.0f;
        g->AppendModifier(skin);
        // The bone key is added so that each row registers its geometry under a key of its own:
        // 0x0F0019C3, 0x0F0019C7 and 0x0F0019C0.
        loa::GetInterface()->Register(0x0F0019C0 + r.boneKey, g);
        Z3D_GeometricObject visual;
        visual.SetGeometry(g);
        visual.SetBoundingVolume(g->boundingVolume);
        // The refresh goes to the object's own component, not to the table, so the new box has to
        // come by way of the object's binding.
        MDF_SyncRenderInstance(c, MDF_SyncRefresh, &visual);
        ASSERT_NE(visual.boundingVolume, nullptr) << r.what;
        mth::Box box;
        visual.boundingVolume->GetBox(box);
        EXPECT_NEAR(box.centre.x, r.x, 1e-5f) << r.what;
        EXPECT_NEAR(box.maximum.x - box.minimum.x, 2.0f, 1e-5f) << r.what;
        // The box must be worked out from the geometry's each time. Starting from the visual's
        // current box would put the centre at 20 on this second call.
        MDF_SyncRenderInstance(c, MDF_SyncRefresh, &visual);
        visual.boundingVolume->GetBox(box);
        EXPECT_NEAR(box.centre.x, r.x, 1e-5f) << r.what << ": a second refresh moves it no further";
        if (r.boneKey) TBL_UnbindObject(o);
        // The visual lives on until the end of the loop body, so it lets go of the geometry before
        // the test gives up its own reference.
        visual.SetGeometry(nullptr);
        g->Release();
    }
}

TEST_F(Table, BoundsOfScriptLinksOnlyStayEmpty) {
    table->skeleton = skeleton;
    BoundingBoxData box;
    EXPECT_FALSE(table->GetLocalBoundingVolume(&box)) << "no links";
    // A script link adds nothing to the table's bounds, although its object follows the bone. Only
    // the created object further down makes the call succeed and fill the box.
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
    // The clone has taken over startShape 1 but builds its links only now, on the skeleton of its
    // new owner. That is why sk was given the same bones beforehand.
    copy->Reinit();
    EXPECT_EQ(copy->links.size(), 1u);
}

TEST_F(Table, ATemplateCarryingItsOwnTableBuildsALimitedDepth) {
    Shape({Desc(2, 1)});
    // The template carries a skeleton and a table of the same shapes, so
    // each created object builds the shape again.
    OBJ* tmpl = table->templates->objects[0];
    auto* sk = new FakeSkeleton;
    // Without this the skeleton's Clone returns null. The created objects would then have no bone
    // 2 to build on and the nesting would end at the first one.
    sk->clonable = true;
    sk->bones = skeleton->bones;
    ASSERT_TRUE(OBJ_AddComponent(tmpl, sk));
    loa::GetInterface()->Register(0x0A000031, table->templates);
    loa::GetInterface()->Register(0x0A000032, table->table);
    // The table is cloned while its own startShape is still unset, so the inner table gets its
    // start shape separately on the next line.
    auto* inner = static_cast<TBL_Table*>(table->Clone(tmpl, 1, nullptr));
    inner->startShape = 1;
    ASSERT_TRUE(OBJ_AddComponent(tmpl, inner));
    table->startShape = 1;
    table->Reinit();
    ASSERT_EQ(Created(), 1u);
    int depth = 1;
    // Starts at 1 and adds one for each object found, going down through the table each object
    // carries. The bounds below, 2 to 5, therefore stand for one to four nested objects. Without a
    // limit in the build, Reinit would never come back.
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
    // This makes two references. The first release leaves one and the shapes must still be
    // readable; the second frees the resource, so the last check asks the loader by key and no
    // longer touches r.
    wor::AddRef(r);
    TBL_ReleaseTableResource(r);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(r), 1);
    EXPECT_EQ(r->shapes[1].size(), 3u) << "still referenced: nothing freed";
    TBL_ReleaseTableResource(r);  // the last: ASan reports a double or missing free
    EXPECT_EQ(loa::GetInterface()->Find(0x0A000010), nullptr);
}

// ---- the stored forms ----

using typesb::ShapeEntry;
using typesb::ShapeTableLayout;

// An entry whose every field shows where it was read from: a second key
// wider than 16 bits, a quarter turn about z and a position.
ShapeEntry StoredEntry(uint32_t n) {
    ShapeEntry e;
    e.bone = 0x100 + n, e.second = 0x12340 + n, e.object = 0x30 + n;
    // Elements 2 and 3 are z and w of a quaternion. The sine and cosine of 45 degrees are both
    // about 0.7071, which gives a turn of 90 degrees.
    e.rotation[2] = e.rotation[3] = std::sqrt(0.5f);
    e.position[0] = 1.0f, e.position[1] = 2.0f, e.position[2] = float(n);
    return e;
}

// What data version v keeps of StoredEntry(n).
void ExpectEntry(const TBL_LinkDescription& d, uint32_t n, uint32_t v, const std::string& where) {
    EXPECT_EQ(d.boneKey, 0x100 + n) << where;
    // Version 7 keeps only the low 16 bits, so 0x12340 comes back as 0x2340. From version 8 on the
    // whole key is kept, and before 7 there is none and the field reads 0.
    EXPECT_EQ(d.secondKey, v == 7 ? uint32_t(0x2340 + n) : v >= 8 ? 0x12340 + n : 0u) << where;
    EXPECT_EQ(d.templateNumber, 0x30 + n) << where;
    mth::Matrix4 expected = mth::Matrix4::Identity();
    // Older versions store no placement, so their offset must stay the identity.
    if (v >= 5) {
        expected.m[0][0] = expected.m[1][1] = 0.0f;
        expected.m[0][1] = 1.0f, expected.m[1][0] = -1.0f;  // x turns into y
        expected.SetTranslation({1.0f, 2.0f, float(n)});
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(d.offset.m[r][c], expected.m[r][c], 1e-6f) << where << " " << r << c;
}

ShapeTableLayout ThreeShapes(uint32_t v, bool bigEndian) {
    ShapeTableLayout t;
    t.headerVersion = v;
    t.bigEndian = bigEndian;
    // Bit 0 is set on purpose: the reader has to clear it, giving 0x8002, and keep the other bits.
    t.flags = 0x8003;
    // The empty shape stands between two filled ones, so a reader that loses its place on a shape
    // without entries gets the last one wrong.
    t.shapes = {{"first", {StoredEntry(0), StoredEntry(1)}}, {"empty", {}}, {"last", {StoredEntry(2)}}};
    return t;
}

// The shapes of a whole resource file, read in the given byte order.
bool ReadShapes(const qeltest::Bytes& file, bool bigEndian, TBL_TableResource& out) {
    MemoryStream stream(file.data(), uint32_t(file.size()));
    StreamReader reader(&stream, bigEndian);
    ResourceHeader header;
    // The header comes first, as it moves the reader to the payload and carries the version that
    // the shapes are read by. If it fails, the shapes are not tried.
    return header.Read(reader) != 0 && TBL_ReadShapes(reader, header, out);
}

std::string VersionText(uint32_t v, bool bigEndian) {
    std::string s = "version ";
    s += std::to_string(v);
    if (bigEndian) s += " big-endian";
    return s;
}

TEST(ShapeTableRead, EachVersionReadsItsOwnFieldsInEitherByteOrder) {
    for (uint32_t v = 0; v <= 9; ++v) {
        for (bool bigEndian : {false, true}) {
            const std::string where = VersionText(v, bigEndian);
            TBL_TableResource r;
            ASSERT_TRUE(ReadShapes(typesb::ShapeTableFile(ThreeShapes(v, bigEndian)), bigEndian, r)) << where;
            EXPECT_EQ(r.version, v) << where;
            EXPECT_EQ(r.flags, 0x8002) << where << ": the resolved bit starts clear";
            ASSERT_EQ(r.shapes.size(), 3u) << where;
            ASSERT_EQ(r.shapes[0].size(), 2u) << where;
            EXPECT_TRUE(r.shapes[1].empty()) << where;
            ASSERT_EQ(r.shapes[2].size(), 1u) << where;
            ExpectEntry(r.shapes[0][0], 0, v, where);
            ExpectEntry(r.shapes[0][1], 1, v, where);
            ExpectEntry(r.shapes[2][0], 2, v, where);
        }
    }
}

// The fixtures' own sizes, counted from the stored description: the head
// of a shape and an entry of each data version, in bytes.
TEST(ShapeTableRead, TheFixturesHaveTheStoredSizesOfEachVersion) {
    const uint32_t entry[10] = {12, 12, 12, 12, 14, 42, 38, 38, 40, 40};
    for (uint32_t v = 0; v <= 9; ++v) {
        // Versions 1 to 5 have two more bytes in each shape head. For version 5 the payload is 4 +
        // 3 * 70 + 3 * 42 = 340 bytes, and for version 8 it is 4 + 3 * 68 + 3 * 40 = 328.
        const uint32_t head = v >= 1 && v <= 5 ? 70 : 68;
        EXPECT_EQ(qeltest::PayloadSize(typesb::ShapeTableFile(ThreeShapes(v, false))), 4 + 3 * head + 3 * entry[v])
            << v;
    }
}

// Old data marks an inline version in the count word; from version 8 on
// that word is only a count.
TEST(ShapeTableRead, TheCountWordCarriesTheVersionOfOldDataOnly) {
    struct Case {
        uint32_t header;
        uint16_t stored;
        bool read;
    } cases[] = {{0, 8, true}, {1, 7, true}, {7, 5, true}, {4, 2, true}, {8, 5, false}, {9, 7, false}};
    // A marked version wins over the header's, whether it is higher, as with 0 marked 8, or lower,
    // as with 7 marked 5. The entries are then checked against the marked version.
    for (const Case& c : cases) {
        for (bool bigEndian : {false, true}) {
            ShapeTableLayout t = ThreeShapes(c.header, bigEndian);
            t.escape = true;
            t.inlineVersion = c.stored;
            TBL_TableResource r;
            const std::string where = VersionText(c.header, bigEndian) + " marked " + std::to_string(c.stored);
            // From version 8 on the mark is taken as a plain count of 49374 shapes, far more than
            // the file holds, so the read must fail.
            ASSERT_EQ(ReadShapes(typesb::ShapeTableFile(t), bigEndian, r), c.read)
                << where << (c.read ? "" : ": 0xC0DE shapes are not there");
            if (!c.read) continue;
            EXPECT_EQ(r.version, c.stored) << where;
            ASSERT_EQ(r.shapes.size(), 3u) << where;
            ExpectEntry(r.shapes[0][1], 1, c.stored, where);
        }
    }
}

TEST(ShapeTableRead, ACutPayloadOrACountBeyondItIsRefused) {
    // These versions cover both head sizes and each entry size in the table above: 12, 14, 42, 38
    // and 40 bytes.
    for (uint32_t v : {0u, 2u, 4u, 5u, 7u, 8u}) {
        const qeltest::Bytes file = typesb::ShapeTableFile(ThreeShapes(v, false));
        const size_t size = qeltest::PayloadSize(file);
        for (size_t cut = 0; cut < size; ++cut) {
            TBL_TableResource r;
            EXPECT_FALSE(ReadShapes(qeltest::CutPayload(file, cut), false, r)) << v << " cut at " << cut;
        }
        ShapeTableLayout shapes = ThreeShapes(v, false);
        shapes.storedShapes = 0xFFFF;
        ShapeTableLayout entries = ThreeShapes(v, false);
        // The last shape claims one entry more than it has, so the read runs off the end of the
        // payload. In an earlier shape the extra entry would be taken from the bytes of the next
        // one.
        entries.shapes[2].storedCount = 2;
        ShapeTableLayout huge = ThreeShapes(v, false);
        // Multiplied by any of the entry sizes this count passes 32 bits, so a size check must not
        // rely on a 32-bit product.
        huge.shapes[0].storedCount = 0xFFFFFFFF;
        for (const ShapeTableLayout* t : {&shapes, &entries, &huge}) {
            TBL_TableResource r;
            EXPECT_FALSE(ReadShapes(typesb::ShapeTableFile(*t), false, r)) << v;
        }
    }
}

class TableResourceLoad : public qeltest::WorldDataTest {
protected:
    static TBL_TableResource* Load(uint32_t key) { return ReadNow<TBL_TableResource>(key, TBL_ReadTableResource); }
};

TEST_F(TableResourceLoad, TheLoaderKeepsWholeTablesAndRefusesCutOnesWithALine) {
    const qeltest::Bytes file = typesb::ShapeTableFile(ThreeShapes(6, false));
    Add(0x0A000020, "whole.tbs", file);
    // Only the last payload byte is missing, so everything up to the final entry still reads well
    // and the table must be refused as a whole.
    Add(0x0A000021, "cut.tbs", qeltest::CutPayload(file, qeltest::PayloadSize(file) - 1));
    Open();
    TBL_TableResource* whole = Load(0x0A000020);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->version, 6u);
    ASSERT_EQ(whole->shapes.size(), 3u);
    ExpectEntry(whole->shapes[2][0], 2, 6, "loaded");
    TBL_ReleaseTableResource(whole);
    ::testing::internal::CaptureStderr();
    // The capture spans this one load, so the message with the key can only come from the cut
    // table.
    EXPECT_EQ(Load(0x0A000021), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[TBL] Shape table $k0A000021"), std::string::npos);
}

// The table component: four words behind the common header.
TEST_F(TableResourceLoad, TheComponentReadsItsFourWordsInEitherByteOrderAndRefusesFewer) {
    for (bool bigEndian : {false, true})
        Add(qeltest::ComponentKey(bigEndian ? 2 : 1), "t.tbl",
            typesb::TableComponentFile(0x03000005, 0x06000007, 0x01020304, 0x0A0B0C0D, bigEndian));
    const qeltest::Bytes whole = typesb::TableComponentFile(0x03000005, 0x06000007, 1, 0);
    // The keys come out as 18, 22 and 30, clear of the whole components at 1 and 2.
    for (size_t cut : {8u, 12u, 20u})
        Add(qeltest::ComponentKey(10 + uint32_t(cut)), "cut.tbl", qeltest::CutPayload(whole, cut));
    Open();
    for (bool bigEndian : {false, true}) {
        TBL_Table t;
        StreamReader reader;
        ResourceHeader header;
        // A successful header load leaves the reader open for the fields that follow, so
        // MDF_LoadClose comes only after TBL_ReadFields.
        ASSERT_TRUE(MDF_LoadHeader(&t, qeltest::ComponentKey(bigEndian ? 2 : 1), reader, header, bigEndian));
        TBL_StoredKeys keys;
        ASSERT_TRUE(TBL_ReadFields(&t, reader, header, keys)) << bigEndian;
        MDF_LoadClose(reader);
        EXPECT_EQ(keys.templates, 0x03000005u) << bigEndian;
        EXPECT_EQ(keys.shapes, 0x06000007u) << bigEndian;
        // The four bytes all differ, so a word read in the wrong order would show up as
        // 0x04030201.
        EXPECT_EQ(t.startShape, 0x01020304u) << bigEndian;
        EXPECT_EQ(t.skeletonIndex, 0x0A0B0C0Du) << bigEndian;
    }
    for (size_t cut : {8u, 12u, 20u}) {
        ::testing::internal::CaptureStderr();
        // This goes through the complete read function, where a short file must give no component
        // at all and not one with some fields left at their defaults.
        MDF* m = ReadNow<MDF>(qeltest::ComponentKey(10 + uint32_t(cut)), TBL_Read);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m, nullptr) << cut;
        EXPECT_NE(log.find("[TBL] Object table"), std::string::npos) << cut;
    }
}

}  // namespace
