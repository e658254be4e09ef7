// Object library: components created, merged and removed by scripts, the
// bounding box and its screen rectangle, array filtering and the kernel's
// update lists, called from assembled scripts.

#include "kernel/EngineKernel.h"
#include "script/lib/ObjectLib.h"
#include "script/tests/ObjectLibTestKit.h"
#include "world/EngineTypes.h"
#include "world/ObjectFilter.h"
#include "world/SkeletonUser.h"
#include "world/tests/object_test_support.h"

namespace scrtest {
namespace {

using mth::Vector3;
using objtest::TestComp;

// SetUp registers the factory under this number and the first test hands it to function 7135, so
// both sides must use the same value.
constexpr uint16_t kCreatedType = 40;

// An animation or action component: told which skeleton it plays through.
class SkeletonProbe : public TestComp, public SKL_SkeletonUser {
public:
    explicit SkeletonProbe(uint16_t type) : TestComp(type, "probe") {}
    void SetSkeletonIndex(int32_t rank) override { skeletonIndex = rank; }
    // Only the type key and the MDF base are carried over, so a clone starts with skeletonIndex at
    // -1. Another index found on a clone was given to it through SetSkeletonIndex.
    MDF* Clone(void* newOwner, uint32_t, MDF*) override {
        auto* c = new SkeletonProbe(typeKey);
        MDF_CopyBase(this, newOwner, c);
        return c;
    }
    int32_t skeletonIndex = -1;
};

// Each test writes its scripts with Program, calls Open, makes its objects, then runs a script
// through RunOn or Load and reads the answers from the script's variables. Variables are four
// bytes wide and GlobalVar takes a byte offset and a size: GlobalVar(4, 4) is variable 1, and a
// vector fills three variables in a row.
class ObjectComponents : public ObjectLibTest {
protected:
    void SetUp() override {
        ViD_SetEngineTypeFactory(kCreatedType, []() -> MDF* { return new TestComp(kCreatedType, "made"); });
    }
    // The factory is registered by type number and not for one test, so it has to be cleared here
    // or it would still answer for type 40 in later tests.
    void TearDown() override {
        ObjectLibTest::TearDown();
        ViD_SetEngineTypeFactory(kCreatedType, nullptr);
    }
    // The id is set before the component joins the object. The pointer returned is for looking at
    // the component afterwards; the tests do not delete it. A refused add is reported but does not
    // end the test.
    TestComp* Attach(OBJ* o, uint16_t type, uint16_t id = 0) {
        auto* c = new TestComp(type);
        c->id = id;
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        return c;
    }
    static uint32_t Merged(const OBJ* o) {
        uint32_t n = 0;
        // The && binds tighter than the ?:, so an empty slot adds 0 and its flags are not read.
        for (MDF* c : o->components) n += c && (c->flags & MDF_Merged) ? 1 : 0;
        return n;
    }
};

// Counts for the first script: a starts with 1 component, two merges of b's pair make 5, the
// created one makes 6. Removing type 30 with id 0 takes one of the two matching clones, leaving 5,
// and the removal of type 32 with id 9 finds only a's own component and takes nothing.
TEST_F(ObjectComponents, MergesAddClonesAndResetsTakeOnlyThemAway) {
    Program(1, Call(On(0) + Code().GlobalVar(4, 4), 6602) + Call(On(0) + Code().GlobalVar(4, 4), 6602) +
                   Assign(4, Call(On(0) + Code().Int(kCreatedType), 7135)) + Assign(5, Call(On(0), 7154)) +
                   Call(On(0) + Code().Int(30).Int(0), 6609) + Assign(6, Call(On(0), 7154)) +
                   Call(On(0) + Code().Int(32).Int(9), 6609) + Assign(7, Call(On(0), 7154)));
    // The second script goes on from the state the first one left: 5 components, 3 of them merged.
    // The reset leaves 2, the replace brings b's pair for 4, and the merge by type 31 and id 3
    // adds one for 5.
    Program(2, Call(On(0), 6604) + Assign(4, Call(On(0), 7154)) + Call(On(0) + Code().GlobalVar(4, 4), 6603) +
                   Assign(5, Call(On(0), 7154)) + Call(On(0) + Code().GlobalVar(4, 4).Int(31).Int(3), 6607) +
                   Assign(6, Call(On(0), 7154)) + Assign(7, Call(On(0) + Code().Int(9999), 7135)));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    Attach(a, 32, 9);            // a's own component
    Attach(b, 30);
    Attach(b, 31, 3);
    SCR_Component* s = RunOn(1, {a, b});
    ASSERT_NE(s, nullptr);
    EXPECT_NE(WordVar(s, 4), 0u);
    EXPECT_EQ(IntVar(s, 5), 6);  // own, two merges of two, one created
    EXPECT_EQ(IntVar(s, 6), 5);  // a merged type 30 of id 0 went
    EXPECT_EQ(IntVar(s, 7), 5);  // a's own component is not merged: it stays
    MDF* created = PTR32_Decode<MDF>(WordVar(s, 4));
    EXPECT_TRUE(created->flags & MDF_RuntimeCreated);
    EXPECT_EQ(created->OwnerObject(), a);
    // Four clones were merged and one was removed; the created component does not carry the merged
    // flag.
    EXPECT_EQ(Merged(a), 3u);
    SCR_Component* t = RunOn(2, {a, b});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(IntVar(t, 4), 2);  // the own and the created one stay
    EXPECT_EQ(IntVar(t, 5), 4);
    EXPECT_EQ(IntVar(t, 6), 5);
    EXPECT_EQ(WordVar(t, 7), 0u);  // the fallback type's prototype makes no clone
    // The reset cleared the three earlier clones, so these are the two from the replace and the
    // one merged by id.
    EXPECT_EQ(Merged(a), 3u);
}

// A rank counts slots, empty ones included. The object ends with slots 0 to 2, so rank 3 is the
// first one past the end; it and -1 both give null.
TEST_F(ObjectComponents, CountsAndSlots) {
    Program(1, Assign(4, Call(On(0) + Code().Int(-1), 7153)) + Assign(5, Call(On(0) + Code().Int(3), 7153)) +
                   Assign(6, Call(On(0) + Code().Int(1), 7153)) + Assign(7, Call(On(0), 7154)) +
                   Assign(8, Call(On(0) + Code().Int(0x10000 | 30), 7204)) +
                   Assign(9, Call(On(0) + Code().Int(31), 7204)));
    Open();
    OBJ* a = Make();
    Attach(a, 30);
    TestComp* second = Attach(a, 30);
    a->components.push_back(nullptr);  // a slot left empty by a load
    SCR_Component* s = RunOn(1, {a});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WordVar(s, 4), 0u);
    EXPECT_EQ(WordVar(s, 5), 0u);
    EXPECT_EQ(WordVar(s, 6), PTR32_Encode(second));
    EXPECT_EQ(IntVar(s, 7), 3);
    // The script asked for 0x10000 | 30, whose low 16 bits are 30. Both components match, so the
    // higher bit plays no part in the comparison.
    EXPECT_EQ(IntVar(s, 8), 2);
    EXPECT_EQ(IntVar(s, 9), 0);
    // Takes out the null slot added above, so that teardown meets only the two real components.
    a->components.erase(a->components.end() - 1);
}

// Object a has a skeleton and an action of its own; b supplies a second skeleton, an animation and
// an action. The script receives b's components themselves, in variables 2, 3 and 12, and never b.
TEST_F(ObjectComponents, SkeletonAndActionMerges) {
    Program(1, Assign(4, Call(On(0) + Code().GlobalVar(8, 4).GlobalVar(12, 4), 6650)) +
                   Assign(5, Call(On(0) + Code().GlobalVar(48, 4), 6651)) + Assign(6, Call(On(0) + Code().Int(0), 6651)));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    TestComp* ownSkeleton = Attach(a, objlib::SkeletonType);
    auto* action = new SkeletonProbe(objlib::ActionTreeType);
    ASSERT_TRUE(OBJ_AddComponent(a, action));
    TestComp* skeleton = Attach(b, objlib::SkeletonType, 4);
    auto* animation = new SkeletonProbe(50);
    ASSERT_TRUE(OBJ_AddComponent(b, animation));
    TestComp* actionSource = Attach(b, 60);
    // Load leaves time to fill the variables by hand before the update runs the script, which
    // RunOn with its list of objects does not.
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    SetWord(s, 0, PTR32_Encode(a));
    SetWord(s, 2, PTR32_Encode(skeleton));
    SetWord(s, 3, PTR32_Encode(animation));
    SetWord(s, 12, PTR32_Encode(actionSource));
    SCR_UpdateInstance(s);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 4), 1);
    EXPECT_EQ(IntVar(s, 5), 1);
    // A null component merges nothing and is answered with 0.
    EXPECT_EQ(IntVar(s, 6), 0);
    // Both flags must be clear: the skeleton a had before is switched off by the merge, not
    // removed, and keeps rank 0.
    EXPECT_FALSE(ownSkeleton->flags & (MDF_ApplyActive | MDF_RenderActive));
    MDF* mergedSkeleton = OBJ_GetNthComponent(a, objlib::SkeletonType, 1);
    ASSERT_NE(mergedSkeleton, nullptr);
    // 0x1A is 2 + 8 + 16: the masked compare wants all three bits set and lets the others be
    // anything.
    EXPECT_EQ(mergedSkeleton->flags & 0x1Au, 0x1Au);
    EXPECT_GE(static_cast<TestComp*>(mergedSkeleton)->reinits, 1);
    // The dynamic_cast gives null for a missing component as well as for one of another class, so
    // the assert below covers both.
    auto* mergedAnimation = dynamic_cast<SkeletonProbe*>(OBJ_GetNthComponent(a, 50, 0));
    ASSERT_NE(mergedAnimation, nullptr);
    EXPECT_EQ(mergedAnimation->skeletonIndex, 1);
    // The action a already had is moved to the merged skeleton too, not just the new animation.
    EXPECT_EQ(action->skeletonIndex, 1);
    MDF* mergedAction = OBJ_GetNthComponent(a, 60, 0);
    ASSERT_NE(mergedAction, nullptr);
    EXPECT_TRUE(mergedAction->flags & MDF_Merged);
}

// Variables 4 to 21 take the vectors of the box functions. Each screen rectangle call then uses
// seven: its answer, followed by two corner vectors, as in 22, 23 to 25 and 26 to 28.
TEST_F(ObjectComponents, BoundingBoxesAndTheirScreenRectangle) {
    Program(1, AssignVec(4, Call(On(0), 7141)) + AssignVec(7, Call(On(0), 7140)) + AssignVec(10, Call(On(1), 7139)) +
                   Call(On(1) + Code().GlobalVar(4 * 13, 12).GlobalVar(4 * 16, 12).GlobalVar(4 * 19, 12), 7142) +
                   Assign(22, Call(On(0) + Code().Int(0).GlobalVar(4 * 23, 12).GlobalVar(4 * 26, 12), 7138)) +
                   Assign(29, Call(On(1) + Code().Int(0).GlobalVar(4 * 30, 12).GlobalVar(4 * 33, 12), 7138)) +
                   Assign(36, Call(On(0) + Code().Int(7).GlobalVar(4 * 37, 12).GlobalVar(4 * 40, 12), 7138)));
    Open();
    OBJ* a = Make({0, 0, 10});
    OBJ* b = Make({0, 0, -10});
    TestComp* box = Attach(b, 30);
    box->hasLocalBox = true;
    box->localBox = mth::Box::FromMinMax({1, 2, 3}, {3, 4, 5});
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    SetWord(s, 0, PTR32_Encode(a));
    SetWord(s, 1, PTR32_Encode(b));
    // A pattern set beforehand shows whether the call for viewport 7 writes to its two vectors;
    // zeros could be mistaken for a result.
    for (uint32_t v = 37; v < 43; ++v) SetWord(s, v, 0x7F7F7F7F);
    SCR_UpdateInstance(s);
    EXPECT_FALSE(s->faulted);
    // The box is in the object's own space: a stands at z 10, yet its centre is the origin.
    ExpectNear(VecVar(s, 4), {0, 0, 0});
    // No component of a offers a box, so a default one reaching 0.2 each way is used.
    ExpectNear(VecVar(s, 7), {-0.2f, -0.2f, -0.2f});
    ExpectNear(VecVar(s, 10), {3, 4, 5});
    ExpectNear(VecVar(s, 13), {1, 2, 3});
    ExpectNear(VecVar(s, 16), {3, 4, 5});
    // The centre is halfway between the corners: (1 + 3) / 2 = 2, (2 + 4) / 2 = 3, (3 + 5) / 2 =
    // 4.
    ExpectNear(VecVar(s, 19), {2, 3, 4});
    // Ten units ahead of the camera: round the middle of the view.
    EXPECT_EQ(IntVar(s, 22), 1);
    EXPECT_LT(FloatVar(s, 23), 0.5f);
    EXPECT_GT(FloatVar(s, 26), 0.5f);
    // The third number of each corner is a depth: 10 - 0.2 and 10 + 0.2.
    EXPECT_NEAR(FloatVar(s, 25), 9.8f, 1e-4f);
    EXPECT_NEAR(FloatVar(s, 28), 10.2f, 1e-4f);
    EXPECT_EQ(IntVar(s, 29), 0);  // behind the camera
    EXPECT_EQ(IntVar(s, 36), 0);  // no viewport 7: its vectors are not written
    for (uint32_t v = 37; v < 43; ++v) EXPECT_EQ(WordVar(s, v), 0x7F7F7F7Fu) << v;
}

// The array's size comes from the reference, here 16 bytes or four entries, and limits the count
// of 9. An entry that fails is overwritten by the last one and the new entry is tested in turn, so
// the order is not kept.
TEST_F(ObjectComponents, ArrayFilterKeepsWhatPassesAndNeverReadsPastTheArray) {
    // v8..v11: the array (count asked: 9), v12 a canary that holds an object.
    Program(1, Assign(4, Code().GlobalVar(32, 16).Int(9).Raw(Fn(6500))) +
                   Assign(5, Code().GlobalVar(64, 16).Int(4).Raw(Fn(6500))));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    OBJ* c = Make();
    // The criterion wants custom bits equal to 0, so a fails while b and c pass.
    a->customBits = 1;
    ASSERT_TRUE(WOR_AddObjectFilterCriterion(ENG_F_CustomEquals, 0, 0, 0, 0, nullptr));
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    // The fifth word lands in variable 12, just past the array. It is an object that passes the
    // filter, so reading too far would raise the count to 3.
    const uint32_t words[] = {PTR32_Encode(a), PTR32_Encode(b), PTR32_Encode(c), 0, PTR32_Encode(c)};
    for (uint32_t i = 0; i < 5; ++i) SetWord(s, 8 + i, words[i]);
    static int notAnObject[4];
    const uint32_t second[] = {0, PTR32_Encode(a), PTR32_Encode(notAnObject), PTR32_Encode(b)};
    for (uint32_t i = 0; i < 4; ++i) SetWord(s, 16 + i, second[i]);
    SCR_UpdateInstance(s);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 4), 2);
    EXPECT_EQ(WordVar(s, 8), PTR32_Encode(c));  // the null at the end filled a's place, then c
    EXPECT_EQ(WordVar(s, 9), PTR32_Encode(b));
    EXPECT_EQ(WordVar(s, 12), PTR32_Encode(c));
    // The first call emptied the filter: every object passes, nulls and
    // addresses of no object go.
    EXPECT_EQ(IntVar(s, 5), 2);
    // The null in the first place was replaced by b from the end, a stayed, and the address of no
    // object was dropped.
    EXPECT_EQ(WordVar(s, 16), PTR32_Encode(b));
    EXPECT_EQ(WordVar(s, 17), PTR32_Encode(a));
    EXPECT_EQ(WOR_DefaultObjectFilter()->counts[0], 0u);
}

// Lists are asked for by number and positions in them start at 0. List 2 holds a then b, so
// position 2 is past its end and gives null; list 16 and list -1 are answered as empty.
TEST_F(ObjectComponents, KernelUpdateLists) {
    Program(1, Assign(4, Code().Int(2).Raw(Fn(7166))) + Assign(5, Code().Int(2).Int(1).Raw(Fn(7167))) +
                   Assign(6, Code().Int(2).Int(2).Raw(Fn(7167))) + Assign(7, Call(On(1) + Code().Int(2), 7168)) +
                   Assign(8, Call(On(2) + Code().Int(2), 7168)) + Assign(9, Code().Int(16).Raw(Fn(7166))) +
                   Assign(10, Code().Int(-1).Int(0).Raw(Fn(7167))) + Assign(11, Call(On(1) + Code().Int(16), 7168)));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    OBJ* c = Make();
    // The mask has one bit for each list: 4 is 1 << 2, which puts the object in list 2. Object c
    // is given no mask here.
    WOR_SetObjectListMask(a, 4);
    WOR_SetObjectListMask(b, 4);
    SCR_Component* s = RunOn(1, {a, b, c});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 4), 2);
    EXPECT_EQ(WordVar(s, 5), PTR32_Encode(b));
    EXPECT_EQ(WordVar(s, 6), 0u);
    EXPECT_EQ(IntVar(s, 7), 1);
    // Not found is -1, because 0 is the position of the first object.
    EXPECT_EQ(IntVar(s, 8), -1);
    EXPECT_EQ(IntVar(s, 9), 0);
    EXPECT_EQ(WordVar(s, 10), 0u);
    EXPECT_EQ(IntVar(s, 11), -1);
}

}  // namespace
}  // namespace scrtest
