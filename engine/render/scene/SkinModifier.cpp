/*
 * Loads, clones and runs mesh skinning, in which bone palette jobs combine a modifier's bind
 * palette with a skeleton's pose and write the result into rows of a shared matrix ring. During a
 * frame Prepare either queues a request or writes an identity row; Z3D_SkinFlushJobs then gives
 * the queued requests their rows and jobs, while RunNow does the same for one modifier and waits.
 * The queue and the last batch's records sit in one static object without a lock. Jobs hold bare
 * pointers to palettes and poses, so a batch has to finish before either it or a palette it reads
 * is freed.
 */
#include "render/scene/SkinModifier.h"

#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/Allocator.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/StreamReader.h"
#include "core/math/Transform.h"
#include "render/visuals/BonePalette.h"
#include "render/device/RenderJobs.h"
#include "render/visuals/GeometricObject.h"

namespace {

// Two bytes a bone, rounded up to a multiple of 16: 5 bones take 16 bytes, 9 take 32.
constexpr uint32_t IndexBlockBytes(uint32_t n) { return (2 * n + 15) & ~15u; }

const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The frame's requests and the record pool of the last batch, whose jobs
// may still run. Render side only.
struct SkinQueue {
    DynArray<Z3D_SkinRequest> entries;
    // Counts refused requests too, so it can exceed the number of entries.
    uint32_t requests = 0;
    JobRecord* pool = nullptr;
    // Records initialised so far, which may be fewer than were allocated; only these may be waited
    // for or destroyed.
    uint32_t poolCount = 0;
};
SkinQueue g_queue;

bool JobDone(const JobRecord* job) { return job->status.load(std::memory_order_acquire) != 0; }

// Drains the whole engine queue rather than this one job, so a single unfinished job can cost the
// time of everything queued. Null counts as done.
void WaitFor(const JobRecord* job) {
    // The bone palette job answers 1; the engine queue runs what it holds.
    if (job && !JobDone(job)) JOB_EngineQueue().WaitIdle();
}

void FreePool() {
    if (!g_queue.pool) return;
    // Every job is finished before the first record is destroyed, since they all share this one
    // block.
    for (uint32_t i = 0; i < g_queue.poolCount; ++i) WaitFor(&g_queue.pool[i]);
    for (uint32_t i = 0; i < g_queue.poolCount; ++i) g_queue.pool[i].~JobRecord();
    mem::GetAllocator().FreeAligned(g_queue.pool);
    g_queue.pool = nullptr;
    g_queue.poolCount = 0;
}

// A palette the pose can be combined into: bones and a ring row that holds them.
bool FitsRow(const Z3D_SkinBindPalette* palette) {
    return palette && palette->count > 0 && palette->count <= g_Z3D_SkinBones;
}

bool PoseOf(const Z3D_BonePalette* skeleton) { return skeleton && !skeleton->matrices.empty(); }

}  // namespace

// ---- the bind palette

bool Z3D_SkinBindPalette::Allocate(uint32_t n) {
    // The old arrays go first, so a failed call leaves the palette empty rather than unchanged. A
    // count of zero succeeds with null arrays.
    Free();
    if (n == 0) return true;
    mem::AllocatorInterface& a = mem::GetAllocator();
    indices = static_cast<uint16_t*>(a.TryAllocAligned(IndexBlockBytes(n), 16));
    bind = static_cast<mth::Matrix4*>(a.TryAllocAligned(size_t(n) * sizeof(mth::Matrix4), 16));
    // One of the two allocations may have succeeded; Free copes with either pointer being null.
    if (!indices || !bind) {
        Free();
        return false;
    }
    std::memset(indices, 0, IndexBlockBytes(n));
    for (uint32_t i = 0; i < n; ++i) new (&bind[i]) mth::Matrix4(mth::Matrix4::Identity());
    count = n;
    return true;
}

bool Z3D_SkinBindPalette::CopyFrom(const Z3D_SkinBindPalette& other) {
    // Without this return, Allocate would free the very arrays about to be copied.
    if (this == &other) return true;
    if (!Allocate(other.count)) return false;
    word = other.word;
    if (count) {
        std::memcpy(indices, other.indices, IndexBlockBytes(count));
        std::memcpy(static_cast<void*>(bind), other.bind, size_t(count) * sizeof(mth::Matrix4));
    }
    return true;
}

void Z3D_SkinBindPalette::Free() {
    mem::AllocatorInterface& a = mem::GetAllocator();
    if (indices) a.FreeAligned(indices);
    if (bind) a.FreeAligned(bind);
    indices = nullptr;
    bind = nullptr;
    count = 0;
}

// ---- the modifier

Z3D_SkinModifier::~Z3D_SkinModifier() {
    // A queued request would reach a modifier that is gone.
    for (uint32_t i = g_queue.entries.Count(); i-- > 0;)
        if (g_queue.entries.Data()[i].modifier == this) g_queue.entries.RemoveAt(i);
    // The last batch may still read this palette.
    Z3D_SkinWaitJobs();
    // currentJob is not part of the batch pool, so it needs its own wait before its record and the
    // palette go.
    WaitJob();
    if (currentJob) JOB_FreeJob(currentJob);
    delete palette;
}

// Reads the fields in stream order with ok guarding each step, so the first failure stops all
// later reads and the single exit below destroys the half-filled modifier.
Z3D_GeometryModifier* Z3D_SkinModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_SkinModifier;
    if (!m) return nullptr;
    uint32_t version = 0;
    uint16_t n = 0;
    bool ok = r.ReadU32(version) && version <= NewestVersion && r.ReadU32(m->flags) && r.ReadU8(m->storedByte) &&
              r.ReadU8(m->influences) && r.ReadU16(n);
    m->flags |= GpuSide;
    // Influences outside 1 to 4 fall back to 3: a stored 0 or 7 both load as 3.
    if (m->influences == 0 || m->influences > 4) m->influences = 3;
    // Each stored bone takes at least its two counts and its matrix: a
    // count the rest of the stream cannot hold allocates nothing.
    const uint32_t matrixBytes = version == 0 ? 144 : 64;
    // Ten bones need at least 10 x 148 = 1480 bytes left in version 0, and 10 x 68 = 680 in later
    // ones.
    ok = ok && uint64_t(n) * (4 + matrixBytes) <= r.Remaining();
    if (ok && n > 0) {
        m->palette = new (std::nothrow) Z3D_SkinBindPalette;
        ok = m->palette && m->palette->Allocate(n);
    }
    // Stored from the last palette slot to the first.
    for (uint32_t i = n; ok && i-- > 0;) {
        uint16_t influenceCount = 0;
        ok = r.ReadU16(m->palette->indices[i]) && r.ReadU16(influenceCount);
        mth::Matrix4& bind = m->palette->bind[i];
        if (ok && version == 0) {
            mth::Transform t;
            ok = LOA_ReadTransform(r, t, "M") == 144;
            if (ok) mth::MTH_TransformGetMatrix(bind, t);
        } else {
            // Row by row: k = 6 fills m[1][2]. A failed read in version 0 lands here too, where ok
            // keeps the loop from starting.
            for (int k = 0; ok && k < 16; ++k) ok = r.ReadF32(bind.m[k / 4][k % 4]);
        }
        // Per-bone influences are passed over, not kept: ten of them are 40 bytes in version 1 and
        // 60 in any other.
        const uint32_t skipped = influenceCount * (version == 1 ? 4u : 6u);
        ok = ok && r.Skip(skipped);
    }
    if (ok && version == 5) ok = r.Skip(4);
    if (ok && version >= 3) {
        // Version 3 has a fixed 256 records, 16384 bytes; later versions store the count. The
        // 64-bit comparison must precede the skip, because records * 64 wraps in 32 bits: 67108864
        // records would come out as 0 bytes.
        uint32_t records = 256;
        if (version > 3) ok = r.ReadU32(records);
        ok = ok && uint64_t(records) * 64 <= r.Remaining() && r.Skip(records * 64);
    }
    if (!ok) {
        m->Destroy();
        return nullptr;
    }
    return m;
}

// The palette is copied in depth, so each modifier can free its own. The running job and the
// reserved row are not carried over.
Z3D_GeometryModifier* Z3D_SkinModifier::Clone() {
    auto* m = static_cast<Z3D_SkinModifier*>(Create(owner));
    if (!m) return nullptr;
    m->flags = flags;
    m->storedByte = storedByte;
    m->influences = influences;
    m->word = word;
    if (palette) {
        m->palette = new (std::nothrow) Z3D_SkinBindPalette;
        if (!m->palette || !m->palette->CopyFrom(*palette)) {
            m->Destroy();
            return nullptr;
        }
    }
    return m;
}

// NeverAsJob outweighs a valid pose: Prepare then writes identity matrices and RunNow returns its
// fallback.
bool Z3D_SkinModifier::CanRunAsJob(const Z3D_SkinTarget& target) const {
    return PoseOf(target.skeleton) && palette && palette->count > 0 && (flags & NeverAsJob) == 0;
}

void Z3D_SkinModifier::WaitJob() { WaitFor(currentJob); }

// The job receives pointers only, so the output, the palette and the skeleton's matrices must stay
// in place until it is done.
bool Z3D_SkinModifier::CreateJob(const Z3D_BonePalette& skeleton, float* output, uint32_t size) {
    if (!FitsRow(palette) || !PoseOf(&skeleton) || !output || size < palette->count * Z3D_SkinMatrixRing::BytesPerBone)
        return false;
    // The job before may still read this palette: it is done before its
    // record goes.
    WaitJob();
    if (currentJob) JOB_FreeJob(currentJob);
    currentJob = nullptr;
    JobRecord* job =
        Z3D_CreateBonePaletteJob(&palette->bind[0].m[0][0], palette->indices, skeleton.indexMap,
                                 &skeleton.matrices[0].m[0][0], uint32_t(skeleton.matrices.size()), palette->count, output);
    if (!job) return false;
    // The record becomes currentJob only once queued; a refused one is freed here, so WaitJob is
    // not left waiting for a job that will not run.
    if (!JOB_EngineQueue().PushJob(job)) {
        JOB_FreeJob(job);
        return false;
    }
    currentJob = job;
    return true;
}

const Z3D_BonePalette* Z3D_SkinModifier::RunNow(const Z3D_SkinTarget& target, const Z3D_BonePalette* fallback) {
    if (!CanRunAsJob(target) || !FitsRow(palette) || !g_Z3D_SkinMatrixRing) return fallback;
    Z3D_SkinMatrixRing& ring = *g_Z3D_SkinMatrixRing;
    uint8_t* data = nullptr;
    if (!ring.LockAndReserveRow(ownRow, data, palette->count)) {
        ring.Unlock();
        return fallback;
    }
    const bool made = CreateJob(*target.skeleton, reinterpret_cast<float*>(data), ownRow.size);
    // The row is written through the lock: it stays until the job is done.
    WaitJob();
    // Runs even when no job was made, because the row is already reserved. Binding is skipped in
    // that case, so the packet is not pointed at a row nobody filled.
    ring.CommitRow();
    if (!made) return fallback;
    if (target.packet) ownRow.Bind(*target.packet);
    return target.skeleton;
}

// Nothing is computed here for a posed mesh: its row is filled after the next Z3D_SkinFlushJobs,
// so the skeleton must live until that batch ends.
const Z3D_BonePalette* Z3D_SkinModifier::Prepare(const Z3D_SkinTarget& target, const Z3D_BonePalette* fallback) {
    if (CanRunAsJob(target)) {
        QueueJob(target.packet, target.skeleton);
        return target.skeleton;
    }
    WriteIdentity(target.packet);
    return fallback;
}

// The null fallback turns Prepare's answer into a yes or no: a posed mesh gets the shared identity
// in place of its own matrix, any other keeps the one passed in. An object that is not a
// Z3D_GeometricObject counts as having no pose.
const mth::Matrix4* Z3D_SkinModifier::ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) {
    static const mth::Matrix4 kIdentity = mth::Matrix4::Identity();
    auto* o = dynamic_cast<Z3D_GeometricObject*>(object);
    const Z3D_SkinTarget target{static_cast<Z3D_MeshPacket*>(packet), o ? o->skinPalette : nullptr};
    return Prepare(target, nullptr) ? &kIdentity : matrix;
}

bool Z3D_SkinModifier::QueueJob(Z3D_MeshPacket* packet, const Z3D_BonePalette* skeleton) {
    // With 8 ring rows the limit is 7, so the eighth request is refused. Refusals are counted as
    // well, and only a flush, drop or reset opens the queue again.
    const bool room = g_queue.requests < Z3D_SkinQueueLimit();
    ++g_queue.requests;
    if (!room || !FitsRow(palette) || !PoseOf(skeleton)) return false;
    return g_queue.entries.Push(Z3D_SkinRequest{this, packet, skeleton});
}

bool Z3D_SkinModifier::WriteIdentity(Z3D_MeshPacket* packet) {
    if (!FitsRow(palette) || !g_Z3D_SkinMatrixRing) return false;
    Z3D_SkinMatrixRing& ring = *g_Z3D_SkinMatrixRing;
    Z3D_SkinMatrixRow row;
    uint8_t* data = nullptr;
    if (!ring.ReserveRow(row, data, palette->count)) return false;
    // Reserving does not move the ring on; the row is stepped by hand after success, here and in
    // the flush, so a failed reservation uses none up.
    ++ring.row;
    for (uint32_t b = 0; b < palette->count; ++b)
        std::memcpy(data + size_t(b) * Z3D_SkinMatrixRing::BytesPerBone, kIdentityRows, sizeof kIdentityRows);
    if (packet) row.Bind(*packet);
    return true;
}

// ---- the frame's queue

uint32_t Z3D_SkinQueueLimit() { return g_Z3D_SkinRows > 0 ? g_Z3D_SkinRows - 1 : 0; }
uint32_t Z3D_SkinQueuedCount() { return g_queue.entries.Count(); }
uint32_t Z3D_SkinRequestCount() { return g_queue.requests; }
// Points into the queue's own array, so use it before the next push, removal or flush.
const Z3D_SkinRequest* Z3D_SkinQueuedAt(uint32_t i) {
    return i < g_queue.entries.Count() ? &g_queue.entries.Data()[i] : nullptr;
}

uint32_t Z3D_SkinFlushJobs() {
    const uint32_t n = g_queue.entries.Count();
    // An empty flush leaves the previous batch's records in place; they are freed by the next
    // flush with entries or by a reset.
    if (n == 0) {
        g_queue.requests = 0;
        return 0;
    }
    FreePool();
    uint32_t pushed = 0;
    auto* records = static_cast<JobRecord*>(mem::GetAllocator().TryAllocAligned(size_t(n) * sizeof(JobRecord), 16));
    if (records && g_Z3D_SkinMatrixRing) {
        // The pool owns the block from here on, so FreePool releases it even if no request gets a
        // row.
        g_queue.pool = records;
        Z3D_SkinMatrixRing& ring = *g_Z3D_SkinMatrixRing;
        for (uint32_t i = 0; i < n; ++i) {
            const Z3D_SkinRequest& e = g_queue.entries.Data()[i];
            // Checked again because the palette or pose may have changed since the request was
            // queued.
            if (!FitsRow(e.modifier->palette) || !PoseOf(e.skeleton)) continue;
            const Z3D_SkinBindPalette& p = *e.modifier->palette;
            Z3D_SkinMatrixRow row;
            uint8_t* data = nullptr;
            // A full or unlocked ring: the rest get no rows this frame.
            if (!ring.ReserveRow(row, data, p.count)) break;
            ++ring.row;
            // Indexed by poolCount, not i, so skipped requests leave no gaps: if the second of
            // four is skipped, records 0 to 2 are filled.
            JobRecord* job = JOB_InitJob(&records[g_queue.poolCount], &Z3D_BonePaletteJob, 1, 4, 1, 0);
            ++g_queue.poolCount;
            Z3D_SetBonePaletteRanges(*job, &p.bind[0].m[0][0], p.indices, e.skeleton->indexMap,
                                     &e.skeleton->matrices[0].m[0][0], uint32_t(e.skeleton->matrices.size()), p.count,
                                     reinterpret_cast<float*>(data));
            if (e.packet) row.Bind(*e.packet);
        }
        // Pushing starts only after every row is reserved and bound. The result counts queued jobs
        // alone: five jobs with one refused and run on the spot give 4.
        for (uint32_t i = 0; i < g_queue.poolCount; ++i)
            if (JOB_EngineQueue().PushJob(&records[i])) ++pushed;
            else JOB_RunJob(&records[i]);  // the row is bound: it is written either way
    } else if (records) {
        mem::GetAllocator().FreeAligned(records);
    }
    // Requests that got no row are dropped too, not carried into the next frame.
    g_queue.entries.Clear();
    g_queue.requests = 0;
    return pushed;
}

// Only waits; the records stay allocated until FreePool.
void Z3D_SkinWaitJobs() {
    for (uint32_t i = 0; i < g_queue.poolCount; ++i) WaitFor(&g_queue.pool[i]);
}

// Jobs already pushed are untouched and still write their rows.
void Z3D_SkinDropRequests() {
    g_queue.entries.Clear();
    g_queue.requests = 0;
}

void Z3D_SkinResetQueue() {
    FreePool();
    g_queue.entries.Free();
    g_queue.requests = 0;
}
