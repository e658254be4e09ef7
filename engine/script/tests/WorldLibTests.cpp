// The ray-cast, world and replication libraries: their registrations and
// stack effects, and their functions called from assembled scripts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/Random.h"
#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "navigation/CollisionMap.h"
#include "navigation/RayCast.h"
#include "render/scene/LightingPreset.h"
#include "script/lib/Libraries.h"
#include "script/lib/RayLib.h"
#include "script/vm/KeywordsInternal.h"
#include "script/lib/WorldLib.h"
#include "script/tests/LibraryTestKit.h"
#include "sound/system/SoundSystem.h"
#include "testing/EngineTypeBuilders.h"
#include "world/Bounds.h"
#include "world/Object.h"
#include "world/RenderParamBlender.h"
#include "world/MdfLoad.h"
#include "world/Replication.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/tests/object_test_support.h"

namespace scrtest {
namespace {

using mth::Vector3;
using namespace qeltest;

constexpr uint32_t Wide(uint32_t index) { return SCR_EngineWideId(index); }
// The index fills the high half and the type key is added below it, which matches an OR as long as
// the key fits in 16 bits.
constexpr uint32_t Rep(uint32_t index) { return (index << 16) + REP_TypeKey; }


// ---- registrations and stack effects ----

struct Effect {
    uint32_t id;
    const char* name;
    std::vector<uint32_t> args;  // argument sizes in the script's order
    uint32_t result;             // bytes pushed (0: nothing)
};

// Sizes are bytes on the stack: 12 for a vector, 80 for a fog value and 184 for an HDR value. The
// replication stub test looks up its argument sizes here by id, so a row it uses must stay in the
// table.
const Effect kEffects[] = {
    {Wide(1700), "RAY_CastWorld", {12, 12, 4}, 4},
    {Wide(1701), "RAY_CastObject", {12, 12, 4}, 4},
    {Wide(1702), "RAY_PosGet", {}, 12},
    {Wide(1703), "RAY_NormalGet", {}, 12},
    {Wide(1704), "RAY_ElementGet", {}, 4},
    {Wide(1705), "RAY_GMat_Getf", {4}, 4},
    {Wide(1706), "RAY_GMat_Geti", {4}, 4},
    {Wide(1707), "RAY_TriangleGet", {}, 4},
    {Wide(1708), "RAY_MeshReaper", {12, 12, 4, 4, 4, 4, 4, 4}, 12},
    {Wide(1709), "RAY_NodeGet", {}, 4},
    {Wide(1710), "RAY_ShapeGet", {}, 4},
    {Wide(1711), "RAY_MeshReaperCast", {12, 12, 4}, 12},
    {Wide(1712), "RAY_MeshReaperParamSetF", {4, 4}, 0},
    {Wide(1713), "RAY_MeshReaperParamSetI", {4, 4}, 0},
    {Wide(1714), "RAY_ReaperCast", {12, 12, 4}, 4},
    {Wide(1715), "RAY_ReaperParamSetF", {4, 4, 4}, 0},
    {Wide(1716), "RAY_ReaperParamSetI", {4, 4, 4}, 0},
    {Wide(1717), "RAY_MatIdGet", {}, 4},
    {Wide(1725), "RAY_AsyncWorldCast", {12, 12, 4, 88, 4}, 4},
    {Wide(1726), "RAY_AsyncUpdate", {4, 12, 12}, 4},
    {Wide(1727), "RAY_AsyncCancel", {4}, 4},
    {Wide(1728), "RAY_AsyncStateGet", {4}, 4},
    {Wide(1729), "RAY_AsyncPosGet", {4}, 12},
    {Wide(1730), "RAY_AsyncNormalGet", {4}, 12},
    {Wide(1731), "RAY_AsyncElementGet", {4}, 4},
    {Wide(1732), "RAY_AsyncGMat_Getf", {4, 4}, 4},
    {Wide(1733), "RAY_AsyncGMat_Geti", {4, 4}, 4},
    {Wide(1734), "RAY_AsyncTriangleGet", {4}, 4},
    {Wide(1736), "RAY_AsyncShapeGet", {4}, 4},
    {Wide(1737), "RAY_AsyncMdfGet", {4}, 4},
    {Wide(1750), "RAY_MeshReaperPosGet", {}, 12},
    {Wide(1751), "RAY_MeshReaperNormalGet", {}, 12},
    {Wide(1752), "RAY_MeshReaperNextNormalGet", {}, 12},
    {Wide(10000), "WOR_LoadList", {4, 4}, 4},
    {Wide(10001), "WOR_Reinit", {}, 0},
    {Wide(10002), "WOR_GetKey", {}, 4},
    {Wide(10005), "WOR_AmbiantSet", {4}, 0},
    {Wide(10006), "WOR_AmbiantGet", {}, 4},
    {Wide(10007), "WOR_Ambiant2Set", {4}, 0},
    {Wide(10008), "WOR_Ambiant2Get", {}, 4},
    {Wide(10009), "WOR_BackColorSet", {4}, 0},
    {Wide(10010), "WOR_BackColorGet", {}, 4},
    {Wide(10011), "WOR_FogSet", {80}, 0},
    {Wide(10012), "WOR_FogGet", {}, 80},
    {Wide(10013), "WOR_PauseApply", {4, 4}, 0},
    {Wide(10014), "WOR_UnPauseApply", {4, 4}, 0},
    {Wide(10015), "WOR_IsLoading", {}, 4},
    {Wide(10016), "WOR_CountGet", {}, 4},
    {Wide(10017), "WOR_LoadListMask", {4, 4, 4, 4}, 4},
    {Wide(10018), "WOR_PauseRender", {4}, 0},
    {Wide(10019), "WOR_UnPauseRender", {4}, 0},
    {Wide(10020), "WOR_RenderParamWorldChange", {4}, 0},
    {Wide(10021), "WOR_MaxAsyncDelObjSet", {4}, 0},
    {Wide(10022), "WOR_PauseRenderForKey", {4, 4}, 0},
    {Wide(10023), "WOR_UnPauseRenderForKey", {4, 4}, 0},
    {Wide(10024), "WOR_PreloadList", {4, 4}, 4},
    {Wide(10025), "WOR_FlushList", {}, 4},
    {Wide(10026), "WOR_Show", {4}, 0},
    {Wide(10027), "WOR_Hide", {4}, 0},
    {Wide(10028), "WOR_LoadGroup", {4, 4}, 4},
    {Wide(10029), "WOR_PreloadGroup", {4, 4}, 4},
    {Wide(10030), "WOR_PreloadListAndKeepCurrentWorldUntilLoaded", {4}, 4},
    {Wide(10031), "WOR_PreloadGroupAndKeepCurrentWorldUntilLoaded", {4}, 4},
    {Wide(10032), "WOR_CancelPreload", {}, 4},
    {Wide(10033), "WOR_ForceCancelPreload", {}, 4},
    {Wide(10034), "WOR_GetIndexFromKey", {4}, 4},
    {Wide(10037), "WOR_LoadGroupAppendMode", {4}, 4},
    {Wide(10038), "WOR_LoadDynamicGroup", {4, 4, 4}, 4},
    {Wide(10100), "WOR_HdrGet", {}, 184},
    {Wide(10102), "WOR_HdrSet", {184}, 0},
    {Rep(5500), "REP_IsReplicationMaster", {}, 4},
    {Rep(5501), "REP_IsReplicationSlave", {}, 4},
    {Rep(5502), "REP_GetId", {}, 4},
    {Rep(5503), "REP_StopReplication", {}, 0},
    {Rep(5504), "REP_IsReplicated", {}, 4},
    {Rep(5505), "REP_ReplicateVars", {}, 0},
    {Rep(5506), "REP_SetObserver", {4}, 0},
    {Rep(5507), "REP_IndicatePosContinuityBreak", {4}, 0},
    {Rep(5508), "REP_IndicateRotContinuityBreak", {4}, 0},
    {Rep(5509), "REP_AskMigration", {}, 0},
    {Rep(5510), "REP_AttemptMigration", {4}, 0},
    {Rep(5511), "REP_IsMigrationInProgress", {}, 4},
    {Rep(5512), "REP_EnableAutomaticReplication", {4, 4}, 0},
    {Rep(5513), "REP_GetMasterStationId", {}, 4},
    {Rep(5514), "REP_ReplicationMasterApplyIs", {}, 4},
    {Rep(5515), "REP_ReplicateVarsImmediately", {}, 0},
    {Rep(5516), "REP_RefreshVarsImmediately", {}, 0},
    {Rep(5517), "REP_AreVariablesReady", {}, 4},
    {Rep(5518), "REP_SectorChange", {4}, 0},
    {Rep(5519), "REP_SectorGet", {}, 4},
    {Rep(5520), "REP_UpdatePosDeadReckoning", {12, 12}, 0},
    {Rep(5521), "REP_RefGet", {4}, 4},
};

class LibraryTableTest : public KernelOnlyTest {
protected:
    // Functions run from the table include ones that start or change world loading. A pending
    // preload is ended first and the worlds are unloaded next, both before the base fixture's own
    // teardown.
    void TearDown() override {
        WOR_ForceCancelPreload();
        WOR_UnloadAllWorlds();
        KernelOnlyTest::TearDown();
    }
};

// Every function of the three libraries, run alone on a stack holding its
// arguments (zeros): the instruction pointer moves one word on, the
// arguments leave the stack and the result takes their place.
TEST_F(LibraryTableTest, EveryFunctionHasItsIdNameKindAndStackEffect) {
    SCR_ResetVM(nullptr);
    std::vector<uint8_t> zeros(256, 0);
    for (const Effect& e : kEffects) {
        SCOPED_TRACE(e.name);
        const SCR_FunctionEntry* entry = EntryOf(e.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, e.name);
        EXPECT_EQ(entry->kind, uint32_t(SCR_KindFunction));
        EXPECT_EQ(entry->extra, 0u);
        EXPECT_NE(entry->native, nullptr);
        // Emptying the two counters starts each row from the same depth, so the sentinel is item 0
        // and a result can only be item 1.
        SCR_Stack.count = SCR_Stack.length = 0;
        SCR_PushInt(77);  // below the arguments: must stay
        for (uint32_t size : e.args) {
            uint8_t* p = SCR_PushResult(size);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0, size);
        }
        uint32_t code[2] = {0, 0};
        const uintptr_t next = entry->eval(code);
        EXPECT_EQ(next, reinterpret_cast<uintptr_t>(code + 1));
        // For RAY_CastWorld 28 argument bytes leave and 4 result bytes arrive: two items remain
        // and the length is 4 + 4 = 8. Without a result only the sentinel's 4 bytes are left.
        EXPECT_EQ(SCR_Stack.count, e.result ? 2u : 1u);
        EXPECT_EQ(SCR_Stack.length, 4u + e.result);
        if (e.result) {
            EXPECT_EQ(SCR_Stack.sizes[1], e.result);
        }
        EXPECT_EQ(scr::I32(SCR_Stack.items[0]), 77);
    }
    SCR_ResetVM(nullptr);
}

// Checks the two value types, whose literals follow their keyword in the code, and the field
// keywords that select a part of such a value. Neither kind has a native function; their
// evaluation works on the code and the stack alone.
TEST_F(LibraryTableTest, ValueTypesAndFieldKeywordsOfTheWorldLibrary) {
    struct Type {
        uint32_t index;
        const char* name;
        uint32_t size;
    } types[] = {{11000, "TYPE_Fog", 80}, {11001, "TYPE_Hdr", 184}};
    SCR_ResetVM(nullptr);
    for (const Type& t : types) {
        SCOPED_TRACE(t.name);
        const SCR_FunctionEntry* e = EntryOf(Wide(t.index));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, t.name);
        EXPECT_EQ(e->kind, uint32_t(SCR_KindValueType));
        EXPECT_EQ(e->extra, 0x10u);
        EXPECT_EQ(e->native, nullptr);
        // The literal stays in the code: the item points at it.
        std::vector<uint32_t> code(1 + t.size / 4 + 1, 0xABABABAB);
        SCR_Stack.count = SCR_Stack.length = 0;
        // The keyword word and the whole literal are stepped over: 1 + 20 words for fog, 1 + 46
        // for HDR. The vector holds one word more, so the returned address still lies inside it.
        EXPECT_EQ(e->eval(code.data()), reinterpret_cast<uintptr_t>(code.data() + 1 + t.size / 4));
        ASSERT_EQ(SCR_Stack.count, 1u);
        EXPECT_EQ(SCR_Stack.items[0], reinterpret_cast<uint8_t*>(code.data() + 1));
        EXPECT_EQ(SCR_Stack.length, t.size);
        // Popping gives back the same address in the code, so a user of the value reads the
        // literal itself and the code must outlive that use.
        EXPECT_EQ(SCR_PopValue(t.size), reinterpret_cast<uint8_t*>(code.data() + 1));
        EXPECT_EQ(SCR_Stack.length, 0u);
    }
    uint32_t fields = 0;
    // The scan covers 51 ids, more than the registered fields, so that a field added or lost
    // within the range changes the count below.
    for (uint32_t i = 11990; i <= 12040; ++i) {
        const SCR_FunctionEntry* e = EntryOf(Wide(i));
        if (!e) continue;
        ++fields;
        EXPECT_EQ(e->kind, uint32_t(SCR_KindField)) << i;
        EXPECT_STREQ(e->name, "SCR_eval_KEYWORD_field") << i;
        EXPECT_EQ(e->native, nullptr) << i;
    }
    EXPECT_EQ(fields, 28u);
    for (uint32_t gap : {12015u, 12019u, 12033u}) EXPECT_EQ(EntryOf(Wide(gap)), nullptr) << gap;
    SCR_ResetVM(nullptr);
}

// The stubs differ in whether they take the call target, that is, whether they put
// currentComponent back to keptComponent. The cases cover both kinds, with and without results.
TEST_F(LibraryTableTest, ReplicationStubsConsumeTheCallTargetAndAnswerTheirFixedValues) {
    SCR_ResetVM(nullptr);
    struct Case {
        uint32_t index;
        bool takesTarget;
        int32_t answer;
    } cases[] = {{5500, true, 0}, {5519, true, -2}, {5506, false, 0}, {5521, false, 0}, {5520, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const SCR_FunctionEntry* e = EntryOf(Rep(c.index));
        ASSERT_NE(e, nullptr);
        // Two unequal values make the outcome visible: a stub that takes the target leaves 0x1000
        // in currentComponent, one that does not leaves 0x2000.
        SCR_VM->keptComponent = 0x1000;
        SCR_VM->currentComponent = 0x2000;
        SCR_Stack.count = SCR_Stack.length = 0;
        const Effect* effect = nullptr;
        for (const Effect& x : kEffects)
            if (x.id == Rep(c.index)) effect = &x;
        ASSERT_NE(effect, nullptr);
        // The argument sizes come from the table row, so REP_UpdatePosDeadReckoning gets its two
        // 12-byte vectors and the stubs without arguments get an empty stack.
        for (uint32_t size : effect->args) std::memset(SCR_PushResult(size), 0, size);
        uint32_t code[1] = {0};
        e->eval(code);
        EXPECT_EQ(SCR_VM->currentComponent, c.takesTarget ? 0x1000u : 0x2000u);
        if (effect->result) {
            EXPECT_EQ(scr::I32(SCR_Stack.items[0]), c.answer);
        }
    }
    // The native function is also called directly, which shows that the -2 comes from the function
    // and not from its stack adapter.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(EntryOf(Rep(5519))->native)(), -2);
    SCR_ResetVM(nullptr);
}


// ---- rays on the objects of a built world ----

Code Args(std::initializer_list<Code> args, uint32_t id) { return CallId(id, args); }

// A box around its owner's position that rays hit on its faces: the hit
// nearer than the record's distance wins and shortens it.
class RayBox : public objtest::TestComp {
public:
    // The material pointer is borrowed, not copied. The array behind it must outlive the box and
    // reach past word 16, where the sound material begins.
    explicit RayBox(uint16_t type, const uint32_t* material) : TestComp(type, "box"), material_(material) {
        hasCollision = true;
    }
    // Intersects the ray with the three pairs of faces, keeping the latest entry and the earliest
    // exit. With start (0,0,0), direction (1,0,0) and centre (5,0,0), entry is 4 and exit 6,
    // giving position (4,0,0) and normal (-1,0,0). Entry counts in multiples of dir, so comparing
    // it with length needs a direction of length 1.
    bool RayCast(const Vector3& start, const Vector3& dir, RAY_Hit* hit, ENG_ObjectFilter*) override {
        ++rayTests;
        OBJ* o = OwnerObject();
        // A box that is not attached to an object has no position, so it counts as missed.
        if (!o) return false;
        const Vector3 c = o->Current().position;
        // The interval starts as the part of the ray still open: from the start point to the
        // nearest hit so far. A box behind the start or beyond that hit leaves it empty.
        float enter = 0.0f, leave = hit->length;
        int axis = -1;
        for (int i = 0; i < 3; ++i) {
            const float lo = c[i] - 1.0f, hi = c[i] + 1.0f;
            // A ray parallel to these faces never crosses them, and dividing would be by zero. It
            // misses if it starts outside the pair; otherwise this axis sets no limit.
            if (dir[i] == 0.0f) {
                if (start[i] < lo || start[i] > hi) return false;
                continue;
            }
            float t0 = (lo - start[i]) / dir[i], t1 = (hi - start[i]) / dir[i];
            // A negative direction reaches the upper face first, so the two distances are put in
            // order before they narrow the interval.
            if (t0 > t1) std::swap(t0, t1);
            // The axis is recorded together with the entry distance because it decides the normal.
            // A start inside the box never raises the entry above 0, so axis stays -1 and the cast
            // reports no hit.
            if (t0 > enter) {
                enter = t0;
                axis = i;
            }
            leave = std::min(leave, t1);
        }
        if (axis < 0 || enter > leave) return false;
        // The record is written only after the last rejection, so a miss leaves an earlier hit
        // untouched. The shortened length then limits the boxes tested later.
        hit->length = enter;
        hit->position = start + dir * enter;
        hit->normal = Vector3{};
        // The normal faces against the ray along the entry axis: a ray travelling towards +x gets
        // -1 in x.
        hit->normal[axis] = dir[axis] > 0 ? -1.0f : 1.0f;
        hit->hitDetail[0] = 0x1234;
        hit->hitDetail[1] = 5;
        hit->shape = 2;
        hit->gameMaterial = material_;
        hit->soundMaterial = material_ + 16;
        hit->hitMaterialIndex = 33;
        hit->hitComponent = this;
        return true;
    }

private:
    const uint32_t* material_;
};

// Game material words 0..15 (the floats 0.5 to 4.5 from word 5), sound
// material after it.
uint32_t g_material[20] = {100,        0,          102,        103,        104,        0x3F000000, 0x3FC00000,
                           0x40200000, 0x40600000, 0x40900000, 0,          0,          0,          113,
                           0,          0,          200,        201,        202,        203};

// A world with two objects, at x = 5 and x = 10. With the boxes of LoadBoxes their faces along x
// lie at 4 and 6 and at 9 and 11, which is where the expected hit positions come from.
class RayWorldTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        WorldFileLayout w;
        w.objects = {{ObjectKey(1), 0}, {ObjectKey(2), 0}};
        AddWorld(WorldKey(1), w);
        for (uint32_t i : {1u, 2u}) {
            ObjectFileLayout o;
            o.position[0] = 5.0f * float(i);
            AddObject(ObjectKey(i), o);
        }
        AddList(ListKey(1), {{WorldKey(1), 0}});
    }
    // Loads the world through a script and gives both objects a box.
    void LoadBoxes(uint16_t type = 20) {
        // Number 90 stays clear of the programs the tests add for themselves. Since Open is called
        // here, a test adds its own programs before it calls LoadBoxes.
        AddProgram(90, Assign(0, Args({I(int32_t(ListKey(1))), I(0)}, Wide(10000))));
        Open();
        SCR_Component* s = Run(90);
        ASSERT_EQ(IntVar(s, 0), 1);
        World* world = WOR_FindWorldByKey(WorldKey(1));
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(world->objects.size(), 2u);
        for (OBJ* o : world->objects) {
            ASSERT_NE(o, nullptr);
            // The object receives the component, while boxes keeps plain pointers for the
            // comparisons. The fixture does not delete them.
            auto* b = new RayBox(type, g_material);
            ASSERT_TRUE(OBJ_AddComponent(o, b));
            boxes.push_back(b);
        }
        // The boxes arrive after the world was loaded, so an active spatial tree is rebuilt before
        // the first cast has to find them.
        if (WOR_SpatialTreeActive()) ENG_SpatialTreeRebuild();
    }
    static float FloatAt(const SCR_Component* c, uint32_t index) { return FloatOf(WordVar(c, index)); }
    std::vector<RayBox*> boxes;
};

TEST_F(RayWorldTest, AWorldLoadedByTheScriptIsCountedKeyedAndIndexed) {
    // The calls run in order within one script, so the state, count, key and index read afterwards
    // describe the world that the first call loaded.
    AddProgram(1, All({Assign(0, Args({Code().Int(int32_t(ListKey(1))), Code().Int(0)}, Wide(10000))),
                       Assign(1, CallId(Wide(10015))), Assign(2, CallId(Wide(10016))),
                       Assign(3, CallId(Wide(10002))),
                       Assign(4, Args({Code().Int(int32_t(WorldKey(1)))}, Wide(10034))),
                       Assign(5, Args({Code().Int(int32_t(WorldKey(9)))}, Wide(10034)))}));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 0) << "an immediate load leaves nothing pending";
    EXPECT_EQ(IntVar(s, 2), 1);
    EXPECT_EQ(WordVar(s, 3), WorldKey(1));
    // The only loaded world has index 0, and a key that names no loaded world answers -1, which
    // keeps the two apart.
    EXPECT_EQ(IntVar(s, 4), 0);
    EXPECT_EQ(IntVar(s, 5), -1);
    ASSERT_NE(WOR_FindWorldByKey(WorldKey(1)), nullptr);
}


TEST_F(RayWorldTest, WorldCastsHitTheNearestBoxAndTheGettersReadTheHit) {
    struct Case {
        const char* what;
        Vector3 start, direction;
        int32_t flags;
        int box;  // -1: nothing hit
        Vector3 position, normal;
    } cases[] = {
        {"along +x the nearer box", {0, 0, 0}, {20, 0, 0}, 0, 0, {4, 0, 0}, {-1, 0, 0}},
        {"along -x the farther box first", {30, 0, 0}, {-30, 0, 0}, 0, 1, {11, 0, 0}, {1, 0, 0}},
        {"too short to reach", {0, 0, 0}, {3, 0, 0}, 0, -1, {}, {}},
        {"passing beside both", {0, 5, 0}, {20, 0, 0}, 0, -1, {}, {}},
        {"from above onto the second", {10, 0, 9}, {0, 0, -20}, 1, 1, {10, 0, 1}, {0, 0, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const uint32_t base = 20 * uint32_t(n);
        // Variable 0 takes the hit instance, 1 to 3 the position, 4 to 6 the normal, and 7 to 11
        // node, element, triangle, shape and material id. The getters take no handle: they read
        // the record of the last cast, so they must follow it in the same program.
        AddProgram(uint32_t(1 + n),
                   All({Assign(0, Args({V(c.start.x, c.start.y, c.start.z),
                                        V(c.direction.x, c.direction.y, c.direction.z), I(c.flags)},
                                       Wide(1700))),
                        AssignVector(1, CallId(Wide(1702))), AssignVector(4, CallId(Wide(1703))),
                        Assign(7, CallId(Wide(1709))), Assign(8, CallId(Wide(1704))),
                        Assign(9, CallId(Wide(1707))), Assign(10, CallId(Wide(1710))),
                        Assign(11, CallId(Wide(1717)))}));
        (void)base;
        ++n;
    }
    LoadBoxes();
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        SCR_Component* s = Run(uint32_t(1 + i));
        ASSERT_NE(s, nullptr);
        // Scripts hold an instance as an encoded 32-bit word. The cast to MDF comes first so that
        // the encoded address is that of the base the library answers with.
        const uint32_t expected = c.box < 0 ? 0 : PTR32_Encode(static_cast<MDF*>(boxes[size_t(c.box)]));
        EXPECT_EQ(WordVar(s, 0), expected);
        EXPECT_EQ(Vector3(FloatAt(s, 1), FloatAt(s, 2), FloatAt(s, 3)), c.position);
        EXPECT_EQ(Vector3(FloatAt(s, 4), FloatAt(s, 5), FloatAt(s, 6)), c.normal);
        // The node value packs two parts: 5 << 8 is 0x500, and the low byte of element 0x1234 adds
        // 0x34. The element's high byte does not appear in it, so the element getter is checked
        // separately.
        EXPECT_EQ(IntVar(s, 7), c.box < 0 ? -1 : 0x534) << "element 0x1234, triangle 5";
        EXPECT_EQ(IntVar(s, 8), c.box < 0 ? -1 : 0x1234);
        EXPECT_EQ(IntVar(s, 9), c.box < 0 ? -1 : 5);
        EXPECT_EQ(IntVar(s, 10), c.box < 0 ? -1 : 2);
        EXPECT_EQ(IntVar(s, 11), c.box < 0 ? -1 : 33);
        // The distance word holds the length of the direction until a hit shortens it.
        if (c.box < 0) {
            // Checked directly after this case's run, because the next cast overwrites the shared
            // record. The short ray leaves 3 here, the one passing beside the boxes 20.
            EXPECT_FLOAT_EQ(RAY_KernelReaper()->length, MTH_Norm(c.direction));
        }
    }
}

TEST_F(RayWorldTest, APreloadWaitsForTheFlushAndRefusesOtherRequestsMeanwhile) {
    const int32_t list = int32_t(ListKey(1));
    // The steps are separate programs because the load only advances while the test pumps between
    // them. Each program stores its answers in its own variables from 0 up.
    AddProgram(1, All({Assign(0, Args({I(list), I(0)}, Wide(10024))), Assign(1, CallId(Wide(10016)))}));
    AddProgram(2, All({Assign(0, CallId(Wide(10015))), Assign(1, Args({I(list), I(0)}, Wide(10000))),
                       Assign(2, Args({I(list)}, Wide(10030))), Assign(3, CallId(Wide(10025)))}));
    AddProgram(3, All({Assign(0, CallId(Wide(10016))), Assign(1, CallId(Wide(10002))),
                       Assign(2, CallId(Wide(10015)))}));
    AddProgram(4, All({Assign(0, Args({I(list), I(0)}, Wide(10029))), Assign(1, CallId(Wide(10033))),
                       Assign(2, CallId(Wide(10015)))}));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 0) << "nothing switched yet";
    // State 2 means that the preload has finished reading and waits for the flush. Going on
    // earlier would make the state read by the second program depend on timing.
    ASSERT_TRUE(PumpUntil([] { return WOR_GetLoadState() == 2; }));
    s = Run(2);
    EXPECT_EQ(IntVar(s, 0), 2) << "waiting for the flush";
    EXPECT_EQ(IntVar(s, 1), 0) << "refused while the preload is pending";
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 1);
    // The flush only starts the switch; the world count and key are read after the state is back
    // at 0.
    ASSERT_TRUE(PumpUntil([] { return WOR_GetLoadState() == 0; }));
    s = Run(3);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(WordVar(s, 1), WorldKey(1));
    EXPECT_EQ(IntVar(s, 2), 0);
    // A forced cancel ends the preload at once.
    s = Run(4);
    // The group preload is accepted, the forced cancel answers 1, and the state is already 0
    // within the same script run, with no pumping in between.
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 0);
}

TEST_F(RayWorldTest, AnObjectCastSeesThatObjectOnlyAndTakesTheCurrentObject) {
    // An empty program gives the script a component and an object of its own, which carries no
    // box. The case without a prefix casts against that object.
    AddProgram(1, Code());
    LoadBoxes();
    World* w = WOR_FindWorldByKey(WorldKey(1));
    SCR_Component* own = Load(1);
    const SCR_FunctionEntry* cast = EntryOf(Wide(1701));
    ASSERT_NE(cast, nullptr);
    struct Case {
        OBJ* current;  // what the object prefix named
        MDF* hit;
        Vector3 position;
    } cases[] = {
        {w->objects[1], boxes[1], {9, 0, 0}},  // through the near box: only the far one counts
        {w->objects[0], boxes[0], {4, 0, 0}},
        {nullptr, nullptr, {0, 0, 0}},  // the script's own object has no box
    };
    for (const Case& c : cases) {
        SCR_ResetVM(own);
        // Stands in for an object prefix in a script. With nullptr the value set by SCR_ResetVM
        // stays, so the cast goes to the script's own object.
        if (c.current) SCR_VM->currentObject = reinterpret_cast<uintptr_t>(c.current);
        // Read after the prefix is set, so that it holds the object the machine must return to,
        // not the one the prefix named.
        const uintptr_t kept = SCR_VM->keptObject;
        const Vector3 start{0, 0, 0}, dir{20, 0, 0};
        // Pushed in the script's order: start, direction, then flags on top. The adapter pops them
        // in reverse.
        std::memcpy(SCR_PushResult(12), &start, 12);
        std::memcpy(SCR_PushResult(12), &dir, 12);
        SCR_PushInt(0);
        uint32_t code[1] = {0};
        cast->eval(code);
        ASSERT_EQ(SCR_Stack.count, 1u);
        EXPECT_EQ(scr::U32(SCR_Stack.items[0]), c.hit ? PTR32_Encode(c.hit) : 0u);
        EXPECT_EQ(SCR_VM->currentObject, kept) << "the prefix is used up";
        Vector3 p;
        // Reads the shared hit record, which holds a zero position when the object was missed; the
        // last case expects that.
        RAY_PosGet(&p);
        EXPECT_EQ(p, c.position);
    }
    SCR_ResetVM(nullptr);
}

// Integer indices do not follow the word order: 0 to 5 read words 0, 13, 17, 2, 3 and 4 of
// g_material, 6 reads the hit's own material index, and 7, 8 and 9 read words 16, 18 and 19. Float
// indices 0 to 4 read words 5 to 9. Index 10 and -1 lie outside and answer 0.
TEST_F(RayWorldTest, MaterialGettersNeedACollisionMapHitExceptForTheMaterialId) {
    struct Case {
        uint16_t type;
        int32_t index;
        int32_t asInt;
        float asFloat;
    } cases[] = {
        {20, 0, 100, 0.5f}, {20, 1, 113, 1.5f}, {20, 2, 201, 2.5f}, {20, 3, 102, 3.5f}, {20, 4, 103, 4.5f},
        {20, 5, 104, 0.0f}, {20, 6, 33, 0.0f},  {20, 7, 200, 0.0f}, {20, 8, 202, 0.0f}, {20, 9, 203, 0.0f},
        {20, 10, 0, 0.0f},  {20, -1, 0, 0.0f},  {25, 0, 100, 0.0f}, {25, 6, 33, 0.0f},  {3, 0, 0, 0.0f},
        {3, 6, 33, 0.0f},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.index));
        // The box is a local without an object. Only its type matters here: type 3 gets 0 for
        // index 0 but still 33 for index 6.
        RayBox box(c.type, g_material);
        RAY_Hit& h = *RAY_KernelReaper();
        h = RAY_Hit{};
        h.hitComponent = &box;
        h.gameMaterial = g_material;
        h.soundMaterial = g_material + 16;
        h.hitMaterialIndex = 33;
        EXPECT_EQ(RAY_GMat_Geti(c.index), c.asInt);
        EXPECT_EQ(RAY_GMat_Getf(c.index), c.asFloat);
        // Emptying the record shows that the material id needs a hit instance too, and it also
        // drops the pointer to the box before the box goes out of scope.
        h = RAY_Hit{};
        EXPECT_EQ(RAY_GMat_Geti(6), 0) << "no hit instance";
    }
}

// The first program only stores conditions, and the second performs walks that use them up. In
// between, the kernel's parameter record shows how the setters convert their arguments and which
// positions they ignore.
TEST_F(RayWorldTest, ReaperSettersStoreTheirConditionsAndEveryWalkResetsThem) {
    AddProgram(1, All({Args({I(2), F(3.0f)}, Wide(1712)), Args({I(3), I(7), I(1)}, Wide(1716)),
                       Args({I(0), I(5), I(2)}, Wide(1716)), Args({I(1), I(9)}, Wide(1713)),
                       Args({I(4), F(0.25f), I(0)}, Wide(1715)), Args({I(7), F(1.0f)}, Wide(1712)),
                       Args({I(-1), F(1.0f)}, Wide(1712)), Args({I(-3), I(1), I(1)}, Wide(1716))}));
    AddProgram(2, All({Args({V(0, 0, 0), V(20, 0, 0), I(0)}, Wide(1700)),
                       AssignVector(0, Args({V(0, 0, 1), V(1, 0, 0), I(0)}, Wide(1711))),
                       AssignVector(3, CallId(Wide(1750))), AssignVector(6, CallId(Wide(1751))),
                       Assign(9, Args({V(0, 0, 1), V(1, 0, 0), I(9)}, Wide(1714))),
                       AssignVector(10, Args({V(0, 0, 1), V(1, 0, 0), I(9)}, Wide(1711)))}));
    LoadBoxes();
    // A reference into the kernel's own record, so the checks after each program see the current
    // values without fetching it again.
    RAY_ReaperParams& p = RAY_KernelRecord()->params;
    Run(1);
    EXPECT_EQ(p.floats[2].flag, 1);
    EXPECT_EQ(p.floats[2].value, 3.0f);
    // Condition 3 is kept as the number given, 7, unlike the on/off conditions checked next.
    EXPECT_EQ(p.setting3, 7);
    // The call passed setting 5 and flag 2, and both are stored as 1: for this condition only zero
    // or not zero counts.
    EXPECT_EQ(p.ints[0].flag, 1);
    EXPECT_EQ(p.ints[0].setting, 1);
    EXPECT_EQ(p.ints[1].setting, 1);
    EXPECT_EQ(p.ints[1].flag, 0);
    EXPECT_EQ(p.floats[4].flag, 0);
    EXPECT_EQ(p.floats[4].value, 0.25f);
    EXPECT_EQ(p.ints[2].setting, 0) << "conditions outside 0..4 are passed over";
    EXPECT_EQ(p.setting4, 100);
    // The program casts into the world first because the walk starts from the hit in the shared
    // record. That cast leaves (4,0,0) with normal (-1,0,0), the values the walk's getters return.
    SCR_Component* s = Run(2);
    EXPECT_EQ(Vector3(FloatAt(s, 0), FloatAt(s, 1), FloatAt(s, 2)), Vector3(4, 0, 0)) << "from the last cast's hit";
    EXPECT_EQ(Vector3(FloatAt(s, 3), FloatAt(s, 4), FloatAt(s, 5)), Vector3(4, 0, 0));
    EXPECT_EQ(Vector3(FloatAt(s, 6), FloatAt(s, 7), FloatAt(s, 8)), Vector3(-1, 0, 0));
    EXPECT_EQ(IntVar(s, 9), 0) << "a source that names nothing answers 0";
    EXPECT_EQ(Vector3(FloatAt(s, 10), FloatAt(s, 11), FloatAt(s, 12)), Vector3(4, 0, 0))
        << "and leaves the previous walk's end";
    // The values after a walk are defaults, not zeros: -1 for this float, 0.5 for float 0 and -1
    // for setting 3. A script must therefore set its conditions again before the next walk.
    EXPECT_EQ(p.floats[2].value, -1.0f);
    EXPECT_EQ(p.floats[2].flag, 0);
    EXPECT_EQ(p.floats[0].value, 0.5f);
    EXPECT_EQ(p.setting3, -1);
    EXPECT_EQ(p.ints[0].setting, 0);
}

TEST_F(RayWorldTest, MeshReaperStoresItsConditionsUnreducedBeforeTheWalk) {
    Open();
    RAY_ReaperParams& p = RAY_KernelRecord()->params;
    // The last cast hit a flat triangle of a collision map.
    COB map;
    // The vertices (0,0,0), (1,0,0) and (0,1,0) lie in the plane z = 0, which makes the upward
    // normal (0,0,1) that the conditions are tested against.
    map.mesh = std::make_unique<COB_Mesh>();
    map.mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    map.mesh->elements.resize(1);
    map.mesh->elements[0].triangles.resize(1);
    map.mesh->elements[0].triangles[0].v[1] = 1;
    map.mesh->elements[0].triangles[0].v[2] = 2;
    // Adjacency and normals are derived from the triangle's vertex indices, so they are computed
    // after those are set.
    map.mesh->BuildAdjacency();
    map.mesh->ComputeNormals();
    // The hit is written by hand in place of a cast: this map, element 0, triangle 0 and the
    // upward normal are where the walk begins.
    RAY_KernelReaper()->hitComponent = &map;
    RAY_KernelReaper()->hitDetail[0] = RAY_KernelReaper()->hitDetail[1] = 0;
    RAY_KernelReaper()->normal = {0, 0, 1};
    // Int condition 2 stops at once when the start lies outside the normal
    // bounds: with the upper bound 0.5 an upward normal is outside.
    p.ints[2].flag = 1;
    p.ints[2].setting = 1;
    const Vector3 u{0, 0, 1}, w{1, 0, 0};
    // The walk stops at once and answers the flag of the condition that stopped it, 1 here. The
    // second walk stops on the same condition but answers 0, because the reset cleared the flag.
    EXPECT_EQ(RAY_ReaperCast(nullptr, &u, &w, 0), 1);
    EXPECT_EQ(p.ints[2].setting, 0) << "reset after the walk";
    Vector3 out;
    // Settings 5, 6 and 7 are stored as given, and the new upper bound 0.9
    // still leaves the upward normal outside: int condition 2 (setting 7)
    // stops the walk with its flag, 0 after the reset.
    RAY_MeshReaper(nullptr, &u, &w, 0, 0.9f, 2.0f, 5, 7, 6, &out);
    // A walk that stops at its start ends at the position of the hit, so the output equals the
    // record's position.
    EXPECT_EQ(out, RAY_KernelReaper()->position);
    EXPECT_EQ(RAY_KernelRecord()->reaper.result, 0);
    EXPECT_EQ(p.floats[0].value, 0.5f);
    // The map is a local and the kernel's hit record still points to it, so that reference is
    // dropped before the map is destroyed.
    RAY_ForgetComponent(&map);
}

// ---- asynchronous casts ----

class AsyncCastTest : public LibraryTableTest {
protected:
    // Queues a ray of length 3 along z with zeroed conditions and returns its handle, or -1 when
    // no slot can be had. The recycle value decides whether the slot may be taken again once its
    // cast is done.
    int32_t Queue(float recycle = 0.0f) {
        const Vector3 s{0, 0, 0}, d{0, 0, 3};
        RAY_ReaperParams p{};
        return RAY_AsyncWorldCast(&s, &d, 0, &p, recycle);
    }
};

TEST_F(AsyncCastTest, HandlesCarrySlotAndSerialAndGoStaleWhenTheSlotIsReused) {
    const int32_t first = Queue();
    // The low 12 bits are the slot and the bits above them the serial: 0x1000 is slot 0 with
    // serial 1. Reusing the slot after the cancel gives serial 2, handle 0x2000.
    EXPECT_EQ(first, 0x1000);
    EXPECT_EQ(RAY_AsyncStateGet(first), 1);
    EXPECT_FLOAT_EQ(RAY_CastSlots()[0].hit.length, 3.0f);
    EXPECT_EQ(RAY_AsyncCancel(first), 0);
    const int32_t second = Queue();
    EXPECT_EQ(second, 0x2000);
    // The slot is in use again, but its serial no longer matches the old handle. The answer 5
    // marks such a handle, so a script holding it cannot read or cancel the new cast.
    EXPECT_EQ(RAY_AsyncStateGet(first), 5);
    EXPECT_EQ(RAY_AsyncCancel(first), 5);
    // Slots 4095 and 128 lie beyond the 128 slots, and neither -1, the answer of a refused
    // request, nor 0 is a valid handle.
    for (int32_t bad : {0x2000 | 4095, 0x2000 | 128, -1, 0}) EXPECT_EQ(RAY_AsyncStateGet(bad), 5) << bad;
    // Moving a queued cast works; a done one stays as it is.
    const Vector3 s{1, 1, 1}, d{2, 2, 2};
    EXPECT_EQ(RAY_AsyncUpdate(second, &s, &d), 1);
    EXPECT_EQ(RAY_CastSlots()[0].start, s);
    // The state is set by hand, so the test needs no frame to carry out the cast.
    RAY_CastSlots()[0].state = RAY_CastDone;
    const Vector3 s2{9, 9, 9};
    EXPECT_EQ(RAY_AsyncUpdate(second, &s2, &d), 3);
    // The refused update must leave the slot's start unchanged, not merely answer the state 3.
    EXPECT_EQ(RAY_CastSlots()[0].start, s);
    EXPECT_EQ(RAY_AsyncCancel(second), 3);
}

TEST_F(AsyncCastTest, FullSlotsRefuseAndDoneSlotsAreRecycledSmallestValueFirst) {
    std::vector<int32_t> handles;
    // Slot i gets the recycle value 200 - i, so slot 100 holds exactly 100 and slots 101 to 127
    // lie below the limit.
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) handles.push_back(Queue(float(200 - i)));
    EXPECT_EQ(Queue(), -1) << "every slot queued";
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) RAY_CastSlots()[i].state = RAY_CastDone;
    // Recycle values run 200 down to 73: only those below 100 may be reused,
    // the smallest first (slot 127, value 73).
    const int32_t h = Queue();
    EXPECT_EQ(h & 0xFFF, 127);
    EXPECT_EQ(RAY_AsyncStateGet(handles[127]), 5);
    // Slot 127 is queued again and no longer done, so the next smallest value, 74 in slot 126, is
    // taken.
    EXPECT_EQ(Queue() & 0xFFF, 126);
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) RAY_CastSlots()[i].state = RAY_CastDone;
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) RAY_CastSlots()[i].recycle = 100.0f;
    EXPECT_EQ(Queue(), -1) << "a recycle value of 100 or more is never reused";
}

TEST_F(AsyncCastTest, QueueingTakesTheFilterAndTheGettersReadOnlyDoneCasts) {
    // The criterion and the ray cast type are kernel settings meant for the next cast. Queueing
    // must move both into the slot and reset them, since the cast runs later and other casts may
    // come in between.
    WOR_AddObjectFilterCriterion(ENG_F_CustomEquals, 4, 0, 0, 0, nullptr);
    COB_RayCastTypeSet(6);
    const int32_t h = Queue();
    RAY_CastSlot& slot = RAY_CastSlots()[h & 0xFFF];
    EXPECT_EQ(slot.filter.counts[0], 1u);
    EXPECT_EQ(slot.filterValue, 6);
    EXPECT_EQ(WOR_DefaultObjectFilter()->counts[0], 0u) << "the kernel's filter applies to one cast";
    EXPECT_EQ(COB_GetRayCastType(), 0);
    objtest::TestComp instance(20);
    // A result is written while the slot is still queued. The getters must answer their defaults
    // until the state says done, even though the data is already there.
    slot.hit.hitComponent = &instance;
    slot.hit.position = {1, 2, 3};
    slot.hit.hitDetail[0] = 4;
    slot.hit.gameMaterial = g_material;
    Vector3 v;
    RAY_AsyncPosGet(h, &v);
    EXPECT_EQ(v, Vector3()) << "queued, not done";
    EXPECT_EQ(RAY_AsyncElementGet(h), -1);
    EXPECT_EQ(RAY_AsyncGMat_Getf(h, 0), -1.0f);
    EXPECT_EQ(RAY_AsyncGMat_Geti(h, 0), -1);
    EXPECT_EQ(RAY_AsyncMdfGet(h), nullptr);
    slot.state = RAY_CastDone;
    RAY_AsyncPosGet(h, &v);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    EXPECT_EQ(RAY_AsyncElementGet(h), 4);
    EXPECT_EQ(RAY_AsyncMdfGet(h), &instance);
    EXPECT_EQ(RAY_AsyncGMat_Getf(h, 0), 0.5f);
    // Past the five floats the asynchronous getter answers -1, where RAY_GMat_Getf answers 0.
    EXPECT_EQ(RAY_AsyncGMat_Getf(h, 5), -1.0f);
    EXPECT_EQ(RAY_AsyncGMat_Geti(h, 0), 100);
    EXPECT_EQ(RAY_AsyncGMat_Geti(h, 12), 0);
    slot.hit.hitComponent = nullptr;
    // A done cast that hit nothing answers -1 even for the material id; the direct getter answers
    // 0 in that case.
    EXPECT_EQ(RAY_AsyncGMat_Geti(h, 6), -1);
    // The per-world reset at the end of a frame with a re-initialisation request.
    ENG_GetKernel()->reinitRequest = 1;
    ENG_DeferredRequests();
    EXPECT_EQ(RAY_AsyncStateGet(h), 5);
    // The serials start over as well, so the first handle after the reset is 0x1000 again.
    EXPECT_EQ(Queue(), 0x1000);
}

// ---- world functions ----

struct SoundLog : SND_System {
    // Records the code in place of pausing sounds. The codes seen below are twice the kind, plus 1
    // for a resume: pausing kind 0 gives 0, resuming kind 1 gives 3.
    void PauseAll(uint32_t code) override { codes.push_back(code); }
    std::vector<uint32_t> codes;
};

TEST_F(RayWorldTest, PausesAreDeferredToTheFrameEndUnlessAskedNowAndTheLastOneWins) {
    AddProgram(1, All({Args({I(1), I(0)}, Wide(10013)), Args({I(1), I(0)}, Wide(10014))}));
    AddProgram(2, All({Args({I(0), I(1)}, Wide(10013))}));
    AddProgram(3, All({Args({I(0), I(1)}, Wide(10014)), Args({I(1), I(0)}, Wide(10013))}));
    // Registered with the sound library by address, so it is static, its log is emptied at the
    // start, and it is deregistered at the end of the test.
    static SoundLog sound;
    sound.codes.clear();
    SND_SetSystem(&sound);
    LoadBoxes();
    World* w = WOR_FindWorldByKey(WorldKey(1));
    OBJ* exempt = w->objects[0];
    OBJ* plain = w->objects[1];
    exempt->control |= OBJ_C_NoWorldApplyPause;
    EngineKernel* k = ENG_GetKernel();
    Run(1);
    EXPECT_EQ(k->deferredPause, 0u);
    // A deferred request is stored as its kind plus 1, so that 0 can mean no request: kind 1 gives
    // 2. The later resume has replaced the pause, and only code 3 reaches the sound system.
    EXPECT_EQ(k->deferredResume, 2u);
    ENG_DeferredRequests();
    EXPECT_EQ(sound.codes, (std::vector<uint32_t>{3}));
    Run(2);
    EXPECT_TRUE(plain->status & OBJ_S_ApplyPaused) << "at once";
    EXPECT_FALSE(exempt->status & OBJ_S_ApplyPaused);
    Run(3);
    EXPECT_FALSE(plain->status & OBJ_S_ApplyPaused);
    // The resume of kind 0 ran at once, while the pause of kind 1 only waits in its word until the
    // deferred requests are handled.
    EXPECT_EQ(k->deferredPause, 2u);
    ENG_DeferredRequests();
    EXPECT_TRUE(plain->status & OBJ_S_RenderPaused) << "kind 1 uses the second bit";
    EXPECT_EQ(k->deferredPause, 0u);
    EXPECT_EQ(sound.codes, (std::vector<uint32_t>{3, 0, 1, 2}));
    SND_SetSystem(nullptr);
}

TEST_F(RayWorldTest, RenderingPausesHonourExemptionsAndHidingMarksTheWorld) {
    AddProgram(1, Args({I(0)}, Wide(10018)));
    AddProgram(2, Args({I(0)}, Wide(10019)));
    AddProgram(3, Args({I(1), I(int32_t(WorldKey(1)))}, Wide(10022)));
    AddProgram(4, Args({I(1), I(int32_t(WorldKey(7)))}, Wide(10022)));
    AddProgram(5, Args({I(int32_t(WorldKey(1)))}, Wide(10027)));
    AddProgram(6, Args({I(int32_t(WorldKey(1)))}, Wide(10026)));
    LoadBoxes();
    World* w = WOR_FindWorldByKey(WorldKey(1));
    OBJ* exempt = w->objects[0];
    OBJ* plain = w->objects[1];
    exempt->control |= OBJ_C_NoRenderPause1;
    Run(1);
    EXPECT_TRUE(plain->status & OBJ_S_WorldRenderPause1);
    EXPECT_FALSE(exempt->status & OBJ_S_WorldRenderPause1);
    // The bit is set by hand, because the exemption kept the pause from setting it. Only then can
    // the resume show that it ignores exemptions.
    exempt->status |= OBJ_S_WorldRenderPause1;
    Run(2);
    EXPECT_FALSE(plain->status & OBJ_S_WorldRenderPause1);
    EXPECT_FALSE(exempt->status & OBJ_S_WorldRenderPause1) << "resuming clears every object";
    // The foreign key runs before the right one, while the second bit is still clear; in the other
    // order this check could not tell the two apart.
    Run(4);
    EXPECT_FALSE(plain->status & OBJ_S_WorldRenderPause2) << "another world's key";
    Run(3);
    EXPECT_TRUE(plain->status & OBJ_S_WorldRenderPause2);
    Run(5);
    EXPECT_TRUE(w->flags & WOR_Hidden);
    Run(6);
    EXPECT_FALSE(w->flags & WOR_Hidden);
}

TEST_F(RayWorldTest, LightingOfTheCurrentPresetAndTheWorldPresetSwitch) {
    // Fog and HDR literals in the code, each word its own index.
    Code fog = CallId(Wide(11000));
    // The type keyword is followed by its literal: 20 words for the 80 bytes of fog and 46 for the
    // 184 of HDR. The leading F or E and the index show where a misplaced word came from.
    for (uint32_t i = 0; i < 20; ++i) fog.Raw(0xF0000000u + i);
    Code hdr = CallId(Wide(11001));
    for (uint32_t i = 0; i < 46; ++i) hdr.Raw(0xE0000000u + i);
    AddProgram(1, All({Args({I(0x00AABBCC)}, Wide(10005)), Args({I(0x00112233)}, Wide(10007)),
                       Args({I(0x00445566)}, Wide(10009)), Assign(0, CallId(Wide(10006))),
                       Assign(1, CallId(Wide(10008))), Assign(2, CallId(Wide(10010))),
                       Args({fog}, Wide(10011)), Args({hdr}, Wide(10102))}),
               Ints(8), Ints(80));
    // FogGet and HdrGet into variables 10.. and 40..
    Code get = All({Code().GlobalVar(40, 80), CallId(Wide(10012)), Code().Op1(kw::AffectX, 80),
                    Code().GlobalVar(160, 184), CallId(Wide(10100)), Code().Op1(kw::AffectX, 184)});
    // Byte offsets 40 and 160 are variables 10 and 40, so the HDR words end at variable 85, within
    // the 90 declared.
    AddProgram(2, get, Ints(8), Ints(90));
    AddProgram(3, Args({I(int32_t(WorldKey(1)))}, Wide(10020)));
    AddProgram(4, Args({I(0)}, Wide(10020)));
    LoadBoxes();
    // Kept for the whole test: the setters must change this preset, and the last switch must bring
    // back this very pointer.
    Z3D_LightingPreset* current = RDP_GetBlender()->Editable();
    ASSERT_NE(current, nullptr);
    SCR_Component* s = Run(1);
    EXPECT_EQ(WordVar(s, 0), 0x00AABBCCu);
    EXPECT_EQ(WordVar(s, 1), 0x00112233u);
    EXPECT_EQ(WordVar(s, 2), 0x00445566u);
    EXPECT_EQ(current->ambientColor, 0x00AABBCCu);
    EXPECT_EQ(current->clearColor, 0x00445566u);
    uint32_t fogWords[20];
    std::memcpy(fogWords, &current->fog, 80);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(fogWords[i], 0xF0000000u + i) << i;
    // The HDR value's vectors sit on 16-byte boundaries: words 13 to 15 are padding.
    uint32_t bits;
    // values3[10] is literal word 12, the last before the padding, and blueShift[0] is word 16,
    // the first after it. value24 is word 45, the last of the literal, so these three checks fix
    // the layout at both sides of the gap and at its end.
    std::memcpy(&bits, &current->hdr.values3[10], 4);
    EXPECT_EQ(bits, 0xE000000Cu);
    std::memcpy(&bits, &current->hdr.blueShift[0], 4);
    EXPECT_EQ(bits, 0xE0000010u);
    std::memcpy(&bits, &current->hdr.value24, 4);
    EXPECT_EQ(bits, 0xE000002Du);
    s = Run(2);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(WordVar(s, 10 + i), 0xF0000000u + i) << "fog word " << i;
    for (uint32_t i = 0; i < 46; ++i) {
        // The literal did fill words 13 to 15, but they come back as 0, so a script cannot use the
        // padding to carry data.
        const uint32_t expected = i >= 13 && i < 16 ? 0u : 0xE0000000u + i;
        EXPECT_EQ(WordVar(s, 40 + i), expected) << "hdr word " << i;
    }
    // The world's own preset becomes current, and key 0 goes back.
    World* w = WOR_FindWorldByKey(WorldKey(1));
    Run(3);
    // Compared by pointer: the world's preset itself becomes the current one, not a copy of its
    // values.
    EXPECT_EQ(RDP_GetBlender()->Editable(), w->lightingPreset);
    Run(4);
    EXPECT_EQ(RDP_GetBlender()->Editable(), current);
}

TEST_F(RayWorldTest, FieldKeywordsOfTheWorldValueTypesReachIntoALiteral) {
    // v0 = fog literal . field at byte 8; v1 = hdr literal . field at byte 64;
    // then v2 = 5, which runs only when the linker walked each field
    // keyword with its operand word.
    Code fog = CallId(Wide(11000));
    for (uint32_t i = 0; i < 20; ++i) fog.Raw(0xF0000000u + i);
    Code hdr = CallId(Wide(11001));
    for (uint32_t i = 0; i < 46; ++i) hdr.Raw(0xE0000000u + i);
    Code c = Code().GlobalVar(0, 4);
    for (uint32_t w : fog.Build()) c.Raw(w);
    // The field keyword's operand is a byte offset, so 8 selects fog word 2 and, further down, 64
    // selects HDR word 16. The destination was pushed before the literal, ready for the 4-byte
    // store.
    c.Raw(Wide(12002)).Raw(8).Op(kw::Affect4);
    c.GlobalVar(4, 4);
    for (uint32_t w : hdr.Build()) c.Raw(w);
    c.Raw(Wide(12031)).Raw(64).Op(kw::Affect4);
    AddProgram(1, All({c, Assign(2, I(5))}));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(WordVar(s, 0), 0xF0000002u);
    EXPECT_EQ(WordVar(s, 1), 0xE0000010u);
    EXPECT_EQ(IntVar(s, 2), 5);
}

TEST_F(RayWorldTest, ArrayCountsFromTheScriptAreHeldToTheArray) {
    // A key array of one entry (variable 0) with a claimed count of 1000.
    AddProgram(1, All({Assign(0, I(int32_t(ListKey(1)))),
                       Assign(4, Args({Code().GlobalVar(0, 4), I(1000), I(0)}, Wide(10038)))}));
    // The same array with a count of 0, so the answer depends on the count and not on the key
    // stored in the variable.
    AddProgram(2, Assign(4, Args({Code().GlobalVar(0, 4), I(0), I(0)}, Wide(10038))));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 4), 1);
    // The one real key still loads although the count claimed 1000: the excess is cut off and the
    // request is not refused.
    EXPECT_NE(WOR_FindWorldByKey(WorldKey(1)), nullptr);
    s = Run(2);
    EXPECT_EQ(IntVar(s, 4), 0) << "no keys: nothing starts";
}

// ---- the replication type ----

class ReplicationTest : public ScriptTest {
protected:
    static qeltest::Bytes RepFile(uint16_t version, uint32_t flags, const std::vector<uint32_t>& words,
                                  bool withByte) {
        qeltest::ResourceBuilder b;
        typesb::CommonHeader(b, REP_TypeKey, version, flags);
        for (size_t i = 0; i < words.size(); ++i) {
            b.U32(words[i]);
            if (i == 1 && withByte) b.U8(9);
        }
        return b.Build();
    }
    // Loads a component through the request queue. The queue keeps the address of the local m and
    // fills it in, so the requests must be processed before this method returns. If nothing was
    // loaded the result is null and nothing is noted for the teardown.
    REP_Replication* LoadRep(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), &REP_Read, "REP_Read");
        wor::ProcessRequests();
        if (m) loaded.push_back(m);
        return static_cast<REP_Replication*>(m);
    }
    // Loaded components are unregistered before the base fixture's own teardown runs.
    void TearDown() override {
        for (MDF* m : loaded) m->Unregister(true);
        ScriptTest::TearDown();
    }
    std::vector<MDF*> loaded;
};

TEST_F(ReplicationTest, ResourcesOfEachVersionLoadTheirFields) {
    // Version 5: flags, V, the byte G, then 72 bytes passed over.
    qeltest::ResourceBuilder v5;
    typesb::CommonHeader(v5, REP_TypeKey, 5, 0);
    v5.U32(4).U32(77).U8(9);
    // Eighteen words make the 72 bytes. Their pattern is unlike the expected values, so a reader
    // that took them for fields would show it.
    for (int i = 0; i < 18; ++i) v5.U32(0xDDDDDDDD);
    Add(ComponentKey(1), "a.rep", v5.Build());
    // Version 9: flags, V, G, M, L, H.
    qeltest::ResourceBuilder v9;
    typesb::CommonHeader(v9, REP_TypeKey, 9, 0x100000);
    // M is stored as an unsigned word but read back as -7, so the sign has to survive. Flags 1
    // turns on both switches, where flags 4 in the version 5 file turned on only B.
    v9.U32(1).U32(5).U8(3).U32(uint32_t(-7)).U32(2).U32(20);
    Add(ComponentKey(2), "b.rep", v9.Build());
    Open();
    REP_Replication* a = LoadRep(ComponentKey(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->switchA, 0) << "flags 4: only switch B";
    EXPECT_EQ(a->switchB, 1);
    EXPECT_EQ(a->valueV, 77);
    EXPECT_EQ(a->byteG, 9);
    // Version 5 stores neither M nor H, so -1 and 50 are the values a component has without them.
    EXPECT_EQ(a->valueM, -1);
    EXPECT_EQ(a->periodH, 50);
    EXPECT_EQ(a->flags & 0x3FF0000u, 0x33F0000u & 0x3FF0000u);
    REP_Replication* b = LoadRep(ComponentKey(2));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->switchA, 1);
    EXPECT_EQ(b->switchB, 1);
    EXPECT_EQ(b->valueV, 5);
    EXPECT_EQ(b->byteG, 3);
    EXPECT_EQ(b->valueM, -7);
    EXPECT_EQ(b->valueL, 2);
    EXPECT_EQ(b->periodH, 20);
    EXPECT_EQ(b->flags & 0x3000000u, 0u) << "version 9 does not add the last pair";
}

TEST_F(ReplicationTest, ABigEndianVersion9ResourceReadsAsItsLittleEndianTwin) {
    for (bool big : {false, true}) {
        qeltest::ResourceBuilder b(big);
        // The header is written by hand as a 32-bit flags word followed by two 16-bit halves,
        // version and type, since each has to be stored in the builder's byte order.
        b.U32(0x100000).U16(9).U16(REP_TypeKey);
        // Values such as 0x01020304 have four different bytes, so a missing or doubled byte swap
        // changes them.
        b.U32(3).U32(0x01020304).U8(7).U32(uint32_t(-9)).U32(0x0A0B0C0D).U32(33);
        Add(ComponentKey(big ? 4 : 3), big ? "big.rep" : "little.rep", b.Build());
    }
    Open();
    struct Fields {
        int32_t a, b, v, m, l, h;
        uint8_t g;
        uint32_t flags;
    } read[2];
    for (int big = 0; big < 2; ++big) {
        REP_Replication r;
        StreamReader reader;
        ResourceHeader header;
        // The last argument names the byte order. Loading directly, without the request queue,
        // lets the test choose it for each file.
        ASSERT_TRUE(MDF_LoadHeader(&r, ComponentKey(big ? 4 : 3), reader, header, big != 0));
        REP_ReadFields(&r, reader);
        MDF_LoadClose(reader);
        read[big] = {r.switchA, r.switchB, r.valueV, r.valueM, r.valueL, r.periodH, r.byteG, r.flags};
    }
    EXPECT_EQ(read[0].v, 0x01020304);
    EXPECT_EQ(read[0].l, 0x0A0B0C0D);
    EXPECT_EQ(read[0].m, -9);
    EXPECT_EQ(read[0].h, 33);
    // The fields are compared as tuples because the plain struct has no comparison of its own.
    auto tie = [](const Fields& f) { return std::make_tuple(f.a, f.b, f.v, f.m, f.l, f.h, f.g, f.flags); };
    EXPECT_EQ(tie(read[0]), tie(read[1]));
}

TEST_F(ReplicationTest, ConstructionDrawsFromTheSharedSeedAndReinitCopiesRequestedBits) {
    Open();
    // The seed is shared by the engine, so it is set to its start value to make the draws of the
    // constructor repeatable.
    ENG_RandomSeed = ENG_RandomSeedStart;
    REP_Replication r;
    // The first draw is 477, and 477 - 256 = 221 remains in the byte. The second draw is 60760,
    // which the phase scales to about 94.57 and which stays behind as the seed.
    EXPECT_EQ(r.randomJ, 221) << "the low byte of 477";
    EXPECT_NEAR(r.phaseK, 51.0f * 60760.0f / 32767.0f, 1e-3);
    EXPECT_EQ(ENG_RandomSeed, 60760u);
    // The bits from 16 to 25 form five pairs: the lower bit of a pair is the request, and Reinit
    // copies it to the upper one. 0x40000 thus becomes 0xC0000, while an upper bit without its
    // request, as in 0x80000, is cleared.
    struct Case {
        uint32_t before, after;
    } cases[] = {
        {0x40000, 0xC0000},
        {0x80000, 0x00000},
        {0x1000000 | 0x20000, 0x3000000},
        {0x2AA0000, 0x0000000},
        {0x1550000, 0x3FF0000},
    };
    for (const Case& c : cases) {
        r.flags = c.before;
        r.wordD = 5;
        r.Reinit();
        EXPECT_EQ(r.flags & 0x3FF0000u, c.after) << std::hex << c.before;
        EXPECT_EQ(r.wordD, 0);
    }
    REP_Replication* copy = static_cast<REP_Replication*>(r.Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->periodH, r.periodH);
    EXPECT_EQ(copy->wordE, 1);
    // The component holds a pointer to itself, which a plain copy of the fields would leave aimed
    // at the original.
    EXPECT_EQ(copy->self, copy);
    delete copy;
}

}  // namespace
}  // namespace scrtest
