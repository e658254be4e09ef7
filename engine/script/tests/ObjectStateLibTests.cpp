// Object library: state words, custom bits, ranks, sectors, update lists,
// viewers, identity and owner, called from assembled scripts.

#include "kernel/EngineKernel.h"
#include "script/tests/ObjectLibTestKit.h"
#include "world/Bounds.h"
#include "world/World.h"
#include "world/tests/object_test_support.h"

namespace scrtest {
namespace {

using ObjectState = ObjectCases;

// Records what the object hands its components.
class ViewportProbe : public MDF {
public:
    ViewportProbe() { typeKey = 30; }
    void SetViewportVisibility(uint32_t a, uint32_t b) override { calls.push_back({a, b}); }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

// Each Case holds a name, a script, an optional set-up and a check that runs after the script.
// On(0) and On(1) pick objects a and b, and Assign(n, ...) keeps a result in the variable that
// IntVar(s, n) or WordVar(s, n) reads back.
TEST_F(ObjectState, ScriptsReadAndChangeStateWords) {
    std::vector<Case> cases = {
        {"custom bits: a bit in both masks ends clear; control: it ends set",
         Call(On(0) + Code().Int(3).Int(1), 7000) + Assign(4, Call(On(0), 7001)) +
             Call(On(1) + Code().Int(3).Int(1), 7131) + Assign(5, Call(On(1), 6401)),
         [](Objects& o) { o.b->control = 0; },
         [](const Objects& o, const SCR_Component* s) {
             // The arguments are a set mask of 3 and a clear mask of 1, with clearing last: (0 |
             // 3) & ~1 = 2.
             EXPECT_EQ(IntVar(s, 4), 2);
             EXPECT_EQ(o.a->customBits, 2u);
             // The control word takes the same masks the other way round, clear first and then
             // set: (0 & ~1) | 3 = 3. The set-up zeroes the word so that it can be compared whole.
             EXPECT_EQ(IntVar(s, 5), 3);
         }},
        {"a test of the top custom bit answers 1, and a flip clears it",
         Assign(4, Call(On(0) + Code().Int(INT32_MIN), 7002)) + Call(On(0) + Code().Int(INT32_MIN | 1), 7003) +
             Assign(5, Call(On(0) + Code().Int(INT32_MIN), 7002)) + Assign(6, Call(On(0) + Code().Int(0x100), 7134)),
         [](Objects& o) {
             o.a->customBits = 0x80000000u;
             o.a->control |= 0x100;
         },
         [](const Objects& o, const SCR_Component* s) {
             EXPECT_EQ(IntVar(s, 4), 1);
             EXPECT_EQ(IntVar(s, 5), 0);
             // The flip is an exclusive or: 0x80000000 ^ 0x80000001 = 1, so the top bit goes out
             // and bit 0 comes on.
             EXPECT_EQ(o.a->customBits, 1u);
             EXPECT_EQ(IntVar(s, 6), 1);
         }},
        {"apply switched off and on",
         Call(On(0) + Code().Int(0), 6402) + Assign(4, Call(On(0), 6406)) + Call(On(0) + Code().Int(1), 6402) +
             Assign(5, Call(On(0), 6406)) + Assign(6, Call(On(0), 6405)),
         nullptr,
         [](const Objects&, const SCR_Component* s) {
             EXPECT_EQ(IntVar(s, 4), 0);
             EXPECT_EQ(IntVar(s, 5), 1);
             EXPECT_EQ(IntVar(s, 6), 1);
         }},
        {"the previous-frame transform kept on request",
         Call(On(0) + Code().Int(1), 6404) + Call(On(1) + Code().Int(0), 6404),
         nullptr,
         [](const Objects& o, const SCR_Component*) {
             EXPECT_TRUE(o.a->control & OBJ_C_KeepOldTransform);
             EXPECT_FALSE(o.b->control & OBJ_C_KeepOldTransform);
         }},
        {"sector ids as unsigned 16-bit values, nothing past the eighth",
         Assign(4, Call(On(0) + Code().Int(0), 7136)) + Assign(5, Call(On(0) + Code().Int(8), 7136)) +
             Assign(6, Call(On(0) + Code().Int(-1), 7136)) + Assign(7, Call(On(0) + Code().Int(7), 7136)),
         [](Objects& o) {
             o.a->sectors[0] = 0xFFFF;
             o.a->sectors[7] = 12;
         },
         [](const Objects&, const SCR_Component* s) {
             EXPECT_EQ(IntVar(s, 4), 65535);
             // Index 8 is one past the last sector and index -1 lies before the first; both answer
             // 0, while index 7 still answers its entry.
             EXPECT_EQ(IntVar(s, 5), 0);
             EXPECT_EQ(IntVar(s, 6), 0);
             EXPECT_EQ(IntVar(s, 7), 12);
         }},
        {"sector-layer mask and animation tuning keep their low 8 bits",
         Call(On(0) + Code().Int(0x1F3), 7158) + Assign(4, Call(On(0), 7160)) + Call(On(0) + Code().Int(0x2AB), 7122),
         nullptr,
         [](const Objects& o, const SCR_Component* s) {
             EXPECT_EQ(IntVar(s, 4), 0xF3);
             EXPECT_EQ(o.a->animTuningBlend, 0xAB);
         }},
        {"update lists follow the low 16 bits of the mask",
         Call(On(0) + Code().Int(0x10005), 7165) + Assign(4, Call(On(0), 7164)) + Call(On(1) + Code().Int(4), 7165) +
             Call(On(1) + Code().Int(0), 7165),
         nullptr,
         [](const Objects& o, const SCR_Component* s) {
             // 0x10005 & 0xFFFF = 5, which is bits 0 and 2, so the object belongs in lists 0 and 2
             // and not in list 1. Find gives a negative index for an object that is not in the
             // list.
             EXPECT_EQ(IntVar(s, 4), 5);
             OBJ_KernelState* k = WOR_Objects();
             EXPECT_GE(k->updateLists[0].Find(o.a), 0);
             EXPECT_GE(k->updateLists[2].Find(o.a), 0);
             EXPECT_LT(k->updateLists[1].Find(o.a), 0);
             EXPECT_LT(k->updateLists[2].Find(o.b), 0);
         }},
        {"key, owner, name and status",
         Assign(4, Call(On(0), 6321)) + Assign(5, Call(On(0), 7171)) + Assign(6, Call(On(1), 7171)) +
             Assign(7, Code().Int(5) + Call(On(0), 7180)) + Assign(8, Call(On(0), 6400)),
         [](Objects& o) {
             o.a->key = 0x02000042;
             o.a->status |= 0x20000;
             // The object keeps a pointer to the record and the script runs after this lambda
             // returns, so the record needs static storage.
             static OBJ_LinkRecord link;
             link.carrier = o.b;
             o.a->link = &link;
         },
         [](const Objects& o, const SCR_Component* s) {
             EXPECT_EQ(WordVar(s, 4), 0x02000042u);
             // A script word holds 32 bits, so the carrier is compared in its encoded form. Object
             // b was given no link and answers 0.
             EXPECT_EQ(WordVar(s, 5), PTR32_Encode(o.b));
             EXPECT_EQ(WordVar(s, 6), 0u);
             // A 5 is pushed ahead of the call, so the 0 is the call's own result and not what was
             // on the stack before.
             EXPECT_EQ(IntVar(s, 7), 0);
             EXPECT_TRUE(WordVar(s, 8) & 0x20000u);
             o.a->link = nullptr;
         }},
        {"drive mode and object type only take their argument and the current object",
         Call(On(0) + Code().Int(5), 7117) + Assign(4, Code().Raw(Fn(6321))) + Call(On(0) + Code().Int(5), 7116) +
             Assign(5, Code().Raw(Fn(6321))) + Assign(6, Code().Int(77)),
         [](Objects& o) { o.a->key = 0x02000043; },
         [](const Objects& o, const SCR_Component* s) {
             // Function 6321 is called here without On(), so it reads the current object. A key of
             // 0 rather than 0x02000043 shows that a did not stay current after the call before
             // it.
             EXPECT_EQ(IntVar(s, 4), 0);  // the running instance's own object: none
             EXPECT_EQ(IntVar(s, 5), 0);
             EXPECT_EQ(IntVar(s, 6), 77);
             EXPECT_EQ(o.a->key, 0x02000043u);
         }},
    };
    RunCases(cases);
}

TEST_F(ObjectState, RanksMoveBetweenTheKernelListsAndStayInsideThem) {
    // The apply rank goes 32, 4, 4: 260 keeps its low 8 bits (260 & 0xFF = 4), and 70 is out of
    // range and changes nothing. The render rank ends at 9, whatever 0x1FF did before it.
    Program(1, Call(On(0) + Code().Int(32), 7126) + Call(On(0) + Code().Int(260), 7126) +
                   Call(On(0) + Code().Int(70), 7126) + Assign(4, Call(On(0), 7128)) +
                   Call(On(0) + Code().Int(0x1FF), 7127) + Call(On(0) + Code().Int(9), 7127) +
                   Assign(5, Call(On(0), 7129)));
    Open();
    OBJ* a = Make();
    auto* c = new objtest::TestComp(30);
    // The component asks for both lists and is added before registration, so the object is already
    // in apply list 32 when the script starts.
    c->requirements = MDF_NeedApplyList | MDF_NeedRenderList;
    ASSERT_TRUE(OBJ_AddComponent(a, c));
    WOR_RegisterObject(a);
    OBJ_KernelState* k = WOR_Objects();
    ASSERT_EQ(a->applyRank, 32);
    ASSERT_GE(k->apply[32].Find(a), 0);
    SCR_Component* s = RunOn(1, {a});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 4), 4);
    EXPECT_EQ(IntVar(s, 5), 9);
    EXPECT_LT(k->apply[32].Find(a), 0);
    EXPECT_GE(k->apply[4].Find(a), 0);
    EXPECT_EQ(k->apply[4].Count(), 1u);
    EXPECT_GE(k->render[9].Find(a), 0);
    EXPECT_TRUE(a->control & OBJ_C_NeedApplyList);
}

TEST_F(ObjectState, TheSpatialTreeBitTakesTheObjectOutAndBackIn) {
    // The arguments are the set mask and then the clear mask. Program 1 sets 0x10000 and program 2
    // clears it; each then tests the bit, so v4 reads 1 and then 0.
    Program(1, Call(On(0) + Code().Int(0x10000).Int(0), 7131) + Assign(4, Call(On(0) + Code().Int(0x10000), 7134)));
    Program(2, Call(On(0) + Code().Int(0).Int(0x10000), 7131) + Assign(4, Call(On(0) + Code().Int(0x10000), 7134)));
    Open();
    OBJ* a = Make();
    auto* solid = new objtest::TestComp(30);
    solid->hasCollision = true;
    ASSERT_TRUE(OBJ_AddComponent(a, solid));
    WOR_RegisterObject(a);
    ENG_SpatialTreeRebuild();
    ASSERT_NE(a->spatialNode, nullptr);
    SCR_Component* s = RunOn(1, {a});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 4), 1);
    EXPECT_EQ(a->spatialNode, nullptr);
    s = RunOn(2, {a});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 4), 0);
    // No rebuild runs between the two programs, so the node comes back through the clearing of the
    // bit itself.
    EXPECT_NE(a->spatialNode, nullptr);
}

TEST_F(ObjectState, RenderRequestsWaitForTheRenderersCommandList) {
    // The sink is a lambda without captures, so the list it fills must have static storage. The
    // list then outlives a run of the test and is emptied first.
    static std::vector<OBJ_FlagsCommand> queued;
    queued.clear();
    OBJ_SetCommandSink([](const OBJ_FlagsCommand& c) { queued.push_back(c); });
    Program(1, Call(On(0) + Code().Int(0), 6403) + Call(On(0) + Code().Int(1), 6403));
    Open();
    OBJ* a = Make();
    const uint32_t before = a->control;
    SCR_Component* s = RunOn(1, {a});
    // The sink is removed before the assertions below, which can leave the test early and would
    // otherwise leave it installed.
    OBJ_SetCommandSink(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(a->control, before);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].target, static_cast<EngineObject*>(a));
    EXPECT_EQ(queued[0].selector, 0u);
    EXPECT_EQ(queued[0].set, 0u);
    // A request of 0 becomes a clear mask of 0x20 and a request of 1 a set mask of 0x20; the other
    // mask stays 0.
    EXPECT_EQ(queued[0].clear, 0x20u);
    EXPECT_EQ(queued[1].set, 0x20u);
    EXPECT_EQ(queued[1].clear, 0u);
    a->ExecuteCommand(&queued[0]);
    EXPECT_FALSE(a->control & OBJ_C_RenderActive);
}

TEST_F(ObjectState, ViewersWorldsViewportsAndBounds) {
    Program(1, Call(On(0), 7143) + Call(On(0), 7143) + Call(On(1), 7143) +
                   Call(On(0) + Code().Int(int32_t(qeltest::WorldKey(9))), 7155) +
                   Call(On(1) + Code().Int(int32_t(qeltest::WorldKey(8))), 7155) +
                   Call(On(0) + Code().Int(2).Int(1), 7181) + Call(On(1), 7114));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    EngineKernel* k = ENG_GetKernel();
    k->frameViewerCount = ENG_MaxFrameViewers - 2;
    World* w = WOR_NewWorld();
    ASSERT_NE(w, nullptr);
    w->key = qeltest::WorldKey(9);
    k->worldTable[k->startedWorldCount++] = w;
    World* before = b->world;
    auto* probe = new ViewportProbe;
    ASSERT_TRUE(OBJ_AddComponent(a, probe));
    auto* comp = new objtest::TestComp(31);
    comp->requirements = MDF_NeedBoundsRefresh;
    ASSERT_TRUE(OBJ_AddComponent(b, comp));
    WOR_RegisterObject(b);  // the bounds of objects outside the kernel lists are not refreshed
    SCR_Component* s = RunOn(1, {a, b});
    ASSERT_NE(s, nullptr);
    // The list holds 64; the third call of the frame finds it full.
    EXPECT_EQ(k->frameViewerCount, ENG_MaxFrameViewers);
    // Object a asked twice and holds both of the last places, so the list keeps duplicates.
    EXPECT_EQ(k->frameViewers[ENG_MaxFrameViewers - 2], a);
    EXPECT_EQ(k->frameViewers[ENG_MaxFrameViewers - 1], a);
    EXPECT_EQ(a->world, w);
    // No world made here has key 8, so b stays where it was.
    EXPECT_EQ(b->world, before);
    ASSERT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(probe->calls[0], std::make_pair(2u, 1u));
    EXPECT_EQ(comp->refreshes, 1);
    // The world leaves the table and the object before its record is freed; otherwise both would
    // keep a pointer to freed memory.
    k->worldTable[--k->startedWorldCount] = nullptr;
    a->world = nullptr;
    WOR_FreeWorldRecord(w);
    k->frameViewerCount = 0;
}

}  // namespace
}  // namespace scrtest
