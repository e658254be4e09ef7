/*
 * Evaluates blend trees of EDGE animations into the local transforms of a skeleton's bones, as
 * jobs on the engine queue. A submit call waits for the skeleton's earlier pose job, checks its
 * EDGE block, fills a job record and pushes it. The job claims a pose cache entry if it can,
 * evaluates the tree and writes a transform for each joint but the root. The caches belong to one
 * runner, built on first use under a lock and shared by the jobs. Turning locals into model
 * matrices is a separate step.
 */
#include "anim/animation/PoseJob.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "anim/animation/TrackAdvance.h"
#include "core/ByteOrder.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/math/Quaternion.h"
#include "world/Skeleton.h"

void ANI_JointToTransform(const EdgeAnimJoint& j, mth::Transform& out) {
    const mth::Quaternion q = mth::MTH_QuatNormalize({j.rotation[0], j.rotation[1], j.rotation[2], j.rotation[3]});
    mth::MTH_QuatToMatrix(out.rotation, q);
    out.scaled = out.rotation;
    bool unit = true;
    for (int i = 0; i < 3; ++i) unit = unit && std::fabs(j.scale[i] - 1.0f) <= 0.001f;
    // A scale within 0.001 of 1 on all three axes is ignored. Otherwise scale r multiplies row r
    // of the rotation: (2, 1, 1) doubles just the first row.
    if (!unit)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.scaled.m[r][c] = out.rotation.m[r][c] * j.scale[r];
    out.position = {j.translation[0], j.translation[1], j.translation[2]};
    out.flags = 0;
}

// False comes back before anything is written to out, which needs room for jointCount - 1
// transforms. Without branches the root of the tree is leaf 0, otherwise branch 0.
bool ANI_EvaluatePose(const EdgeAnimSkeleton& skeleton, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                      const EdgeAnimBlendLeaf* leaves, uint32_t leafCount, uint8_t* scratch, uint32_t scratchSize,
                      mth::Transform* out, const EdgeAnimSharedContext* shared, uint32_t entry) {
    EdgeAnimContext c;
    // An entry out of range means no cache is held, so the evaluation runs without the shared
    // context.
    if (entry >= EDGE_MaxWorkers) shared = nullptr;
    if (!EdgeAnim_InitContext(&c, shared, shared ? entry : 0, scratch, scratchSize, skeleton.jointCount,
                              skeleton.userCount, 8192))
        return false;
    const uint16_t root = branchCount > 0 ? EDGE_ChildBranch : EDGE_ChildLeaf;
    if (!EdgeAnim_ProcessBlendTree(&c, root, branches, branchCount, leaves, leafCount, skeleton)) return false;
    EdgePoseView pose;
    if (!EdgeAnim_GetPose(&c, 0, pose)) return false;
    const bool weighted = *pose.flags & (EDGE_PoseJointWeights | EDGE_PoseUserWeights);
    // Joint 0, the root, is skipped, so joint i lands in out[i - 1].
    for (uint32_t i = 1; i < skeleton.jointCount; ++i) {
        const uint8_t w = weighted ? pose.jointWeights[i] : 255;
        const EdgeAnimJoint& bind = skeleton.bindPose[i];
        EdgeAnimJoint j = pose.joints[i];
        if (w == 0) {
            j = bind;
        } else if (w != 255) {
            // A partial weight blends from the bind pose: 51 gives 0.2, so a translation of 10 in
            // the bind pose and 20 in the animated one becomes 12.
            const float f = float(w) / 255.0f;
            ANI_QuatSlerp(j.rotation, f, bind.rotation, pose.joints[i].rotation);
            for (int k = 0; k < 4; ++k) {
                j.translation[k] = bind.translation[k] + (pose.joints[i].translation[k] - bind.translation[k]) * f;
                j.scale[k] = bind.scale[k] + (pose.joints[i].scale[k] - bind.scale[k]) * f;
            }
        }
        ANI_JointToTransform(j, out[i - 1]);
    }
    return true;
}

// Claims a cache entry without a lock, one bit per entry. fetch_or returns the bits as they were,
// so the entry is won just when its bit was clear. With 0b0011 claimed and storage behind each
// entry, 0 and 1 fail and 2 is returned, leaving 0b0111.
uint32_t ANI_PoseSharedContext::Claim() {
    for (uint32_t i = 0; i < EDGE_MaxWorkers; ++i) {
        if (!edge.poseCache[i].storage) continue;
        const uint32_t bit = 1u << i;
        if (!(claimed.fetch_or(bit, std::memory_order_acquire) & bit)) return i;
    }
    return ANI_NoPoseEntry;
}

// The release order pairs with the acquire in Claim, so the next holder sees what this one wrote
// to the cache.
void ANI_PoseSharedContext::Release(uint32_t entry) {
    if (entry < EDGE_MaxWorkers) claimed.fetch_and(~(1u << entry), std::memory_order_release);
}

namespace {

// The runner itself is static: only its blocks come and go.
std::mutex g_runnerLock;
ANI_EdgeJobRunner g_runnerSlot;
// Null until the runner is complete; read and changed under g_runnerLock.
ANI_EdgeJobRunner* g_runner = nullptr;

// Copes with a half-built runner. The context was made by placement new, so its destructor is
// called by hand before the memory is freed.
void FreeRunner(ANI_EdgeJobRunner& r) {
    if (r.context) r.context->~ANI_PoseSharedContext();
    std::free(r.context);
    std::free(r.storage);
    r = ANI_EdgeJobRunner{};
}

}  // namespace

// On failure the blocks are freed and g_runner stays null, so the next call tries again.
ANI_EdgeJobRunner* ANI_GetEdgeJobRunner() {
    std::lock_guard<std::mutex> hold(g_runnerLock);
    if (g_runner) return g_runner;
    ANI_EdgeJobRunner& r = g_runnerSlot;
    // Every worker bit: one entry for each of the engine queue's workers.
    const uint32_t size = EdgeAnim_ExternalStorageSize(JOB_EngineWorkers, ~0u, ANI_PoseStoragePerWorker);
    // aligned_alloc wants a multiple of the alignment: 100 bytes would be rounded up to 112.
    void* context = std::aligned_alloc(16, (sizeof(ANI_PoseSharedContext) + 15) & ~size_t(15));
    r.storage = static_cast<uint8_t*>(std::aligned_alloc(16, size));
    if (context) r.context = new (context) ANI_PoseSharedContext;
    if (!r.context || !r.storage ||
        !EdgeAnim_InitSharedContext(&r.context->edge, JOB_EngineWorkers, ~0u, ANI_PoseStoragePerWorker, r.storage)) {
        if (!r.context) std::free(context);
        FreeRunner(r);
        return nullptr;
    }
    g_runner = &r;
    return g_runner;
}

void ANI_EdgeJobRunnerDestroy() {
    // Queued jobs point at the context.
    JOB_EngineQueue().WaitIdle();
    std::lock_guard<std::mutex> hold(g_runnerLock);
    if (g_runner) FreeRunner(*g_runner);
    g_runner = nullptr;
}

// palette[0] is not written here: the caller sets it first. Fathers must come before their
// children, as a bone builds on its father's finished matrix.
void ANI_LocalToModel(const mth::Transform* locals, const int32_t* fathers, uint32_t count, mth::Matrix4* palette) {
    for (uint32_t i = 1; i < count; ++i) {
        const mth::Transform& l = locals[i];
        mth::Matrix4& p = palette[i];
        p = l.scaled;
        p.SetTranslation(l.position);
        const int32_t f = fathers[i];
        // A bone without a father, or with one that does not come before it, keeps its local
        // matrix.
        if (f >= 0 && uint32_t(f) < i) {
            const mth::Matrix4& fp = palette[f];
            mth::MTH_Matrix4Mul3x3(p, l.scaled, fp);
            // Under an unrotated, unscaled father at (10, 0, 0), a local position of (1, 0, 0)
            // ends up at (11, 0, 0).
            p.SetTranslation(mth::MTH_MulVector3x3(l.position, fp) + fp.Translation());
        }
        p.m[0][3] = p.m[1][3] = p.m[2][3] = 0.0f;
        p.m[3][3] = 1.0f;
    }
}

namespace {

// The part an offset field names: null when absent; false when it leaves
// the block or, for a part copied as a unit (a pose), is not 16-aligned.
bool Part(const uint8_t* block, uint32_t size, uint32_t field, uint64_t bytes, bool copied, const uint8_t*& out) {
    out = nullptr;
    const int64_t at = EdgeAnim_OffsetTarget(block, field);
    // An absent part is a success with out null; the caller decides whether it can do without.
    if (at == -1) return true;
    // The sum is taken in 64 bits so that it cannot wrap. Ten 4-byte hashes at offset 96 need a
    // block of at least 136 bytes. Testing the offset for alignment is enough because the caller
    // has checked that the block itself is 16-aligned.
    if (at < 0 || (copied && (at & 15) != 0) || uint64_t(at) + bytes > size) return false;
    out = block + at;
    return true;
}

// Input slots of the pose job. The two counts have no memory behind them: they travel as numbers
// in the address field.
enum Slot : uint32_t { kBranches, kLeaves, kSkeleton, kShared, kBranchCount, kLeafCount };

// The data's extra block is the EDGE skeleton; its vector storage comes
// from operator new, which aligns it as the block needs.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
const uint8_t* EdgeSkeletonOf(const SKL* s, uint32_t& size) {
    const SKL_Data* d = s ? s->data : nullptr;
    if (!d || !d->hasExtra || d->extra.empty()) return nullptr;
    size = uint32_t(d->extra.size());
    return d->extra.data();
}

void SubmitForAdvance(SKL* s, const uint8_t* animation, uint32_t size, float time) {
    ANI_EdgeSubmitJob(s, animation, size, time);
}

}  // namespace

// The view points into the block, which must outlive it. On failure out is left as an empty view.
bool ANI_EdgeSkeletonView(const uint8_t* block, uint32_t size, EdgeAnimSkeleton& out) {
    out = EdgeAnimSkeleton{};
    if (!block || (reinterpret_cast<uintptr_t>(block) & 15) != 0 || size < 48) return false;
    if (LE_ReadU32(block + 4) > size) return false;
    const uint16_t joints = LE_ReadU16(block + 16), users = LE_ReadU16(block + 18);
    const uint8_t *bind, *hashes, *flags;
    // The bind pose is copied into every pose; the hashes and the flags are
    // read where they lie, wherever that is.
    if (!Part(block, size, 24, uint64_t(joints) * sizeof(EdgeAnimJoint), true, bind) || !bind ||
        !Part(block, size, 32, uint64_t(joints) * 4, false, hashes) || !Part(block, size, 44, users, false, flags))
        return false;
    out.jointCount = joints;
    out.userCount = users;
    out.bindPose = reinterpret_cast<const EdgeAnimJoint*>(bind);
    out.nameHashes = hashes;
    out.userFlags = flags;
    return true;
}

void ANI_PoseEvaluationJob(JobRunRecord* run) {
    JobRecord* job = run->job;
    run->result = 1;
    EdgeAnimSkeleton skeleton;
    const JobSlot& skl = job->Input(kSkeleton);
    if (!ANI_EdgeSkeletonView(static_cast<const uint8_t*>(skl.address), skl.size, skeleton)) return;
    const JobSlot& out = job->Output(0);
    const JobSlot& scratch = job->Scratch(0);
    if (!scratch.address || skeleton.jointCount < 2 ||
        uint64_t(out.size) < uint64_t(skeleton.jointCount - 1) * sizeof(mth::Transform))
        return;
    // The entry is held for this one evaluation only. When none is free the job still runs,
    // without a cache.
    auto* shared = static_cast<ANI_PoseSharedContext*>(job->Input(kShared).address);
    const uint32_t entry = shared ? shared->Claim() : ANI_NoPoseEntry;
    ANI_EvaluatePose(skeleton, static_cast<const EdgeAnimBlendBranch*>(job->Input(kBranches).address),
                     uint32_t(reinterpret_cast<uintptr_t>(job->Input(kBranchCount).address)),
                     static_cast<const EdgeAnimBlendLeaf*>(job->Input(kLeaves).address),
                     uint32_t(reinterpret_cast<uintptr_t>(job->Input(kLeafCount).address)),
                     static_cast<uint8_t*>(scratch.address), scratch.size, static_cast<mth::Transform*>(out.address),
                     shared ? &shared->edge : nullptr, entry);
    if (shared) shared->Release(entry);
}

bool ANI_SkeletonHasEdge(const SKL* s) {
    uint32_t size = 0;
    const uint8_t* block = EdgeSkeletonOf(s, size);
    EdgeAnimSkeleton view;
    return block && ANI_EdgeSkeletonView(block, size, view) && view.jointCount <= s->locals.size();
}

// Branches and leaves are not copied, so they must last until the job has run. Recording the job
// on the skeleton is left to the callers, through SKL_SetPoseJob.
JobRecord* ANI_EdgeSubmitTree(SKL* s, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                              const EdgeAnimBlendLeaf* leaves, uint32_t leafCount) {
    if (!s) return nullptr;
    // An earlier job writes the same locals, so it has to end before another is queued.
    SKL_WaitPoseJob(s);
    uint32_t size = 0;
    const uint8_t* block = EdgeSkeletonOf(s, size);
    EdgeAnimSkeleton view;
    // The job writes a transform per joint but the root: the skeleton must
    // have a bone for each.
    if (!block || !ANI_EdgeSkeletonView(block, size, view) || view.jointCount > s->locals.size()) return nullptr;
    JobRecord* job = JOB_AllocJob(&ANI_PoseEvaluationJob, 0, 6, 1, 1);
    if (!job) return nullptr;
    job->Input(kBranches) = {const_cast<EdgeAnimBlendBranch*>(branches), uint32_t(branchCount * sizeof *branches)};
    job->Input(kLeaves) = {const_cast<EdgeAnimBlendLeaf*>(leaves), uint32_t(leafCount * sizeof *leaves)};
    job->Input(kSkeleton) = {const_cast<uint8_t*>(block), size};
    ANI_EdgeJobRunner* runner = ANI_GetEdgeJobRunner();
    job->Input(kShared) = {runner ? runner->context : nullptr, runner ? uint32_t(sizeof(ANI_PoseSharedContext)) : 0};
    job->Input(kBranchCount) = {reinterpret_cast<void*>(uintptr_t(branchCount)), 0};
    job->Input(kLeafCount) = {reinterpret_cast<void*>(uintptr_t(leafCount)), 0};
    job->Scratch(0) = {nullptr, ANI_PoseJobScratch};
    const size_t bones = s->locals.size();
    // Output starts at bone 1 because the job leaves out the root: 100 bones give 99 transforms.
    job->Output(0) = {bones > 1 ? &s->locals[1] : nullptr, uint32_t((bones > 1 ? bones - 1 : 0) * sizeof(mth::Transform))};
    s->globalsValid = 0;
    if (!JOB_EngineQueue().PushJob(job)) {
        JOB_FreeJob(job);
        return nullptr;
    }
    return job;
}

JobRecord* ANI_EdgeSubmitJob(SKL* s, const uint8_t* animation, uint32_t size, float time) {
    // 14 bytes reach to the end of the 16-bit value at offset 12, which the leaf needs.
    if (!s || !animation || size < 14) return nullptr;
    // The leaf lives on the heap because the job reads it after this call has returned.
    // SKL_SetPoseJob receives it along with the job; when nothing was queued it is freed here.
    auto* leaf = static_cast<EdgeAnimBlendLeaf*>(std::aligned_alloc(16, (sizeof(EdgeAnimBlendLeaf) + 15) & ~size_t(15)));
    if (!leaf) return nullptr;
    *leaf = EdgeAnimBlendLeaf{animation, size, LE_ReadU16(animation + 12), 0, 0, time, 0};
    JobRecord* job = ANI_EdgeSubmitTree(s, nullptr, 0, leaf, 1);
    if (!job) {
        std::free(leaf);
        return nullptr;
    }
    SKL_SetPoseJob(s, job, leaf);
    return job;
}

// No leaf is handed to SKL_SetPoseJob: both arrays stay the caller's, to be kept until the job has
// ended.
JobRecord* ANI_EdgeSubmitBlendTree(SKL* s, const EdgeAnimBlendBranch* branches, uint32_t branchCount,
                                   const EdgeAnimBlendLeaf* leaves, uint32_t leafCount) {
    JobRecord* job = ANI_EdgeSubmitTree(s, branches, branchCount, leaves, leafCount);
    if (job) SKL_SetPoseJob(s, job, nullptr);
    return job;
}

ANI_PoseJobHooks ANI_EdgePoseJobHooks() { return {&ANI_SkeletonHasEdge, &SubmitForAdvance}; }
