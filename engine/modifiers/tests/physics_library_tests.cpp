// The DYN_ and ZDE_ functions through their evaluation callbacks: the
// current modifier of another type or none, shape indexes out of range,
// flags arithmetic, and list queries into arrays shorter than asked.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Ptr32.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/tests/library_test_support.h"
#include "navigation/CollisionMap.h"
#include "script/vm/Vm.h"

using mth::Vector3;

namespace {

// The function index sits in the high 16 bits and 21 in the low ones, so Dyn(6) is 0x00060015. The
// result is the whole id a call names a function by.
constexpr uint32_t Dyn(uint32_t i) { return (i << 16) | 21u; }
// The same packing with 19 in the low half: Zde(73) is 0x00490013.
constexpr uint32_t Zde(uint32_t i) { return (i << 16) | 19u; }

// Each test gets the base fixture's script machine plus the two function libraries and the
// sort-and-prune sets that zones join. Objects come from Make and end up in made, so a test that
// fails half way still has them destroyed.
class PhysicsLibraries : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        DYN_RegisterLibrary();
        ZDE_RegisterLibrary();
        SNP_CreateSets();
    }
    // Objects go first, while the sets their zones may belong to still exist. made is emptied so
    // that no destroyed pointer is left in it, and the sets are shut down last.
    void TearDown() override {
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
        ScriptLibraryTest::TearDown();
        SNP_ShutDown();
    }
};

TEST_F(PhysicsLibraries, DynamicsFunctionsOnOtherTargetsAnswerTheirDefaults) {
    ZDE zone;  // not a dynamics component
    // The casts give both entries the type MDF*, without which the braced list has no single
    // element type to deduce.
    for (MDF* target : {static_cast<MDF*>(nullptr), static_cast<MDF*>(&zone)}) {
        EXPECT_EQ(Call<int32_t>(target, Dyn(6)), 0);
        EXPECT_EQ(Call<int32_t>(target, Dyn(4), int32_t(0)), -1);
        // The default depends on the function: 4 and 255 answer -1, where 6 and 202 answer 0 and
        // 31 a zero vector.
        EXPECT_EQ(Call<float>(target, Dyn(255), int32_t(0)), -1.0f);
        EXPECT_EQ(Call<int32_t>(target, Dyn(202), int32_t(0), int32_t(-1), int32_t(200)), 0);
        const Vector3 v = Call<Vector3>(target, Dyn(31));
        EXPECT_EQ(v.x, 0.0f);
        // A setter has no answer to compare; the call only has to come back with no dynamics
        // component to write to.
        Call<std::nullptr_t>(target, Dyn(30), Vector3{1, 2, 3});
    }
}

TEST_F(PhysicsLibraries, DynamicsSettingsShapesAndReports) {
    OBJ* o = Make({1, 2, 3});
    DYN_Dynamics proto;
    // The prototype stays on the stack and the instance is handed to the object, so the test never
    // deletes d itself.
    auto* d = static_cast<DYN_Dynamics*>(proto.NewInstance(o, nullptr));
    ASSERT_TRUE(OBJ_AddComponent(o, d));
    Call<std::nullptr_t>(d, Dyn(5), int32_t(0x48), int32_t(0));
    // The first mask is set, then the second cleared: 0x48 | 0x40 is 0x48, and without 0x8 that
    // leaves 0x40.
    Call<std::nullptr_t>(d, Dyn(5), int32_t(0x40), int32_t(0x8));
    EXPECT_EQ(Call<int32_t>(d, Dyn(6)), 0x40) << "set and clear in one call";
    // This pins the order. Set first, then clear gives 0; clearing first would leave 0x40
    // standing.
    Call<std::nullptr_t>(d, Dyn(5), int32_t(0x40), int32_t(0x40));
    EXPECT_EQ(Call<int32_t>(d, Dyn(6)), 0) << "the same bit in both clears it";
    // 261 is 0x105, so keeping one byte leaves 5.
    Call<std::nullptr_t>(d, Dyn(114), int32_t(261));
    EXPECT_EQ(d->maxRec, 5) << "the low 8 bits";
    // A box about its centre.
    d->AddShape(DYN_Box);
    d->shapes[0].centre = {1, 0, 0};
    // The vector is the full size, not the half size: 2 about centre x = 1 gives corners 0 and 2,
    // and about y = 0 gives -1 and 1.
    Call<std::nullptr_t>(d, Dyn(254), int32_t(0), Vector3{2, 2, 2});
    EXPECT_FLOAT_EQ(d->shapes[0].size[0].x, 0.0f);
    EXPECT_FLOAT_EQ(d->shapes[0].size[1].x, 2.0f);
    EXPECT_FLOAT_EQ(d->shapes[0].size[0].y, -1.0f);
    EXPECT_FLOAT_EQ(Call<float>(d, Dyn(255), int32_t(0)), 2.0f);
    // One shape exists, so 1 is the first index past the end; -1 must not slip through as a small
    // number in a signed comparison.
    for (int32_t bad : {1, -1, 1000})
        EXPECT_EQ(Call<int32_t>(d, Dyn(256), bad), -1) << "shape " << bad;
    // No report is chosen yet, so the indexed query falls back to 0 and the count is 0.
    EXPECT_EQ(Call<float>(d, Dyn(201), int32_t(0), int32_t(-1), int32_t(3)), 0.0f);
    EXPECT_EQ(Call<int32_t>(d, Dyn(206)), 0);
    // A report both wall and ground counts in both numbers.
    DYN_Report r;
    r.flags = DYN_ReportWall | DYN_ReportGround;
    r.contactNormal = {0, 0, 1};
    d->AppendReport(r);
    // The chosen list is linked by hand: head and tail both name report 0 and the count is 1, so
    // the queries see it without a physics step.
    d->chosenHead = d->chosenTail = 0;
    d->chosenCount = 1;
    EXPECT_EQ(Call<int32_t>(d, Dyn(206)), 1);
    EXPECT_EQ(Call<int32_t>(d, Dyn(207)), 1);
    EXPECT_EQ(Call<Vector3>(d, Dyn(200), int32_t(0), int32_t(1), int32_t(1)).z, 1.0f);
    EXPECT_EQ(Call<int32_t>(d, Dyn(202), int32_t(0), int32_t(2), int32_t(200)), 3);
    EXPECT_EQ(Call<int32_t>(d, Dyn(202), int32_t(1), int32_t(2), int32_t(200)), 0) << "only one report";
    // The launch with the arguments: time sqrt(2), speed (7.07, 0, 7.07).
    const Vector3 v = Call<Vector3>(nullptr, Dyn(17), Vector3{}, Vector3{10, 0, 0}, Vector3{0, 0, -10}, Vector3{},
                                    Vector3{}, 1.0f, 0.0f, int32_t(0), uint32_t(0), 0.0f);
    // Reaching x = 10 in sqrt(2) takes 10 / 1.414 = 7.07 across, and landing at the starting
    // height takes 10 * 1.414 / 2 = 7.07 upwards.
    EXPECT_NEAR(v.x, 7.0710678f, 1e-4f);
    EXPECT_NEAR(v.z, 7.0710678f, 1e-4f);
    // Feeds the launch speed back in as a check of one function against the other: at t = sqrt(2),
    // x is 7.07 * 1.414 = 10 and z is 10 - 0.5 * 10 * 2 = 0.
    const Vector3 p = Call<Vector3>(nullptr, Dyn(18), 1.41421356f, Vector3{}, v, Vector3{0, 0, -10}, Vector3{}, Vector3{},
                                    1.0f, int32_t(0), uint32_t(0));
    EXPECT_NEAR(p.x, 10.0f, 1e-3f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
}

// A sphere grown into the ground is pushed out of it; one that cannot get
// out within its tries keeps its old size.
TEST_F(PhysicsLibraries, ShapeChecksAgainstAGround) {
    DYN_InstallCollisionMapZones();
    OBJ* g = Make({});
    g->control |= OBJ_C_ApplyActive;
    COB mapProto;
    auto* map = static_cast<COB*>(mapProto.NewInstance(g, nullptr));
    map->mesh = std::make_unique<COB_Mesh>();
    // A 20 by 20 square at height 0, split into two triangles that share the diagonal from vertex
    // 0 to vertex 2.
    map->mesh->vertices = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    COB_Element e;
    e.triangles = {{{0, 1, 2}, 0, 0}, {{0, 2, 3}, 0, 0}};
    map->mesh->elements.push_back(e);
    // Runs once the vertices and triangles are in place, since the normals are derived from them.
    map->mesh->ComputeNormals();
    ASSERT_TRUE(OBJ_AddComponent(g, map));
    map->UpdateZone();
    OBJ* o = Make({0, 0, 0.6f});
    o->control |= OBJ_C_ApplyActive;
    DYN_Dynamics proto;
    auto* d = static_cast<DYN_Dynamics*>(proto.NewInstance(o, nullptr));
    ASSERT_TRUE(OBJ_AddComponent(o, d));
    d->AddShape(DYN_Sphere);
    // Radius 0.5 at height 0.6 leaves a gap of 0.1 above the ground. The size is written directly,
    // so the zone box has to be refreshed by hand afterwards.
    d->shapes[0].size[0].x = 0.5f;
    d->RefreshZoneBox();
    EXPECT_EQ(Call<int32_t>(d, Dyn(258), int32_t(0)), 0) << "clear of the ground";
    // At radius 0.8 the sphere would reach 0.2 below the ground. The call answers 1 because the
    // push frees it, and the new radius stays.
    EXPECT_EQ(Call<int32_t>(d, Dyn(257), int32_t(0), Vector3{0.8f, 0, 0}, Vector3{}), 1);
    EXPECT_FLOAT_EQ(d->shapes[0].size[0].x, 0.8f);
    OBJ_UpdateTransform(o);
    EXPECT_GT(o->Current().position.z, 0.6f) << "pushed up by the growth";
    EXPECT_EQ(Call<int32_t>(d, Dyn(258), int32_t(5)), 0) << "a shape index past the end";
    // maxRec bounds the tries to get free. With 0 of them a radius of 3, far deeper than the
    // sphere's height, cannot be resolved, so the change is undone.
    d->maxRec = 0;
    EXPECT_EQ(Call<int32_t>(d, Dyn(257), int32_t(0), Vector3{3, 0, 0}, Vector3{}), 0) << "no tries";
    EXPECT_FLOAT_EQ(d->shapes[0].size[0].x, 0.8f) << "the old size again";
    // The hooks are global; empty ones keep this test's collision map zones from reaching later
    // tests.
    COB_SetZoneHooks({});
}

TEST_F(PhysicsLibraries, ZoneQueriesWriteNoMoreThanTheArrayHolds) {
    std::vector<ZDE*> zones;
    for (int i = 0; i < 6; ++i) {
        // Centres run from 0 to 0.5 along x, close enough for the first zone to overlap the five
        // others.
        OBJ* o = Make({float(i) * 0.1f, 0, 0});
        o->control |= OBJ_C_ApplyActive;
        ZDE proto;
        auto* z = static_cast<ZDE*>(proto.NewInstance(o, nullptr));
        ASSERT_TRUE(OBJ_AddComponent(o, z));
        // The zone joins its set first, then its box there is brought up to date. Sorting waits
        // until all six have done both.
        z->RefreshSnPMembership();
        z->RefreshSnPBox();
        zones.push_back(z);
    }
    SNP_SortAll(*SNP_GetSet(1));
    SNP_SortAll(*SNP_GetSet(1));
    // A script array is passed by its storage: three entries and a guard
    // word behind them, while the script asks for 50.
    uint32_t storage[4] = {0, 0, 0, 0xABCDEF01};
    SCR_ResetVM(nullptr);
    // This call is put together by hand, so the component the function works on is set here too.
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(zones[0]);
    // 12 bytes are three 4-byte words, which puts storage[3] just outside the array the function
    // is told about.
    ASSERT_TRUE(SCR_PushRef(storage, 12));
    ASSERT_TRUE(scr::Push(int32_t(50)));
    const int32_t at = SCR_FindFunctionIndexExact(Zde(73));
    ASSERT_GE(at, 0);
    uint32_t code[2] = {Zde(73), 0};
    SCR_EntryAt(uint32_t(at))->eval(code);
    int32_t n = -1;
    ASSERT_TRUE(scr::Pop(n));
    // The smallest limit wins: 50 asked for, five overlaps, room for 12 / 4 = 3.
    EXPECT_EQ(n, 3) << "five overlap; the array holds three";
    EXPECT_EQ(storage[3], 0xABCDEF01u) << "nothing written past the array";
    // Entries are 32-bit encoded references, not pointers, and have to be decoded before use.
    MDF* m = PTR32_Decode<MDF>(storage[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->typeKey, ZDE_TypeKey);
    struct Array {
        uint32_t words[3];
    } array{};
    // Clears the machine after the hand-made call before Call is used again.
    SCR_ResetVM(nullptr);
    // Capacity 0 stores nothing; the raw count ignores the narrow test.
    EXPECT_EQ(Call<int32_t>(zones[0], Zde(73), array, int32_t(0)), 0);
    EXPECT_EQ(Call<int32_t>(zones[0], Zde(65)), 5);
    // With five overlaps the valid indices are 0 to 4.
    EXPECT_EQ(Call<uint32_t>(zones[0], Zde(66), int32_t(5)), 0u) << "index equal to the count: null";
    // Flags: the same bit in both masks clears it.
    Call<std::nullptr_t>(zones[0], Zde(6), int32_t(0x10), int32_t(0x10));
    // 0x10 was set and cleared in one call, so only the flag the zone already had remains.
    EXPECT_EQ(Call<int32_t>(zones[0], Zde(7)), ZDE_FLAG_NOSCALE);
    // The point test on another type answers 0.
    DYN_Dynamics other;
    EXPECT_EQ(Call<int32_t>(&other, Zde(80), Vector3{0, 0, 0}), 0);
    EXPECT_EQ(Call<int32_t>(zones[0], Zde(80), Vector3{0, 0, 0}), 1);
}

// A bare reference word is script data: one naming a component destroyed
// since, or no component at all, reads as none and is never touched.
TEST_F(PhysicsLibraries, AZoneArgumentThatNamesNothingAliveIsNone) {
    ZDE* zones[2] = {};
    // Both zones sit at the origin, so a 0 in the table below can only come from the argument
    // word.
    for (int i = 0; i < 2; ++i) {
        OBJ* o = Make({0, 0, 0});
        o->control |= OBJ_C_ApplyActive;
        ZDE proto;
        zones[i] = static_cast<ZDE*>(proto.NewInstance(o, nullptr));
        ASSERT_TRUE(OBJ_AddComponent(o, zones[i]));
        zones[i]->RefreshSnPMembership();
        zones[i]->RefreshSnPBox();
    }
    ZDE proto;
    MDF* dead = proto.NewInstance(nullptr, nullptr);
    // The word is taken while the component is alive; after the delete it still holds that
    // address, as a stale script variable would.
    const uint32_t deadWord = PTR32_Encode(dead);
    delete dead;
    // Element 4 lies 16 bytes into zeroed memory, so the address is real but has no component
    // behind it.
    static uint32_t notAComponent[16] = {};
    struct {
        const char* name;
        uint32_t word;
        int32_t overlap;
    } rows[] = {
        {"a live zone", PTR32_Encode(zones[1]), 1},
        {"a destroyed zone", deadWord, 0},
        {"an address inside no component", PTR32_Encode(&notAComponent[4]), 0},
        {"null", 0, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(Call<int32_t>(zones[0], Zde(50), row.word), row.overlap) << row.name;
}

}  // namespace
