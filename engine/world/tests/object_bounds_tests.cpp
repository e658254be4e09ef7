// Visibility results, bounding volumes, sectors and the spatial tree.

#include "object_test_support.h"
#include "render/visibility/VisibilityManager.h"
#include "world/Bounds.h"
#include "world/Group.h"
#include "world/World.h"

namespace objtest {
namespace {

// Answers a fixed sector list and records what it was asked.
class FakeVisibility : public Z3D_VisibilityManager_Interface {
public:
    // The volume, transform and mask have no effect on the result. Only the kind of query and the
    // mask are kept.
    uint32_t SectorsOfVolume(const BoundingVolume&, const mth::Transform&, uint8_t mask, uint16_t* ids,
                             uint32_t capacity) override {
        asked.push_back("volume");
        return Fill(mask, ids, capacity);
    }
    uint32_t SectorsOfTransformedVolume(const BoundingVolume& v, uint8_t mask, uint16_t* ids,
                                        uint32_t capacity) override {
        asked.push_back("transformed");
        // The box is read during the call, so a test can still check where the volume stood after
        // the update has finished with it.
        v.GetBox(lastBox);
        return Fill(mask, ids, capacity);
    }
    uint32_t SectorsOfPoint(const mth::Vector3&, uint8_t mask, uint16_t* ids, uint32_t capacity) override {
        asked.push_back("point");
        return Fill(mask, ids, capacity);
    }
    // Writes at most capacity ids and silently drops the rest, so the returned count never exceeds
    // the caller's room: ten ids in answer and a capacity of eight give eight. The mask is
    // recorded but filters nothing.
    uint32_t Fill(uint8_t mask, uint16_t* ids, uint32_t capacity) {
        lastMask = mask;
        uint32_t n = 0;
        for (uint16_t s : answer)
            if (n < capacity) ids[n++] = s;
        return n;
    }
    std::vector<uint16_t> answer;
    std::vector<std::string> asked;
    uint8_t lastMask = 0;
    mth::Box lastBox;
};

// Gives each test one object at x = 10 with a single component of type 3. The Registered bit is
// set by hand instead of through WOR_RegisterObject, so a test that needs a real registration must
// clear the bit first.
class Bounds : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Z3D_SetVisibilityManager(&vis);
        o = Make({10, 0, 0});
        comp = Attach(o, 3, "c");
        o->status |= OBJ_S_Registered;
    }
    void TearDown() override {
        // The engine holds a plain pointer to a member of this fixture, so it is cleared before
        // the base teardown and before the fixture dies.
        Z3D_SetVisibilityManager(nullptr);
        ObjectTest::TearDown();
    }
    std::vector<uint16_t> Sectors() const { return {o->sectors, o->sectors + o->sectorCount}; }
    FakeVisibility vis;
    OBJ* o = nullptr;
    TestComp* comp = nullptr;
};

TEST_F(Bounds, VisibilityResults) {
    World hiddenWorld;
    hiddenWorld.flags = WOR_Hidden;
    struct Case {
        const char* what;
        uint32_t control, status;
        bool hiddenWorldOn;
        uint32_t expected;  // of Visible | CastsShadow | HiddenVisible
    } cases[] = {
        {"rendered", OBJ_C_RenderRequested, 0, false, OBJ_S_Visible | OBJ_S_CastsShadow},
        {"render not requested", 0, 0, false, 0},
        {"hidden", OBJ_C_RenderRequested | OBJ_C_Hidden, 0, false, OBJ_S_HiddenVisible},
        {"paused by its world", OBJ_C_RenderRequested, OBJ_S_WorldRenderPause2, false, 0},
        {"in a hidden world", OBJ_C_RenderRequested, 0, true, 0},
    };
    for (const Case& c : cases) {
        o->control = (o->control & ~(OBJ_C_RenderRequested | OBJ_C_Hidden)) | c.control;
        // CastsShadow is set beforehand in every case, so a result without it proves that the
        // update clears the bit. Visible and HiddenVisible start cleared, so the update itself
        // must set them.
        o->status = (o->status & ~(OBJ_S_WorldRenderPause2 | OBJ_S_Visible | OBJ_S_CastsShadow | OBJ_S_HiddenVisible)) |
                    c.status | OBJ_S_CastsShadow;
        o->world = c.hiddenWorldOn ? &hiddenWorld : nullptr;
        OBJ_UpdateBounds(o, OBJ_R_Visibility);
        EXPECT_EQ(o->status & (OBJ_S_Visible | OBJ_S_CastsShadow | OBJ_S_HiddenVisible), c.expected) << c.what;
    }
    // hiddenWorld lives on this function's stack and the last case left the object pointing at it,
    // so the pointer is dropped before teardown can follow it.
    o->world = nullptr;
    // The kernel switch renders objects whose render is not requested.
    o->control &= ~(OBJ_C_RenderRequested | OBJ_C_Hidden);
    kernel->flags |= ENG_RenderUnrequested;
    OBJ_UpdateBounds(o, OBJ_R_Visibility);
    kernel->flags &= ~ENG_RenderUnrequested;
    EXPECT_TRUE(o->status & OBJ_S_Visible);
}

TEST_F(Bounds, HeldObjectIsVisibleOnlyWithItsHolder) {
    OBJ* head = Make();
    auto* g = new GRP;
    ASSERT_TRUE(OBJ_AddComponent(head, g));
    // Only the object's own holder pointer is set and the group's member list stays empty, so the
    // update has to reach the head through the holder and its owner.
    o->holder = g;
    o->control |= OBJ_C_RenderRequested;
    head->status |= OBJ_S_Visible;
    OBJ_UpdateBounds(o, OBJ_R_Visibility);
    EXPECT_TRUE(o->status & OBJ_S_Visible);
    EXPECT_FALSE(o->status & OBJ_S_CastsShadow) << "the holder's owner casts none";
    // The head is still visible here. The group's own render switch alone is enough to hide the
    // held object.
    g->flags &= ~MDF_RenderActive;
    OBJ_UpdateBounds(o, OBJ_R_Visibility);
    EXPECT_FALSE(o->status & OBJ_S_Visible);
    o->holder = nullptr;
}

TEST_F(Bounds, UnregisteredObjectIsLeftAloneUnlessForced) {
    o->status &= ~OBJ_S_Registered;
    o->control |= OBJ_C_RenderRequested;
    OBJ_UpdateBounds(o, OBJ_R_Visibility);
    EXPECT_FALSE(o->status & OBJ_S_Visible);
    // The mask has every bit but the lowest, and passing it overrides the check for registration.
    // This first call runs before the component is given its volume; the second must then pick
    // that volume up.
    OBJ_UpdateBounds(o, 0xFFFFFFFE);  // forced, everything but visibility
    comp->volume = BV_NewSphere({0, 0, 0}, 1);
    OBJ_UpdateBounds(o, 0xFFFFFFFE);
    // A single volume is shared by pointer; no copy or union is made for it.
    EXPECT_EQ(o->volume, comp->volume);
}

TEST_F(Bounds, VolumesUniteAndAnInfiniteOneWins) {
    comp->volume = BV_NewAABox(mth::Box::FromMinMax({0, 0, 0}, {1, 1, 1}));
    TestComp* second = Attach(o, 3, "second");
    second->volume = BV_NewSphere({5, 0, 0}, 1);
    // Counted after the component's own box exists, so that the later difference shows just the
    // union boxes the object makes.
    const uint32_t boxes = BV_LiveCount(BV_TypeAABox);
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    ASSERT_NE(o->volume, nullptr);
    EXPECT_NE(o->volume, comp->volume);
    EXPECT_EQ(o->volume->Type(), uint32_t(BV_TypeAABox));
    EXPECT_EQ(BV_LiveCount(BV_TypeAABox), boxes + 1) << "an owned union box";
    mth::Box b;
    o->volume->GetBox(b);
    // The box spans x 0 to 1 and the sphere x 4 to 6, so the union ends at x = 6. In y the sphere
    // reaches down to -1, below the box's 0.
    EXPECT_FLOAT_EQ(b.maximum.x, 6.0f);
    EXPECT_FLOAT_EQ(b.minimum.y, -1.0f);
    // The union takes over the extents and keeps no reference to the volumes it came from.
    EXPECT_EQ(comp->volume->RefCount(), 1);

    TestComp* third = Attach(o, 3, "third");
    third->volume = BV_NewInfinite();
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    EXPECT_EQ(o->volume, third->volume);
    EXPECT_EQ(BV_LiveCount(BV_TypeAABox), boxes) << "the merged box was released";
    // One reference belongs to the component and one to the object that now shares the volume.
    EXPECT_EQ(third->volume->RefCount(), 2);

    // An infinite first volume stays whatever follows; so does it over a shared finite one.
    OBJ_RemoveComponent(o, third);
    o->components.insert(o->components.begin(), third);
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    EXPECT_EQ(o->volume, third->volume);
    // With second gone the walk meets one finite volume, which the object can share without a
    // union, and then the infinite one, which must replace that shared pointer.
    OBJ_RemoveComponent(o, second);
    second->Unregister(true);
    OBJ_RemoveComponent(o, third);
    o->components.push_back(third);
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    EXPECT_EQ(o->volume, third->volume);
}

// A positive forced entry adds its sector, a negative one removes it and 0 is ignored. With 3 and
// 7 found, the entries 5 and -3 drop 3 and append 5, giving 7, 5. Ids from 256 up are discarded,
// and a list that ends up empty becomes sector 0.
TEST_F(Bounds, SectorQueryAndForcedEntries) {
    struct Case {
        const char* what;
        std::vector<uint16_t> answer;
        uint8_t mask;
        std::vector<int16_t> forced;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"mask 0 and nothing forced", {3, 7}, 0, {}, {0}},
        {"forced add and remove", {3, 7}, 255, {5, -3}, {7, 5}},
        {"more than eight found", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 255, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"no room for a forced one", {1, 2, 3, 4, 5, 6, 7, 8}, 255, {9}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"forced entry already there", {4}, 255, {4, 0}, {4}},
        {"ids past the sector table", {300, 2, 256}, 255, {}, {2}},
        {"only bad ids", {1000}, 255, {}, {0}},
    };
    for (const Case& c : cases) {
        vis.answer = c.answer;
        o->sectorMask = c.mask;
        // An empty list must also erase what the previous case forced. If -3 survived from the
        // second case, sector 3 would be missing from the third.
        OBJ_SetForcedSectors(o, c.forced.data(), uint32_t(c.forced.size()));
        // Empties the stored list, so that the expected ids can only come from this update and not
        // from the case before.
        o->sectorCount = 0;
        OBJ_UpdateSectors(o);
        EXPECT_EQ(Sectors(), c.expected) << c.what;
    }
}

TEST_F(Bounds, ForcedSectorsOutOfRangeAreRefused) {
    const int16_t bad[] = {5, 256, -300, 6};
    // The call reports failure for 256 and -300 but still stores the valid entries, packed
    // together in their order, so false does not mean that nothing changed.
    EXPECT_FALSE(OBJ_SetForcedSectors(o, bad, 4));
    ASSERT_EQ(o->forcedSectorCount, 2);
    EXPECT_EQ(o->forcedSectors[0], 5);
    EXPECT_EQ(o->forcedSectors[1], 6);
    const uint16_t ids[] = {1, 999, 3};
    OBJ_SetSectors(o, ids, 3);
    EXPECT_EQ(Sectors(), (std::vector<uint16_t>{1, 3}));
    // Forty times the same valid id: duplicates are not merged, which would leave one entry, and
    // the list is cut at its capacity.
    std::vector<uint16_t> many(40, 2);
    OBJ_SetSectors(o, many.data(), uint32_t(many.size()));
    EXPECT_EQ(o->sectorCount, OBJ_MaxSectors);
}

TEST_F(Bounds, UnchangedSectorListTellsNobody) {
    vis.answer = {4, 2};
    OBJ_UpdateSectors(o);
    ASSERT_EQ(comp->sectorCalls.size(), 1u);
    EXPECT_EQ(comp->sectorCalls[0], (std::vector<uint16_t>{4, 2}));
    // The same answer again: the new list is compared with the stored one, and the component is
    // not called when they are equal.
    OBJ_UpdateSectors(o);
    EXPECT_EQ(comp->sectorCalls.size(), 1u);
    vis.answer = {2, 4};
    OBJ_UpdateSectors(o);
    EXPECT_EQ(comp->sectorCalls.size(), 2u) << "another order is another list";
}

TEST_F(Bounds, SectorQueryKindFollowsTheVolume) {
    vis.answer = {1};
    OBJ_UpdateSectors(o);
    comp->volume = BV_NewSphere({0, 0, 0}, 1);
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    OBJ_UpdateSectors(o);
    o->control |= OBJ_C_SectorsFromTransformedBV;
    OBJ_UpdateSectors(o);
    EXPECT_FLOAT_EQ(vis.lastBox.centre.x, 10.0f) << "the volume moved by the current matrix";
    // Without a volume the object's point is asked for, with one the volume and its transform, and
    // with the control bit the volume already transformed.
    EXPECT_EQ(vis.asked, (std::vector<std::string>{"point", "volume", "transformed"}));
    EXPECT_EQ(vis.lastMask, 255);
    // An infinite volume lies in no sector: sector 0.
    TestComp* inf = Attach(o, 3, "inf");
    inf->volume = BV_NewInfinite();
    OBJ_UpdateBounds(o, OBJ_R_Volume);
    OBJ_UpdateSectors(o);
    EXPECT_EQ(Sectors(), std::vector<uint16_t>{0});
    // The count stays at three because the infinite volume is answered without asking the manager.
    EXPECT_EQ(vis.asked.size(), 3u);
}

TEST_F(Bounds, AGroupsWorldBoxIsPlacedAtItsOwnerTheOthersStandWhereTheyAre) {
    struct Case {
        const char* what;
        uint16_t type;
        mth::Vector3 min, max;
    } cases[] = {
        {"a group's, about its owner at 10", GRP_TypeKey, {9, -1, -1}, {11, 1, 1}},
        {"a visual's, in the world", 3, {-1, -1, -1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldBoxComp answer(c.type, {-1, -1, -1}, {1, 1, 1});
        OBJ* x = Make({10, 0, 0});
        // The component is on the stack, so it goes straight into the array, and the array is
        // emptied below before the component goes out of scope.
        x->components.push_back(&answer);
        mth::Box box;
        OBJ_GetWorldBounds(x, box, 0);
        x->components.clear();
        EXPECT_EQ(box.minimum, c.min);
        EXPECT_EQ(box.maximum, c.max);
        EXPECT_EQ(box.centre, (c.min + c.max) * 0.5f);
    }
}

TEST_F(Bounds, BoxesOfTheComponentsOrDefaults) {
    // A stale centre from the caller must not survive the defaults.
    mth::Box box{{7, 7, 7}, {}, {}};
    OBJ_GetLocalBounds(o, box);
    // The defaults differ: 0.2 to each side in local space, but 0.1 about the object's position in
    // world space, hence 9.9 to 10.1 further down.
    EXPECT_FLOAT_EQ(box.minimum.x, -0.2f);
    EXPECT_FLOAT_EQ(box.maximum.z, 0.2f);
    EXPECT_EQ(box.centre, (mth::Vector3{0, 0, 0}));
    box.centre = {7, 7, 7};
    OBJ_GetWorldBounds(o, box, 0);
    EXPECT_FLOAT_EQ(box.minimum.x, 9.9f);
    EXPECT_FLOAT_EQ(box.maximum.x, 10.1f);
    EXPECT_NEAR(box.centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(box.centre.y, 0.0f, 1e-5f);
    comp->hasLocalBox = true;
    TestComp* other = Attach(o, 3, "other");
    other->hasLocalBox = true;
    other->localBox = mth::Box::FromMinMax({0, 0, 0}, {4, 2, 2});
    OBJ_GetLocalBounds(o, box);
    EXPECT_EQ(box.minimum, (mth::Vector3{-1, -1, -1}));
    EXPECT_EQ(box.maximum, (mth::Vector3{4, 2, 2}));
    // The centre is recomputed from the united extents: x runs from -1 to 4, so its middle is 1.5,
    // and y from -1 to 2 gives 0.5.
    EXPECT_EQ(box.centre, (mth::Vector3{1.5f, 0.5f, 0.5f}));
    mth::Vector3 a, b, c, d;
    EXPECT_FALSE(OBJ_GetCollisionBounds(o, a, b, c, d));
    comp->hasCollision = other->hasCollision = true;
    ASSERT_TRUE(OBJ_GetCollisionBounds(o, a, b, c, d));
    EXPECT_EQ(a, (mth::Vector3{-1, -1, -1}));
    // The first result is the local minimum and the last the world maximum, so the local 4 becomes
    // 14 for an object at x = 10.
    EXPECT_EQ(d, (mth::Vector3{14, 2, 2}));
}

TEST_F(Bounds, SpatialTreeFollowsMovesOnlyWhileActive) {
    comp->hasCollision = true;
    ASSERT_EQ(lists->spatialTreeState, WOR_TreeCleared);
    // While the tree is cleared, both an insertion and a move request are ignored, so nothing is
    // left queued for a tree that does not exist.
    ENG_SpatialTreeInsert(o);
    EXPECT_EQ(o->spatialNode, nullptr);
    WOR_AddToMovedList(o);
    EXPECT_EQ(lists->moved.Count(), 0u);

    // The fixture set this bit by hand, and registration skips an object that already has it, so
    // it is cleared for the object to be really registered.
    o->status &= ~OBJ_S_Registered;
    WOR_RegisterObject(o);
    WOR_RequestSpatialRebuild();
    // The rebuild is spread over steps: after the first the tree is not yet active, after the
    // second it is and the object has its node.
    WOR_StepSpatialRebuild();
    EXPECT_NE(lists->spatialTreeState, WOR_TreeActive);
    WOR_StepSpatialRebuild();
    ASSERT_TRUE(WOR_SpatialTreeActive());
    ASSERT_NE(o->spatialNode, nullptr);
    // Half the diagonal of a box from -1 to 1 on each axis: the root of 1 + 1 + 1.
    EXPECT_FLOAT_EQ(o->spatialNode->localRadius, std::sqrt(3.0f));

    OBJ_SetPosition(o, {100, 0, 0}, false, true);
    EXPECT_EQ(lists->moved.Find(o), 0);
    std::vector<OBJ*> hits;
    // The move only queued the object. The query first works off the moved list and then searches,
    // which is why it finds the object at its new place and leaves the list empty.
    ENG_SpatialTreeQuerySegment({100, 0, -5}, {100, 0, 5}, hits);
    EXPECT_EQ(hits, std::vector<OBJ*>{o});
    EXPECT_EQ(lists->moved.Count(), 0u);
    EXPECT_FALSE(o->status & OBJ_S_InMovedList);
    hits.clear();
    // Nothing may remain at the old place: the node is moved, not added a second time.
    ENG_SpatialTreeQuerySegment({10, 0, -5}, {10, 0, 5}, hits);
    EXPECT_TRUE(hits.empty());
    WOR_ClearSpatialTree();
    EXPECT_EQ(o->spatialNode, nullptr);
}

}  // namespace
}  // namespace objtest
