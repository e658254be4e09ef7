// Local and global gizmos: the stored layouts of every version, resolution,
// the palette update and copies.

#include <gtest/gtest.h>

#include <ostream>

#include "object_test_support.h"
#include "render/visuals/BonePalette.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/Gizmo.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;
using typesb::GizmoEntry;
using typesb::LocalGizmoLayout;

// One stored layout and what reading it must give; shared is the expected value of the list's flag
// of that name.
struct GizmoCase {
    const char* what;
    LocalGizmoLayout layout;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // {key, slot}
    uint32_t shared;
    friend void PrintTo(const GizmoCase& c, std::ostream* os) { *os << c.what; }
};

class GizmoRead : public WorldDataTest, public ::testing::WithParamInterface<GizmoCase> {
protected:
    template <typename T>
    T* Load(uint32_t key, loa::LoadCallback reader) {
        MDF* m = nullptr;
        // The loader writes the result through the address of m, so m stays null when the reader
        // refuses the resource. The cast below does not check the type: T has to be the one the
        // given reader creates.
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), reader, "gizmo");
        wor::ProcessRequests();
        return static_cast<T*>(m);
    }
};

TEST_P(GizmoRead, EveryVersionGivesTheReferenceAndTheEntries) {
    const GizmoCase& c = GetParam();
    Add(ComponentKey(1), "l.lg", typesb::LocalGizmoFile(c.layout));
    // Added for every case, though only the shared-list case names it.
    Add(ComponentKey(2), "shared.glst", typesb::GizmoListFile({{ObjectKey(7), 1}, {ObjectKey(8), 2}}));
    Open();
    auto* g = Load<LG_LocalGizmo>(ComponentKey(1), LG_Read);
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->referenceKey, c.layout.referenceKey) << c.what;
    ASSERT_NE(g->list, nullptr) << c.what;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const LG_Entry& e : g->list->entries) got.emplace_back(e.key, e.slot);
    EXPECT_EQ(got, c.entries) << c.what;
    EXPECT_EQ(g->list->shared, c.shared) << c.what;
    g->Unregister(true);
}

// stored replaces the count written to the file, and -1 leaves the true one. The 64-bit type keeps
// a stored count of 0xFFFFFFFF distinct from -1.
LocalGizmoLayout Lg(uint16_t v, std::vector<GizmoEntry> entries, int64_t stored = -1) {
    LocalGizmoLayout g;
    g.headerVersion = v;
    g.referenceKey = ObjectKey(3);
    g.entries = std::move(entries);
    g.storedCount = stored;
    return g;
}
// The header says version 0, and a marker in the data then announces the version in v.
LocalGizmoLayout Marked(uint32_t v, std::vector<GizmoEntry> entries) {
    LocalGizmoLayout g = Lg(0, std::move(entries));
    g.oldMarker = true;
    g.markedVersion = v;
    return g;
}
// Has no entries of its own; they come from the resource that listKey names.
LocalGizmoLayout SharedList() {
    LocalGizmoLayout g = Lg(3, {});
    g.listKey = ComponentKey(2);
    return g;
}

const std::vector<GizmoEntry> kTwo = {{ObjectKey(1), 5}, {ObjectKey(2), 300}};
// Slot 300 comes back unchanged: reading does not limit slots, that happens when the palette is
// built.
const std::vector<std::pair<uint32_t, uint32_t>> kTwoRead = {{ObjectKey(1), 5}, {ObjectKey(2), 300}};

// In the last two cases the stored count exceeds the records: 0xFFFFFFFF with two records gives
// two entries, 1000 with one record gives one. The count is thus limited by the data and does not
// make the resource fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, GizmoRead,
    ::testing::Values(GizmoCase{"version 0", Lg(0, kTwo), kTwoRead, 0},
                      GizmoCase{"version 1", Lg(1, kTwo), kTwoRead, 0},
                      GizmoCase{"version 2", Lg(2, kTwo), kTwoRead, 0},
                      GizmoCase{"version 0 announcing version 2", Marked(2, kTwo), kTwoRead, 0},
                      GizmoCase{"version 0 announcing version 0", Marked(0, kTwo), kTwoRead, 0},
                      GizmoCase{"version 3, embedded list", Lg(3, kTwo), kTwoRead, 0},
                      GizmoCase{"version 3, shared list", SharedList(), {{ObjectKey(7), 1}, {ObjectKey(8), 2}}, 1},
                      GizmoCase{"a count of every bit", Lg(2, kTwo, 0xFFFFFFFF), kTwoRead, 0},
                      GizmoCase{
                          "a count beyond the records", Lg(0, {{ObjectKey(1), 5}}, 1000), {{ObjectKey(1), 5}}, 0}));

// A plain TEST_F on the parameterised fixture: it has no parameter, so it must not call GetParam.
TEST_F(GizmoRead, GlobalGizmoCarriesItsNumberAndDamagedResourcesGiveNone) {
    Add(ComponentKey(1), "g.gg", typesb::GlobalGizmoFile(-12));
    // A resource without any content, offered to both readers below; each has to give null.
    Add(ComponentKey(2), "empty.gg", ResourceBuilder().Build());
    Open();
    auto* g = Load<GG_GlobalGizmo>(ComponentKey(1), GG_Read);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->number, -12);
    auto* copy = static_cast<GG_GlobalGizmo*>(g->Clone(nullptr, 0, nullptr));
    EXPECT_EQ(copy->number, -12);
    copy->Unregister(true);
    g->Unregister(true);
    // A gizmo that was never read has -1, so the -12 above can only come from the data and the
    // copy from its source.
    EXPECT_EQ(GG_GlobalGizmo().number, -1);
    EXPECT_EQ(Load<GG_GlobalGizmo>(ComponentKey(2), GG_Read), nullptr);
    EXPECT_EQ(Load<LG_LocalGizmo>(ComponentKey(2), LG_Read), nullptr);
}

// ---- resolution and the palette ----

class PaletteProbe : public MDF {
public:
    PaletteProbe() { typeKey = 40; }
    void SetSkinPalette(Z3D_BonePalette* p) override {
        palette = p;
        ++calls;
    }
    Z3D_BonePalette* palette = nullptr;
    // Tells a component that was never called from one that was handed a null palette.
    int calls = 0;
};

class Gizmo : public objtest::ObjectTest {
protected:
    LG_LocalGizmo* Attach(OBJ* o, std::vector<LG_Entry> entries, bool shared = false) {
        auto* g = new LG_LocalGizmo;
        g->owner = o;
        g->list = new LG_GizmoList;
        g->list->entries = std::move(entries);
        g->list->shared = shared ? 1 : 0;
        // The entries bring their object pointers along with key 0, so the list is marked resolved
        // and OnLoaded does not look up keys.
        g->list->flags = LG_ListResolved;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(OBJ_AddComponent(o, g));
        return g;
    }
};

// The order of attachment matters here: one probe goes on before the gizmo and one after it, and
// only the second may receive the palette.
TEST_F(Gizmo, PaletteHoldsBonesRelativeToTheReferenceAndGoesOnlyToLaterComponents) {
    OBJ* owner = Make({10, 0, 0});
    OBJ* bone = Make({12, 3, 0});
    auto* before = new PaletteProbe;
    ASSERT_TRUE(OBJ_AddComponent(owner, before));
    LG_LocalGizmo* g = Attach(owner, {{0, bone, 300}, {0, owner, 7}});
    auto* after = new PaletteProbe;
    ASSERT_TRUE(OBJ_AddComponent(owner, after));
    g->OnLoaded();
    EXPECT_EQ(g->list->entries[1].object, nullptr) << "the owner is no bone of its own";
    ASSERT_NE(g->palette, nullptr);
    // The owner's entry has lost its object but keeps its matrix, so the indices still match the
    // list: slot 7 maps to matrix 1. Slots that no entry names hold 0xFF.
    EXPECT_EQ(g->palette->matrices.size(), 2u);
    EXPECT_EQ(g->palette->indexMap[0], 0) << "a slot beyond 255 maps to slot 0";
    EXPECT_EQ(g->palette->indexMap[7], 1);
    EXPECT_EQ(g->palette->indexMap[8], 0xFF);
    EXPECT_EQ(g->palette->wordA, 3);

    g->PostUpdate();
    EXPECT_EQ(g->list->entries[0].slot, 0u) << "rewritten by the first update";
    // No reference was set, so the owner at x 10 serves as one: the bone at (12, 3, 0) comes out
    // at (2, 3, 0).
    EXPECT_FLOAT_EQ(g->palette->matrices[0].m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(g->palette->matrices[0].m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(g->palette->matrices[0].m[3][3], 1.0f);
    EXPECT_EQ(after->palette, g->palette);
    EXPECT_EQ(before->calls, 0) << "components before the gizmo never receive its palette";

    OBJ* other = Make();
    auto* copy = static_cast<LG_LocalGizmo*>(g->Clone(other, 1, nullptr));
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    ASSERT_NE(copy->list, nullptr);
    EXPECT_NE(copy->list, g->list) << "an owned list is copied";
    EXPECT_EQ(copy->list->entries.size(), 2u);
    // The palette is not copied with the list; a clone has none until it is loaded itself.
    EXPECT_EQ(copy->palette, nullptr);
    copy->PostUpdate();  // no palette: nothing to do

    after->palette = g->palette;
    // An address that must not be followed. This probe leaves first, so the gizmo's removal has to
    // work without it.
    before->palette = reinterpret_cast<Z3D_BonePalette*>(0x10);
    OBJ_RemoveComponent(owner, before);  // the owner's teardown order: the front component goes first
    OBJ_DeleteComponent(before);
    OBJ_RemoveComponent(owner, g);
    OBJ_DeleteComponent(g);
    EXPECT_EQ(after->palette, nullptr) << "the palette is withdrawn from the components that followed";
}

TEST_F(Gizmo, SharedListsAreSharedByClonesAndAnEmptyListNeverBuildsAPalette) {
    OBJ* owner = Make();
    LG_LocalGizmo* g = Attach(owner, {{0, nullptr, 1}}, true);
    // The registration is the first reference and the clone takes the second, instead of copying
    // the list as it does with an owned one.
    loa::GetInterface()->Register(0x0C000001, g->list);
    OBJ* other = Make();
    auto* copy = static_cast<LG_LocalGizmo*>(g->Clone(other, 1, nullptr));
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    EXPECT_EQ(copy->list, g->list);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(g->list), 2);

    OBJ* lone = Make();
    LG_LocalGizmo* empty = Attach(lone, {});
    empty->OnLoaded();
    EXPECT_EQ(empty->palette, nullptr);
    empty->PostUpdate();
}

TEST_F(Gizmo, KeysOfObjectsLoadedLaterResolveToPlaceholdersThatBecomeTheObjects) {
    constexpr uint32_t kBone = 0x00200021, kReference = 0x00200022;  // key references make placeholders here
    OBJ* owner = Make();
    auto* g = new LG_LocalGizmo;
    g->owner = owner;
    g->referenceKey = kReference;
    g->list = new LG_GizmoList;
    // Unlike in Attach, the list is not marked resolved and the entry has only its key, so
    // OnLoaded has to look it up.
    g->list->entries = {{kBone, nullptr, 1}};
    ASSERT_TRUE(OBJ_AddComponent(owner, g));
    g->OnLoaded();
    OBJ* bone = g->list->entries[0].object;
    ASSERT_NE(bone, nullptr) << "an object key not loaded yet gets its placeholder";
    EXPECT_EQ(bone, OBJ_FindByKey(kBone));
    ASSERT_NE(g->reference, nullptr);
    EXPECT_EQ(g->reference, OBJ_FindByKey(kReference));
    ASSERT_NE(g->palette, nullptr);

    // The objects arrive afterwards, each built in the record its key already names.
    ASSERT_EQ(OBJ_Duplicate(Make(), false, nullptr, true, kBone), bone);
    // Both duplicates must land in the records handed out earlier: the gizmo keeps plain pointers
    // and does not resolve its keys again.
    ASSERT_EQ(OBJ_Duplicate(Make(), false, nullptr, true, kReference), g->reference);
    bone->Current().position = {12, 3, 0};
    g->reference->Current().position = {10, 0, 0};
    // The palette was built while both records were placeholders, yet the update reads the
    // positions of the arrived objects: 12 less 10 gives 2.
    g->PostUpdate();
    EXPECT_FLOAT_EQ(g->palette->matrices[0].m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(g->palette->matrices[0].m[3][1], 3.0f);
    made.push_back(bone);
    made.push_back(g->reference);
}

TEST_F(Gizmo, AFatherChangeReplacesTheReferenceAndTheEntries) {
    OBJ* owner = Make();
    OBJ* a = Make();
    OBJ* b = Make();
    LG_LocalGizmo* g = Attach(owner, {{0, a, 1}, {0, b, 2}});
    g->reference = a;
    // The first argument is the object that goes and the second the one that takes its place.
    // Entry 1 held b from the start, so only the reference and entry 0 have to change.
    g->OnFatherChanged(a, b);
    EXPECT_EQ(g->reference, b);
    EXPECT_EQ(g->list->entries[0].object, b);
}

}  // namespace
