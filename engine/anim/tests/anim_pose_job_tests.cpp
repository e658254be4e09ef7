// Pose jobs: evaluated joints become bone transforms weighted against the
// bind pose, the palette chains fathers first, and evaluations on several
// threads at once give what one thread gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "anim/actions/DataTree.h"
#include "anim/actions/TrackPlayer.h"
#include "anim/animation/PoseJob.h"
#include "anim/tests/track_test_support.h"
#include "anim/tests/edge_test_support.h"
#include "core/ByteOrder.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/math/Quaternion.h"
#include "world/Skeleton.h"

namespace {

constexpr uint32_t kJoints = 3;

// A skeleton of three joints resting at x = 0, 1 and 2 without rotation or scaling. The skeleton
// points into the struct's own bind array, so a copied Rig would still refer to the original's
// joints.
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

// Working memory on a 16-byte boundary for one evaluation at a time. It owns a raw pointer and
// frees it, so it must not be copied.
struct Scratch {
    Scratch() : p(static_cast<uint8_t*>(std::aligned_alloc(16, ANI_PoseJobScratch))) {}
    ~Scratch() { std::free(p); }
    uint8_t* p;
};

// The weight table holds 16 bytes, one per joint. 255 takes the animation's value in full and 0
// keeps the bind pose; joint 1 alone gets the weight under test.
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
    // For weight 128 the expected x is 1 + 24 * 128 / 255, about 13.05: the distance from bind 1
    // to evaluated 25, scaled by the weight.
    for (const Row& r : {Row{255, 25.0f}, Row{0, 1.0f}, Row{128, 1.0f + 24.0f * 128 / 255}}) {
        Rig rig;
        Aligned block(edgeb::Build(Weighted(r.weight)));
        const EdgeAnimBlendLeaf leaf{block.data, block.size, 0, 0, 0, 2.5f / 30, 0};
        Scratch scratch;
        // The root gets no output, so there is one transform fewer than there are joints and
        // out[0] belongs to joint 1.
        mth::Transform out[kJoints - 1];
        ASSERT_TRUE(ANI_EvaluatePose(rig.skeleton, nullptr, 0, &leaf, 1, scratch.p, ANI_PoseJobScratch, out));
        EXPECT_NEAR(out[0].position.x, r.x, 1e-4f) << int(r.weight);
        // A weight of zero must give the bind transform bit for bit, which a nearly equal blend
        // result would not satisfy.
        if (r.weight == 0) {
            mth::Transform bind;
            ANI_JointToTransform(rig.bind[1], bind);
            EXPECT_EQ(std::memcmp(&bind, &out[0], sizeof bind), 0) << "exactly the bind-pose transform";
        }
    }
}

// One joint means zero outputs, because the root is left to the caller. The sentinel stands where
// a first transform would go and must keep its 9.
TEST(PoseJob, ASkeletonOfOneBoneGetsNoTransform) {
    Rig rig;
    rig.skeleton.jointCount = 1;
    edgeb::Animation a = Weighted(255);
    // Joint lists, constants and frame sets are emptied, so the animation names no joint that this
    // skeleton lacks.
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
    // Both scales of the first row differ from 1 by 0.0005 and count as unscaled; 1.002 is 0.002
    // away and counts as scaled.
    for (const Row& r : {Row{1.0005f, 0.9995f, false}, Row{1.002f, 1.0f, true}}) {
        // With z and w both at the square root of one half, the quaternion is a quarter turn about
        // z. That puts the full length of row 0 into element [0][1], where the scale is easy to
        // read.
        const float h = std::sqrt(0.5f);
        const EdgeAnimJoint j{{0, 0, h, h}, {1, 2, 3, 0}, {r.sx, 1, r.sz, 1}};
        mth::Transform t;
        ANI_JointToTransform(j, t);
        // Exact equality is intended: within the tolerance the scaled matrix is the rotation
        // itself, not a product that comes close.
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
        // Each bone moves 1 along x, so a bone's model x counts the links of its chain, itself
        // included.
        locals[i].position = {1, float(i), 0};
    }
    struct Row {
        int32_t fathers[4];
        float x3;  // bone 3's model x
    };
    // In the first row bone 3 follows 2 and 2 follows 1, which gives 3. In the second row bone 2
    // names bone 3, which comes later, so that link is ignored and bone 3 gets 2. In the third row
    // bone 3 has no father and stays at 1; the fathers 7 and -5 lie outside the table.
    for (const Row& r : {Row{{-1, -1, 1, 2}, 3.0f}, Row{{-1, -1, 3, 2}, 2.0f}, Row{{-1, 7, -5, -1}, 1.0f}}) {
        mth::Matrix4 palette[4];
        // The caller provides the root's matrix; the function is given the palette with entry 0
        // already filled.
        palette[0] = mth::Matrix4::Identity();
        ANI_LocalToModel(locals, r.fathers, 4, palette);
        EXPECT_NEAR(palette[3].Translation().x, r.x3, 1e-6f);
        EXPECT_EQ(palette[3].m[3][3], 1.0f);
    }
}

// Every thread evaluates its own skeleton in its own scratch memory.
TEST(PoseJob, EvaluationsOnManyThreadsMatchOneThread) {
    Aligned block(edgeb::Build(Weighted(200)));
    // The animation block is shared by all calls and only read. The skeleton and the scratch are
    // locals, so two calls running at once write to no common memory except what the caller passes
    // as output.
    auto evaluate = [&block](float time, mth::Transform* out) {
        Rig rig;
        const EdgeAnimBlendLeaf leaves[2] = {{block.data, block.size, 0, 0, 0, time, 0},
                                             {block.data, block.size, 0, 0, 0, time * 0.5f, 0}};
        // The branch has two leaves as its children, marked by EDGE_ChildLeaf with the leaf's
        // index in the low bits, and blends them at 0.4.
        const EdgeAnimBlendBranch branch{0, EDGE_ChildLeaf | 0, EDGE_ChildLeaf | 1, 0, 0, 0.4f, 0};
        Scratch scratch;
        return ANI_EvaluatePose(rig.skeleton, &branch, 1, leaves, 2, scratch.p, ANI_PoseJobScratch, out);
    };
    constexpr int kThreads = 8;
    std::vector<std::vector<mth::Transform>> single(kThreads, std::vector<mth::Transform>(kJoints - 1));
    // Copied for its shape before any results exist. Each thread then writes into a vector that is
    // already sized, and none of them reallocates.
    std::vector<std::vector<mth::Transform>> many = single;
    for (int k = 0; k < kThreads; ++k) ASSERT_TRUE(evaluate(0.01f * float(k), single[size_t(k)].data()));
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] { evaluate(0.01f * float(k), many[size_t(k)].data()); });
    // All threads must have ended before their results are read. The comparison below is by bytes,
    // so even a difference in the last bit would count.
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k)
        EXPECT_EQ(std::memcmp(single[size_t(k)].data(), many[size_t(k)].data(), sizeof(mth::Transform) * (kJoints - 1)), 0)
            << k;
}

// The EDGE skeleton of the rig above, byte by byte: joint j rests at x = j.
edgeb::Skeleton EdgeSkeleton(uint32_t joints = kJoints) {
    edgeb::Skeleton k;
    // Twelve floats per joint: rotation quaternion, translation, then scale, each four wide. This
    // matches the joints that Rig sets up.
    for (uint32_t j = 0; j < joints; ++j) k.joints.push_back({0, 0, 0, 1, float(j), 0, 0, 0, 1, 1, 1, 1});
    for (uint32_t j = 0; j < joints; ++j) k.hashes.push_back(0x1000 + j);
    k.userCount = 2;
    k.userFlags = {1, 2};
    return k;
}

// One change to a valid skeleton block and whether the view should still accept it. The damage is
// a plain function pointer, so the lambdas in the table cannot capture anything.
struct EdgeSkeletonRow {
    const char* name;
    void (*damage)(Bytes& b);
    bool accepted;
    bool packed = false;  // the hashes and flags right behind the pose, off the 16-byte grid
};
class EdgeSkeletonBlocks : public ::testing::TestWithParam<EdgeSkeletonRow> {};

TEST_P(EdgeSkeletonBlocks, AreReadOnlyWhenEveryPartLiesInside) {
    edgeb::Skeleton k = EdgeSkeleton();
    k.packed = GetParam().packed;
    Bytes b = edgeb::BuildSkeleton(k);
    GetParam().damage(b);
    Aligned block(b);
    EdgeAnimSkeleton view;
    ASSERT_EQ(ANI_EdgeSkeletonView(block.data, block.size, view), GetParam().accepted);
    // A refused block leaves nothing to look at, so the view is not read further.
    if (!GetParam().accepted) return;
    EXPECT_EQ(view.jointCount, kJoints);
    EXPECT_EQ(view.userCount, 2u);
    EXPECT_EQ(view.bindPose[2].translation[0], 2.0f);
    // Hashes and flags are optional: a block with both offsets set to 0 is accepted, and the view
    // then has null pointers for them.
    if (view.nameHashes) {
        // The hash table is addressed in bytes, so + 4 is the second hash. Reading it through the
        // byte-order helper works in the packed rows too, where the table is off the 16-byte grid.
        EXPECT_EQ(LE_ReadU32(view.nameHashes + 4), 0x1001u);
        EXPECT_EQ(LE_ReadU32(view.nameHashes + 4 * (kJoints - 1)), 0x1000u + kJoints - 1);
    }
    if (view.userFlags) {
        EXPECT_EQ(view.userFlags[0], 1u);
        EXPECT_EQ(view.userFlags[1], 2u);
    }
}

// The patches hit the block size at 4, the joint count at 16, the user count at 18 and the offsets
// of bind pose, hashes and flags at 24, 32 and 44. Offsets count from their own field: -40 at 24
// lands at -16, on the grid but before the block, and 24 + 4 lands at 52, inside but off the grid.
// An offset of 0 means the part is absent, which is allowed for hashes and flags but not for the
// bind pose.
INSTANTIATE_TEST_SUITE_P(
    Rows, EdgeSkeletonBlocks,
    ::testing::Values(
        EdgeSkeletonRow{"Whole", [](Bytes&) {}, true},
        EdgeSkeletonRow{"NoHashesNorFlags", [](Bytes& b) { edgeb::Put32(b, 32, 0), edgeb::Put32(b, 44, 0); }, true},
        EdgeSkeletonRow{"ShorterThanItsHeader", [](Bytes& b) { b.resize(40); }, false},
        EdgeSkeletonRow{"ClaimsMoreThanItHolds", [](Bytes& b) { edgeb::Put32(b, 4, uint32_t(b.size() + 16)); }, false},
        EdgeSkeletonRow{"NoBindPose", [](Bytes& b) { edgeb::Put32(b, 24, 0); }, false},
        EdgeSkeletonRow{"MoreJointsThanTheBindPoseHolds", [](Bytes& b) { edgeb::Put16(b, 16, 200); }, false},
        EdgeSkeletonRow{"FlagsPastTheEnd", [](Bytes& b) { edgeb::Put16(b, 18, 0xFFFF); }, false},
        EdgeSkeletonRow{"BindPoseBeforeTheBlock", [](Bytes& b) { edgeb::Put32(b, 24, uint32_t(-40)); }, false},
        EdgeSkeletonRow{"BindPoseOffTheGrid", [](Bytes& b) { edgeb::Put32(b, 24, 24 + 4); }, false},
        EdgeSkeletonRow{"HashesAndFlagsOffTheGrid", [](Bytes&) {}, true, true},
        EdgeSkeletonRow{"PackedHashesPastTheEnd", [](Bytes& b) { edgeb::Put32(b, 32, edgeb::Get32(b, 32) + 16); }, false,
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// A skeleton component of `bones` bones carrying that EDGE skeleton.
struct SkeletonRig {
    SKL_Data data;
    // Points to the data member beside it, so a rig must stay where it was built; tests that need
    // many hold them through unique_ptr.
    SKL skeleton;
    SkeletonRig(uint32_t bones, uint32_t joints, bool packed = false) {
        data.bones.resize(bones);
        data.parents.assign(bones, -1);
        data.localBind.resize(bones);
        for (mth::Transform& t : data.localBind) {
            mth::MTH_TransformSetIdentity(t);
            // Differs from the EDGE skeleton's rest at x = j, so a bone still at -1 was not
            // written by a job.
            t.position = {-1, -1, -1};
        }
        data.globalBind = data.localBind;
        edgeb::Skeleton k = EdgeSkeleton(joints);
        k.packed = packed;
        data.extra = edgeb::BuildSkeleton(k);
        data.hasExtra = true;
        skeleton.data = &data;
        // Comes last because it copies the bind arrays filled above into the skeleton's own
        // arrays, which jobs then write to.
        SKL_CopyDataArrays(&skeleton);
    }
    ~SkeletonRig() {
        // A job may still be writing to this skeleton, so it has to be cancelled before the arrays
        // go away. The data pointer is cleared next because the data is a member of this rig and
        // not the skeleton's to release.
        SKL_CancelPoseJob(&skeleton);
        skeleton.data = nullptr;
    }
};

// Jobs of many skeletons on the workers, each submitted twice (the second
// waits for the first), give what one thread's evaluation gives.
TEST(PoseJob, SubmittedJobsOfManySkeletonsMatchOneThreadsEvaluation) {
    Aligned block(edgeb::Build(Weighted(200)));
    Rig reference;
    constexpr uint32_t kSkeletons = 12;
    std::vector<std::unique_ptr<SkeletonRig>> rigs;
    for (uint32_t k = 0; k < kSkeletons; ++k) rigs.push_back(std::make_unique<SkeletonRig>(kJoints, kJoints));
    for (uint32_t k = 0; k < kSkeletons; ++k) {
        SKL& s = rigs[k]->skeleton;
        ASSERT_TRUE(ANI_SkeletonHasEdge(&s));
        // Set by hand to show that submitting a job marks the global transforms as out of date.
        s.globalsValid = 1;
        // The first job evaluates time 0.02 for all skeletons. Its result must not survive, since
        // the comparison below uses the time of the second job.
        ASSERT_NE(ANI_EdgeSubmitJob(&s, block.data, block.size, 0.02f), nullptr);
        ASSERT_NE(ANI_EdgeSubmitJob(&s, block.data, block.size, 0.01f * float(k)), nullptr);
        EXPECT_EQ(s.globalsValid, 0u);
    }
    for (uint32_t k = 0; k < kSkeletons; ++k) {
        SKL& s = rigs[k]->skeleton;
        // The locals belong to the job until this returns; reading them earlier would race with
        // the worker.
        SKL_WaitPoseJob(&s);
        EXPECT_EQ(s.poseJob->status.load(std::memory_order_acquire), 1u);
        const EdgeAnimBlendLeaf leaf{block.data, block.size, 0, 0, 0, 0.01f * float(k), 0};
        Scratch scratch;
        mth::Transform want[kJoints - 1];
        ASSERT_TRUE(ANI_EvaluatePose(reference.skeleton, nullptr, 0, &leaf, 1, scratch.p, ANI_PoseJobScratch, want));
        // The output starts at bone 1, so want[0] is compared with locals[1].
        EXPECT_EQ(std::memcmp(&s.locals[1], want, sizeof want), 0) << k;
        EXPECT_EQ(s.locals[0].position.x, -1.0f) << "the root is the caller's";
    }
}

TEST(PoseJob, NoJobWithoutAnEdgeSkeletonOrWithMoreJointsThanBones) {
    Aligned block(edgeb::Build(Weighted(255)));
    struct Row {
        uint32_t bones, joints;
        bool edge, submitted;
        bool packed = false;  // hashes and flags off the 16-byte grid, as the format allows
    };
    // Three bones without an EDGE skeleton and two bones for three joints are refused. Five bones
    // for three joints are accepted and leave bones 3 and 4 alone; one bone for one joint is
    // accepted and writes nothing. The last row has its hashes and flags off the grid.
    for (const Row& r : {Row{kJoints, kJoints, false, false}, Row{kJoints - 1, kJoints, true, false},
                         Row{kJoints + 2, kJoints, true, true}, Row{1, 1, true, true},
                         Row{kJoints, kJoints, true, true, true}}) {
        SkeletonRig rig(r.bones, r.joints, r.packed);
        // The bytes of the EDGE skeleton stay in place in every row; the flag alone decides
        // whether they count.
        rig.data.hasExtra = r.edge;
        EXPECT_EQ(ANI_SkeletonHasEdge(&rig.skeleton), r.submitted) << r.bones;
        EXPECT_EQ(ANI_EdgeSubmitJob(&rig.skeleton, block.data, block.size, 0.0f) != nullptr, r.submitted) << r.bones;
        // Also called when the submission was refused and there is no job, in which case it has
        // nothing to wait for.
        SKL_WaitPoseJob(&rig.skeleton);
        // A refused submission leaves every bone; a job writes the joints
        // but the root, not the bones past them (none for one bone).
        for (uint32_t b = 0; b < r.bones; ++b) {
            if (!r.submitted || b == 0 || b >= r.joints) {
                EXPECT_EQ(rig.skeleton.locals[b].position.x, -1.0f) << r.bones << " " << b;
            }
        }
    }
}

// The runner has a storage entry for each engine worker; an entry is a
// job's alone from its claim to its release.
TEST(PoseJob, TheRunnerHasAnEntryPerWorkerAndHandsEachOutOnce) {
    ANI_EdgeJobRunner* runner = ANI_GetEdgeJobRunner();
    ASSERT_NE(runner, nullptr);
    // The runner is created once and shared, so a second call returns the same one until it is
    // destroyed.
    EXPECT_EQ(ANI_GetEdgeJobRunner(), runner);
    ANI_PoseSharedContext& shared = *runner->context;
    for (uint32_t i = 0; i < EDGE_MaxWorkers; ++i) {
        const bool worker = i < JOB_EngineWorkers;
        EXPECT_EQ(shared.edge.poseCache[i].size, worker ? ANI_PoseStoragePerWorker : 0u) << i;
        // The storage is one allocation cut into equal slices, so entry i starts at i *
        // ANI_PoseStoragePerWorker. Entries past the engine's workers have no storage and a size
        // of 0.
        EXPECT_EQ(shared.edge.poseCache[i].storage, worker ? runner->storage + i * ANI_PoseStoragePerWorker : nullptr)
            << i;
    }
    const uint32_t a = shared.Claim(), b = shared.Claim();
    EXPECT_NE(a, b);
    EXPECT_LT(std::max(a, b), JOB_EngineWorkers);
    EXPECT_EQ(shared.Claim(), ANI_NoPoseEntry) << "both are taken";
    shared.Release(a);
    // The other entry is still taken, so the one just released is the only one that can be handed
    // out.
    EXPECT_EQ(shared.Claim(), a);
    shared.Release(a);
    shared.Release(b);
    // Both entries are given back first. The reference to the shared context ends with the runner
    // and is not used after this.
    ANI_EdgeJobRunnerDestroy();
    ANI_EdgeJobRunner* again = ANI_GetEdgeJobRunner();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->context->claimed.load(), 0u);
}

// A chain of blends needs a pose per leaf at once; with many joints the
// scratch holds five, so eight spill into the storage of the worker's
// entry. Jobs of many skeletons run two at a time on the workers and give
// what one evaluation with room for every pose gives; a chain past the
// storage too is refused and leaves the bones.
TEST(PoseJob, DeepTreesSpillIntoStorageOfTheirOwn) {
    constexpr uint32_t kBig = 250, kSkeletons = 8;
    edgeb::Animation a = Weighted(255);
    // The table from Weighted covers 16 joints and this skeleton has 250, so the animation goes
    // without weights.
    a.weights.clear();
    Aligned block(edgeb::Build(a));
    // A chain in which branch k blends leaf k with branch k + 1, and the last branch blends the
    // two leaves that remain. Eight leaves need seven branches, and branch 6 joins leaves 6 and 7.
    // No blend can finish before the ones further down, so all poses are alive at once.
    struct Tree {
        std::vector<EdgeAnimBlendLeaf> leaves;
        std::vector<EdgeAnimBlendBranch> branches;
        Tree(const Aligned& anim, uint32_t count, float start) {
            for (uint32_t k = 0; k < count; ++k)
                leaves.push_back({anim.data, anim.size, 0, 0, 0, (start + 0.7f * float(k)) / 30, 0});
            // Adding 1 on the left instead of subtracting from count keeps the test right for a
            // count of 0, where count - 1 would wrap around.
            for (uint16_t k = 0; uint32_t(k) + 1 < count; ++k)
                branches.push_back({0, uint16_t(EDGE_ChildLeaf | k),
                                    uint16_t(uint32_t(k) + 2 == count ? (EDGE_ChildLeaf | (k + 1)) : (EDGE_ChildBranch | (k + 1))),
                                    0, 0, 0.25f + 0.05f * k, 0});
        }
    };
    std::vector<std::unique_ptr<SkeletonRig>> rigs;
    std::vector<Tree> trees;
    for (uint32_t k = 0; k < kSkeletons; ++k) {
        rigs.push_back(std::make_unique<SkeletonRig>(kBig, kBig));
        // Skeleton 0 gets the tree of twenty that must fail; the others get eight leaves each,
        // with start times that differ so that mixed-up results would show.
        trees.emplace_back(block, k == 0 ? 20 : 8, 0.1f * float(k));
    }
    // The submission is accepted even for the tree of twenty. That it does not fit comes out when
    // its job runs, and shows in bones that have not moved.
    for (uint32_t k = 0; k < kSkeletons; ++k)
        ASSERT_NE(ANI_EdgeSubmitBlendTree(&rigs[k]->skeleton, trees[k].branches.data(),
                                          uint32_t(trees[k].branches.size()), trees[k].leaves.data(),
                                          uint32_t(trees[k].leaves.size())),
                  nullptr);
    for (uint32_t k = 0; k < kSkeletons; ++k) SKL_WaitPoseJob(&rigs[k]->skeleton);
    EdgeAnimSkeleton view;
    // All the rigs carry the same EDGE skeleton, so one view over the bytes of rig 0 serves every
    // comparison.
    ASSERT_TRUE(ANI_EdgeSkeletonView(rigs[0]->data.extra.data(), uint32_t(rigs[0]->data.extra.size()), view));
    constexpr uint32_t kRoomy = 0x40000;
    struct Big {
        Big() : p(static_cast<uint8_t*>(std::aligned_alloc(16, kRoomy))) {}
        ~Big() { std::free(p); }
        uint8_t* p;
    } roomy;
    Scratch small;
    std::vector<mth::Transform> want(kBig - 1);
    // Shows that the case is a real one: with the job's scratch size and no further storage the
    // evaluation fails, so the jobs that succeeded must have used the storage.
    EXPECT_FALSE(ANI_EvaluatePose(view, trees[1].branches.data(), 7, trees[1].leaves.data(), 8, small.p,
                                  ANI_PoseJobScratch, want.data()))
        << "eight poses do not fit in the scratch alone";
    // Starts at 1 because skeleton 0 has no valid pose to compare.
    for (uint32_t k = 1; k < kSkeletons; ++k) {
        ASSERT_TRUE(ANI_EvaluatePose(view, trees[k].branches.data(), 7, trees[k].leaves.data(), 8, roomy.p, kRoomy,
                                     want.data()));
        EXPECT_EQ(std::memcmp(&rigs[k]->skeleton.locals[1], want.data(), sizeof(mth::Transform) * want.size()), 0)
            << k;
    }
    EXPECT_EQ(rigs[0]->skeleton.locals[1].position.x, -1.0f) << "twenty poses fit nowhere";
}

// Reloading the rest pose while a job runs would be overwritten by it (and
// race with it): the reload waits for the job first.
TEST(PoseJob, ReloadingTheLocalsWaitsForThePendingJob) {
    Aligned block(edgeb::Build(Weighted(255)));
    SkeletonRig rig(kJoints, kJoints);
    // Whether the job is still running at the reload depends on timing, so the sequence is
    // repeated.
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(ANI_EdgeSubmitJob(&rig.skeleton, block.data, block.size, 0.01f * float(i)), nullptr);
        SKL_ReloadLocals(&rig.skeleton);
        // If the reload had not waited, a job still running could write its pose over the rest
        // values; waiting again gives such a write time to show before the check.
        SKL_WaitPoseJob(&rig.skeleton);
        EXPECT_EQ(rig.skeleton.locals[1].position.x, -1.0f) << i;
    }
}

// A list's own tracks holding the keys its EDGE block evaluates to at
// time 0 on bones 1 and 2.
std::vector<ANI_Track> TracksOfTheBlock(const Aligned& block) {
    Rig reference;
    const EdgeAnimBlendLeaf leaf{block.data, block.size, 0, 0, 0, 0.0f, 0};
    Scratch scratch;
    mth::Transform want[kJoints - 1];
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(ANI_EvaluatePose(reference.skeleton, nullptr, 0, &leaf, 1, scratch.p, ANI_PoseJobScratch, want));
    std::vector<ANI_Track> tracks;
    for (uint8_t j = 1; j < kJoints; ++j) {
        const mth::Transform& t = want[j - 1];
        tracks.push_back(Track(ANI_KindPosition, {0}, 0, j));
        // The record pointer is used up before the next push_back, which may move the tracks.
        float* v = ANI_TrackGetRecord<ANI_PositionEvent>(&tracks.back(), 0)->v;
        v[0] = t.position.x, v[1] = t.position.y, v[2] = t.position.z;
        tracks.push_back(Track(ANI_KindRotation, {0}, 0, j));
        const mth::Quaternion q = mth::MTH_QuatFromMatrix(t.rotation);
        float* r = ANI_TrackGetRecord<ANI_RotationEvent>(&tracks.back(), 0)->q;
        r[0] = q.x, r[1] = q.y, r[2] = q.z, r[3] = q.w;
        tracks.push_back(Track(ANI_KindScale, {0}, 0, j));
        float* sc = ANI_TrackGetRecord<ANI_ScaleEvent>(&tracks.back(), 0)->s;
        // The scale matrix: the scaled rotation turned back by the rotation.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                float sum = 0;
                // Indexing the rotation as [b][k] multiplies by its transpose, which for a pure
                // rotation is its inverse. What remains is the scale on its own, stored row by row
                // as nine floats.
                for (int k = 0; k < 3; ++k) sum += t.scaled.m[a][k] * t.rotation.m[b][k];
                sc[a * 3 + b] = sum;
            }
    }
    return tracks;
}

// Compares from joint 1 on, because jobs leave the root to the caller. Both arrays need room for
// all the joints, root included.
void ExpectSamePoses(const mth::Transform* a, const mth::Transform* b, float tolerance) {
    for (uint32_t j = 1; j < kJoints; ++j) {
        EXPECT_NEAR(a[j].position.x, b[j].position.x, tolerance) << j;
        EXPECT_NEAR(a[j].position.y, b[j].position.y, tolerance) << j;
        EXPECT_NEAR(a[j].position.z, b[j].position.z, tolerance) << j;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[j].rotation.m[r][c], b[j].rotation.m[r][c], tolerance) << j;
                EXPECT_NEAR(a[j].scaled.m[r][c], b[j].scaled.m[r][c], tolerance) << j;
            }
    }
}

// The track player's two ways to a pose agree: a list with an EDGE block
// on an EDGE skeleton goes through a pose job, the same list without the
// block through its own tracks, which hold the keys the block evaluates to.
TEST(PoseJob, TheTrackPlayersEdgePathGivesTheCpuPathsPose) {
    constexpr float kTolerance = 1e-4f;  // a quaternion's trip through a matrix
    Aligned block(edgeb::Build(Weighted(255)));
    List list(TracksOfTheBlock(block));
    mth::Transform poses[2][kJoints];
    for (int path = 0; path < 2; ++path) {
        SkeletonRig rig(kJoints, kJoints);
        ASSERT_TRUE(ANI_SkeletonHasEdge(&rig.skeleton));
        rig.data.channelMap = {0, 1, 2};  // track bone bytes name the bones
        rig.data.parents = rig.skeleton.parents = {-1, 0, 1};  // a chain under the root
        // The same list serves both paths: with the block set the player submits a job, and
        // without it the player falls back to the tracks.
        list.edgeAnimation = path == 0 ? block.data : nullptr;
        list.edgeAnimationSize = path == 0 ? block.size : 0;
        const ANI_TrackList* slot = nullptr;
        ANI_TrackListInstance instance{};
        ACT_BindTrackList(nullptr, &list, &slot, &instance, nullptr);
        ACT_TrackPlayer player;
        player.SetSkeleton(&rig.skeleton);
        player.Bind(&list, &instance);
        player.Apply(0);
        // Needed before the locals are read on the EDGE path; the track path has no job to wait
        // for.
        SKL_WaitPoseJob(&rig.skeleton);
        EXPECT_EQ(rig.skeleton.poseJob != nullptr, path == 0) << "only the EDGE path submits a job";
        // Copied out because the rig ends with this pass of the loop, while the comparison comes
        // after both.
        for (uint32_t j = 0; j < kJoints; ++j) poses[path][j] = rig.skeleton.locals[j];
        ANI_TrackListInstanceFree(&instance, &list);
    }
    list.edgeAnimation = nullptr;
    ExpectSamePoses(poses[0], poses[1], kTolerance);
}

// A tree's frame written two ways: a mix of two animations as blend-tree
// records for the EDGE evaluator, and, without EDGE blocks, the nodes'
// own software pose. Rotations agree; translations and scales blend alike.
TEST(PoseJob, ATreesBlendTreeGivesTheSoftwarePose) {
    constexpr float kTolerance = 1e-4f;
    edgeb::Animation other = Weighted(255);
    // The second animation differs from the first in joint 2, so a mix that ignored one of its
    // inputs would give a visibly different pose.
    other.constants[1] = F32s({1, 2, 3});  // joint 2 held elsewhere
    other.constants[2] = F32s({4, 4, 4});
    Aligned blocks[2] = {Aligned(edgeb::Build(Weighted(255))), Aligned(edgeb::Build(other))};
    List lists[2] = {List(TracksOfTheBlock(blocks[0])), List(TracksOfTheBlock(blocks[1]))};
    mth::Transform poses[2][kJoints];
    for (int path = 0; path < 2; ++path) {
        SkeletonRig rig(kJoints, kJoints);
        rig.data.channelMap = {0, 1, 2};
        rig.data.parents = rig.skeleton.parents = {-1, 0, 1};
        for (int k = 0; k < 2; ++k) {
            lists[k].edgeAnimation = path == 0 ? blocks[k].data : nullptr;
            lists[k].edgeAnimationSize = path == 0 ? blocks[k].size : 0;
        }
        DataTree t;
        t.SetSkeleton(&rig.skeleton, true);
        auto* mix = static_cast<MixNode*>(t.CreateNode(DTK_Mix, 0));
        AnimNode* anims[2];
        for (int k = 0; k < 2; ++k) {
            // Passing the id of the mix makes both animation nodes its children, in the order of
            // its weights.
            anims[k] = static_cast<AnimNode*>(t.CreateNode(DTK_Anim, mix->id));
            anims[k]->SetAnimation(&lists[k], -1, -1);
        }
        mix->weights = {3, 1};
        // The weights were written directly, so the node has to be told that the sum it keeps no
        // longer matches. 3 and 1 then count as 0.75 and 0.25.
        mix->flags |= DTN_TotalsStale;
        t.Prepare();
        t.Update(0.0f, 0);
        t.BuildBlendTree();
        EXPECT_EQ(t.leaves.size(), path == 0 ? 2u : 0u) << "the blend tree is built only over EDGE blocks";
        t.ApplyPose();
        SKL_WaitPoseJob(&rig.skeleton);
        for (uint32_t j = 0; j < kJoints; ++j) poses[path][j] = rig.skeleton.locals[j];
        // The lists are the test's: unbound here rather than released.
        for (AnimNode* a : anims) {
            // The instance is freed while the node still names its list, which the call needs.
            // Clearing the pointer afterwards keeps the tree's Clear from finding a list that the
            // test owns.
            ANI_TrackListInstanceFree(&a->instance, a->trackList);
            a->trackList = nullptr;
        }
        t.Clear();
    }
    ExpectSamePoses(poses[0], poses[1], kTolerance);
    // Works out to 4. The two paths could agree and still both ignore the weights, so one value is
    // checked against a number computed by hand.
    EXPECT_NEAR(poses[1][2].position.x, 0.75f * 5 + 0.25f * 1, kTolerance) << "the weights count";
    for (List& l : lists) l.edgeAnimation = nullptr;
}

}  // namespace
