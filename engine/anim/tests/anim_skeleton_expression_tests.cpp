// Expression poses blended onto a skeleton's bones.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "anim/animation/SkeletonExpressions.h"
#include "anim/tests/transform_test_support.h"
#include "core/math/Matrix4.h"
#include "world/Skeleton.h"

namespace {

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;


// Only the vector is filled in and flag 0x01 marks it as present; the matrix stays as the record's
// construction leaves it.
SKL_MatrixSetRecord Move(uint16_t channel, Vector3 v) {
    SKL_MatrixSetRecord r;
    r.id = channel;
    r.flags = 0x01;
    r.vector[0] = v.x, r.vector[1] = v.y, r.vector[2] = v.z;
    return r;
}

// The counterpart of Move: flag 0x02 goes with the matrix, and the vector is left unset.
SKL_MatrixSetRecord Turn(uint16_t channel, float degrees) {
    SKL_MatrixSetRecord r;
    r.id = channel;
    r.flags = 0x02;
    r.matrix = TurnZ(degrees);
    return r;
}

// Bones 0 to 2 on channels 0 to 2; bone 2 takes no expressions. Bone 1
// rests at (10, 0, 0) turned 90 degrees, so an offset shows whether it is
// applied before the rest transform. Every bone starts away from its rest.
struct Rig {
    // Declared before the skeleton that points at it, so it is destroyed after it.
    SKL_Data data;
    SKL skeleton;
    Rig() {
        data.bones.resize(3);
        for (uint32_t i = 0; i < 3; ++i) {
            data.bones[i].channel = i;
            // Pose 0 also moves channel 2, so leaving this flag off bone 2 is what keeps it still.
            data.bones[i].wordA = i == 2 ? 0x01 : 0x01 | SKL_BoneTakesExpressions;
        }
        data.parents = {-1, 0, 0};
        data.channelCount = 3;
        data.channelMap = {0, 1, 2};
        data.localBind = {Placed({}, 0), Placed({10, 0, 0}, 90), Placed({}, 0)};
        data.globalBind = data.localBind;
        data.hasMatrixSets = true;
        data.matrixSets = {
            {Move(1, {2, 0, 0}), Move(2, {5, 0, 0})},  // pose 0
            {Move(1, {4, 0, 0})},                      // pose 1
            {Turn(1, 90)},                             // pose 2
            {Move(9, {1, 1, 1})},                      // pose 3: a channel the map lacks
        };
        skeleton.data = &data;
        // Has to follow the filling of the data: this creates the expression table, as
        // hasMatrixSets is true, and copies the rest transforms into the locals. The loop below
        // then overwrites those locals; run earlier, its values would be lost.
        SKL_CopyDataArrays(&skeleton);
        for (Transform& t : skeleton.locals) t = Placed({7, 7, 7}, 0);
        // Starts as valid so that a test can see whether a call cleared it.
        skeleton.globalsValid = 1;
    }
    // The data is a member of the rig, not the skeleton's own, so it is detached before the
    // skeleton is destroyed.
    ~Rig() { skeleton.data = nullptr; }
};

void ExpectSame(const Transform& t, const Transform& want) {
    EXPECT_NEAR(t.position.x, want.position.x, 1e-4f);
    EXPECT_NEAR(t.position.y, want.position.y, 1e-4f);
    EXPECT_NEAR(t.position.z, want.position.z, 1e-4f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(t.rotation.m[i][j], want.rotation.m[i][j], 1e-4f) << i << j;
            // The scaled matrix is compared with the wanted rotation, so this helper only fits
            // transforms without scaling.
            EXPECT_NEAR(t.scaled.m[i][j], want.rotation.m[i][j], 1e-4f) << i << j;
        }
}

struct ApplyRow {
    const char* name;
    std::vector<int32_t> ids;
    std::vector<float> weights;
    float strength;
    std::optional<Transform> bone1;  // none: left where it was
};

class ApplyExpressions : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(ApplyExpressions, BlendsThePosesOntoTheBonesThatTakeThem) {
    const ApplyRow& row = GetParam();
    Rig rig;
    ASSERT_NE(rig.skeleton.expressions, nullptr);
    SKL_ExpressionTableSet(&rig.skeleton, row.ids.data(), row.weights.data(), uint32_t(row.ids.size()));
    SKL_ExpressionStrengthSet(&rig.skeleton, row.strength);
    SKL_ApplyExpressions(&rig.skeleton);
    const Transform away = Placed({7, 7, 7}, 0);
    ExpectSame(rig.skeleton.locals[1], row.bone1.value_or(away));
    // The globals become stale only when a bone was written. Strength 0 counts as a write, because
    // bone 1 moves from (7, 7, 7) back to its rest.
    EXPECT_EQ(rig.skeleton.globalsValid, row.bone1 ? 0u : 1u);
    // Bone 2 takes no expressions, bone 0 is named by no pose.
    ExpectSame(rig.skeleton.locals[2], away);
    ExpectSame(rig.skeleton.locals[0], away);
}

// Offsets are scaled first, then turned by the rest. WeightTimesStrength: 0.5 * 0.5 * 4 = 1 along
// x, which the 90 degree rest turns into y, giving (10, 1, 0). HalfATurnBeforeTheRest: 0.5 * 90 =
// 45, plus the rest's 90, gives 135. In EmptySlotBetween the empty slot's weight of 1 stays out of
// the mean, or y would be 2 instead of 4.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApplyExpressions,
    ::testing::Values(
        ApplyRow{"NothingChosen", {}, {}, 1.0f, std::nullopt},
        // strength 0: the named bone goes back to its rest transform
        ApplyRow{"StrengthZeroIsTheRest", {0}, {1}, 0.0f, Placed({10, 0, 0}, 90)},
        // two poses moving bone 1 by 2 and 4: the mean, turned by the rest
        ApplyRow{"TwoPosesGiveTheirMean", {0, 1}, {1, 1}, 1.0f, Placed({10, 3, 0}, 90)},
        ApplyRow{"WeightTimesStrength", {1}, {0.5f}, 0.5f, Placed({10, 1, 0}, 90)},
        ApplyRow{"HalfATurnBeforeTheRest", {2}, {0.5f}, 1.0f, Placed({10, 0, 0}, 135)},
        ApplyRow{"PoseIndexPastThePoses", {4}, {1}, 1.0f, std::nullopt},
        ApplyRow{"NegativePoseIndex", {-5}, {1}, 1.0f, std::nullopt},
        ApplyRow{"ChannelPastTheMap", {3}, {1}, 1.0f, std::nullopt},
        // slot order does not matter, an empty slot between is passed over
        ApplyRow{"EmptySlotBetween", {-1, 1}, {1, 1}, 1.0f, Placed({10, 4, 0}, 90)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpressionTable, SetCopiesItsSlotsAndCountsUpToTheLastInUse) {
    Rig rig;
    SKL_ExpressionTable& t = *rig.skeleton.expressions;
    EXPECT_EQ(t.count, 0u);
    // An id of -1 marks an empty slot.
    EXPECT_EQ(t.ids[127], -1);
    const int32_t far[] = {-1, -1, -1, -1, -1, 2};
    const float farWeights[] = {0, 0, 0, 0, 0, 0.5f};
    SKL_ExpressionTableSet(&rig.skeleton, far, farWeights, 6);
    // The count is the last used slot plus one, so the five empty slots before it are included.
    EXPECT_EQ(t.count, 6u);
    // Slots from the count on keep their values.
    const int32_t near[] = {1, -1};
    const float nearWeights[] = {1, 0};
    SKL_ExpressionTableSet(&rig.skeleton, near, nearWeights, 2);
    // Only slots 0 and 1 were written. Slot 5 is still in use, so the count stays 6 rather than
    // dropping to 1.
    EXPECT_EQ(t.count, 6u);
    EXPECT_EQ(t.ids[5], 2);
    EXPECT_FLOAT_EQ(t.weights[5], 0.5f);
    // Made nonzero first, so the check after the reset proves that the strength is cleared too.
    SKL_ExpressionStrengthSet(&rig.skeleton, 1.0f);
    SKL_ExpressionTableReset(&rig.skeleton);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.ids[0], -1);
    EXPECT_EQ(t.ids[5], -1);
    EXPECT_FLOAT_EQ(t.strength, 0.0f);
}

TEST(ExpressionTable, ASkeletonWithoutPosesHasNoTableAndIgnoresExpressions) {
    Rig rig;
    // The pose list itself stays filled; the flag alone decides, and it must be cleared before the
    // arrays are copied.
    rig.data.hasMatrixSets = false;
    SKL bare;
    bare.data = &rig.data;
    SKL_CopyDataArrays(&bare);
    EXPECT_EQ(bare.expressions, nullptr);
    const int32_t ids[] = {0};
    const float weights[] = {1};
    SKL_ExpressionTableSet(&bare, ids, weights, 1);
    SKL_ExpressionStrengthSet(&bare, 1.0f);
    SKL_ApplyExpressions(&bare);
    ExpectSame(bare.locals[1], Placed({10, 0, 0}, 90));  // its copied rest, untouched
    bare.data = nullptr;
}

TEST(ChannelLocalTransform, SetsTheChannelsBoneAndNothingForAChannelItLacks) {
    Rig rig;
    // Channel 3 is the first one past the three-entry map, so nothing is written and the globals
    // stay valid.
    SKL_SetChannelLocalTransform(&rig.skeleton, 3, Placed({1, 2, 3}, 0));
    EXPECT_EQ(rig.skeleton.globalsValid, 1u);
    // Bone 2 refuses expressions, yet a direct set still reaches it.
    SKL_SetChannelLocalTransform(&rig.skeleton, 2, Placed({1, 2, 3}, 45));
    ExpectSame(rig.skeleton.locals[2], Placed({1, 2, 3}, 45));
    EXPECT_EQ(rig.skeleton.globalsValid, 0u);
}

}  // namespace
