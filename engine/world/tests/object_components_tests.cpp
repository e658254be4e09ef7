// Components and their lookups, service flags, kernel-list membership and
// the parity passes.

#include <algorithm>
#include <functional>
#include <utility>

#include "object_test_support.h"
#include "sound/system/SoundSystem.h"
#include "world/Group.h"
#include "world/Sectors.h"
#include "world/World.h"
#include "world/ObjectPass.h"
#include "world/WorldPasses.h"

namespace objtest {
namespace {

class Components : public ObjectTest {};

// The component array against a std::vector given the same edits, across
// the step from the record's places to heap storage and back; copies and
// moves keep their own places (a moved-from array is empty and usable).
TEST(ComponentArray, EditsMatchAVectorAcrossInlineAndHeapStorage) {
    MDF* p[8];
    // These are made-up addresses, never dereferenced. The array may store, copy and compare
    // component pointers but must not look behind them.
    for (int i = 0; i < 8; ++i) p[i] = reinterpret_cast<MDF*>(uintptr_t(0x1000 + 16 * i));
    OBJ_ComponentArray a;
    std::vector<MDF*> v;
    auto same = [&](const char* step) {
        // A fatal failure here returns from the lambda only, so the remaining edits still run and
        // report under their own names.
        ASSERT_EQ(a.size(), v.size()) << step;
        EXPECT_EQ(std::vector<MDF*>(a), v) << step;
    };
    using Edit = std::function<void()>;
    // The steps build on one another and their order matters. After the two insertions the array
    // holds p2, p3, p0, p1; the null makes five, erasing the middle takes out p0, and removing the
    // null and the first two leaves p1 alone. One element fits in the record again, so the shrink
    // can return to it.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"push 0", [&] { a.push_back(p[0]); v.push_back(p[0]); }},
        {"push 1", [&] { a.push_back(p[1]); v.push_back(p[1]); }},
        {"insert front (grows)", [&] { a.insert(a.begin(), p[2]); v.insert(v.begin(), p[2]); }},
        {"insert middle", [&] { a.insert(a.begin() + 1, p[3]); v.insert(v.begin() + 1, p[3]); }},
        {"push null", [&] { a.push_back(nullptr); v.push_back(nullptr); }},
        {"erase middle", [&] { a.erase(a.begin() + 2); v.erase(v.begin() + 2); }},
        {"remove nulls", [&] {
             a.erase(std::remove(a.begin(), a.end(), nullptr), a.end());
             v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
         }},
        {"erase front twice", [&] {
             a.erase(a.begin()); a.erase(a.begin());
             v.erase(v.begin()); v.erase(v.begin());
         }},
        {"shrink", [&] { a.shrink_to_fit(); EXPECT_EQ(a.capacity(), OBJ_ComponentArray::InlineCount); }},
        {"assign 5", [&] { a.assign(5, p[4]); v.assign(5, p[4]); }},
        {"push 7", [&] { a.push_back(p[7]); v.push_back(p[7]); }},
    };
    for (const auto& [step, edit] : edits) {
        edit();
        same(step);
    }
    for (size_t n : {size_t(1), size_t(6)}) {  // inside the record and on the heap
        OBJ_ComponentArray src;
        for (size_t i = 0; i < n; ++i) src.push_back(p[i]);
        OBJ_ComponentArray copy(src);
        copy[0] = p[7];
        EXPECT_EQ(src[0], p[0]) << n;
        OBJ_ComponentArray moved(std::move(copy));
        EXPECT_TRUE(copy.empty());
        // Using the moved-from array again shows that it kept no claim on the storage it gave
        // away.
        copy.push_back(p[5]);
        EXPECT_EQ(copy.size(), 1u);
        ASSERT_EQ(moved.size(), n);
        EXPECT_EQ(moved[0], p[7]);
        // For one element the storage lies inside the record, so a move that merely copied the
        // data pointer would leave moved pointing into copy.
        EXPECT_NE(moved.data(), copy.data());
        src = std::move(moved);
        EXPECT_EQ(src.size(), n);
        // The assignment must replace the old contents of src. The first element was changed to
        // p7, and with n = 1 the first is also the last; with n = 6 the last is still p5.
        EXPECT_EQ(src[n - 1], n == 1 ? p[7] : p[n - 1]);
    }
}

// A walk sees the pointers the array had when it began, whatever its steps
// do to the array (here each step makes it move its storage), within the
// snapshot's own places and beyond them.
TEST(ComponentArray, ASnapshotKeepsThePointersOfItsStart) {
    for (size_t n : {size_t(3), OBJ_ComponentSnapshot::InlineCount + 4}) {
        OBJ_ComponentArray a;
        std::vector<MDF*> start;
        for (size_t i = 0; i < n; ++i) {
            start.push_back(reinterpret_cast<MDF*>(uintptr_t(0x1000 + 16 * i)));
            a.push_back(start.back());
        }
        std::vector<MDF*> seen;
        // The snapshot is a temporary bound by the range-for, so it lives until the loop ends,
        // whatever happens to the array.
        for (MDF* c : OBJ_ComponentSnapshot(a)) {
            seen.push_back(c);
            a.erase(a.begin());
            // Each step takes one pointer off the front and adds eight nulls, so a walk over the
            // array itself would soon meet nulls instead of the pointers in start.
            for (int k = 0; k < 8; ++k) a.push_back(nullptr);
        }
        EXPECT_EQ(seen, start) << n;
    }
}

TEST_F(Components, LookupsByTypeIdAndRank) {
    OBJ* o = Make();
    TestComp* a0 = Attach(o, 3, "a0");
    TestComp* b0 = Attach(o, 5, "b0");
    TestComp* a1 = Attach(o, 3, "a1");
    a1->id = 9;
    a1->flags &= ~MDF_ApplyActive;
    // The slots are now a0, b0, a1 and an empty one, with a2 to follow in slot 4. Lookups must
    // step over the null, yet it keeps its place in the numbering.
    o->components.push_back(nullptr);  // a slot that did not resolve
    TestComp* a2 = Attach(o, 3, "a2");

    EXPECT_EQ(OBJ_GetNthComponent(o, 3, 0), a0);
    EXPECT_EQ(OBJ_GetNthComponent(o, 3, 2), a2);
    EXPECT_EQ(OBJ_GetNthComponent(o, 3, 3), nullptr);
    EXPECT_EQ(OBJ_GetNthComponent(o, 3, -1), nullptr);
    EXPECT_EQ(OBJ_GetNthComponent(o, 7, 0), nullptr);
    // The last argument is the slot after which the search begins: past slot 0 the next component
    // of type 3 is in slot 2. Passing -1 searches from the start.
    EXPECT_EQ(OBJ_FindComponentIndex(o, 3, 0), 2);
    int32_t slot = 0;
    EXPECT_EQ(OBJ_GetNthComponentAndIndex(o, 3, 1, &slot), a1);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(OBJ_GetNthComponentAndIndex(o, 8, 0, &slot), nullptr);
    EXPECT_EQ(slot, 5) << "missing: the component count";
    EXPECT_EQ(OBJ_FindComponentById(o, 3, 9), a1);
    EXPECT_EQ(OBJ_FindComponentById(o, 5, 9), nullptr);
    int32_t rank = -1;
    // The slot and the rank differ: slot 4 counts everything before a2, including the empty slot,
    // while rank 2 counts only a0 and a1, which share its type.
    EXPECT_EQ(OBJ_GetComponentIndex(o, a2, &rank), 4);
    EXPECT_EQ(rank, 2);
    int32_t total = 0;
    EXPECT_EQ(OBJ_CountComponentsOfType(o, 3, &total), 3);
    // The total is the length of the array, so the empty slot is part of it.
    EXPECT_EQ(total, 5);
    // Now both a0 and a1 are switched off, so the first active component of type 3 is the one
    // behind the empty slot.
    a0->flags &= ~MDF_ApplyActive;
    EXPECT_EQ(OBJ_GetActiveComponent(o, 3), a2);
    EXPECT_EQ(OBJ_GetActiveComponent(o, 5), b0);
    EXPECT_EQ(a0->owner, o);
}

TEST_F(Components, CacheKeepsTheFirstFourTypesAndIsEmptiedByRemoval) {
    OBJ* o = Make();
    for (uint16_t t = 10; t < 15; ++t) Attach(o, t);
    // Types 10 to 14 sit in slots 0 to 4. The fifth lookup finds no room in the cache but still
    // has to give the right slot.
    for (uint16_t t = 10; t < 15; ++t) EXPECT_EQ(OBJ_FindComponentIndex(o, t, -1), t - 10);
    ASSERT_EQ(o->typeCacheCount, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(o->typeCache[i].typeKey, 10 + i);
    EXPECT_EQ(OBJ_FindComponentIndex(o, 99, -1), -1);
    EXPECT_EQ(o->typeCacheCount, 4u) << "only successful lookups are recorded";
    TestComp* appended = Attach(o, 15);
    EXPECT_EQ(o->typeCacheCount, 4u) << "appending keeps the cache";
    MDF* removed = o->components[0];
    // Removal only detaches the component, and deleting it is left to the caller. The later
    // components move down one slot, so type 11 goes from 1 to 0 and the cached slots would be
    // wrong if they were kept.
    OBJ_RemoveComponent(o, removed);
    delete removed;
    EXPECT_EQ(o->typeCacheCount, 0u);
    EXPECT_EQ(OBJ_FindComponentIndex(o, 11, -1), 0);
    // A cache that no longer matches the array is never trusted.
    std::swap(o->components[0], o->components[1]);
    EXPECT_EQ(OBJ_FindComponentIndex(o, 11, -1), 1);
    EXPECT_EQ(OBJ_GetNthComponent(o, 15, 0), appended);
    OBJ_RemoveComponent(o, nullptr);
    // It has the same type as a component in the array but is not in it, so removal has to go by
    // pointer, not by type. Null is ignored as well, and the count stays at five.
    TestComp stray(11);
    OBJ_RemoveComponent(o, &stray);
    EXPECT_EQ(o->ComponentCount(), 5u);
}

TEST_F(Components, MergingClonesAndOnlyMergedComponentsUnmerge) {
    OBJ* target = Make();
    OBJ* source = Make();
    TestComp* own = Attach(target, 3, "own");
    own->id = 1;
    TestComp* s1 = Attach(source, 4, "s1");
    s1->id = 1;
    TestComp* s2 = Attach(source, 5, "s2");
    s2->flags |= MDF_NoFilteredMerge;
    TestComp* s3 = Attach(source, 6, "s3");
    s3->clonable = false;
    s3->requirements = OBJ_C_NeedApplyList;

    // The filtered merge leaves out s2 for its flag and s3 because it yields no clone. A failed
    // clone must not leave an empty slot behind, hence two components and not three.
    OBJ_MergeComponents(target, source, true);
    ASSERT_EQ(target->ComponentCount(), 2u) << "the excluded and the unclonable components are not merged";
    auto* clone = static_cast<TestComp*>(target->components[1]);
    EXPECT_EQ(clone->name, "s1'");
    EXPECT_TRUE(clone->flags & MDF_Merged);
    EXPECT_EQ(clone->owner, target);
    EXPECT_GT(clone->refreshes, 0);
    // Asking for the component by type and id brings in s2 after all: its flag only keeps it out
    // of the filtered merge.
    OBJ_MergeComponentById(target, source, 5, 0);
    EXPECT_EQ(target->ComponentCount(), 3u);

    // Type 3 and id 1 do match own, but it lacks MDF_Merged, the mark that a clone gets when it is
    // merged.
    OBJ_UnmergeComponentById(target, 3, 1);
    EXPECT_EQ(OBJ_FindComponentById(target, 3, 1), own) << "a component that was not merged stays";
    OBJ_UnmergeComponentById(target, 4, 1);
    EXPECT_EQ(target->ComponentCount(), 2u);
    // What is left to remove is the clone of s2, merged by id. Components attached directly
    // survive.
    OBJ_UnmergeAll(target);
    ASSERT_EQ(target->ComponentCount(), 1u);
    EXPECT_EQ(target->components[0], own);
}

TEST_F(Components, RequirementsDriveListMembershipOfARegisteredObject) {
    OBJ* o = Make();
    TestComp* c = Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList | OBJ_C_NeedNotifyList);
    WOR_RegisterObject(o);
    WOR_RegisterObject(o);
    EXPECT_EQ(lists->registered.Count(), 1u) << "registering twice appends once";
    // New objects have rank 32 here, and Find gives the position in the list or -1.
    EXPECT_EQ(lists->apply[32].Find(o), 0);
    EXPECT_EQ(lists->render[32].Find(o), 0);
    EXPECT_EQ(o->control & OBJ_C_ServiceBits, uint32_t(OBJ_C_NeedApplyList | OBJ_C_NeedRenderList | OBJ_C_NeedNotifyList));

    // Changing the requirement alone moves nothing. OBJ_UpdateComponentFlags collects the bits
    // anew and then both removes the object from lists no longer needed and adds it to new ones.
    c->requirements = OBJ_C_NeedPerFrameList;
    EXPECT_EQ(OBJ_UpdateComponentFlags(o), uint32_t(OBJ_C_NeedPerFrameList));
    EXPECT_EQ(lists->apply[32].Find(o), -1);
    EXPECT_EQ(lists->render[32].Find(o), -1);
    EXPECT_EQ(lists->perFrame.Find(o), 0);
    EXPECT_EQ(o->control & OBJ_C_ServiceBits, uint32_t(OBJ_C_NeedPerFrameList));

    c->requirements = OBJ_C_NeedApplyList;
    OBJ_UpdateComponentFlags(o);
    // A listed object changes lists at once when its rank changes, so it is never left behind in
    // the list of its old rank.
    OBJ_SetApplyRank(o, 5);
    EXPECT_EQ(lists->apply[32].Find(o), -1);
    EXPECT_EQ(lists->apply[5].Find(o), 0);

    WOR_UnregisterObject(o);
    EXPECT_EQ(lists->registered.Count(), 0u);
    EXPECT_EQ(lists->apply[5].Count(), 0u);
    // Since the mark survives, registering such an object again has no effect until the caller
    // clears the bit.
    EXPECT_TRUE(o->status & OBJ_S_Registered) << "the mark stays on an object on its way out";
}

// Objects get their components and ranks before they are registered (the
// world's initialisation, duplicates built without registration): the
// lists take them once, at registration, and let them go with it.
TEST_F(Components, ObjectsAreListedOnlyWhileRegistered) {
    struct Case {
        const char* what;
        void (*beforeRegistration)(OBJ*);
    } cases[] = {
        {"requirements collected", [](OBJ* o) { OBJ_UpdateComponentFlags(o); }},
        {"ranks changed", [](OBJ* o) {
             OBJ_SetApplyRank(o, 5);
             OBJ_SetRenderRank(o, 6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OBJ* o = Make();
        Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList | OBJ_C_NeedPerFrameList);
        c.beforeRegistration(o);
        // The ranks are read at each call, so the count follows the object to the lists it belongs
        // in now.
        auto listings = [&] {
            return lists->apply[o->applyRank].Count() + lists->render[o->renderRank].Count() + lists->perFrame.Count();
        };
        EXPECT_EQ(listings(), 0u);
        WOR_RegisterObject(o);
        EXPECT_EQ(listings(), 3u) << "each list holds the object once";
        OBJ_KeepOldTransform(o, true);
        EXPECT_EQ(lists->keepPrevious.Count(), 1u);
        OBJ_KeepOldTransform(o, false);
        EXPECT_EQ(lists->keepPrevious.Count(), 0u);
        // Besides being checked, this leaves the lists empty for the next case, which again counts
        // from 0.
        WOR_UnregisterObject(o);
        EXPECT_EQ(listings(), 0u);
        OBJ_SetApplyRank(o, 7);
        EXPECT_EQ(o->applyRank, 7);
        EXPECT_EQ(lists->apply[7].Count(), 0u) << "an object on its way out is not listed again";
        // The control bit is still set for the object, as checked below; only the entry in the
        // list depends on being registered.
        OBJ_KeepOldTransform(o, true);
        EXPECT_EQ(lists->keepPrevious.Count(), 0u) << "nor does keeping a previous block list it";
        EXPECT_TRUE(o->control & OBJ_C_KeepOldTransform);
    }
}

// Records the object events the sound system is told of.
class SoundEvents : public SND_System {
public:
    void OnObjectEvent(uint32_t event, void* object) override { events.push_back({event, object}); }
    std::vector<std::pair<uint32_t, void*>> events;
};

TEST_F(Components, ActivationChangesAndDestructionReachTheSoundSystem) {
    SoundEvents sound;
    SND_SetSystem(&sound);
    OBJ* o = Make();
    ASSERT_TRUE(o->control & OBJ_C_ApplyActive);
    // The active bit is derived from the request, so the request is changed and
    // OBJ_UpdateApplyActive is left to notice the difference and send the event.
    o->control &= ~OBJ_C_ApplyRequested;
    OBJ_UpdateApplyActive(o);  // apply off
    o->control |= OBJ_C_ApplyRequested;
    OBJ_UpdateApplyActive(o);  // apply on
    OBJ_SetActive(o, false);   // deactivated by its sectors
    OBJ_SetActive(o, true);
    o->status |= OBJ_S_Dynamic;
    OBJ_DestroyRequest(o);  // apply off, then destroyed
    // The system is detached before sound goes out of scope, so that later events cannot reach a
    // dead object.
    SND_SetSystem(nullptr);
    // Each change gives one event: 19 and 20 for apply going off and on, 21 and 22 for
    // deactivation and its end. Destruction turns apply off first, so another 19 comes before the
    // last event. The pointers are only compared, since the object may be gone by now.
    const std::vector<std::pair<uint32_t, void*>> want = {
        {19, o}, {20, o}, {21, o}, {22, o}, {19, o}, {SND_EventObjectDestroyed, o}};
    EXPECT_EQ(sound.events, want);
}

TEST_F(Components, ListSuspensionMarksWithoutAppending) {
    OBJ* o = Make();
    Attach(o, 3, "c", OBJ_C_NeedApplyList);
    // Suspension affects the lists for services only: the need is still recorded in the control
    // bits, and the object still enters the registered list.
    kernel->flags |= ENG_ListSuspension;
    WOR_RegisterObject(o);
    kernel->flags &= ~ENG_ListSuspension;
    EXPECT_TRUE(o->control & OBJ_C_NeedApplyList);
    EXPECT_EQ(lists->apply[32].Count(), 0u);
    EXPECT_EQ(lists->registered.Count(), 1u);
}

TEST_F(Components, UpdateListMaskAddsAndRemovesOnce) {
    OBJ* o = Make();
    // Bit n of the mask stands for list n, so 0x8 is list 3 and 0x8001 is lists 0 and 15. The mask
    // replaces the former one: the object leaves the lists whose bits are gone and is not added
    // twice to those that stay.
    WOR_SetObjectListMask(o, 0x8);
    WOR_SetObjectListMask(o, 0x8);
    EXPECT_EQ(lists->updateLists[3].Count(), 1u);
    WOR_SetObjectListMask(o, 0x8001);
    EXPECT_EQ(lists->updateLists[0].Count(), 1u);
    EXPECT_EQ(lists->updateLists[15].Count(), 1u);
    EXPECT_EQ(lists->updateLists[3].Count(), 0u) << "bit 3 left the mask";
    WOR_SetObjectListMask(o, 0);
    for (const WOR_ObjectList& l : lists->updateLists) EXPECT_EQ(l.Count(), 0u);
    // Unregistration leaves the script lists too: they never hold a dead object.
    o->assignedListMask = 0x4;
    WOR_RegisterObject(o);
    EXPECT_EQ(lists->updateLists[2].Count(), 1u);
    WOR_UnregisterObject(o);
    EXPECT_EQ(lists->updateLists[2].Count(), 0u);
}

TEST_F(Components, ApplyActiveFollowsTheHolderChain) {
    OBJ* head = Make();
    OBJ* member = Make();
    auto* group = new GRP;
    ASSERT_TRUE(OBJ_AddComponent(head, group));
    member->holder = group;
    group->members.push_back(member);
    // The owner is active but the group is not, and that alone holds the member back. Both the
    // holder and its owner must be active for the member to be.
    group->flags &= ~MDF_ApplyActive;
    head->control |= OBJ_C_ApplyActive;
    OBJ_UpdateApplyActive(member);
    EXPECT_FALSE(member->control & OBJ_C_ApplyActive);
    group->flags |= MDF_ApplyActive;
    OBJ_UpdateApplyActive(member);
    EXPECT_TRUE(member->control & OBJ_C_ApplyActive);
    head->control &= ~OBJ_C_ApplyActive;
    // The member keeps a stored result, so whoever switches an owner off must also have its
    // members recomputed.
    EXPECT_TRUE(member->control & OBJ_C_ApplyActive) << "nothing recomputes the member by itself";
    OBJ_UpdateApplyActive(member);
    EXPECT_FALSE(member->control & OBJ_C_ApplyActive);
    member->holder = nullptr;
    group->members.clear();
}

// The two results are separate because there is a band between the near and the far distance in
// which a component is not updated and yet not marked as beyond the far one.
struct WindowCase {
    uint16_t nearD, farD;
    float viewerDistance;
    bool updated;
    bool beyondFar;
};

class ApplyWindow : public ObjectTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ApplyWindow, ComponentIsUpdatedOnlyInRangeOfAViewer) {
    const WindowCase& w = GetParam();
    OBJ* o = Make();
    OBJ* viewer = Make({w.viewerDistance, 0, 0});
    o->control |= OBJ_C_ApplyActive;
    TestComp* c = Attach(o, 3, "c");
    c->applyNear = w.nearD;
    c->applyFar = w.farD;
    kernel->frameViewers[0] = viewer;
    kernel->frameViewerCount = 1;
    OBJ_ActivateModifiers(o);
    // The count decides how many viewers are looked at, so setting it to 0 is enough; the pointer
    // may stay in its place.
    kernel->frameViewerCount = 0;
    EXPECT_EQ(!Log().empty(), w.updated);
    EXPECT_EQ((c->flags & MDF_BeyondFarDistance) != 0, w.beyondFar);
}

// With 50 and 100 as limits, a viewer at 40 causes an update, one at 120 marks the component as
// beyond, and one at 70 does neither. Limits of 0 mean no window at all, so even 5000 updates.
INSTANTIATE_TEST_SUITE_P(Objects, ApplyWindow,
                         ::testing::Values(WindowCase{50, 100, 40, true, false}, WindowCase{50, 100, 120, false, true},
                                           WindowCase{50, 100, 70, false, false},
                                           WindowCase{0, 0, 5000, true, false}));

TEST_F(Components, WithoutViewersEveryActiveComponentIsUpdatedAndFixedStepOnesAreListed) {
    OBJ* o = Make();
    o->control |= OBJ_C_ApplyActive;
    // With no viewer there is no distance to compare, so a near limit does not hold the component
    // back.
    Attach(o, 3, "a")->applyNear = 10;
    Attach(o, 3, "off")->flags &= ~MDF_ApplyActive;
    TestComp* fixed = Attach(o, 3, "fixed");
    // A fixed-step component is queued in lists->fixedStep instead of being updated here, which is
    // why the log shows only a.
    fixed->flags |= MDF_FixedStep;
    OBJ_ActivateModifiers(o);
    EXPECT_EQ(Log(), std::vector<std::string>{"a:Update"});
    ASSERT_EQ(lists->fixedStep.size(), 1u);
    EXPECT_EQ(lists->fixedStep[0], fixed);
    Log().clear();
    // The object's own switch comes before those of its components: with it off, none is updated
    // even though a is still active.
    o->control &= ~OBJ_C_ApplyActive;
    OBJ_ActivateModifiers(o);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Components, NewObjectsTakePartInTheNextPasses) {
    kernel->applyParity = 0;
    kernel->postUpdateParity = 1;
    OBJ* a = Make();
    // The object's bit is made the opposite of the kernel's parity, which is how an object not yet
    // visited looks. The two passes have separate parities: apply parity 0 gives a set bit,
    // post-update parity 1 a cleared one.
    EXPECT_TRUE(a->status & OBJ_S_ApplyParity);
    EXPECT_FALSE(a->status & OBJ_S_PostUpdateParity);
}

// A component whose update runs an action once, to change the lists under
// the walk.
class ActingComp : public TestComp {
public:
    using TestComp::TestComp;
    void Update() override {
        TestComp::Update();
        // The action is taken out before it runs, so it cannot run a second time, and the local
        // copy keeps it alive during the call. The base update comes first, so this component's
        // log entry precedes whatever the action causes.
        if (auto a = std::exchange(action, nullptr)) a();
    }
    std::function<void()> action;
};

// Two components per object so the order of steps shows in the log.
class Passes : public ObjectTest {
protected:
    OBJ* Listed(const std::string& name, uint8_t applyRank, uint8_t renderRank) {
        OBJ* o = Make();
        // The ranks are written directly, before registration, so the object enters the wanted
        // lists straight away.
        o->applyRank = applyRank;
        o->renderRank = renderRank;
        o->control |= OBJ_C_ApplyRequested | OBJ_C_ApplyActive;
        TestComp* c = Attach(o, 3, name, OBJ_C_NeedApplyList | OBJ_C_NeedRenderList);
        c->flags |= MDF_RenderListMirror;
        WOR_RegisterObject(o);
        return o;
    }
    // Listed in an apply rank with one acting component.
    OBJ* Acting(const std::string& name, uint8_t rank) {
        OBJ* o = Make();
        o->applyRank = rank;
        o->control |= OBJ_C_ApplyRequested | OBJ_C_ApplyActive;
        auto* c = new ActingComp(3, name);
        c->requirements = OBJ_C_NeedApplyList;
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        WOR_RegisterObject(o);
        return o;
    }
};

TEST_F(Passes, FatherIsVisitedBeforeItsChildAndOnlyOncePerPass) {
    OBJ* father = Listed("father", 10, 10);
    // By rank alone the child in list 0 would come before its father in list 10. The pass has to
    // visit the father first when it meets the child, and then skip him when it reaches list 10.
    OBJ* child = Listed("child", 0, 0);
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    WOR_ApplyPass();
    EXPECT_EQ(Log(), (std::vector<std::string>{"father:Update", "child:Update"}));
    Log().clear();
    WOR_PostUpdateRenderLists();
    EXPECT_EQ(Log(), (std::vector<std::string>{"father:PostUpdate", "child:PostUpdate"}));
    Log().clear();
    WOR_ApplyPass();
    EXPECT_EQ(Log().size(), 2u) << "after the parity flip every object needs a visit again";
}

TEST_F(Passes, HolderOwnerIsVisitedFirstAndNoObjectIsSkipped) {
    OBJ* member = Listed("member", 0, 0);
    OBJ* other = Listed("other", 0, 0);
    OBJ* head = Listed("head", 20, 20);
    auto* group = new GRP;
    ASSERT_TRUE(OBJ_AddComponent(head, group));
    // The head sits in list 20, so it can only come first if the pass follows the member's holder
    // to its owner. Going there must not make the walk lose its place, or other would be missed.
    member->holder = group;
    WOR_ApplyPass();
    EXPECT_EQ(Log(), (std::vector<std::string>{"head:Update", "member:Update", "other:Update"}));
    member->holder = nullptr;
    (void)other;
}

TEST_F(Passes, ForcedObjectIsVisitedEvenWhenItsParityMatches) {
    OBJ* o = Listed("o", 0, 0);
    WOR_ApplyPass();
    Log().clear();
    // The parity flipped: o looks visited for the pass that follows a second flip.
    kernel->applyParity ^= 1u;
    WOR_ApplyPass();
    EXPECT_TRUE(Log().empty());
    o->status |= OBJ_S_ForceApply;
    WOR_ApplyPass();
    EXPECT_EQ(Log().size(), 1u);
    // The force mark lasts for one visit: the pass that honours it also clears it.
    EXPECT_FALSE(o->status & OBJ_S_ForceApply);
}

// Steps that move their object to another rank (the last object of the list
// takes its place), unregister an object listed later or register a new one:
// every object still in the list is visited once, none twice, and what left
// the list is not visited.
TEST_F(Passes, AStepThatChangesTheListsLeavesNoObjectUnvisitedOrVisitedTwice) {
    struct Case {
        const char* name;
        std::function<void(std::vector<OBJ*>&)> act;  // objects a, b, c, d in rank 0
        std::vector<std::string> expected;
    };
    // When a leaves the list, d takes its place at index 0, so the walk must look at that index
    // again: d, b, c. Setting the rank a already has leaves the order alone. With c gone, d moves
    // to index 2 and is met there. An object appended during the walk is still visited in the same
    // pass.
    const std::vector<Case> cases = {
        {"a moves to rank 5", [](std::vector<OBJ*>& o) { OBJ_SetApplyRank(o[0], 5); },
         {"a:Update", "d:Update", "b:Update", "c:Update"}},
        {"a moves to rank 0's end", [](std::vector<OBJ*>& o) { OBJ_SetApplyRank(o[0], 0); },
         {"a:Update", "b:Update", "c:Update", "d:Update"}},
        {"a unregisters c", [](std::vector<OBJ*>& o) { WOR_UnregisterObject(o[2]); },
         {"a:Update", "b:Update", "d:Update"}},
        {"a unregisters itself", [](std::vector<OBJ*>& o) { WOR_UnregisterObject(o[0]); },
         {"a:Update", "d:Update", "b:Update", "c:Update"}},
        {"a registers e", [this](std::vector<OBJ*>& o) { o.push_back(Acting("e", 0)); },
         {"a:Update", "b:Update", "c:Update", "d:Update", "e:Update"}},
    };
    for (const Case& c : cases) {
        Log().clear();
        std::vector<OBJ*> objects;
        for (const char* name : {"a", "b", "c", "d"}) objects.push_back(Acting(name, 0));
        WOR_ApplyPass();  // the action is set after a first pass of all four
        Log().clear();
        // The action holds references to the case and to the object list, which is fine because it
        // runs within this iteration. It may append to the list, so e is also unregistered below.
        static_cast<ActingComp*>(objects[0]->components[0])->action = [&] { c.act(objects); };
        WOR_ApplyPass();
        EXPECT_EQ(Log(), c.expected) << c.name;
        // Some steps have already unregistered one of these objects, so the call has to tolerate
        // being made twice. The next case then starts with an empty list 0.
        for (OBJ* o : objects) WOR_UnregisterObject(o);
    }
}

TEST_F(Components, PausedOrDeactivatedObjectsAreNotUpdated) {
    OBJ* o = Make();
    o->control |= OBJ_C_ApplyActive;
    // A duplicate in construction is the control bit (set by the duplication
    // until the reset to the initial state), not the status bit of the
    // duplication call itself.
    struct Case {
        uint32_t status;
        uint32_t control;
        uint32_t expected;
    } cases[] = {{0, 0, 1},
                 {OBJ_S_ApplyPaused, 0, 0},
                 {OBJ_S_RenderPaused, 0, 0},
                 {0, OBJ_C_DuplicateInConstruction, 0},
                 {OBJ_S_Registered, OBJ_C_DuplicateInConstruction, 1},
                 {OBJ_S_Duplicating, 0, 1}};
    for (const Case& c : cases) {
        // The tested bits are cleared for each case, so that only its own count. The construction
        // bit holds an object back only while it is not registered: alone it gives 0, together
        // with Registered it gives 1.
        o->status = (o->status & ~(OBJ_S_ApplyPaused | OBJ_S_RenderPaused | OBJ_S_Duplicating | OBJ_S_Registered)) |
                    c.status;
        o->control = (o->control & ~OBJ_C_DuplicateInConstruction) | c.control;
        EXPECT_EQ(WOR_UpdateObjectActivation(o), c.expected) << std::hex << c.status << " " << c.control;
    }
}

// A world that owns sectors 3 and 7; sector 3 links to sector 7.
class SectorActivation : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        world = WOR_NewWorld();
        // The parentheses value-initialise the array, so sectors other than 3 and 7 do not start
        // with indeterminate flags or links.
        world->sectors = new WOR_Sector[WOR_MaxSectors]();
        world->sectors[3].flags = world->sectors[7].flags = WOR_SectorOwned;
        world->sectors[3].linkedSectors[0] = 7;
        // The claim comes last, after the sectors have been marked as owned and linked.
        WOR_ClaimSectors(world);
    }
    void TearDown() override {
        WOR_FreeWorldRecord(world);
        ObjectTest::TearDown();
    }
    World* world = nullptr;
};

TEST_F(SectorActivation, ObjectsInAnOwnedSectorUpdateExactlyWhileTheSectorIsApplied) {
    OBJ* o = Make();
    o->control |= OBJ_C_ApplyRequested | OBJ_C_ApplyActive;
    Attach(o, 3, "in7", OBJ_C_NeedApplyList);
    WOR_RegisterObject(o);
    // The sector list is written by hand after registration, so the object lies in sector 7
    // without any visibility query.
    o->sectors[0] = 7;
    o->sectorCount = 1;
    auto updatesOver = [&](int passes) {
        Log().clear();
        for (int i = 0; i < passes; ++i) WOR_ApplyPass();
        // Only this component's updates are counted, so the number shows in how many of the passes
        // the object took part.
        return std::count(Log().begin(), Log().end(), std::string("in7:Update"));
    };
    struct Step {
        const char* what;
        uint32_t sector;
        int32_t delta;
        long updates;  // over three passes
    } steps[] = {
        {"never applied", 0, 0, 0},
        {"applied through the sector that links to it", 3, 1, 3},
        {"applied twice, released once", 7, 1, 3},
        {"", 7, -1, 3},
        {"released", 3, -1, 0},
        {"every sector at once", ENG_AllSectors, 1, 3},
        {"sector 0 counts nothing", 0, -5, 3},
        {"every sector released", ENG_AllSectors, -1, 0},
    };
    // The steps share one running count. Applying 3 also applies 7 through the link; 7 then goes
    // from 1 to 2 and back to 1, which still keeps it applied, and releasing 3 takes it to 0.
    // Every step therefore depends on those before it.
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        ENG_SectorAddApply(st.sector, st.delta);
        EXPECT_EQ(updatesOver(3), st.updates);
        // Checked after the passes, since it is they that bring the object's mark in line with the
        // sector's count.
        EXPECT_EQ((o->status & OBJ_S_Deactivated) != 0, st.updates == 0);
    }
    EXPECT_EQ(ENG_SectorApplyCount(3), 0);
    EXPECT_EQ(ENG_SectorApplyCount(7), 0);
    // Sectors no world owns, and the "nosectoapply" switch, leave objects active.
    o->sectors[0] = 9;
    EXPECT_EQ(updatesOver(2), 2);
    o->sectors[0] = 7;
    kernel->noSectorApply = 1;
    EXPECT_EQ(updatesOver(2), 2);
}

TEST_F(Components, StopAndBroadcastsSkipNullSlots) {
    OBJ* o = Make();
    o->control |= OBJ_C_ApplyActive | OBJ_C_RenderActive;
    TestComp* keep = Attach(o, 3, "keep");
    keep->flags |= MDF_KeepOnPartialDeactivation;
    TestComp* stop = Attach(o, 3, "stop");
    o->components.push_back(nullptr);
    // With true as the argument, components that carry the keep flag are passed over. The others
    // lose both active bits and are told of it, which is the Apply0 in the log.
    OBJ_StopComponents(o, true);
    EXPECT_TRUE(keep->flags & MDF_ApplyActive);
    EXPECT_FALSE(stop->flags & (MDF_ApplyActive | MDF_RenderActive));
    EXPECT_EQ(Log(), std::vector<std::string>{"stop:Apply0"});
    OBJ* other = Make();
    OBJ_ReplaceObjectRef(o, other, o);
    EXPECT_EQ(keep->fatherChanges.size(), 1u);
    // The answer is 1 only if every component is ready. The empty slot does not count against it,
    // but a single component that is not ready does.
    EXPECT_EQ(OBJ_ComponentsReady(o), 1u);
    stop->ready = false;
    EXPECT_EQ(OBJ_ComponentsReady(o), 0u);
}

}  // namespace
}  // namespace objtest

namespace objtest {
namespace {

int g_controllersDeleted = 0;
// Counts in a global because the controller itself is gone by the time the result is checked; the
// lists own what is put into them and delete it.
struct Controller : EngineObject {
    ~Controller() override { ++g_controllersDeleted; }
};

TEST_F(Components, FreeingTheListsDeletesCameraControllersAndMayKeepTwoLists) {
    OBJ* table = Make();
    // The mark is set before registration, which uses it to choose the list of table objects over
    // the registered list.
    table->status |= OBJ_S_TableObject;
    WOR_RegisterObject(table);
    OBJ* later = Make();
    lists->pendingRegistration.Push(later);
    OBJ* plain = Make();
    WOR_RegisterObject(plain);
    lists->cameraControllers.push_back(new Controller);
    // The counter outlives a single run of the test, so it starts from 0 each time.
    g_controllersDeleted = 0;
    // With true, the table objects and the objects waiting for registration are kept while the
    // other lists are emptied. The lists count as not ready until WOR_InitObjectLists has run
    // again.
    WOR_FreeObjectLists(true);
    EXPECT_EQ(g_controllersDeleted, 1);
    EXPECT_EQ(lists->tableObjects.Count(), 1u);
    EXPECT_EQ(lists->pendingRegistration.Count(), 1u);
    EXPECT_EQ(lists->registered.Count(), 0u);
    EXPECT_FALSE(lists->listsReady);
    WOR_FreeObjectLists(false);
    EXPECT_EQ(lists->tableObjects.Count(), 0u);
    WOR_InitObjectLists();
    EXPECT_TRUE(lists->listsReady);
    // Initialisation reserves room in advance, so the first 200 entries of a rank do not make the
    // list grow.
    EXPECT_GE(lists->apply[0].items.capacity(), 200u);
}

// A world load frees the lists and registers its objects again: they must
// come back into every list, and the next move must list them again.
TEST_F(Components, ObjectsRegisteredAgainAfterTheListsWereRebuiltAreListedAgain) {
    OBJ* o = Make();
    Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedNotifyList);
    o->assignedListMask = 0x8;
    WOR_RegisterObject(o);
    // The move enters the object in the refresh and notify lists, so it carries the marks of
    // several lists when these are freed.
    OBJ_SetPosition(o, {1, 0, 0}, false, true);
    WOR_AddToPendingInit(o);
    ASSERT_EQ(lists->refresh.Find(o), 0);
    ASSERT_EQ(lists->notify.Find(o), 0);

    WOR_FreeObjectLists(true);
    WOR_InitObjectLists();
    // Without this the second registration would take the object for one already listed and do
    // nothing.
    o->status &= ~OBJ_S_Registered;
    WOR_RegisterObject(o);
    EXPECT_EQ(lists->updateLists[3].Find(o), 0);
    EXPECT_EQ(lists->apply[o->applyRank].Find(o), 0);
    // The position differs from the earlier one, so this is a real move. A mark left over from the
    // freed lists would make the object look listed already and keep it out of the new ones.
    OBJ_SetPosition(o, {2, 0, 0}, false, true);
    EXPECT_EQ(lists->refresh.Find(o), 0);
    EXPECT_EQ(lists->notify.Find(o), 0);
    WOR_AddToPendingInit(o);
    EXPECT_EQ(lists->pendingInit.Find(o), 0);
    WOR_UnregisterObject(o);
}

TEST_F(Components, TableObjectsStayOutOfTheOtherLists) {
    OBJ* o = Make();
    o->status |= OBJ_S_TableObject;
    Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList);
    WOR_RegisterObject(o);
    EXPECT_EQ(lists->tableObjects.Count(), 1u);
    EXPECT_EQ(lists->registered.Count(), 0u);
    // The needs are still collected into the control bits, but for a table object no list follows
    // from them.
    OBJ_UpdateComponentFlags(o);
    EXPECT_TRUE(o->control & OBJ_C_NeedApplyList);
    EXPECT_EQ(lists->apply[32].Count(), 0u);
    OBJ_KeepOldTransform(o, true);
    EXPECT_EQ(lists->keepPrevious.Count(), 0u);
    WOR_UnregisterObject(o);
    EXPECT_EQ(lists->tableObjects.Count(), 0u);
}

}  // namespace
}  // namespace objtest

namespace objtest {
namespace {

TEST_F(Components, RanksPastTheLastListUseTheLastOne) {
    OBJ* o = Make();
    o->applyRank = 200;  // as damaged data could leave it
    // There are 64 lists, 0 to 63, so 64 is the first rank past the end. Such a rank stays stored
    // as it is and is limited only when a list is chosen.
    o->renderRank = 64;
    Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList);
    WOR_RegisterObject(o);
    EXPECT_EQ(lists->apply[63].Find(o), 0);
    EXPECT_EQ(lists->render[63].Find(o), 0);
    OBJ_SetApplyRank(o, 99);
    EXPECT_EQ(o->applyRank, 200) << "a script rank past the lists is refused";
    // Removal has to limit the rank in the same way as insertion did; looking for the object under
    // 200 would leave it in list 63.
    WOR_UnregisterObject(o);
    EXPECT_EQ(lists->apply[63].Count(), 0u);
    EXPECT_EQ(lists->render[63].Count(), 0u);
}

}  // namespace
}  // namespace objtest
