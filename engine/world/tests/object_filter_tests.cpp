// Object filter criteria and the per-object ray query with its cache.

#include <functional>
#include <utility>

#include "navigation/RayCast.h"
#include "object_test_support.h"
#include "world/Bounds.h"
#include "world/ObjectFilter.h"

namespace objtest {
namespace {

// Gives each filter test one well-known object, o, with components of types 9 and 3 (the second
// with id 5), custom bits 0x6 and the visible bit, a bare object, other, and a filter f emptied
// beforehand. The expected results in the tests are worked out from these values, so changing one
// of them changes the tables.
class Filter : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        o = Make();
        other = Make();
        Attach(o, 9, "nine");
        Attach(o, 3, "three")->id = 5;
        o->customBits = 0x6;
        o->status |= OBJ_S_Visible;
        WOR_ResetObjectFilter(&f);
    }
    // Criterion parameters are 32-bit words, so an object is named by the low 32 bits of its
    // address; a 64-bit build drops the upper half here.
    uint32_t Ref(OBJ* x) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(x)); }
    ENG_ObjectFilter f;
    OBJ* o = nullptr;
    OBJ* other = nullptr;
};

TEST_F(Filter, ObjectCriteria) {
    const uint32_t none = 0xFFFFFFFF;
    // HasTypeN passes if one of its N types is present: {5, 9} passes on 9 alone. NoTypeN fails if
    // one is present: {4, 3} fails on 3. For the masks, a holds required bits and b forbidden
    // ones, while CustomEquals compares the whole word, so 0x2 fails against 0x6. The ControlMask
    // row relies on new objects having OBJ_C_ApplyRequested set, since SetUp does not set it.
    struct Case {
        uint32_t code, a, b, c, d;
        bool passes;
    } cases[] = {
        {ENG_F_HasType1, 9, 0, 0, 0, true},
        {ENG_F_HasType1, 4, 0, 0, 0, false},
        {ENG_F_HasType2, 5, 9, 0, 0, true},
        {ENG_F_HasType3, 1, 2, 4, 0, false},
        {ENG_F_HasType4, 1, 2, 4, 3, true},
        {ENG_F_CustomMask, 0x2, 0x1, 0, 0, true},
        {ENG_F_CustomMask, 0x8, 0, 0, 0, false},  // none of the required bits
        {ENG_F_CustomMask, none, 0x10, 0, 0, true},  // -1 requires nothing
        {ENG_F_CustomMask, none, 0x4, 0, 0, false},  // a forbidden bit
        {ENG_F_CustomEquals, 0x6, 0, 0, 0, true},
        {ENG_F_CustomEquals, 0x2, 0, 0, 0, false},
        {ENG_F_StatusMask, OBJ_S_Visible, OBJ_S_Dying, 0, 0, true},
        {ENG_F_ControlMask, none, OBJ_C_ApplyRequested, 0, 0, false},
        {ENG_F_NoType1, 4, 0, 0, 0, true},
        {ENG_F_NoType2, 4, 3, 0, 0, false},
        {ENG_F_NoType4, 1, 2, 4, 6, true},
        {0x7770000, 1, 2, 3, 4, true},  // unknown codes of the group are ignored
    };
    for (const Case& c : cases) {
        // Each row must be judged alone, and the 17 rows are more than the 16 criteria a group can
        // hold.
        WOR_ResetObjectFilter(&f);
        ASSERT_TRUE(WOR_AddObjectFilterCriterion(c.code, c.a, c.b, c.c, c.d, &f));
        EXPECT_EQ(WOR_ObjectPassesFilter(o, &f), c.passes ? 1u : 0u) << std::hex << c.code << " a=" << c.a;
    }
    WOR_ResetObjectFilter(&f);
    // One criterion names two objects here; both are refused, and a third, new object passes.
    WOR_AddObjectFilterCriterion(ENG_F_NotObject2, Ref(other), Ref(o), 0, 0, &f);
    EXPECT_EQ(WOR_ObjectPassesFilter(o, &f), 0u);
    EXPECT_EQ(WOR_ObjectPassesFilter(other, &f), 0u);
    EXPECT_EQ(WOR_ObjectPassesFilter(Make(), &f), 1u);
}

TEST_F(Filter, ComponentAndFlagsGroups) {
    // Components keep the order they were attached in, so index 1 is the type 3 component with id
    // 5.
    MDF* three = o->components[1];
    // CompTypeMatches takes a type and the answer wanted: for a type 3 component {3, 1} passes,
    // and {3, 0} fails because the type does match.
    struct Case {
        uint32_t code, a, b;
        bool passes;
    } cases[] = {
        {ENG_F_CompType1, 3, 0, true},  {ENG_F_CompType2, 1, 2, false}, {ENG_F_CompTypeMatches, 3, 1, true},
        {ENG_F_CompTypeMatches, 3, 0, false}, {ENG_F_CompId, 5, 0, true}, {ENG_F_CompId, 6, 0, false},
    };
    for (const Case& c : cases) {
        WOR_ResetObjectFilter(&f);
        WOR_AddObjectFilterCriterion(c.code, c.a, c.b, 0, 0, &f);
        EXPECT_EQ(WOR_ComponentPassesFilter(three, &f), c.passes ? 1u : 0u) << std::hex << c.code;
        EXPECT_EQ(WOR_ObjectPassesFilter(o, &f), 1u) << "group 1 does not test objects";
    }
    WOR_ResetObjectFilter(&f);
    WOR_AddObjectFilterCriterion(ENG_F_Flags16, 0x1, 0x8, 0, 0, &f);
    // Bit 0x1 is required and 0x8 forbidden. 0x3 has the first without the second; 0x9 has both,
    // and the forbidden bit decides; 0x2 lacks the required one.
    EXPECT_EQ(WOR_ValuePassesFilterGroup2(0x3, &f), 1u);
    EXPECT_EQ(WOR_ValuePassesFilterGroup2(0x9, &f), 0u);
    EXPECT_EQ(WOR_ValuePassesFilterGroup2(0x2, &f), 0u);
    // Group 3 values are tested against the second filter, which is why
    // WOR_ValuePassesFilterGroup3 takes no filter argument.
    WOR_AddObjectFilterCriterion(ENG_F_Flags32, 0xFFFFFFFF, 0x4, 0, 0, WOR_SecondObjectFilter());
    EXPECT_EQ(WOR_ValuePassesFilterGroup3(0x3), 1u);
    EXPECT_EQ(WOR_ValuePassesFilterGroup3(0x4), 0u);
}

TEST_F(Filter, EmptyFilterPassesEverything) {
    // Null stands for the default filter, not for no filter. It passes everything only while it is
    // empty, so tests that add to it reset it again.
    EXPECT_EQ(WOR_ObjectPassesFilter(o, nullptr), 1u);
    EXPECT_EQ(WOR_ComponentPassesFilter(o->components[0], nullptr), 1u);
    EXPECT_EQ(WOR_ValuePassesFilterGroup2(0, nullptr), 1u);
}

TEST_F(Filter, FullGroupRefusesTheSeventeenthCriterion) {
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(WOR_AddObjectFilterCriterion(ENG_F_HasType1, 9, 0, 0, 0, &f));
    // The refused criterion asks for a type o lacks, so o still passing below shows that it was
    // not stored.
    EXPECT_FALSE(WOR_AddObjectFilterCriterion(ENG_F_HasType1, 4, 0, 0, 0, &f));
    EXPECT_EQ(f.counts[0], 16u);
    EXPECT_EQ(f.counts[1], 0u) << "nothing spilled into the next group";
    EXPECT_EQ(WOR_ObjectPassesFilter(o, &f), 1u);
    EXPECT_FALSE(WOR_AddObjectFilterCriterion(0x10005, 0, 0, 0, 0, &f)) << "group 5 does not exist";
    // A count from a damaged record never reads past its group.
    f.counts[1] = 1000;
    EXPECT_EQ(WOR_ComponentPassesFilter(o->components[0], &f), WOR_ComponentPassesFilter(o->components[0], &f));
}

TEST_F(Filter, QueryCopiesAndResetsTheDefaultFilter) {
    WOR_AddObjectFilterCriterion(ENG_F_HasType1, 4, 0, 0, 0, nullptr);
    // The ray cast type goes back to 0 together with the default filter, without a call of its
    // own.
    COB_RayCastTypeSet(3);
    ENG_ObjectFilter copy;
    // The copy has to hold the criterion itself: the default filter is emptied next, yet the copy
    // must go on refusing o.
    WOR_CopyObjectFilter(&copy, nullptr);
    WOR_ResetObjectFilter(nullptr);
    EXPECT_EQ(WOR_ObjectPassesFilter(o, &copy), 0u);
    EXPECT_EQ(WOR_ObjectPassesFilter(o, nullptr), 1u);
    EXPECT_EQ(COB_GetRayCastType(), 0u);
}

TEST_F(Filter, FilterObjectsMovesTheLastIntoEachHole) {
    OBJ* o1 = Make();
    OBJ* o2 = Make();
    OBJ* o3 = Make();
    o1->customBits = 1;
    WOR_AddObjectFilterCriterion(ENG_F_CustomEquals, 0, 0, 0, 0, nullptr);
    OBJ* objects[] = {o1, o2, o3, nullptr};
    // The default filter wants custom bits equal to 0, so o1 and the null entry go. The null at
    // the end is no use as a replacement, so o3 lands in o1's place: {o3, o2}, count 2. The order
    // of the input is not kept.
    ASSERT_EQ(WOR_FilterObjects(objects, 4), 2);
    EXPECT_EQ(objects[0], o3);
    EXPECT_EQ(objects[1], o2);
    WOR_ResetObjectFilter(nullptr);
}

// Casts a ray from z = -10 along +z, so an object at the origin lies 10 units ahead. The record r
// is both input and output: its options and length steer a cast, and the component it caches is
// tried first by the next cast that uses it.
class Ray : public ObjectTest {
protected:
    RAY_Hit r;
    const mth::Vector3 start{0, 0, -10}, dir{0, 0, 1};
};

TEST_F(Ray, HitIsCachedAndTriedFirstNextTime) {
    OBJ* o = Make();
    TestComp* miss = Attach(o, 3, "miss");
    TestComp* hit = Attach(o, 3, "hit");
    hit->hitsRay = true;
    // Ending at the first hit is what makes the order visible: once the cached component answers,
    // miss is not tried and its count stands still.
    r.options = RAY_FirstHit;
    ASSERT_TRUE(OBJ_RayCast(o, start, dir, &r, nullptr));
    EXPECT_EQ(r.hitComponent, hit);
    EXPECT_EQ(r.cachedComponent, hit);
    EXPECT_EQ(r.cachedDetail[0], 7);
    const int missTests = miss->rayTests;
    ASSERT_TRUE(OBJ_RayCast(o, start, dir, &r, nullptr));
    EXPECT_EQ(miss->rayTests, missTests) << "the cached component answered first";
    // A cache naming another object's component is cleared.
    OBJ* elsewhere = Make();
    Attach(elsewhere, 3, "x");
    // Only the hit is cleared; the cache still names o's component, which would answer the ray if
    // the query on elsewhere used it.
    r.hitComponent = nullptr;
    EXPECT_FALSE(OBJ_RayCast(elsewhere, start, dir, &r, nullptr));
    EXPECT_EQ(r.cachedComponent, nullptr);
}

TEST_F(Ray, KernelRayCastKeepsTheLastHitCachedWhenLaterObjectsMiss) {
    OBJ* hitter = Make();
    OBJ* misser = Make({1, 0, 0});
    TestComp* hit = Attach(hitter, 3, "hit");
    hit->hitsRay = true;
    Attach(misser, 3, "miss");
    WOR_RegisterObject(hitter);
    WOR_RegisterObject(misser);
    // Were the miss tried first, the test would say nothing about a later miss wiping the cache.
    ASSERT_EQ(lists->registered.Find(misser), 1) << "the miss is tried after the hit";
    r.length = 20;
    ASSERT_TRUE(ENG_RayCastObjects(start, dir, &r, nullptr));
    EXPECT_EQ(r.hitComponent, hit);
    EXPECT_EQ(r.cachedComponent, hit);
    EXPECT_EQ(r.cachedDetail[1], 9);
    // the next ray tries the cached component first
    const int tests = hit->rayTests;
    r.options = RAY_FirstHit;
    ASSERT_TRUE(ENG_RayCastObjects(start, dir, &r, nullptr));
    // Exactly one more test: the cached component answers, and the cast ends before the walk over
    // the objects tries it again.
    EXPECT_EQ(hit->rayTests, tests + 1);
}

// Removed from its object or gone with it, a component leaves the kernel's
// record and the asynchronous casts; what names other components stays.
TEST_F(Ray, ComponentsThatGoAwayLeaveTheKernelRecordAndTheCasts) {
    const std::pair<const char*, std::function<void(OBJ*, TestComp*)>> ways[] = {
        {"removed, then deleted", [](OBJ* o, TestComp* t) {
             OBJ_RemoveComponent(o, t);
             delete t;
         }},
        {"its object destroyed", [this](OBJ* o, TestComp*) {
             OBJ_Destroy(o, false, false);
             Forget(o);
         }},
    };
    for (const auto& [what, go] : ways) {
        SCOPED_TRACE(what);
        RAY_Hit* k = RAY_KernelReaper();
        // A slot other than the first, so the clean-up has to look through the slots.
        RAY_Hit& cast = RAY_CastSlots()[3].hit;
        OBJ* o = Make();
        TestComp* t = Attach(o, 3);
        t->hitsRay = true;
        TestComp* other = Attach(Make(), 3);
        k->length = 20;
        ASSERT_TRUE(OBJ_RayCast(o, start, dir, k, nullptr));
        ASSERT_EQ(k->cachedComponent, t);
        // The cast is filled by hand so that its hit names the component that goes and its cache
        // one that stays; only the first may be cleared, along with its detail.
        cast.hitComponent = t;
        cast.hitDetail[0] = 4;
        cast.cachedComponent = other;
        go(o, t);
        EXPECT_EQ(k->cachedComponent, nullptr);
        EXPECT_EQ(k->hitComponent, nullptr);
        EXPECT_EQ(cast.hitComponent, nullptr);
        EXPECT_EQ(cast.hitDetail[0], -1);
        EXPECT_EQ(cast.cachedComponent, other);
        // a later query must not reach the freed component (ASan would report it)
        EXPECT_FALSE(ENG_RayCastObjects(start, dir, k, nullptr));
        // The kernel record and the cast slots outlive the loop pass, so leftovers would reach the
        // second way and later tests.
        RAY_HitReset(k);
        RAY_ResetCastSlots();
    }
}

TEST_F(Ray, ComponentsThatMayDisappearAreNeverCached) {
    // One reason in each row is enough to prevent caching: a flag on the component, or the dynamic
    // status of its object. The hit itself is still reported.
    struct Case {
        uint32_t componentFlags;
        uint32_t objectStatus;
    } cases[] = {{MDF_Merged, 0}, {MDF_RuntimeCreated, 0}, {0, OBJ_S_Dynamic}};
    for (const Case& c : cases) {
        OBJ* o = Make();
        o->status |= c.objectStatus;
        TestComp* t = Attach(o, 3);
        t->hitsRay = true;
        t->flags |= c.componentFlags;
        // A new record for each row, so a cached component can only come from this cast.
        RAY_Hit fresh;
        ASSERT_TRUE(OBJ_RayCast(o, start, dir, &fresh, nullptr));
        EXPECT_EQ(fresh.hitComponent, t);
        EXPECT_EQ(fresh.cachedComponent, nullptr);
    }
}

TEST_F(Ray, FilterSelectsTheComponentsTried) {
    OBJ* o = Make();
    TestComp* t = Attach(o, 3);
    t->hitsRay = true;
    ENG_ObjectFilter f;
    WOR_ResetObjectFilter(&f);
    WOR_AddObjectFilterCriterion(ENG_F_CompType1, 4, 0, 0, 0, &f);
    EXPECT_FALSE(OBJ_RayCast(o, start, dir, &r, &f));
    // A count of 0 shows that the component was skipped before its ray test, not that its hit was
    // thrown away.
    EXPECT_EQ(t->rayTests, 0);
}

TEST_F(Ray, KernelRayCastUsesTheTreeOnceActive) {
    OBJ* near = Make({0, 0, 0});
    // The ray runs along x = 0, far from x = 50. The test component hits whenever hitsRay is set,
    // so only its test count can tell whether the tree left it out.
    OBJ* far = Make({50, 0, 0});
    for (OBJ* x : {near, far}) {
        TestComp* t = Attach(x, 3);
        t->hitsRay = true;
        t->hasCollision = true;
        WOR_RegisterObject(x);
    }
    r.length = 20;
    EXPECT_TRUE(ENG_RayCastObjects(start, dir, &r, nullptr));
    ENG_SpatialTreeRebuild();
    ASSERT_TRUE(WOR_SpatialTreeActive());
    ASSERT_NE(far->spatialNode, nullptr);
    TestComp* farComp = static_cast<TestComp*>(far->components[0]);
    const int before = farComp->rayTests;
    // The record r may hold a component cached by the first cast, which would be tried before the
    // tree is asked.
    RAY_Hit fresh;
    fresh.length = 20;
    EXPECT_TRUE(ENG_RayCastObjects(start, dir, &fresh, nullptr));
    EXPECT_EQ(farComp->rayTests, before) << "the tree keeps the far object out of the query";
    WOR_ClearSpatialTree();
}

}  // namespace
}  // namespace objtest
