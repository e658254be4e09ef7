// Object library: rotations, orientation and scale, called from assembled
// scripts.

#include <cmath>

#include "anim/animation/AngleFactor.h"
#include "script/tests/ObjectLibTestKit.h"
#include "world/ObjectTransform.h"

namespace scrtest {
namespace {

using mth::Matrix4;
using mth::Vector3;

using ObjectRotation = ObjectCases;

Matrix4 RotX(float angle) {
    Matrix4 m = Matrix4::Identity();
    mth::MTH_Matrix4FromAxisAngle(m, {1, 0, 0}, angle);
    return m;
}

TEST_F(ObjectRotation, ScriptsTurnAndScaleObjects) {
    const float c225 = std::cos(0.39269908f), s225 = std::sin(0.39269908f);
    std::vector<Case> cases = {
        {"a quarter about the object's own z and the world's, unrotated",
         Call(On(0) + Code().Float(kQuarter), 7108) + Call(On(1) + Code().Float(kQuarter), 7111),
         nullptr,
         [](const Objects& o, const SCR_Component*) {
             for (OBJ* x : {o.a, o.b}) {
                 ExpectNear(x->GetAxisX(), {0, 1, 0});
                 ExpectNear(x->GetAxisY(), {-1, 0, 0});
             }
         }},
        {"a quarter about z after a quarter about x: own axis and world axis differ",
         Call(On(0) + Code().Float(kQuarter), 7108) + Call(On(1) + Code().Float(kQuarter), 7111),
         [](Objects& o) {
             OBJ_SetRotation(o.a, RotX(kQuarter), true, true);
             OBJ_SetRotation(o.b, RotX(kQuarter), true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisX(), {0, 0, 1});   // turned towards its own y, which points up
             ExpectNear(o.b->GetAxisX(), {0, 1, 0});   // turned about the world's z
             ExpectNear(o.b->GetAxisZ(), {1, 0, 0});
         }},
        {"three angles in the order x, y, z, and no angle still places the object",
         Call(On(0) + Code().Float(kQuarter).Float(kQuarter).Float(0), 7100) +
             Call(On(1) + Code().Float(0).Float(0).Float(0), 7101),
         [](Objects& o) { o.b->control |= OBJ_C_SetterMarksPlaced; },
         [](const Objects& o, const SCR_Component*) {
             // Own x first (y turns up), then own y (the new frame's y is up).
             ExpectNear(o.a->GetAxisZ(), {1, 0, 0});
             ExpectNear(o.a->GetAxisY(), {0, 0, 1});
             EXPECT_TRUE(o.b->status & OBJ_S_Placed);
         }},
        {"a child turns relative to its father",
         Call(On(0) + Code().Float(kQuarter), 7108),
         [this](Objects& o) {
             OBJ* father = Make({5, 0, 0});
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, nullptr, father));
             OBJ_SetRotation(father, RotZ(kQuarter), true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->hierarchy->local->rotation.Row(0), {0, 1, 0});
             ExpectNear(o.a->GetAxisX(), {-1, 0, 0});
         }},
        {"a turn about an axis of the object's own, of any length",
         Call(On(0) + Code().Vec(3, 0, 0).Float(kQuarter), 7102),
         [](Objects& o) { OBJ_SetRotation(o.a, RotZ(kQuarter), true, true); },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisY(), {0, 0, 1});
             ExpectNear(o.a->GetAxisX(), {0, 1, 0});
             EXPECT_FALSE(o.a->Current().HasScale());
         }},
        {"from x to y, and no turn for opposite or zero vectors",
         Call(On(0) + Code().Vec(1, 0, 0).Vec(0, 1, 0), 7124) + Call(On(1) + Code().Vec(1, 0, 0).Vec(-1, 0, 0), 7124) +
             Call(On(1) + Code().Vec(0, 0, 0).Vec(1, 0, 0), 7124),
         [](Objects& o) { OBJ_SetPosition(o.a, {1, 2, 3}, true, true); },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisX(), {0, 1, 0});
             ExpectNear(o.a->GetPosition(), {1, 2, 3});
             EXPECT_EQ(o.b->Current().rotation, Matrix4::Identity());
         }},
        {"a blended turn past 90 degrees is taken from its sine",
         Call(On(0) + Code().Vec(1, 0, 0).Vec(-1, 1, 0).Float(0.5f), 7123) +
             Call(On(1) + Code().Vec(1, 0, 0).Vec(0, 2, 0).Float(0.99f), 7123),
         nullptr,
         [c225, s225](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisX(), {c225, s225, 0});
             ExpectNear(o.b->GetAxisX(), {0, 1, 0});
         }},
        {"a scale of ones on an unscaled object does nothing; on a scaled one it removes the scale",
         Call(On(0) + Code().Float(1).Float(1).Float(1), 7112) + Call(On(1) + Code().Float(1).Float(1).Float(1), 7112),
         [](Objects& o) {
             OBJ_SetScale(o.b, ScaleMatrix(2, 3, 4), true, true);
             o.a->refreshFlags = 0;
         },
         [](const Objects& o, const SCR_Component*) {
             EXPECT_EQ(o.a->refreshFlags, 0u);
             EXPECT_FALSE(o.b->Current().HasScale());
         }},
        {"a zoomed child keeps its place relative to its father",
         Call(On(0) + Code().Float(2), 7113),
         [this](Objects& o) {
             OBJ* father = Make({10, 0, 0});
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, nullptr, father));
             OBJ_SetLocalPosition(o.a, {1, 0, 0});
         },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetPosition(), {11, 0, 0});
             ExpectNear(o.a->hierarchy->local->position, {1, 0, 0});
             ExpectNear(o.a->VectorLocalToGlobal({1, 0, 0}), {2, 0, 0});
         }},
        {"a scale along a world direction, on an unrotated and a turned object",
         Call(On(0) + Code().Vec(0, 0, 5).Float(2), 7125) + Call(On(1) + Code().Vec(1, 0, 0).Float(3), 7125),
         [](Objects& o) {
             OBJ_SetScale(o.a, ScaleMatrix(4, 4, 4), true, true);
             OBJ_SetRotation(o.b, RotZ(kQuarter), true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             // The earlier scale of a does not survive.
             ExpectNear(o.a->VectorLocalToGlobal({0, 0, 1}), {0, 0, 2});
             ExpectNear(o.a->VectorLocalToGlobal({1, 0, 0}), {1, 0, 0});
             ExpectNear(o.b->VectorLocalToGlobal({0, 1, 0}), {-3, 0, 0});
             ExpectNear(o.b->VectorLocalToGlobal({1, 0, 0}), {0, 1, 0});
         }},
        {"a scale along no direction changes nothing",
         Call(On(0) + Code().Vec(0, 0, 0).Float(2), 7125),
         [](Objects& o) { OBJ_SetScale(o.a, ScaleMatrix(4, 4, 4), true, true); },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->VectorLocalToGlobal({0, 1, 0}), {0, 4, 0});
         }},
        {"the local scale goes with a father, and nothing happens without one",
         Call(On(0), 7130) + Call(On(1), 7130),
         [this](Objects& o) {
             OBJ* father = Make();
             ASSERT_TRUE(OBJ_CreateHierarchy(o.a, nullptr, father));
             OBJ_SetLocalScale(o.a, ScaleMatrix(2, 2, 2));
             OBJ_SetScale(o.b, ScaleMatrix(2, 2, 2), true, true);
         },
         [](const Objects& o, const SCR_Component*) {
             EXPECT_FALSE(o.a->hierarchy->local->HasScale());
             ExpectNear(o.a->VectorLocalToGlobal({1, 0, 0}), {1, 0, 0});
             EXPECT_TRUE(o.b->Current().HasScale());
         }},
        {"orientation towards a target along each axis, reversed, and an axis that is none",
         Call(On(0) + Code().GlobalVar(4, 4).Int(0).Int(0).Vec(0, 0, 1), 7103) +
             Call(On(1) + Code().GlobalVar(0, 4).Int(2).Int(1).Vec(0, 1, 0), 7103) +
             Call(On(1) + Code().GlobalVar(0, 4).Int(7).Int(0).Vec(0, 1, 0), 7103),
         [](Objects& o) { OBJ_SetPosition(o.b, {0, 5, 0}, true, true); },
         [](const Objects& o, const SCR_Component*) {
             ExpectNear(o.a->GetAxisX(), {0, 1, 0});
             ExpectNear(o.a->GetAxisZ(), {0, 0, 1});
             ExpectNear(o.b->GetAxisZ(), {0, 1, 0});  // reversed: from a's side away from it
         }},
    };
    RunCases(cases);
}

TEST_F(ObjectRotation, TurnsCalledFromAnEventTrackAreSpreadOverTheEvent) {
    Program(1, Call(On(0) + Code().Float(1), 7106) + Call(On(1) + Code().Vec(0, 0, 1).Float(1), 7102));
    Open();
    OBJ* a = Make();
    OBJ* b = Make();
    EVE_SetAngleFactor(0.5f);
    SCR_Component* s = RunOn(1, {a, b});
    EVE_SetAngleFactor(1.0f);
    ASSERT_NE(s, nullptr);
    ExpectNear(a->GetAxisY(), {0, std::cos(0.5f), std::sin(0.5f)});
    ExpectNear(b->GetAxisX(), {std::cos(0.5f), std::sin(0.5f), 0});
}

}  // namespace
}  // namespace scrtest
