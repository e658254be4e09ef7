#pragma once

// The running instance of one particle generator: its pool of particles,
// emission, simulation and quad building. The particle modifier binds a
// generator and feeds it the owner's transform; the particle visual steps
// it on the main thread and draws it on the render side.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/math/Color.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"
#include "render/visuals/ParticleEmitter.h"

class ParticleGenerator;
class Z3D_GeometricObject;
class Z3D_MeshList;
struct ParticleConstraint;
struct ParticleStage;
struct Z3D_GlobalZone;
class Z3D_PARticule;
struct Z3D_GeometryBuffer;

struct ParticleState {
    uint32_t colour = 0;
    float size[3] = {};
    float uA = 0, vA = 0, uB = 1, vB = 1;
};

// One slot of the pool. What every step reads and writes of a particle
// comes first, in the record's first two cache lines, which the memory
// fetches as a pair: a step of particles whose stage draws nothing new
// touches no other line. Births, stage changes, curves, spins, trails and
// the render side's copy read the rest.
struct alignas(128) Particle {
    static constexpr uint32_t BornThisStep = 0x1;
    // The current state holds the appearance of a stage whose blends and
    // appearance curves are all off: every later step of that stage would
    // write the same values again.
    static constexpr uint32_t AppearanceSettled = 0x2;
    int32_t stage = -1;  // -1: a free slot
    float remainingLife = 0, stageAge = 0, totalAge = 0;
    mth::Vector3 position{0, 0, 0};  // a free slot's x holds the next free slot's index
    mth::Vector3 velocity{0, 0, 0};
    mth::Vector3 acceleration{0, 0, 0};
    mth::Vector3 direction{0, 0, 0};
    mth::Vector3 forces{0, 0, 0};
    mth::Vector3 spin{0, 0, 0};
    float inverseLife = 0;
    uint32_t flags = 0;
    ParticleState current;
    // The next pair: what else the render side reads (but the random axes
    // of orientation 16), first, then what a stage's appearance curves and
    // blends read.
    mth::Vector3 angles{0, 0, 0};
    // The trail history (render mode 1): a ring of the emitter's trail
    // storage, at the particle's slot.
    bool hasTrail = false;
    uint16_t trailStart = 0, trailEnd = 0;
    float trailLength = 0;
    ParticleState stageStart, nextStage;
    uint32_t colourKeys[8] = {};
    mth::Vector3 randomAxes[2] = {{0, 0, 0}, {0, 0, 0}};
    mth::Vector3 targetOffset{0, 0, 0};
    mth::Vector3 birthVelocityLocal{0, 0, 0}, birthVelocityWorld{0, 0, 0};
    float swirl = 0, previousSwirl = 0;
    mth::Vector3 emitterOffset{0, 0, 0};
    float trailTimer = 0;
    uint32_t trailSlot = 0;
    float transferTime = 0;
    float sortKey = 0;
};
static_assert(offsetof(Particle, current) + sizeof(ParticleState) <= 128, "the step's fields in two lines");
static_assert(offsetof(Particle, colourKeys) + sizeof(Particle::colourKeys) <= 256, "the appearance's fields in the next two");

// What the render side reads of a particle: the copy of the live ones
// handed to it after each step is an array of these.
struct ParticleDrawn {
    int32_t stage = -1;
    mth::Vector3 position{0, 0, 0};
    mth::Vector3 direction{0, 0, 0};
    mth::Vector3 randomAxes[2] = {{0, 0, 0}, {0, 0, 0}};  // written for orientation 16 only
    ParticleState current;
    mth::Vector3 angles{0, 0, 0};
    float inverseLife = 0, totalAge = 0;
    bool hasTrail = false;
    uint16_t trailStart = 0, trailEnd = 0;
    float trailLength = 0;
};

// A particle handed over to another emitter, with the contact normal or
// the direction given with it.
struct TransferRecord {
    Particle particle;
    mth::Vector3 direction{0, 0, 1};
};

// One recorded point of a particle's trail.
struct ParticleTrailPoint {
    mth::Vector3 position{0, 0, 0};
    mth::Vector3 velocity{0, 0, 0};
    uint32_t colour = 0;
    float width = 0, rotation = 0;
};

// The 32-byte vertex of quads (format mask 0x3B): the direction word the
// centre to the corner, the right word the quad's right axis with w 1.
using ParticleVertex = Z3D_EffectVertex;

// Commands of the emitter, on the renderer's command header.
struct PAR_FlagsCommand {  // command 1
    Z3D_CommandRecord header;
    uint32_t set = 0, clear = 0;
};
struct PAR_IntCommand {  // command 2
    Z3D_CommandRecord header;
    uint32_t id = 0;
    int32_t integer = 0, value = 0;
};
struct PAR_FloatCommand {  // command 3
    Z3D_CommandRecord header;
    uint32_t id = 0;
    int32_t integer = 0;
    float value = 0;
};
struct PAR_VectorCommand {  // command 4; ids 30, 31, 50-52 mark the emitter's own bounds flag
    Z3D_CommandRecord header;
    uint32_t id = 0;
    int32_t integer = 0;
    mth::Vector3 value{0, 0, 0};
};

class PARticuleElem final : public Z3D_ParticleEmitter {
public:
    static constexpr uint32_t FlagVisible = 0x1, FlagSimulate = 0x2, FlagEmit = 0x4;
    static constexpr uint32_t FlagFullTransform = 0x100, FlagNoAccRotation = 0x200;
    static constexpr float PreSimStep = 0.033333335f;

    explicit PARticuleElem(Z3D_PARticule* owner = nullptr);
    ~PARticuleElem() override;
    PARticuleElem(const PARticuleElem&) = delete;
    PARticuleElem& operator=(const PARticuleElem&) = delete;

    // The generator is shared, not owned; binding restarts the emitter.
    void Bind(ParticleGenerator* g);
    ParticleGenerator* Generator() const { return generator_; }
    void Reset();
    void AllocateParticles();
    void SetCapacity(uint32_t count);
    void UpdateWorldTransform(const mth::Transform& owner);

    // The visual's per-frame step for this emitter (main thread).
    void Update(Z3D_Visual* visual, float timeStep) override;
    void Emit(const Particle* source, const mth::Vector3& current, const mth::Vector3& previous, float dt);
    void Simulate(float dt);
    // The generator's enabled constraints on one particle after its motion
    // (previous: its position before it), in slot order.
    void ApplyConstraints(Particle& p, const mth::Vector3& previous, float dt);
    // The common reaction to a contact of constraint slot (or -1).
    void ContactReaction(int32_t slot, Particle& p, const mth::Vector3& normal, float dt);
    // The velocity reflected about the normal with the restitution, then
    // the contact reaction.
    void Bounce(int32_t slot, Particle& p, const mth::Vector3& normal, float restitution, float dt);
    // A contact with one global zone of a zone constraint (its p2 the
    // restitution, p4 bit 0 keeping the particle inside); previous is the
    // particle's position before the step, r and h its radii.
    void CollideZone(const Z3D_GlobalZone& zone, const mth::Vector3& previous, Particle& p, int32_t slot,
                     const ParticleConstraint& constraint, float r, float h, float dt);
    // The zone's force at the particle times the constraint's p2, into the
    // particle's force accumulator.
    void AddZoneForce(const Z3D_GlobalZone& zone, Particle& p, const ParticleConstraint& constraint);
    // Transfers: the emitters of the generator's four transfer slots (not
    // owned; none for slots past them), and this emitter's inbox of
    // particles handed to it, which its next emission step consumes. A
    // target that is destroyed leaves the slots naming it empty.
    static constexpr uint32_t TransferSlots = 4;
    void SetTransferTarget(uint32_t slot, PARticuleElem* target);
    PARticuleElem* TransferTarget(uint32_t slot) const { return slot < TransferSlots ? transferTargets_[slot] : nullptr; }
    // A copy of the source into the inbox (its direction normalised, (0, 0,
    // 1) without one); the source's transfer time grows by dt. An inbox
    // holding the generator's particle count takes no more.
    void RecordTransfer(Particle& source, const mth::Vector3* direction, float dt);
    // The inbox taken over: adopted, emitted from or dropped by the
    // generator's reception mode; a normal emission step without records.
    void EmitFromInbox(const mth::Vector3& current, const mth::Vector3& previous, float dt);
    // Periodic transfers (mode 11) of a particle at stage time t.
    void TransferPeriodic(Particle& p, const ParticleStage& s, float t, float dt);
    const std::vector<TransferRecord>& Inbox() const { return inbox_; }
    // Render mode 2: a mesh list of one instance per particle slot, made,
    // resized or dropped to fit the generator; the instances of the live
    // particles written after each step (orientation from the angles or
    // the direction, scaled by the size, at the particle's position).
    void SetUpMeshDrawing();
    void UpdateMeshInstances();
    Z3D_MeshList* MeshList() const { return meshList_; }
    // The object drawing the mesh list (the generator's instance visual
    // with its material list), filed where the owner's object is; none
    // without a material list.
    Z3D_GeometricObject* MeshObject() const { return meshObject_; }
    // The slots in use far to near into the sort order, which the quads
    // and the published particles then follow.
    void SortByDepth();

    // The render side: the quads of the live particles, grouped by stage,
    // into out (four vertices a particle); the stage ranges of the indices.
    struct Range {
        uint32_t start, count;
    };
    // What quad building reads besides the particles: taken from the
    // generator and the emitter on the main thread, so that the render side
    // reads only its own copy.
    struct DrawState {
        bool visible = false;
        uint32_t orientation = 0, colour = 0xFFFFFFFFu;
        float sizeScale = 1.0f, rotateOffset = 0;
        mth::Vector3 localPivot{0, 0, 0};
        mth::Matrix4 rotation = mth::Matrix4::Identity();
        mth::Matrix4 camera = mth::Matrix4::Identity();
        // Render mode 1 draws trail ribbons instead of quads.
        uint32_t renderMode = 0;
        uint32_t maxParticles = 0;  // what the shared quad indices are grown to
        uint32_t trailNumOlds = 2, trailMode = 0, trailWidthMode = 0, trailTiled = 0;
        uint16_t trailColourMode = 0;
        float trailEndWidth = 0.5f, trailTileLength = 0.1f;
        // With a material list, quads of the 32-byte format draw with
        // their stages' materials (by index into it), one a stage.
        Z3D_MaterialList* materials = nullptr;
        std::vector<uint16_t> stageMaterials;
        uint32_t parFlags = 0;
        // The cell-blend and soft formats.
        uint32_t cellAnim = 0;
        float cellFps = 30.0f;
        float frameStep = 0;  // the step the particles were last moved by
        Z3D_Texture* texture = nullptr;
        uint32_t StageCount() const { return uint32_t(stageMaterials.size()); }
    };
    DrawState CurrentDrawState() const;
    void ComputeQuadAxes(const Particle& p, mth::Vector3& R, mth::Vector3& U, mth::Vector3& N) const;
    uint32_t BuildQuads(std::vector<ParticleVertex>& out, std::vector<Range>& ranges) const;
    // The quads in the 36-byte (cell blending) and 44-byte (soft) formats.
    uint32_t BuildCellBlendQuads(std::vector<Z3D_CellBlendVertex>& out, std::vector<Range>& ranges) const;
    uint32_t BuildSoftQuads(std::vector<Z3D_SoftVertex>& out, std::vector<Range>& ranges) const;
    // The format mask the generator's flags choose; a generator asking for
    // both soft and cell-blend quads gets soft ones, built and declared.
    static uint32_t SelectVertexFormat(uint32_t parFlags, uint32_t cellAnim);
    static uint32_t SelectVertexFormat(const DrawState& d) { return SelectVertexFormat(d.parFlags, d.cellAnim); }
    // The live particles and the draw state as the render side draws them,
    // copied at the end of each main-thread step: the render side never
    // reads the pool or the generator the main thread is writing. The copy
    // holds only what the quads and trails read of a particle
    // (ParticleDrawn; the random axes only for orientation 16).
    void Publish();
    // The render side is left no particle (a later step publishes again).
    void DropPublished();
    void BuildQuads(Z3D_Visual* visual, uint32_t flag) override;
    void Draw(Z3D_RenderContext* context) override;
    // The quads of the latest build, in the frame's pool or the emitter's own.
    uint32_t BuiltQuadCount() const {
        if (builtInPool_) return pooledQuads_;
        return uint32_t((builtFormat_ == Z3D_SoftFormat        ? softVertices_.size()
                         : builtFormat_ == Z3D_CellBlendFormat ? cellVertices_.size()
                                                               : vertices_.size()) /
                        4);
    }
    // The latest build's quads went straight into the frame's pool (through
    // the handle PoolVertices gives), not into BuiltVertices.
    bool BuiltInPool() const { return builtInPool_; }
    const Z3D_GeometryBuffer* PoolVertices() const { return poolVertices_; }
    uint32_t BuiltFormat() const { return builtFormat_; }
    // The trail ribbons of render mode 1 from particles and their rings (N
    // points a particle, in the particles' order); two vertices a point,
    // six 16-bit indices a segment. The 16-bit budget bounds only how many
    // particles are visited. Answers the particles visited.
    static uint32_t BuildTrailsFrom(const std::vector<Particle>& source, const std::vector<ParticleTrailPoint>& rings,
                                    const DrawState& d, std::vector<ParticleVertex>& out,
                                    std::vector<uint16_t>& indices);
    static uint32_t BuildTrailsFrom(const std::vector<ParticleDrawn>& source,
                                    const std::vector<ParticleTrailPoint>& rings, const DrawState& d,
                                    std::vector<ParticleVertex>& out, std::vector<uint16_t>& indices);
    // The history step after the particle in slot moved (main thread):
    // records its point, every mf32_TrailOldTimer a new one.
    void StepTrailHistory(Particle& p, uint32_t slot, float dt);
    // The ring's points but the newest moved by their velocities (then
    // cleared) and by the emitter's displacement when they follow it.
    void StepTrail(Particle& p, const mth::Vector3& displacement, bool follow, float dt);
    // Trail mode 1: the oldest share of the history bent onto a curve from
    // the particle's anchor.
    void SmoothTrailHead(Particle& p);
    ParticleTrailPoint* TrailRing(const Particle& p);
    const std::vector<uint16_t>& TrailIndices() const { return trailIndices_; }
    const std::vector<ParticleVertex>& BuiltVertices() const { return vertices_; }
    const std::vector<Z3D_CellBlendVertex>& BuiltCellBlendVertices() const { return cellVertices_; }
    const std::vector<Z3D_SoftVertex>& BuiltSoftVertices() const { return softVertices_; }
    // The stage materials' flag masks; without them drawn in the
    // transparency pass, by itself.
    uint32_t OwnRequirements() const override;
    bool DrawsWithStagePackets() const override;
    // The quads in the frame's dynamic pool, one draw a stage with its
    // material; false (the techniques draw) without stage materials or
    // without room in the pool.
    bool BuildStagePackets(Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh) override;
    void DrawItself() override;
    static bool DrawsWithStageMaterials(const DrawState& d);
    // The camera rows the quads face (right, up, forward, position).
    void SetCamera(const mth::Matrix4& camera) { camera_ = camera; }

    // Render-side commands (operation 1 takes them). The render side only
    // hands commands 1-4 over; the main thread applies them at the start of
    // its next step, so the generator and the flags have one writer.
    uint32_t ExecuteCommand(const void* record) override;
    void ApplyPendingCommands();
    bool QueueFlags(uint32_t set, uint32_t clear);
    void SetIntParam(uint32_t id, int32_t integer, int32_t value);
    void SetFloatParam(uint32_t id, int32_t integer, float value);
    void SetVectorParam(uint32_t id, int32_t integer, const mth::Vector3& value);

    Particle* AllocParticle();
    void FreeParticle(Particle& p);

    uint32_t emitterFlags = 0x107;
    float scaleFactors[7] = {1, 1, 1, 1, 1, 1, 1};  // base and current rate, life, delay, pause, spare, duration
    float emitterTime = 0, loopTime = 0, preSimulated = 0, accumulator = 0, cameraDistance = 0;
    float lastStep = 0;  // the time step of the latest update
    uint32_t emittedCount = 0, liveCount = 0, slotsInUse = 0;
    int32_t loopDirection = 0;
    uint32_t capacity = 0;
    uint32_t freeHead = 0xFFFFFFFFu;
    float sizeScale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t boundsDirty = 0;  // set by the bounds commands; the visual rebuilds its box
    mth::Transform local{}, world{};
    // The owner's transform as UpdateWorldTransform last had it, and the
    // three transforms as the last step that saw the emitter move left
    // them (valid once a step has run): particles in the emitter's space
    // or following it are carried by the difference.
    mth::Transform ownerTransform{}, previousOwner{}, previousLocal{}, previousWorld{};
    uint32_t previousValid = 0;
    // The world's axes back to the owner's: what turns a swirling
    // particle's acceleration (kept as it was with FlagNoAccRotation).
    mth::Matrix4 accelerationRotation = mth::Matrix4::Identity();
    // Since the previous transforms, of a step that moved: the turn of the
    // world and of the local transform, and the owner-side displacement.
    mth::Matrix4 deltaRotation = mth::Matrix4::Identity(), localDeltaRotation = mth::Matrix4::Identity();
    mth::Vector3 displacement{0, 0, 0};
    std::vector<Particle> particles;
    std::vector<uint32_t> sortOrder;  // depth sort only: the slots in use, far to near
    std::vector<uint16_t> stageCounts;
    std::vector<mth::Vector3> positionCache;
    uint32_t cacheIndex = 0, cacheFull = 0;

private:
    // With publish, also the render side's next copy (unless the particles
    // are sorted or have trails); answers whether it made it.
    bool SimulateStep(float dt, bool publish);
    // The previous transforms set on the first step; whether the emitter
    // moved since them; the acceleration rotation, and with carries the
    // deltas of a move.
    bool TrackEmitter(bool carries);
    void InitLife(Particle& p, const ParticleStage& s);
    void InitState(ParticleState& out, uint32_t stage, const ParticleState* previous);
    void EndStage(Particle& p, float dt);
    // inverse: the world transform's inverse.
    void InitVelocity(Particle& p, const mth::Transform& inverse, const mth::Vector3& target,
                      const mth::Vector3& current, const mth::Vector3& previous, float dt);
    mth::Vector3 ShapePoint(uint32_t r);
    mth::Vector3 TargetPoint() const;
    // A stage's appearance curves at one input t (every curve of the
    // appearance reads the same t): particles of equal stage age share them.
    struct StageCurveValues {
        uint32_t input = 0;  // t's bits
        bool valid = false;
        bool keyRgb = false, keyAlpha = false;
        uint32_t rgbKey = 0, alphaKey = 0;  // the key pair's first index
        float rgbFraction = 0, alphaFraction = 0;
        mth::MTH_ChannelBlend blend;  // towards the next stage: RGB and alpha
        float sizeBlend = 0;
        float sizeFactor[3] = {1, 1, 1};
        // No blend and no key or size curve: the appearance is the same at
        // every t of the stage.
        bool settles = false;
    };
    static bool Settles(const ParticleStage& s);
    // Curve slots of the motion: scale, then rotations about x, y and z.
    static constexpr uint32_t VelocityCurves = 8, AccelerationCurves = 12, SpinScaleCurve = 16,
                              SpinOffsetCurve = 17, OffsetCurves = 18;
    static bool ShapesMotion(const ParticleStage& s);
    // The axes the rotation curves turn about (mode 1 the world's, 2 away
    // from the target point, 3 the camera's, else the identity).
    void GetAxes(mth::Vector3 (&axes)[3], const mth::Vector3& position, uint32_t mode) const;
    // v scaled and turned by the stage's curves from slot first at t.
    mth::Vector3 ShapeByCurves(const mth::Vector3& position, const ParticleStage& s, float t, mth::Vector3 v,
                               uint32_t first, uint32_t axisMode) const;
    void StepRotation(Particle& p, const ParticleStage& s, float t, float dt) const;
    // The texture cell: the sheet's (render mode 4 with cell animation) or
    // the stage's range (its UV mode 1); whether a stage's cell moves.
    bool CellsMove(uint32_t stage) const;
    void UpdateCells(Particle& p, float t) const;
    void SampleStageCurves(const ParticleStage& s, float t, StageCurveValues& out) const;
    void UpdateAppearance(Particle& p, const ParticleStage& s, const StageCurveValues& v) const;
    void DropSortCopy();
    bool HasSortOrder() const;

    static void ComputeQuadAxes(const Particle& p, const DrawState& d, mth::Vector3& R, mth::Vector3& U,
                                mth::Vector3& N);
    // From whole particles or from the render side's copy (ParticleDrawn).
    template <typename Record>
    static uint32_t BuildQuadsFrom(const std::vector<Record>& source, uint32_t count, const DrawState& d,
                                   std::vector<ParticleVertex>& out, std::vector<Range>& ranges);
    // The block for the vertex count given (null: none, nothing is built
    // and the answer is -1); else the quads built.
    using VertexBlock = std::function<ParticleVertex*(size_t vertices)>;
    template <typename Record>
    static int64_t BuildQuadsInto(const std::vector<Record>& source, uint32_t count, const DrawState& d,
                                  const VertexBlock& block, std::vector<Range>& ranges);
    bool BuildQuadsIntoPool(uint32_t slots);
    template <typename Record>
    static uint32_t BuildCellBlendQuadsFrom(const std::vector<Record>& source, uint32_t count, const DrawState& d,
                                            std::vector<Z3D_CellBlendVertex>& out, std::vector<Range>& ranges);
    template <typename Record>
    static uint32_t BuildSoftQuadsFrom(const std::vector<Record>& source, uint32_t count, const DrawState& d,
                                       std::vector<Z3D_SoftVertex>& out, std::vector<Range>& ranges);
    // The particles as the const builders draw them: far to near after a
    // depth sort, else in slot order (a copy: tests and the fuzzer only).
    std::vector<Particle> DrawnParticles() const;

    ParticleGenerator* generator_ = nullptr;
    Z3D_PARticule* owner_ = nullptr;
    PARticuleElem* transferTargets_[TransferSlots] = {};
    // The emitters with a slot naming this one, once per slot.
    std::vector<PARticuleElem*> transferSources_;
    Z3D_MeshList* meshList_ = nullptr;
    Z3D_GeometricObject* meshObject_ = nullptr;
    void SetUpGeometricObject();
    void FollowOwner();
    void ReleaseMeshObject();
    std::vector<TransferRecord> inbox_, taken_;
    std::vector<StageCurveValues> stageCurves_;  // by stage, valid during one step
    std::vector<uint8_t> shapesMotion_;          // by stage: curves on the motion, during one step
    mutable std::mutex publishLock_;
    std::atomic<bool> renderAsked_{false};  // set by each build on the render side
    std::vector<ParticleDrawn> published_, nextPublished_;
    std::vector<uint64_t> sortPairs_, sortScratch_;  // the depth sort's (key, slot) pairs
    std::vector<ParticleTrailPoint> publishedRings_;
    std::vector<ParticleTrailPoint> trailRings_;  // capacity x mu32_TrailNumOlds, by slot
    DrawState publishedState_;
    using PendingCommand = std::variant<PAR_FlagsCommand, PAR_IntCommand, PAR_FloatCommand, PAR_VectorCommand>;
    std::mutex commandLock_;
    std::vector<PendingCommand> pending_;
    mth::Matrix4 camera_ = mth::Matrix4::Identity();
    // Built on the render side, drawn by Draw.
    std::vector<ParticleVertex> vertices_;
    std::vector<Z3D_CellBlendVertex> cellVertices_;
    std::vector<Z3D_SoftVertex> softVertices_;
    uint32_t builtFormat_ = Z3D_EffectFormat;
    Z3D_Texture* builtTexture_ = nullptr;
    std::vector<Range> ranges_;
    std::vector<uint16_t> trailIndices_;
    // The stage ranges were drawn through the visual's packets this frame.
    bool drawnByPackets_ = false;
    Z3D_GeometryBuffer* poolVertices_ = nullptr;  // a handle on the dynamic pool
    bool builtInPool_ = false;
    uint32_t pooledQuads_ = 0;
};

// A mesh particle's 3 x 3 orientation, out[row][column]: rotations about
// the axes whose enable bits (x 0x200, y 0x400, z 0x800) are set, the
// columns scaled by the sizes.
void PAR_BuildInstanceMatrix(uint32_t flags, float ax, float ay, float az, float sx, float sy, float sz,
                             float out[3][3]);
// The frame about a direction as columns: mode 11 (side, direction,
// third), 12 (direction, third, side), 13 (side, third, direction); other
// modes write nothing.
void PAR_FacingFrame(const mth::Vector3& direction, float out[3][3], uint32_t mode);

// The random sources' draws, in the order the emission states them.
float PAR_Rand01();  // one LCG step
float PAR_RandRange(float a, float b);  // one table draw
