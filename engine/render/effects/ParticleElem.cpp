/*
 * Runs one particle emitter: it births particles into a fixed pool, ages and moves them through
 * their stages, and builds the vertices that draw them. Bind sets the generator that describes the
 * stages and the pool size. On the simulation side Update applies queued commands, births
 * particles (at its own rate or from records other emitters handed over), steps the pool and
 * publishes a drawing copy under publishLock_. On the render side BuildQuads works from that copy
 * and fills the frame's vertex pool or the emitter's own arrays, which Draw submits. Particle
 * slots are reused through a free list, so a stage of -1 marks a hole.
 */
#include "render/effects/ParticleElem.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>
#include <limits>
#include <type_traits>

#include "core/RadixSort.h"
#include "core/Random.h"
#include "core/math/Color.h"
#include "core/math/Curve.h"
#include "core/math/SinTable.h"
#include "core/math/VectorOps.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/effects/EffectDraw.h"
#include "render/effects/GlobalZoneQueries.h"
#include "render/effects/LaneMath.h"
#include "render/effects/ParticleQuadLanes.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/SampledCurve.h"
#include "render/materials/MultiMaterial.h"
#include "render/scene/DeferredRenderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MeshListVisual.h"
#include "render/visuals/ParticleVisual.h"

namespace {

using mth::Vector3;
using namespace lanes;

constexpr float kPi = 3.14159265f;

// The cosine a quarter turn on from the sine's rounded index.
float Cos(float a) {
    float cosine, sine;
    mth::MTH_TableSinCos(a, cosine, sine);
    return cosine;
}
float Sin(float a) { return mth::MTH_TableSin(a); }

// A zero or not-a-number length fails n > 0 and gives the zero vector, which callers take as
// having no direction. {3, 0, 4} has length 5 and gives {0.6, 0, 0.8}. FinishDirections applies
// the same rule four lanes at a time, so the two have to change together.
[[gnu::always_inline]] inline Vector3 Normalised(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{0, 0, 0};
}

// What the render side reads of a particle; the random axes only quads
// of orientation 16 read.
void CopyDrawnPart(ParticleDrawn& out, const Particle& p, bool axes) {
    out.stage = p.stage;
    out.position = p.position;
    out.direction = p.direction;
    // Records are reused from step to step, so without this copy a record may still hold another
    // particle's axes. That does no harm, because the quad axes read them in orientation 16 alone,
    // the one case where callers pass true.
    if (axes) out.randomAxes[0] = p.randomAxes[0], out.randomAxes[1] = p.randomAxes[1];
    out.current = p.current;
    out.angles = p.angles;
    out.inverseLife = p.inverseLife, out.totalAge = p.totalAge;
    out.hasTrail = p.hasTrail;
    out.trailStart = p.trailStart, out.trailEnd = p.trailEnd;
    out.trailLength = p.trailLength;
}

bool NonZero(const Vector3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// NonZero from the words: either zero is zero, anything else (not-a-number
// too) is not.
bool NonZeroBits(const Vector3& v) {
    // The shift drops the sign bit: -0 is 0x80000000 and becomes 0, while 1.0 is 0x3F800000 and
    // stays non-zero. The three words can be joined first because the shift moves every bit alike.
    return ((std::bit_cast<uint32_t>(v.x) | std::bit_cast<uint32_t>(v.y) | std::bit_cast<uint32_t>(v.z)) << 1) != 0;
}

// Row vector through the 3x3 of a matrix.
Vector3 Turn(const Vector3& v, const mth::Matrix4& m) {
    // The rows are where the x, y and z axes go, so {0, 2, 0} gives twice row 1. The translation
    // row takes no part: callers that turn a position add the translation themselves.
    return m.Row(0) * v.x + m.Row(1) * v.y + m.Row(2) * v.z;
}

// transpose(3x3 of from) x (3x3 of to): what takes from's axes onto to's.
mth::Matrix4 TurnBetween(const mth::Matrix4& from, const mth::Matrix4& to) {
    // The transpose stands in for the inverse, which holds for orthonormal rows only; a scaled
    // matrix would leave the square of its scale in the result. For that reason the callers pass
    // the rotation part of a transform, not the scaled one.
    mth::Matrix4 out = mth::Matrix4::Identity();
    mth::MTH_Matrix4Mul3x3(out, mth::MTH_Matrix4Transpose3x3(from), to);
    return out;
}

// v rotated about n by -t from t's cosine and sine: the part along n kept,
// the rest turned; a zero normal turns nothing.
struct NormalTurn {
    explicit NormalTurn(const Vector3& n) : axis(n) {}
    Vector3 Turn(const Vector3& v, float cosine, float sine) const {
        return axis.squared <= 0.0f ? v : axis.Turn(v, cosine, sine);
    }
    mth::MTH_TurnAxis axis;
};

// Turns v about n by -t, with t in radians; ShapeByCurves converts its curves' degrees before it
// calls. The table's sine and cosine are approximate, so a length that must hold exactly has to be
// restored by the caller.
Vector3 TableRotate(const Vector3& v, float t, const Vector3& n) {
    float cosine, sine;
    mth::MTH_TableSinCos(t, cosine, sine);
    return NormalTurn(n).Turn(v, cosine, sine);
}

// Half open: lo can come up, hi cannot, so RandInt(0, 6) gives 0 to 5. The seed advances even when
// the range is empty, so the number of draws does not depend on the range.
uint32_t RandInt(uint32_t lo, uint32_t hi) {
    const uint32_t seed = ENG_AdvanceRandomSeed();
    return hi > lo ? lo + seed % (hi - lo) : lo;
}

}  // namespace

// The factor is about 1/131071, so the top value of a 17-bit seed maps to about 1 and both ends
// can come up. Rand01 further down divides by 131072 instead and stays below 1.
float PAR_Rand01() { return float(ENG_AdvanceRandomSeed()) * 7.629453e-06f; }
// Takes one value from the random table, not from the shared seed, and does so even when a equals
// b. The order of these calls therefore decides which value each property of a newborn gets;
// moving one changes what all later ones draw.
float PAR_RandRange(float a, float b) { return a + MTH_NextRandTableValue() * (b - a); }

PARticuleElem::PARticuleElem(Z3D_PARticule* owner) : owner_(owner) {
    for (mth::Transform* t : {&local, &world, &ownerTransform, &previousOwner, &previousLocal, &previousWorld})
        mth::MTH_TransformSetIdentity(*t);
}

PARticuleElem::~PARticuleElem() {
    // Queued records carry this emitter's address, as QueueFlags shows, so they are withdrawn
    // before anything is torn down. A record run later would reach a destroyed object.
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->RemoveObjectCommands(this);
    // Clearing through SetTransferTarget also takes this emitter off each target's list of
    // sources. Otherwise a target destroyed later would walk that list into freed memory.
    for (uint32_t i = 0; i < TransferSlots; ++i) SetTransferTarget(i, nullptr);
    // Whoever still hands particles to this emitter stops before it is gone.
    for (PARticuleElem* source : transferSources_)
        for (PARticuleElem*& t : source->transferTargets_)
            if (t == this) t = nullptr;
    // The mesh object draws from meshList_, so it is unfiled and deleted while the list is still
    // held; releasing the list first could leave it with a dangling geometry.
    ReleaseMeshObject();
    if (meshList_) meshList_->Release();
    Z3D_GeometryBuffer::Destroy(poolVertices_);
}

// The generator is stored first because the three calls read it: the instance list, the stage
// counts and the pool all take their sizes from it. A null generator is accepted: the mesh drawing
// is released, the stage counts become empty and the pool stays as it was, out of use.
void PARticuleElem::Bind(ParticleGenerator* g) {
    generator_ = g;
    generator = nullptr;  // the visual's own record stays empty: this emitter draws itself
    SetUpMeshDrawing();
    Reset();
    AllocateParticles();
}

// Brings the mesh drawing into line with the generator's render mode, material list and pool size.
// It may run repeatedly: Bind calls it once, and Update calls it again in mesh mode while there is
// no object or when the instance visual has changed.
void PARticuleElem::SetUpMeshDrawing() {
    const bool meshes = generator_ && generator_->mu32_RenderMode == 2;
    // The instance list has a fixed number of entries, one for each pool slot, so another pool
    // size needs a new list. The object goes first because it still points at the old one.
    if (meshList_ && (!meshes || meshList_->instances.size() != generator_->mu32_MaxPart)) {
        ReleaseMeshObject();
        meshList_->Release();
        meshList_ = nullptr;
    }
    if (meshes && !meshList_) {
        meshList_ = static_cast<Z3D_MeshList*>(Z3D_NewVisualResource<Z3D_MeshList>());
        if (meshList_) meshList_->Allocate(generator_->mu32_MaxPart, 0);
    }
    if (!meshes && generator_ && generator_->mpo_MaterialList)
        // The stage materials are drawn only by the particles: made resident here.
        generator_->mpo_MaterialList->RegisterTextures();
    // Without a generator the block above has already dropped the list, so the first test ends the
    // condition before the null generator is read. A list without materials is kept, and only the
    // object that would draw it goes.
    if (!meshList_ || !generator_->mpo_MaterialList) {
        ReleaseMeshObject();
        return;
    }
    // The generator's instance visual is the geometry each particle draws.
    meshList_->SetSource(generator_->mpo_InstanceVisual);
    if (!meshObject_) {
        void* block = Z3D_GeometricObject::TryAllocate(sizeof(Z3D_GeometricObject));
        // Placement new on a block that may be null: when the allocation fails the object stays
        // null and the function returns. Update finds it missing in mesh mode and tries again on
        // its next call.
        meshObject_ = block ? new (block) Z3D_GeometricObject : nullptr;
        if (!meshObject_) return;
        SetUpGeometricObject();
    }
    meshObject_->SetGeometry(meshList_);
    FollowOwner();
}

void PARticuleElem::SetUpGeometricObject() {
    // Instances hold world positions: the object stays at the origin.
    meshObject_->SetMatrix(mth::Matrix4::Identity());
    meshObject_->viewDistance = 100000.0f;
    if (owner_) meshObject_->SetMode(owner_->object.drawingLayer);
    meshObject_->SetMaterialList(generator_->mpo_MaterialList);
    // A list only particles draw with is made resident here, as a visual's is.
    generator_->mpo_MaterialList->RegisterTextures();
}

// Update calls this each frame in mesh mode so that the mesh object shares the owner's drawing
// layer and scene sectors and picks up a changed material list. Without the object or a generator
// there is nothing to bring into line.
void PARticuleElem::FollowOwner() {
    if (!meshObject_ || !generator_) return;
    meshObject_->SetMaterialList(generator_->mpo_MaterialList);
    meshObject_->UpdateFlags();
    meshObject_->GetBounds();
    const Z3D_Visual* o = owner_ ? &owner_->object : nullptr;
    if (o) meshObject_->SetMode(o->drawingLayer);
    // Filed where the owner's object is, while it is.
    if (o && o->IsRegistered()) {
        // Filing is repeated only when the object is not yet filed or the owner has moved to other
        // sectors, so an owner at rest costs one comparison of the two sector lists.
        if (!meshObject_->IsRegistered() || meshObject_->sectors != o->sectors)
            Z3D_FileVisual(meshObject_, o->sectors.data(), uint32_t(o->sectors.size()));
    } else if (meshObject_->IsRegistered()) {
        // The owner has left the scene, or there is none: the mesh object leaves as well, so its
        // particles are not drawn without it.
        Z3D_UnfileVisual(meshObject_);
    }
}

// Takes the object out of the scene before deleting it, since the sectors would otherwise keep a
// dead pointer. With no object it returns at once, so it can be called at any stage of setting up
// or tearing down.
void PARticuleElem::ReleaseMeshObject() {
    if (!meshObject_) return;
    if (meshObject_->IsRegistered()) Z3D_UnfileVisual(meshObject_);
    delete meshObject_;
    meshObject_ = nullptr;
}

// Builds a 3x3 for column vectors: the vertex is scaled along the mesh's own axes, then turned
// about x, y and z in that order, with the y turn in the opposite sense. An angle whose flag is
// clear counts as zero. With only the z turn on, az a quarter turn and sizes (2, 1, 1), column 0
// is about {0, 2, 0}: the mesh's x axis points along y at twice its length.
void PAR_BuildInstanceMatrix(uint32_t flags, float ax, float ay, float az, float sx, float sy, float sz,
                             float out[3][3]) {
    auto cs = [](bool on, float a, float& c, float& s) {
        c = on ? std::cos(a) : 1.0f;
        s = on ? std::sin(a) : 0.0f;
    };
    float cx, snx, cy, sny, cz, snz;
    cs(flags & 0x200, ax, cx, snx);
    cs(flags & 0x400, ay, cy, sny);
    cs(flags & 0x800, az, cz, snz);
    const float m[3][3] = {{cz * cy, -(cz * sny * snx) - snz * cx, snz * snx - cz * sny * cx},
                           {snz * cy, cz * cx - snz * sny * snx, -(snz * sny * cx) - cz * snx},
                           {sny, cy * snx, cy * cx}};
    const float scale[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = m[r][c] * scale[c];
}

// Builds a frame with one column along the direction; the mode says which mesh axis that is: y for
// 11, x for 12, z for 13. For a direction of {1, 0, 0}, side is {0, 0, 1} and third is {0, -1, 0}.
// Another mode leaves out untouched, so the caller presets it.
void PAR_FacingFrame(const Vector3& direction, float out[3][3], uint32_t mode) {
    const Vector3 d = Normalised(direction);
    const Vector3 side = Normalised(mth::MTH_Cross(d, {0, 1, 0}));
    const Vector3 third = Normalised(mth::MTH_Cross(d, side));
    const Vector3* columns[3];
    if (mode == 11) columns[0] = &side, columns[1] = &d, columns[2] = &third;
    else if (mode == 12) columns[0] = &d, columns[1] = &third, columns[2] = &side;
    else if (mode == 13) columns[0] = &side, columns[1] = &third, columns[2] = &d;
    else return;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[r][c] = (*columns[c])[r];
}

// Writes one instance for each live particle, packed without gaps, so instance n is in general not
// slot n. The matrices are for column vectors, with the position in the fourth column.
void PARticuleElem::UpdateMeshInstances() {
    if (!generator_ || !meshList_ || meshList_->instances.empty()) return;
    if (liveCount == 0) {
        // The last particles died: their instances must not stay drawn.
        if (meshList_->instanceCount != 0) {
            meshList_->instanceCount = 0;
            meshList_->dirty |= Z3D_MeshList::InstanceData;
        }
        return;
    }
    const ParticleGenerator& g = *generator_;
    // 0xE00 joins the three axis bits PAR_BuildInstanceMatrix tests (0x200, 0x400 and 0x800).
    // Without them, or with all angles zero, the plain scaling in o is already the result and the
    // sines are not computed.
    const bool rotates = (g.mu32_PARFlags & 0xE00) != 0;
    const bool facing = g.mu32_Orientation >= 11 && g.mu32_Orientation <= 13;
    uint32_t n = 0;
    for (uint32_t i = 0; i < slotsInUse && n < meshList_->instances.size(); ++i) {
        const Particle& p = particles[i];
        if (p.stage < 0) continue;
        const float sx = p.current.size[0] * sizeScale, sy = p.current.size[1] * sizeScale,
                    sz = p.current.size[2] * sizeScale;
        float o[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
        if (rotates && NonZero(p.angles)) PAR_BuildInstanceMatrix(g.mu32_PARFlags, p.angles.x, p.angles.y, p.angles.z, sx, sy, sz, o);
        if (facing) {
            float f[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, m[3][3];
            PAR_FacingFrame(p.direction, f, g.mu32_Orientation);
            // m is o times f, so a vertex is first turned by the facing frame and then scaled and
            // spun by o along the world's axes. Swapping the factors would change the picture as
            // soon as the three sizes differ. The product goes to m because o is still being read.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = o[r][0] * f[0][c] + o[r][1] * f[1][c] + o[r][2] * f[2][c];
            std::memcpy(o, m, sizeof o);
        }
        Z3D_MeshInstance& in = meshList_->instances[n++];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) in.rows[r][c] = o[r][c];
            in.rows[r][3] = in.position[r] = p.position[r];
        }
    }
    meshList_->instanceCount = n;
    meshList_->dirty |= Z3D_MeshList::InstanceData | Z3D_MeshList::InstancesGrown;
    if (meshObject_) meshList_->UpdateBounds(*meshObject_);
}

// Empties the emitter without touching the pool: with slotsInUse at 0 the loops no longer reach
// the old records, and AllocParticle overwrites a record whole before it is used. A free head of
// all ones means an empty free list. Factor 1, which Emit multiplies into the birth rate, returns
// to the value kept in factor 0.
void PARticuleElem::Reset() {
    scaleFactors[1] = scaleFactors[0];
    emitterTime = loopTime = emittedCount = 0;
    preSimulated = accumulator = 0;
    slotsInUse = liveCount = 0;
    loopDirection = 0;
    cacheIndex = cacheFull = 0;
    freeHead = 0xFFFFFFFFu;
    stageCounts.assign(generator_ ? generator_->stageCount : 0, 0);
    inbox_.clear();
}

void PARticuleElem::AllocateParticles() {
    // A pool that already has the right size is kept with its particles, so a repeated call costs
    // nothing. Another size drops all of them.
    if (!generator_ || particles.size() == generator_->mu32_MaxPart) return;
    slotsInUse = liveCount = 0;
    freeHead = 0xFFFFFFFFu;
    // Swapping with a new vector releases the old memory even when the new pool is smaller, which
    // a resize would not do. The records move to new addresses, so no pointer into the pool may be
    // held across this call.
    std::vector<Particle>(generator_->mu32_MaxPart).swap(particles);
    if (generator_->mu32_PARFlags & ParticleGenerator::FlagDepthSort) {
        sortOrder.clear();  // valid again after the next sort
        sortOrder.reserve(particles.size());
    } else {
        DropSortCopy();
    }
    // A lower limit set earlier through SetCapacity is lifted here, since it referred to the old
    // pool.
    capacity = uint32_t(particles.size());
}

// Emit compares this limit with the live count. Lowering it below that count removes nothing;
// births by rate or burst just stop until enough particles have died. It can't exceed the pool.
void PARticuleElem::SetCapacity(uint32_t count) { capacity = std::min<uint32_t>(count, uint32_t(particles.size())); }

// Places the emitter in the world from its local transform and its owner's. ownerTransform is kept
// as well, because TrackEmitter compares it with the last step's to carry particles along.
void PARticuleElem::UpdateWorldTransform(const mth::Transform& owner) {
    ownerTransform = owner;
    if (emitterFlags & FlagFullTransform) {
        // local x owner: both 3x3 parts multiplied, the position carried.
        mth::Transform out = local;
        for (int i = 0; i < 3; ++i) {
            out.scaled.SetRow(i, Turn(local.scaled.Row(i), owner.scaled));
            out.rotation.SetRow(i, Turn(local.rotation.Row(i), owner.rotation));
        }
        out.position = Turn(local.position, owner.scaled) + owner.position;
        out.flags = local.flags | owner.flags;
        world = out;
        return;
    }
    // Without the full transform the emitter's position follows the owner, turned and scaled by
    // it, but its axes stay those of the local transform. Birth directions taken from world then
    // do not turn with the owner.
    world = local;
    world.position = Turn(local.position, owner.scaled) + owner.position;
}

// Takes the most recently freed slot, or else the next slot past those in use, or returns null
// when the pool is full. The caller sets the stage and the life; until then the record holds just
// the defaults.
Particle* PARticuleElem::AllocParticle() {
    Particle* p = nullptr;
    if (freeHead != 0xFFFFFFFFu && freeHead < particles.size()) {
        p = &particles[freeHead];
        // A free slot's first position word holds the next free slot.
        freeHead = std::bit_cast<uint32_t>(p->position.x);
    } else if (slotsInUse < particles.size()) {
        p = &particles[slotsInUse++];
    } else {
        return nullptr;
    }
    // A fresh record copied line by line: building one on the stack and
    // copying it took more than the rest of a birth.
    static const Particle fresh;
    // The copy below moves whole 16-byte blocks with aligned loads and stores: the size must
    // divide by 16 or the tail would be missed, and Particle must be 16-byte aligned or the
    // instructions fault. A member that is not trivially copyable would break it too.
    static_assert(std::is_trivially_copyable_v<Particle> && sizeof(Particle) % 16 == 0);
    const auto* from = reinterpret_cast<const __m128i*>(&fresh);
    auto* to = reinterpret_cast<__m128i*>(p);
    // Unrolled, so that it stays sixteen-byte stores (a string copy's
    // stores hold up the reads of the fields set next).
#pragma GCC unroll 24
    for (size_t k = 0; k < sizeof(Particle) / 16; ++k) _mm_store_si128(to + k, _mm_load_si128(from + k));
    ++liveCount;
    return p;
}

// Freeing the last slot in use shortens the range; any other slot joins the free list. With slots
// 0 to 4 in use, freeing 4 leaves slotsInUse at 4, while freeing 1 makes slot 1 the head and
// leaves slotsInUse at 5. Listed slots thus stay below slotsInUse, as AllocParticle needs, since
// it does not extend the range for them.
void PARticuleElem::FreeParticle(Particle& p) {
    const auto index = uint32_t(&p - particles.data());
    if (index + 1 == slotsInUse) {
        --slotsInUse;
        --liveCount;
        p.stage = -1;
        return;
    }
    p.stage = -1;
    // The link to the next free slot overwrites the first word of the position, so whatever still
    // needs the particle, such as a hand-over, has to read it before this call. The old head is
    // stored before the new one replaces it.
    p.position.x = std::bit_cast<float>(freeHead);
    freeHead = index;
    --liveCount;
}

// Draws the life between the stage's two limits, with an optional curve in slot 21 bending the
// spread: limits 1 and 3 with f at 0.25 give 1.5. A life of zero gets an inverse of zero, so no
// division fails and the stage's time fraction stays 0.
void PARticuleElem::InitLife(Particle& p, const ParticleStage& s) {
    const float r = PAR_Rand01();
    const SampledCurve* shape = s.mat_StageCurves[21].sampled;
    const float f = shape ? shape->Evaluate(r) : r;
    const float life = s.mf32_LifeMin + f * (s.mf32_LifeMax - s.mf32_LifeMin);
    p.remainingLife = life;
    p.inverseLife = life != 0.0f ? 1.0f / life : 0.0f;
    p.stageAge = 0;
    // The particle keeps its own copy of the colour keys, so UpdateAppearance uses the keys as
    // they were when it entered the stage. A command that changes a key reaches just the particles
    // that enter afterwards.
    std::memcpy(p.colourKeys, s.mau32_ColorKeysA, sizeof p.colourKeys);
}

// Draws the colour, size and texture rectangle a stage begins with. With a previous state, stage
// flag 0x8 carries its colour over and 0x10 its size, and no random value is drawn for what is
// carried.
void PARticuleElem::InitState(ParticleState& out, uint32_t stage, const ParticleState* previous) {
    const ParticleGenerator& g = *generator_;
    // Past the last stage out stays as the caller set it. Emit and EndStage ask for one stage
    // ahead without testing, and for the last stage UpdateAppearance blends towards kNoNextStage
    // instead.
    if (stage >= g.stageCount) return;
    ParticleStage& s = g.stages[stage];
    if ((s.mu16_StageFlags & 0x8) && previous) out.colour = previous->colour;
    else if (g.mu32_PARFlags & ParticleGenerator::FlagRandomKeys)
        out.colour = mth::MTH_BlendColor(s.mau32_ColorKeysA[0], s.mau32_ColorKeysB[0], MTH_NextRandTableValue());
    else out.colour = s.mau32_ColorKeysA[0];
    if ((s.mu16_StageFlags & 0x10) && previous) {
        std::memcpy(out.size, previous->size, sizeof out.size);
    } else {
        out.size[0] = PAR_RandRange(s.mf32_SizeMinX, s.mf32_SizeMaxX);
        if (g.mu32_PARFlags & ParticleGenerator::FlagUniformSize) {
            out.size[1] = out.size[0];
        } else {
            out.size[1] = PAR_RandRange(s.mf32_SizeMinY, s.mf32_SizeMaxY);
            if (g.mu32_RenderMode == 2 || g.mu32_RenderMode == 3)
                out.size[2] = PAR_RandRange(s.mf32_SizeMinZ, s.mf32_SizeMaxZ);
        }
    }
    out.uA = 0, out.vA = 0, out.uB = 1, out.vB = 1;
    // Render mode 4 keeps the whole texture here; UpdateCells picks its cell from the particle's
    // age.
    if (g.mu32_RenderMode == 4) return;
    if (g.mu32_InheritUV && previous) {
        out.uA = previous->uA, out.vA = previous->vA, out.uB = previous->uB, out.vB = previous->vB;
        return;
    }
    if (s.mu16_UVMode == 1 || s.mu16_UVMode == 2) {
        // A count of zero is raised to 1 in the stage itself, since both counts are divisors
        // below.
        s.mu16_UVCols = std::max<uint16_t>(s.mu16_UVCols, 1);
        s.mu16_UVRows = std::max<uint16_t>(s.mu16_UVRows, 1);
        const uint32_t cols = s.mu16_UVCols, rows = s.mu16_UVRows;
        uint32_t col = s.mu16_UVCol, row = s.mu16_UVRow;
        if (s.mu16_UVMode == 2) {
            // Cells are numbered along the rows, and row 0 lies at the top, where v is 1. In a
            // sheet of 4 by 2, k = 5 gives column 1 and row 1: u runs from 0.25 to 0.5 and v from
            // 0 to 0.5.
            const uint32_t k = RandInt(0, cols * rows);
            col = k % cols;
            row = k / cols;
        }
        out.uA = float(col) / float(cols);
        out.uB = out.uA + 1.0f / float(cols);
        out.vA = 1.0f - (float(row) / float(rows) + 1.0f / float(rows));
        out.vB = 1.0f - float(row) / float(rows);
    }
    s.flipState = 0;
    // Bit 0x4 mirrors u for each birth, bit 0x1 for about half of them, and the random table is
    // read only when bit 0x1 is set. Bits 0x8 and 0x2 do the same for v below.
    if (((s.mu16_FlipFlags & 0x1) && MTH_NextRandTableValue() < 0.5f) || (s.mu16_FlipFlags & 0x4)) {
        std::swap(out.uA, out.uB);
        s.flipState |= 0x4;
    }
    if (((s.mu16_FlipFlags & 0x2) && MTH_NextRandTableValue() < 0.5f) || (s.mu16_FlipFlags & 0x8)) {
        std::swap(out.vA, out.vB);
        s.flipState |= 0x8;
    }
}

// The point that modes 7, 13 and 14 measure a particle's direction from. A shape centre within
// 1e-4 of the origin on each axis, or a shape kind above 4, gives the emitter's own position and
// saves the transform.
Vector3 PARticuleElem::TargetPoint() const {
    const Vector3 c = generator_->mt_Shape.Centre();
    const bool atOrigin = std::fabs(c.x) <= 1e-4f && std::fabs(c.y) <= 1e-4f && std::fabs(c.z) <= 1e-4f;
    if (generator_->mu32_ShapeKind > 4 || atOrigin) return world.position;
    return mth::MTH_TransformPoint(world, c);
}

// Returns a point in the emitter's own space; Emit turns it into the world. The low bits of r
// choose among faces and edges, while the coordinates come from the random table, so the two
// choices do not share a draw.
Vector3 PARticuleElem::ShapePoint(uint32_t r) {
    const ParticleGenerator& g = *generator_;
    const ParticleShape& s = g.mt_Shape;
    const Vector3 c = s.Centre();
    const bool surface = (g.mu32_PARFlags & ParticleGenerator::FlagSurface) != 0;
    // On the surface each point has the outer radius. Otherwise the radius is spread evenly
    // between the inner and the outer one, evenly in length and not in area, so points lie denser
    // towards the centre.
    auto radius = [&] { return surface ? s.Radius() : PAR_RandRange(g.mt_InnerShape.Radius(), s.Radius()); };
    switch (g.mu32_ShapeKind) {
    case 0: return c;
    case 1: {
        const Vector3 mn = s.BoxMin(), mx = s.BoxMax();
        Vector3 p;
        auto draw = [&](int k) { return c[k] + PAR_RandRange(mn[k], mx[k]); };
        if (g.mu32_ShapeSubKind >= 1 && g.mu32_ShapeSubKind <= 3) {
            // A flat box: sub-kinds 1 to 3 hold x, y or z at the centre, and a and b are the two
            // free axes. Sub-kind 2 gives fixed = 1, a = 0 and b = 2. With the surface flag the
            // point lies on the outline: bit 0 of r picks the pair of edges and bit 1 the side.
            const int fixed = int(g.mu32_ShapeSubKind) - 1;
            const int a = fixed == 0 ? 1 : 0, b = fixed == 2 ? 1 : 2;
            p = c;
            if (surface && (r & 1)) {
                p[a] = draw(a);
                p[b] = c[b] + ((r & 2) ? mn[b] : mx[b]);
            } else if (surface) {
                p[a] = c[a] + ((r & 2) ? mn[a] : mx[a]);
                p[b] = draw(b);
            } else {
                p[a] = draw(a);
                p[b] = draw(b);
            }
            return p;
        }
        // The whole box: a face chosen by r's low bits.
        if (r & 1) {
            // Each case takes its side from a bit not yet used for choosing the faces: bit 1 for
            // z, bit 2 for y and bit 3 for x. With evenly spread bits half of the points fall on
            // the z faces and a quarter on each of the other two pairs.
            p.x = draw(0), p.y = draw(1), p.z = c.z + ((r & 2) ? mn.z : mx.z);
        } else if (r & 2) {
            p.x = draw(0), p.y = c.y + ((r & 4) ? mn.y : mx.y), p.z = draw(2);
        } else {
            p.x = c.x + ((r & 8) ? mn.x : mx.x), p.y = draw(1), p.z = draw(2);
        }
        return p;
    }
    case 2: {
        // The angle covers two whole turns, which spreads the points just as one turn would. The
        // sub-kind says which axis the circle lies across: 1 is x, 2 is y and the rest z.
        const float a = PAR_RandRange(0, 4 * kPi), rr = radius();
        const float ca = Cos(a) * rr, sa = Sin(a) * rr;
        if (g.mu32_ShapeSubKind == 1) return c + Vector3{0, ca, sa};
        if (g.mu32_ShapeSubKind == 2) return c + Vector3{ca, 0, sa};
        return c + Vector3{ca, sa, 0};
    }
    case 3:
    case 4: {
        // Kind 3 is a whole sphere. Kind 4 takes half the range of a and puts its sine into z, so
        // z never falls below the centre's: a half sphere on the +z side.
        const float a = PAR_RandRange(0, g.mu32_ShapeKind == 3 ? 2 * kPi : kPi);
        const float b = PAR_RandRange(-0.5f * kPi, 0.5f * kPi);
        const float rr = radius();
        if (g.mu32_ShapeKind == 3) return c + Vector3{Cos(b) * Cos(a), Cos(b) * Sin(a), Sin(b)} * rr;
        return c + Vector3{Cos(b) * Cos(a), Sin(b), Cos(b) * Sin(a)} * rr;
    }
    case 5: {
        const float a = PAR_RandRange(0, 4 * kPi), rr = radius();
        Vector3 p = c + Vector3{Cos(a), Sin(a), 0} * rr;
        p.z += PAR_RandRange(-0.5f * s.Height(), 0.5f * s.Height());
        return p;
    }
    default: return c;
    }
}

// Picks the birth velocity by the direction mode. Most modes choose a main axis and two side axes
// and leave the spread to the cone below; modes 6, 7, 13 and 14 build the vector themselves and
// clear cone. A mode without a case keeps the emitter's y axis as set at the start.
void PARticuleElem::InitVelocity(Particle& p, const mth::Transform& inverse, const Vector3& target,
                                 const Vector3& current, const Vector3& previous, float dt) {
    const ParticleGenerator& g = *generator_;
    const mth::Matrix4& R = world.rotation;
    Vector3 dir = R.Row(1), side = R.Row(0), side2 = R.Row(2);
    Vector3 v{0, 0, 0};
    bool cone = true;
    const uint32_t mode = g.mu32_SpeedDirMode;
    switch (mode) {
    case 0: dir = R.Row(0), side = R.Row(1), side2 = R.Row(2); break;
    case 1: dir = R.Row(1), side = R.Row(0), side2 = R.Row(2); break;
    case 2: dir = R.Row(2), side = R.Row(0), side2 = R.Row(1); break;
    case 3: dir = R.Row(0) * -1.0f, side = R.Row(1), side2 = R.Row(2) * -1.0f; break;
    case 4: dir = R.Row(1) * -1.0f, side = R.Row(0), side2 = R.Row(2) * -1.0f; break;
    case 5: dir = R.Row(2) * -1.0f, side = R.Row(0), side2 = R.Row(1) * -1.0f; break;
    case 6: {
        const float z = MTH_NextRandTableValue(), y = MTH_NextRandTableValue(), x = MTH_NextRandTableValue();
        // The direction is a point of a cube from -1 to 1 on each side, made unit length. Three
        // draws of exactly 0.5 give the zero vector, and that particle starts at rest.
        v = Normalised({2 * x - 1, 2 * y - 1, 2 * z - 1}) * PAR_RandRange(g.mf32_SpeedMin, g.mf32_SpeedMax);
        cone = false;
        break;
    }
    case 7:
    case 13: {
        v = Normalised(p.position - target) * PAR_RandRange(g.mf32_SpeedMin, g.mf32_SpeedMax);
        if (mode == 13) v = v * -1.0f;
        cone = false;
        break;
    }
    case 9:
    case 10: dir = R.Row(2), side = R.Row(0), side2 = R.Row(1); break;
    case 14: {
        // Mode 14 splits the speed into a part along the emitter's z axis, a part around it and a
        // part away from the target point, each drawn as a mean plus or minus its delta: 2 with a
        // delta of 0.5 gives 1.5 to 2.5. The direction is kept in targetOffset because Emit needs
        // it later for the radial acceleration.
        const Vector3 gdir = Normalised(p.position - target);
        p.targetOffset = gdir;
        const Vector3 a = world.scaled.Row(2);
        const float axial = PAR_RandRange(g.mf32_AxialSpeed - g.mf32_DeltaAxialSpeed, g.mf32_AxialSpeed + g.mf32_DeltaAxialSpeed);
        const float tangent =
            PAR_RandRange(g.mf32_TangentSpeed - g.mf32_DeltaTangentSpeed, g.mf32_TangentSpeed + g.mf32_DeltaTangentSpeed);
        const float radial =
            PAR_RandRange(g.mf32_RadialSpeed - g.mf32_DeltaRadialSpeed, g.mf32_RadialSpeed + g.mf32_DeltaRadialSpeed);
        v = a * axial + mth::MTH_Cross(a, gdir) * tangent + gdir * radial;
        cone = false;
        break;
    }
    default: break;
    }
    if (cone) {
        const float s = PAR_RandRange(g.mf32_SpeedMin, g.mf32_SpeedMax);
        if (g.mf32_SpeedAngle1 != 0.0f || g.mf32_SpeedAngle2 != 0.0f) {
            const float a1 = PAR_RandRange(-g.mf32_SpeedAngle1, g.mf32_SpeedAngle1);
            const float a2 = PAR_RandRange(-g.mf32_SpeedAngle2, g.mf32_SpeedAngle2);
            float c1, s1, c2, s2;
            mth::MTH_TableSinCos(a1, c1, s1);
            mth::MTH_TableSinCos(a2, c2, s2);
            // Tilts the main axis by a1 towards side and by a2 towards side2. With perpendicular
            // unit axes the sum has length 1, so the speed stays s: a1 = 0 and a2 = 0 give dir
            // itself, and a1 at a quarter turn gives side.
            v = (dir * (c2 * c1) + side * (c2 * s1) + side2 * s2) * s;
        } else {
            v = dir * s;
        }
    }
    // The emitter's movement over the step becomes a velocity by dividing by dt: 0.5 units in 0.1
    // seconds with a factor of 1 adds 5 units a second. Steps of a millisecond or less are left
    // out, as the quotient would grow out of hand.
    if ((g.mu32_PARFlags & ParticleGenerator::FlagInheritVelocity) && dt > 0.001f)
        v = v + (current - previous) * (g.mf32_InheritSpeed / dt);
    p.birthVelocityLocal = Turn(v, inverse.scaled);
    p.birthVelocityWorld = v;
    p.velocity = v;
}

// Births this step's particles, by rate or as a burst, within the limits on room, total count and
// emitter life. source is the handed-over particle these births answer to, or null. The clocks
// advance even when nothing is born; loopTime starts running once the start delay is over.
void PARticuleElem::Emit(const Particle* source, const Vector3& current, const Vector3& previous, float dt) {
    ParticleGenerator* gp = generator_;
    if (!gp || !gp->stages || gp->stageCount == 0) return;
    ParticleGenerator& g = *gp;
    emitterTime += dt;
    if (emitterTime < g.mf32_StartDelay * scaleFactors[3]) return;
    loopTime += dt;
    float rate = g.mf32_NbPerSec * scaleFactors[1];
    if ((g.mu32_PARFlags & ParticleGenerator::FlagLod) && (g.mu32_RenderMode == 0 || g.mu32_RenderMode == 4)) {
        // Thins out quads by camera distance: the full rate up to the near limit, the given
        // percentage from the far one, and a straight line between. Limits 10 and 30 with 40
        // percent give, at distance 20, 100 - 60 * 10 / 20 = 70 percent.
        const float c = cameraDistance;
        float f = 100.0f;
        if (c >= g.mf32_LodFar) f = float(g.mu32_LodPercent);
        else if (c > g.mf32_LodNear)
            f = 100.0f - (100.0f - float(g.mu32_LodPercent)) * (c - g.mf32_LodNear) / (g.mf32_LodFar - g.mf32_LodNear);
        rate = rate * f * 0.01f;
    }
    int64_t n = 0;
    if (g.mu32_PARFlags & ParticleGenerator::FlagGenOnce) {
        // A burst size of zero asks for the whole pool. The request is made on each call; the
        // limits below cut it to the room and the count that are left.
        const int64_t burst = std::min<int64_t>(g.mu32_GenOnceValue, g.mu32_MaxPart);
        n = burst > 0 ? burst : g.mu32_MaxPart;
    } else if (std::fabs(rate) > 1e-7f) {
        // The accumulator keeps the time that has not yet paid for a whole particle. At rate 16
        // and steps of 0.1 the first step gives 1.6, so one birth, and keeps 0.0375 seconds; the
        // next gives 2.2, so two. It is charged before the limits below, so births they cut off
        // are not made up later.
        const float a = accumulator + dt;
        n = int64_t(a * rate);
        accumulator = a - float(n) / rate;
    }
    if (n <= 0) return;
    // Signed 64-bit, because the live count can exceed a capacity that was lowered; the difference
    // is then negative and the test below returns instead of wrapping to a huge count.
    n = std::min<int64_t>(n, int64_t(capacity) - int64_t(liveCount));
    if (g.mu32_EmitterCount) n = std::min<int64_t>(n, int64_t(g.mu32_EmitterCount) - int64_t(emittedCount));
    // A lifetime of zero means the emitter does not end. Otherwise births stop once the delay and
    // the lifetime have both passed, while the particles already alive live on.
    const float life = g.mf32_EmitterLifeTime * scaleFactors[2];
    if (std::fabs(life) > 1e-7f && emitterTime >= g.mf32_StartDelay * scaleFactors[3] + life) return;
    if (n < 1) return;
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, world);
    // A changed cache size discards the stored birth points and starts filling again, so
    // cacheIndex stays inside the vector.
    if (positionCache.size() != g.mu32_PosCacheSize) {
        positionCache.assign(g.mu32_PosCacheSize, Vector3{0, 0, 0});
        cacheIndex = cacheFull = 0;
    }
    const Vector3 target = TargetPoint();
    for (int64_t i = 0; i < n; ++i) {
        Particle* pp = AllocParticle();
        if (!pp) break;
        Particle& p = *pp;
        ++emittedCount;
        p.stage = 0;
        InitLife(p, g.stages[0]);
        InitState(p.stageStart, 0, nullptr);
        // nextStage begins as a copy because InitState leaves it alone when the generator has no
        // second stage. The order counts: stageStart has to be complete before it is passed on as
        // the previous state.
        p.nextStage = p.stageStart;
        InitState(p.nextStage, 1, &p.stageStart);
        p.current = p.stageStart;
        if (source && (g.mu32_PARFlags & 0x4000)) {
            p.position = source->position;
        } else if (g.mu32_PosCacheSize && cacheFull && g.mu32_ShapeKind != 0) {
            p.position = positionCache[cacheIndex];
        } else {
            const uint32_t r = ENG_AdvanceRandomSeed();
            p.position = g.mu32_ShapeKind == 6 ? Vector3{0, 0, 0} : mth::MTH_TransformPoint(world, ShapePoint(r));
        }
        if (g.mu32_Orientation == 16)
            for (Vector3& axis : p.randomAxes) {
                const float z = MTH_NextRandTableValue(), y = MTH_NextRandTableValue(), x = MTH_NextRandTableValue();
                axis = Normalised({2 * x - 1, 2 * y - 1, 2 * z - 1});
            }
        // The first births fill the cache with their world positions, and once it is full later
        // births go through those points in a ring. The index moves on both while filling and
        // while replaying. Cached points are in world space, so they stay put when the emitter
        // moves.
        if (g.mu32_PosCacheSize && g.mu32_ShapeKind != 0) {
            if (!cacheFull) positionCache[cacheIndex] = p.position;
            if (++cacheIndex >= g.mu32_PosCacheSize) cacheFull = 1, cacheIndex = 0;
        }
        // Where the particle was born relative to the owner, in the emitter's own axes, which is
        // why the inverse transform is worked out before the loop.
        p.emitterOffset = Turn(p.position - current, inverse.scaled);
        if (source && g.mu32_SpeedDirMode == 10) p.velocity = source->velocity;
        else InitVelocity(p, inverse, target, current, previous, dt);
        if (source && (g.mu32_PARFlags & 0x80)) {
            p.spin.x = source->spin.x;
        } else {
            p.spin.x = PAR_RandRange(g.mf32_AngleMin, g.mf32_AngleMax);
            p.spin.y = PAR_RandRange(g.mf32_AngleMinY, g.mf32_AngleMaxY);
            p.spin.z = PAR_RandRange(g.mf32_AngleMinZ, g.mf32_AngleMaxZ);
        }
        p.angles.x = PAR_RandRange(g.mf32_AngleInitMin, g.mf32_AngleInitMax);
        p.angles.y = PAR_RandRange(g.mf32_AngleInitMin, g.mf32_AngleInitMax);
        p.angles.z = PAR_RandRange(g.mf32_AngleInitMin, g.mf32_AngleInitMax);
        if (g.mu32_SpeedDirMode == 14) {
            // The axial part is drawn in the emitter's axes and turned into the world; the radial
            // part follows targetOffset. InitVelocity has to run before this point, since it sets
            // targetOffset in this mode.
            Vector3 a;
            for (int k = 0; k < 3; ++k)
                a[k] = PAR_RandRange(g.mt_AxialAcc[k] - g.mt_DeltaAxialAcc[k], g.mt_AxialAcc[k] + g.mt_DeltaAxialAcc[k]);
            a = Turn(a, world.scaled);
            a = a + p.targetOffset * PAR_RandRange(g.mf32_RadialAcc - g.mf32_DeltaRadialAcc, g.mf32_RadialAcc + g.mf32_DeltaRadialAcc);
            p.acceleration = a;
        } else if (source && (g.mu32_PARFlags & 0x100)) {
            p.acceleration = source->acceleration;
        } else {
            for (int k = 0; k < 3; ++k) p.acceleration[k] = PAR_RandRange(g.mt_AccMin[k], g.mt_AccMax[k]);
        }
        // SimulateStep still moves this particle in the same frame. The mark stops it from also
        // carrying the newborn along with the emitter, whose new position the birth point already
        // includes.
        p.flags |= Particle::BornThisStep;
    }
}

// Moves the particle into its next stage or, after the last one, hands it on and frees it. The
// slot may be empty afterwards, so the caller has to look at it again before using it.
void PARticuleElem::EndStage(Particle& p, float dt) {
    const ParticleGenerator& g = *generator_;
    if (uint32_t(p.stage) + 1 < g.stageCount) {
        InitLife(p, g.stages[p.stage + 1]);
        // The look of the new stage has to be worked out at least once, so the settled mark goes.
        // The state prepared as nextStage becomes the present one, and the stage after it is drawn
        // now, so that blending has a target from the first step.
        p.flags &= ~Particle::AppearanceSettled;
        p.stageStart = p.current = p.nextStage;
        InitState(p.nextStage, uint32_t(p.stage) + 2, &p.current);
        ++p.stage;
        return;
    }
    // Handed on as it dies (mode 9).
    if (g.mu32_PARFlags & ParticleGenerator::FlagTransfers)
        for (uint32_t i = 0; i < TransferSlots; ++i)
            if (g.mau32_TransfertMode[i] == 9 && transferTargets_[i]) transferTargets_[i]->RecordTransfer(p, nullptr, dt);
    // Comes after the hand-over, because freeing writes the free-list link into the position the
    // records copy.
    FreeParticle(p);
}

// Keeps both ends in step: a slot that is set has exactly one matching entry in the target's
// transferSources_. Two slots aimed at the same emitter make two entries, and clearing one slot
// erases one of them, so the search finds an entry.
void PARticuleElem::SetTransferTarget(uint32_t slot, PARticuleElem* target) {
    if (slot >= TransferSlots || transferTargets_[slot] == target) return;
    if (PARticuleElem* old = transferTargets_[slot]) {
        auto& list = old->transferSources_;
        list.erase(std::find(list.begin(), list.end(), this));
    }
    transferTargets_[slot] = target;
    if (target) target->transferSources_.push_back(this);
}

// Runs on the receiving emitter and stores a copy for its next EmitFromInbox. The inbox holds at
// most as many records as the pool has slots; further ones are dropped, and the source's transfer
// time is then left alone.
void PARticuleElem::RecordTransfer(Particle& source, const Vector3* direction, float dt) {
    if (!generator_ || inbox_.size() >= generator_->mu32_MaxPart) return;
    if (inbox_.size() == inbox_.capacity()) inbox_.reserve(inbox_.capacity() + 50);
    TransferRecord r;
    // Copied before the time below is added, so the record holds the transfer time up to this
    // hand-over. Inbox mode 2 starts its emitter clock from that value.
    r.particle = source;
    source.transferTime += dt;
    r.direction = direction ? Normalised(*direction) : Vector3{0, 0, 1};
    // The copy owns no trail of the source's.
    const Particle fresh;
    r.particle.hasTrail = fresh.hasTrail;
    r.particle.trailStart = fresh.trailStart, r.particle.trailEnd = fresh.trailEnd;
    r.particle.trailSlot = fresh.trailSlot;
    r.particle.trailTimer = fresh.trailTimer, r.particle.trailLength = fresh.trailLength;
    inbox_.push_back(r);
}

// Turns the waiting records into births according to mu32_InTransfert. While emission is switched
// off it returns before touching the inbox, so the records wait for a later call.
void PARticuleElem::EmitFromInbox(const Vector3& current, const Vector3& previous, float dt) {
    if (!generator_ || !(emitterFlags & FlagEmit)) return;
    taken_.assign(inbox_.begin(), inbox_.end());
    inbox_.clear();
    const ParticleGenerator& g = *generator_;
    if ((g.mu32_PARFlags & ParticleGenerator::FlagTransferOnly) && taken_.empty()) return;
    // Mode 0 drops the records and emits at the emitter's own rate. The other modes fall back to
    // that rate when nothing was handed over, unless the transfer-only flag has already ended the
    // call.
    if (g.mu32_InTransfert == 0 || taken_.empty()) {
        Emit(nullptr, current, previous, dt);
        return;
    }
    if (g.mu32_InTransfert == 1 && g.stageCount) {
        // Mode 1 takes the particle itself over, with its place, speed and current look, and gives
        // it a fresh life in stage 0. It runs from the newest record to the oldest; when the pool
        // fills up, the oldest are the ones lost.
        for (size_t i = taken_.size(); i-- > 0 && liveCount != g.mu32_MaxPart;) {
            Particle* p = AllocParticle();
            if (!p) break;
            *p = taken_[i].particle;
            p->flags &= ~Particle::AppearanceSettled;
            p->stage = 0;
            p->transferTime = 0;
            InitLife(*p, g.stages[0]);
            // The stage starts from what the particle looks like now, so it does not jump to the
            // stage's own first colour and size.
            p->stageStart = p->current;
            p->nextStage = p->stageStart;
            InitState(p->nextStage, 1, &p->stageStart);
            p->flags |= Particle::BornThisStep;
        }
    } else if (g.mu32_InTransfert == 2) {
        for (const TransferRecord& r : taken_) {
            if (liveCount == g.mu32_MaxPart) break;
            // Mode 2 runs a whole Emit for each record, with the emitter clock set to that
            // particle's transfer time. The start delay and the emitter's lifetime then count from
            // each source particle, as if it carried its own emitter.
            emitterTime = r.particle.transferTime;
            Emit(&r.particle, current, previous, dt);
        }
    }
    taken_.clear();
}

// Hands a copy on in mode 11 while the particle lives. A curve gives the chance for each step: at
// 1 or more it sends each time, at 0 or less not at all, and at 0.3 in about three steps of ten.
// The random table is read only for values strictly between 0 and 1.
void PARticuleElem::TransferPeriodic(Particle& p, const ParticleStage& s, float t, float dt) {
    const ParticleGenerator& g = *generator_;
    for (uint32_t i = 0; i < TransferSlots; ++i) {
        if (g.mau32_TransfertMode[i] != 11 || !transferTargets_[i]) continue;
        bool send = true;
        if (const mth::Curve* c = i < ParticleStage::TransferCurves ? s.mapo_StageCurves[i] : nullptr) {
            const float v = mth::MTH_CurveEvaluate(c, t);
            send = v >= 1.0f || (v > 0.0f && v < 1.0f && v > MTH_NextRandTableValue());
        }
        if (send) transferTargets_[i]->RecordTransfer(p, nullptr, dt);
    }
}

namespace {

// The state the last stage blends towards.
const ParticleState kNoNextStage{0, {0, 0, 0}, 0, 0, 0, 0};

// The channels of both key curves at once, a lane a channel: RGB from the
// colour key pair rounded to nearest (std::lround: the fraction is exact),
// alpha from the alpha key pair rounded down. Each lane takes the float
// steps one channel would, so the bytes are the same.
uint32_t KeyChannels(const uint32_t* keys, uint32_t rgbKey, float rgbFraction, uint32_t alphaKey, float alphaFraction) {
    // One word takes its RGB from one key and its alpha from another, so that four lanes do both
    // curves at once: with rgbKey 2 and alphaKey 5, a mixes keys 2 and 5 and b mixes keys 3 and 6.
    // At key 7 both words use key 7, and the fraction has no effect.
    const uint32_t a = (keys[rgbKey] & 0x00FFFFFFu) | (keys[alphaKey] & 0xFF000000u);
    const uint32_t b =
        (keys[std::min(rgbKey + 1, 7u)] & 0x00FFFFFFu) | (keys[std::min(alphaKey + 1, 7u)] & 0xFF000000u);
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [zero](uint32_t w) {
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero), zero));
    };
    const __m128 from = lanes(a), to = lanes(b);
    const __m128 f = _mm_setr_ps(rgbFraction, rgbFraction, rgbFraction, alphaFraction);
    const __m128 x = _mm_add_ps(from, _mm_mul_ps(f, _mm_sub_ps(to, from)));
    // Cutting off equals rounding down here, since no channel is negative. Where the remainder is
    // at least 0.5 the mask is -1, and subtracting it adds one; the mask's last lane is zero, so
    // alpha is not rounded up. Halfway between 10 and 21 is 15.5: a colour channel gives 16, alpha
    // 15.
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 half = _mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
    const __m128i up = _mm_and_si128(_mm_castps_si128(half), _mm_setr_epi32(-1, -1, -1, 0));
    const __m128i rounded = _mm_sub_epi32(whole, up);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(rounded, zero), zero)));
}

}  // namespace

bool PARticuleElem::ShapesMotion(const ParticleStage& s) {
    for (uint32_t k = VelocityCurves; k < OffsetCurves + 3; ++k)
        if (s.mat_StageCurves[k].sampled) return true;
    return false;
}

// The axes the turning curves work about: the world's, the emitter's (1), a frame pointing from
// the target point to the particle (2) or the camera's (3). A particle within 1e-4 of the target
// on each axis has no direction from it and keeps the world's axes.
void PARticuleElem::GetAxes(Vector3 (&axes)[3], const Vector3& position, uint32_t mode) const {
    axes[0] = {1, 0, 0}, axes[1] = {0, 1, 0}, axes[2] = {0, 0, 1};
    if (mode == 1) {
        for (int k = 0; k < 3; ++k) axes[k] = world.scaled.Row(k);
    } else if (mode == 2) {
        const Vector3 x = position - TargetPoint();
        if (std::fabs(x.x) > 1e-4f || std::fabs(x.y) > 1e-4f || std::fabs(x.z) > 1e-4f) {
            axes[0] = Normalised(x);
            axes[1] = mth::MTH_Cross(axes[0], world.scaled.Row(2));
            axes[2] = mth::MTH_Cross(axes[0], axes[1]);
        }
    } else if (mode == 3) {
        const mth::Matrix4& c = g_Z3DRenderer ? g_Z3DRenderer->inverseView : camera_;
        for (int k = 0; k < 3; ++k) axes[k] = c.Row(k);
    }
}

// Scales and turns a velocity or an acceleration by the four curve slots from first on: a factor,
// then an angle about each of the three axes. It returns the result and changes no state, so the
// stored vector keeps its unshaped value.
Vector3 PARticuleElem::ShapeByCurves(const Vector3& position, const ParticleStage& s, float t, Vector3 v,
                                     uint32_t first, uint32_t axisMode) const {
    const ParticleStageCurve* slots = s.mat_StageCurves + first;
    if (slots[0].sampled) v = v * slots[0].sampled->Evaluate(t);
    const bool turns = slots[1].sampled || slots[2].sampled || slots[3].sampled;
    if (!turns || !(std::fabs(v.x) > 1e-4f || std::fabs(v.y) > 1e-4f || std::fabs(v.z) > 1e-4f)) return v;
    // The length is taken off and put back at the end, so the table's rounding in up to three
    // turns can't change the speed. The turns are applied one after another to the result so far,
    // about axes found once beforehand.
    const float length = mth::MTH_Norm(v);
    v = Normalised(v);
    Vector3 axes[3];
    GetAxes(axes, position, axisMode);
    // The curves give degrees.
    for (int k = 0; k < 3; ++k)
        if (const SampledCurve* c = slots[1 + k].sampled) v = TableRotate(v, c->Evaluate(t) * (2.0f * kPi / 360.0f), axes[k]);
    return Normalised(v) * length;
}

// The curves act on the x spin alone; y and z turn at their plain rate. The over-time curve is
// read at the age in seconds, the other two at the stage's time fraction, and the offset comes
// last and is not scaled: spin 2 with factors 1.5 and 0.5 and offset 1 gives 2.5.
void PARticuleElem::StepRotation(Particle& p, const ParticleStage& s, float t, float dt) const {
    const SampledCurve* scale = s.mat_StageCurves[SpinScaleCurve].sampled;
    const SampledCurve* offset = s.mat_StageCurves[SpinOffsetCurve].sampled;
    const mth::Curve* overTime = generator_->mpo_SpinOverTime;
    if (!scale && !offset && !overTime) {
        p.angles = p.angles + p.spin * dt;
        return;
    }
    float x = p.spin.x;
    if (overTime) x *= mth::MTH_CurveEvaluate(overTime, p.stageAge);
    if (scale) x *= scale->Evaluate(t);
    if (offset) x += offset->Evaluate(t);
    p.angles = p.angles + Vector3{x, p.spin.y, p.spin.z} * dt;
}

// Tells whether a particle's texture cell depends on its age. SimulateStep uses it to keep such a
// stage from counting as settled, which would freeze the animation. With inherited rectangles
// stage 0 decides for all stages.
bool PARticuleElem::CellsMove(uint32_t stage) const {
    const ParticleGenerator& g = *generator_;
    if (g.mu32_RenderMode == 4) return g.mu32_CellAnim != 0;
    const ParticleStage& s = g.mu32_InheritUV ? g.stages[0] : g.stages[stage];
    return s.mu16_UVMode == 1;
}

void PARticuleElem::UpdateCells(Particle& p, float t) const {
    const ParticleGenerator& g = *generator_;
    ParticleState& c = p.current;
    if (g.mu32_RenderMode == 4) {
        if (!g.mu32_CellAnim) return;
        const int64_t cx = std::max<uint16_t>(g.mu16_CellsX, 1), cy = std::max<uint16_t>(g.mu16_CellsY, 1), m = cx * cy;
        // n is the number of frames since birth and h the same counted from the start cell. Mode 0
        // wraps round. Mode 1 runs forth and back without showing the end cells twice: with 4
        // cells h = 0 to 6 gives 0, 1, 2, 3, 2, 1, 0. A single cell is handled apart because m - 1
        // would divide by zero.
        const int64_t n = int64_t(g.mf32_CellFPS * p.totalAge), h = int64_t(g.mu16_CellStart) + n;
        int64_t index = h;
        if (g.mu32_CellAnimMode == 0) {
            index = h % m;
        } else if (g.mu32_CellAnimMode == 1) {
            index = m == 1 ? 0 : ((h / (m - 1)) % 2 ? m - h % (m - 1) - 1 : h % (m - 1));
        } else if (g.mu32_CellAnimMode == 2 && n >= m) {
            return;  // played once: the last cell stays
        }
        const float du = 1.0f / float(cx), dv = 1.0f / float(cy);
        const float U = float(index % cx) * du, V = float(index / cx) * dv;
        // The ways a cell can be turned or mirrored on the quad. Case 0 counts rows from the top
        // of the texture and case 4 is its v mirror: in a 4 by 2 sheet cell 5 has v from 0 to 0.5
        // in case 0 and from 0.5 to 1 in case 4. Cases 1 and 2 lay the sheet's columns along v.
        switch (g.mu32_CellOrientation) {
        case 0: c.uA = U, c.uB = U + du, c.vA = 1 - (V + dv), c.vB = 1 - V; break;
        case 1: c.uA = 1 - (V + dv), c.uB = 1 - V, c.vA = 1 - (U + du), c.vB = 1 - U; break;
        case 2: c.uA = V, c.uB = V + dv, c.vA = U, c.vB = U + du; break;
        case 3: c.uA = 1 - (U + du), c.uB = 1 - U, c.vA = V, c.vB = V + dv; break;
        case 4: c.uA = U, c.uB = U + du, c.vA = V, c.vB = V + dv; break;
        case 5: c.uA = 1 - (U + du), c.uB = 1 - U, c.vA = 1 - (V + dv), c.vB = 1 - V; break;
        default: break;
        }
        return;
    }
    ParticleStage& s = g.mu32_InheritUV ? g.stages[0] : g.stages[p.stage];
    if (s.mu16_UVMode != 1) return;
    // Past its range a long-lived particle's cell runs on; nothing wraps it.
    const float b = g.mu32_InheritUV || g.stageCount == 1 ? g.mf32_CellFPS * p.totalAge / 60.0f : t;
    // The range runs from the first cell to the last, both counted, along the rows. In a sheet 4
    // wide, from row 0 column 2 to row 1 column 1 there are (1 - 0) * 4 + 1 - 2 + 1 = 4 cells, and
    // halfway through the particle is two cells past the start.
    const int64_t frames = (int64_t(s.mu16_UVLastRow) - s.mu16_UVRow) * s.mu16_UVCols + s.mu16_UVLastCol - s.mu16_UVCol + 1;
    const int64_t cell = int64_t(s.mu16_UVCols) * s.mu16_UVRow + s.mu16_UVCol + int64_t(float(frames) * b);
    s.mu16_UVCols = std::max<uint16_t>(s.mu16_UVCols, 1);
    s.mu16_UVRows = std::max<uint16_t>(s.mu16_UVRows, 1);
    const int64_t cols = s.mu16_UVCols;
    const float rows = s.mu16_UVRows;
    c.uA = float(cell % cols) / float(cols);
    c.uB = c.uA + 1.0f / float(cols);
    c.vA = 1.0f - (float(cell / cols) / rows + 1.0f / rows);
    c.vB = 1.0f - float(cell / cols) / rows;
    if (s.flipState & 0x4) std::swap(c.uA, c.uB);
    if (s.flipState & 0x8) std::swap(c.vA, c.vB);
}

// True when a particle's look stays the same throughout the stage: no blend of colour, alpha or
// size towards the next stage (flags 0x1, 0x2 and 0x4) and no key or size curve in slots 3 to 7.
// SimulateStep then works the look out once on entry and skips it afterwards.
bool PARticuleElem::Settles(const ParticleStage& s) {
    const ParticleStageCurve* slots = s.mat_StageCurves;
    if (s.mu16_StageFlags & 0x7) return false;
    // The four-at-a-time step moves by the plain velocity only.
    if (ShapesMotion(s)) return false;
    for (int k = 3; k <= 7; ++k)
        if (slots[k].sampled) return false;
    return true;
}

// Reads the stage's look curves at time t into a cache shared by the stage's particles.
// SimulateStep samples again only when the bits of t differ from the last particle's, so a run of
// particles born together costs one set of curve reads.
void PARticuleElem::SampleStageCurves(const ParticleStage& s, float t, StageCurveValues& v) const {
    v.input = std::bit_cast<uint32_t>(t);
    v.valid = true;
    // Key positions: the key pair at k, k clamped to the eight keys so that
    // 7 and above read key 7 alone.
    auto key = [t](const SampledCurve& c, uint32_t& index, float& fraction) {
        const float k = std::clamp(c.Evaluate(t), 0.0f, 7.0f);
        index = uint32_t(k);
        fraction = k - float(index);
    };
    const ParticleStageCurve* slots = s.mat_StageCurves;
    v.keyRgb = slots[3].sampled != nullptr;
    if (v.keyRgb) key(*slots[3].sampled, v.rgbKey, v.rgbFraction);
    v.keyAlpha = slots[4].sampled != nullptr;
    if (v.keyAlpha) key(*slots[4].sampled, v.alphaKey, v.alphaFraction);
    // A blend without a curve follows t itself, a straight change over the stage. Without flag 0x4
    // the size blend is 0, which keeps the size the stage began with.
    v.blend = mth::MTH_ChannelBlend(slots[0].sampled ? slots[0].sampled->Evaluate(t) : t,
                                    slots[2].sampled ? slots[2].sampled->Evaluate(t) : t);
    v.sizeBlend = (s.mu16_StageFlags & 0x4) ? std::clamp(slots[1].sampled ? slots[1].sampled->Evaluate(t) : t, 0.0f, 1.0f) : 0.0f;
    // Size factors at M, which is t whatever the stage flag 0x40 says.
    for (int k = 0; k < 3; ++k) v.sizeFactor[k] = slots[5 + k].sampled ? slots[5 + k].sampled->Evaluate(t) : 1.0f;
}

// Works out the current colour and size from the sampled curves. Channels with neither a key curve
// nor a blend flag keep their present value. For the size, a start of 2, a next of 4, a blend of
// 0.25 and a factor of 2 give (2 + 2 * 0.25) * 2 = 5.
void PARticuleElem::UpdateAppearance(Particle& p, const ParticleStage& s, const StageCurveValues& v) const {
    // In the last stage the blend target is all zeros, so with the blend flags set the particle
    // fades to transparent black and shrinks to nothing.
    const bool last = uint32_t(p.stage) + 1 >= generator_->stageCount;
    const ParticleState& next = last ? kNoNextStage : p.nextStage;
    uint32_t rgb = p.current.colour & 0x00FFFFFFu, alpha = p.current.colour & 0xFF000000u;
    uint32_t source = p.stageStart.colour;
    if (v.keyRgb || v.keyAlpha) {
        const uint32_t keys = KeyChannels(p.colourKeys, v.rgbKey, v.rgbFraction, v.alphaKey, v.alphaFraction);
        if (v.keyRgb) {
            rgb = keys & 0x00FFFFFFu;
            source = (source & 0xFF000000u) | rgb;
        }
        if (v.keyAlpha) {
            alpha = keys & 0xFF000000u;
            source |= alpha;
        }
    }
    if (s.mu16_StageFlags & 0x3) {
        const uint32_t blended = v.blend(source, next.colour);
        if (s.mu16_StageFlags & 0x1) rgb = blended & 0x00FFFFFFu;
        if (s.mu16_StageFlags & 0x2) alpha = blended & 0xFF000000u;
    }
    p.current.colour = alpha | rgb;
    // A factor of 1 for a slot without a curve leaves the size as it is.
    for (int k = 0; k < 3; ++k)
        p.current.size[k] =
            (p.stageStart.size[k] + (next.size[k] - p.stageStart.size[k]) * v.sizeBlend) * v.sizeFactor[k];
}

namespace {

// The flag bits that switch constraint slots on. When none is set, SimulateStep skips
// ApplyConstraints and may take the four-lane step.
constexpr uint32_t kConstraintBits = 0xFF000000u;
// Counted in particles ahead of the one being stepped, not in bytes.
constexpr uint32_t PrefetchDistance = 24;

// The words of a particle's first line the four-lane step reads, in order.
static_assert(offsetof(Particle, position) == 16 && offsetof(Particle, velocity) == 28 &&
              offsetof(Particle, acceleration) == 40 && offsetof(Particle, direction) == 52);

__m128 Select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// Lanes whose three words are not all zero of either sign (NonZeroBits).
__m128 AnyNonZero(__m128 x, __m128 y, __m128 z) {
    // The lane form of NonZeroBits: the shift drops the sign, so -0 counts as zero. The comparison
    // marks the lanes that are zero, and the exclusive or with all ones turns the mask round.
    const __m128i bits = _mm_slli_epi32(
        _mm_or_si128(_mm_or_si128(_mm_castps_si128(x), _mm_castps_si128(y)), _mm_castps_si128(z)), 1);
    return _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(bits, _mm_setzero_si128()), _mm_set1_epi32(-1)));
}

// Four neighbouring particles of one stage whose appearance is settled
// moved side by side, a lane each: each lane takes the float steps the
// one-particle step takes, in its order, so the words are the same; their
// directions are left pending. False, with nothing changed, unless all
// four are in that stage, none ends it this step and none spins.
// The velocities of a group stepped side by side, whose directions are
// worked out later together with other groups': the roots and divisions
// of several groups then overlap instead of each waiting on its own.
struct PendingDirections {
    // The first of four neighbouring pool records. They must be neither freed nor moved before
    // FinishDirections has run, which SimulateStep ensures by finishing before it works on a
    // single particle.
    Particle* q;
    __m128 vx, vy, vz, moves;
};

// Turns the stored velocities into unit directions, four lanes a group. It must run before the
// particles are copied for drawing, as the copy includes the direction.
void FinishDirections(const PendingDirections* groups, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        const PendingDirections& g = groups[k];
        const __m128 norm = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.vx, g.vx), _mm_mul_ps(g.vy, g.vy)), _mm_mul_ps(g.vz, g.vz)));
        // A zero or not-a-number length gives (0, 0, 0), as Normalised does.
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), norm);
        const __m128 unit = _mm_cmpgt_ps(norm, _mm_setzero_ps());
        alignas(16) float d[3][4];
        _mm_store_ps(d[0], _mm_and_ps(unit, _mm_mul_ps(g.vx, inverse)));
        _mm_store_ps(d[1], _mm_and_ps(unit, _mm_mul_ps(g.vy, inverse)));
        _mm_store_ps(d[2], _mm_and_ps(unit, _mm_mul_ps(g.vz, inverse)));
        // A lane whose velocity was zero keeps its old direction, as in the one-particle step, so
        // a particle that has come to rest goes on facing the way it moved.
        const auto moved = uint32_t(_mm_movemask_ps(g.moves));
        for (uint32_t l = 0; l < 4; ++l)
            if (moved & (1u << l)) g.q[l].direction = {d[0][l], d[1][l], d[2][l]};
    }
}

bool StepFourSettled(Particle* q, uint32_t stage, float dt, float sizeStep, PendingDirections& pending) {
    // All tests come before the first store, so a refusal leaves the four for the one-particle
    // path. The caller makes sure that four slots are in use from q on.
    for (int l = 0; l < 4; ++l)
        if (!(q[l].flags & Particle::AppearanceSettled) || NonZeroBits(q[l].spin)) return false;
    // Words 0 to 3: stage, remaining life, stage age and total age.
    __m128 a[4];
    for (int l = 0; l < 4; ++l) a[l] = _mm_loadu_ps(reinterpret_cast<const float*>(&q[l]));
    // The four loads hold one particle each; after the transpose each register holds one field of
    // all four. A free slot has stage -1 and fails the stage comparison. The life test is the same
    // dt > remaining life that ends a stage in SimulateStep.
    _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
    const __m128 step = _mm_set1_ps(dt);
    const __m128 other = _mm_castsi128_ps(
        _mm_xor_si128(_mm_cmpeq_epi32(_mm_castps_si128(a[0]), _mm_set1_epi32(int32_t(stage))), _mm_set1_epi32(-1)));
    if (_mm_movemask_ps(_mm_or_ps(other, _mm_cmpgt_ps(step, a[1])))) return false;
    a[1] = _mm_sub_ps(a[1], step), a[2] = _mm_add_ps(a[2], step), a[3] = _mm_add_ps(a[3], step);
    _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
    for (int l = 0; l < 4; ++l) _mm_storeu_ps(reinterpret_cast<float*>(&q[l]), a[l]);
    // Words 4 to 15 of each record: position, velocity, acceleration and
    // direction, turned into a lane a particle.
    float* w[4];
    // Word 4 is byte 16, where the position starts. Three loads of four words cover bytes 16 to
    // 63, which is what the asserted offsets stand for; moving one of those fields would make the
    // lanes mix up their meanings.
    for (int l = 0; l < 4; ++l) w[l] = reinterpret_cast<float*>(&q[l]) + 4;
    __m128 m[3][4];
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 4; ++l) m[k][l] = _mm_loadu_ps(w[l] + 4 * k);
        _MM_TRANSPOSE4_PS(m[k][0], m[k][1], m[k][2], m[k][3]);
    }
    __m128 &px = m[0][0], &py = m[0][1], &pz = m[0][2], &vx = m[0][3];
    __m128 &vy = m[1][0], &vz = m[1][1];
    const __m128 ax = m[1][2], ay = m[1][3], az = m[2][0];
    const __m128 scale = _mm_set1_ps(sizeStep);
    const __m128 accelerates = AnyNonZero(ax, ay, az);
    // The lanes choose between old and new instead of adding a zero, because -0 + 0 gives +0 and
    // the word would differ from the one-particle step, which skips the addition. The position
    // below uses the velocity already changed here.
    vx = Select(accelerates, _mm_add_ps(vx, _mm_mul_ps(ax, step)), vx);
    vy = Select(accelerates, _mm_add_ps(vy, _mm_mul_ps(ay, step)), vy);
    vz = Select(accelerates, _mm_add_ps(vz, _mm_mul_ps(az, step)), vz);
    const __m128 moves = AnyNonZero(vx, vy, vz);
    pending = {q, vx, vy, vz, moves};
    px = Select(moves, _mm_add_ps(px, _mm_mul_ps(vx, scale)), px);
    py = Select(moves, _mm_add_ps(py, _mm_mul_ps(vy, scale)), py);
    pz = Select(moves, _mm_add_ps(pz, _mm_mul_ps(vz, scale)), pz);
    // The three direction words go back as they were read. FinishDirections writes the new ones
    // afterwards, so it must not run before these stores.
    for (int k = 0; k < 3; ++k) {
        _MM_TRANSPOSE4_PS(m[k][0], m[k][1], m[k][2], m[k][3]);
        for (int l = 0; l < 4; ++l) _mm_storeu_ps(w[l] + 4 * k, m[k][l]);
    }
    const int moved = _mm_movemask_ps(moves);
    for (int l = 0; l < 4; ++l) {
        if (moved & (1 << l)) q[l].forces = {0, 0, 0};
        q[l].flags &= ~Particle::BornThisStep;
    }
    return true;
}

// An LCG draw in [0, 1): the shared seed's 17 bits.
float Rand01() { return float(ENG_AdvanceRandomSeed()) / 131072.0f; }

// Gives v a new length. A zero vector stays zero, and a negative length turns it round, so a
// negative strength in a constraint pushes where a positive one pulls.
Vector3 Scaled(const Vector3& v, float length) { return Normalised(v) * length; }

}  // namespace

void PARticuleElem::Simulate(float dt) { SimulateStep(dt, false); }

// Steps each particle once. With publish it also fills nextPublished_ on the way, and the answer
// says whether it did: sorted emitters and those with trail rings are left to Publish, since their
// order or rings are known only after the loop.
bool PARticuleElem::SimulateStep(float dt, bool publish) {
    if (!generator_ || !(emitterFlags & FlagSimulate)) return false;
    const ParticleGenerator& g = *generator_;
    stageCounts.assign(g.stageCount, 0);
    stageCurves_.assign(g.stageCount, StageCurveValues{});
    bool settling = false;
    shapesMotion_.resize(g.stageCount);
    for (uint32_t k = 0; k < g.stageCount; ++k) {
        // Found anew each step, because commands may have changed a stage's flags in between.
        // Assigning fresh entries above also clears the curve samples of the last step.
        settling |= stageCurves_[k].settles = Settles(g.stages[k]) && !CellsMove(k);
        shapesMotion_[k] = ShapesMotion(g.stages[k]);
    }
    // With nothing alive the range and the free list start over, so the next births fill the pool
    // from slot 0 again and the loops have no holes to pass.
    if (liveCount == 0) {
        slotsInUse = 0;
        freeHead = 0xFFFFFFFFu;
    }
    const Vector3 eye = g_Z3DRenderer ? g_Z3DRenderer->inverseView.Translation() : camera_.Translation();
    // Read once: nothing in the loop changes them, but its stores might
    // alias them for the compiler.
    const uint32_t parFlags = g.mu32_PARFlags, stageCount = g.stageCount;
    const bool swirl = g.mu32_SpeedDirMode == 14, trails = g.mu32_RenderMode == 1 && g.mu32_TrailMode != 2;
    const float sizeStep = sizeScale * dt;
    const bool transfers = parFlags & ParticleGenerator::FlagTransfers, constraints = parFlags & kConstraintBits;
    const bool sorted = parFlags & ParticleGenerator::FlagDepthSort;
    const bool localSpace = parFlags & ParticleGenerator::FlagLocalSpace;
    const bool follow = parFlags & ParticleGenerator::FlagFollowEmitter;
    // Compares the emitter with the last recorded step and prepares the turns used below. The
    // previous transforms must stay untouched until the loop is over, since carrying subtracts the
    // previous position; they are brought up to date at the end.
    const bool moved = TrackEmitter(localSpace || follow);
    // The emitter's own displacement since the last frame: the visual's
    // (as this side placed it: the object's matrix is the render side's)
    // and the local transform's.
    const Vector3 visualShift = owner_ ? owner_->placedAt - owner_->previousPosition : Vector3{0, 0, 0};
    const Vector3 shift = visualShift + (local.position - previousLocal.position);
    const bool carried = moved && (localSpace || follow);
    const mth::Matrix4& carryTurn = emitterFlags & FlagFullTransform ? deltaRotation : localDeltaRotation;
    const Vector3 carryTo = follow ? world.position
                                   : Turn(previousLocal.position, ownerTransform.rotation) + previousOwner.position;
    const bool turnAcceleration =
        !(emitterFlags & FlagNoAccRotation) && !(accelerationRotation == mth::Matrix4::Identity());
    // Live counts gathered over runs of one stage, not a store a particle.
    uint32_t runStage = 0, run = 0;
    // Particles that only move, four at a time.
    const bool settledRuns = settling && !swirl && !transfers && !constraints && !trails && !sorted && !carried;
    // Each slot's drawn part into the next copy for the render side once
    // the loop is past it (nothing changes a slot after that), in slot order.
    publish = publish && !sorted && !(g.mu32_RenderMode == 1 && g.mu32_TrailMode != 2);
    const bool axes = g.mu32_Orientation == 16;
    size_t drawn = 0;
    // Copies a slot into the drawing copy once it is finished. Free slots are passed over, so the
    // copy has no gaps, and records left from earlier steps are reused instead of built again.
    auto hand = [&](const Particle& p) {
        if (!publish || p.stage < 0) return;
        if (drawn == nextPublished_.size()) nextPublished_.emplace_back();
        CopyDrawnPart(nextPublished_[drawn++], p, axes);
    };
    // Up to four groups, or sixteen particles, wait here for their directions.
    PendingDirections pending[4];
    uint32_t pendingGroups = 0;
    auto finish = [&] {
        FinishDirections(pending, pendingGroups);
        for (uint32_t k = 0; k < pendingGroups; ++k)
            for (uint32_t l = 0; l < 4; ++l) hand(pending[k].q[l]);
        pendingGroups = 0;
    };
    // The loop has no step of its own: a group moves i by four, a finished particle by one, and a
    // slot that changed stage or was freed is looked at again.
    for (uint32_t i = 0; i < slotsInUse;) {
        if (settledRuns && i + 4 <= slotsInUse) {
            const auto stage = uint32_t(particles[i].stage);
            if (stage < stageCount && stageCurves_[stage].settles &&
                StepFourSettled(&particles[i], stage, dt, sizeStep, pending[pendingGroups])) {
                // Calculated as an integer, since a pointer past the end of the array may not be
                // formed. Two cache lines are asked for of each of the four particles.
                const uintptr_t ahead = reinterpret_cast<uintptr_t>(&particles[i]) + PrefetchDistance * sizeof(Particle);
                for (uintptr_t k = 0; k < 4 * sizeof(Particle); k += sizeof(Particle)) {
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead + k), 1);
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead + k + 64), 1);
                }
                // The counts are gathered in run and added to the stage's total when the stage
                // changes; the last run is added after the loop.
                if (stage != runStage) {
                    stageCounts[runStage] = uint16_t(stageCounts[runStage] + run);
                    runStage = stage, run = 0;
                }
                run += 4;
                if (++pendingGroups == std::size(pending)) finish();
                i += 4;
                continue;
            }
        }
        // The copy for the render side stays in slot order.
        if (pendingGroups) finish();
        Particle& p = particles[i];
        // The step's two lines of a particle a few slots on, asked for
        // while this one is worked (a prefetch past the pool faults not).
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(&p) + PrefetchDistance * sizeof(Particle);
        __builtin_prefetch(reinterpret_cast<const void*>(ahead), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64), 1);
        const auto stage = uint32_t(p.stage);  // a free slot's -1 is past every stage
        if (stage >= stageCount) {
            hand(p);
            ++i;
            continue;
        }
        if (dt > p.remainingLife) {
            // The rest of the old stage's life is dropped and the new stage gets the whole dt on
            // the next look. If its life is shorter than dt it ends at once too, so a particle can
            // pass through several short stages in one step.
            EndStage(p, dt);
            continue;  // the same slot again: a new stage, or freed
        }
        const ParticleStage& s = g.stages[stage];
        const Vector3 before = p.position;
        p.remainingLife -= dt;
        p.stageAge += dt;
        p.totalAge += dt;
        // The stage's time fraction is normally age over the particle's own life. With flag 0x40
        // it is age over the stage's longest life, so all its particles follow the curves at one
        // pace: with a longest life of 4, an own life of 2 and an age of 1 it is 0.25 instead of
        // 0.5.
        auto stageTime = [&] {
            return (s.mu16_StageFlags & 0x40) && s.mf32_LifeMax != 0.0f ? p.stageAge / s.mf32_LifeMax
                                                                        : p.stageAge * p.inverseLife;
        };
        // A newborn was placed with the emitter's present transform, so carrying it would count
        // the movement twice.
        const bool carry = carried && !(p.flags & Particle::BornThisStep);
        if (carry && localSpace) {
            p.velocity = Turn(p.velocity, deltaRotation);
            p.acceleration = Turn(p.acceleration, deltaRotation);
        }
        // Before the move, so the record holds the position the last step left.
        if (transfers) TransferPeriodic(p, s, stageTime(), dt);
        const bool shaped = shapesMotion_[stage];
        if (swirl) {
            const Vector3 a = turnAcceleration ? Turn(p.acceleration, accelerationRotation) : p.acceleration;
            p.velocity = p.velocity + a * dt;
            if (g.mpo_SwirlFactor) {
                const float f = mth::MTH_CurveEvaluate(g.mpo_SwirlFactor, p.stageAge);
                // Adds only the change of the factor since the last step, so the birth velocity's
                // share follows the curve and does not pile up: going from 1 to 1.2 adds 0.2 of
                // it.
                p.velocity = p.velocity + p.birthVelocityWorld * (f - p.previousSwirl);
                p.swirl = p.previousSwirl = f;
            }
            // The forces were gathered by the zones of the last step's constraints, after that
            // step's move. They act here as an extra velocity for one step and are then cleared.
            // Gravity changes the velocity after w is taken, so it shows from the next step on.
            const Vector3 w = p.velocity + p.forces;
            p.direction = Normalised(w);
            p.forces = {0, 0, 0};
            p.velocity.z -= PAR_RandRange(g.mf32_Gravity - g.mf32_DeltaGravity, g.mf32_Gravity + g.mf32_DeltaGravity) * dt;
            p.position = p.position + w * sizeStep;
        } else if (!shaped) {
            // The velocity is brought up to date before the position, which moves with the new
            // value. The four-lane step keeps the same order.
            if (NonZeroBits(p.acceleration)) p.velocity = p.velocity + p.acceleration * dt;
            if (NonZeroBits(p.velocity)) {
                p.direction = Normalised(p.velocity);
                p.forces = {0, 0, 0};
                p.position = p.position + p.velocity * sizeStep;
            }
        } else {
            const float t = stageTime();
            if (NonZeroBits(p.acceleration))
                p.velocity = p.velocity + ShapeByCurves(p.position, s, t, p.acceleration, AccelerationCurves, s.mu16_AxisModeB) * dt;
            if (NonZeroBits(p.velocity)) {
                // The shaped velocity serves this step's move and direction only; p.velocity keeps
                // the unshaped value, or the curve's factor would multiply up from step to step.
                // The shaped acceleration above, by contrast, is added for good.
                const Vector3 v = ShapeByCurves(p.position, s, t, p.velocity, VelocityCurves, s.mu16_AxisModeA);
                p.direction = Normalised(v);
                p.forces = {0, 0, 0};
                p.position = p.position + v * sizeStep;
            }
        }
        if (shaped) {
            const float t = stageTime();
            for (int k = 0; k < 3; ++k)
                if (const SampledCurve* c = s.mat_StageCurves[OffsetCurves + k].sampled) p.position[k] += c->Evaluate(t);
        }
        if (carry) {
            // Local-space particles turn about the emitter's last position and are set down around
            // carryTo; followers without local space are only shifted. With both flags, no turn
            // and the emitter going from (1, 0, 0) to (3, 0, 0), a particle at (1, 2, 0) has the
            // offset (0, 2, 0) and lands at (3, 2, 0).
            if (localSpace) p.position = Turn(p.position - previousWorld.position, carryTurn) + carryTo;
            else p.position = p.position + displacement;
        }
        if (NonZeroBits(p.spin)) StepRotation(p, s, stageTime(), dt);
        StageCurveValues& curves = stageCurves_[stage];
        // Skipped when the stage's look does not change and this particle's was already worked
        // out. The mark is taken back when a command has made the stage change over time again, so
        // the look is then followed step by step.
        if (!(curves.settles && (p.flags & Particle::AppearanceSettled))) {
            const float t = stageTime();
            if (!curves.valid || curves.input != std::bit_cast<uint32_t>(t)) SampleStageCurves(s, t, curves);
            UpdateAppearance(p, s, curves);
            UpdateCells(p, t);
            if (curves.settles || (p.flags & Particle::AppearanceSettled))
                p.flags = curves.settles ? p.flags | Particle::AppearanceSettled : p.flags & ~Particle::AppearanceSettled;
        }
        if (constraints) {
            // before lets the zones test the path of this step and not just its end. A contact
            // marks the particle for removal with a negative life and does not free it, since the
            // remaining constraints still work on the record.
            ApplyConstraints(p, before, dt);
            // A removal frees the particle at once, whatever stage follows.
            if (p.remainingLife < 0.0f) {
                FreeParticle(p);
                continue;
            }
        }
        if (trails) {
            StepTrail(p, shift, follow, dt);
            StepTrailHistory(p, i, dt);
        }
        // Particles that ended or were removed have left the loop body earlier, so the count
        // covers only those still alive after the step.
        if (stage != runStage) {
            stageCounts[runStage] = uint16_t(stageCounts[runStage] + run);
            runStage = stage, run = 0;
        }
        ++run;
        p.flags &= ~Particle::BornThisStep;
        // The squared distance sorts the same way as the distance, without a root.
        if (sorted) p.sortKey = mth::MTH_SqrDistance(p.position, eye);
        hand(p);
        ++i;
    }
    // The last groups are still waiting: their directions must be written and their copies made
    // before nextPublished_ is cut to length.
    finish();
    if (run) stageCounts[runStage] = uint16_t(stageCounts[runStage] + run);
    if (publish) nextPublished_.resize(drawn);
    if (g.mu32_PARFlags & ParticleGenerator::FlagDepthSort) SortByDepth();
    else DropSortCopy();
    if (moved) previousOwner = ownerTransform, previousLocal = local, previousWorld = world;
    return publish;
}

// Tells whether the emitter moved since the last recorded step, and works out the turns and the
// shift for carrying when they are wanted. The first call has nothing to compare with: it records
// the present transforms and reports no movement.
bool PARticuleElem::TrackEmitter(bool carries) {
    bool moved = false;
    if (!previousValid) {
        previousOwner = ownerTransform, previousLocal = local, previousWorld = world;
        previousValid = 1;
    } else {
        // A move without a turn moves the emitter too: particles following
        // it would otherwise wait for its next turn and then jump.
        const Vector3 d = world.position - previousWorld.position;
        moved = !mth::MTH_TransformEquals(world, previousWorld, 1e-6f) || std::fabs(d.x) > 1e-6f ||
                std::fabs(d.y) > 1e-6f || std::fabs(d.z) > 1e-6f;
    }
    if (!(emitterFlags & FlagNoAccRotation))
        accelerationRotation = TurnBetween(world.rotation, ownerTransform.rotation);
    if (moved && carries) {
        deltaRotation = TurnBetween(previousWorld.rotation, world.rotation);
        localDeltaRotation = TurnBetween(previousLocal.rotation, local.rotation);
        // The shift of the emitter's own offset, turned by the owner's previous rotation, plus the
        // owner's shift. An owner moving by (1, 0, 0) with an unchanged local position gives (1,
        // 0, 0); an owner that only turns gives zero.
        displacement = Turn(local.position - previousLocal.position, previousOwner.rotation) + ownerTransform.position -
                       previousOwner.position;
    }
    return moved;
}


// Applies the constraint slots in order to the position just reached, so a later slot sees what an
// earlier one changed. The meaning of a slot's parameters depends on its type.
void PARticuleElem::ApplyConstraints(Particle& p, const Vector3& previous, float dt) {
    if (!generator_ || p.stage < 0 || uint32_t(p.stage) >= generator_->stageCount) return;
    const ParticleGenerator& g = *generator_;
    const uint16_t stageFlags = g.stages[p.stage].mu16_StageFlags;
    const Vector3 at = world.position;
    const float r = g.mf32_MulSizeX * sizeScale * p.current.size[0];
    const bool ribbons = g.mu32_RenderMode >= 1 && g.mu32_RenderMode <= 3;
    const float h = g.mf32_MulSizeY * sizeScale * (ribbons ? p.current.size[0] : p.current.size[1]);
    // Type 13 hands on the normal of this step's last wall contact.
    Vector3 lastNormal{0, 0, 0};
    for (uint32_t i = 0; i < ParticleGenerator::ConstraintSlots; ++i) {
        // A slot acts when the generator's bit for it is set and the stage's is not: the stage
        // bits from 0x100 up switch a constraint off for that stage.
        if (!(g.mu32_PARFlags & (ParticleGenerator::FlagConstraint0 << i)) || (stageFlags & (0x100u << i))) continue;
        const ParticleConstraint& c = g.mat_Constraints[i];
        const float* k = c.af32_Params;
        // Some parameters are integers stored in the float array. Copying the bytes reads their
        // bits without converting the number and without breaking the aliasing rules.
        auto word = [k](int n) {
            uint32_t w;
            std::memcpy(&w, &k[n], 4);
            return w;
        };
        // below says that the wall is on the low side. With the plane at 0, a reach of 0.5, x at
        // 0.3, speed -2 and k[1] at 0.5, x becomes 0.5 and the speed 1. The negated comparisons
        // let a not-a-number position through without a contact.
        auto wall = [&](float& x, float& v, float plane, float reach, bool below, const Vector3& normal) {
            if (below ? !(plane > x - reach) : !(plane < x + reach)) return;
            x = below ? plane + reach : plane - reach;
            v = -k[1] * v;
            lastNormal = normal;
            ContactReaction(int32_t(i), p, normal, dt);
        };
        switch (c.type) {
            case 1: wall(p.position.x, p.velocity.x, k[0], r, true, {1, 0, 0}); break;
            case 2: wall(p.position.x, p.velocity.x, k[0], r, false, {-1, 0, 0}); break;
            case 3: wall(p.position.y, p.velocity.y, k[0], r, true, {0, 1, 0}); break;
            case 4: wall(p.position.y, p.velocity.y, k[0], r, false, {0, -1, 0}); break;
            case 5:
            case 6: {
                // Bit 0 of the third parameter makes the plane follow the emitter's height;
                // otherwise it lies at a fixed world height.
                const float plane = k[0] + ((word(2) & 1) ? at.z : 0.0f);
                wall(p.position.z, p.velocity.z, plane, h, c.type == 5, {0, 0, c.type == 5 ? 1.0f : -1.0f});
                break;
            }
            case 7:
                // Exponential drag on each axis: two steps of half the length slow a particle as
                // much as one whole step. With k at 1 and a step of 0.1 about 90.5 percent of the
                // speed is left.
                p.velocity = {p.velocity.x * std::exp(-k[0] * dt), p.velocity.y * std::exp(-k[1] * dt),
                              p.velocity.z * std::exp(-k[2] * dt)};
                if (word(3) != 0) p.spin = p.spin * std::exp(-k[4] * dt);
                break;
            case 9: {
                const Vector3 d = Vector3{k[0], k[1], k[2]} + at - p.position;
                const float dd = mth::MTH_Dot(d, d);
                if (!(k[3] * k[3] >= dd)) break;
                // The pull towards the point falls from k[4] at the centre to nothing at the
                // radius k[3], by the squared distance: at half the radius q is 0.25 and three
                // quarters of the strength act. A radius below 0.01 sets q to 1 and switches the
                // pull off. Bit 0 of word 5 keeps the speed, so only the direction bends.
                const float q = k[3] < 0.01f ? 1.0f : dd / (k[3] * k[3]);
                const float speed = std::sqrt(mth::MTH_Dot(p.velocity, p.velocity));
                p.velocity = p.velocity + Scaled(d, (1.0f - q) * k[4]);
                if (word(5) & 1) p.velocity = Scaled(p.velocity, speed);
                break;
            }
            case 10: {
                Vector3 apart{0, 0, 0}, along{0, 0, 0};
                uint32_t n = 0;
                // A square root only for pairs that may be in range: a
                // correctly rounded root is below the radius only when the
                // squared distance is below its exact square, which the
                // float above that square bounds.
                constexpr float kInfinity = std::numeric_limits<float>::infinity();
                const double exact = double(k[0]) * double(k[0]);
                float reach = exact < double(std::numeric_limits<float>::max()) ? float(exact) : kInfinity;
                if (double(reach) < exact) reach = std::nextafter(reach, kInfinity);
                const Vector3 at = p.position;
                // Each particle looks at all slots in use, so the cost grows with the square of
                // the pool. Neighbours earlier in the pool have already been stepped this time,
                // later ones have not.
                for (uint32_t j = 0; j < slotsInUse; ++j) {
                    const Particle& o = particles[j];
                    const Vector3 d = at - o.position;
                    const float dd = mth::MTH_Dot(d, d);
                    if (!(dd < reach) || &o == &p || o.stage < 0) continue;
                    const float dist = std::sqrt(dd);
                    if (!(dist > 0.001f && dist < k[0])) continue;
                    // Nearer neighbours count more: with a radius of 8 one at distance 2 weighs
                    // 0.75. apart points away from the neighbours and along follows their
                    // velocities; both are averaged over n, and the old speed is restored, so the
                    // particle steers but does not speed up.
                    const float w = 1.0f - dist / k[0];
                    apart = apart + Scaled(d, w);
                    along = along + o.velocity * w;
                    ++n;
                }
                if (n == 0) break;
                const float speed = std::sqrt(mth::MTH_Dot(p.velocity, p.velocity));
                p.velocity = p.velocity + apart * (k[1] / float(n)) + along * (k[2] / float(n));
                p.velocity = Scaled(p.velocity, speed);
                break;
            }
            case 11: {
                // A whirl about an axis through a0. off limits it to a ball of radius k[10] round
                // a0, and ee to a distance of k[6] from the axis. Its strength fades to zero at
                // that distance and has three parts: towards the axis, around it and along it. A
                // zero axis shrinks to the point a0.
                const Vector3 a0 = Vector3{k[0], k[1], k[2]} + at, axis{k[3], k[4], k[5]};
                const Vector3 off = p.position - a0;
                if (!(std::sqrt(mth::MTH_Dot(off, off)) <= k[10])) break;
                const float aa = mth::MTH_Dot(axis, axis);
                const Vector3 q0 = aa > 0.0f ? a0 + axis * (mth::MTH_Dot(off, axis) / aa) : a0;
                const Vector3 e = q0 - p.position;
                const float ee = mth::MTH_Dot(e, e);
                if (!(k[6] * k[6] >= ee)) break;
                const float q = k[6] < 0.01f ? 1.0f : ee / (k[6] * k[6]);
                const float f = 1.0f - q;
                const float speed = std::sqrt(mth::MTH_Dot(p.velocity, p.velocity));
                p.velocity = p.velocity + Scaled(e, k[7] * f) + Scaled(mth::MTH_Cross(Normalised(e), axis), k[8] * f) +
                             Scaled(axis, k[9] * f);
                if ((word(11) & 1) && speed > 0.001f) p.velocity = Scaled(p.velocity, speed);
                break;
            }
            case 8: {
                // Zones whose flag bit 0 is set push and pull; the others are walls.
                const Z3D_GlobalZone* zones[GZ_SlotEntries];
                // Two passes with separate selections: the first gathers forces, the second moves
                // the particle out of walls. previous goes along because the sphere, quad and box
                // tests need to know where the particle came from.
                uint32_t n = GZ_SelectZones(zones, word(3), word(0), word(1), 1);
                for (uint32_t z = 0; z < n; ++z) AddZoneForce(*zones[z], p, c);
                n = GZ_SelectZones(zones, word(3), word(0), word(1), 0);
                for (uint32_t z = 0; z < n; ++z) CollideZone(*zones[z], previous, p, int32_t(i), c, r, h, dt);
                break;
            }
            case 13:
                // The draw stays below 1, so k[0] at 1 reacts each step and at 0 never. The normal
                // is that of the last wall slot that touched in this call, and stays zero when
                // none did.
                if (Rand01() < k[0]) ContactReaction(int32_t(i), p, lastNormal, dt);
                break;
            default: break;
        }
    }
}

// What a contact does beside the bounce: friction, deviation, stopping, removal and hand-over.
// Removal just sets a negative life; SimulateStep frees the particle after all its constraints, so
// the record stays usable here and for the callers.
void PARticuleElem::ContactReaction(int32_t slot, Particle& p, const Vector3& normal, float dt) {
    if (!generator_ || p.stage < 0 || uint32_t(p.stage) >= generator_->stageCount) return;
    const ParticleGenerator& g = *generator_;
    if (g.stages[p.stage].mu16_StageFlags & 0x20) p.remainingLife = -1.0f;
    if (g.mu32_PARFlags & 0x100000) {
        const Vector3& f = g.mt_SpeedFrictionOnContact;
        p.velocity = {p.velocity.x * std::exp(-f.x * dt), p.velocity.y * std::exp(-f.y * dt),
                      p.velocity.z * std::exp(-f.z * dt)};
        p.spin = p.spin * std::exp(-g.mf32_ContactSpinFriction * dt);
    }
    if (g.mf32_ContactDeviation != 0.0f)
        p.velocity = TableRotate(p.velocity, PAR_RandRange(-g.mf32_ContactDeviation, g.mf32_ContactDeviation), {0, 0, 1});
    // Stops slow components, so that a particle bouncing ever lower comes to rest at last: with a
    // limit of 0.1 a speed of 0.05 on that axis becomes 0. The x spin decides for all three spin
    // axes.
    auto limits = [&] {
        const Vector3& l = g.mt_ContactLimitSpeed;
        if (p.velocity.x != 0.0f && std::fabs(p.velocity.x) < l.x) p.velocity.x = 0.0f;
        if (p.velocity.y != 0.0f && std::fabs(p.velocity.y) < l.y) p.velocity.y = 0.0f;
        if (p.velocity.z != 0.0f && std::fabs(p.velocity.z) < l.z) p.velocity.z = 0.0f;
        if (std::fabs(p.spin.x) < g.mf32_ContactSpinLimit) p.spin = {0, 0, 0};
    };
    // Mode 2 removes the particle at any contact, 3 once its velocity is zero, 4 only applies the
    // limits, and 5 applies them first and then removes what has come to rest.
    switch (g.mu32_ContactMode) {
        case 4: limits(); break;
        case 5:
            limits();
            if (!NonZero(p.velocity)) p.remainingLife = -1.0f;
            break;
        case 3:
            if (!NonZero(p.velocity)) p.remainingLife = -1.0f;
            break;
        case 2: p.remainingLife = -1.0f; break;
        default: break;
    }
    // Handed on by the contact of this slot (mode slot + 1) or any (10).
    if (!(g.mu32_PARFlags & ParticleGenerator::FlagTransfers)) return;
    bool sent = false;
    // Each target whose mode matches gets its own record with the contact's normal as the
    // direction. A negative slot stands for no constraint and matches only mode 10. Removal comes
    // after the loop, so one target's hand-over does not stop the others.
    for (uint32_t i = 0; i < TransferSlots; ++i) {
        const uint32_t mode = g.mau32_TransfertMode[i];
        if (!transferTargets_[i] || mode == 0) continue;
        if (mode != 10 && !(slot >= 0 && mode == uint32_t(slot) + 1)) continue;
        transferTargets_[i]->RecordTransfer(p, &normal, dt);
        sent = true;
    }
    if (sent && (g.mu32_PARFlags & ParticleGenerator::FlagRemoveOnTransfer)) p.remainingLife = -1.0f;
}

// Reverses the velocity along the normal and scales that part by the restitution; the part along
// the surface stays. With velocity (1, -2, 0), normal (0, 1, 0) and restitution 0.5 the product is
// -2, times 1.5 is -3, and the result is (1, 1, 0).
void PARticuleElem::Bounce(int32_t slot, Particle& p, const Vector3& normal, float restitution, float dt) {
    const Vector3 m = Normalised(normal);
    p.velocity = p.velocity - m * (mth::MTH_Dot(p.velocity, m) * (1.0f + restitution));
    ContactReaction(slot, p, normal, dt);
}

// Treats the particle as a ball with the larger of its two radii, puts it back on the permitted
// side of the zone and makes it bounce. P is its position before this step's move. Bit 0 of the
// options keeps particles in instead of out; the sphere and the box heed it.
void PARticuleElem::CollideZone(const Z3D_GlobalZone& z, const Vector3& P, Particle& p, int32_t slot,
                                const ParticleConstraint& c, float r, float h, float dt) {
    const float* k = c.af32_Params;
    uint32_t options;
    std::memcpy(&options, &k[4], 4);
    const bool keepInside = (options & 1) != 0;
    const float R = std::max(r, h);
    Vector3& x = p.position;
    Vector3 n{0, 0, 0};
    switch (z.kind) {
        case GZ_Sphere: {
            const Vector3& centre = z.position;
            const float K = z.value1;
            auto inside = [&](const Vector3& y) { return std::sqrt(mth::MTH_SqrDistance(y, centre)) - R <= K; };
            // Only a particle that crossed the surface in this step is put back: one that has been
            // on the wrong side all along, for example by being born there, is left alone.
            const bool was = inside(P), is = inside(x);
            if (keepInside) {
                if (!was || is) return;
                x = centre + Scaled(x - centre, K - (R + 0.001f));
                n = Normalised(centre - x);
            } else {
                if (was || !is) return;
                x = centre + Scaled(x - centre, K + R);
                n = Normalised(x - centre);
            }
            break;
        }
        case GZ_Capsule: {
            const float L = z.value2, K = z.value1;
            const float s = mth::MTH_Dot(x - z.position, z.direction);
            if (s - R > L + K) return;
            // The projection onto the axis is clamped to the segment, so past its ends q is the
            // end point and the surface there is a half sphere. With a half length of 2 and s = 3,
            // q lies 2 along the axis.
            const Vector3 q = z.position + z.direction * std::clamp(s, -L, L);
            const Vector3 off = x - q;
            if (std::sqrt(mth::MTH_Dot(off, off)) > K + R) return;
            x = q + Scaled(off, K + R);
            n = Normalised(off);
            break;
        }
        case GZ_Quad: {
            const Vector3 v = x - P;
            const float length = std::sqrt(mth::MTH_Dot(v, v));
            if (!(length > 0.0f)) return;
            const Vector3 along = v * (1.0f / length);
            float best = length;
            Vector3 hit{0, 0, 0};
            // The quad is two triangles sharing the edge from point 0 to point 2. Testing the path
            // instead of the end point catches fast particles that would jump through. The nearest
            // hit within the path wins, and the normal is turned against the movement, so both
            // sides stop.
            for (const auto& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                const Vector3 &a = z.points[t[0]], &b = z.points[t[1]], &d = z.points[t[2]];
                float at = 0;
                Vector3 point;
                if (!mth::MTH_RayTriangleIntersect(P, along, a, b, d, at, point) || !(at < best)) continue;
                best = at, hit = point, n = Normalised(mth::MTH_Cross(b - a, d - a));
            }
            if (best >= length) return;
            if (mth::MTH_Dot(n, v) > 0.0f) n = n * -1.0f;
            x = hit + n * (R + 0.001f);
            break;
        }
        case GZ_Box: {
            const Vector3 v = x - P;
            // The path is made longer by the radius, so the ball's front is tested and not just
            // its centre. The particle then stops a radius short of the hit; the lower limit of 0
            // keeps it from being set back behind its starting point.
            const Vector3 reach = Scaled(v, std::sqrt(mth::MTH_Dot(v, v)) + R);
            Vector3 hit;
            if (!MTH_SegmentBoxIntersect(z, P, reach, hit, n, keepInside ? 2 : 1)) return;
            const Vector3 toHit = hit - P;
            x = P + Scaled(toHit, std::max(0.0f, std::sqrt(mth::MTH_Dot(toHit, toHit)) - R));
            // The bounce's own contact reaction is the only one here.
            Bounce(slot, p, n, k[2], dt);
            return;
        }
        default: return;
    }
    ContactReaction(slot, p, n, dt);
    Bounce(slot, p, n, k[2], dt);
}

void PARticuleElem::AddZoneForce(const Z3D_GlobalZone& z, Particle& p, const ParticleConstraint& c) {
    Vector3 f;
    GZ_ZoneForce(f, z, p.position);
    p.forces = p.forces + f * c.af32_Params[2];
}

// Swapping with empty vectors gives the memory back, which clear would not. An empty order also
// makes HasSortOrder false, so the particles are then drawn in slot order.
void PARticuleElem::DropSortCopy() {
    std::vector<uint32_t>().swap(sortOrder);
    std::vector<uint64_t>().swap(sortPairs_);
    std::vector<uint64_t>().swap(sortScratch_);
}

void PARticuleElem::SortByDepth() {
    const uint32_t n = std::min<uint32_t>(slotsInUse, uint32_t(particles.size()));
    sortOrder.resize(n);
    if (n < 2) {
        if (n) sortOrder[0] = 0;
        return;
    }
    // Far to near: ascending order of the complemented key bits, equal keys
    // in slot order. Eight-byte (key, slot) pairs are sorted rather than
    // whole particles, in buffers kept from step to step; the particles
    // themselves are read in that order once, when they are published.
    sortPairs_.resize(n);
    sortScratch_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &particles[i].sortKey, 4);
        // For the bit patterns of non-negative floats, integer order is number order, and squared
        // distances are not negative. The complement reverses it: 4.0 gives 0xBF7FFFFF and 1.0
        // gives 0xC07FFFFF, so the farther one comes first. Free slots are sorted along with the
        // rest and skipped when read.
        sortPairs_[i] = (uint64_t(~bits) << 32) | i;
    }
    const uint64_t* order = sortPairs_.data();
    if (n < 60) {
        // A selection of the least pair; the slot in the low word breaks ties.
        for (uint32_t i = 0; i + 1 < n; ++i) {
            uint32_t best = i;
            for (uint32_t j = i + 1; j < n; ++j)
                if (sortPairs_[j] < sortPairs_[best]) best = j;
            std::swap(sortPairs_[i], sortPairs_[best]);
        }
    } else {
        // The result may be in either buffer, so the returned pointer is used below. The low word
        // of a pair is the slot number, which the cast keeps.
        order = RadixSortPairs<8, 4, 8>(sortPairs_.data(), sortScratch_.data(), n);
    }
    for (uint32_t i = 0; i < n; ++i) sortOrder[i] = uint32_t(order[i]);
}

// An order of another length than the slots in use dates from before later births or deaths and is
// not used, since it would miss slots or name ones no longer in use.
bool PARticuleElem::HasSortOrder() const {
    return !sortOrder.empty() && sortOrder.size() == slotsInUse && slotsInUse <= particles.size();
}

// Takes by value what drawing needs of the generator, so that commands changing it during the next
// step do not disturb a build in progress. The materials and the texture stay pointers.
PARticuleElem::DrawState PARticuleElem::CurrentDrawState() const {
    DrawState d;
    d.visible = (emitterFlags & FlagVisible) && generator_;
    if (generator_) {
        d.orientation = generator_->mu32_Orientation;
        d.rotateOffset = generator_->mf32_RotateOffset;
        d.localPivot = generator_->mt_LocalPivot;
        const ParticleGenerator& g = *generator_;
        d.renderMode = g.mu32_RenderMode;
        d.maxParticles = g.mu32_MaxPart;
        d.trailNumOlds = g.mu32_TrailNumOlds, d.trailMode = g.mu32_TrailMode;
        d.trailWidthMode = g.mu32_TrailWidthMode, d.trailTiled = g.mb_TrailTiled;
        d.trailColourMode = g.mu16_TrailColorMode;
        d.trailEndWidth = g.mf32_TrailEndWidth, d.trailTileLength = g.mf32_TrailTileLength;
        d.materials = g.mpo_MaterialList;
        d.parFlags = g.mu32_PARFlags;
        d.cellAnim = g.mu32_CellAnim;
        d.cellFps = g.mf32_CellFPS;
        d.texture = g.mpo_Texture;
        for (uint32_t i = 0; g.stages && i < g.stageCount; ++i) d.stageMaterials.push_back(g.stages[i].mu16_MaterialIndex);
    }
    d.colour = colour;
    d.sizeScale = sizeScale;
    d.frameStep = lastStep;
    d.rotation = world.rotation;
    d.camera = camera_;
    return d;
}

uint32_t PARticuleElem::BuildQuads(std::vector<ParticleVertex>& out, std::vector<Range>& ranges) const {
    return BuildQuadsFrom(DrawnParticles(), liveCount ? slotsInUse : 0, CurrentDrawState(), out, ranges);
}

// Makes the drawing copy in a pass of its own, for the cases SimulateStep does not cover: sorted
// emitters, trail rings and frames without a step. The lock keeps the render side from reading a
// half-filled copy.
void PARticuleElem::Publish() {
    const bool ordered = HasSortOrder();
    const std::lock_guard<std::mutex> hold(publishLock_);
    publishedRings_.clear();
    const bool trails = generator_ && generator_->mu32_RenderMode == 1 && generator_->mu32_TrailMode != 2;
    const uint32_t n = generator_ ? generator_->mu32_TrailNumOlds : 0;
    const bool axes = generator_ && generator_->mu32_Orientation == 16;
    // The records are kept from step to step (never cleared): no fresh
    // record is built for each.
    size_t count = 0;
    for (uint32_t i = 0; i < slotsInUse && i < particles.size(); ++i) {
        const Particle& p = particles[ordered ? sortOrder[i] : i];
        // The two pairs of lines read a few records on.
        constexpr uint32_t ahead = 8;
        if (!ordered && i + ahead < slotsInUse) {
            const char* from = reinterpret_cast<const char*>(&particles[i + ahead]);
            for (int k = 0; k < 256; k += 64) __builtin_prefetch(from + k);
        }
        if (p.stage < 0) continue;
        if (count == published_.size()) published_.emplace_back();
        ParticleDrawn& out = published_[count++];
        CopyDrawnPart(out, p, axes);
        if (!trails) continue;
        // Each published particle's ring beside it, N points.
        const ParticleTrailPoint* ring = TrailRing(p);
        // A particle without a ring still takes up n points, so that the ring of record k starts
        // at k * n. Its trail mark is cleared, so the blank points are not drawn.
        if (ring) publishedRings_.insert(publishedRings_.end(), ring, ring + n);
        else publishedRings_.resize(publishedRings_.size() + n), out.hasTrail = false;
    }
    published_.resize(count);
    publishedState_ = CurrentDrawState();
}

namespace {

// A quad's half-axes and normal by the orientation mode. What does not
// depend on the particle (the camera's and the emitter's rows, the modes
// built from them) is found once an emitter; the sizes scale it per quad.
class QuadAxes {
public:
    // R0, U0 and N0 are the quad's right, up and normal. Modes 1 to 3 lie in the emitter's planes;
    // 4 to 6 keep one world axis and turn to the camera about it; 7 to 9 do so about an emitter
    // axis. Modes 10 to 14 follow the particle's direction, 15 uses the world's axes, 16 random
    // ones, and any other mode faces the camera.
    explicit QuadAxes(const PARticuleElem::DrawState& d) {
        const mth::Matrix4& M = d.rotation;
        const mth::Matrix4& O = d.rotation;
        const Vector3 camX = d.camera.Row(0), camY = d.camera.Row(1), camZ = d.camera.Row(2);
        switch (d.orientation) {
        case 1: R0 = M.Row(1), U0 = M.Row(2), N0 = M.Row(0); break;
        case 2: R0 = M.Row(0) * -1.0f, U0 = M.Row(2), N0 = M.Row(1); break;
        case 3: R0 = M.Row(0), U0 = M.Row(1), N0 = M.Row(2); break;
        case 4: R0 = Normalised({camX.x, camX.y, 0}), U0 = {0, 0, 1}, N0 = mth::MTH_Cross(R0, U0); break;
        case 5: R0 = {1, 0, 0}, U0 = Normalised({0, camY.y, camY.z}), N0 = mth::MTH_Cross(R0, U0); break;
        case 6: R0 = {0, -1, 0}, U0 = Normalised({camY.x, 0, camY.z}), N0 = mth::MTH_Cross(R0, U0); break;
        case 7: U0 = O.Row(0), N0 = camZ * -1.0f, R0 = Normalised(mth::MTH_Cross(U0, N0)); break;
        case 8: U0 = O.Row(2), N0 = camZ * -1.0f, R0 = Normalised(mth::MTH_Cross(U0, N0)); break;
        case 9: U0 = O.Row(1), N0 = camZ * -1.0f, R0 = Normalised(mth::MTH_Cross(U0, N0)); break;
        case 10: kind_ = Kind::AlongTurned, N0 = camZ; break;
        case 11:
        case 12:
        case 13: kind_ = Kind::AlongScaled, N0 = O.Row(int(d.orientation) - 11); break;
        case 14: kind_ = Kind::Direction; break;
        case 15: R0 = {1, 0, 0}, U0 = {0, 1, 0}, N0 = {0, 0, 1}; break;
        case 16: kind_ = Kind::RandomAxes; break;
        default: R0 = camX, U0 = camY, N0 = camZ * -1.0f; break;
        }
    }
    // sx, sy: the particle's sizes times the size scale. The drawing
    // matrix is the identity: the direction is the same in both spaces.
    template <typename Record>
    void Get(const Record& p, float sx, float sy, Vector3& R, Vector3& U, Vector3& N) const {
        const Vector3& D = p.direction;
        switch (kind_) {
        case Kind::Fixed: R = R0 * sx, U = U0 * sy, N = N0; return;
        case Kind::AlongTurned:
            N = N0;
            R = Normalised(mth::MTH_Cross(D, N)) * sx, U = D * sy;
            return;
        // Unlike the case above, R is not made unit length: the cross product shrinks as the
        // direction nears the normal, so the quad gets narrower instead of keeping its width.
        case Kind::AlongScaled: N = N0, R = mth::MTH_Cross(D, N) * sx, U = D * sy; return;
        case Kind::Direction:
            N = D;
            // A direction within about 0.8 degrees of the z axis (the root of 0.0002 is 0.014)
            // would make the cross product with z nearly zero, so fixed axes take its place.
            if (D.x * D.x < 0.0002f && D.y * D.y < 0.0002f) {
                R = {1, 0, 0}, U = {0, 1, 0};
            } else {
                R = Normalised(mth::MTH_Cross({0, 0, -1}, N));
                U = mth::MTH_Cross(R, N);
            }
            break;
        case Kind::RandomAxes: U = p.randomAxes[1], N = p.randomAxes[0], R = mth::MTH_Cross(U, N); break;
        }
        R = R * sx;
        U = U * sy;
    }

    // The same axes for every quad (only the sizes scale them).
    bool Fixed() const { return kind_ == Kind::Fixed; }
    const Vector3& FixedR() const { return R0; }
    const Vector3& FixedU() const { return U0; }
    const Vector3& FixedN() const { return N0; }

private:
    enum class Kind : uint8_t { Fixed, AlongTurned, AlongScaled, Direction, RandomAxes };
    Kind kind_ = Kind::Fixed;
    Vector3 R0{0, 0, 0}, U0{0, 0, 0}, N0{0, 0, 0};
};

// The stage layout shared by the quad formats: each stage one range of the
// index buffer, its quads from its first vertex on in slot order; `write`
// fills up to eight particles' four vertices each, every field of them (the
// vertices are not cleared between frames).
// The vertices go where block(vertex count) says (called only for some);
// without a block (null) nothing is written and the answer is -1.
template <typename Record, typename Vertex, typename Block, typename Write>
int64_t LayOutStageQuadsInto(const std::vector<Record>& source, uint32_t slots, const PARticuleElem::DrawState& d,
                             Block block, std::vector<PARticuleElem::Range>& ranges, Write write) {
    // Two passes: the first counts the quads of each stage, the second hands out their places.
    // Stage counts of 3 and 2 give index ranges (0, 18) and (18, 12) and first vertices 0 and 12.
    // next holds the counts first and then becomes the write position of each stage.
    ranges.clear();
    if (!d.visible || slots == 0) return 0;
    const uint32_t stageCount = d.StageCount();
    std::vector<uint32_t> first(stageCount + 1, 0);
    std::vector<uint32_t> next(stageCount, 0);
    const uint32_t slotsInUse = std::min<uint32_t>(slots, uint32_t(source.size()));
    const Record* particles = source.data();
    for (uint32_t i = 0; i < slotsInUse; ++i)
        if (uint32_t(particles[i].stage) < stageCount) ++next[particles[i].stage];
    for (uint32_t s = 0; s < stageCount; ++s) {
        first[s + 1] = first[s] + next[s];
        ranges.push_back({6 * first[s], 6 * next[s]});
        next[s] = 4 * first[s];
    }
    if (first[stageCount] == 0) return 0;
    // Asked for once, after counting, so the size is exact. A refusal clears the ranges, so the
    // caller can't draw from vertices that were not written.
    Vertex* to = block(size_t(first[stageCount]) * 4);
    if (!to) {
        ranges.clear();
        return -1;
    }
    const Record* batch[8];
    Vertex* where[8];
    uint32_t held = 0;
    for (uint32_t i = 0; i < slotsInUse; ++i) {
        const Record& p = particles[i];
        // The counting pass read only each record's first line: the lines
        // the quad reads next come in while earlier quads are built.
        if (i + 8 < slotsInUse) {
            __builtin_prefetch(&particles[i + 8].current);
            __builtin_prefetch(&particles[i + 8].angles);
        }
        const auto stage = uint32_t(p.stage);  // a free slot's -1 is past every stage
        if (stage >= stageCount) continue;
        // A batch can mix stages, because each particle brings its own place to write to. Eight
        // suits the widest builder; what is left over goes out after the loop.
        batch[held] = &p, where[held] = to + next[stage];
        next[stage] += 4;
        if (++held == 8) write(batch, where, held), held = 0;
    }
    if (held) write(batch, where, held);
    return first[stageCount];
}

template <typename Record, typename Vertex, typename Write>
uint32_t LayOutStageQuads(const std::vector<Record>& source, uint32_t slots, const PARticuleElem::DrawState& d,
                          std::vector<Vertex>& out, std::vector<PARticuleElem::Range>& ranges, Write write) {
    // Resized, not cleared: every byte of the quads is written.
    auto block = [&out](size_t n) {
        out.resize(n);
        return out.data();
    };
    const int64_t quads = LayOutStageQuadsInto<Record, Vertex>(source, slots, d, block, ranges, write);
    if (quads <= 0) out.clear();
    return uint32_t(std::max<int64_t>(quads, 0));
}

// Both table values of an angle and of its negation, from one index: the
// negated angle's index is the negated index.
struct TableAngle {
    explicit TableAngle(float a) {
        // The mask wraps the index, which works because the table's length is a power of two.
        // Index k and its negation add up to the table's length, so for k = 5 the backward index
        // is five before the end. A quarter of the table further on, the sine is the cosine.
        constexpr uint32_t mask = mth::MTH_SinTableSize - 1, quarter = mth::MTH_SinTableSize / 4;
        const float* table = mth::MTH_SinTable();
        const uint32_t k = mth::MTH_SinTableIndex(a), back = (0u - k) & mask;
        sine = table[k], cosine = table[(k + quarter) & mask];
        backSine = table[back], backCosine = table[(back + quarter) & mask];
    }
    float cosine, sine, backCosine, backSine;
};

V3<float> Of(const Vector3& v) { return {v.x, v.y, v.z}; }

// One particle's quad inputs for the 32- and 36-byte formats: the spin
// only past 0.001, the offset only above 0.01.
template <typename Record>
void QuadOf(const QuadAxes& axes, const PARticuleElem::DrawState& d, const Record& p, QuadLanes<float, bool>& q) {
    q.sx = p.current.size[0] * d.sizeScale, q.sy = p.current.size[1] * d.sizeScale;
    Vector3 R, U, N;
    axes.Get(p, q.sx, q.sy, R, U, N);
    const TableAngle t(p.angles.x);
    q.c = Of(p.position), q.R = Of(R), q.U = Of(U), q.N = Of(N);
    q.cosine = t.cosine, q.sine = t.sine, q.backCosine = t.backCosine, q.backSine = t.backSine;
    q.still = std::fabs(p.angles.x) <= 0.001f;
}

// Position and the particle's rectangle by the corner table, which every
// format starts with.
template <typename Record, typename Vertex>
void StoreCorners(const Record& p, const V3<float> (&corners)[4], Vertex* v) {
    // The four corners take (uA, vB), (uA, vA), (uB, vA) and (uB, vB) in that order. The order has
    // to match the corners as they were shaped, or the picture would appear turned or mirrored.
    const float us[4] = {p.current.uA, p.current.uA, p.current.uB, p.current.uB};
    const float vs[4] = {p.current.vB, p.current.vA, p.current.vA, p.current.vB};
    for (int k = 0; k < 4; ++k) {
        v[k].position[0] = corners[k].x, v[k].position[1] = corners[k].y, v[k].position[2] = corners[k].z;
        v[k].u = us[k], v[k].v = vs[k];
    }
}

}  // namespace

// Soft particles win over cell blending when both flags are set. Blending needs animated cells as
// well, since without them there is no next cell to blend into.
uint32_t PARticuleElem::SelectVertexFormat(uint32_t parFlags, uint32_t cellAnim) {
    if (parFlags & ParticleGenerator::FlagSoft) return Z3D_SoftFormat;
    if ((parFlags & ParticleGenerator::FlagCellBlend) && cellAnim) return Z3D_CellBlendFormat;
    return Z3D_EffectFormat;
}

template <typename Record>
uint32_t PARticuleElem::BuildQuadsFrom(const std::vector<Record>& source, uint32_t slots, const DrawState& d,
                                       std::vector<ParticleVertex>& out, std::vector<Range>& ranges) {
    const VertexBlock block = [&out](size_t n) {
        out.resize(n);
        return out.data();
    };
    const int64_t quads = BuildQuadsInto(source, slots, d, block, ranges);
    if (quads <= 0) out.clear();
    return uint32_t(std::max<int64_t>(quads, 0));
}

template <typename Record>
int64_t PARticuleElem::BuildQuadsInto(const std::vector<Record>& source, uint32_t slots, const DrawState& d,
                                      const VertexBlock& block, std::vector<Range>& ranges) {
    // Chooses the builder by batch: eight at once when the axes are shared and the processor has
    // the wide lanes, else four at once, and one by one for a remainder below four. What does not
    // depend on the particle is worked out here once.
    const QuadAxes axes(d);
    const bool offset = d.rotateOffset > 0.01f, pivot = NonZero(d.localPivot);
    // Shared axes share their normal's turn axis.
    const Vector3& N0 = axes.FixedN();
    const TurnAxis<float> n0 = TurnAxisOf(V3<float>{N0.x, N0.y, N0.z});
    const particle_lanes::SharedQuadAxes shared{axes.FixedR(), axes.FixedU(), N0, n0.squared,
                                                {n0.unit.x, n0.unit.y, n0.unit.z}, offset, pivot};
    const bool wide = axes.Fixed() && particle_lanes::WideLanes();
    auto store = [&d](const Record& p, const QuadLanes<float, bool>& q, const uint32_t (&dirs)[4], uint32_t right,
                      ParticleVertex* v) {
        const uint32_t col = Modulate(p.current.colour, d.colour);
        StoreCorners(p, q.corners, v);
        for (int k = 0; k < 4; ++k) {
            v[k].colour = col;
            v[k].direction = dirs[k];
            v[k].right = right;
        }
    };
    auto four = [&](const Record* const* ps, ParticleVertex* const* to, uint32_t count) {
        QuadLanes<float, bool> lane[4];
        if (count < 4) {
            for (uint32_t l = 0; l < count; ++l) {
                QuadOf(axes, d, *ps[l], lane[l]);
                SpinAndShape(lane[l], d, offset, pivot);
                const QuadWords<float, bool> w = WordsOf(lane[l]);
                uint32_t dirs[4];
                for (int k = 0; k < 4; ++k) dirs[k] = Z3D_PackUnitVector3({w.dirs[k].x, w.dirs[k].y, w.dirs[k].z});
                const float r4[4] = {w.right.x, w.right.y, w.right.z, 1.0f};
                store(*ps[l], lane[l], dirs, Z3D_PackVector4(r4), to[l]);
            }
            return;
        }
        // With shared axes only the sizes, angles and positions differ, so the lanes can start
        // from the common values. Otherwise each particle's axes are found singly and then
        // gathered field by field into lanes below.
        if (axes.Fixed()) {
            BuildSharedAxisQuads<Four>(shared, d, ps, to);
            return;
        }
        for (uint32_t l = 0; l < 4; ++l) QuadOf(axes, d, *ps[l], lane[l]);
        using Q = const QuadLanes<float, bool>&;
        auto f4 = [&](auto field) { return Lanes(field(lane[0]), field(lane[1]), field(lane[2]), field(lane[3])); };
        auto v4 = [&](auto field) {
            return V3<F4>{f4([&](Q x) { return field(x).x; }), f4([&](Q x) { return field(x).y; }),
                          f4([&](Q x) { return field(x).z; })};
        };
        QuadLanes<F4, M4> q;
        q.c = v4([](Q x) { return x.c; }), q.R = v4([](Q x) { return x.R; });
        q.U = v4([](Q x) { return x.U; }), q.N = v4([](Q x) { return x.N; });
        q.cosine = f4([](Q x) { return x.cosine; }), q.sine = f4([](Q x) { return x.sine; });
        q.backCosine = f4([](Q x) { return x.backCosine; }), q.backSine = f4([](Q x) { return x.backSine; });
        q.sx = f4([](Q x) { return x.sx; }), q.sy = f4([](Q x) { return x.sy; });
        q.still = Four::Mask([&](int l) { return lane[l].still; });
        StoreQuadLanes<Four>(q, StateLanes<Four, Record>(ps), d, offset, pivot, nullptr, ps, to);
    };
    return LayOutStageQuadsInto<Record, ParticleVertex>(source, slots, d, block, ranges, [&](const Record* const* ps,
                                                                                  ParticleVertex* const* to,
                                                                                  uint32_t count) {
        if (wide && count == 8) {
            particle_lanes::BuildSharedAxisQuadsEight(shared, d, ps, to);
            return;
        }
        // Splits a batch into fours: six particles give one group of four and one of two, which
        // takes the single path.
        for (uint32_t at = 0; at < count; at += 4) four(ps + at, to + at, std::min(4u, count - at));
    });
}

template <typename Record>
uint32_t PARticuleElem::BuildCellBlendQuadsFrom(const std::vector<Record>& source, uint32_t slots,
                                                const DrawState& d, std::vector<Z3D_CellBlendVertex>& out,
                                                std::vector<Range>& ranges) {
    const QuadAxes axes(d);
    const bool offset = d.rotateOffset > 0.01f, pivot = NonZero(d.localPivot);
    return LayOutStageQuads(source, slots, d, out, ranges, [&](const Record* const* ps, Z3D_CellBlendVertex* const* to,
                                                              uint32_t count) {
        for (uint32_t l = 0; l < count; ++l) {
            const Record& p = *ps[l];
            Z3D_CellBlendVertex* v = to[l];
            QuadLanes<float, bool> q;
            QuadOf(axes, d, p, q);
            SpinAndShape(q, d, offset, pivot);
            // How far the particle is into its current cell.
            const float t = p.totalAge * d.cellFps;
            const float frac = t - std::trunc(t);
            const uint32_t blend = uint32_t(std::clamp(std::trunc(frac * 255.0f), 0.0f, 255.0f)) << 24;
            const uint32_t col = Modulate(p.current.colour, d.colour);
            StoreCorners(p, q.corners, v);
            for (int k = 0; k < 4; ++k) {
                v[k].u2 = v[k].u + 0.125f;
                v[k].v2 = v[k].v;
                v[k].colour = col;
                v[k].blend = blend;
            }
        }
    });
}

template <typename Record>
uint32_t PARticuleElem::BuildSoftQuadsFrom(const std::vector<Record>& source, uint32_t slots, const DrawState& d,
                                           std::vector<Z3D_SoftVertex>& out, std::vector<Range>& ranges) {
    const Vector3 camX = d.camera.Row(0), camY = d.camera.Row(1), camZ = d.camera.Row(2), camP = d.camera.Row(3);
    // Always facing the camera; the drawing matrix is the identity.
    const Vector3 N = camZ * -1.0f;
    const bool pivot = NonZero(d.localPivot);
    return LayOutStageQuads(source, slots, d, out, ranges, [&](const Record* const* ps, Z3D_SoftVertex* const* to,
                                                              uint32_t count) {
        for (uint32_t l = 0; l < count; ++l) {
            const Record& p = *ps[l];
            Z3D_SoftVertex* v = to[l];
            const float sx0 = p.current.size[0], sy0 = p.current.size[1];
            const float r = std::min(sx0, sy0) * 0.4f;
            // Pushed away from the camera by a fifth of its smaller size.
            const Vector3 toward = p.position - camP;
            const float L = mth::MTH_Norm(toward);
            // r is 0.4 of the smaller size, and half of that makes the fifth. A particle exactly
            // at the camera has no direction to be pushed in and stays where it is.
            const Vector3 c = L > 0.0f ? p.position + toward * (r * 0.5f / L) : p.position;
            // Spun with no threshold, the offset at any size.
            QuadLanes<float, bool> q;
            q.sx = sx0 * d.sizeScale, q.sy = sy0 * d.sizeScale;
            const TableAngle t(p.angles.x);
            q.c = Of(c), q.R = Of(camX * q.sx), q.U = Of(camY * q.sy), q.N = Of(N);
            q.cosine = t.cosine, q.sine = t.sine, q.backCosine = t.backCosine, q.backSine = t.backSine;
            q.still = false;
            SpinAndShape(q, d, true, pivot);
            // The total age already includes this frame's step, so the step is taken off again and
            // a newborn starts at 0. The lower limit covers a particle younger than the frame's
            // step.
            const float fade = std::max(0.0f, (p.totalAge - d.frameStep) * p.inverseLife);
            const uint32_t col = Modulate(p.current.colour, d.colour);
            StoreCorners(p, q.corners, v);
            for (int k = 0; k < 4; ++k) {
                v[k].radius = r;
                v[k].fade = fade;
                v[k].colour = col;
                v[k].centre[0] = q.centre.x, v[k].centre[1] = q.centre.y, v[k].centre[2] = q.centre.z;
            }
        }
    });
}

void PARticuleElem::ComputeQuadAxes(const Particle& p, Vector3& R, Vector3& U, Vector3& N) const {
    ComputeQuadAxes(p, CurrentDrawState(), R, U, N);
}

void PARticuleElem::ComputeQuadAxes(const Particle& p, const DrawState& d, Vector3& R, Vector3& U, Vector3& N) {
    QuadAxes(d).Get(p, p.current.size[0] * d.sizeScale, p.current.size[1] * d.sizeScale, R, U, N);
}

// Returns a copy of the records, far to near when a valid order exists and in slot order
// otherwise. Free slots are still among them; the quad layout skips them by their stage.
std::vector<Particle> PARticuleElem::DrawnParticles() const {
    if (!HasSortOrder()) return particles;
    std::vector<Particle> inOrder;
    inOrder.reserve(sortOrder.size());
    for (uint32_t slot : sortOrder) inOrder.push_back(particles[slot]);
    return inOrder;
}

uint32_t PARticuleElem::BuildCellBlendQuads(std::vector<Z3D_CellBlendVertex>& out, std::vector<Range>& ranges) const {
    return BuildCellBlendQuadsFrom(DrawnParticles(), liveCount ? slotsInUse : 0, CurrentDrawState(), out, ranges);
}

uint32_t PARticuleElem::BuildSoftQuads(std::vector<Z3D_SoftVertex>& out, std::vector<Range>& ranges) const {
    return BuildSoftQuadsFrom(DrawnParticles(), liveCount ? slotsInUse : 0, CurrentDrawState(), out, ranges);
}

// The render side's entry. It builds from the published copy under the lock, so Update can't swap
// the records meanwhile. What it builds depends on the render mode: nothing for meshes, strips
// with indices for trails, quads for the rest.
void PARticuleElem::BuildQuads(Z3D_Visual*, uint32_t) {
    // Tells the next Update that a copy is wanted even if the owner's object is not filed for
    // drawing.
    renderAsked_.store(true);
    const std::lock_guard<std::mutex> hold(publishLock_);
    drawnByPackets_ = false;
    // The render side's own copy: the next hand-over takes the camera back.
    DrawState& d = publishedState_;
    if (g_Z3DRenderer) d.camera = g_Z3DRenderer->inverseView;
    const bool quads = d.renderMode != 1 && d.renderMode != 2;
    builtFormat_ = quads ? SelectVertexFormat(d) : Z3D_EffectFormat;
    builtTexture_ = d.texture;
    // The builders overwrite the vertices of the format they build without
    // clearing them first; the other formats' are dropped.
    if (builtFormat_ != Z3D_CellBlendFormat) cellVertices_.clear();
    if (builtFormat_ != Z3D_SoftFormat) softVertices_.clear();
    if (builtFormat_ != Z3D_EffectFormat || d.renderMode == 2) vertices_.clear();
    if (d.renderMode == 2) {
        // Mesh particles draw through their own geometric object.
        ranges_.clear();
        trailIndices_.clear();
        return;
    }
    if (d.renderMode == 1) {
        ranges_.clear();
        BuildTrailsFrom(published_, publishedRings_, d, vertices_, trailIndices_);
        return;
    }
    trailIndices_.clear();
    const uint32_t n = uint32_t(published_.size());
    // Effect quads try the frame's shared pool first and fall back on the emitter's own array when
    // that is refused. The two other formats go into their own arrays.
    if (builtFormat_ == Z3D_SoftFormat) BuildSoftQuadsFrom(published_, n, d, softVertices_, ranges_);
    else if (builtFormat_ == Z3D_CellBlendFormat) BuildCellBlendQuadsFrom(published_, n, d, cellVertices_, ranges_);
    else if (!BuildQuadsIntoPool(n)) BuildQuadsFrom(published_, n, d, vertices_, ranges_);
}

// Quads the stage packets draw go straight into the frame's pool, nothing
// staged; without room there (or past what 16-bit indices reach) they are
// built for the emitter's own drawing.
bool PARticuleElem::BuildQuadsIntoPool(uint32_t slots) {
    pooledQuads_ = 0;
    builtInPool_ = false;
    const DrawState& d = publishedState_;
    Z3D_DynamicGeometry* pool = g_Z3DRenderer ? g_Z3DRenderer->dynamicGeometry : nullptr;
    if (!pool || !DrawsWithStageMaterials(d)) return false;
    if (!poolVertices_) poolVertices_ = Z3D_GeometryBuffer::Create();
    bool locked = false;
    const VertexBlock block = [&](size_t n) -> ParticleVertex* {
        // A null answer makes the layout return -1, and the caller then builds without the pool.
        // locked is set only after the lock succeeded, so the unlock below matches a real lock;
        // with no live quads the block is not asked for at all.
        void* out = nullptr;
        if (n / 4 > Z3D_DynamicGeometry::MaxQuads ||
            !pool->LockVertices(uint32_t(n * sizeof(ParticleVertex)), 0, poolVertices_, &out))
            return nullptr;
        locked = true;
        return static_cast<ParticleVertex*>(out);
    };
    const int64_t quads = BuildQuadsInto(published_, slots, d, block, ranges_);
    if (locked) pool->UnlockVertices();
    if (quads < 0) return false;
    // The staged vertices of an earlier frame must go, or Draw could submit them. builtInPool_
    // tells Draw that it has to build again if it is called after all.
    vertices_.clear();
    builtInPool_ = true;
    pooledQuads_ = uint32_t(quads);
    return true;
}

// Draws what BuildQuads left, unless the stage packets have already drawn it. The format chosen
// then decides which array is submitted; a filled index list means trails, which are triangles and
// not quads.
void PARticuleElem::Draw(Z3D_RenderContext*) {
    if (drawnByPackets_) return;
    if (builtInPool_) {
        // The visual dropped the packets: the quads again, for this drawing.
        const std::lock_guard<std::mutex> hold(publishLock_);
        BuildQuadsFrom(published_, uint32_t(published_.size()), publishedState_, vertices_, ranges_);
        builtInPool_ = false;
        pooledQuads_ = 0;
    }
    if (builtFormat_ == Z3D_SoftFormat) {
        const Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
        Z3D_EffectDrawSoftQuads(softVertices_.data(), uint32_t(softVertices_.size() / 4),
                                deferred ? deferred->linearDepth : nullptr);
        return;
    }
    if (builtFormat_ == Z3D_CellBlendFormat) {
        Z3D_EffectDrawCellBlendQuads(cellVertices_.data(), uint32_t(cellVertices_.size() / 4), builtTexture_);
        return;
    }
    if (vertices_.empty()) return;
    if (!trailIndices_.empty()) {
        Z3D_EffectDrawTriangles(vertices_.data(), uint32_t(vertices_.size()), trailIndices_.data(),
                                uint32_t(trailIndices_.size() / 3), Z3D_EffectTechnique::Trail);
        return;
    }
    Z3D_EffectDrawQuads(vertices_.data(), uint32_t(vertices_.size() / 4), Z3D_EffectTechnique::Sprite);
}

// Checks a command and queues it; nothing is changed here. Update applies it at the start of its
// next call, so the generator does not change in the middle of a step. An unknown operation
// returns 1; an unknown parameter is ignored and returns 0.
uint32_t PARticuleElem::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& h = *static_cast<const Z3D_CommandRecord*>(record);
    if (h.operation == Z3D_CommandRecord::OpGet) return 0;
    if (h.operation != Z3D_CommandRecord::OpSet) return 1;
    // A record shorter than its command's is dropped unread.
    auto take = [&](auto command) {
        // The size is compared before the copy, so a short record is not read past its end. The
        // argument serves as the typed buffer the bytes are copied into.
        if (h.size < sizeof command) return;
        std::memcpy(&command, record, sizeof command);
        const std::lock_guard<std::mutex> hold(commandLock_);
        pending_.emplace_back(command);
    };
    switch (h.parameter) {
    case 1: take(PAR_FlagsCommand{}); break;
    case 2: take(PAR_IntCommand{}); break;
    case 3: take(PAR_FloatCommand{}); break;
    case 4: take(PAR_VectorCommand{}); break;
    default: break;
    }
    return 0;
}

void PARticuleElem::ApplyPendingCommands() {
    std::vector<PendingCommand> taken;
    {
        const std::lock_guard<std::mutex> hold(commandLock_);
        // The swap keeps the lock short: commands that arrive while these are applied go into the
        // emptied list and wait for the next call.
        taken.swap(pending_);
    }
    for (const PendingCommand& command : taken) {
        // Bits are cleared first and then set, so a bit named in both masks ends up set.
        // QueueFlags follows the same order when it changes the flags at once.
        if (const auto* c = std::get_if<PAR_FlagsCommand>(&command)) emitterFlags = (emitterFlags & ~c->clear) | c->set;
        else if (const auto* i = std::get_if<PAR_IntCommand>(&command)) SetIntParam(i->id, i->integer, i->value);
        else if (const auto* f = std::get_if<PAR_FloatCommand>(&command)) SetFloatParam(f->id, f->integer, f->value);
        else if (const auto* v = std::get_if<PAR_VectorCommand>(&command)) SetVectorParam(v->id, v->integer, v->value);
    }
}

// True means the change waits in the renderer's queue and is not yet visible in emitterFlags;
// false means there was no queue to take it and it has already been made.
bool PARticuleElem::QueueFlags(uint32_t set, uint32_t clear) {
    PAR_FlagsCommand c;
    c.header = {this, 1, Z3D_CommandRecord::OpSet, sizeof(PAR_FlagsCommand)};
    c.set = set;
    c.clear = clear;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r && r->QueueCommand(&c.header)) return true;
    emitterFlags = (emitterFlags & ~clear) | set;  // no renderer: at once
    return false;
}

namespace {

// The stage a command names in bits 8 and up (1-based), checked.
ParticleStage* StageOf(ParticleGenerator& g, int32_t integer) {
    // The number packs two counts, both starting at 1: the constraint slot in the low byte and the
    // stage above it. 0x0203 names stage 2, which is index 1, and slot 3, which is index 2. Zero
    // names nothing and gives null, and a negative number turns into one too large.
    const uint32_t n = uint32_t(integer) >> 8;
    return n >= 1 && n <= g.stageCount ? &g.stages[n - 1] : nullptr;
}
ParticleConstraint* ConstraintOf(ParticleGenerator& g, int32_t integer) {
    const uint32_t n = uint32_t(integer) & 0xFF;
    return n >= 1 && n <= ParticleGenerator::ConstraintSlots ? &g.mat_Constraints[n - 1] : nullptr;
}

}  // namespace

void PARticuleElem::SetIntParam(uint32_t id, int32_t integer, int32_t value) {
    if (!generator_) return;
    ParticleGenerator& g = *generator_;
    const auto u = uint32_t(value);
    switch (id) {
    case 1:
        g.mu8_ShapeCode = uint8_t(u & 0xFF);
        PAR_TranslateShapeCode(g.mu8_ShapeCode, g.mu32_ShapeKind, g.mu32_ShapeSubKind);
        break;
    case 2: g.mu32_SpeedDirMode = u; break;
    case 4: g.mu32_PARFlags |= u; break;
    case 5: g.mu32_PARFlags &= ~u; break;
    case 8: g.mu32_Orientation = u; break;
    case 9: g.SetLoopRatio(u); break;
    case 10:
        // Mode 4 can't be switched on by a command; the request is ignored and the present mode
        // stays.
        if (u != 4) g.mu32_RenderMode = u;
        break;
    case 11: SetCapacity(std::min(u, g.mu32_MaxPart)); break;
    case 57:
        if (value) emitterFlags |= FlagSimulate;
        else emitterFlags &= ~FlagSimulate;
        break;
    case 202: colour = u; break;
    case 201:
        if (ConstraintOf(g, integer)) g.SetConstraintType((uint32_t(integer) & 0xFF) - 1, u);
        break;
    default:
        // The stage is looked up for ids 101 to 105 only; for any other id, or a stage out of
        // range, s is null and nothing happens. Commands 102 and 103 set and clear flag bits
        // without disturbing the rest.
        if (ParticleStage* s = id >= 101 && id <= 105 ? StageOf(g, integer) : nullptr) {
            if (id == 101) s->mu16_MaterialIndex = uint16_t(u);
            if (id == 102) s->mu16_StageFlags = uint16_t(s->mu16_StageFlags | u);
            if (id == 103) s->mu16_StageFlags = uint16_t(s->mu16_StageFlags & ~u);
            if (id == 104) s->mau32_ColorKeysA[0] = u;
            if (id == 105) s->mau32_ColorKeysB[0] = u;
        }
        break;
    }
}

void PARticuleElem::SetFloatParam(uint32_t id, int32_t integer, float value) {
    if (!generator_) return;
    ParticleGenerator& g = *generator_;
    id &= 0xFFFF;
    // The order of this table is the numbering of the commands: id 1 is the birth rate and id 13
    // the gravity's delta. Inserting an entry would shift the meaning of all later ids.
    float* fields[] = {&g.mf32_NbPerSec,  &g.mf32_SpeedMin,  &g.mf32_SpeedMax,  &g.mf32_SpeedAngle1,
                       &g.mf32_SpeedAngle2, &g.mf32_AngleMin, &g.mf32_AngleMax,  &g.mf32_AngleMinY,
                       &g.mf32_AngleMaxY, &g.mf32_AngleMinZ, &g.mf32_AngleMaxZ, &g.mf32_Gravity, &g.mf32_DeltaGravity};
    if (id >= 1 && id <= 13) {
        *fields[id - 1] = value;
        return;
    }
    switch (id) {
    case 50:
    case 60: g.mt_Shape.Radius() = value; return;
    case 51:
    case 62: g.mt_InnerShape.Radius() = value; return;
    case 61: g.mt_Shape.Height() = value; return;
    case 80:
    case 81:
    case 216: g.SetEmitterLifeTime(value); return;
    case 217: sizeScale = value; return;
    default: break;
    }
    if (id >= 100 && id <= 107) {
        ParticleStage* s = StageOf(g, integer);
        if (!s) return;
        // Also numbered by place, from id 100. The z sizes come last, so the maximum for x is id
        // 104 and the minimum for z is id 106.
        float* stageFields[] = {&s->mf32_LifeMin,  &s->mf32_LifeMax,  &s->mf32_SizeMinX, &s->mf32_SizeMinY,
                                &s->mf32_SizeMaxX, &s->mf32_SizeMaxY, &s->mf32_SizeMinZ, &s->mf32_SizeMaxZ};
        *stageFields[id - 100] = value;
    } else if (id >= 200 && id <= 215) {
        // Ids 200 to 215 reach the sixteen parameters directly: 203 sets parameter 3.
        if (ParticleConstraint* c = ConstraintOf(g, integer)) c->af32_Params[id - 200] = value;
    }
    // Unknown ids are ignored rather than queued again for ever.
}

void PARticuleElem::SetVectorParam(uint32_t id, int32_t integer, const Vector3& value) {
    if (!generator_) return;
    ParticleGenerator& g = *generator_;
    id &= 0xFFFF;
    switch (id) {
    case 1: g.mt_AccMin = value; return;
    case 2: g.mt_AccMax = value; return;
    case 30: g.mt_BV.minimum = value, boundsDirty = 1; return;
    case 31: g.mt_BV.maximum = value, boundsDirty = 1; return;
    case 50: g.mt_Shape.SetBoxMin(value), boundsDirty = 1; return;
    case 51: g.mt_Shape.SetBoxMax(value), boundsDirty = 1; return;
    case 52: g.mt_Shape.SetCentre(value), boundsDirty = 1; return;
    case 100:
    case 200: g.mt_Shape.SetCentre(value); return;
    default: break;
    }
    // Writes three neighbouring parameters from id - 300 on. 313 is the last id allowed, as it
    // fills parameters 13, 14 and 15.
    if (id >= 300 && id <= 313)
        if (ParticleConstraint* c = ConstraintOf(g, integer))
            for (uint32_t k = 0; k < 3; ++k) c->af32_Params[id - 300 + k] = value[int(k)];
}

// One frame on the simulation side: commands, the run-up, births, the step, mesh instances, then
// the drawing copy. The order matters: newborns are stepped in the frame they appear in, and the
// copy shows the state after the step.
void PARticuleElem::Update(Z3D_Visual* visual, float dt) {
    (void)visual;
    lastStep = dt;
    ApplyPendingCommands();
    if (!generator_) {
        Publish();
        return;
    }
    const Vector3 current = owner_ ? owner_->placedAt : world.position;
    const Vector3 previous = owner_ ? owner_->previousPosition : current;
    bool finish = true, handed = false;
    // Copied only where it may be drawn: without a visual (whoever holds the
    // emitter reads it), while the visual is filed for drawing, or when the
    // render side built from the last copy.
    const bool publish = !owner_ || owner_->object.IsRegistered() || renderAsked_.exchange(false);
    if (dt > 0.0f) {
        // Runs the emitter ahead by the wanted time before its first frame, in short steps with a
        // shorter last one. preSimulated is kept, so this happens once and again only after Reset
        // has set it back.
        while (generator_->mf32_SimTimeInit > preSimulated) {
            const float s = std::min(generator_->mf32_SimTimeInit - preSimulated, PreSimStep);
            preSimulated += s;
            if (emitterFlags & FlagEmit) Emit(nullptr, current, previous, s);
            Simulate(s);
        }
        // The time scale counts in tenths: 10 is normal speed, 20 doubles the step, and 0 means no
        // scaling, not a standstill.
        const uint32_t scale = owner_ ? owner_->timeScale : 0;
        const float step = scale ? dt * float(scale) * 0.1f : dt;
        EmitFromInbox(current, previous, step);
        // Nothing alive after the frame's emission: done for this frame,
        // neither moved nor finished.
        finish = liveCount != 0;
        if (finish) handed = SimulateStep(step, publish);
    }
    if (generator_->mu32_RenderMode == 2) {
        // The generator's material list and instance visual may arrive after its binding.
        if (!meshObject_ || (meshList_ && meshList_->source != generator_->mpo_InstanceVisual)) SetUpMeshDrawing();
        else FollowOwner();
        UpdateMeshInstances();
    }
    if (!finish) {
        DropPublished();
        return;
    }
    if (owner_ && generator_->stageCount) {
        // Taken over after the step, so the new size reaches the drawing copy made below now and
        // the movement from the next step on.
        sizeScale = owner_->sizeScale;
        colour = owner_->colour;
    }
    if (handed) {
        // The step made the copy: handed over by swapping.
        const std::lock_guard<std::mutex> hold(publishLock_);
        // The swap gives the render side the new records and keeps the old ones for refilling, so
        // nothing is copied under the lock. The rings are cleared because a step that makes the
        // copy has no trail rings.
        published_.swap(nextPublished_);
        publishedRings_.clear();
        publishedState_ = CurrentDrawState();
    } else if (publish) {
        Publish();
    } else {
        // Nobody is going to draw this frame, so no copy is made, and the old one is emptied so
        // that it can't be shown as if it were current.
        DropPublished();
    }
}

void PARticuleElem::DropPublished() {
    const std::lock_guard<std::mutex> hold(publishLock_);
    published_.clear();
    publishedRings_.clear();
}

namespace particle_lanes {
namespace {
std::atomic<bool>& WideLanesOn() {
    // Set on first use from what the processor offers; the language makes the first initialisation
    // of a local static happen once even when threads race for it.
    static std::atomic<bool> on{WideLanesAvailable()};
    return on;
}
}  // namespace

bool WideLanesAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
// A request for the wide lanes counts only where the processor has them, so an AVX2 builder can't
// run on one without it. Relaxed order is enough because the flag guards no other data.
void UseWideLanes(bool on) { WideLanesOn().store(on && WideLanesAvailable(), std::memory_order_relaxed); }
bool WideLanes() { return WideLanesOn().load(std::memory_order_relaxed); }
}  // namespace particle_lanes
