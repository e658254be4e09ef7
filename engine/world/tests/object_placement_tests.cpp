// Placement, the lazy transform update and the hierarchy of world objects.

#include <cmath>
#include <cstring>

#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "object_test_support.h"

namespace objtest {
namespace {

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

// The tolerance is absolute and applies to each component on its own. A failure is reported at
// this helper's lines, so loops over cases need SCOPED_TRACE to show which case it came from.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The angle is in radians. With row vectors a quarter turn takes x to y, so row 0 becomes (0, 1,
// 0) and row 1 becomes (-1, 0, 0). The expected axes in the tests below rest on this sense of
// rotation.
Matrix4 RotZ(float angle) {
    Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, {0, 0, 1}, angle);
    return m;
}

Matrix4 Scale3(float x, float y, float z) {
    Matrix4 s = Matrix4::Identity();
    s.m[0][0] = x;
    s.m[1][1] = y;
    s.m[2][2] = z;
    return s;
}

// A scale of {1, 1, 1} also goes through the scale setter and must leave HasScale() false, because
// the rigid cases rely on it. The position is written directly into the block, after rotation and
// scale.
Transform MakeTransform(const Matrix4& rotation, const Vector3& scale, const Vector3& position) {
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    OBJ_TransformSetRotation(t, rotation);
    OBJ_TransformSetScaleMatrix(t, Scale3(scale.x, scale.y, scale.z));
    t.position = position;
    return t;
}

// Row vectors: a x b applies a first, then b. Images worked out by hand.
TEST(ObjectTransform, ProductAppliesTheFirstThenTheSecondAndTheInverseUndoesIt) {
    const float quarter = 1.5707964f;
    const Matrix4 none = Matrix4::Identity();
    // `image` is where a x b sends `point`; `position` and `inversePosition` belong to the product
    // and its inverse. In "move then turn", (1,0,0) moves to (2,0,0), turns to (0,2,0) and moves
    // to (10,2,0). The product's position is (1,0,0) turned to (0,1,0) plus (10,0,0), which is
    // (10,1,0). Turning (-10,-1,0) back gives the inverse position (-1,10,0).
    struct Case {
        const char* what;
        Transform a, b;
        Vector3 point, image, position, inversePosition;
        bool scaled;
    } cases[] = {
        {"turn then move", MakeTransform(RotZ(quarter), {1, 1, 1}, {1, 0, 0}), MakeTransform(none, {1, 1, 1}, {0, 0, 5}),
         {1, 0, 0}, {1, 1, 5}, {1, 0, 5}, {0, 1, -5}, false},
        {"move then turn", MakeTransform(none, {1, 1, 1}, {1, 0, 0}), MakeTransform(RotZ(quarter), {1, 1, 1}, {10, 0, 0}),
         {1, 0, 0}, {10, 2, 0}, {10, 1, 0}, {-1, 10, 0}, false},
        {"stretch then turn", MakeTransform(none, {2, 1, 1}, {}), MakeTransform(RotZ(quarter), {1, 1, 1}, {0, 0, 1}),
         {1, 1, 0}, {-1, 2, 1}, {0, 0, 1}, {0, 0, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform ab;
        OBJ_TransformMultiply(ab, c.a, c.b);
        ExpectNear(mth::MTH_TransformPoint(ab, c.point), c.image);
        ExpectNear(ab.position, c.position);
        EXPECT_EQ(ab.HasScale(), c.scaled);
        ExpectNear(ab.rotation.Row(0), {0, 1, 0});  // the unscaled rotation is the quarter turn alone
        Transform inv;
        // The inverse has to undo the scale as well. In "stretch then turn", (-1,2,1) loses the
        // offset to give (-1,2,0), turns back to (2,1,0) and shrinks along x to the starting point
        // (1,1,0).
        OBJ_TransformInvert(inv, ab);
        ExpectNear(inv.position, c.inversePosition);
        ExpectNear(mth::MTH_TransformPoint(inv, c.image), c.point);
        ExpectNear(mth::MTH_MulVector3x3({0, 1, 0}, inv.rotation), {1, 0, 0});
        // in place, as the hierarchy update uses it
        OBJ_TransformMultiply(ab, ab, inv);
        // The product with its own inverse is the identity, so the point must come back to itself
        // and not to the image.
        ExpectNear(mth::MTH_TransformPoint(ab, c.point), c.point);
    }
}

// The product as its definition states it, entry by entry: the fast form
// must give the same bits, whichever operand the result overwrites, and
// keep column 3 and row 3 the identity's whatever the operands hold there.
TEST(ObjectTransform, ProductGivesTheBitsOfTheEntryFormulaWhateverItOverwrites) {
    // States the expected product without any shortcut: rotation and scaled part are multiplied
    // separately, and the position of a passes through b's scaled part, so a scale in b also
    // stretches a's offset.
    auto reference = [](const Transform& a, const Transform& b) {
        Transform r;
        r.rotation = Matrix4::Identity();
        mth::MTH_Matrix4Mul3x3(r.rotation, a.rotation, b.rotation);
        r.scaled = r.rotation;
        // When neither operand has a scale, the scaled part is a copy of the rotation product.
        // Multiplying the scaled parts is left to the scaled case, where the two results differ.
        if (a.HasScale() || b.HasScale()) {
            r.scaled = Matrix4::Identity();
            mth::MTH_Matrix4Mul3x3(r.scaled, a.scaled, b.scaled);
        }
        r.position = mth::MTH_MulVector3x3(a.position, b.scaled) + b.position;
        r.flags = a.flags | b.flags;
        return r;
    };
    // Comparing bytes is stricter than comparing floats: it tells +0 from -0 and allows no
    // rounding difference. The members are compared one by one, so padding between them cannot
    // cause a false mismatch.
    auto same = [](const Transform& x, const Transform& y) {
        EXPECT_EQ(std::memcmp(&x.scaled, &y.scaled, sizeof x.scaled), 0);
        EXPECT_EQ(std::memcmp(&x.rotation, &y.rotation, sizeof x.rotation), 0);
        EXPECT_EQ(std::memcmp(&x.position, &y.position, sizeof x.position), 0);
        EXPECT_EQ(x.flags, y.flags);
    };
    Transform rough = MakeTransform(RotZ(0.3f), {1, 1, 1}, {0.1f, -7.25f, 3});
    // What no rigid block should hold: the product must not carry it over.
    for (int i = 0; i < 4; ++i) rough.rotation.m[i][3] = rough.scaled.m[i][3] = 9.0f;
    rough.rotation.m[3][0] = rough.scaled.m[3][1] = -4.0f;
    // The reference ORs the flags of both operands, so this bit must reach the product whether
    // `rough` is the first or the second operand.
    rough.flags |= 0x80000000u;
    const struct Case {
        const char* what;
        Transform a, b;
    } cases[] = {
        {"rigid", MakeTransform(RotZ(0.7f), {1, 1, 1}, {1, 2, 3}), MakeTransform(RotZ(-1.1f), {1, 1, 1}, {-5, 0.5f, 2})},
        {"scaled first", MakeTransform(RotZ(0.7f), {2, 0.5f, 3}, {1, 2, 3}), MakeTransform(RotZ(2.0f), {1, 1, 1}, {4, 4, 4})},
        {"scaled second", MakeTransform(RotZ(0.2f), {1, 1, 1}, {0, 0, 1}), MakeTransform(RotZ(1.3f), {1, 3, 0.25f}, {1, 0, 0})},
        {"foreign column and row", rough, MakeTransform(RotZ(0.9f), {1.5f, 1, 1}, {3, 2, 1})},
        {"foreign second", MakeTransform(RotZ(0.4f), {1, 1, 1}, {1, 1, 1}), rough},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Transform want = reference(c.a, c.b);
        Transform out;
        OBJ_TransformMultiply(out, c.a, c.b);
        same(out, want);
        // Fresh copies are needed because the calls below overwrite their operands while the case
        // itself is const and serves several rounds.
        Transform a = c.a, b = c.b;
        OBJ_TransformMultiply(a, a, b);
        same(a, want);
        // Only a was overwritten by the call before; b still holds its original value and becomes
        // the destination in this round.
        a = c.a;
        OBJ_TransformMultiply(b, a, b);
        same(b, want);
        // The hardest overlap: both operands and the destination are one object, so an entry
        // written too early would spoil both inputs at once.
        const Transform square = reference(c.a, c.a);
        a = c.a;
        OBJ_TransformMultiply(a, a, a);
        same(a, square);
    }
}

// Gives the tests a three-level chain on request. Tests that need other shapes build their own
// objects and leave the three pointers null.
class Placement : public ObjectTest {
protected:
    // father <- child <- grandchild, children 1 unit further along x each.
    void Chain() {
        // The positions are global, so the local offset of child and grandchild is (1,0,0) each.
        // The ASSERTs below return from Chain() only; a test that called it carries on after such
        // a failure.
        father = Make({10, 0, 0});
        child = Make({11, 0, 0});
        grandchild = Make({12, 0, 0});
        ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
        ASSERT_TRUE(OBJ_CreateHierarchy(grandchild, child, child));
    }
    OBJ* father = nullptr;
    OBJ* child = nullptr;
    OBJ* grandchild = nullptr;
};

TEST_F(Placement, MovesOnlyMarkTheSubtreeAndTheFirstReadComputesFromTheLastPlacement) {
    Chain();
    // Three moves in a row must cost no recomputation below the father, and only the last one
    // counts: 40 plus two offsets of 1 gives 42 for the grandchild.
    for (float x : {20.0f, 30.0f, 40.0f}) OBJ_SetPosition(father, {x, 0, 0}, false, true);
    // Nothing below the father was recomputed yet: the blocks still hold the old places.
    EXPECT_TRUE(child->IsDirty());
    EXPECT_TRUE(grandchild->IsDirty());
    // Current() shows the stored block without updating it, while GetPosition() updates first. The
    // order of these two reads matters, since the second one clears the dirty mark.
    EXPECT_FLOAT_EQ(grandchild->Current().position.x, 12.0f);
    ExpectNear(grandchild->GetPosition(), {42, 0, 0});
    EXPECT_FALSE(grandchild->IsDirty());
    EXPECT_FALSE(child->IsDirty()) << "the father chain is brought up to date first";
    // The child was never read by itself. Its 41 is there because the grandchild's update needed
    // it.
    ExpectNear(child->Current().position, {41, 0, 0});
}

TEST_F(Placement, RotationOfTheFatherCarriesTheChildAroundIt) {
    Chain();
    // The father stays at (10,0,0) and the child's offset (1,0,0) turns to (0,1,0), which gives
    // (10,1,0). The grandchild's offset turns too and adds a second unit along y.
    OBJ_SetRotation(father, RotZ(1.5707964f), false, true);
    ExpectNear(child->GetPosition(), {10, 1, 0});
    ExpectNear(child->GetAxisX(), {0, 1, 0});
    ExpectNear(grandchild->GetPosition(), {10, 2, 0});
}

TEST_F(Placement, FrozenChildKeepsItsGlobalPlacement) {
    Chain();
    // The flag stops the father's move at this child, which is not even marked dirty. The
    // grandchild is not frozen itself but stays at 12, because the father it hangs on did not
    // move.
    child->hierarchy->flags |= OBJ_HIE_Frozen;
    OBJ_SetPosition(father, {50, 0, 0}, false, true);
    EXPECT_FALSE(child->IsDirty());
    ExpectNear(child->GetPosition(), {11, 0, 0});
    ExpectNear(grandchild->GetPosition(), {12, 0, 0});
}

TEST_F(Placement, GlobalSetOnAChildRecomputesItsLocalTransform) {
    Chain();
    // The global place is turned into an offset from the father: (15,3,0) minus (10,0,0) gives
    // (5,3,0). With the father at the origin that offset is the child's global place, and the
    // grandchild lies one unit further at (6,3,0).
    OBJ_SetPosition(child, {15, 3, 0}, true, true);
    ExpectNear(child->hierarchy->local->position, {5, 3, 0});
    OBJ_SetPosition(father, {0, 0, 0}, false, true);
    ExpectNear(child->GetPosition(), {5, 3, 0});
    ExpectNear(grandchild->GetPosition(), {6, 3, 0});
}

TEST_F(Placement, LocalSettersMoveRelativeToTheFather) {
    Chain();
    OBJ_SetLocalPosition(child, {0, 2, 0});
    EXPECT_TRUE(child->IsDirty());
    ExpectNear(child->GetPosition(), {10, 2, 0});
    ExpectNear(grandchild->GetPosition(), {11, 2, 0});
    // The child's scale stretches the grandchild's offset from 1 to 2, so its x goes from 11 to
    // 12. The child's own position does not depend on its scale.
    OBJ_SetLocalScale(child, Scale3(2, 2, 2));
    // the grandchild's offset is scaled
    ExpectNear(grandchild->GetPosition(), {12, 2, 0});
    EXPECT_TRUE(child->Current().HasScale());
    EXPECT_EQ(OBJ_ResetLocalScale(child) & OBJ_P_LocalScaleReset, uint32_t(OBJ_P_LocalScaleReset));
    ExpectNear(grandchild->GetPosition(), {11, 2, 0});
    const uint32_t refresh = child->refreshFlags;
    // Zeroing the flags makes any work done by the second reset visible. The saved value is put
    // back afterwards, since the zero serves only as a probe.
    child->refreshFlags = 0;
    OBJ_ResetLocalScale(child);  // already reset: nothing happens
    EXPECT_EQ(child->refreshFlags, 0u);
    child->refreshFlags = refresh;
}

TEST_F(Placement, ScaleNearIdentityLeavesAnUnscaledTransform) {
    OBJ* o = Make();
    OBJ_SetRotation(o, RotZ(0.5f), false, true);
    // The factors are off by 0.00005 and 0.00004, close enough to count as 1. The scaled part must
    // then equal the rotation exactly, not just nearly, because unscaled transforms hold the same
    // matrix twice.
    OBJ_SetScale(o, Scale3(1.00005f, 0.99996f, 1.0f), false, true);
    EXPECT_FALSE(o->Current().HasScale());
    EXPECT_EQ(o->Current().scaled, o->Current().rotation);
    OBJ_SetScale(o, Scale3(2, 3, 4), false, true);
    EXPECT_TRUE(o->Current().HasScale());
    // The scale is applied before the rotation, so with row vectors each factor multiplies one
    // whole row: row 0 by 2 and row 2 by 4.
    ExpectNear(o->Current().scaled.Row(0), o->Current().rotation.Row(0) * 2.0f);
    ExpectNear(o->Current().scaled.Row(2), o->Current().rotation.Row(2) * 4.0f);
    EXPECT_EQ(o->refreshFlags & (OBJ_R_Moved | OBJ_R_Scale), uint32_t(OBJ_R_Moved | OBJ_R_Scale));
    // A rotation keeps the scale.
    OBJ_SetRotation(o, RotZ(1.0f), false, true);
    // Setting a rotation rebuilds the scaled part from the new rotation and the old scale. The x
    // axis must therefore still come out twice as long as its unscaled version.
    ExpectNear(o->VectorLocalToGlobal({1, 0, 0}), o->VectorLocalToGlobalNoScale({1, 0, 0}) * 2.0f);
}

TEST_F(Placement, VectorConversionsUseTheCurrentRotation) {
    OBJ* o = Make({5, 5, 5});
    OBJ_SetRotation(o, RotZ(1.5707964f), false, true);
    // The object stands at (5,5,5) and the results show no trace of it: these conversions turn
    // directions, they do not move points.
    ExpectNear(o->VectorLocalToGlobal({1, 0, 0}), {0, 1, 0});
    ExpectNear(o->VectorGlobalToLocal({0, 1, 0}), {1, 0, 0});
    ExpectNear(o->VectorGlobalToLocalNoScale(o->VectorLocalToGlobalNoScale({1, 2, 3})), {1, 2, 3});
}

TEST_F(Placement, VirtualSettersMarkPlacedOnlyWithControl800) {
    OBJ* o = Make();
    // The bit is cleared explicitly so that the test does not depend on the control flags a new
    // object starts with.
    o->control &= ~OBJ_C_SetterMarksPlaced;
    o->SetPosition({1, 2, 3});
    EXPECT_FALSE(o->status & OBJ_S_Placed);
    o->control |= OBJ_C_SetterMarksPlaced;
    // Only X and Z are given, and Y follows as Z cross X: (0,0,1) x (0,1,0) = (-1,0,0). The
    // position set before must survive the new orientation.
    o->SetOrientationXZ({0, 1, 0}, {0, 0, 1});
    EXPECT_TRUE(o->status & OBJ_S_Placed);
    ExpectNear(o->GetAxisX(), {0, 1, 0});
    ExpectNear(o->GetAxisY(), {-1, 0, 0});
    ExpectNear(o->GetPosition(), {1, 2, 3});
}

TEST_F(Placement, RotateAroundAxisTurnsAChildInPlace) {
    Chain();
    const Vector3 before = child->GetPosition();
    // The turn is about the child's own origin. Around the world origin, (11,0,0) would have ended
    // at (0,11,0), and around the father at (10,1,0).
    child->RotateAroundAxis({0, 0, 1}, 1.5707964f);
    ExpectNear(child->GetPosition(), before);
    ExpectNear(child->GetAxisX(), {0, 1, 0});
}

TEST_F(Placement, RestoreInitPositionAtTheInitialPlacementDoesNothing) {
    OBJ* o = Make({1, 0, 0});
    OBJ_KeepInitTransform(o, true);
    OBJ_SetPosition(o, {9, 0, 0}, false, true);
    OBJ_RestoreInitPosition(o);
    ExpectNear(o->GetPosition(), {1, 0, 0});
    // These bits record that the parts of the placement are at their initial values. The second
    // restore below can return early because of them.
    EXPECT_EQ(o->placementBits & 0x333u, 0x333u);
    // The list and the flags are emptied so that any work done by the second restore would show up
    // in one of them.
    lists->refresh.Clear();
    o->refreshFlags = 0;
    OBJ_RestoreInitPosition(o);
    EXPECT_EQ(o->refreshFlags, 0u);
    EXPECT_EQ(lists->refresh.Count(), 0u);
    // Any placement change clears its bits again.
    OBJ_SetPosition(o, {2, 0, 0}, false, true);
    EXPECT_EQ(o->placementBits & OBJ_P_Position, 0u);
}

TEST_F(Placement, ChildRestoresRelativeToItsInitialFather) {
    Chain();
    // The father needs an initial block of its own before it moves. An object without one answers
    // with its current transform, and the initial place of the chain would no longer start from
    // 10.
    OBJ_KeepInitTransform(father, true);
    OBJ_SetPosition(father, {100, 0, 0}, false, true);
    OBJ_SetPosition(child, {0, 0, 0}, true, true);
    // The child returns to its initial offset (1,0,0), applied to where the father is now: 100 + 1
    // = 101, not the 11 it started from.
    OBJ_RestoreInitPosition(child);
    ExpectNear(child->GetPosition(), {101, 0, 0});
    Transform initGlobal;
    // This goes the other way round and ignores the current places: 10 from the father plus 1 plus
    // 1 gives 12, although the father now stands at 100.
    OBJ_GetInitGlobalTransform(grandchild, initGlobal);
    // initial blocks composed up the initial fathers
    ExpectNear(initGlobal.position, {12, 0, 0});
}

TEST_F(Placement, PreviousBlockHoldsThePlacementBeforeTheMove) {
    OBJ* o = Make({3, 0, 0});
    OBJ_KeepOldTransform(o, true);
    EXPECT_TRUE(o->control & OBJ_C_KeepOldTransform);
    OBJ_SetPosition(o, {4, 0, 0}, false, true);
    // The move itself saves the placement it replaces, so the caller does not have to store the
    // old one first.
    ExpectNear(OBJ_GetOldTransform(o)->position, {3, 0, 0});
    ExpectNear(o->GetPosition(), {4, 0, 0});
    // Turning it off leaves one block for both roles.
    OBJ_KeepOldTransform(o, false);
    // The pointers are compared, not the values: without a previous block the getter hands out the
    // current one.
    EXPECT_EQ(OBJ_GetOldTransform(o), &o->Current());
}

TEST_F(Placement, KeepingAPreviousBlockLeavesTheInitialBlockAlone) {
    Chain();
    // Creating the hierarchy has already given the child an initial block, which holds its offset
    // from the initial father.
    ASSERT_TRUE(child->control & OBJ_C_KeepInitTransform);
    OBJ_KeepInitTransform(father, true);  // the father's initial place stays at 10
    OBJ_SetPosition(father, {20, 0, 0}, false, true);
    // Adding the block rebuilds the child's storage after the father has moved to 20. The previous
    // block starts at the updated global place 21, while the initial one must keep the local
    // offset 1.
    OBJ_KeepOldTransform(child, true);
    // still relative to the initial father, not to where it has moved since
    ExpectNear(OBJ_GetInitTransform(child)->position, {1, 0, 0});
    ExpectNear(OBJ_GetOldTransform(child)->position, {21, 0, 0});
    OBJ_SetPosition(child, {0, 5, 0}, true, true);
    OBJ_RestoreInitPosition(child);
    ExpectNear(child->GetPosition(), {21, 0, 0});
    OBJ_KeepOldTransform(child, false);
    ExpectNear(OBJ_GetInitTransform(child)->position, {1, 0, 0});
}

TEST_F(Placement, KeepingAnInitialBlockStartsItAsTheCurrentTransformAndTellsTheComponents) {
    OBJ* o = Make({7, 0, 0});
    TestComp* c = Attach(o, 50);
    OBJ_KeepOldTransform(o, true);
    OBJ_SetPosition(o, {8, 0, 0}, false, true);
    // The count is taken only now, since the calls above may have synced the component too. The
    // rebuild must add exactly one.
    const int syncs = c->syncs;
    OBJ_KeepInitTransform(o, true);
    EXPECT_EQ(c->syncs, syncs + 1);
    ExpectNear(OBJ_GetInitTransform(o)->position, {8, 0, 0});
    // the previous block survives the rebuild
    ExpectNear(OBJ_GetOldTransform(o)->position, {7, 0, 0});
    // The third block changes how the blocks are stored, and the 16-byte alignment has to hold
    // there too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o->transforms) % 16, 0u);
}

TEST_F(Placement, ChildrenListGrowsByFourAndGoesWithTheLastChild) {
    OBJ* f = Make();
    std::vector<OBJ*> kids;
    for (int i = 0; i < 5; ++i) {
        kids.push_back(Make());
        ASSERT_TRUE(OBJ_CreateHierarchy(kids.back(), f, f));
    }
    ASSERT_NE(f->children, nullptr);
    EXPECT_EQ(f->children->count, 5u);
    // Four places are not enough for the fifth child, so the capacity goes from 4 to 8.
    EXPECT_EQ(OBJ_ChildCapacity(f), 8u);
    // The return value is the child's index in the list, for a child that was already there as
    // well.
    EXPECT_EQ(OBJ_AddChild(f, kids[2]), 2) << "a child already present is not added twice";
    for (OBJ* k : kids) OBJ_RemoveChild(f, k);
    EXPECT_EQ(f->children, nullptr);
    // Removing a child from the list must also clear the link on the child's side, or it would go
    // on following a father that no longer knows it.
    for (OBJ* k : kids) EXPECT_EQ(OBJ_GetFather(k), nullptr);
}

// Lists of up to four children and longer ones are held differently; a move
// of the father reaches every child either way, also once the list shrank
// back, and the father's destruction leaves no child pointing at it.
TEST_F(Placement, AMovedFatherReachesEveryChildWhateverTheLengthOfItsList) {
    // The lengths lie on both sides of the limit of four. With 5, removing one child takes the
    // list back to the short form; with 9 it stays in the long form at 8.
    for (const int count : {1, 4, 5, 9}) {
        SCOPED_TRACE(count);
        OBJ* f = Make({0, 0, 0});
        std::vector<OBJ*> kids;
        for (int i = 0; i < count; ++i) {
            kids.push_back(Make({float(i), 1, 0}));
            ASSERT_TRUE(OBJ_CreateHierarchy(kids.back(), f, f));
        }
        OBJ_SetPosition(f, {0, 0, 10}, false, true);
        for (int i = 0; i < count; ++i) ExpectNear(kids[size_t(i)]->GetPosition(), {float(i), 1, 10});
        // the first goes: the others move down a place
        OBJ_RemoveChild(f, kids[0]);
        ASSERT_TRUE(count == 1 ? f->children == nullptr : f->children->count == uint32_t(count - 1));
        OBJ_SetPosition(f, {0, 0, 20}, false, true);
        // The removed child stays at z = 10: it keeps the place it had and no longer follows the
        // father to 20.
        ExpectNear(kids[0]->GetPosition(), {0, 1, 10});
        for (int i = 1; i < count; ++i) ExpectNear(kids[size_t(i)]->GetPosition(), {float(i), 1, 20});
        ASSERT_TRUE(OBJ_SetFather(kids[0], f));
        EXPECT_EQ(f->children->items[count - 1], kids[0]) << "a child comes back at the end";
        Forget(f);
        OBJ_Destroy(f, false, false);
        for (OBJ* k : kids) EXPECT_EQ(OBJ_GetFather(k), nullptr);
    }
}

TEST_F(Placement, SetFatherKeepsTheGlobalPlacement) {
    OBJ* a = Make({1, 0, 0});
    OBJ* b = Make({0, 5, 0});
    OBJ* c = Make({2, 2, 2});
    // A record without a father has to exist first, because OBJ_SetFather refuses objects that
    // have none.
    ASSERT_TRUE(OBJ_CreateHierarchy(c, nullptr, nullptr));
    ASSERT_TRUE(OBJ_SetFather(c, a));
    ExpectNear(c->GetPosition(), {2, 2, 2});
    // Changing fathers recomputes the offset so that the global place holds: (2,2,2) minus (0,5,0)
    // gives (2,-3,2). When b then rises to y = 6, the object goes to 6 - 3 = 3.
    ASSERT_TRUE(OBJ_SetFather(c, b));
    EXPECT_EQ(a->children, nullptr);
    ExpectNear(c->GetPosition(), {2, 2, 2});
    OBJ_SetPosition(b, {0, 6, 0}, false, true);
    ExpectNear(c->GetPosition(), {2, 3, 2});
    OBJ_ResetFather(c);
    EXPECT_EQ(OBJ_GetFather(c), nullptr);
}

// A copy of another object's record or of the object's own: father, local
// placement and flags arrive, the father lists the object once.
TEST_F(Placement, HierarchyCopyFromAnotherOrTheSameRecordKeepsFatherAndLocalPlacement) {
    Chain();
    OBJ* copy = Make({0, 0, 0});
    ASSERT_TRUE(OBJ_CopyHierarchy(copy, grandchild->hierarchy));
    // Source and destination are the same record here, so its contents must be taken over before
    // the old record is given up.
    ASSERT_TRUE(OBJ_CopyHierarchy(grandchild, grandchild->hierarchy));
    for (OBJ* o : {copy, grandchild}) {
        ASSERT_NE(o->hierarchy, nullptr);
        EXPECT_EQ(OBJ_GetFather(o), child);
        EXPECT_EQ(OBJ_GetInitFather(o), child);
        ExpectNear(o->hierarchy->local->position, {1, 0, 0});
    }
    ASSERT_NE(child->children, nullptr);
    // One entry for the copy and one for the grandchild. A third would mean that copying its own
    // record had listed the grandchild twice.
    EXPECT_EQ(child->children->count, 2u);
    OBJ_SetPosition(father, {20, 0, 0}, false, true);
    ExpectNear(grandchild->GetPosition(), {22, 0, 0});
    ExpectNear(copy->GetPosition(), {22, 0, 0});
}

// Father links that would close a cycle are refused wherever they enter.
TEST_F(Placement, FatherCyclesAreRefused) {
    Chain();
    EXPECT_FALSE(OBJ_SetFather(father, grandchild)) << "no hierarchy record on the root";
    // With a record in place, the missing record no longer explains a refusal, so the next check
    // really exercises the cycle test.
    ASSERT_TRUE(OBJ_CreateHierarchy(father, nullptr, nullptr));
    EXPECT_FALSE(OBJ_SetFather(father, grandchild));
    EXPECT_FALSE(OBJ_SetFather(child, child));
    EXPECT_EQ(OBJ_GetFather(father), nullptr);
    OBJ* other = Make();
    EXPECT_FALSE(OBJ_CreateHierarchy(father, grandchild, nullptr));
    // The grandchild already hangs on the child, so making it the child's father would close a
    // loop of two.
    OBJ_ReplaceFatherRef(child, father, grandchild);
    EXPECT_EQ(OBJ_GetFather(child), father) << "a replacement that closes a cycle is skipped";
    OBJ_ReplaceFatherRef(child, father, other);
    EXPECT_EQ(OBJ_GetFather(child), other);
    // The chain still updates and ends.
    OBJ_SetPosition(other, {1, 1, 1}, false, true);
    (void)grandchild->GetPosition();
}

// The resolver is passed as a plain function and cannot carry state, so its answer travels through
// this variable.
OBJ* g_resolveTo = nullptr;
OBJ* Resolve(uint32_t, const char*) { return g_resolveTo; }

// Resolves o's pending initial father through a resolver that answers `to`.
void ResolveTo(OBJ* o, uint32_t key, OBJ* to) {
    o->hierarchy->initFatherKey = key;
    g_resolveTo = to;
    OBJ_SetKeyResolver(&Resolve);
    OBJ_ResolveInitFather(o);
    // The resolver is shared state. Left installed, it would answer the later lookups that are
    // meant to go through the loader.
    OBJ_SetKeyResolver(nullptr);
}

TEST_F(Placement, StoredHierarchyIsReadAndAFatherThatClosesACycleIsDropped) {
    // `words` is the raw stream. The first word tells whether a record follows; if it is 1, the
    // initial father's key and the flags come next. A stream that ends early must fail without
    // leaving a half-read record on the object.
    struct Case {
        std::vector<uint32_t> words;
        bool ok;
        bool hasHierarchy;
    };
    const Case cases[] = {
        {{0}, true, false},
        {{1, 0x02000005, 0x10000}, true, true},
        {{1, 0x02000005}, false, false},  // short stream
        {{}, false, false},
    };
    for (const Case& c : cases) {
        OBJ* o = Make();
        MemoryStream stream(c.words.data(), uint32_t(c.words.size() * 4));
        StreamReader reader(&stream);
        EXPECT_EQ(OBJ_ReadHierarchy(o, &reader), c.ok);
        EXPECT_EQ(o->hierarchy != nullptr, c.hasHierarchy);
        if (c.hasHierarchy) {
            // Reading stores only the key. The pointer to the father is found later, by
            // OBJ_ResolveInitFather.
            EXPECT_EQ(o->hierarchy->initFatherKey, 0x02000005u);
            EXPECT_EQ(o->hierarchy->flags, 0x10000u);
        }
    }
    // Resolution: a father whose own chain leads back to the object is dropped.
    OBJ* a = Make();
    OBJ* b = Make();
    ASSERT_TRUE(OBJ_CreateHierarchy(b, a, a));
    ASSERT_TRUE(OBJ_CreateHierarchy(a, nullptr, nullptr));
    ResolveTo(a, 0x02000077, b);
    EXPECT_EQ(OBJ_GetInitFather(a), nullptr);
    EXPECT_EQ(OBJ_GetFather(a), nullptr);
    // The key is cleared even though the father was refused, so the object no longer counts as
    // waiting for one.
    EXPECT_EQ(a->hierarchy->initFatherKey, 0u);
    // A sound one resolves and joins the father's children.
    OBJ* c = Make();
    ASSERT_TRUE(OBJ_CreateHierarchy(c, nullptr, nullptr));
    ResolveTo(c, 0x02000078, a);
    EXPECT_EQ(OBJ_GetFather(c), a);
    ASSERT_NE(a->children, nullptr);
    // Without a resolver the loader finds the father by its key.
    OBJ* keyed = Make({}, 0x02000079);
    loa::GetInterface()->Register(keyed->key, keyed);
    OBJ* d = Make();
    ASSERT_TRUE(OBJ_CreateHierarchy(d, nullptr, nullptr));
    d->hierarchy->initFatherKey = keyed->key;
    OBJ_ResolveInitFather(d);
    EXPECT_EQ(OBJ_GetInitFather(d), keyed);
    // d already has an initial father from the lookup before. A failed lookup must clear it and
    // not leave the old pointer in place.
    d->hierarchy->initFatherKey = 0x02000080;  // not loaded: stays without father
    OBJ_ResolveInitFather(d);
    EXPECT_EQ(OBJ_GetInitFather(d), nullptr);
    loa::GetInterface()->Release(keyed);
}

TEST_F(Placement, DetachingChildrenKeepsTheirPlacement) {
    Chain();
    OBJ* stepchild = Make({3, 0, 0});
    // Created without an initial father and attached later, so its father differs from its initial
    // one. That is what separates it from the child when the father lets go.
    ASSERT_TRUE(OBJ_CreateHierarchy(stepchild, nullptr, nullptr));
    ASSERT_TRUE(OBJ_SetFather(stepchild, father));
    OBJ_SetPosition(father, {20, 0, 0}, false, true);
    OBJ_UpdateTransform(child);
    OBJ_DetachChildren(father, false);
    EXPECT_EQ(child->hierarchy, nullptr) << "a child of its initial father loses the hierarchy";
    ASSERT_NE(stepchild->hierarchy, nullptr);
    EXPECT_EQ(OBJ_GetFather(stepchild), nullptr);
    // With the hierarchy gone there is no father to measure from, so the initial transform now
    // reads as the global place 21 and not as the offset 1.
    ExpectNear(OBJ_GetInitTransform(child)->position, {21, 0, 0});
    EXPECT_EQ(father->children, nullptr);
}

TEST_F(Placement, QueuedFlagChangesApplyThroughTheCommandRecord) {
    OBJ* o = Make();
    o->control |= OBJ_C_RenderRequested;
    // The second argument holds the bits to set, the third the bits to clear. With no sink
    // installed the change takes effect at once.
    OBJ_QueueFlagsCommand(o, 0, OBJ_C_RenderRequested);
    EXPECT_FALSE(o->control & OBJ_C_RenderRequested);
    OBJ_QueueFlagsCommandCopy(o, 0x20000, 0);
    EXPECT_TRUE(o->status & 0x20000);
    OBJ_FlagsCommand c;
    c.target = o;
    // Selector 7 names neither flag word. The command still counts as handled and returns 1, but
    // changes nothing; with every bit in `set`, a stray write to status would show.
    c.selector = 7;
    c.set = 0xFFFFFFFF;
    const uint32_t before = o->status;
    EXPECT_EQ(o->ExecuteCommand(&c), 1u);
    EXPECT_EQ(o->status, before);
    c.kind = 2;
    EXPECT_EQ(o->ExecuteCommand(&c), 0u);
    // With a renderer's command list installed the change waits in its record.
    static std::vector<OBJ_FlagsCommand> queued;
    queued.clear();
    OBJ_SetCommandSink([](const OBJ_FlagsCommand& q) { queued.push_back(q); });
    OBJ_QueueFlagsCommand(o, OBJ_C_Hidden, 0);
    OBJ_SetCommandSink(nullptr);
    EXPECT_FALSE(o->control & OBJ_C_Hidden);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].target, o);
    EXPECT_EQ(queued[0].selector, 0u);
    EXPECT_EQ(queued[0].set, uint32_t(OBJ_C_Hidden));
    EXPECT_EQ(o->ExecuteCommand(&queued[0]), 1u);
    EXPECT_TRUE(o->control & OBJ_C_Hidden);
}

}  // namespace
}  // namespace objtest

namespace objtest {
namespace {

// Keeping and dropping the initial and previous blocks in every order: the
// current, initial and previous transforms survive each rebuild, whether the
// blocks sit in the record (up to two) or in an allocation (three).
TEST_F(Placement, BlocksKeepTheirValuesAcrossEveryRebuild) {
    struct Step {
        bool init, on;
    };
    const std::vector<std::vector<Step>> plans = {
        {{true, true}, {false, true}, {true, false}, {false, false}},
        {{false, true}, {true, true}, {false, false}, {true, false}},
        {{true, true}, {true, false}, {false, true}, {false, false}},
    };
    for (const auto& plan : plans) {
        OBJ* o = Make({1, 2, 3});
        for (const Step& step : plan) {
            // Each block gets values of its own (7 for previous, 4 for initial, 1 for current), so
            // a rebuild that mixes up the roles shows in x alone. Only blocks that exist are
            // written.
            if (o->control & OBJ_C_KeepOldTransform) OBJ_SaveOldTransform(o, At({7, 8, 9}));
            if (o->control & OBJ_C_KeepInitTransform) OBJ_SetInitTransform(o, At({4, 5, 6}));
            // Noted before the step, because a block that was just added starts from the current
            // placement and does not hold the marked values yet.
            const bool hadOld = (o->control & OBJ_C_KeepOldTransform) != 0;
            const bool hadInit = (o->control & OBJ_C_KeepInitTransform) != 0;
            if (step.init)
                OBJ_KeepInitTransform(o, step.on);
            else
                OBJ_KeepOldTransform(o, step.on);
            OBJ_UpdateTransform(o);
            EXPECT_EQ(o->Current().position.x, 1.0f);
            EXPECT_EQ(o->Current().position.z, 3.0f);
            const bool hasInit = (o->control & OBJ_C_KeepInitTransform) != 0;
            const bool hasOld = (o->control & OBJ_C_KeepOldTransform) != 0;
            // In the first plan, adding the initial block gives 1, adding the previous block next
            // keeps the 4 written in between, and dropping the initial block makes the getter
            // answer with the current 1 again.
            EXPECT_EQ(OBJ_GetInitTransform(o)->position.x, hasInit && hadInit ? 4.0f : 1.0f);
            // Keeping the previous block starts it from the current placement.
            if (hasOld && hadOld && step.init) {
                EXPECT_EQ(OBJ_GetOldTransform(o)->position.x, 7.0f);
            }
            if (!hasOld) {
                EXPECT_EQ(OBJ_GetOldTransform(o), o->transforms);
            }
        }
    }
    // A rebuild from one of the object's own blocks copies it everywhere.
    OBJ* o = Make({1, 2, 3});
    OBJ_KeepInitTransform(o, true);
    OBJ_SetInitTransform(o, At({4, 5, 6}));
    // The source lies inside the storage being rebuilt, so it must be read before that storage is
    // overwritten or replaced. Afterwards the current block holds 4 as well.
    ASSERT_TRUE(OBJ_RebuildTransformBlocks(o, OBJ_GetInitTransform(o)));
    EXPECT_EQ(o->Current().position.x, 4.0f);
    EXPECT_EQ(OBJ_GetInitTransform(o)->position.y, 5.0f);
}

}  // namespace
}  // namespace objtest
