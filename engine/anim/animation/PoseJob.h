#pragma once

// What a pose job does with a skeleton: the blend tree evaluated in the
// job's scratch memory and turned into the local transforms of bones 1 on,
// and the local-to-model matrices of the bone palette. Pure functions of
// their buffers, so that any worker may run them.

#include <atomic>
#include <cstdint>

#include "anim/edge/anim/EdgeAnimEval.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

class SKL;
struct JobRecord;
struct JobRunRecord;
struct ANI_PoseJobHooks;

constexpr uint32_t ANI_PoseJobScratch = 0x18000;
// External pose storage of each engine job worker.
constexpr uint32_t ANI_PoseStoragePerWorker = 0x20000;
constexpr uint32_t ANI_NoPoseEntry = ~0u;

// The pose storage every evaluation job sees: one entry per engine worker.
// A running job holds an entry of its own (claimed, then given back), so
// two evaluations at the same time never spill into the same storage.
struct ANI_PoseSharedContext {
    EdgeAnimSharedContext edge;
    std::atomic<uint32_t> claimed{0};
    // A free entry with storage, now the caller's; ANI_NoPoseEntry when
    // every one is taken.
    uint32_t Claim();
    void Release(uint32_t entry);
};

// The program's one runner of pose jobs: the shared context and the
// storage block its entries point into.
struct ANI_EdgeJobRunner {
    ANI_PoseSharedContext* context = nullptr;
    uint8_t* storage = nullptr;
};
// Made on first use (from any thread); null when out of memory.
ANI_EdgeJobRunner* ANI_GetEdgeJobRunner();
// At shut-down, once no job is queued: frees the runner; the next use makes
// a new one.
void ANI_EdgeJobRunnerDestroy();

// Evaluates the tree (root branch 0 when there are branches, else leaf 0)
// and writes bone i's local transform to out[i - 1] for every bone but the
// root. Poses past the scratch spill into the shared context's entry
// `entry` (which must be the caller's alone); without one a tree that needs
// more poses than the scratch holds is refused (false).
bool ANI_EvaluatePose(const EdgeAnimSkeleton& skeleton, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                      const EdgeAnimBlendLeaf* leaves, uint32_t leafCount, uint8_t* scratch, uint32_t scratchSize,
                      mth::Transform* out, const EdgeAnimSharedContext* shared = nullptr,
                      uint32_t entry = ANI_NoPoseEntry);

// The transform of one evaluated joint: rotation, and scale rows unless the
// scale is within 0.001 of 1.
void ANI_JointToTransform(const EdgeAnimJoint& joint, mth::Transform& out);

// palette[i] for bones 1 to count - 1 from their local transforms and
// fathers; a father at or after its child (or out of range) counts as none.
void ANI_LocalToModel(const mth::Transform* locals, const int32_t* fathers, uint32_t count, mth::Matrix4* palette);

// The EDGE skeleton block read in place: false unless its size, counts and
// offsets keep every part inside the block (a bind pose is required; the
// block and its parts 16-byte aligned).
bool ANI_EdgeSkeletonView(const uint8_t* block, uint32_t size, EdgeAnimSkeleton& out);

// The evaluation job: inputs branches, leaves, EDGE skeleton, shared
// context (an ANI_PoseSharedContext, or none: the poses stay in the
// scratch), branch and leaf counts carried in the address fields; scratch
// ANI_PoseJobScratch; output
// the skeleton's local transforms from bone 1 on. It answers 1 whatever the
// tree held, so that waiters always end.
void ANI_PoseEvaluationJob(JobRunRecord* run);

// Submission to the engine's job queue after the skeleton's pending job
// has run; marks the owner frames out of date. Null (and no job) for a
// skeleton without a usable EDGE skeleton, or one whose EDGE skeleton has
// more joints than the skeleton has bones.
JobRecord* ANI_EdgeSubmitTree(SKL* skeleton, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                              const EdgeAnimBlendLeaf* leaves, uint32_t leafCount);
// One animation at one time: the leaf is the skeleton's until its next job.
JobRecord* ANI_EdgeSubmitJob(SKL* skeleton, const uint8_t* animation, uint32_t size, float time);
// The arrays stay the caller's and must outlive the job.
JobRecord* ANI_EdgeSubmitBlendTree(SKL* skeleton, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                                   const EdgeAnimBlendLeaf* leaves, uint32_t leafCount);
bool ANI_SkeletonHasEdge(const SKL* skeleton);
// What the track advance submits through.
ANI_PoseJobHooks ANI_EdgePoseJobHooks();
