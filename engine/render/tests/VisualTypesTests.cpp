/*
 * Checks the visual types through Z3D_VisualManager and the loader service. The first tests walk
 * kTypes, one row for each built-in type, and compare what the manager and a freshly created
 * resource answer with that row. The next ones try name lookup, using small class records handed
 * to a manager directly or left to register themselves. The fixture tests publish a loader and
 * follow reference counts until resources, material lists and bounding boxes are gone. The last
 * test builds materials with distinct flag bits and reads which of them reach the requirements.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "core/com/ClassManager.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/EffectVisual.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MeshListVisual.h"
#include "render/visuals/ParticleVisual.h"
#include "render/visuals/TrailVisual.h"
#include "render/visuals/VisualClass.h"
#include "render/visuals/VisualTypes.h"

namespace {

// What one type must answer. The row's position counts as well: the registration test compares row
// i with class i of the manager and with its typeIndex.
struct TypeRow {
    const char* className;
    const char* displayName;
    uint8_t kind;
    bool aligned;
    uint32_t requirements;  // with no material list
    uint32_t vertexFormat;  // after UpdateVertexFormat, for a resource on its own
    int32_t typeCode;       // -1: the type has none
};

// Kept in registration order, so a type that moves in the registered list must move here too. The
// creation test finds its rows by name and does not depend on the order.
const TypeRow kTypes[] = {
    {"Z3D_geometric", "Geometric visual", 1, true, 0x8000062, 0, -1},
    {"Z3D_ShaftVisual", "Shaft visual", 6, false, 8, 0, 0},
    {"Z3D_TRG", "Trail visual", 0, true, 0x8000062, 59, 10},
    {"Z3D_PARticule", "Particule visual", 0, true, 0x8000062, 1, 8},
    {"Z3D_MeshList", "Mesh list visual", 5, false, 0x8000062, 0x40000, -1},
    {"Z3D_lod", "Lod visual", 2, false, 0x8000062, 1, -1},
    {"Z3D_SpriteList", "Sprite list visual", 0, true, 8, 0, -1},
    {"Z3D_Ocean", "Ocean visual", 0, false, 8, 1, 14},
    {"Z3D_EFFects", "Effect visual", 0, true, 0x8000062, 11, 9},
    {"Z3D_Tolm_Terrain", "Tolm_Terrain visual", 0, false, 0xA00006A, 0, -1},
};

// GetTypeCode is called on the concrete types, so the resource is tried against each type that has
// one. The fallback is -1 and not 0, because 0 is the real code of the shaft visual.
int32_t TypeCodeOf(Z3D_VisualResource* r) {
    if (auto* t = dynamic_cast<Z3D_ShaftVisual*>(r)) return int32_t(t->GetTypeCode());
    if (auto* t = dynamic_cast<Z3D_TRG*>(r)) return int32_t(t->GetTypeCode());
    if (auto* t = dynamic_cast<Z3D_PARticule*>(r)) return int32_t(t->GetTypeCode());
    if (auto* t = dynamic_cast<Z3D_Ocean*>(r)) return int32_t(t->GetTypeCode());
    if (auto* t = dynamic_cast<Z3D_EFFects*>(r)) return int32_t(t->GetTypeCode());
    return -1;
}

TEST(VisualTypes, TheTenTypesRegisterAtStartUpInTheirOrder) {
    Z3D_VisualManager manager;
    // At least ten, not exactly ten: further types may follow the built-in ones, and only the
    // first ten places are fixed here.
    ASSERT_GE(manager.ClassCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        const Z3D_VisualClass* c = manager.Class(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_STREQ(c->GetClassName(), kTypes[i].className) << i;
        EXPECT_STREQ(c->GetDisplayName(), kTypes[i].displayName) << i;
        EXPECT_EQ(c->typeIndex, i);
    }
}

TEST(VisualTypes, EachTypeCreatesItsResourceWithItsKindAndConstantAnswers) {
    Z3D_VisualManager manager;
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.className);
        Z3D_VisualResource* r = manager.CreateResource(row.className);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetClass(), manager.FindClass(row.className));
        EXPECT_EQ(r->kind, row.kind);
        EXPECT_EQ(r->changeCounter, 1);
        EXPECT_EQ(r->GetRequirements(nullptr), row.requirements);
        EXPECT_EQ(r->GetRequirementsForObject(nullptr, nullptr), row.requirements);
        // A value no row expects goes in first. Several rows expect 0, and without this a resource
        // whose UpdateVertexFormat wrote nothing could still pass.
        r->vertexFormat = 0xDEAD;
        r->UpdateVertexFormat();
        EXPECT_EQ(r->vertexFormat, row.vertexFormat);
        EXPECT_EQ(TypeCodeOf(r), row.typeCode);
        // Rows marked aligned must lie on a 16-byte boundary and belong to the allocator service;
        // for the others nothing is asked about the address.
        if (row.aligned) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
            EXPECT_TRUE(mem::GetAllocator().Owns(r)) << "aligned resources come from the allocator service";
        }
        r->Release();  // no loader: the last reference
    }
}

// A null expected name means that both ways in must refuse: FindClass gives no class and
// CreateResource gives no resource.
struct LookupRow {
    const char* name;
    const char* expected;  // class name, or null
};

TEST(VisualTypes, LookupTriesThePrefixedNameFirstThenTheNameAsGiven) {
    Z3D_VisualManager manager;
    const std::string longName(300, 'g');
    // Case does not matter and one prefix at most is added. "geometric" is found as
    // "Z3D_geometric"; "Z3D_geometric" fails with a second prefix and is then found as given;
    // "Z3D_Z3D_geometric" matches neither way, since no prefix is ever taken off. "Particle" is a
    // near miss of the real spelling, and the empty, null and 300-character names must come back
    // as null.
    const LookupRow rows[] = {
        {"geometric", "Z3D_geometric"},
        {"GEOMETRIC", "Z3D_geometric"},
        {"Z3D_geometric", "Z3D_geometric"},
        {"z3d_GeOmEtRiC", "Z3D_geometric"},
        {"trg", "Z3D_TRG"},
        {"tolm_terrain", "Z3D_Tolm_Terrain"},
        {"particule", "Z3D_PARticule"},
        {"Particle", nullptr},
        {"Z3D_", nullptr},
        {"", nullptr},
        {"Z3D_Z3D_geometric", nullptr},
        {longName.c_str(), nullptr},
        {nullptr, nullptr},
    };
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        const Z3D_VisualClass* c = manager.FindClass(row.name);
        if (!row.expected) {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(manager.CreateResource(row.name), nullptr);
        } else {
            ASSERT_NE(c, nullptr);
            EXPECT_STREQ(c->GetClassName(), row.expected);
        }
    }
}

// A class record that only carries a name, for lookups; Create gives nothing. The pointer is kept
// and not copied, so the string must outlive the record. Constructing one also enters it in the
// registered list when there is room, and destroying it takes it out again.
struct NamedClass : Z3D_VisualClass {
    const char* name;
    explicit NamedClass(const char* n) : name(n) {}
    const char* GetClassName() const override { return name; }
    const char* GetDisplayName() const override { return name; }
    Z3D_VisualResource* Create() const override { return nullptr; }
};

TEST(VisualTypes, APrefixedMatchWinsOverAnExactOneListedEarlier) {
    // Made at run time, so they may not all find room in the registered
    // list; the manager below is given them directly.
    NamedClass plain("Custom"), prefixed("Z3D_custom"), other("Other");
    // The null entry is skipped and takes no number: three classes are counted, and prefixed, at
    // array index 3, gets typeIndex 2. "custom" is tried as "Z3D_custom" before it is tried as
    // given, so prefixed wins although plain stands first.
    Z3D_VisualClass* records[] = {&plain, nullptr, &other, &prefixed};
    Z3D_VisualManager manager(records, 4);
    ASSERT_EQ(manager.ClassCount(), 3u);
    EXPECT_EQ(prefixed.typeIndex, 2u);
    EXPECT_EQ(manager.FindClass("custom"), &prefixed);
    EXPECT_EQ(manager.FindClass("z3d_custom"), &prefixed);
    EXPECT_EQ(manager.FindClass("other"), &other) << "the name as given, once the prefixed one is absent";
}

TEST(VisualTypes, LookupNamesAreBoundedTo63CharactersWithThePrefix) {
    // 63 characters in all: found as given and without its prefix.
    const std::string fits = "Z3D_" + std::string(59, 'f');
    // 64 with the prefix: the prefixed lookup name would not fit.
    const std::string bare(60, 'b');
    const std::string tooLong = "Z3D_" + bare;
    // The records point into the strings above, which are declared earlier and so are destroyed
    // later.
    NamedClass fitting(fits.c_str()), overLong(tooLong.c_str()), plainLong(bare.c_str());
    Z3D_VisualClass* records[] = {&fitting, &overLong, &plainLong};
    Z3D_VisualManager manager(records, 3);
    EXPECT_EQ(manager.FindClass(fits.c_str()), &fitting);
    // Without its first four characters the name is 59 long, and the prefix brings it back to
    // exactly 63, the longest that is still looked up.
    EXPECT_EQ(manager.FindClass(fits.c_str() + 4), &fitting);
    EXPECT_EQ(manager.FindClass(tooLong.c_str()), nullptr) << "no lookup name past 63 characters";
    // With the prefix this would be 64 characters, so that try is dropped and not cut short; the
    // 60 characters as given then match plainLong and not overLong.
    EXPECT_EQ(manager.FindClass(bare.c_str()), &plainLong) << "the name as given still fits";
    // The first 63 of these 263 characters are exactly the name of fitting. A lookup that cut long
    // names would find it, so null shows that they are refused.
    const std::string wayOver = fits + std::string(200, 'f');
    EXPECT_EQ(manager.FindClass(wayOver.c_str()), nullptr);
}

TEST(VisualTypes, ATypeRegisteredLaterTakesTheNextNumber) {
    NamedClass first("Z3D_first"), later("Z3D_later");
    Z3D_VisualClass* records[] = {&first};
    Z3D_VisualManager manager(records, 1);
    // A null record is refused and uses up no number, so later still gets 1.
    EXPECT_FALSE(manager.Register(nullptr));
    ASSERT_TRUE(manager.Register(&later));
    EXPECT_EQ(later.typeIndex, 1u);
    EXPECT_EQ(manager.ClassCount(), 2u);
    EXPECT_EQ(manager.FindClass("later"), &later);
}

TEST(VisualTypes, ARecordMadeForAWhileLeavesTheRegisteredListAsItWas) {
    const uint32_t before = Z3D_VisualClassCount();
    // The last record is remembered so that the check after the block can tell that removal left
    // the earlier entries in place, not merely that the count is right again.
    const Z3D_VisualClass* last = before ? Z3D_VisualClassAt(before - 1) : nullptr;
    {
        // The block ends the record's life before the list is read again. While it lives it holds
        // the place at the end, index before.
        NamedClass passing("Z3D_passing");
        ASSERT_EQ(Z3D_VisualClassCount(), before + 1);
        EXPECT_EQ(Z3D_VisualClassAt(before), &passing);
    }
    EXPECT_EQ(Z3D_VisualClassCount(), before);
    EXPECT_EQ(before ? Z3D_VisualClassAt(before - 1) : nullptr, last);
    // One past the last entry reads as null, so the slot of the destroyed record is no longer
    // reachable.
    EXPECT_EQ(Z3D_VisualClassAt(before), nullptr);
    // The manager made from the list then meets only live records.
    Z3D_VisualManager manager;
    EXPECT_EQ(manager.ClassCount(), before);
    EXPECT_EQ(manager.FindClass("passing"), nullptr);
}

// A material list that tells its destruction.
struct CountedList : Z3D_MaterialList {
    // The counter belongs to the test and must outlive the list. Several lists may share one,
    // which then holds their total.
    int* destroyed;
    explicit CountedList(int* d) : destroyed(d) {}
    ~CountedList() override { ++*destroyed; }
};

// Publishes a loader of its own under the name "loa::Interface", so that resources count their
// references through it. The plain VisualTypes tests run without one, and there a single Release
// is the last.
class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LOA_Init());
        ASSERT_TRUE(com::ClassManager::Get().Publish(&loader, "loa::Interface"));
    }
    void TearDown() override {
        // Unpublished while the loader member is still alive, as the fixture's members are
        // destroyed only after TearDown. This also runs when an assertion in SetUp failed.
        com::ClassManager::Get().Unpublish("loa::Interface");
        LOA_Shutdown();
    }
    loa::Implementation loader;
};

using VisualResourceLife = LoaderFixture;

TEST_F(VisualResourceLife, ASharedResourceLivesUntilTheLoadersLastReference) {
    // Boxes are compared with this starting count and not with zero, since others may be alive
    // already.
    const uint32_t boxes = BV_LiveCount(BV_TypeOOBox);
    int listsGone = 0;
    auto* list = new CountedList(&listsGone);
    loader.Register(0x51, list);
    // The manager is a temporary that is gone after this statement; the resource lives on without
    // it.
    Z3D_VisualResource* geometry = Z3D_VisualManager().CreateResource("geometric");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(BV_LiveCount(BV_TypeOOBox), boxes + 1) << "a new geometry takes an oriented box";
    EXPECT_EQ(geometry->SetMaterialList(list), 1u);
    EXPECT_EQ(loader.GetRefCount(list), 2);
    // The list had one reference from Register and one from the geometry. After this only the
    // geometry holds it, so its destruction below can come only from the geometry's end.
    loader.Release(list);  // the loading holder's reference

    loader.Register(0x52, geometry);
    // Register counted one and this makes two, so the first Release leaves the geometry findable
    // and the second ends it.
    loader.AddRef(geometry);  // a second visual object shows it
    geometry->Release();
    EXPECT_EQ(loader.Find(0x52), geometry) << "one holder is left";
    EXPECT_EQ(listsGone, 0);
    geometry->Release();
    EXPECT_EQ(loader.Find(0x52), nullptr);
    EXPECT_EQ(listsGone, 1) << "the last release gives the material list back";
    EXPECT_EQ(BV_LiveCount(BV_TypeOOBox), boxes);
}

TEST_F(VisualResourceLife, TheTerrainIsDestroyedAtItsFirstRelease) {
    int listsGone = 0;
    Z3D_VisualResource* terrain = Z3D_VisualManager().CreateResource("Tolm_Terrain");
    ASSERT_NE(terrain, nullptr);
    loader.Register(0x61, terrain);
    // Two references are counted here, yet a single Release destroys the terrain. The list's
    // counter shows it, as the terrain holds the only claim on that list.
    loader.AddRef(terrain);
    terrain->SetMaterialList(new CountedList(&listsGone));  // unknown to the loader: the resource's alone
    terrain->Release();
    EXPECT_EQ(listsGone, 1) << "the terrain does not share itself through the loader";
    // Register and AddRef left two counts under this address. They are taken off here, after the
    // resource itself has gone.
    loader.Release(terrain);
    loader.Release(terrain);
}

TEST_F(VisualResourceLife, SettingAMaterialListReferencesItAndMovesTheCounterOn) {
    int listsGone = 0;
    auto* first = new CountedList(&listsGone);
    auto* second = new CountedList(&listsGone);
    loader.Register(0x71, first);
    loader.Register(0x72, second);
    Z3D_VisualResource* shaft = Z3D_VisualManager().CreateResource("ShaftVisual");
    ASSERT_NE(shaft, nullptr);
    // The counter starts at 1 and moves only when the list really changes: first gives 2, first
    // again returns 0 and stays at 2, second gives 3. Setting the same list twice must not take
    // another reference either, hence the count of 2 for first.
    EXPECT_EQ(shaft->SetMaterialList(first), 1u);
    EXPECT_EQ(shaft->changeCounter, 2);
    EXPECT_EQ(shaft->SetMaterialList(first), 0u) << "the list held";
    EXPECT_EQ(shaft->changeCounter, 2);
    EXPECT_EQ(loader.GetRefCount(first), 2);
    EXPECT_EQ(shaft->SetMaterialList(second), 1u);
    EXPECT_EQ(shaft->changeCounter, 3);
    EXPECT_EQ(loader.GetRefCount(first), 1) << "the old list is released";
    EXPECT_EQ(loader.GetRefCount(second), 2);
    // The shaft was never registered, so this one Release ends it and gives back its reference to
    // second.
    shaft->Release();
    EXPECT_EQ(loader.GetRefCount(second), 1);
    loader.Release(first);
    loader.Release(second);
    EXPECT_EQ(listsGone, 0) << "the loader's tables only count; their holders free";
    // Releasing through the loader brought both counts to zero without destroying anything, so the
    // test, as the holder, deletes the lists itself.
    delete first;
    delete second;
}

Z3D_MultiMaterial* Flagged(uint32_t flags) {
    auto* m = new Z3D_MultiMaterial;
    m->flagMask = flags;
    return m;
}

TEST(VisualTypes, RequirementsGatherTheMaterialsTheResourceUses) {
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCountEmpty(3));
    // Each material has a bit of its own, so the gathered value tells exactly which slots were
    // read.
    list.Slot(0) = Flagged(0x1);
    list.Slot(1) = Flagged(0x2);
    list.Slot(2) = Flagged(0x4);
    Z3D_MaterialList empty;

    Z3D_geometric geometry;
    EXPECT_EQ(geometry.GetRequirements(&list), Z3D_DefaultRequirements) << "no elements";
    geometry.AddElement(0, 0xFFFF, 0);
    geometry.AddElement(7, 0xFFFF, 0);  // past the list: its last entry
    // 0x1 from slot 0 joined with 0x4 from slot 2, where index 7 ends up in a list of three. Bit
    // 0x2 must be missing, since no element uses slot 1.
    EXPECT_EQ(geometry.GetRequirements(&list), 0x5u);
    EXPECT_EQ(geometry.GetRequirements(&empty), Z3D_DefaultRequirements);
    EXPECT_EQ(geometry.GetRequirements(nullptr), Z3D_DefaultRequirements);

    Z3D_MeshList meshes;
    EXPECT_EQ(meshes.GetRequirements(&list), Z3D_DefaultRequirements) << "no source";
    // The mesh list has no elements of its own here; its requirements and its element count both
    // come from the source geometry.
    meshes.source = &geometry;
    EXPECT_EQ(meshes.GetRequirements(&list), 0x5u);
    EXPECT_EQ(meshes.GetRequirementsForObject(&list, nullptr), 0x5u);
    EXPECT_EQ(meshes.GetElementCount(), 2u);

    Z3D_lod lod;
    EXPECT_EQ(lod.GetRequirements(&list), Z3D_DefaultRequirements) << "no selected level";
    lod.levels[1] = &geometry;
    lod.selected = 1;
    EXPECT_EQ(lod.GetRequirements(&list), 0x5u);
    EXPECT_EQ(lod.GetLevelForObject(nullptr), &geometry);
    // The geometry is a local of this test, so the level is emptied before lod is destroyed.
    lod.levels[1] = nullptr;

    Z3D_TRG trail;
    EXPECT_EQ(trail.GetRequirements(&list), Z3D_DefaultRequirements) << "its own list, not the one passed";
}

}  // namespace
