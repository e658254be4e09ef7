// Pose jobs: evaluated joints become bone transforms weighted against the
// bind pose, the palette chains fathers first, and evaluations on several
// threads at once give what one thread gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "anim/PoseJob.h"
#include "anim/tests/edge_test_support.h"

namespace {

constexpr uint32_t kJoints = 3;

struct Rig {
    EdgeAnimJoint bind[kJoints];
    EdgeAnimSkeleton skeleton;
    Rig() {
        for (uint32_t j = 0; j < kJoints; ++j) bind[j] = {{0, 0, 0, 1}, {float(j), 0, 0, 0}, {1, 1, 1, 1}};
        skeleton.jointCount = kJoints;
        skeleton.userCount = 2;
        skeleton.bindPose = bind;
    }
};

struct Scratch {
    Scratch() : p(static_cast<uint8_t*>(std::aligned_alloc(16, ANI_PoseJobScratch))) {}
    ~Scratch() { std::free(p); }
    uint8_t* p;
};

edgeb::Animation Weighted(uint8_t weightOfJoint1) {
    edgeb::Animation a = Character();
    a.lod.clear();
    a.weights = Bytes(16, 255);
    a.weights[1] = weightOfJoint1;
    return a;
}

TEST(PoseJob, JointWeightsBlendFromTheBindPose) {
    struct Row {
        uint8_t weight;
        float x;  // joint 1's translation: bind 1, evaluated 25
    };
    for (const Row& r : {Row{255, 25.0f}, Row{0, 1.0f}, Row{128, 1.0f + 24.0f * 128 / 255}}) {
        Rig rig;
        Aligned block(edgeb::Build(Weighted(r.weight)));
        const EdgeAnimBlendLeaf leaf{block.data, block.size, 0, 0, 0, 2.5f / 30, 0};
        Scratch scratch;
        mth::Transform out[kJoints - 1];
        ASSERT_TRUE(ANI_EvaluatePose(rig.skeleton, nullptr, 0, &leaf, 1, scratch.p, ANI_PoseJobScratch, out));
        EXPECT_NEAR(out[0].position.x, r.x, 1e-4f) << int(r.weight);
        if (r.weight == 0) {
            mth::Transform bind;
            ANI_JointToTransform(rig.bind[1], bind);
            EXPECT_EQ(std::memcmp(&bind, &out[0], sizeof bind), 0) << "exactly the bind-pose transform";
        }
    }
}

TEST(PoseJob, ASkeletonOfOneBoneGetsNoTransform) {
    Rig rig;
    rig.skeleton.jointCount = 1;
    edgeb::Animation a = Weighted(255);
    for (auto& l : a.lists) l.clear();
    for (auto& c : a.constants) c.clear();
    a.frameSets.clear();
    Aligned block(edgeb::Build(a));
    const EdgeAnimBlendLeaf leaf{block.data, block.size, 0, 0, 0, 0, 0};
    Scratch scratch;
    mth::Transform sentinel;
    sentinel.position = {9, 9, 9};
    ASSERT_TRUE(ANI_EvaluatePose(rig.skeleton, nullptr, 0, &leaf, 1, scratch.p, ANI_PoseJobScratch, &sentinel));
    EXPECT_EQ(sentinel.position.x, 9);
}

TEST(PoseJob, AScaleWithinAThousandthOfOneKeepsTheRotation) {
    struct Row {
        float sx, sz;
        bool scaled;
    };
    for (const Row& r : {Row{1.0005f, 0.9995f, false}, Row{1.002f, 1.0f, true}}) {
        const float h = std::sqrt(0.5f);
        const EdgeAnimJoint j{{0, 0, h, h}, {1, 2, 3, 0}, {r.sx, 1, r.sz, 1}};
        mth::Transform t;
        ANI_JointToTransform(j, t);
        EXPECT_EQ(t.scaled == t.rotation, !r.scaled) << r.sx;
        EXPECT_NEAR(t.scaled.m[0][1], t.rotation.m[0][1] * (r.scaled ? r.sx : 1.0f), 1e-6f);
        EXPECT_EQ(t.position.z, 3);
        EXPECT_EQ(t.flags, 0u);
    }
}

TEST(PoseJob, ThePaletteChainsFathersAndIgnoresOnesThatDoNotPrecede) {
    mth::Transform locals[4];
    for (int i = 0; i < 4; ++i) {
        mth::MTH_TransformSetIdentity(locals[i]);
        locals[i].position = {1, float(i), 0};
    }
    struct Row {
        int32_t fathers[4];
        float x3;  // bone 3's model x
    };
    for (const Row& r : {Row{{-1, -1, 1, 2}, 3.0f}, Row{{-1, -1, 3, 2}, 2.0f}, Row{{-1, 7, -5, -1}, 1.0f}}) {
        mth::Matrix4 palette[4];
        palette[0] = mth::Matrix4::Identity();
        ANI_LocalToModel(locals, r.fathers, 4, palette);
        EXPECT_NEAR(palette[3].Translation().x, r.x3, 1e-6f);
        EXPECT_EQ(palette[3].m[3][3], 1.0f);
    }
}

// Every thread evaluates its own skeleton in its own scratch memory.
TEST(PoseJob, EvaluationsOnManyThreadsMatchOneThread) {
    Aligned block(edgeb::Build(Weighted(200)));
    auto evaluate = [&block](float time, mth::Transform* out) {
        Rig rig;
        const EdgeAnimBlendLeaf leaves[2] = {{block.data, block.size, 0, 0, 0, time, 0},
                                             {block.data, block.size, 0, 0, 0, time * 0.5f, 0}};
        const EdgeAnimBlendBranch branch{0, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 1, 0, 0, 0.4f, 0};
        Scratch scratch;
        return ANI_EvaluatePose(rig.skeleton, &branch, 1, leaves, 2, scratch.p, ANI_PoseJobScratch, out);
    };
    constexpr int kThreads = 8;
    std::vector<std::vector<mth::Transform>> single(kThreads, std::vector<mth::Transform>(kJoints - 1));
    std::vector<std::vector<mth::Transform>> many = single;
    for (int k = 0; k < kThreads; ++k) ASSERT_TRUE(evaluate(0.01f * float(k), single[size_t(k)].data()));
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] { evaluate(0.01f * float(k), many[size_t(k)].data()); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k)
        EXPECT_EQ(std::memcmp(single[size_t(k)].data(), many[size_t(k)].data(), sizeof(mth::Transform) * (kJoints - 1)), 0)
            << k;
}

}  // namespace
