#pragma once

// The world viewer: draws the simulated world from the state the world
// simulation hands it once per step through two GPU buffer sets that it
// lends in turn. Made when the renderer is set up for the game project (1),
// once registered with it (worldviewer/Registration.h), and reached through
// g_worldViewer.
//
// Threads: the hand-over (`SimulationSync`) and the profiler lend run on the
// simulation's thread; the swap, the pre-render and the passes run where the
// renderer draws. The locks of a hand-over touch only the device's CPU-side
// storage of the lent resources; their unlocks, which upload that storage,
// run in the swap on the renderer's thread. Grid resources are made and
// released on the renderer's thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/math/Matrix4.h"
#include "meridan/MeridanInterface.h"
#include "render/device/RenderUtil.h"
#include "render/device/WorldViewerInterface.h"
#include "render/materials/WorldViewerLink.h"
#include "render/materials/Visual.h"
#include "render/visuals/SceneHook.h"
#include "worldviewer/Decals.h"
#include "worldviewer/Fire.h"
#include "worldviewer/Ground.h"
#include "worldviewer/GroundPlane.h"
#include "worldviewer/Particles.h"
#include "worldviewer/Plants.h"
#include "worldviewer/Preprocess.h"
#include "worldviewer/VegetationRenderer.h"
#include "worldviewer/Water.h"
#include "worldviewer/WaterPlane.h"
#include "worldviewer/WorldViewerState.h"

struct Z3D_Texture;
struct Z3D_RenderContext;
class Z3D_GpuTexture;
class Z3D_VertexBuffer;
class Z3D_IndexBuffer;
class Z3D_VertexDeclBuilder;
class Z3D_VisualCollector;

// The game's override of the heightfield and parameter inputs: flag bit 0
// blends the heightfield from the texture, bit 2 takes the water parameters
// from its blue channel, bit 3 the other parameters from its alpha.
struct WorldViewerOverride {
    Z3D_Texture* texture = nullptr;  // not owned
    uint32_t valid = 0;
    uint32_t flags = 0;
};

// What one buffer set lends the simulation.
struct WorldViewerLent {
    void* colour = nullptr;
    void* height = nullptr;
    void* parameters = nullptr;
    void* vertices = nullptr;
    MeridanParticleTarget particles[kMeridanParticleSets];
};

// The terrain's place in a view's scene hooks: its step before the view's
// geometry runs the viewer's pre-render, and a view with a scene hook gets
// the viewer's scene step. It also stands in the opaque list L1, whose depth
// pass draws it as kind 4 (the ground's depth and G-buffer), and in the
// back-to-front list L8, whose pass draws it as the viewer's forward pass
// (kind 1: decals, water, fire and particles).
class WorldViewerTerrainHook final : public Z3D_Visual, public Z3D_SceneHook {
public:
    static constexpr uint32_t SceneHookFlag = 0x2000000, TransparencyFlag = 0x08, OpaqueFlag = 0x20;
    WorldViewerTerrainHook() : Z3D_Visual(SceneHookFlag | TransparencyFlag | OpaqueFlag) {}
    void PreScene() override;
    void DrawWithoutElements(void* pass) override;
    // The viewer's pass kind for a deferred renderer's pass slot.
    static uint32_t KindOfSlot(int32_t slot);
};

class WorldViewer : public MeridanViewerLink, public Z3D_WorldViewerInterface {
public:
    enum Marker : uint32_t {
        FireRender, StallLock, SwapGPU, SyncPrerender, SyncDisplayList, SyncVegetation, SyncDebugTextures,
        SyncParticles, SyncAllJobs, PrerenderBeforeZ, PrerenderBeforeZSecond, RenderTerrain, RenderWater,
        RenderFire, RenderParticles, RenderDecals, ApplyAll, MarkerCount
    };
    static constexpr uint32_t HandOverLent = 1, HandOverResetScroll = 2;
    static constexpr double HandOverWindow = 2.0, HandOversPerSecond = 35.0;
    static constexpr uint32_t ParticleCapacity[kMeridanParticleSets] = {4096, 4096, 0, 0, 4096};
    static constexpr uint32_t QuadIndexCount = 98304;
    static constexpr uint32_t ProfilerWidth = 1024, ProfilerHeight = 512;

    WorldViewer();
    ~WorldViewer() override;
    WorldViewer(const WorldViewer&) = delete;
    WorldViewer& operator=(const WorldViewer&) = delete;

    // Makes the viewer when none exists and publishes it.
    static WorldViewer* Create();
    // Destroys the published viewer (nothing when none exists).
    static void Destroy();

    // At the start of every rendered frame, before the frame's views.
    void PreRender() override;

    // What the game materials read of the viewer (published while it
    // lives): its times, pause, sun and water depth target, refreshed by
    // every pre-render.
    const Z3D_WorldViewerLink& Link() const { return link_; }
    void RefreshLink();
    // Towards the deferred renderer's sun with its intensity; the viewer's
    // own sun (0.5, 0, 0.8660254, 1) when the frame has none.
    static void GetSunVector(float out[4]);
    // The viewer's step inside the renderer's composite pass (kind 1).
    void Composite(uint32_t kind) override;
    void SetFogConstants(bool withCamera) override;
    uint32_t SimulatorFlags() const override { return state_.simulatorFlags; }
    void SetSimulatorFlags(uint32_t bits, bool on) override {
        state_.simulatorFlags = on ? state_.simulatorFlags | bits : state_.simulatorFlags & ~bits;
    }

    // Its steps in the deferred renderer's per-view frame (its own scene
    // drawing comes later): the two bucket draws after the lit stage, the
    // scene step (5, or 0 with flag 0x4000000), the update after the
    // opaque buckets, the late bucket draw and the debug overlay.
    void DrawLitBuckets() override {}
    void SceneStep(uint32_t kind) override { RenderPass(kind); }
    void AfterOpaque() override {}
    void DrawLateBucket() override {}
    void DrawDebugOverlay() override {}
    // The refraction effect's step: the particles' refraction share.
    void DrawRefraction() override { RenderRefractionParticles(); }
    // With water blobs queued and a simulation world: the heat and lava
    // particles of the drawn set into the current target.
    void RenderRefractionParticles();
    // The profiler texture over the current viewport: stretched over a
    // viewport of 1024 x 512 or less, centred at its own size over a larger
    // one. A texture still lent shows the one given back before it.
    void DrawProfilerOverlay() override;
    // Vertex register 202 for a viewport of w x h: the quad's offset and scale.
    static void ProfilerPlacement(uint32_t w, uint32_t h, float out[4]);
    // The texture the overlay shows now (null without one).
    Z3D_GpuTexture* ShownProfilerTexture();
    // After the main view's G-buffer: the lava and soft-ground blob
    // targets at half the view's size, each only with blobs queued and a
    // simulation world; later the soft-ground composite, when its target
    // was drawn this frame.
    void RenderLavaBlobs() override;
    void RenderSoftGroundBlobs() override;
    void RenderSoftGroundComposite() override;
    // The simulation's lava and soft-ground blobs as the deferred renderer's
    // two lists (empty without a world); each pre-render offers them anew.
    void OfferSimulationBlobs(MeridanWorld* world);
    // The frame's depth texture (the water block's, else the scene's view
    // depth) on a pixel stage, sampler preset 2.
    void BindDepthTexture(uint32_t stage);
    // A material's pre-draw step: after water or lava blobs this frame, the
    // current colour target copied at half size into "SphereBackground"
    // (made on first use and kept), which the link then names.
    void DrawSphereBackground();
    // After the opaque scene of the main view (its view depth made): the
    // circles of both decal lists into their decal textures, which the
    // forward pass lays over the ground.
    void DrawDecals() override;
    Z3D_Texture* SphereBackground() const { return sphereBackground_; }

    // The viewer's share of a scene pass (kinds 0-6). Remakes the grid when
    // the simulation's changed; answers whether the pass may draw the
    // simulated world (a world, a grid and a drawable step; never kind 6).
    bool RenderPass(uint32_t kind);
    // The matrix block a pass refreshes from the renderer (the first step
    // of `RenderPass`): kind 4 the scene camera's two matrices and the
    // culling frustum, kind 3 the current shadow cascade's matrix.
    void RefreshViewMatrices(uint32_t kind);

    // ---- the simulation's calls (MeridanViewerLink) ----
    void SimulationSync() override;
    void RequestSwap() override { swapRequested_.store(true, std::memory_order_relaxed); }
    bool LockProfilerTexture(void** pixels, uint32_t* pitch) override;
    void UnlockProfilerTexture() override;
    void ClearWaterBlobState() override;

    // Hands buffer set `index` to the simulation (rate-limited; nothing while
    // a set is lent). Answers whether it did.
    bool LockSimulationBuffers(uint32_t index);
    // On the renderer's thread: takes the lent set back, once per hand-over.
    void SwapSimulationBuffers();
    void MarkParametersDirty();
    // A null or incomplete record (no texture or not valid) clears the override.
    void SetOverrideTexture(const WorldViewerOverride* record);
    const WorldViewerOverride& Override() const { return override_; }
    void SetGroundTint(float a, float b);

    // ---- grid resources ----
    // Releases and makes the grid resources again when the simulation's grid
    // differs from the stored one (renderer's thread only). Answers whether
    // the stored grid now matches.
    bool SyncGrid();
    void ReleaseGridResources();
    // Locks texture `index` (0/1) of an entry pair (0 colour, 2 height, 4
    // parameters) for writing; null without a grid or when the lock fails.
    void* LockGridTexture(uint32_t pair, uint32_t index, uint32_t* pitch = nullptr);
    void UnlockGridTexture(uint32_t pair, uint32_t index);
    void* LockGridVertexBuffer(uint32_t index);
    void UnlockGridVertexBuffer(uint32_t index);

    // Draws one run of a patch list section that ends at `sectionEnd`;
    // answers the next run, null at the end or after a bad run (logged).
    const uint8_t* DrawPatchList(const uint8_t* run, const uint8_t* sectionEnd, uint32_t triangulation);
    // Three sections of three runs from one 4096-byte section of the
    // simulation's patch lists (section 0 main view, 1 water, 2 + c cascade
    // c): section i at triangulation i with SimulatorFlags bit 14, else at
    // the fixed one; all at `forced` when it is not negative.
    // `beforeSection` runs before each of the three sections (with i).
    void DrawPatchSections(uint32_t section, uint32_t fixedTriangulation, int32_t forced = -1,
                           const std::function<void(uint32_t)>& beforeSection = {});
    Z3D_IndexBuffer* PatchIndexBuffer(uint32_t level, uint32_t triangulation) const {
        return level < 3 && triangulation < 3 ? patchIndices_[3 * level + triangulation] : nullptr;
    }
    uint32_t PatchDraws() const { return patchDraws_; }
    // Declaration B (positions only) while the heights come from the
    // heightfield targets (SimulatorFlags bit 26), else A (a second stream
    // with ground and water heights); answers the one set.
    Z3D_VertexDeclBuilder* SetPatchVertexDeclaration();
    // Stream 0 the static grid vertices (stride 4); vertex texture 3 the
    // grid height texture of the given set.
    void BindPatchVertexStream(uint32_t heightIndex);
    Z3D_VertexDeclBuilder* PatchDeclaration(bool positionsOnly) const { return patchDecl_[positionsOnly ? 1 : 0]; }

    const MeridanProfileMarker& MarkerOf(Marker m) const { return markers_[m]; }
    uint32_t BufferIndex() const { return bufferIndex_.load(std::memory_order_acquire); }
    uint32_t HandOverFlags() const { return handOver_.load(std::memory_order_acquire); }
    bool SwapRequested() const { return swapRequested_.load(std::memory_order_relaxed); }
    WorldViewerState& State() { return state_; }
    const float* MatrixBlock() const { return matrices_; }
    Z3D_GpuTexture* GridTexture(uint32_t entry) const { return entry < 6 ? gridTextures_[entry] : nullptr; }
    Z3D_VertexBuffer* SimulationVertexBuffer(uint32_t index) const { return simVertices_[index & 1]; }
    Z3D_VertexBuffer* StaticGridVertexBuffer() const { return staticVertices_; }
    Z3D_IndexBuffer* QuadIndexBuffer() const { return quadIndices_; }
    Z3D_VertexBuffer* ParticleBuffer(uint32_t set, uint32_t index) const {
        return set < kMeridanParticleSets ? particleBuffers_[set][index & 1] : nullptr;
    }
    uint32_t HandOvers() const { return handOversDone_.load(); }
    // The simulation's quad count of a particle set, clipped to what the
    // set's buffers hold (a larger count is logged once).
    uint32_t ParticleQuadCount(uint32_t set);

    // Circles (x, y, inner and outer radius, colour 0xAARRGGBB) into list 0
    // (plain) or 1 (contours), lines into list 0; nothing while the decal
    // bit (SimulatorFlags 28) is clear or a list is full.
    void AddDecalCircle(float x, float y, float r0, float r1, uint32_t colour, uint32_t list);
    void AddDecalLine(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float width,
                      uint32_t colour);

    WorldViewerGround ground{*this};
    WorldViewerDecals decals[2] = {{*this, 0}, {*this, 1}};
    WorldViewerParticles particles{*this};
    WorldViewerGroundPlane groundPlane{*this};
    WorldViewerFire fire;
    WorldViewerWater water{*this};
    WorldViewerWaterPlane waterPlane{*this};
    WorldViewerVegetation vegetation{*this};
    // The plants drawn while no terrain material gives a mesh table.
    WorldViewerPlants plants;
    // The maps the pre-render draws for the ground, water and plants.
    WorldViewerPreprocess preprocess{*this};
    // Vertices of the static grid buffer: the grid read 512 wide, with the
    // row past the last that the last patches reach.
    static uint32_t StaticGridVertices(uint32_t shiftB) { return kStaticGridWidth * ((1u << shiftB) + 1); }
    static constexpr uint32_t kStaticGridWidth = 512;

    // The clock of the hand-over's rate limit (engine seconds).
    double (*clock)() = nullptr;

    void* terrain = nullptr;  // the terrain visual whose pre-render last called
    WorldViewerTerrainHook terrainHook;
    // The hook joins a view's scene hooks while a simulated world exists.
    void AddSceneHook(Z3D_VisualCollector& set) override;
    int32_t phase = -1;
    WorldViewerHeightRange heightRange;
    WorldViewerSeason season;
    double seasonRate = 0.0;   // the terrain's cycle rate (none without a terrain)
    double unfrozenTime = 0.0;  // engine time of the last pre-render not frozen

protected:
    // What a hand-over locks and a swap unlocks; the grid's resources by default.
    virtual bool LockBufferSet(uint32_t index, WorldViewerLent& lent);
    virtual void UnlockBufferSet(uint32_t index);

private:
    bool RateAllows(double now);
    void CreateRenderResources();
    void ResizeGrid(uint32_t a, uint32_t b);
    void GetCameraMatrix(float out[16]) const;
    void ForwardDecals();
    // The water block's depth, else (when needed) the view's depth made into
    // the scene's view depth.
    Z3D_Texture* SceneViewDepth(const Z3D_RenderContext* view, bool needed);
    // The plants' instance registers ran over the forward sun's; set them again.
    void RestoreSunConstants();
    // Half the size of colour target 0 of the current context (the back buffer's without one).
    void HalfViewSize(uint32_t& w, uint32_t& h) const;

    std::recursive_mutex exchange_;  // taken inside the device lock
    Z3D_WorldViewerLink link_;
    WorldViewerState state_;
    float* matrices_ = nullptr;  // seven 4x4, 16-byte aligned
    MeridanProfileMarker markers_[MarkerCount];
    Z3D_GpuTexture* profilerTextures_[2] = {};
    Z3D_VertexDeclBuilder* patchDecl_[2] = {};  // A, B
    uint32_t profilerIndex_ = 0;
    bool profilerLocked_ = false;
    uint8_t profilerEffect_ = 255, profilerTechnique_ = 143;  // "Technique_RenderProfiler"
    void ResolveProfilerShader();
    std::atomic<bool> profilerUnlockAsked_{false};
    uint32_t syncMode_ = 1;
    std::atomic<uint32_t> handOver_{HandOverResetScroll};
    std::atomic<uint32_t> bufferIndex_{0};
    std::atomic<bool> swapRequested_{false};
    uint8_t resetFlag_ = 0;
    uint8_t resetCounter_ = 0;
    MeridanInterface* attachedTo_ = nullptr;

    // Rate limit: window start, hand-overs counted in the window.
    bool windowStarted_ = false;
    double windowStart_ = 0.0;
    uint32_t windowCount_ = 0;
    std::atomic<uint32_t> handOversDone_{0};
    bool staleGridLogged_ = false;
    bool badPatchLogged_ = false;
    bool particleCountLogged_ = false;
    uint32_t patchDraws_ = 0;

    Z3D_Texture* sphereBackground_ = nullptr;
    WorldViewerOverride override_;
    uint32_t outputWord_ = 0;  // the simulation's output word

    Z3D_GpuTexture* gridTextures_[6] = {};
    Z3D_VertexBuffer* staticVertices_ = nullptr;
    Z3D_IndexBuffer* patchIndices_[9] = {};
    Z3D_VertexBuffer* simVertices_[2] = {};
    Z3D_IndexBuffer* quadIndices_ = nullptr;
    Z3D_VertexBuffer* particleBuffers_[kMeridanParticleSets][2] = {};
};

// The one world viewer (null outside project 1).
extern WorldViewer* g_worldViewer;

// The depth and fog constants of the renderer's camera and fog: pixel
// registers 44 and 45; with the camera also the transposed view matrix
// (47-50), the sun's direction (51) and the view's translation row (52).
void Z3D_SetFogConstants(bool withCamera);
