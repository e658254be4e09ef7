// The flexible chain's kinds on real objects: the blend's channels, the
// snap, the aim, the snake and the spring chain, its typed parameters and
// its copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modifiers/physics/Flexi.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

// A matrix's rows are the turned axes here, so Row(0) of the result is where x points: (cos, sin,
// 0) for the angle.
mth::Matrix4 AboutZ(float angle) {
    mth::Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, {0, 0, 1}, angle);
    return m;
}

// Each test picks a kind with Links, adjusts that kind's settings, runs PostUpdate as one frame of
// 1/30 s and reads the objects back through Now. The owner starts at (9, 9, 9), away from the
// links, so a result that was not written stands out.
class Flexi : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        kernel->frameTime = 1.0f / 30.0f;
        owner = Make({9, 9, 9});
        flexi.owner = owner;
    }
    // The kind is set before the resize because the per-link records that ResizeLinks prepares
    // belong to the current kind. A null object is allowed and leaves that link empty.
    void Links(uint32_t kind, std::initializer_list<OBJ*> objects) {
        flexi.kind = kind;
        flexi.ResizeLinks(uint32_t(objects.size()));
        size_t i = 0;
        for (OBJ* o : objects) flexi.links[i++].object = o;
    }
    // Brings the transform up to date before handing it out. The result refers to the object's own
    // data, so a value needed after another frame has to be copied first.
    const mth::Transform& Now(OBJ* o) {
        OBJ_UpdateTransform(o);
        return o->Current();
    }
    OBJ* owner = nullptr;
    FlexiMdf flexi;
};

// Here weights holds each record's position weight, and a flag of 1 lets that link take part in
// the position.
struct BlendRow {
    const char* name;
    uint8_t flags[3];
    float weights[3];
    Vector3 expected;
};

TEST_F(Flexi, BlendPositionsAreWeightedMeans) {
    // The mean divides by the weights that took part: weights 1 and 3 on x 0 and 3 give 9 / 4 =
    // 2.25, and with the third weight at 0 the mean is 3 / 2 = 1.5. When the sum is 0 there is
    // nothing to divide by and the owner stays.
    const BlendRow rows[] = {
        {"equal weights", {1, 1, 1}, {1, 1, 1}, {1, 2, 0}},
        {"one contributing link gives exactly its place", {0, 1, 0}, {1, 1, 1}, {3, 0, 0}},
        {"weights 1 and 3", {1, 1, 0}, {1, 3, 0}, {2.25f, 0, 0}},
        {"a link whose weight is 0 adds nothing", {1, 1, 1}, {1, 1, 0}, {1.5f, 0, 0}},
        {"all weights 0 keep the owner where it is", {1, 1, 1}, {0, 0, 0}, {9, 9, 9}},
    };
    for (const BlendRow& row : rows) {
        // The owner is put back for each row, since the last row expects the starting place and
        // not the previous row's result.
        OBJ_SetPosition(owner, {9, 9, 9}, true, true);
        Links(FLX_Blend, {Make({0, 0, 0}), Make({3, 0, 0}), Make({0, 6, 0})});
        for (int i = 0; i < 3; ++i) {
            flexi.blend.records[size_t(i)].flags = row.flags[i];
            flexi.blend.records[size_t(i)].position = row.weights[i];
        }
        flexi.PostUpdate();
        const Vector3 p = Now(owner).position;
        EXPECT_NEAR(p.x, row.expected.x, 1e-5f) << row.name;
        EXPECT_NEAR(p.y, row.expected.y, 1e-5f) << row.name;
        EXPECT_NEAR(p.z, row.expected.z, 1e-5f) << row.name;
    }
}

// Link a is unturned at scale 0.5, link b is turned a quarter about z at scale 1.5. Equal shares
// give an eighth of a turn and a scale of 1, which must be dropped rather than stored as an
// identity scale.
TEST_F(Flexi, BlendTurnsHalfwayAndDropsAScaleThatAveragesOut) {
    OBJ* a = Make({0, 0, 0});
    OBJ* b = Make({2, 0, 0});
    OBJ_SetRotation(b, AboutZ(float(M_PI / 2)), true, true);
    mth::Matrix4 half = mth::Matrix4::Identity(), grown = mth::Matrix4::Identity();
    for (int k = 0; k < 3; ++k) half.m[k][k] = 0.5f, grown.m[k][k] = 1.5f;
    OBJ_SetScale(a, half, true, true);
    OBJ_SetScale(b, grown, true, true);
    Links(FLX_Blend, {a, b});
    flexi.PostUpdate();
    const mth::Transform& t = Now(owner);
    const Vector3 halfway = AboutZ(float(M_PI / 4)).Row(0);
    EXPECT_NEAR(t.rotation.Row(0).x, halfway.x, 1e-4f);
    EXPECT_NEAR(t.rotation.Row(0).y, halfway.y, 1e-4f);
    EXPECT_FALSE(t.HasScale()) << "0.5 and 1.5 average to no scale";
    // With the look-at flag the result turns its sight towards link 0.
    flexi.flags |= FLX_BlendLookAt;
    flexi.blend.lookAtLink = 0;
    flexi.blend.lookAtMode = 0;
    flexi.blend.records[0].flags = 0;  // the position is link 1's: (2, 0, 0)
    flexi.PostUpdate();
    // The owner sits at (2, 0, 0) and link 0 at the origin, so the sight, which is row 1, points
    // along -x.
    EXPECT_NEAR(Now(owner).rotation.Row(1).x, -1.0f, 1e-4f);
}

TEST_F(Flexi, SnapTakesWhatItsFlagsSay) {
    OBJ* source = Make({1, 2, 3});
    OBJ_SetRotation(source, AboutZ(0.5f), true, true);
    OBJ_SetRotation(owner, AboutZ(-0.25f), true, true);
    Links(FLX_Snap, {source});
    // The offset lies along z and the source is turned about z, so the turn does not change it:
    // the third row expects 9 + 10 = 19.
    flexi.snapOffset = {0, 0, 10};
    struct {
        uint32_t flags;
        Vector3 position;
        float angle;
    } rows[] = {
        {0, {9, 9, 9}, -0.25f},  // no flags: the owner's own transform, unchanged
        {FLX_SnapPosition, {1, 2, 3}, -0.25f},
        {FLX_SnapRotation | FLX_SnapOffset, {9, 9, 19}, 0.5f},
    };
    for (const auto& row : rows) {
        // Position and rotation are both restored, because each row names what its flags must
        // leave alone.
        OBJ_SetPosition(owner, {9, 9, 9}, true, true);
        OBJ_SetRotation(owner, AboutZ(-0.25f), true, true);
        // The low 16 bits keep the modifier's other flags; the row's snap flags replace everything
        // above them, so bits from an earlier row do not linger.
        flexi.flags = (flexi.flags & 0xFFFF) | row.flags;
        flexi.PostUpdate();
        const mth::Transform& t = Now(owner);
        EXPECT_NEAR(t.position.x, row.position.x, 1e-5f) << row.flags;
        EXPECT_NEAR(t.position.z, row.position.z, 1e-5f) << row.flags;
        EXPECT_NEAR(t.rotation.Row(0).y, AboutZ(row.angle).Row(0).y, 1e-5f) << row.flags;
    }
}

TEST_F(Flexi, AimTurnsAnAxisAtTheTargetAndLeavesAZeroDirection) {
    // The target is 5 above the owner in y, so the direction is (0, 1, 0) and the aimed axis
    // should show y = 1, or -1 when the negative axis is aimed.
    OBJ* target = Make({9, 14, 9});
    Links(FLX_Aim, {target});
    flexi.aim.method = 0;
    flexi.aim.axis = 0;  // X at the target, Z kept
    flexi.PostUpdate();
    EXPECT_NEAR(Now(owner).rotation.Row(0).y, 1.0f, 1e-5f);
    EXPECT_NEAR(Now(owner).rotation.Row(2).z, 1.0f, 1e-5f);
    flexi.aim.axis = 3;  // -X at it
    flexi.PostUpdate();
    EXPECT_NEAR(Now(owner).rotation.Row(0).y, -1.0f, 1e-5f);
    // Copied by value, because the next frames could change what Now refers to.
    const mth::Matrix4 before = Now(owner).rotation;
    // With the target on the owner the direction has length 0 and cannot be normalised, so the
    // last rotation has to remain.
    OBJ_SetPosition(target, {9, 9, 9}, true, true);
    flexi.PostUpdate();
    EXPECT_EQ(Now(owner).rotation.Row(0).y, before.Row(0).y) << "no direction: no turn";
    flexi.links[0].object = owner;
    flexi.PostUpdate();  // aiming at itself does nothing
    EXPECT_EQ(Now(owner).rotation.Row(0).y, before.Row(0).y);
}

TEST_F(Flexi, ASnakeWithoutRatesKeepsItsLinksAndOneWithThemFollows) {
    OBJ* links[4] = {nullptr, Make({1, 0, 0}), Make({2, 0, 0}), Make({3, 0, 0})};
    Links(FLX_Snake, {nullptr, links[1], links[2], links[3]});
    flexi.Reinit();
    ASSERT_EQ(flexi.links[0].object, owner) << "the restart anchors it on the owner";
    OBJ_SetPosition(owner, {0, 0, 0}, true, true);
    // The first restart measured link 1 from the owner's old place at (9, 9, 9). Measuring again
    // from the origin makes the links evenly spaced, 1 apart.
    flexi.Reinit();
    EXPECT_NEAR(flexi.snake.rest[2], 1.0f, 1e-6f);
    // All rates 0: each link keeps its direction and length behind the one before.
    for (int f = 0; f < 10; ++f) flexi.PostUpdate();
    EXPECT_NEAR(Now(links[3]).position.x, 3.0f, 1e-5f);
    // The head moves; with turning and length rates the tail follows it.
    flexi.snake.turnRate = 10.0f;
    flexi.snake.lengthRate = 10.0f;
    flexi.snake.lengthScale = 1.0f;
    OBJ_SetPosition(owner, {0, -5, 0}, true, true);
    // Four seconds for the tail to catch up with the head's jump to y = -5.
    for (int f = 0; f < 120; ++f) flexi.PostUpdate();
    for (int i = 1; i < 4; ++i) {
        OBJ* before = i == 1 ? owner : links[i - 1];
        EXPECT_NEAR(mth::MTH_Distance(Now(links[i]).position, Now(before).position), 1.0f, 1e-3f) << "link " << i;
    }
    // The turn stops within the blend's parallel tolerance of the target.
    EXPECT_NEAR(Now(links[3]).position.x, 3.0f, 5e-3f) << "laid along the head's X axis";
    EXPECT_NEAR(Now(links[3]).position.y, -5.0f, 5e-3f);
    // A missing link object stops the whole frame.
    flexi.links[2].object = nullptr;
    OBJ_SetPosition(owner, {0, 5, 0}, true, true);
    flexi.PostUpdate();
    // Link 1 comes before the gap and has its object, yet it must not follow the head to y = 5:
    // the chain moves as a whole or not at all.
    EXPECT_NEAR(Now(links[1]).position.y, -5.0f, 1e-3f);
}

// Three links with different duties share one chain: one springs back, one is fixed and one is
// limited in x. They are children of the owner, so their rest places are relative to it.
TEST_F(Flexi, ASpringChainSettlesAtRestAndKeepsItsLimitsAndFixedLinks) {
    OBJ_SetPosition(owner, {0, 0, 0}, true, true);
    OBJ* free = Make({0, 0, -1});
    OBJ* fixed = Make({0, 0, -2});
    OBJ* limited = Make({1, 0, 0});
    for (OBJ* o : {free, fixed, limited}) ASSERT_TRUE(OBJ_CreateHierarchy(o, owner, owner));
    Links(FLX_Spring, {free, fixed, limited});
    flexi.spring.records[0].gain[0] = flexi.spring.records[0].gain[1] = flexi.spring.records[0].gain[2] = 0.1f;
    flexi.spring.records[1].flags = FLX_SpringFixed;
    flexi.spring.records[2].flags = 0x20;  // x maximum 0.25 from rest, the owner's frame
    flexi.spring.records[2].limit[1] = 0.25f;
    // With no gain along x and no length rate, nothing pulls this link back. The limit alone
    // decides where a push ends: rest 1 plus 0.25 gives 1.25.
    flexi.spring.records[2].gain[0] = 0.0f;
    flexi.spring.records[2].lengthRate = 0.0f;
    // Set before the restart on purpose, so that the check after it can see the force being
    // cleared.
    flexi.SetVector(100, {2, 0, 0});
    flexi.Reinit();
    EXPECT_EQ(flexi.GetVector(100)->x, 0.0f) << "the restart clears the external force";
    // Knocked aside, the free link springs back; the fixed one never moves.
    OBJ_SetPosition(free, {0.5f, 0.3f, -1}, true, true);
    // The stored transform is set to the knocked place too, so the link's record and its object
    // agree when the frames begin.
    flexi.links[0].stored = Now(free);
    for (int f = 0; f < 200; ++f) flexi.PostUpdate();
    EXPECT_NEAR(Now(free).position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(Now(free).position.y, 0.0f, 1e-3f);
    EXPECT_NEAR(Now(free).position.z, -1.0f, 1e-3f);
    EXPECT_EQ(Now(fixed).position.z, -2.0f);
    // A push along x stops at the limit.
    flexi.SetVector(100, {3, 0, 0});
    for (int f = 0; f < 30; ++f) flexi.PostUpdate();
    EXPECT_NEAR(Now(limited).position.x, 1.25f, 1e-4f);
    EXPECT_GT(Now(free).position.x, 0.05f) << "the free link moves with the push, unbounded";
    EXPECT_LT(Now(free).position.x, 0.6f) << "and its spring holds it";
    // A reference that is not an earlier link gives no limits.
    flexi.spring.records[2].reference = 2;
    for (int f = 0; f < 30; ++f) flexi.PostUpdate();
    EXPECT_GT(Now(limited).position.x, 1.3f);
}

// Parameters are addressed by number and checked against the current kind. Both the setters and
// the getters must ignore a wrong kind, the getters answering 0 or null.
TEST_F(Flexi, TypedParametersAnswerOnlyTheirKind) {
    flexi.kind = FLX_Snake;
    // Each id gets its own value, id times 0.5, so a mix-up shows: id 1 holds 0.5, id 6 holds 3
    // and id 9 holds 4.5.
    for (uint32_t id = 1; id <= 9; ++id) flexi.SetFloat(id, float(id) * 0.5f);
    // 0x103 is 259; its low byte is 3.
    flexi.SetInt(10, 0x103);
    EXPECT_EQ(flexi.snake.turnRate, 0.5f);
    EXPECT_EQ(flexi.snake.bendStep, 4.5f);
    EXPECT_EQ(flexi.GetFloat(6), 3.0f);
    EXPECT_EQ(flexi.GetInt(10), 3) << "the low 8 bits";
    EXPECT_EQ(flexi.GetFloat(11), 0.0f);
    flexi.SetVector(100, {1, 1, 1});
    EXPECT_EQ(flexi.GetVector(100), nullptr) << "a snake has no external force";
    // Switching the kind leaves the snake settings in place, which lets the next check see whether
    // the rope's SetFloat wrote into them.
    flexi.kind = FLX_Rope;
    flexi.SetFloat(1, 99.0f);
    EXPECT_EQ(flexi.snake.turnRate, 0.5f) << "SetFloat on a rope changes nothing";
    EXPECT_EQ(flexi.GetFloat(1), 0.0f);
}

TEST_F(Flexi, ACopyKeepsSettingsAndRecordsAndStartsItsRopeStill) {
    Links(FLX_Rope, {owner, Make({1, 0, 0}), Make({2, 0, 0})});
    flexi.rope.segmentLength = 0.75f;
    flexi.rope.velocity.assign(3, {1, 2, 3});
    // The caller owns the clone, hence the unique_ptr. Clone returns a base pointer, and the cast
    // is valid because the source is a FlexiMdf.
    std::unique_ptr<FlexiMdf> rope(static_cast<FlexiMdf*>(flexi.Clone(owner, 0, nullptr)));
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->rope.segmentLength, 0.75f);
    ASSERT_EQ(rope->rope.velocity.size(), 3u);
    // The velocities are sized for the copy's three links but zeroed; the source had 2 here.
    EXPECT_EQ(rope->rope.velocity[2].y, 0.0f);
    EXPECT_EQ(rope->links[2].object, flexi.links[2].object);
    flexi.kind = FLX_Spring;
    // The resize follows the change of kind so that three spring records exist before one is
    // written.
    flexi.ResizeLinks(3);
    flexi.spring.records[1].reference = 0;
    std::unique_ptr<FlexiMdf> spring(static_cast<FlexiMdf*>(flexi.Clone(owner, 0, nullptr)));
    ASSERT_EQ(spring->spring.records.size(), 3u);
    EXPECT_EQ(spring->spring.records[1].reference, 0);
    // Record 1 carries the 0 set above and record 2 the untouched default of -1, so the copy takes
    // records from the source and does not reset them.
    EXPECT_EQ(spring->spring.records[2].reference, -1);
}

}  // namespace
