// Object library: positions, axes, matrices and distances, called from
// assembled scripts on objects made for each case.

#include "core/math/MatrixRotate.h"
#include "modifiers/physics/Dynamics.h"
#include "script/lib/ObjectLib.h"
#include "script/tests/ObjectLibTestKit.h"
#include "world/ObjectTransform.h"

namespace scrtest {
namespace {

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

using ObjectPlacement = ObjectCases;

TEST_F(ObjectPlacement, ScriptsReadAndPlaceObjects) {
    std::vector<Case> cases = {
        {"a position read through a father that moved",
         AssignVec(4, Call(On(0), 6300)),
         [](Objects& o) {
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, nullptr, o.b));
             OBJ_SetLocalPosition(o.a, {1, 0, 0});
             OBJ_SetPosition(o.b, {10, 0, 0}, true, true);
         },
         [](const Objects&, const SCR_Component* s) { ExpectNear(VecVar(s, 4), {11, 0, 0}); }},
        {"distances between (0, 0, 0) and (3, 4, 12)",
         Assign(4, Call(On(0) + Code().GlobalVar(4, 4), 6352)) + Assign(5, Call(On(0) + Code().GlobalVar(4, 4), 6351)) +
             Assign(6, Call(On(0) + Code().GlobalVar(4, 4), 6350)),
         [](Objects& o) { o.b->Current().position = {3, 4, 12}; },
         [](const Objects&, const SCR_Component* s) {
             EXPECT_FLOAT_EQ(FloatVar(s, 4), 25.0f);
             EXPECT_FLOAT_EQ(FloatVar(s, 5), 169.0f);
             EXPECT_FLOAT_EQ(FloatVar(s, 6), 13.0f);
         }},
        {"a set position, with control 0x800 marking the object placed",
         Call(On(0) + Code().Vec(1, 2, 3), 6304),
         [](Objects& o) { o.a->control |= OBJ_C_SetterMarksPlaced; },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetPosition(), {1, 2, 3});
             EXPECT_TRUE(o.a->status & OBJ_S_Placed);
         }},
        {"a matrix set and a rejoin do not mark the object placed",
         Call(On(0) + Code().GlobalVar(4, 4), 7104),
         [](Objects& o) {
             o.a->control |= OBJ_C_SetterMarksPlaced;
             o.b->Current().position = {5, 6, 7};
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetPosition(), {5, 6, 7});
             EXPECT_FALSE(o.a->status & OBJ_S_Placed);
         }},
        {"a cut leaves no motion from the previous frame",
         Call(On(0) + Code().Vec(4, 0, 0), 6305) + AssignVec(4, Call(On(0), 7133)),
         [](Objects& o) { OBJ_KeepOldTransform(o.a, true); },
         [](const Objects& o, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {4, 0, 0});
             ExpectNear(o.a->GetPosition(), {4, 0, 0});
         }},
        {"a direction through a scale of 2, with and without the scale",
         AssignVec(4, Call(On(0) + Code().Vec(1, 0, 0), 6322)) + AssignVec(7, Call(On(0) + Code().Vec(1, 0, 0), 6324)),
         [](Objects& o) { OBJ_SetScale(o.a, ScaleMatrix(2, 2, 2), true, true); },
         [](const Objects&, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {2, 0, 0});
             ExpectNear(VecVar(s, 7), {1, 0, 0});
         }},
        {"a world direction in the object's axes, turned a quarter about z",
         AssignVec(4, Call(On(0) + Code().Vec(0, 1, 0), 6325)) + AssignVec(7, Call(On(0) + Code().Vec(0, 2, 0), 6323)),
         [](Objects& o) { OBJ_SetRotation(o.a, RotZ(kQuarter), true, true); },
         [](const Objects&, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {1, 0, 0});
             ExpectNear(VecVar(s, 7), {2, 0, 0});
         }},
        {"the scale matrix of an unscaled object is the identity",
         AssignM44(4, Call(On(0), 7120)),
         nullptr,
         [](const Objects&, const SCR_Component* s) { EXPECT_EQ(M44Var(s, 4), Matrix4::Identity()); }},
        {"a position in the axes of another, whatever its turn",
         AssignVec(4, Call(On(0) + Code().GlobalVar(4, 4), 7156)),
         [](Objects& o) {
             OBJ_SetRotation(o.b, RotZ(0.7f), true, true);
             OBJ_SetPosition(o.b, {2, 3, 0}, true, true);
             OBJ_SetScale(o.b, ScaleMatrix(3, 3, 3), true, true);
             o.a->Current().position = Vector3{2, 3, 0} + o.b->GetAxisY();
         },
         [](const Objects&, const SCR_Component* s) { ExpectNear(VecVar(s, 4), {0, 1, 0}); }},
        {"a position given in the axes of another",
         Call(On(0) + Code().GlobalVar(4, 4).Vec(0, 2, 0), 7157),
         [](Objects& o) {
             OBJ_SetRotation(o.b, RotZ(kQuarter), true, true);
             OBJ_SetPosition(o.b, {1, 1, 1}, true, true);
         },
         [](const Objects& o, const SCR_Component*) { ExpectNear(o.a->GetPosition(), {-1, 1, 1}); }},
        {"axes set from a sight and a banking, read back",
         Call(On(0) + Code().Vec(0, 0, 1).Vec(0, 0, 0), 6313) + Call(On(0) + Code().Vec(-1, 0, 0).Vec(0, 0, 1), 6313) +
             AssignVec(4, Call(On(0), 6306)) + AssignVec(7, Call(On(0), 6307)) + AssignVec(10, Call(On(0), 6308)),
         nullptr,
         [](const Objects&, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {0, 1, 0});
             ExpectNear(VecVar(s, 7), {-1, 0, 0});
             ExpectNear(VecVar(s, 10), {0, 0, 1});
         }},
        {"axes set from a horizon and from a banking",
         Call(On(0) + Code().Vec(0, 1, 0).Vec(0, 0, 1), 6312) + AssignVec(4, Call(On(0), 6307)) +
             Call(On(1) + Code().Vec(0, 0, 1).Vec(1, 0, 0), 6314) + AssignVec(7, Call(On(1), 6306)),
         nullptr,
         [](const Objects&, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {-1, 0, 0});
             ExpectNear(VecVar(s, 7), {0, -1, 0});
         }},
        {"a scaled matrix split into rotation, scale and position, read back whole",
         AssignM44(4, Call(On(1), 7161)) + Call(On(0) + Code().GlobalVar(16, 64), 7162) +
             AssignM44(20, Call(On(0), 7161)) + AssignM44(36, Call(On(0), 7118)),
         [](Objects& o) {
             OBJ_SetRotation(o.b, RotZ(kQuarter), true, true);
             OBJ_SetScale(o.b, ScaleMatrix(2, 1, 3), true, true);
             OBJ_SetPosition(o.b, {7, 8, 9}, true, true);
         },
         [](const Objects& o, const SCR_Component* s) {
             const Matrix4 want = M44Var(s, 4), got = M44Var(s, 20);
             for (int i = 0; i < 4; ++i) ExpectNear(got.Row(i), want.Row(i));
             EXPECT_TRUE(o.a->Current().HasScale());
             const Matrix4 rot = M44Var(s, 36);
             ExpectNear(rot.Row(0), {0, 1, 0});
             ExpectNear(rot.Row(2), {0, 0, 1});
         }},
        {"a rejoin with orientation takes position, rotation and scale",
         Call(On(0) + Code().GlobalVar(4, 4), 7105),
         [](Objects& o) {
             OBJ_SetRotation(o.b, RotZ(kQuarter), true, true);
             OBJ_SetScale(o.b, ScaleMatrix(2, 2, 2), true, true);
             OBJ_SetPosition(o.b, {1, 2, 3}, true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetPosition(), {1, 2, 3});
             ExpectNear(o.a->GetAxisX(), {0, 1, 0});
             EXPECT_TRUE(o.a->Current().HasScale());
         }},
        {"a rotation set keeps the scale; a scale of the identity removes it",
         AssignM44(20, Call(On(0), 7118)) + AssignM44(4, Call(On(1), 7118)) +
             Call(On(0) + Code().GlobalVar(16, 64), 7119) + Call(On(1) + Code().GlobalVar(80, 64), 7121),
         [](Objects& o) {
             OBJ_SetScale(o.a, ScaleMatrix(2, 2, 2), true, true);
             OBJ_SetRotation(o.b, RotZ(kQuarter), true, true);
             OBJ_SetScale(o.b, ScaleMatrix(3, 3, 3), true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisX(), {0, 1, 0});
             ExpectNear(o.a->VectorLocalToGlobal({1, 0, 0}), {0, 2, 0});
             // a's first rotation, the identity, handed to the scale setter of b.
             EXPECT_FALSE(o.b->Current().HasScale());
         }},
        {"initial position and axes, and the way back to them",
         Call(On(0) + Code().Vec(9, 9, 9), 6304) + AssignVec(4, Call(On(0), 6301)) + AssignVec(7, Call(On(0), 6310)) +
             Call(On(0), 6302),
         [](Objects& o) {
             OBJ_KeepInitTransform(o.a, true);
             Transform init;
             mth::MTH_TransformSetIdentity(init);
             init.position = {1, 1, 0};
             OBJ_SetInitTransform(o.a, init);
         },
         [](const Objects& o, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {1, 1, 0});
             ExpectNear(VecVar(s, 7), {0, 1, 0});
             ExpectNear(o.a->GetPosition(), {1, 1, 0});
         }},
        {"local position relative to the father, and without one",
         Call(On(0) + Code().Vec(0, 0, 2), 7145) + AssignVec(4, Call(On(0), 7144)) +
             Call(On(1) + Code().Vec(5, 0, 0), 7145) + AssignVec(7, Call(On(1), 7144)),
         [this](Objects& o) {
             OBJ_SetPosition(o.b, {0, 3, 0}, true, true);
             OBJ* father = Make({10, 0, 0});
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, nullptr, father));
         },
         [](const Objects& o, const SCR_Component* s) {
             ExpectNear(VecVar(s, 4), {0, 0, 2});
             ExpectNear(o.a->GetPosition(), {10, 0, 2});
             ExpectNear(VecVar(s, 7), {5, 0, 0});
             ExpectNear(o.b->GetPosition(), {5, 0, 0});
         }},
    };
    RunCases(cases);
}

TEST_F(ObjectPlacement, DynamicPositionsAskTheDynamicsForAVelocity) {
    for (uint32_t n : {1, 2})
        Program(n, Call(On(0) + Code().Vec(3, 0, 0), 6303) + Call(On(1) + Code().Vec(3, 0, 0), 6303) +
                       Call(On(0) + Code().Vec(5, 5, 5), 6305));
    Open();
    uint32_t program = 0;
    struct Step {
        float dt;
        Vector3 velocity;
    } steps[] = {{0.5f, {6, 0, 0}}, {0.0f, {7, 7, 7}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.dt);
        ENG_GetKernel()->frameTime = step.dt;
        OBJ* a = Make();
        OBJ* b = Make();
        auto* dyn = new DYN_Dynamics;
        dyn->velocityRequest = {7, 7, 7};
        ASSERT_TRUE(OBJ_AddComponent(a, dyn));
        SCR_Component* s = RunOn(++program, {a, b});
        ASSERT_NE(s, nullptr);
        ExpectNear(dyn->velocityRequest, step.velocity);
        // Without dynamics the object is placed at once; the cut after it
        // places a and asks its dynamics for a cut.
        ExpectNear(b->GetPosition(), {3, 0, 0});
        ExpectNear(a->GetPosition(), {5, 5, 5});
        EXPECT_TRUE(dyn->requestFlags & DYN_RequestCut);
    }
}

TEST_F(ObjectPlacement, NoObjectOrAWildOneReadsZeroAndChangesNothing) {
    // Current object: none, then an address that is no object record.
    for (uint32_t n : {1, 2})
        Program(n, AssignVec(4, Call(On(0), 6300)) + Call(On(0) + Code().Vec(1, 2, 3), 6304) +
                       Assign(7, Call(On(0) + Code().GlobalVar(4, 4), 6350)) + AssignM44(8, Call(On(0), 7161)) +
                       Assign(24, Code().Int(77)));
    Open();
    uint32_t program = 0;
    static int notAnObject[64];
    OBJ* b = Make({3, 4, 0});
    for (OBJ* wild : {static_cast<OBJ*>(nullptr), reinterpret_cast<OBJ*>(notAnObject)}) {
        SCR_Component* s = RunOn(++program, {wild, b});
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->faulted);
        ExpectNear(VecVar(s, 4), {0, 0, 0});
        EXPECT_EQ(FloatVar(s, 7), 0.0f);
        EXPECT_EQ(M44Var(s, 8), Matrix4::Identity());
        EXPECT_EQ(IntVar(s, 24), 77);  // the stack stayed in step to the end
    }
    for (int w : notAnObject) EXPECT_EQ(w, 0);
    ExpectNear(b->GetPosition(), {3, 4, 0});
}

TEST_F(ObjectPlacement, AReservedObjectWithoutTransformIsNoObject) {
    Program(1, Call(On(0) + Code().Vec(1, 2, 3), 6304) + AssignVec(4, Call(On(0), 6307)));
    Open();
    OBJ* shell = Make();
    OBJ_FreeTransformBlocks(shell);
    SCR_Component* s = RunOn(1, {shell});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(shell->transforms, nullptr);
    ExpectNear(VecVar(s, 4), {0, 0, 0});
    ASSERT_TRUE(OBJ_RebuildTransformBlocks(shell, nullptr));
}

TEST(ObjectMatrixSplit, RowLengthsAreTheScaleAndAMirrorGoesToX) {
    struct Case {
        const char* what;
        Matrix4 m;
        bool scaled;
        Vector3 rotationX;
    } cases[] = {
        {"pure turn", RotZ(kQuarter), false, {0, 1, 0}},
        {"stretched turn", [] {
             Matrix4 m = RotZ(kQuarter);
             m.SetRow(1, m.Row(1) * 3.0f);
             return m;
         }(), true, {0, 1, 0}},
        {"mirrored", ScaleMatrix(-1, 1, 1), true, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix4 m = c.m;
        m.SetTranslation({1, 2, 3});
        Transform t;
        mth::MTH_TransformSetIdentity(t);
        mth::MTH_TransformSetFromMatrix(t, m);
        EXPECT_EQ(t.HasScale(), c.scaled);
        ExpectNear(t.rotation.Row(0), c.rotationX);
        ExpectNear(t.position, {1, 2, 3});
        Matrix4 back;
        mth::MTH_TransformGetMatrix(back, t);
        for (int i = 0; i < 4; ++i) ExpectNear(back.Row(i), m.Row(i));
    }
}

}  // namespace
}  // namespace scrtest
