// Animation costs against plain loops doing the same arithmetic:
// - 200 track-list instances of 60 looping rotation tracks stepped one
//   frame (each step interpolates one rotation onto an object), against
//   12,000 MTH_QuatSlerp calls;
// - a 100-joint EDGE animation decoded at random times, and a 4-leaf blend
//   tree of it, against sampling the same joints from uncompressed keys
//   (slerp and lerp), four times and blended for the tree; both sides end
//   with joints (rotation, translation), the EDGE side also with scales,
//   and the ...ToTransforms variant adds the pose job's transforms;
// - 64 bones' local-to-model palette against 64 chained MTH_Matrix4Mul.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "anim/animation/PoseJob.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "anim/edge/anim/EdgeAnimEval.h"
#include "anim/tests/edge_test_support.h"
#include "anim/tests/track_test_support.h"
#include "core/math/Matrix4.h"
#include "core/math/Quaternion.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "world/Object.h"

namespace {

// Times animation work next to plain arithmetic on matching inputs: stepping tracks against slerp
// calls, decoding and blending a packed animation against sampling its uncompressed keys, and
// building a palette against chained matrix products. Turn makes the rotations for the first two
// groups. Keys holds the key values, Packed turns them into an animation, and EdgeSetup owns both
// forms along with the scratch memory and the sample times, so either side of a comparison sees
// the same data. ChainLocals does the same job for the matrix pair. All of this is built before
// the timed loops.
constexpr int kInstances = 200;
constexpr int kTracks = 60;
constexpr int kJoints = 100;
constexpr int kSets = 4;
constexpr int kIntra = 15;                   // a set spans kIntra + 1 frames
// 4 * 16 = 64, so there are 65 keys per joint, counting both ends.
constexpr int kFrames = kSets * (kIntra + 1);  // keys 0 .. kFrames
constexpr float kRate = 30.0f;

// Unit quaternion for a turn of angle radians about x (0), y (1) or z (any other axis), built from
// the half angle; angle 0 gives {0, 0, 0, 1}.
mth::Quaternion Turn(float angle, int axis) {
    const float s = std::sin(angle / 2), c = std::cos(angle / 2);
    mth::Quaternion q{0, 0, 0, c};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// ---- track advance ----

struct TrackWorld {
    // Resource services come up before the kernel, and the objects after both. An early return
    // leaves ok false, which the benchmark checks before it steps anything.
    TrackWorld() {
        if (!ENG_CreateResourceServices() || !ENG_SetupKernel()) return;
        std::vector<ANI_Track> tracks;
        for (int t = 0; t < kTracks; ++t) {
            tracks.push_back(Track(ANI_KindRotation, {0, 10, 20, 30}, ANI_TrackAutoStart | ANI_TrackLoops));
            // Fills one event for each of the four values listed above. Event n of track t is a
            // turn of 0.3 * (n + t) radians, so neighbours are 0.3 apart: track 5 turns about z by
            // 1.5, 1.8, 2.1 and 2.4.
            for (uint32_t n = 0; n < 4; ++n) {
                const mth::Quaternion q = Turn(0.3f * float(n + t), t % 3);
                auto* e = ANI_TrackGetRecord<ANI_RotationEvent>(&tracks.back(), n);
                e->q[0] = q.x, e->q[1] = q.y, e->q[2] = q.z, e->q[3] = q.w;
            }
        }
        list = std::make_unique<List>(std::move(tracks));
        for (int i = 0; i < kInstances; ++i) {
            OBJ* o = OBJ_Create();
            if (!o || !OBJ_InitEmpty(o, 0)) return;
            objects.push_back(o);
            instances.emplace_back();
        }
        // Runs as a second loop so that the instances vector has its final size before addresses
        // into it are handed out; a later emplace_back could move the elements.
        for (int i = 0; i < kInstances; ++i) {
            ANI_TrackListInstanceInit(&instances[size_t(i)], list.get(), nullptr);
            ANI_TrackListInstanceBind(objects[size_t(i)], &instances[size_t(i)], list.get(), false);
        }
        ok = true;
    }
    // Undoes the setup in reverse: the instances are freed while their list still exists, the
    // objects go before the kernel, and the resource services go last.
    ~TrackWorld() {
        for (size_t i = 0; i < instances.size(); ++i) ANI_TrackListInstanceFree(&instances[i], list.get());
        instances.clear();
        for (OBJ* o : objects) OBJ_Destroy(o, false, true);
        list.reset();
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
    }
    bool ok = false;
    std::unique_ptr<List> list;
    std::vector<OBJ*> objects;
    std::vector<ANI_TrackListInstance> instances;
};

void BM_TrackAdvance200x60(benchmark::State& state) {
    TrackWorld w;
    if (!w.ok) return state.SkipWithError("no kernel");
    // Playback state carries over between iterations, so successive iterations step successive
    // frames; the tracks are created looping so that a long run does not reach their end.
    for (auto _ : state)
        for (ANI_TrackListInstance& in : w.instances)
            ANI_TrackListAdvance(w.list.get(), &in, 1.0f / 30.0f, 0, nullptr, nullptr);
    // One item is one track stepped, 200 * 60 = 12000 per iteration, which makes the rate
    // comparable with BM_QuatSlerp12000.
    state.SetItemsProcessed(state.iterations() * kInstances * kTracks);
}
BENCHMARK(BM_TrackAdvance200x60)->Unit(benchmark::kMicrosecond);

void BM_QuatSlerp12000(benchmark::State& state) {
    std::vector<mth::Quaternion> a, b;
    // Pair i equals events 0 and 1 of track i in TrackWorld, so the slerps cover the same 0.3
    // radian arcs.
    for (int i = 0; i < kTracks; ++i) {
        a.push_back(Turn(0.3f * float(i), i % 3));
        b.push_back(Turn(0.3f * float(i + 1), i % 3));
    }
    std::vector<mth::Quaternion> out(static_cast<size_t>(kTracks));
    float u = 0.1f;
    for (auto _ : state) {
        // The same 60 outputs are overwritten 200 times, so this side works on a small set of
        // memory compared with 200 separate objects.
        for (int k = 0; k < kInstances; ++k)
            for (int i = 0; i < kTracks; ++i) out[size_t(i)] = mth::MTH_QuatSlerp(a[size_t(i)], b[size_t(i)], u);
        // Moves the factor between 0.1 and about 0.9, so that no iteration repeats the inputs of
        // the one before it.
        u = u > 0.9f ? 0.1f : u + 0.01f;
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the results as read, so the stores into out cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kTracks);
}
BENCHMARK(BM_QuatSlerp12000)->Unit(benchmark::kMicrosecond);

// ---- EDGE decode and blend trees ----

// Uncompressed keys of every joint at every frame, and the same keys
// packed into an animation of four frame sets with a key at every inner
// frame.
struct Keys {
    // Frame by frame, with the joints of a frame adjacent: frame 2, joint 5 is element 205. Q and
    // T do no range check, so f must stay within 0 to kFrames.
    std::vector<mth::Quaternion> q;  // [frame * kJoints + joint]
    std::vector<mth::Vector3> t;
    Keys() {
        for (int f = 0; f <= kFrames; ++f)
            for (int j = 0; j < kJoints; ++j) {
                // Each frame adds 0.05 radians and 0.1 along y, so no two neighbouring keys of a
                // joint are equal and every interpolation has something to do.
                q.push_back(Turn(0.05f * float(f) + 0.01f * float(j), j % 3));
                t.push_back({float(j), 0.1f * float(f), 0.0f});
            }
    }
    const mth::Quaternion& Q(int f, int j) const { return q[size_t(f * kJoints + j)]; }
    const mth::Vector3& T(int f, int j) const { return t[size_t(f * kJoints + j)]; }
};

Bytes RotationBytes(const mth::Quaternion& q) { return Rotation(q.x, q.y, q.z, q.w); }

// Splits the keys into frame sets that carry their first and last key whole, with the frames
// between them in the inner streams. Stream 0 holds rotations and stream 1 translations
// throughout.
edgeb::Animation Packed(const Keys& k) {
    edgeb::Animation a;
    a.sampleRate = kRate;
    a.jointCount = kJoints;
    // Both lists name every joint in ascending order, the same order in which the loops below
    // append the values.
    for (uint16_t j = 0; j < kJoints; ++j) {
        a.lists[4].push_back(j);
        a.lists[5].push_back(j);
    }
    for (int s = 0; s < kSets; ++s) {
        edgeb::FrameSet f;
        f.firstFrame = uint16_t(s * (kIntra + 1));
        f.intraFrames = kIntra;
        // Sets start at frames 0, 16, 32 and 48, and each ends on the frame where the next one
        // starts. The last ends on 64, which exists because Keys fills frames up to and including
        // kFrames.
        const int first = f.firstFrame, last = first + kIntra + 1;
        for (int j = 0; j < kJoints; ++j) {
            edgeb::Append(f.initial[0], RotationBytes(k.Q(first, j)));
            edgeb::Append(f.initial[1], F32s({k.T(first, j).x, k.T(first, j).y, k.T(first, j).z}));
            edgeb::Append(f.finals[0], RotationBytes(k.Q(last, j)));
            edgeb::Append(f.finals[1], F32s({k.T(last, j).x, k.T(last, j).y, k.T(last, j).z}));
        }
        // The order is stream, then joint, then frame, so the 15 inner keys of a joint lie
        // together. One mask bit goes with each key, and all are true because none is left out: 2
        // * 100 * 15 = 3000 bits per set. The mask and the streams have to be appended in step.
        for (int g = 0; g < 2; ++g)
            for (int j = 0; j < kJoints; ++j)
                for (int i = 1; i <= kIntra; ++i) {
                    f.maskBits.push_back(true);
                    const int frame = first + i;
                    if (g == 0)
                        edgeb::Append(f.inner[0], RotationBytes(k.Q(frame, j)));
                    else
                        edgeb::Append(f.inner[1], F32s({k.T(frame, j).x, k.T(frame, j).y, k.T(frame, j).z}));
                }
        a.frameSets.push_back(f);
    }
    return a;
}

struct EdgeSetup {
    EdgeSetup() : block(edgeb::Build(Packed(keys))) {
        for (int j = 0; j < kJoints; ++j) bind.push_back({{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}});
        skeleton.jointCount = kJoints;
        // The skeleton points into bind's storage, so bind must not grow after this line.
        skeleton.bindPose = bind.data();
        std::mt19937 rng(5);
        // Times stay below 63 / 30 = 2.1 seconds, inside the last set and one frame short of its
        // end, so there is a following key to interpolate towards.
        std::uniform_real_distribution<float> time(0.0f, float(kFrames - 1) / kRate);
        // The count is a power of two because the benchmarks wrap their index with & 255. The
        // fixed seed makes every EdgeSetup hold the same times, so the packed and uncompressed
        // sides sample the same moments.
        for (int i = 0; i < 256; ++i) times.push_back(time(rng));
        scratch.reset(static_cast<uint8_t*>(std::aligned_alloc(16, ANI_PoseJobScratch)));
        out.resize(kJoints);
    }
    // Leaves differ only in their time; they all refer to the one block owned here, so the setup
    // has to outlive them.
    EdgeAnimBlendLeaf Leaf(float t) const {
        EdgeAnimBlendLeaf l{};
        l.animation = block.data;
        l.blockSize = block.size;
        l.headerSize = 0;
        l.time = t;
        return l;
    }
    // The scratch comes from std::aligned_alloc, which must be paired with std::free and not with
    // delete.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // Has to stay ahead of block: members are initialised in declaration order, and block is built
    // from keys.
    Keys keys;
    Aligned block;
    std::vector<EdgeAnimJoint> bind;
    EdgeAnimSkeleton skeleton;
    std::vector<float> times;
    std::unique_ptr<uint8_t, Free> scratch;
    std::vector<mth::Transform> out;
};

// Writes kJoints rotations and translations for one moment, interpolating between the two keys
// around it; time must not be negative.
void SampleKeys(const Keys& k, float time, mth::Quaternion* q, mth::Vector3* t) {
    const float x = time * kRate;
    // At time 1.05, x is 31.5, giving f = 31 and u = 0.5. The clamp to frame 63 keeps f + 1 inside
    // the keys: at x = 64 it gives f = 63 and u = 1, which is the last key itself.
    const int f = std::min(int(x), kFrames - 1);
    const float u = x - float(f);
    for (int j = 0; j < kJoints; ++j) {
        q[j] = mth::MTH_QuatSlerp(k.Q(f, j), k.Q(f + 1, j), u);
        const mth::Vector3& a = k.T(f, j);
        const mth::Vector3& b = k.T(f + 1, j);
        t[j] = {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
    }
}

// The tree evaluated into the pose on top of the context's stack, as the
// pose job does before it turns joints into transforms.
bool EvaluateJoints(EdgeSetup& e, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                    const EdgeAnimBlendLeaf* leaves, uint32_t leafCount) {
    // The context is set up again on each call over the same scratch memory, so no pose is carried
    // over from the previous iteration, and the setup is part of the measured time.
    EdgeAnimContext c;
    if (!EdgeAnim_InitContext(&c, nullptr, 0, e.scratch.get(), ANI_PoseJobScratch, e.skeleton.jointCount,
                              e.skeleton.userCount, 8192))
        return false;
    // The root is entry 0 of one of the two arrays: leaf 0 when there are no branches, otherwise
    // branch 0.
    const uint16_t root = branchCount > 0 ? EDGE_ChildBranch : EDGE_ChildLeaf;
    if (!EdgeAnim_ProcessBlendTree(&c, root, branches, branchCount, leaves, leafCount, e.skeleton)) return false;
    EdgePoseView pose;
    if (!EdgeAnim_GetPose(&c, 0, pose)) return false;
    benchmark::DoNotOptimize(pose.joints);
    return true;
}

void BM_EdgeDecode100Joints(benchmark::State& state) {
    EdgeSetup e;
    size_t i = 0;
    for (auto _ : state) {
        const EdgeAnimBlendLeaf leaf = e.Leaf(e.times[i++ & 255]);
        // A refusal ends the run with an error, so a decode that stops early is not reported as a
        // fast one.
        if (!EvaluateJoints(e, nullptr, 0, &leaf, 1)) return state.SkipWithError("the animation was refused");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EdgeDecode100Joints)->Unit(benchmark::kMicrosecond);

void BM_EdgeDecode100JointsToTransforms(benchmark::State& state) {
    EdgeSetup e;
    size_t i = 0;
    for (auto _ : state) {
        const EdgeAnimBlendLeaf leaf = e.Leaf(e.times[i++ & 255]);
        // Works from the scratch block directly, without the context EvaluateJoints sets up, and
        // writes one transform per joint into out, which EdgeSetup has already sized.
        if (!ANI_EvaluatePose(e.skeleton, nullptr, 0, &leaf, 1, e.scratch.get(), ANI_PoseJobScratch, e.out.data()))
            return state.SkipWithError("the animation was refused");
        benchmark::DoNotOptimize(e.out.data());
    }
}
BENCHMARK(BM_EdgeDecode100JointsToTransforms)->Unit(benchmark::kMicrosecond);

void BM_UncompressedSample100Joints(benchmark::State& state) {
    // Only keys and times are read here; using the full setup gives the same time sequence as the
    // decode benchmarks.
    EdgeSetup e;
    std::vector<mth::Quaternion> q(kJoints);
    std::vector<mth::Vector3> t(kJoints);
    size_t i = 0;
    for (auto _ : state) {
        SampleKeys(e.keys, e.times[i++ & 255], q.data(), t.data());
        benchmark::DoNotOptimize(q.data());
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_UncompressedSample100Joints)->Unit(benchmark::kMicrosecond);

// ((a blend b) blend (c blend d)): three blend branches over four leaves.
void BM_EdgeBlendTree4Leaves(benchmark::State& state) {
    EdgeSetup e;
    // A child is a kind flag combined with an index. Branch 0 joins branches 1 and 2 at 0.5,
    // branch 1 joins leaves 0 and 1 at 0.3, and branch 2 joins leaves 2 and 3 at 0.7.
    // BM_UncompressedTree4Leaves repeats these weights by hand, so change both together.
    const EdgeAnimBlendBranch branches[3] = {
        {0, uint16_t(EDGE_ChildBranch | 1), uint16_t(EDGE_ChildBranch | 2), 0, 0, 0.5f, 0},
        {0, uint16_t(EDGE_ChildLeaf | 0), uint16_t(EDGE_ChildLeaf | 1), 0, 0, 0.3f, 0},
        {0, uint16_t(EDGE_ChildLeaf | 2), uint16_t(EDGE_ChildLeaf | 3), 0, 0, 0.7f, 0},
    };
    size_t i = 0;
    for (auto _ : state) {
        EdgeAnimBlendLeaf leaves[4];
        // Takes four successive times per iteration, so the 256 times give 64 different trees
        // before they repeat.
        for (auto& l : leaves) l = e.Leaf(e.times[i++ & 255]);
        if (!EvaluateJoints(e, branches, 3, leaves, 4)) return state.SkipWithError("the tree was refused");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EdgeBlendTree4Leaves)->Unit(benchmark::kMicrosecond);

void BM_UncompressedTree4Leaves(benchmark::State& state) {
    EdgeSetup e;
    std::vector<mth::Quaternion> q(4 * kJoints);
    std::vector<mth::Vector3> t(4 * kJoints);
    size_t i = 0;
    // Blends the second pose into the first in place, so the result replaces the first operand.
    auto blend = [](mth::Quaternion* qa, mth::Vector3* ta, const mth::Quaternion* qb, const mth::Vector3* tb,
                    float f) {
        for (int j = 0; j < kJoints; ++j) {
            qa[j] = mth::MTH_QuatSlerp(qa[j], qb[j], f);
            ta[j] = {ta[j].x + (tb[j].x - ta[j].x) * f, ta[j].y + (tb[j].y - ta[j].y) * f,
                     ta[j].z + (tb[j].z - ta[j].z) * f};
        }
    };
    for (auto _ : state) {
        // The four poses lie one after another, with pose l starting at element l * kJoints.
        for (int l = 0; l < 4; ++l) SampleKeys(e.keys, e.times[i++ & 255], &q[size_t(l * kJoints)], &t[size_t(l * kJoints)]);
        // Both leaf pairs must be blended before the last step, which reads their results from
        // poses 0 and 2 and leaves the final pose in pose 0.
        blend(&q[0], &t[0], &q[kJoints], &t[kJoints], 0.3f);
        blend(&q[2 * kJoints], &t[2 * kJoints], &q[3 * kJoints], &t[3 * kJoints], 0.7f);
        blend(&q[0], &t[0], &q[2 * kJoints], &t[2 * kJoints], 0.5f);
        benchmark::DoNotOptimize(q.data());
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_UncompressedTree4Leaves)->Unit(benchmark::kMicrosecond);

// ---- local to model ----

constexpr uint32_t kBones = 64;

std::vector<mth::Transform> ChainLocals() {
    std::vector<mth::Transform> locals(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        mth::MTH_TransformSetIdentity(locals[i]);
        mth::MTH_Matrix4FromAxisAngle(locals[i].rotation, {0, 0, 1}, 0.01f * float(i));
        // These bones have no scaling, so the scaled matrix is simply the rotation.
        locals[i].scaled = locals[i].rotation;
        locals[i].position = {0.1f, 0.2f * float(i % 3), 0.0f};
    }
    return locals;
}

void BM_LocalToModel64(benchmark::State& state) {
    const std::vector<mth::Transform> locals = ChainLocals();
    std::vector<int32_t> fathers(kBones);
    // Makes one unbroken chain: bone 0 has father -1, meaning none, and each other bone follows
    // the one before it, so fathers come before their children and every result depends on the
    // last.
    for (uint32_t i = 0; i < kBones; ++i) fathers[i] = int32_t(i) - 1;
    std::vector<mth::Matrix4> palette(kBones);
    for (auto _ : state) {
        ANI_LocalToModel(locals.data(), fathers.data(), kBones, palette.data());
        benchmark::DoNotOptimize(palette.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LocalToModel64)->Unit(benchmark::kNanosecond);

void BM_Matrix4MulChain64(benchmark::State& state) {
    const std::vector<mth::Transform> locals = ChainLocals();
    std::vector<mth::Matrix4> m(kBones), out(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        // Folds each transform into a single matrix, with the position in row 3, ahead of the
        // timed loop, so that only the products are measured.
        m[i] = locals[i].scaled;
        m[i].m[3][0] = locals[i].position.x;
        m[i].m[3][1] = locals[i].position.y;
        m[i].m[3][2] = locals[i].position.z;
    }
    for (auto _ : state) {
        // Bone 0 has no father and is copied, which leaves 63 products, each needing the previous
        // result.
        out[0] = m[0];
        for (uint32_t i = 1; i < kBones; ++i) mth::MTH_Matrix4Mul(out[i], m[i], out[i - 1]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Matrix4MulChain64)->Unit(benchmark::kNanosecond);

}  // namespace

// Defines main, which runs every benchmark registered in the program, including those from other
// source files linked into it; a program can have only one.
BENCHMARK_MAIN();
