// Object library: fathers and children, run-time copies, destruction and
// the keys and references of objects, called from assembled scripts.

#include "bigfile/Loader.h"
#include "kernel/Handles.h"
#include "script/lib/ObjectLib.h"
#include "script/tests/ObjectLibTestKit.h"

namespace scrtest {
namespace {

using mth::Vector3;

class ObjectLife : public ObjectCases {
protected:
    OBJ* initial_ = nullptr;
    // A copy a script made, destroyed with the test's objects.
    OBJ* Copy(const SCR_Component* s, uint32_t var) {
        OBJ* o = PTR32_Decode<OBJ>(WordVar(s, var));
        if (o && std::find(made_.begin(), made_.end(), o) == made_.end()) made_.push_back(o);
        return o;
    }
};

TEST_F(ObjectLife, FathersAndChildren) {
    std::vector<Case> cases = {
        {"a new father, none, and the initial father stays",
         Call(On(0) + Code().GlobalVar(4, 4), 6315) + Assign(4, Call(On(0), 6317)) + Call(On(0), 6316) +
             Assign(5, Call(On(0), 6317)) + Assign(6, Call(On(0), 7159)),
         [this](Objects& o) {
             OBJ* first = Make();
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, first, first));
             initial_ = first;
         },
         [this](const Objects& o, const SCR_Component* s) {
             EXPECT_EQ(WordVar(s, 4), PTR32_Encode(o.b));
             EXPECT_EQ(WordVar(s, 5), 0u);
             EXPECT_EQ(WordVar(s, 6), PTR32_Encode(initial_));
             EXPECT_EQ(o.b->children, nullptr);  // a left b's list again
         }},
        {"a father for an object without a link makes one; none to read without a link",
         Assign(4, Call(On(0), 6317)) + Assign(5, Call(On(0), 7159)) + Call(On(0), 6316) +
             Call(On(0) + Code().GlobalVar(4, 4), 6315) + Assign(6, Call(On(0), 6317)) + Assign(7, Call(On(0), 7159)),
         [](Objects& o) { OBJ_SetPosition(o.a, {1, 0, 0}, true, true); },
         [](const Objects& o, const SCR_Component* s) {
             EXPECT_EQ(WordVar(s, 4), 0u);
             EXPECT_EQ(WordVar(s, 5), 0u);
             EXPECT_EQ(WordVar(s, 6), PTR32_Encode(o.b));
             EXPECT_EQ(WordVar(s, 7), 0u);
             ExpectNear(o.a->GetPosition(), {1, 0, 0});
         }},
        {"a father that is no object is refused",
         Call(On(0) + Code().Int(0x1000), 6315),
         nullptr,
         [](const Objects& o, const SCR_Component*) { EXPECT_EQ(o.a->hierarchy, nullptr); }},
    };
    RunCases(cases);
}

TEST_F(ObjectLife, ChildrenFillTheArrayUpToMaxAndNeverPastIt) {
    // Arrays: v8..v9, v12..v15 and v20..v21, each followed by a canary.
    auto children = [](uint32_t var, uint32_t bytes, int32_t max) {
        return On(0) + Code().GlobalVar(4 * var, bytes).Int(max).Raw(Fn(7132));
    };
    Program(1, Assign(4, children(8, 8, 2)) + Assign(5, children(12, 16, 10)) + Assign(6, children(20, 8, 10)) +
                   Assign(7, On(1) + Code().GlobalVar(4 * 24, 8).Int(2).Raw(Fn(7132))));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    std::vector<OBJ*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(Make());
        ASSERT_TRUE(OBJ_CreateHierarchy(kids.back(), nullptr, a));
    }
    kids[1]->status |= OBJ_S_Bit20000000;  // skipped by the walk
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    SetWord(s, 0, PTR32_Encode(a));
    SetWord(s, 1, PTR32_Encode(b));
    for (uint32_t canary : {10u, 16u, 22u}) SetWord(s, canary, 0x5A5A5A5A);
    SCR_UpdateInstance(s);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 4), 2);
    EXPECT_EQ(WordVar(s, 8), PTR32_Encode(kids[0]));
    EXPECT_EQ(WordVar(s, 9), PTR32_Encode(kids[2]));
    EXPECT_EQ(IntVar(s, 5), 3);
    EXPECT_EQ(WordVar(s, 14), PTR32_Encode(kids[3]));
    EXPECT_EQ(IntVar(s, 6), 2);  // a max of 10 into an array of two
    EXPECT_EQ(IntVar(s, 7), 0);
    for (uint32_t canary : {10u, 16u, 22u}) EXPECT_EQ(WordVar(s, canary), 0x5A5A5A5Au) << canary;
}

TEST_F(ObjectLife, CopiesByScriptUnderNoKeyOrADynamicKey) {
    static std::vector<OBJ_FlagsCommand> queued;
    queued.clear();
    Program(1, Assign(4, Call(On(0), 6600)) + Assign(5, Call(On(0) + Code().Int(7), 7146)) +
                   Assign(6, Call(On(0) + Code().Int(7), 7146)) + Assign(7, Code().Int(7).Raw(Fn(7148))) +
                   Assign(8, Code().Int(0x3000007).Raw(Fn(7148))) +
                   Assign(9, Call(On(0) + Code().Vec(1, 2, 3), 7203)) + Assign(10, Call(On(4), 7152)) +
                   Assign(11, Call(On(0), 7152)) + Assign(12, Call(On(4), 7170)) + Assign(13, Call(On(0), 7170)) +
                   Assign(14, Call(On(5), 7147)) + Assign(15, Code().Int(8).Raw(Fn(7148))) +
                   Assign(16, Call(On(4), 7163)));
    Open();
    OBJ* a = Make({5, 0, 0}, qeltest::ObjectKey(1));
    loa::GetInterface()->Register(a->key, a);
    a->status |= 0x4000;
    OBJ_SetCommandSink([](const OBJ_FlagsCommand& c) { queued.push_back(c); });
    SCR_Component* s = RunOn(1, {a});
    OBJ_SetCommandSink(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    OBJ* plain = Copy(s, 4);
    OBJ* keyed = Copy(s, 5);
    OBJ* placed = Copy(s, 9);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(plain, a);
    EXPECT_EQ(keyed->key, 0x2000007u);
    for (uint32_t v : {6u, 7u, 8u}) EXPECT_EQ(WordVar(s, v), PTR32_Encode(keyed)) << v;
    EXPECT_EQ(WordVar(s, 15), 0u);  // no object under id 8
    for (OBJ* c : {plain, keyed, placed}) {
        EXPECT_TRUE(c->status & OBJ_S_Dynamic);
        EXPECT_TRUE(c->control & OBJ_C_SetterMarksPlaced);
        EXPECT_EQ(c->sourceKey, a->key);
    }
    ExpectNear(plain->GetPosition(), {5, 0, 0});
    ExpectNear(placed->GetPosition(), {1, 2, 3});
    EXPECT_EQ(IntVar(s, 10), 1);
    EXPECT_EQ(IntVar(s, 11), 0);
    EXPECT_EQ(WordVar(s, 12), PTR32_Encode(a));
    EXPECT_EQ(WordVar(s, 13), 0u);
    EXPECT_EQ(IntVar(s, 14), 1);
    EXPECT_EQ(WordVar(s, 16), PTR32_Encode(a));
    // One flags command per copy (the second id-7 call returns the first
    // copy unchanged and queues it again), with the source's render-pause bits.
    ASSERT_EQ(queued.size(), 4u);
    for (const OBJ_FlagsCommand& c : queued) {
        EXPECT_EQ(c.selector, 1u);
        EXPECT_EQ(c.set, 0x4000u);
        EXPECT_EQ(c.clear, 0u);
    }
}

TEST_F(ObjectLife, OnlyCopiesAreDestroyedAndALoadedObjectIsSwitchedOff) {
    Program(1, Call(On(0), 6601) + Assign(4, Call(On(0), 6606)) + Call(On(1), 6610) + Assign(5, Call(On(1), 6606)) +
                   Call(On(2) + Code().Int(0), 6605) + Call(On(2) + Code().Int(5), 6605) +
                   Call(On(3) + Code().Int(0x10003), 6605));
    Program(2, Call(On(0), 7151));
    Open();
    OBJ* loaded = Make();
    OBJ* source = Make();
    std::vector<OBJ*> copies;
    for (int i = 0; i < 3; ++i) {
        copies.push_back(objlib::OBJ_Duplicate(source));
        ASSERT_NE(copies.back(), nullptr);
        made_.push_back(copies.back());
    }
    SCR_Component* s = RunOn(1, {loaded, copies[0], copies[1], copies[2]});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 4), 0);
    EXPECT_FALSE(loaded->control & (OBJ_C_ApplyActive | OBJ_C_RenderActive));
    EXPECT_EQ(IntVar(s, 5), 1);
    EXPECT_EQ(copies[0]->destroyCountdown, 1);
    EXPECT_EQ(copies[1]->destroyCountdown, 8);  // a delay of 0 is 8 frames; the second call changed nothing
    EXPECT_EQ(copies[2]->destroyCountdown, 3);  // the low 16 bits
    EXPECT_GE(WOR_Objects()->delayedDestroy.Find(copies[0]), 0);
    EXPECT_LT(WOR_Objects()->delayedDestroy.Find(loaded), 0);
    ASSERT_NE(RunOn(2, {loaded}), nullptr);
    EXPECT_TRUE(loaded->control & OBJ_C_ApplyActive);
    EXPECT_TRUE(loaded->control & OBJ_C_RenderActive);
}

TEST_F(ObjectLife, AScriptThatDestroysItsOwnObjectEndsThere) {
    const Code after = Assign(4, Code().Int(1));
    Program(1, Call(On(0), 6601) + after);
    Program(2, Call(On(0) + Code().Int(3), 6605) + after);
    Program(3, Call(On(0), 6610) + after);
    Program(4, Call(On(1), 6601) + after);  // another object: the script goes on
    Open();
    OBJ* own = Make();
    OBJ* other = Make();
    for (uint32_t n : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(n);
        SCR_Component* s = RunOn(n, {own, other}, own);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->faulted);
        EXPECT_EQ(IntVar(s, 4), n == 4 ? 1 : 0);
    }
}

TEST_F(ObjectLife, AReferenceIsMadeOnceAndResolvesToItsObject) {
    Program(1, Assign(4, On(0) + Code().Op(8752)) + Assign(5, On(0) + Code().Op(8752)) +
                   Assign(6, On(1) + Code().Op(8752)));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    SCR_Component* s = RunOn(1, {a, b});
    ASSERT_NE(s, nullptr);
    EXPECT_NE(WordVar(s, 4), 0u);
    EXPECT_EQ(WordVar(s, 4), WordVar(s, 5));
    EXPECT_NE(WordVar(s, 4), WordVar(s, 6));
    EXPECT_EQ(ENG_ResolveHandle(WordVar(s, 4)), a);
    EXPECT_EQ(ENG_ResolveHandle(WordVar(s, 6)), b);
}

}  // namespace
}  // namespace scrtest
