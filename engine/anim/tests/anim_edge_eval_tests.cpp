// Blend trees of EDGE animations evaluated in scratch memory: single
// leaves, blends against a plain reference, trees deeper than the local
// poses spilling into external storage, joints re-targeted by name hash.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "anim/edge/anim/EdgeAnimEval.h"
#include "anim/tests/edge_test_support.h"
#include "core/math/Quaternion.h"

namespace {

constexpr uint32_t kJoints = 3, kUsers = 2;
constexpr uint32_t kPoseSize = 4 * 48 + 16 + 16 + 16;  // joints + spare, user values, flags, weights
constexpr uint32_t kScratch = 3 * (8192 + 256);

// The character without its level-of-detail record, which would apply to
// every leaf of level 0.
edgeb::Animation Plain() {
    edgeb::Animation a = Character();
    a.lod.clear();
    return a;
}

struct Memory {
    explicit Memory(size_t bytes) : size(bytes) { p.reset(static_cast<uint8_t*>(std::aligned_alloc(16, bytes))); }
    struct Free {
        void operator()(uint8_t* q) const { std::free(q); }
    };
    std::unique_ptr<uint8_t, Free> p;
    size_t size;
};

class EdgeEval : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t j = 0; j < kJoints; ++j) bind[j] = {{0, 0, 0, 1}, {float(j), 0, 0, 0}, {1, 1, 1, 1}};
        skeleton.jointCount = kJoints;
        skeleton.userCount = kUsers;
        skeleton.bindPose = bind;
    }
    // Scratch for three local poses, and external room for `external`.
    bool Init(uint32_t localPoses, uint32_t external) {
        storage = std::make_unique<Memory>(kScratch + localPoses * kPoseSize);
        if (external) {
            spill = std::make_unique<Memory>(EdgeAnim_ExternalStorageSize(1, 1, external * kPoseSize));
            if (!EdgeAnim_InitSharedContext(&shared, 1, 1, external * kPoseSize, spill->p.get())) return false;
        } else {
            EdgeAnim_InitSharedContext(&shared, 0, 0, 0, nullptr);
        }
        return EdgeAnim_InitContext(&context, &shared, 0, storage->p.get(), uint32_t(storage->size), kJoints, kUsers,
                                    8192);
    }
    EdgePoseView Top() {
        EdgePoseView v{};
        EXPECT_TRUE(EdgeAnim_GetPose(&context, 0, v));
        return v;
    }
    EdgeAnimBlendLeaf Leaf(const Aligned& a, float time) {
        return {a.data, a.size, 0, 0, 0, time, 0};
    }
    EdgeAnimJoint bind[kJoints];
    EdgeAnimSkeleton skeleton;
    EdgeAnimSharedContext shared{};
    EdgeAnimContext context;
    std::unique_ptr<Memory> storage, spill;
};

TEST_F(EdgeEval, ALeafAloneIsItsAnimationOverTheBindPose) {
    ASSERT_TRUE(Init(3, 0));
    edgeb::Animation a = Plain();
    a.lists[1].clear();  // joint 2 keeps its bind translation
    a.constants[1].clear();
    a.lists[3].clear();  // user channel 0 is driven by nothing
    a.constants[3].clear();
    Aligned block(edgeb::Build(a));
    struct Row {
        float time;
        float x0, x1;  // translations of joints 0 and 1
    };
    // 30 frames a second: 2.5 frames is 1/12 s; before the start frame 0;
    // past the set its final keys.
    for (const Row& r : {Row{2.5f / 30, 2.5f, 25.0f}, Row{-1.0f, 0.0f, 0.0f}, Row{10.0f, 4.0f, 40.0f}}) {
        const EdgeAnimBlendLeaf leaf = Leaf(block, r.time);
        const char* why = nullptr;
        ASSERT_TRUE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildLeaf | 0, nullptr, 0, &leaf, 1, skeleton, &why)) << why;
        const EdgePoseView p = Top();
        EXPECT_NEAR(p.joints[0].translation[0], r.x0, 1e-4f) << r.time;
        EXPECT_NEAR(p.joints[1].translation[0], r.x1, 1e-4f) << r.time;
        EXPECT_EQ(p.joints[2].translation[0], 2.0f) << "the bind pose";
        EXPECT_EQ(p.user[0], 0.0f);
        EXPECT_TRUE(*p.flags & EDGE_PoseJointWeights) << "the animation has weights";
        ASSERT_TRUE(EdgeAnim_PopPose(&context));
    }
}

// Two leaves blended by factor x: rotations by spherical blend, the rest
// linearly, as a plain reference computes them.
TEST_F(EdgeEval, ABlendOfTwoLeavesMatchesAPlainReference) {
    ASSERT_TRUE(Init(3, 0));
    edgeb::Animation a = Plain();
    a.weights.clear();  // every weight 255
    Aligned block(edgeb::Build(a));
    const EdgeAnimBlendLeaf leaves[2] = {Leaf(block, 0.5f / 30), Leaf(block, 3.5f / 30)};
    for (float x : {0.0f, 0.3f, 1.0f}) {
        const EdgeAnimBlendBranch branch{0, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 1, 0, 0, x, 0};
        ASSERT_TRUE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildBranch | 0, &branch, 1, leaves, 2, skeleton));
        EXPECT_EQ(context.depth, 1u);
        const EdgePoseView p = Top();
        // Joint 1's x: 10 per frame; frames 0.5 and 3.5.
        EXPECT_NEAR(p.joints[1].translation[0], 5.0f + (35.0f - 5.0f) * x, 1e-3f) << x;
        // Joint 0's rotation about Z: 22.5 and 157.5 degrees (halves 11.25 and 78.75).
        const float h0 = 11.25f * 3.14159265f / 180, h1 = 78.75f * 3.14159265f / 180;
        const mth::Quaternion want = mth::MTH_QuatSlerp({0, 0, std::sin(h0), std::cos(h0)},
                                                        {0, 0, std::sin(h1), std::cos(h1)}, x);
        EXPECT_NEAR(p.joints[0].rotation[2], want.z, 2e-3f) << x;
        EXPECT_NEAR(p.joints[0].rotation[3], want.w, 2e-3f) << x;
        EXPECT_EQ(p.jointWeights[1], 255);
        ASSERT_TRUE(EdgeAnim_PopPose(&context));
    }
}

TEST_F(EdgeEval, AZeroWeightPoseGivesWayToTheOther) {
    ASSERT_TRUE(Init(3, 0));
    edgeb::Animation a = Plain();
    a.weights = Bytes(16, 0);  // drives nothing
    Aligned none(edgeb::Build(a));
    a.weights = Bytes(16, 255);
    Aligned full(edgeb::Build(a));
    const EdgeAnimBlendLeaf leaves[2] = {Leaf(none, 2.5f / 30), Leaf(full, 0.5f / 30)};
    for (float x : {0.0f, 0.7f}) {
        const EdgeAnimBlendBranch branch{0, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 1, 0, 0, x, 0};
        ASSERT_TRUE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildBranch | 0, &branch, 1, leaves, 2, skeleton));
        const EdgePoseView p = Top();
        EXPECT_NEAR(p.joints[1].translation[0], 5.0f, 1e-3f) << x;
        EXPECT_EQ(p.jointWeights[1], 255);
        ASSERT_TRUE(EdgeAnim_PopPose(&context));
    }
}

// A right-leaning chain of five leaves needs five poses at once: with three
// local poses it spills into the worker's external storage, and yields what
// a context with room for all gives.
TEST_F(EdgeEval, ATreeDeeperThanTheLocalPosesSpillsAndGivesTheSameResult) {
    edgeb::Animation a = Plain();
    a.weights.clear();
    Aligned block(edgeb::Build(a));
    std::vector<EdgeAnimBlendLeaf> leaves;
    for (int k = 0; k < 5; ++k) leaves.push_back(Leaf(block, (0.3f + 0.7f * float(k)) / 30));
    std::vector<EdgeAnimBlendBranch> branches;
    for (uint16_t k = 0; k < 4; ++k)
        branches.push_back({0, uint16_t(EDGE_ChildLeaf | k),
                            uint16_t(k == 3 ? (EDGE_ChildLeaf | 4) : (EDGE_ChildBranch | (k + 1))), 0, 0,
                            0.25f + 0.1f * k, 0});
    auto run = [&](uint32_t local, uint32_t external) {
        EXPECT_TRUE(Init(local, external));
        const char* why = nullptr;
        const bool ok = EdgeAnim_ProcessBlendTree(&context, EDGE_ChildBranch | 0, branches.data(), 4, leaves.data(), 5,
                                                  skeleton, &why);
        std::vector<uint8_t> out;
        if (ok) {
            const EdgePoseView p = Top();
            out.assign(reinterpret_cast<uint8_t*>(p.joints), reinterpret_cast<uint8_t*>(p.joints) + kPoseSize);
        }
        return out;
    };
    const std::vector<uint8_t> roomy = run(6, 0);
    ASSERT_FALSE(roomy.empty());
    EXPECT_EQ(run(3, 2), roomy);
    EXPECT_TRUE(run(3, 0).empty()) << "without external room the stack is full";
}

// Format 5 re-targets every listed joint by its name hash, found in a
// table of a u32 per joint index the lists use; the joint count at offset
// 14 is no part of the evaluation, and the skeleton's hashes lie on no
// particular boundary.
struct Format5Row {
    const char* name;
    uint16_t storedJointCount;
    size_t skeletonHashShift;  // bytes off a 4-byte boundary
    friend void PrintTo(const Format5Row& r, std::ostream* os) { *os << r.name; }
};
class Format5Retarget : public EdgeEval, public ::testing::WithParamInterface<Format5Row> {};

TEST_P(Format5Retarget, EveryListedJointFindsItsSkeletonJointByHash) {
    ASSERT_TRUE(Init(3, 0));
    uint8_t room[4 * kJoints + 4] = {};
    uint8_t* hashes = room + GetParam().skeletonHashShift;
    for (uint32_t j = 0; j < kJoints; ++j) edgeb::Put32Raw(hashes + 4 * j, 0xA0 + j);
    skeleton.nameHashes = hashes;
    edgeb::Animation a = Plain();
    a.tag = 0x45413035;
    a.jointCount = GetParam().storedJointCount;
    a.nameHashes = {0xA1, 0xFF, 0xA2};  // animation joint 0 is skeleton joint 1; joint 1 is none of them
    Aligned block(edgeb::Build(a));
    const EdgeAnimBlendLeaf leaf = Leaf(block, 2.5f / 30);
    const char* why = nullptr;
    ASSERT_TRUE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildLeaf | 0, nullptr, 0, &leaf, 1, skeleton, &why)) << why;
    const EdgePoseView p = Top();
    EXPECT_NEAR(p.joints[1].translation[0], 2.5f, 1e-4f) << "animation joint 0's track";
    EXPECT_EQ(p.joints[0].translation[0], 0.0f) << "the bind pose";
    EXPECT_NEAR(p.joints[kJoints].translation[0], 25.0f, 1e-4f) << "the spare slot";
    // Animation joint 2, the last the table names: its constants.
    EXPECT_EQ(p.joints[2].translation[0], 5.0f);
    EXPECT_EQ(p.joints[2].translation[2], 7.0f);
    EXPECT_NEAR(p.joints[2].rotation[2], kH, 1e-4f);
    EXPECT_NEAR(p.joints[2].rotation[3], kH, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Rows, Format5Retarget,
                         ::testing::Values(Format5Row{"JointCountAsStored", 3, 0},
                                           Format5Row{"JointCountBelowTheListedJoints", 1, 0},
                                           Format5Row{"NoJointCount", 0, 0},
                                           Format5Row{"JointCountPastTheHeader", 0xFFFF, 0},
                                           Format5Row{"SkeletonHashesOffTheirBoundary", 3, 1},
                                           Format5Row{"SkeletonHashesOnAnOddByte", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A list naming a joint past the room the header block has for hashes
// reads nothing beyond the block: that joint goes to the spare slot.
TEST_F(EdgeEval, AFormat5JointPastTheHashTablesRoomGoesToTheSpareSlot) {
    ASSERT_TRUE(Init(3, 0));
    uint32_t hashes[kJoints] = {0xA0, 0xA1, 0xA2};
    skeleton.nameHashes = reinterpret_cast<const uint8_t*>(hashes);
    edgeb::Animation a = Plain();
    a.tag = 0x45413035;
    a.lists[1] = {40};  // the constant translation, of a joint the table cannot hold
    a.nameHashes = {0xA0, 0xA1, 0xA2};
    Aligned block(edgeb::Build(a));
    const EdgeAnimBlendLeaf leaf = Leaf(block, 2.5f / 30);
    const char* why = nullptr;
    ASSERT_TRUE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildLeaf | 0, nullptr, 0, &leaf, 1, skeleton, &why)) << why;
    const EdgePoseView p = Top();
    EXPECT_EQ(p.joints[2].translation[0], 2.0f) << "the bind pose";
    EXPECT_EQ(p.joints[kJoints].translation[0], 5.0f) << "the spare slot";
}

TEST_F(EdgeEval, BadTreesAndAnimationsStopTheEvaluation) {
    ASSERT_TRUE(Init(3, 0));
    Aligned block(edgeb::Build(Plain()));
    Bytes other = edgeb::Build(Plain());
    other[0] = 0;
    Aligned badTag(other);
    const EdgeAnimBlendLeaf leaves[2] = {Leaf(block, 0), Leaf(badTag, 0)};
    const EdgeAnimBlendBranch loop{0, EDGE_ChildBranch | 0, EDGE_ChildLeaf | 0, 0, 0, 0.5f, 0};
    const EdgeAnimBlendBranch op7{7, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 0, 0, 0, 0.5f, 0};
    struct Row {
        const char* name;
        uint16_t root;
        const EdgeAnimBlendBranch* branch;
    };
    for (const Row& r : {Row{"bothBits", 0xC000, nullptr}, Row{"neitherBit", 0, nullptr},
                         Row{"leafPastTheLeaves", EDGE_ChildLeaf | 2, nullptr},
                         Row{"aLoopOfBranches", EDGE_ChildBranch | 0, &loop},
                         Row{"operationAbove6", EDGE_ChildBranch | 0, &op7}}) {
        Init(3, 0);
        EXPECT_FALSE(EdgeAnim_ProcessBlendTree(&context, r.root, r.branch, r.branch ? 1 : 0, leaves, 1, skeleton))
            << r.name;
    }
    Init(3, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(EdgeAnim_ProcessBlendTree(&context, EDGE_ChildLeaf | 1, nullptr, 0, leaves, 2, skeleton));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "edgeAnim: unexpected animation tag\n");
}

TEST(EdgeQuatSlerp, MatchesTrueSphericalInterpolation) {
    const float a[4] = {0, 0, 0, 1};
    const float h = std::sqrt(0.5f);
    const float b[4] = {h, 0, 0, -h};  // the long way round: taken the short way
    for (float f : {0.0f, 0.25f, 0.5f, 1.0f}) {
        float out[4];
        ANI_QuatSlerp(out, f, a, b);
        const mth::Quaternion want = mth::MTH_QuatSlerp({0, 0, 0, 1}, {-h, 0, 0, h}, f);
        // q0 is the one turned round: the same rotation of the other sign.
        const float dot = out[0] * want.x + out[1] * want.y + out[2] * want.z + out[3] * want.w;
        EXPECT_NEAR(dot, -1.0f, 1e-5f) << f;
    }
}

}  // namespace
