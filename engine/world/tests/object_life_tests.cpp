// The object pool, duplication, pending initialisation, the reset to the
// initial state, killing and every destruction path, with empty shells for
// object keys.

#include <cstring>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "object_test_support.h"
#include "world/Group.h"
#include "world/World.h"

namespace objtest {
namespace {

// Destroying an object with this key leaves its record behind as an empty shell, unlike 0x07000001
// below, whose key simply goes.
constexpr uint32_t kObjectKey = 0x02000042;

// Follows objects from their pool record through duplication, pending initialisation and reset to
// their destruction. Kernel lists, the pool and the loader's keys are shared state, so the tests
// check them for leftovers. An object that a test destroys itself is first passed to Forget, and a
// copy that is to live on is added to made.
class Life : public ObjectTest {
protected:
    loa::Interface* Loader() { return loa::GetInterface(); }
};

TEST_F(Life, PoolAddsABlockAfter200AndGivesItBackWhenEmpty) {
    const uint32_t blocks = OBJ_PoolBlockCount();
    std::vector<void*> records;
    for (int i = 0; i < 201; ++i) records.push_back(OBJ_PoolAlloc());
    // 201 records fill one block of 200 and put a single record in a second. The sum holds only if
    // no older block has free slots, so nothing is allocated before.
    EXPECT_EQ(OBJ_PoolBlockCount(), blocks + 2);
    // This record is alone in the second block, so freeing it empties the block, which goes at
    // once.
    OBJ_PoolFree(records.back());
    records.pop_back();
    EXPECT_EQ(OBJ_PoolBlockCount(), blocks + 1);
    // The lowest freed slot comes back first.
    void* fifth = records[5];
    void* second = records[2];
    OBJ_PoolFree(fifth);
    OBJ_PoolFree(second);
    EXPECT_EQ(OBJ_PoolAlloc(), second);
    EXPECT_EQ(OBJ_PoolAlloc(), fifth);
    OBJ_PoolFree(&records);  // not a pool record: ignored
    // Slots 2 and 5 were handed out again at their old addresses, so records still names each live
    // record exactly once.
    for (void* r : records) OBJ_PoolFree(r);
    EXPECT_EQ(OBJ_PoolBlockCount(), blocks);
}

TEST_F(Life, ConstructedObjectHasTheInitialFields) {
    OBJ* o = Make();
    EXPECT_EQ(o->control, uint32_t(OBJ_C_Initial));
    EXPECT_EQ(o->applyRank, 32);
    // A rank is the index of a list: at 32, an object is kept in apply[32] and render[32].
    EXPECT_EQ(o->renderRank, 32);
    EXPECT_EQ(o->sectorMask, 255);
    EXPECT_EQ(o->renderMode, 0);
    EXPECT_EQ(o->typeCacheCount, 0u);
    // The cache starts with count 0, and its entries hold 0xFFFF rather than 0 as type key.
    EXPECT_EQ(o->typeCache[3].typeKey, 0xFFFF);
    EXPECT_EQ(o->ComponentCount(), 0u);
    EXPECT_EQ(o->Current().flags, 0u);
    EXPECT_EQ(o->Current().rotation, mth::Matrix4::Identity());
}

TEST_F(Life, DuplicateCopiesFieldsClonesComponentsAndWaitsForInitialisation) {
    OBJ* src = Make({1, 2, 3});
    src->customBits = 0x55;
    // Different from customBits, so that the plain copy (0x55) can be told from the later reset
    // (0x11).
    src->initCustomBits = 0x11;
    // Of these bits only the visible one describes the object itself; the registered and
    // moved-list bits tell where the source is listed, and a copy taking them over would claim
    // places it does not have.
    src->status |= OBJ_S_Visible | OBJ_S_Registered | OBJ_S_InMovedList | 0x20000000;
    src->applyRank = 7;
    src->renderMode = 3;
    src->assignedListMask = 0x2;
    WOR_SetObjectListMask(src, 0x2);
    TestComp* c = Attach(src, 3, "c");
    c->id = 4;

    OBJ* dup = OBJ_Duplicate(src, false, nullptr, false, 0);
    ASSERT_NE(dup, nullptr);
    made.push_back(dup);
    EXPECT_TRUE(dup->control & OBJ_C_SetterMarksPlaced);
    EXPECT_TRUE(dup->control & OBJ_C_DuplicateInConstruction);
    EXPECT_EQ(dup->status & (OBJ_S_ForceApply | OBJ_S_ForcePostUpdate | OBJ_S_PendingInit),
              uint32_t(OBJ_S_ForceApply | OBJ_S_ForcePostUpdate | OBJ_S_PendingInit));
    EXPECT_FALSE(dup->status & (OBJ_S_Registered | OBJ_S_InMovedList | 0x20000000 | OBJ_S_Duplicating));
    EXPECT_TRUE(dup->status & OBJ_S_Visible);
    EXPECT_EQ(dup->customBits, 0x55u);
    EXPECT_EQ(dup->applyRank, 7);
    EXPECT_EQ(dup->renderMode, 3);
    // Mask 0x2 is bit 1, hence update list 1, which now holds the source and its copy.
    EXPECT_EQ(lists->updateLists[1].Count(), 2u);
    EXPECT_EQ(dup->sourceKey, src->key);
    ASSERT_EQ(dup->ComponentCount(), 1u);
    EXPECT_EQ(dup->components[0]->owner, dup);
    EXPECT_EQ(dup->components[0]->id, 4);
    EXPECT_FLOAT_EQ(dup->GetPosition().z, 3.0f);
    EXPECT_EQ(lists->pendingInit.Find(dup), 0);

    // Duplication only queues the copy; this call resets it to its initial state, ends its
    // construction and empties the replacement pairs.
    WOR_InitPendingObjects();
    EXPECT_FALSE(dup->status & OBJ_S_PendingInit);
    EXPECT_FALSE(dup->control & OBJ_C_DuplicateInConstruction);
    EXPECT_EQ(dup->customBits, 0x11u) << "the reset restores the initial custom bits";
    EXPECT_EQ(lists->pendingInit.Count(), 0u);
    EXPECT_TRUE(lists->replacementPairs.empty());
}

TEST_F(Life, DuplicateAtAGivenTransformIsPlacedThere) {
    OBJ* src = Make({1, 0, 0});
    const mth::Transform there = At({5, 6, 7});
    OBJ* dup = OBJ_Duplicate(src, true, &there, false, 0);
    ASSERT_NE(dup, nullptr);
    made.push_back(dup);
    EXPECT_TRUE(dup->status & OBJ_S_Dynamic);
    WOR_InitPendingObjects();
    // Checked after the initialisation, because the reset to the initial state must not bring back
    // the source's place.
    EXPECT_FLOAT_EQ(dup->GetPosition().y, 6.0f);
}

TEST_F(Life, DuplicatedGroupRefersToItsOwnCopies) {
    OBJ* father = Make({1, 0, 0});
    OBJ* child = Make({2, 0, 0});
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    OBJ* fatherCopy = OBJ_Duplicate(father, false, nullptr, false, 0);
    OBJ* childCopy = OBJ_Duplicate(child, false, nullptr, false, 0);
    ASSERT_TRUE(fatherCopy && childCopy);
    made.push_back(fatherCopy);
    made.push_back(childCopy);
    // A copy still hangs from the source's father at first. The links are redirected only when the
    // pending objects are initialised, when the copies of both father and child exist.
    EXPECT_EQ(OBJ_GetFather(childCopy), father);
    ::testing::internal::CaptureStderr();
    WOR_InitPendingObjects();
    // Each copy is also asked to replace its own source by itself, which
    // names none of its fathers: no link is touched and no cycle reported.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("cycle"), std::string::npos);
    EXPECT_EQ(OBJ_GetFather(childCopy), fatherCopy);
    EXPECT_EQ(OBJ_GetInitFather(childCopy), fatherCopy);
    // Only links of the copies may change; the source child stays with its own father.
    EXPECT_EQ(OBJ_GetFather(child), father);
}

TEST_F(Life, DuplicationWithAnExhaustedPoolFailsCleanly) {
    OBJ* src = Make();
    Attach(src, 3);
    // With the limit at the present number of blocks no further block can be added, so the pool
    // runs out once the last one is full.
    OBJ_PoolSetBlockLimit(OBJ_PoolBlockCount());
    std::vector<OBJ*> filler;
    while (OBJ* o = OBJ_Create()) filler.push_back(o);  // fill the last block
    // Tried without and with a key: a failed duplication must leave no pending entry, no
    // replacement pair and no registered key.
    EXPECT_EQ(OBJ_Duplicate(src, true, nullptr, true, 0), nullptr);
    EXPECT_EQ(OBJ_Duplicate(src, false, nullptr, false, kObjectKey), nullptr);
    EXPECT_TRUE(lists->replacementPairs.empty());
    EXPECT_EQ(lists->pendingInit.Count(), 0u);
    EXPECT_EQ(Loader()->Find(kObjectKey), nullptr);
    for (OBJ* o : filler) OBJ_Delete(o);
    // 0 lifts the limit. It belongs to the pool, not to this test, and would otherwise hold for
    // later ones.
    OBJ_PoolSetBlockLimit(0);
    OBJ* ok = OBJ_Duplicate(src, true, nullptr, false, 0);
    ASSERT_NE(ok, nullptr);
    made.push_back(ok);
}

TEST_F(Life, KeyOfALiveObjectReturnsItAndAShellIsReused) {
    OBJ* src = Make();
    OBJ* first = OBJ_Duplicate(src, false, nullptr, false, kObjectKey);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Loader()->Find(kObjectKey), first);
    // While the key's object is alive no second one is made, so the result is not a new object to
    // be cleaned up.
    EXPECT_EQ(OBJ_Duplicate(src, false, nullptr, false, kObjectKey), first);
    WOR_InitPendingObjects();

    OBJ_Destroy(first, false, false);
    EXPECT_EQ(Loader()->Find(kObjectKey), first) << "the shell keeps the key's address";
    // A shell is a record without transforms; these tests tell it from a live object by that.
    EXPECT_EQ(first->transforms, nullptr);
    ASSERT_EQ(lists->emptyShells.Find(first), 0);

    OBJ* again = OBJ_Duplicate(src, false, nullptr, false, kObjectKey);
    // The shell is filled again in place, so whoever holds the key's address sees the new object.
    EXPECT_EQ(again, first);
    EXPECT_EQ(lists->emptyShells.Count(), 0u);
    ASSERT_NE(again->transforms, nullptr);
    made.push_back(again);
    WOR_InitPendingObjects();
    // A key naming something that is not an object record is refused.
    int notAnObject = 0;
    Loader()->Register(kObjectKey + 1, &notAnObject);
    EXPECT_EQ(OBJ_Duplicate(src, false, nullptr, false, kObjectKey + 1), nullptr);
    // The registered address is that of a local variable, so it has to leave the loader before the
    // test returns.
    Loader()->Release(&notAnObject);
}

TEST_F(Life, ShellsWhoseSourceIsGoneAreFreed) {
    OBJ* src = Make({}, 0x02000100);
    // A shell's source is looked up by key, so the source must be registered to count as loaded.
    Loader()->Register(src->key, src);
    OBJ* a = OBJ_Duplicate(src, false, nullptr, false, kObjectKey);
    ASSERT_NE(a, nullptr);
    WOR_InitPendingObjects();
    OBJ_Destroy(a, false, false);
    // With false, a shell stays while the loader still finds its source's key; releasing src below
    // is what lets it go.
    WOR_FreeEmptyShells(false);
    EXPECT_EQ(lists->emptyShells.Count(), 1u) << "the source is still loaded";
    Loader()->Release(src);
    WOR_FreeEmptyShells(false);
    EXPECT_EQ(lists->emptyShells.Count(), 0u);
    EXPECT_EQ(Loader()->Find(kObjectKey), nullptr);
}

TEST_F(Life, DestroyOfAReferencedObjectOnlyDropsOneReference) {
    OBJ* o = Make({}, 0x07000001);
    Loader()->Register(o->key, o);
    // Registering gives the first reference and this the second, so the first destroy leaves one
    // and a whole object, and the second really destroys it.
    Loader()->AddRef(o);
    OBJ_Destroy(o, false, false);
    EXPECT_EQ(Loader()->GetRefCount(o), 1);
    EXPECT_NE(o->transforms, nullptr);
    Forget(o);
    OBJ_Destroy(o, false, false);
    EXPECT_EQ(Loader()->Find(0x07000001), nullptr);
}

TEST_F(Life, DelayedDestroyWithControl80000WaitsForTheNextLoad) {
    OBJ* o = Make();
    o->control |= OBJ_C_DeferDestroyToLoad;
    // The delay argument alone would send the object to asyncDestroy, as it does with left below.
    // The control bit sends it to deferredDestroy instead, where it stays whole and is not yet
    // dying.
    OBJ_Destroy(o, true, false);
    EXPECT_EQ(lists->deferredDestroy.Find(o), 0);
    EXPECT_NE(o->transforms, nullptr);
    EXPECT_FALSE(OBJ_IsDying(o));
    // One with an object key, and a leftover of an asynchronous destruction.
    OBJ* keyed = Make({}, kObjectKey);
    Loader()->Register(kObjectKey, keyed);
    keyed->control |= OBJ_C_DeferDestroyToLoad;
    OBJ_Destroy(keyed, true, false);
    OBJ* left = Make();
    OBJ_Destroy(left, true, false);
    ASSERT_EQ(lists->asyncDestroy.Find(left), 0);
    for (OBJ* x : {o, keyed, left}) Forget(x);
    // Counted while all three records are still in use, so that the load's end must bring it down
    // by exactly 3.
    const uint32_t live = OBJ_PoolUsedCount();

    WOR_DestroyDeferred();  // the load's end
    EXPECT_EQ(lists->deferredDestroy.Count(), 0u);
    EXPECT_EQ(lists->asyncDestroy.Count(), 0u);
    EXPECT_EQ(lists->emptyShells.Count(), 0u) << "a deferred object gives up its object key";
    EXPECT_EQ(Loader()->Find(kObjectKey), nullptr);
    EXPECT_EQ(OBJ_PoolUsedCount(), live - 3) << "all three records are back in the pool";
}

TEST_F(Life, DelayedDestructionCountsDownAndWaitsForTheComponents) {
    OBJ* src = Make();
    OBJ* o = OBJ_Duplicate(src, true, nullptr, true, 0);
    ASSERT_NE(o, nullptr);
    WOR_InitPendingObjects();
    TestComp* c = Attach(o, 3);
    // A component that is not ready holds its object back even after the countdown has run out.
    c->ready = false;
    OBJ_DestroyRequest(o, 3);
    ASSERT_TRUE(OBJ_IsDying(o));
    EXPECT_EQ(o->destroyCountdown, 3);
    OBJ_Kill(o);  // a second kill does not shorten the countdown
    EXPECT_EQ(o->destroyCountdown, 3);
    ASSERT_EQ(lists->delayedDestroy.Find(o), 0);
    for (int frame = 1; frame <= 5; ++frame) {
        WOR_RunDelayedDestruction();
        // Set after the fifth run, so the object outlasts its countdown of 3, and the sixth run is
        // the first that may remove it.
        if (frame == 5) c->ready = true;
        EXPECT_EQ(lists->delayedDestroy.Count(), 1u) << "frame " << frame;
    }
    WOR_RunDelayedDestruction();
    EXPECT_EQ(lists->delayedDestroy.Count(), 0u);
    EXPECT_EQ(lists->registered.Find(o), -1);
}

TEST_F(Life, ReadyObjectWithCountdownThreeGoesInTheFourthFrame) {
    OBJ* src = Make();
    OBJ* o = OBJ_Duplicate(src, true, nullptr, true, 0);
    ASSERT_NE(o, nullptr);
    WOR_InitPendingObjects();
    OBJ_DestroyRequest(o, 3);
    int frames = 0;
    // The bound of 10 ends the loop with a failed check if the object never goes.
    while (lists->delayedDestroy.Count() && frames < 10) {
        WOR_RunDelayedDestruction();
        ++frames;
    }
    // Three frames use up the countdown and the fourth destroys the object.
    EXPECT_EQ(frames, 4);
}

// The listener is a plain function and cannot capture, so it leaves what it saw in these two
// globals.
std::vector<uint32_t> g_killEvents;
OBJ* g_killStockObject = nullptr;
void OnKill(MDF_Listener*, uint32_t argument) {
    g_killEvents.push_back(argument);
    // The event argument is a 32-bit reference to the stock, and the object is named inside it, 40
    // bytes in, by another such reference. It is copied out byte by byte, so its alignment does
    // not matter.
    const auto* stock = PTR32_Decode<uint8_t>(argument);
    uint32_t ref = 0;
    std::memcpy(&ref, stock + 40, 4);
    g_killStockObject = PTR32_Decode<OBJ>(ref);
}

TEST_F(Life, KillTellsTheListenersOnceWithTheObjectInTheStock) {
    OBJ* o = Make();
    TestComp* c = Attach(o, 3);
    MDF_AddListener(c, &OnKill, 0xDFFFF, 0, 0, 0, 0, 0);
    g_killEvents.clear();
    OBJ_Kill(o);
    // The object is already dying, so this call must neither send a second event nor restart the
    // countdown.
    OBJ_Kill(o);
    EXPECT_EQ(g_killEvents.size(), 1u);
    EXPECT_EQ(g_killStockObject, o);
    // A plain kill sets 8 frames, where OBJ_DestroyRequest takes the number from its caller.
    EXPECT_EQ(o->destroyCountdown, 8);
}

TEST_F(Life, ResetRemovesRunTimeComponentsAndReinitialisesTheOthers) {
    OBJ* o = Make({1, 0, 0});
    // Stores (1, 0, 0) as the place to return to; the move to (9, 9, 9) below must not change it.
    OBJ_KeepInitTransform(o, true);
    o->control |= OBJ_C_Hidden;
    // Cleared by hand, so that finding it set afterwards can only be the work of the reset.
    o->control &= ~OBJ_C_ApplyRequested;
    o->status |= OBJ_S_ApplyPaused | OBJ_S_Deactivated;
    TestComp* kept = Attach(o, 3, "kept");
    TestComp* runtime = Attach(o, 3, "runtime");
    // This flag alone separates the two components: the one made at run time is removed, the other
    // stays and is initialised once more.
    runtime->flags |= MDF_RuntimeCreated;
    OBJ_SetPosition(o, {9, 9, 9}, false, true);
    OBJ_ResetToInitialState(o);
    EXPECT_FALSE(o->control & OBJ_C_Hidden);
    EXPECT_TRUE(o->control & OBJ_C_ApplyRequested) << "from the initial-state bit";
    EXPECT_FALSE(o->status & (OBJ_S_ApplyPaused | OBJ_S_Deactivated));
    ASSERT_EQ(o->ComponentCount(), 1u);
    EXPECT_EQ(o->components[0], kept);
    EXPECT_EQ(kept->reinits, 1);
    EXPECT_FLOAT_EQ(o->GetPosition().x, 1.0f);
    ASSERT_NE(WOR_BoundsRefreshList(), nullptr);
    // The reset also queues the object, once, for a refresh of its bounds.
    EXPECT_EQ(WOR_BoundsRefreshList()->size(), 1u);
}

TEST_F(Life, PendingFatherIsResetBeforeItsChild) {
    OBJ* father = Make({1, 0, 0});
    OBJ* child = Make({2, 0, 0});
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    OBJ_KeepInitTransform(father, true);
    // The child is queued first on purpose. Its place depends on its father's, so the father has
    // to be back at x = 1 before the child is put at x = 2, whatever the order of the list.
    WOR_AddToPendingInit(child);
    WOR_AddToPendingInit(father);
    OBJ_SetPosition(father, {50, 0, 0}, false, true);
    OBJ_SetPosition(child, {0, 0, 0}, true, true);
    WOR_InitPendingObjects();
    EXPECT_FLOAT_EQ(father->GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(child->GetPosition().x, 2.0f);
}

TEST_F(Life, PendingGroupOwnerBringsItsMembers) {
    OBJ* head = Make();
    OBJ* member = Make();
    auto* g = new GRP;
    ASSERT_TRUE(OBJ_AddComponent(head, g));
    g->members.push_back(member);
    member->holder = g;
    WOR_AddToPendingInit(head);
    // Only head was queued; its member came with it, as the initialisation must cover the whole
    // group.
    EXPECT_EQ(lists->pendingInit.Count(), 2u);
    EXPECT_TRUE(member->status & OBJ_S_PendingInit);
    WOR_InitPendingObjects();
    // The member belongs to the fixture, so the link is cut on both sides before the tear-down
    // destroys head and its group.
    member->holder = nullptr;
    g->members.clear();
}

TEST_F(Life, DestructionLeavesNoListPointingAtTheObject) {
    OBJ* o = Make();
    Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList);
    // Bit 0 stands for update list 0. Together with the calls below, this puts the object in each
    // list that is checked at the end.
    o->assignedListMask = 1;
    WOR_RegisterObject(o);
    OBJ_RequestRefresh(o, OBJ_R_Moved);
    WOR_AddToNotifyList(o);
    OBJ_QueueBoundsRefresh(o);
    Forget(o);
    OBJ_Destroy(o, false, true);  // final: no unregistration step of its own
    EXPECT_EQ(lists->registered.Count(), 0u);
    EXPECT_EQ(lists->apply[32].Count(), 0u);
    EXPECT_EQ(lists->render[32].Count(), 0u);
    EXPECT_EQ(lists->refresh.Count(), 0u);
    EXPECT_EQ(lists->notify.Count(), 0u);
    EXPECT_EQ(lists->updateLists[0].Count(), 0u);
    EXPECT_TRUE(WOR_BoundsRefreshList()->empty());
}

// The listed objects, in order, without the places emptied by a teardown.
std::vector<OBJ*> BoundsListed() {
    std::vector<OBJ*> out;
    // No list yet counts as an empty one.
    if (std::vector<OBJ*>* list = WOR_BoundsRefreshList())
        for (OBJ* o : *list)
            if (o) out.push_back(o);
    return out;
}

TEST_F(Life, BoundsRefreshListHoldsEachObjectOnceAndNoFreedOne) {
    OBJ* a = Make();
    OBJ* b = Make();
    OBJ* c = Make();
    OBJ* d = Make();
    for (OBJ* o : {a, b, c, a, b, a}) OBJ_QueueBoundsRefresh(o);
    EXPECT_EQ(BoundsListed(), (std::vector<OBJ*>{a, b, c}));
    Forget(b);
    OBJ_Destroy(b, false, true);
    // Destroying b empties its place instead of moving c up, so the place remembered for c must
    // still be right, or c would be listed twice.
    OBJ_QueueBoundsRefresh(c);
    EXPECT_EQ(BoundsListed(), (std::vector<OBJ*>{a, c}));
    // Freed straight back to the pool, as a failed load frees its object.
    Forget(c);
    OBJ_Delete(c);
    EXPECT_EQ(BoundsListed(), (std::vector<OBJ*>{a}));
    // The frame's refresh empties the list; a place the object had before
    // then names another object and the object is queued again.
    WOR_BoundsRefreshList()->clear();
    // Before the clear a stood at place 0, which d takes now. A check of the remembered number
    // alone would take a for listed; what stands at that place has to be compared too.
    for (OBJ* o : {d, a, d, a}) OBJ_QueueBoundsRefresh(o);
    EXPECT_EQ(BoundsListed(), (std::vector<OBJ*>{d, a}));
    EXPECT_EQ(WOR_BoundsRefreshList()->size(), 2u);
}

}  // namespace
}  // namespace objtest

namespace objtest {
namespace {

// Unregistering in any order: every list keeps finding the objects still
// in it at their places, and none of those that left.
TEST_F(Life, ListsFindTheirObjectsWhateverTheOrderOfRemoval) {
    // Removal forwards, backwards and in two mixed orders, because taking an entry out can move
    // others to new places.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 5, 2, 4}, {1, 3, 5, 0, 2, 4, 6}};
    for (const auto& order : orders) {
        std::vector<OBJ*> objects;
        for (int i = 0; i < 7; ++i) {
            OBJ* o = Make();
            Attach(o, 3, "c", OBJ_C_NeedApplyList | OBJ_C_NeedRenderList);
            o->assignedListMask = i % 2 ? 0x9 : 0x8;  // update lists 3, and 0 for odd ones
            WOR_RegisterObject(o);
            OBJ_RequestRefresh(o, OBJ_R_Moved);
            objects.push_back(o);
        }
        std::vector<bool> gone(7, false);
        for (int step : order) {
            WOR_UnregisterObject(objects[size_t(step)]);
            // The refresh list is left by a call of its own, apart from the lists of registration.
            WOR_RemoveFromRefreshList(objects[size_t(step)]);
            gone[size_t(step)] = true;
            for (int i = 0; i < 7; ++i) {
                OBJ* o = objects[size_t(i)];
                for (const WOR_ObjectList* l : {&lists->registered, &lists->apply[32], &lists->render[32],
                                                &lists->refresh, &lists->updateLists[3]}) {
                    // Both lookups must agree after each step, for objects that were moved as well
                    // as for those that left, which give a negative index.
                    EXPECT_EQ(l->IndexOf(o), l->Find(o)) << "object " << i << " after " << step;
                    EXPECT_EQ(l->Find(o) < 0, gone[size_t(i)]) << "object " << i << " after " << step;
                }
                // Only objects 1, 3 and 5 have bit 0 in their mask (0x9), so the even ones must
                // not turn up in list 0 at any step.
                const bool inList0 = i % 2 && !gone[size_t(i)];
                EXPECT_EQ(lists->updateLists[0].IndexOf(o) >= 0, inList0) << "object " << i;
            }
        }
        EXPECT_EQ(lists->registered.Count(), 0u);
        EXPECT_EQ(lists->updateLists[3].Count(), 0u);
        for (OBJ* o : objects) {
            // Each order makes its own seven objects, so the old ones are destroyed before the
            // next starts with empty lists.
            Forget(o);
            OBJ_Destroy(o, false, true);
        }
    }
}

// An object listed twice is found at its first entry and leaves one entry
// at a time, as in a list that keeps no places.
TEST_F(Life, AnObjectListedTwiceLeavesOneEntryAtATime) {
    OBJ* a = Make();
    OBJ* b = Make();
    for (WOR_ObjectList* l : {&lists->notify, &lists->deferredDestroy}) {
        l->Push(a);
        l->Push(b);
        l->Push(a);
        EXPECT_EQ(l->IndexOf(a), 0);
        EXPECT_TRUE(l->Remove(a));
        // The last entry fills the hole: from {a, b, a}, the second a moves to the front and gives
        // {a, b}. The next removal moves b there and leaves {b}.
        EXPECT_EQ(l->items, (std::vector<OBJ*>{a, b}));
        EXPECT_TRUE(l->Remove(a));
        EXPECT_EQ(l->items, (std::vector<OBJ*>{b}));
        EXPECT_EQ(l->IndexOf(a), -1);
        EXPECT_FALSE(l->Remove(a));
        l->Clear();
        l->Push(a);
        EXPECT_EQ(l->IndexOf(a), 0) << "a cleared list forgets the repeat";
        l->Clear();
    }
}

// The last reference of an object with an object key: the shell stays
// under its key with one reference, and freeing the shells drops it.
TEST_F(Life, ShellKeepsItsKeyWithOneReferenceUntilShellsAreFreed) {
    OBJ* o = Make({}, kObjectKey);
    Loader()->Register(kObjectKey, o);
    WOR_RegisterObject(o);
    Forget(o);
    OBJ_Destroy(o, false, false);
    EXPECT_EQ(o->transforms, nullptr);
    EXPECT_EQ(Loader()->Find(kObjectKey), o);
    EXPECT_EQ(Loader()->GetKey(o), kObjectKey);
    // The shell keeps one reference so that the key goes on naming this address; freeing the
    // shells gives it up.
    EXPECT_EQ(Loader()->GetRefCount(o), 1);
    EXPECT_EQ(lists->emptyShells.IndexOf(o), 0);
    EXPECT_EQ(lists->registered.Count(), 0u);
    // With true, shells are freed without regard to a source that is still loaded.
    WOR_FreeEmptyShells(true);
    EXPECT_EQ(Loader()->Find(kObjectKey), nullptr);
    EXPECT_EQ(lists->emptyShells.Count(), 0u);
}

// The unload destroys every registered dynamic object without holder,
// wherever it stands in the registered list, and only those.
TEST_F(Life, UnloadDestroysEveryDynamicObjectAndOnlyThose) {
    const uint32_t before = OBJ_PoolUsedCount();
    std::vector<OBJ*> kept;
    for (int i = 0; i < 8; ++i) {
        OBJ* o = Make();
        WOR_RegisterObject(o);
        // Objects 1, 4 and 7 are kept, the other five are dynamic. Dynamic ones stand side by side
        // (2 and 3, 5 and 6), so a walk that loses its place after a removal would leave one
        // behind.
        if (i % 3 != 1) {
            o->status |= OBJ_S_Dynamic;
            Forget(o);
        } else {
            kept.push_back(o);
        }
    }
    WOR_UnloadAllWorlds();
    // Three kept objects remain on top of the count from the start.
    EXPECT_EQ(OBJ_PoolUsedCount(), before + kept.size());
    for (OBJ* o : kept) EXPECT_NE(o->transforms, nullptr);
}

TEST_F(Life, ClassRecordCreatesObjectsFromThePool) {
    com::ClassRecord* record = com::ClassManager::Get().FindClass("OBJ");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, OBJ_ClassRecord());
    com::Object* created = com::ClassManager::Get().Create("OBJ");
    auto* o = dynamic_cast<OBJ*>(created);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetClassRecord(), record);
    EXPECT_EQ(o->KindId(), 2u);
    const uint32_t blocks = OBJ_PoolBlockCount();
    EXPECT_GE(blocks, 1u);
    delete created;  // the record goes back to the pool
    // The factory constructs in memory supplied by its caller, which must have the size and
    // alignment of an OBJ.
    alignas(OBJ) unsigned char memory[sizeof(OBJ)];
    OBJ* inPlace = OBJ_ClassFactory(memory);
    EXPECT_EQ(static_cast<void*>(inPlace), memory);
    // The memory is on the stack, so only the destructor is called; a delete would try to give
    // back a record that is not the pool's.
    inPlace->~OBJ();
}

}  // namespace
}  // namespace objtest
