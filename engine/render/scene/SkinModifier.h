#pragma once

// Skinning on the GPU: the modifier holds the bind matrices of the bones a
// geometry uses; each frame a skinned draw either queues a job that
// combines them with its skeleton's pose into a row of the skinning-matrix
// ring, or gets identity matrices when there is no pose. The queued
// requests become one batch of jobs when the frame's visuals are prepared.

#include <cstdint>

#include "core/DynArray.h"
#include "core/math/Matrix4.h"
#include "render/materials/SkinMatrixRing.h"
#include "render/visuals/GeometryModifier.h"

class Z3D_BonePalette;
struct JobRecord;
struct Z3D_MeshPacket;

// The bones a skin uses: each one's node number in its skeleton and its
// bind matrix. The index block is padded to 16 bytes, as the job reads it.
class Z3D_SkinBindPalette {
public:
    Z3D_SkinBindPalette() = default;
    ~Z3D_SkinBindPalette() { Free(); }
    Z3D_SkinBindPalette(const Z3D_SkinBindPalette&) = delete;
    Z3D_SkinBindPalette& operator=(const Z3D_SkinBindPalette&) = delete;

    // n bones, indices 0 and bind matrices the identity; false (empty) when
    // the blocks cannot be had.
    bool Allocate(uint32_t n);
    bool CopyFrom(const Z3D_SkinBindPalette& other);
    void Free();

    uint32_t word = 0;
    uint32_t count = 0;
    uint16_t* indices = nullptr;
    mth::Matrix4* bind = nullptr;
};

// What a skinned draw hands the modifier: the packet its row binds to and
// its skeleton's pose (none: no skeleton).
struct Z3D_SkinTarget {
    Z3D_MeshPacket* packet = nullptr;
    const Z3D_BonePalette* skeleton = nullptr;
};

class Z3D_SkinModifier final : public Z3D_ModifierKind<Z3D_SkinModifier, 2> {
public:
    static constexpr uint32_t NeverAsJob = Disabled;
    static constexpr uint32_t NewestVersion = 5;
    static constexpr uint32_t TwoBoneFormat = 0x40000000;
    static constexpr uint32_t SkinFormat = 0x40;

    Z3D_SkinModifier() { flags = GpuSide; }
    // The modifier interface's own preparation stays reachable beside the skin's.
    using Z3D_GeometryModifier::Prepare;
    ~Z3D_SkinModifier() override;

    // The stored record; none when it is cut short or of a newer version.
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Clone() override;
    uint32_t IsGpuSide() const override { return 1; }
    uint32_t GetShaderFeatures() const override { return GetShaderVariant(); }
    uint32_t GetRequirements() const override { return GetFormatBits(); }
    // A packet of a geometric object: Prepare with the object's skeleton.
    // The rows carry the pose in world space, so a skinned packet is drawn
    // with the identity; without a pose the object's own matrix stays.
    const mth::Matrix4* ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) override;

    // A pose to combine with and bones to combine, and not barred.
    bool CanRunAsJob(const Z3D_SkinTarget& target) const;
    // The immediate path: the modifier's own row, filled by a job that is
    // waited for. The skeleton, or fallback when it cannot run.
    const Z3D_BonePalette* RunNow(const Z3D_SkinTarget& target, const Z3D_BonePalette* fallback);
    // Queued for the frame's batch, or identity rows at once.
    const Z3D_BonePalette* Prepare(const Z3D_SkinTarget& target, const Z3D_BonePalette* fallback);
    uint32_t GetShaderVariant() const { return Z3D_SkinMatrixRing::GetShaderVariant(GetFormatBits()); }
    uint32_t GetFormatBits() const { return influences == 2 ? TwoBoneFormat : SkinFormat; }
    uint32_t GetBoneCount() const { return palette ? palette->count : 0; }

    // A job writing the combined rows to output (room for size bytes),
    // pushed on the engine's queue and kept as the current job. False when
    // no job can be had or the output is too small.
    bool CreateJob(const Z3D_BonePalette& skeleton, float* output, uint32_t size);
    // A request of this frame; false when the frame's requests are used up
    // or the palette does not fit a row.
    bool QueueJob(Z3D_MeshPacket* packet, const Z3D_BonePalette* skeleton);
    // n identity rows in a ring row bound to the packet; false without one.
    bool WriteIdentity(Z3D_MeshPacket* packet);
    // Until the current job has run.
    void WaitJob();

    uint8_t storedByte = 0;
    uint8_t influences = 3;
    uint32_t word = 0;
    Z3D_SkinMatrixRow ownRow;
    Z3D_SkinBindPalette* palette = nullptr;
    JobRecord* currentJob = nullptr;
};

// One request of the frame's queue.
struct Z3D_SkinRequest {
    Z3D_SkinModifier* modifier;
    Z3D_MeshPacket* packet;
    const Z3D_BonePalette* skeleton;
};

// Requests one frame takes: the ring's rows but its last, which is never
// handed out.
uint32_t Z3D_SkinQueueLimit();
uint32_t Z3D_SkinQueuedCount();
uint32_t Z3D_SkinRequestCount();
const Z3D_SkinRequest* Z3D_SkinQueuedAt(uint32_t i);
// The frame's requests become jobs in one record pool, each with its ring
// row bound to its packet; the queue is empty afterwards. Answers the jobs
// pushed. The pool of the batch before is given back first (its jobs
// waited for).
uint32_t Z3D_SkinFlushJobs();
// Until every job of the last batch has run (the ring may be unlocked then).
void Z3D_SkinWaitJobs();
// At the frame's end: requests no view flushed are dropped, since their
// packets may go before the next frame's batch.
void Z3D_SkinDropRequests();
// Frees the queue and the last batch's pool (its jobs waited for).
void Z3D_SkinResetQueue();
