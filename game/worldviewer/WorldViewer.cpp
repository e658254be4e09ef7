/*
 * Couples a running simulation with the renderer through two sets of grid textures, vertex buffers
 * and particle buffers. SimulationSync fills the world's inputs and lends it the set at
 * bufferIndex_; the next PreRender takes that set back and flips the index, so that RenderPass
 * draws what was just written. The exchange_ mutex guards the hand-over and the decal lists, with
 * the device lock taken before it where buffers change hands. RenderPass remakes the grid
 * resources when the world's grid size changes, and a hand-over is refused while the sizes
 * disagree. A link record publishes time, sun and depth to materials.
 */
#include "worldviewer/WorldViewer.h"

#include "render/visuals/RenderList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Allocator.h"
#include "core/Sys.h"
#include "render/device/Buffers.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/ForwardLighting.h"
#include "render/scene/Light.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/ShaderData.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/VertexDecl.h"
#include "render/materials/game/TolmObjectMaterials.h"
#include "worldviewer/PatchIndices.h"

WorldViewer* g_worldViewer = nullptr;

// Fills pixel registers 44 and 45 with the fog terms and, if asked, 47 to 52 with camera terms.
// The ramp is an offset and a scale: start 100 and end 300 give -0.5 and 0.005, so offset plus
// scale times distance runs from 0 at the start to 1 at the end. The depth pair runs the other
// way, from 1 at the near distance to 0 at the far one.
void Z3D_SetFogConstants(bool withCamera) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d) return;
    const Z3D_Camera& camera = r->screenFit.viewport.camera;
    const float n = camera.nearDistance, f = camera.farDistance;
    const float s = r->fog.start, e = r->fog.end;
    // Equal distances would divide by zero: the ramp is then flat.
    const float depth = f - n, ramp = e - s;
    const uint32_t c = r->fog.color;
    const float constants[8] = {depth != 0.0f ? f / depth : 0.0f,
                                depth != 0.0f ? -1.0f / depth : 0.0f,
                                ramp != 0.0f ? -s / ramp : 0.0f,
                                ramp != 0.0f ? 1.0f / ramp : 0.0f,
                                float((c >> 16) & 0xFF) / 255.0f,
                                float((c >> 8) & 0xFF) / 255.0f,
                                float(c & 0xFF) / 255.0f,
                                r->fog.density};
    d->SetPixelShaderConstants(44, constants, 2);
    if (!withCamera) return;
    // Six registers: four for the transposed view matrix, one for the sun, whose fourth part stays
    // 0 from this initialiser, and one for the view's fourth row as it stands.
    float rows[24] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rows[i * 4 + j] = r->view.m[j][i];
    const mth::Vector3 sun = g_Z3D_DeferredRenderer ? g_Z3D_DeferredRenderer->SunDirection() : mth::Vector3{0, 0, -1};
    rows[16] = sun.x;
    rows[17] = sun.y;
    rows[18] = sun.z;
    for (int j = 0; j < 4; ++j) rows[20 + j] = r->view.m[3][j];
    d->SetPixelShaderConstants(47, rows, 6);
}

namespace {

// The viewer whose record is published (the link's callbacks take none).
WorldViewer* g_linkedViewer = nullptr;

// "engine/waterColorZ", made at the screen's size when missing.
Z3D_Texture* LinkedDepthTexture() {
    WorldViewer* v = g_linkedViewer;
    if (!v) return nullptr;
    if (!v->water.GetColorDepthTarget())
        if (const Z3D_Renderer* r = Z3D_GetRenderer()) v->water.CreateTargets(r->screenWidth, r->screenHeight);
    return v->water.GetColorDepthTarget();
}

struct MarkerRow {
    const char* name;
    uint32_t colour;
};
// A row's place is its marker's index: the constructor registers the rows in this order and the
// passes look them up by enumerator, so a new row has to go in at the matching place.
constexpr MarkerRow kMarkers[WorldViewer::MarkerCount] = {
    {"FireRender", 49},       {"StallLock", 34},         {"SwapGPU", 75},         {"SyncPrerender", 67},
    {"SyncDisplayList", 68},  {"SyncVegetation", 17},    {"SyncDebugTextures", 70}, {"SyncParticles", 47},
    {"SyncAllJobs", 13},      {"PrerenderBeforeZ", 14},  {"PrerenderBeforeZ", 5}, {"RenderTerrain", 66},
    {"RenderWater", 69},      {"RenderFire", 67},        {"RenderParticles", 70}, {"RenderDecals", 71},
    {"Z3DApplyAll", 70},
};

// Format codes and bytes per texel of the grid texture pairs (colour,
// height, parameters); the colour texture is twice as high as the grid.
constexpr uint32_t kPairFormat[3] = {0, 27, 20};
constexpr uint32_t kPairBytes[3] = {4, 4, 2};
constexpr uint32_t kPairHeightScale[3] = {2, 1, 1};

// The device lock first (the renderer holds it around its whole frame),
// then the viewer's own, which also serves without a device.
class ExchangeLock {
public:
    // Callers nest this lock, for instance PreRender around SwapSimulationBuffers, so both locks
    // must let the same thread in again. The device pointer is kept so that the destructor unlocks
    // the one locked here, even if the global has changed.
    explicit ExchangeLock(std::recursive_mutex& own) : device_(g_Z3DDevice), own_(own) {
        if (device_) device_->Lock();
        own_.lock();
    }
    ~ExchangeLock() {
        own_.unlock();
        if (device_) device_->Unlock();
    }
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

private:
    Z3D_Device* device_;
    std::recursive_mutex& own_;
};

void Release(Z3D_GpuTexture*& t) {
    if (t) t->DropReference();
    t = nullptr;
}
template <class Buffer>
void Release(Buffer*& b) {
    if (b) b->DropReference();
    b = nullptr;
}

// A lockable texture of one level, cleared to zero.
Z3D_GpuTexture* ClearedTexture(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t bytesPerTexel) {
    if (!g_Z3DDevice) return nullptr;
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, formatCode);
    Z3D_GpuTexture* t = Z3D_CreateGpuTexture(d);
    if (!t) return nullptr;
    Z3D_LockRecord r;
    if (t->Lock(r)) {
        // Goes row by row because the pitch may be wider than the texels; one block of width times
        // height could then miss the end of the texture.
        for (uint32_t y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t*>(r.data) + size_t(y) * r.rowPitch, 0, size_t(width) * bytesPerTexel);
        t->Unlock(r);
    }
    return t;
}

Z3D_VertexBuffer* ZeroedVertexBuffer(uint32_t bytes, uint32_t usage) {
    if (!g_Z3DDevice || bytes == 0) return nullptr;
    auto* b = new Z3D_VertexBuffer(bytes, usage);
    void* p = nullptr;
    if (b->Lock(&p, 0, 0, 0)) {
        std::memset(p, 0, bytes);
        b->Unlock();
    }
    return b;
}

}  // namespace

// The simulation is attached after the grid state, shaders and matrices have been set up, since it
// may call in from then on. The link record is filled before its address is published, and it
// replaces that of a viewer published earlier.
WorldViewer::WorldViewer() {
    clock = &SYS_GetTime;
    const bool g16r16f = g_Z3DDevice && g_Z3DDevice->CheckVertexTextureFormat(2);
    const bool r32f = g_Z3DDevice && g_Z3DDevice->CheckVertexTextureFormat(4);
    state_.SetDefaults(g16r16f, r32f);
    CreateRenderResources();
    matrices_ = static_cast<float*>(mem::GetAllocator().AllocAligned(sizeof(float) * kMeridanMatrixBlockFloats, 16));
    // Seven 4 by 4 matrices, started as identity (floats 0, 5, 10 and 15 are 1): 0 to 3 hold the
    // shadow cascades, 4 the view, 5 the projection and 6 the widened frustum. RefreshViewMatrices
    // overwrites them, and the simulation is given pointers into this block.
    if (matrices_)
        for (uint32_t m = 0; m < 7; ++m)
            for (uint32_t i = 0; i < 16; ++i) matrices_[m * 16 + i] = (i % 5 == 0) ? 1.0f : 0.0f;
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) {
        // The profiler's number in the high word, the interface's marker base low.
        for (uint32_t i = 0; i < MarkerCount; ++i) {
            markers_[i].words[1] = p->RegisterMarker(kMarkers[i].name, kMarkers[i].colour, 0);
            markers_[i].words[0] = g_meridanInterface->context;
        }
    }
    flipMarker = markers_[SwapGPU];
    if (g_Z3DDevice)
        g_Z3DDevice->AddResetCallback(
            [](void*, uint32_t) {},
            [](void* user, uint32_t) {
                auto* v = static_cast<WorldViewer*>(user);
                v->resetFlag_ = 1;
                v->resetCounter_ = 2;
                v->preprocess.resetCounter = 2;
                v->preprocess.rampAfterReset = true;
            },
            this, 0);
    if (g_meridanInterface) {
        g_meridanInterface->AttachViewer(this);
        attachedTo_ = g_meridanInterface;
    }
    link_.depthTexture = &LinkedDepthTexture;
    link_.captureSphereBackground = [] {
        if (g_linkedViewer) g_linkedViewer->DrawSphereBackground();
    };
    RefreshLink();
    g_linkedViewer = this;
    g_Z3D_WorldViewerLink = &link_;
}

// Without a sun light the result is a fixed direction of unit length (0.25 + 0.75 = 1) and a
// fourth component of 1; with one, the fourth component is the light's scale 0.
void WorldViewer::GetSunVector(float out[4]) {
    const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    if (!d || !d->sun) {
        const float own[4] = {0.5f, 0.0f, 0.8660254f, 1.0f};
        std::memcpy(out, own, sizeof own);
        return;
    }
    Z3D_TolmSkyMaterial::SunDirection(out);
    out[3] = d->sun->GetScale(0);
}

// Both times come from unfrozenTime, so they stand still together while flag bit 15 marks the
// simulation as paused. PreRender calls this after it has updated that time.
void WorldViewer::RefreshLink() {
    link_.time = float(unfrozenTime);
    link_.waterTime = float(unfrozenTime);
    link_.paused = (state_.simulatorFlags & (1u << 15)) != 0;
    GetSunVector(link_.sun);
}

// The order matters: the link is withdrawn first, then the simulation and device callbacks are cut
// off, then running jobs are waited for and their buffers unlocked, and the buffers are released
// after that. Releasing them earlier would pull the memory from under a running job.
WorldViewer::~WorldViewer() {
    // Materials drawn after this read the published viewer, or none.
    if (g_linkedViewer == this) {
        // Any other viewer gives the link back to the global one. The global viewer leaves it
        // empty, since g_worldViewer still points to it while Destroy deletes it.
        g_linkedViewer = g_worldViewer != this ? g_worldViewer : nullptr;
        g_Z3D_WorldViewerLink = g_linkedViewer ? &g_linkedViewer->link_ : nullptr;
    }
    // No simulation call may reach the viewer from here on; the caller holds
    // no device lock, which a running hand-over may be waiting for.
    // An interface that is no longer published went with its host.
    if (attachedTo_ && attachedTo_ == g_meridanInterface) attachedTo_->DetachViewer(this);
    if (g_Z3DDevice) g_Z3DDevice->RemoveResetCallbacks(this);
    if (handOver_.load() & HandOverLent) {
        if (MeridanWorld* w = Z3D_GetSimulationWorld()) w->WaitForJobs(kMeridanJobsAll);
        UnlockBufferSet(bufferIndex_.load());
    }
    if (profilerLocked_ && profilerTextures_[profilerIndex_]) {
        Z3D_LockRecord r;
        profilerTextures_[profilerIndex_]->Unlock(r);
    }
    Release(profilerTextures_[0]);
    Release(profilerTextures_[1]);
    for (auto& d : patchDecl_) {
        delete d;
        d = nullptr;
    }
    ReleaseGridResources();
    plants.Release(state_);
    // These targets came from the pool and go back to it through their own pointers, not by
    // dropping a reference. Without a renderer or pool this step is skipped.
    if (Z3D_Renderer* r = Z3D_GetRenderer(); r && r->targetPool)
        for (Z3D_Texture** t : {&state_.waterBlob, &state_.lavaBlob, &state_.softBlob, &state_.softBlobDepth,
                                &sphereBackground_})
            if (*t) r->targetPool->GiveBack(t);
    if (matrices_) mem::GetAllocator().FreeAligned(matrices_);
}

WorldViewer* WorldViewer::Create() {
    if (g_worldViewer) return g_worldViewer;
    g_worldViewer = new WorldViewer;
    return g_worldViewer;
}

void WorldViewer::Destroy() {
    // The global is cleared after the delete because the destructor compares it with itself to
    // decide who gets the link.
    delete g_worldViewer;
    g_worldViewer = nullptr;
}

void WorldViewer::CreateRenderResources() {
    if (g_Z3DDevice) {
        // Short2 positions on stream 0; A adds the heights as texture coordinate 0 on stream 1.
        for (uint32_t d = 0; d < 2; ++d) {
            auto* b = new Z3D_VertexDeclBuilder;
            Z3D_VertexElement e;
            e.Set(0, 0, Z3D_DeclShort2, Z3D_UsagePosition, 0);
            b->AddElement(e);
            if (d == 0) {
                e.Set(1, 0, Z3D_DeclShort2, Z3D_UsageTexCoord, 0);
                b->AddElement(e);
            }
            b->vertexSize = 4;
            b->Finalize();
            patchDecl_[d] = b;
        }
    }
    for (Z3D_GpuTexture*& t : profilerTextures_) t = ClearedTexture(ProfilerWidth, ProfilerHeight, 20, 2);
    profilerIndex_ = 0;
    ResolveProfilerShader();
}

void WorldViewer::ResolveProfilerShader() {
    if (profilerEffect_ != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Preprocess.fx");
    if (e == kZ3D_EffectNotFound) return;
    profilerEffect_ = e;
    profilerTechnique_ = Z3D_FindTechnique(e, "Technique_RenderProfiler");
}

// Gives an offset and a scale for each axis that centre the texture at its own size. The offset is
// the margin counted in texture sizes: a viewport twice as wide gives 0.5, with a scale of 0.5. A
// viewport no larger than the texture gives 0 and 1, so the picture fills it. The vertical scale
// is negative, which turns that axis over.
void WorldViewer::ProfilerPlacement(uint32_t w, uint32_t h, float out[4]) {
    const float fw = float(ProfilerWidth), fh = float(ProfilerHeight);
    out[0] = w > ProfilerWidth ? (float(w) - fw) / 2.0f / fw : 0.0f;
    out[1] = h > ProfilerHeight ? (float(h) - fh) / 2.0f / fh : 0.0f;
    out[2] = w > ProfilerWidth ? fw / float(w) : 1.0f;
    out[3] = h > ProfilerHeight ? -fh / float(h) : -1.0f;
}

// LockProfilerTexture moves profilerIndex_ to the texture it lends, so the finished picture is at
// the other index until PreRender has unlocked the lent one.
Z3D_GpuTexture* WorldViewer::ShownProfilerTexture() {
    std::lock_guard<std::recursive_mutex> lock(exchange_);
    // The simulation may be writing into the lent one.
    return profilerTextures_[profilerLocked_ ? 1 - profilerIndex_ : profilerIndex_];
}

void WorldViewer::DrawProfilerOverlay() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d) return;
    ResolveProfilerShader();
    Z3D_GpuTexture* t = ShownProfilerTexture();
    if (profilerEffect_ == 255 || !t) return;
    const Z3D_Viewport16& v = d->CurrentViewport();
    float placement[4];
    ProfilerPlacement(v.width, v.height, placement);
    d->SetShaderKey(profilerEffect_, profilerTechnique_, 0, 0);
    d->SetVertexShaderConstants(202, placement, 1);
    d->SetTexture(0, t);
    if (Z3D_SamplerState* point = r->Presets() ? r->Presets()->Sampler(0) : nullptr) d->SetSamplerState(0, point);
    r->SetBlendState(1);
    r->SetDepthStencilState(0, 0);
    d->SetCullMode(0);
    r->DrawScreenRectEx(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    d->SetTexture(0, nullptr);
    r->SetBlendState(0);
}

void WorldViewer::RenderRefractionParticles() {
    const Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!deferred || deferred->waterBlobs.count == 0 || !Z3D_GetSimulationWorld()) return;
    particles.RenderRefraction(1 - BufferIndex());
}

// Runs before the scene's passes: it takes back the simulation's output, waits for its jobs, sets
// the constants, runs the grid steps, then advances time and publishes the link. The lock is held
// throughout, so no hand-over can begin half way. A grid size mismatch leaves early, with time,
// link and scroll flag as they were.
void WorldViewer::PreRender() {
    ExchangeLock lock(exchange_);
    state_.blobPresence = 0;
    SwapSimulationBuffers();
    if (profilerUnlockAsked_.exchange(false)) {
        if (profilerLocked_ && profilerTextures_[profilerIndex_]) {
            Z3D_LockRecord r;
            profilerTextures_[profilerIndex_]->Unlock(r);
        }
        profilerLocked_ = false;
    }
    MeridanWorld* world = Z3D_GetSimulationWorld();
    // Called before the early return below and also with a null world, so that the renderer's
    // counts go back to zero when the simulation has gone.
    OfferSimulationBlobs(world);
    if (world) {
        // A grid that changed size is remade by the next pass.
        if (world->shiftA != state_.shiftA || world->shiftB != state_.shiftB) return;
        if (state_.HasGrid()) {
            MeridanProfileScope scope(markers_[SyncPrerender]);
            world->WaitForJobs(kMeridanJobsPrerender);
            world->WaitForJobs(kMeridanJobsVegetation);
            if (world->running.load() == 0) state_.simulatorFlags |= 1u << 15;
            else state_.simulatorFlags &= ~(1u << 15);
        }
        MeridanProfileScope scope(markers_[PrerenderBeforeZ]);
        heightRange = WorldViewerComputeHeightRange(world->heights);
        WorldViewerGridInputs in;
        if (g_Z3DDevice) {
            in.screenWidth = float(g_Z3DDevice->BackBufferWidth());
            in.screenHeight = float(g_Z3DDevice->BackBufferHeight());
        }
        WorldViewerSetGridConstants(state_, in);
        preprocess.UpdateSceneInputs();
        if (state_.HasGrid()) preprocess.RenderGridSteps();
    }
    const bool frozen = (state_.simulatorFlags & (1u << 15)) != 0;
    if (!frozen) {
        // While frozen the time keeps its value. On resuming it takes the clock as it is, so it
        // jumps over the pause and does not carry on from the old value.
        unfrozenTime = clock ? clock() : SYS_GetTime();
        season = WorldViewerUpdateSeasonCycle(unfrozenTime, seasonRate, phase);
    }
    preprocess.RenderLateSteps();
    RefreshLink();
    handOver_.fetch_and(~HandOverResetScroll, std::memory_order_acq_rel);
}

void WorldViewerTerrainHook::PreScene() {
    if (g_worldViewer && Z3D_GetSimulationWorld()) {
        g_worldViewer->terrain = this;
        g_worldViewer->PreRender();
    }
}

// Turns a renderer slot into the kind RenderPass expects. 6 lies above the accepted kinds 0 to 5:
// RenderPass then still brings the grid up to date but draws nothing.
uint32_t WorldViewerTerrainHook::KindOfSlot(int32_t slot) {
    switch (slot) {
        case Z3D_SlotZPrepass:
        case Z3D_SlotForwardZ: return 4;
        case Z3D_SlotShadowMap: return 3;
        case Z3D_SlotTransparency: return 1;
        default: return 6;
    }
}

void WorldViewerTerrainHook::DrawWithoutElements(void* pass) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!g_worldViewer || !deferred || !pass) return;
    int32_t slot = -1;
    for (int32_t i = 0; i < int32_t(Z3D_PassSlotCount); ++i)
        if (deferred->passes[i] == pass) slot = i;
    g_worldViewer->RenderPass(KindOfSlot(slot));
}

void WorldViewer::AddSceneHook(Z3D_VisualCollector& set) {
    if (Z3D_GetSimulationWorld()) set.AddVisual(&terrainHook);
}

// Draws the parts that belong to one kind of pass. True means the checks were passed, even for
// kind 2, which has no branch of its own. False means nothing was drawn: there is no world, no
// drawable grid, a kind above 5, or a grid size that had to be synchronised first.
bool WorldViewer::RenderPass(uint32_t kind) {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!world) return false;
    {
        // Made here, on the renderer's thread, and never by a hand-over.
        ExchangeLock lock(exchange_);
        RefreshViewMatrices(kind);
        // The grid buffers are replaced under the lock, so a hand-over cannot lend one that is
        // being released. This pass is given up, and drawing resumes once the sizes agree.
        if (world->shiftA != state_.shiftA || world->shiftB != state_.shiftB) {
            SyncGrid();
            return false;
        }
    }
    if (kind > 5 || !state_.HasGrid() || !world->IsDrawable()) return false;
    ground.ResolveShaders();
    water.ResolveShaders();
    waterPlane.ResolveShaders();
    vegetation.LookUpShaders();
    if (Z3D_Renderer* r = Z3D_GetRenderer()) {
        float product[16];
        std::memcpy(product, &r->viewProjection.m[0][0], sizeof product);
        WorldViewerSetCameraConstants(state_, product);
    }
    const bool groundOn = (state_.simulatorFlags & (1u << 5)) || (state_.simulatorExtendedFlags & (0xFu << 20));
    const bool plantsOn = (state_.simulatorFlags & (1u << 17)) != 0;
    const uint32_t drawn = 1 - BufferIndex();
    switch (kind) {
        case 0:
            if (state_.simulatorFlags & (1u << 5)) {
                MeridanProfileScope scope(markers_[RenderTerrain]);
                ground.Render(0, 0);
            }
            if (plantsOn) {
                vegetation.RenderPass(world, 0, state_, drawn);
                // What draws after the plants needs the scene's own sun and ambient light, so
                // these constants are set again here.
                RestoreSunConstants();
            }
            break;
        case 1:
            // Has to come before the water: it also fills the scene's view depth when the water is
            // on, even with no circle to draw.
            ForwardDecals();
            if (state_.simulatorFlags & (1u << 6)) {
                MeridanProfileScope scope(markers_[RenderWater]);
                water.Render();
                if (Z3D_Renderer* r = Z3D_GetRenderer(); r && r->msaaOn) r->ResolveMsaa(true, false);
            }
            // The fire composite with extended bit 3, the particles otherwise.
            if (state_.simulatorExtendedFlags & (1u << 3)) {
                MeridanProfileScope scope(markers_[RenderFire]);
                fire.Render(float(unfrozenTime));
            } else {
                MeridanProfileScope scope(markers_[RenderParticles]);
                particles.Render(drawn);
            }
            preprocess.ReleaseNormalMap();
            break;
        case 3:
            if ((state_.simulatorFlags & (1u << 29)) && groundOn) {
                MeridanProfileScope scope(markers_[RenderTerrain]);
                // Cascades start at patch section 2: cascade 0 gives 2, and the cap keeps the
                // highest result at kMeridanPatchSections - 1, the last section.
                ground.Render(3, 2 + std::min(ground.shadowCascade, kMeridanPatchSections - 3));
            }
            if (plantsOn && (state_.simulatorFlags & (1u << 30))) vegetation.RenderPass(world, 3, state_, drawn);
            break;
        case 4:
            if (groundOn || (state_.simulatorExtendedFlags & (1u << 26))) {
                MeridanProfileScope scope(markers_[RenderTerrain]);
                ground.Render(4, 0);
            }
            if (plantsOn) vegetation.RenderPass(world, 2, state_, drawn);
            break;
        case 5:
            // Before the ground's composite, which leaves the plants' stencil alone.
            if (plantsOn) {
                vegetation.RenderPass(world, 5, state_, drawn);
                RestoreSunConstants();
            }
            if (groundOn) {
                MeridanProfileScope scope(markers_[RenderTerrain]);
                ground.Render(5, 0);
            }
            break;
        default:
            break;
    }
    return true;
}

// Updates the matrix block that LockSimulationBuffers passes to the simulation, so the caller
// holds the exchange lock. Kinds other than 3 and 4 leave the block as it was.
void WorldViewer::RefreshViewMatrices(uint32_t kind) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !matrices_) return;
    if (kind == 4) {
        // The scene camera, and its frustum widened by a tenth for the culling.
        std::memcpy(matrices_ + 4 * 16, &r->view.m[0][0], sizeof(float) * 16);
        std::memcpy(matrices_ + 5 * 16, &r->projection.m[0][0], sizeof(float) * 16);
        float* frustum = matrices_ + 6 * 16;
        std::memcpy(frustum, &r->viewProjection.m[0][0], sizeof(float) * 16);
        // Dividing clip-space x and y by 1.1 lets through points just outside the screen: 1.05
        // becomes about 0.95, which is within 1. The z and w columns are untouched.
        for (uint32_t row = 0; row < 4; ++row) {
            frustum[row * 4] /= 1.1f;
            frustum[row * 4 + 1] /= 1.1f;
        }
    } else if (kind == 3) {
        // The cascade's view from grid cells (1.5 units a cell).
        float* cascade = matrices_ + 16 * std::min(ground.shadowCascade, 3u);
        std::memcpy(cascade, &r->viewProjection.m[0][0], sizeof(float) * 16);
        // Scaling the first two rows converts x and y before the rest of the transform, so cell 10
        // lands where 15 units would.
        for (uint32_t c = 0; c < 4; ++c) {
            cascade[c] *= 1.5f;
            cascade[4 + c] *= 1.5f;
        }
    }
}

// Ignored with flag bit 28 off or for a list other than 0 or 1. The colour holds alpha, red, green
// and blue from the top byte down: 0x80FF0000 becomes red 1, green 0, blue 0 and alpha 128 / 255,
// about 0.5.
void WorldViewer::AddDecalCircle(float x, float y, float r0, float r1, uint32_t colour, uint32_t list) {
    if (!(state_.simulatorFlags & (1u << 28)) || list > 1) return;
    WorldViewerCircle c{x, y, r0, r1, {}};
    const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (int i = 0; i < 4; ++i) c.colour[i] = float((colour >> shifts[i]) & 0xFF) / 255.0f;
    std::lock_guard<std::recursive_mutex> lock(exchange_);
    decals[list].AddCircle(c);
}

void WorldViewer::AddDecalLine(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float width,
                               uint32_t colour) {
    if (!(state_.simulatorFlags & (1u << 28))) return;
    const WorldViewerLineDecal line = WorldViewerMakeLineDecal(p0, p1, p2, p3, width, colour);
    std::lock_guard<std::recursive_mutex> lock(exchange_);
    decals[0].AddLine(line);
}

void WorldViewer::RestoreSunConstants() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (const Z3D_ForwardLighting* f = Z3D_ForwardLighting::Global(); f && r) f->SetSunAndAmbient(false, r->ambientColor);
}

void WorldViewer::ForwardDecals() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderContext* view = r ? r->CurrentRenderContext() : nullptr;
    std::lock_guard<std::recursive_mutex> lock(exchange_);
    const bool any = decals[0].CircleCount() || decals[1].CircleCount();
    Z3D_Texture* depth = SceneViewDepth(view, any || (state_.simulatorFlags & (1u << 6)));
    if (!(state_.simulatorFlags & (1u << 28))) {
        for (auto& list : decals) list.Render();
        return;
    }
    MeridanProfileScope scope(markers_[RenderDecals]);
    for (auto& list : decals) {
        // A view whose frame had no decal step draws its circles here.
        if (list.CircleCount() && !list.CirclesDrawn()) list.RenderCircles(depth);
        list.Render();
    }
}

// Uses the water's own depth texture when there is one. Otherwise it linearises the view's depth
// into the renderer's texture, but only if the caller says something will read it; a caller
// without that need gets null, and no pass is spent.
Z3D_Texture* WorldViewer::SceneViewDepth(const Z3D_RenderContext* view, bool needed) {
    // The scene's view depth, which the circles and the water read: nothing
    // else fills it in the forward lighting mode.
    Z3D_Texture* depth = water.depthTexture;
    if (!depth && needed && g_Z3D_DeferredRenderer && view && view->depth) {
        depth = g_Z3D_DeferredRenderer->linearDepth;
        water.LinearizeSceneDepth(view->depth, depth);
    }
    return depth;
}

// Draws just the circles. ForwardDecals later leaves out the lists that report theirs as drawn, so
// they do not appear twice.
void WorldViewer::DrawDecals() {
    if (!(state_.simulatorFlags & (1u << 28))) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    std::lock_guard<std::recursive_mutex> lock(exchange_);
    const bool any = decals[0].CircleCount() || decals[1].CircleCount();
    Z3D_Texture* depth = SceneViewDepth(r ? r->CurrentRenderContext() : nullptr, any);
    for (auto& list : decals)
        if (list.CircleCount()) list.RenderCircles(depth);
}

// Half of the current colour target, rounded down (1281 gives 640), or of the back buffer when the
// context has no target. Both sizes are 0 without a device.
void WorldViewer::HalfViewSize(uint32_t& w, uint32_t& h) const {
    w = h = 0;
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    // The current context's, not what the device last had bound.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const Z3D_RenderContext* c = r ? r->CurrentRenderContext() : nullptr;
    const Z3D_Texture* colour = c ? c->colors[0] : nullptr;
    w = (colour ? colour->width : d->BackBufferWidth()) / 2;
    h = (colour ? colour->height : d->BackBufferHeight()) / 2;
}

namespace {

// A blob list's drawer: the world's list as it stands when it draws (the
// world may have gone since the list was offered).
template <const MeridanBlob* MeridanWorld::*Blobs, uint32_t MeridanWorld::*Count>
void DrawWorldBlobs(void* viewer) {
    if (const MeridanWorld* w = Z3D_GetSimulationWorld())
        static_cast<WorldViewer*>(viewer)->particles.DrawBlobs(w->*Blobs, w->*Count);
}

void OfferBlobList(Z3D_BlobList& list, uint32_t count, WorldViewer* viewer, void (*draw)(void*)) {
    list.count = count;
    list.user = viewer;
    list.wouldDraw = nullptr;
    list.draw = draw;
}

}  // namespace

// A null world sets both counts to 0 but still installs the drawers, which do nothing while there
// is no world.
void WorldViewer::OfferSimulationBlobs(MeridanWorld* world) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!deferred) return;
    OfferBlobList(deferred->lavaBlobs, world ? world->lavaBlobCount : 0, this,
                  &DrawWorldBlobs<&MeridanWorld::lavaBlobs, &MeridanWorld::lavaBlobCount>);
    OfferBlobList(deferred->softGroundBlobs, world ? world->softGroundBlobCount : 0, this,
                  &DrawWorldBlobs<&MeridanWorld::softGroundBlobs, &MeridanWorld::softGroundBlobCount>);
}

void WorldViewer::BindDepthTexture(uint32_t stage) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r) return;
    // The water block's depth wins over the scene's.
    Z3D_Texture* depth = water.depthTexture;
    if (!depth && g_Z3D_DeferredRenderer) depth = g_Z3D_DeferredRenderer->linearDepth;
    if (depth) r->BindTexture(stage, depth, 2);
}

// Copies the scene's colour into a half-size target and publishes that in the link. The pushed
// context has to be popped again, with an apply after each change, or later draws would go to the
// small target.
void WorldViewer::DrawSphereBackground() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // Only behind water or lava blobs drawn this frame.
    if (!r || !d || !r->targetPool || !(state_.blobPresence & 3)) return;
    const Z3D_RenderContext* current = r->CurrentRenderContext();
    Z3D_Texture* scene = current ? current->colors[0] : nullptr;
    if (!scene) return;
    // Acquired once and held until the destructor gives it back. The minimum of 1 keeps a scene
    // one pixel wide from asking for a size of 0.
    if (!sphereBackground_)
        sphereBackground_ = r->targetPool->Acquire("SphereBackground", 0, std::max(1u, uint32_t(scene->width) / 2),
                                                   std::max(1u, uint32_t(scene->height) / 2), 0, 1, 0x10000,
                                                   &sphereBackground_);
    link_.sphereBackground = sphereBackground_;
    if (!sphereBackground_) return;
    r->PushRenderContext()->SetColorTarget(0, sphereBackground_, 0, 0);
    r->ApplyRenderContext();
    r->SelectUtilityTechnique(Z3D_Renderer::TechCopy);
    r->SetBlendState(0);
    d->SetCullMode(0);
    r->BindTexture(0, scene, 11);
    Z3D_DrawScreenQuad();
    // The scene is the colour target again after the pop, so it must not stay bound as a texture.
    d->SetTexture(0, nullptr);
    r->PopRenderContext();
    r->ApplyRenderContext();
}

void WorldViewer::RenderLavaBlobs() {
    if (!Z3D_GetSimulationWorld()) return;
    uint32_t w, h;
    HalfViewSize(w, h);
    particles.RenderLavaBlobs(state_, w, h);
}

void WorldViewer::RenderSoftGroundBlobs() {
    if (!Z3D_GetSimulationWorld()) return;
    uint32_t w, h;
    HalfViewSize(w, h);
    particles.RenderSoftGroundBlobs(state_, w, h);
}

void WorldViewer::RenderSoftGroundComposite() {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    // PreRender sets blobPresence to 0, so the bit of value 4 has to have been set since then; a
    // filled list alone does not bring the composite.
    if (!deferred || deferred->softGroundBlobs.Empty() || !(state_.blobPresence & 4)) return;
    particles.CompositeSoftGround(state_);
}

// The water and soft-ground composites that draw in this step come with the water.
void WorldViewer::Composite(uint32_t) {}

void WorldViewer::SetFogConstants(bool withCamera) { Z3D_SetFogConstants(withCamera); }

// A camera override from the interface wins over the view matrix stored by the last depth pass.
// With neither, out is left untouched, so the caller has to make sure that matrices_ exists, as
// SimulationSync does.
void WorldViewer::GetCameraMatrix(float out[16]) const {
    if (g_meridanInterface && g_meridanInterface->TakeCameraOverride(out)) return;
    if (matrices_) std::memcpy(out, matrices_ + 4 * 16, sizeof(float) * 16);
}

// Lighting, particle constants, vegetation and kind parameters go to the world first and the
// buffers are lent last, so the simulation does not get write pointers before its inputs are in
// place. Until the interface is loaded and the matrix block exists, the lighting and particle
// constants are all that is updated.
void WorldViewer::SimulationSync() {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!world) return;
    ExchangeLock lock(exchange_);
    if (state_.simulatorFlags & (1u << 10)) {
        world->lightingWord = -1;
        world->lightFactor = 0.0f;
    } else {
        world->lightingWord = 0;
        world->lightFactor = 1.0f;
    }
    particles.UpdateConstants();
    if (!g_meridanInterface->IsLoaded() || !matrices_) return;
    float camera[16];
    GetCameraMatrix(camera);
    for (auto& p : world->parameters) {
        p[0] = 0.1f;
        p[1] = 0.2f;
        p[2] = 11.3137085f;
        p[3] = 0.5f;
    }
    vegetation.Prerender(world, state_, camera, matrices_ + 5 * 16);
    // The packed kind parameters; 64 zero entries at scale 0 without a mesh table.
    uint32_t entries[kMeridanKindEntries][4] = {};
    if (state_.meshes)
        for (uint32_t k = 0; k < kMeridanKindEntries; ++k)
            WorldViewerPackKindParameters(state_.kinds[k], state_.meshes[k], entries[k]);
    // The state holds the table while a mesh table gives it.
    std::memcpy(state_.kindParameters, entries, sizeof entries);
    state_.kindParametersHeld = state_.meshes != nullptr;
    world->SetLayerParameters(entries, state_.meshes ? 128.0f : 0.0f);
    particles.SendKindTable(world, state_);
    // The result can be ignored: a refused lend leaves the buffer index and the lent flag as they
    // were, and the next sync asks again.
    LockSimulationBuffers(bufferIndex_.load(std::memory_order_acquire));
}

// Limits hand-overs by their average since the window began: 30 counted over 0.5 seconds make a
// rate of 60, allowed when HandOversPerSecond is at least that. The count is raised by
// LockSimulationBuffers, not here.
bool WorldViewer::RateAllows(double now) {
    if (!windowStarted_) {
        windowStarted_ = true;
        windowStart_ = now;
    }
    double elapsed = now - windowStart_;
    if (elapsed > HandOverWindow) {
        // Works out to the old start plus one window. After a long gap, repeated calls therefore
        // pass and move the start on by one window at a time until it has caught up.
        windowStart_ = now - (elapsed - HandOverWindow);
        windowCount_ = 0;
        return true;
    }
    return windowCount_ == 0 || double(windowCount_) / elapsed <= HandOversPerSecond;
}

// Lends one buffer set to the simulation; its buffers stay locked until SwapSimulationBuffers. The
// index should be bufferIndex_, since that is the set the swap unlocks. On false the world keeps
// the write pointers it had.
bool WorldViewer::LockSimulationBuffers(uint32_t index) {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!world) return false;
    ExchangeLock lock(exchange_);
    // One lend at a time: a set still lent is not locked again.
    if (handOver_.load(std::memory_order_acquire) & HandOverLent) return false;
    if (!RateAllows(clock ? clock() : SYS_GetTime())) return false;
    WorldViewerLent lent;
    bool locked;
    {
        MeridanProfileScope scope(markers_[StallLock]);
        locked = LockBufferSet(index, lent);
    }
    if (!locked) return false;
    // The frustum, the view and the start of the cascades, in this order; the offsets have to
    // match the slots that RefreshViewMatrices fills.
    world->SetViewMatrices(matrices_ + 6 * 16, matrices_ + 4 * 16, matrices_);
    world->SetParticleState(particles.Constants());
    world->SetWritePointers(&outputWord_, lent.colour, lent.height, lent.parameters, nullptr, nullptr, lent.vertices,
                            lent.particles);
    // Only hand-overs that happen count against the rate.
    ++windowCount_;
    ++handOversDone_;
    handOver_.fetch_or(HandOverLent, std::memory_order_acq_rel);
    return true;
}

// Takes back the lent set and makes it the drawn one: with index 0 lent, set 0 is unlocked, the
// index becomes 1 and drawing uses 1 - 1 = 0. With nothing lent the index stays, so the same set
// is drawn again.
void WorldViewer::SwapSimulationBuffers() {
    ExchangeLock lock(exchange_);
    // Test-and-clear: each hand-over pairs with exactly one swap.
    if (!(handOver_.fetch_and(~HandOverLent, std::memory_order_acq_rel) & HandOverLent)) return;
    swapRequested_.store(false, std::memory_order_relaxed);
    const uint32_t i = bufferIndex_.load(std::memory_order_acquire);
    // In sync mode 1 the jobs are finished here, before the unlock takes away the memory they
    // write to.
    if (MeridanWorld* world = Z3D_GetSimulationWorld(); world && syncMode_ == 1) {
        MeridanProfileScope scope(markers_[SyncAllJobs]);
        world->WaitForJobs(kMeridanJobsAll);
    }
    // Unlocked even when the world went meanwhile: its jobs ended with it.
    UnlockBufferSet(i);
    bufferIndex_.store(1 - i, std::memory_order_release);
}

// Locks the textures, grid vertices and particle buffers of one set. A failure in a grid part
// refuses the whole set, while a particle buffer that cannot be locked is lent as an empty entry.
bool WorldViewer::LockBufferSet(uint32_t index, WorldViewerLent& lent) {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    // A grid that no longer matches is remade on the renderer's thread, never here.
    if (!world || world->shiftA != state_.shiftA || world->shiftB != state_.shiftB) {
        if (world && !staleGridLogged_) {
            std::fprintf(stderr, "[WorldViewer] the simulation's grid changed: no hand-over until the next frame remakes it\n");
            staleGridLogged_ = true;
        }
        return false;
    }
    if (!state_.HasGrid()) return false;
    const uint32_t w = 1u << state_.shiftA;
    uint32_t pitches[3] = {};
    lent.colour = LockGridTexture(0, index, &pitches[0]);
    lent.parameters = LockGridTexture(4, index, &pitches[2]);
    lent.vertices = LockGridVertexBuffer(index);
    lent.height = LockGridTexture(2, index, &pitches[1]);
    bool ok = lent.colour && lent.parameters && lent.vertices && lent.height;
    // A grid 512 wide needs pitches of exactly 2048, 2048 and 1024 bytes. With padding the
    // simulation's rows would drift, so such a set is refused even though its locks worked.
    for (uint32_t p = 0; p < 3; ++p) ok = ok && pitches[p] == w * kPairBytes[p];  // the simulation writes tight rows
    for (uint32_t s = 0; s < kMeridanParticleSets; ++s) {
        lent.particles[s] = {};
        Z3D_VertexBuffer* b = particleBuffers_[s][index & 1];
        void* p = nullptr;
        if (b && b->Lock(&p, 0, 0, 0)) lent.particles[s] = {p, ParticleCapacity[s]};
    }
    if (!ok) {
        // Some parts may be locked by now and others not, so the whole set goes through the
        // unlock, which tests the vertex buffers' locked flag.
        UnlockBufferSet(index);
        staleGridLogged_ = false;
        std::fprintf(stderr, "[WorldViewer] buffer set %u could not be lent\n", index & 1);
        return false;
    }
    staleGridLogged_ = false;
    return true;
}

void WorldViewer::UnlockBufferSet(uint32_t index) {
    UnlockGridTexture(2, index);
    UnlockGridTexture(0, index);
    UnlockGridVertexBuffer(index);
    UnlockGridTexture(4, index);
    for (auto& set : particleBuffers_)
        if (Z3D_VertexBuffer* b = set[index & 1]; b && (b->flags & Z3D_BufferLocked)) b->Unlock();
}

// Lends the profiler texture that is not being shown, and refuses while one is lent or its unlock
// still waits for PreRender. The index moves after the lock has succeeded, so a failure leaves the
// shown picture in place.
bool WorldViewer::LockProfilerTexture(void** pixels, uint32_t* pitch) {
    ExchangeLock lock(exchange_);
    if (profilerLocked_ || profilerUnlockAsked_.load()) return false;
    const uint32_t next = 1 - profilerIndex_;
    Z3D_GpuTexture* t = profilerTextures_[next];
    Z3D_LockRecord r;
    if (!t || !t->Lock(r)) return false;
    profilerIndex_ = next;
    profilerLocked_ = true;
    *pixels = r.data;
    *pitch = r.rowPitch;
    return true;
}

// Called on the simulation's thread: the unlock uploads, so the next
// pre-render does it.
void WorldViewer::UnlockProfilerTexture() {
    ExchangeLock lock(exchange_);
    // profilerLocked_ stays set until then, which keeps the overlay on the other texture and
    // blocks a new lock.
    if (profilerLocked_) profilerUnlockAsked_.store(true);
}

void WorldViewer::ClearWaterBlobState() { std::memset(state_.blobWords, 0, sizeof state_.blobWords); }

void WorldViewer::MarkParametersDirty() {
    state_.simulatorFlags |= 1u << 4;
    phase = -1;
}

// The record is copied, so the caller need not keep it; a null or incomplete one removes the
// override.
void WorldViewer::SetOverrideTexture(const WorldViewerOverride* record) {
    if (record && record->texture && record->valid) override_ = *record;
    else override_ = WorldViewerOverride{};
}

void WorldViewer::SetGroundTint(float a, float b) {
    state_.groundTint[0] = a;
    state_.groundTint[1] = b;
}

// ---- grid resources ----

bool WorldViewer::SyncGrid() {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    const uint32_t a = world ? world->shiftA : 0, b = world ? world->shiftB : 0;
    if (a == state_.shiftA && b == state_.shiftB) return true;
    ReleaseGridResources();
    state_.shiftA = state_.shiftB = 0;
    // A shift of 9 means 512 cells, the most that is made. A size out of range leaves the viewer
    // without a grid, and the return value then reports that the two do not match.
    if (a != 0 && b != 0 && a <= 9 && b <= 9) ResizeGrid(a, b);
    // Until a terrain material gives its vegetation, the viewer's own plants.
    if (state_.HasGrid() && !state_.meshes) plants.Install(state_);
    return state_.shiftA == a && state_.shiftB == b;
}

// Creates the buffers for a grid of 2^a by 2^b cells. The old ones must have been released before,
// since their pointers are overwritten here.
void WorldViewer::ResizeGrid(uint32_t a, uint32_t b) {
    state_.shiftA = a;
    state_.shiftB = b;
    const uint32_t w = 1u << a, h = 1u << b;
    // The pair number is also the index of its first texture: 0 and 1 are colour, 2 and 3 height,
    // 4 and 5 parameters, with the low bit choosing the buffer set.
    for (uint32_t pair : {2u, 4u, 0u}) {
        const uint32_t p = pair / 2;
        for (uint32_t i = 0; i < 2; ++i)
            gridTextures_[pair + i] = ClearedTexture(w, h * kPairHeightScale[p], kPairFormat[p], kPairBytes[p]);
    }
    if (!g_Z3DDevice) return;
    // Patches read the grid 512 wide: 4 w h bytes would hold only the first h w / 512 rows.
    const uint32_t staticBytes = 4 * StaticGridVertices(b);
    staticVertices_ = new Z3D_VertexBuffer(staticBytes, 0);
    void* p = nullptr;
    if (staticVertices_->Lock(&p, 0, 0, 0)) {
        if (MeridanWorld* world = Z3D_GetSimulationWorld()) world->FillStaticGridVertices(p, staticBytes);
        staticVertices_->Unlock();
    }
    for (uint32_t s = 0; s < kMeridanParticleSets; ++s)
        for (uint32_t i = 0; i < 2; ++i)
            particleBuffers_[s][i] = ZeroedVertexBuffer(ParticleCapacity[s] * kMeridanParticleQuadBytes, 3);
    for (auto& v : simVertices_) v = ZeroedVertexBuffer(64 * w * h, 3);
    quadIndices_ = new Z3D_IndexBuffer(QuadIndexCount, 0);
    void* q = nullptr;
    if (quadIndices_->Lock(&q, 0, 0, 0)) {
        auto* idx = static_cast<uint16_t*>(q);
        // Quad 1 gives 4, 5, 6, 6, 5, 7: two triangles that share the edge between its second and
        // third vertices. The 16-bit indices limit the buffer to 16384 quads.
        for (uint32_t quad = 0; quad < QuadIndexCount / 6; ++quad) {
            const uint16_t v = uint16_t(4 * quad);
            const uint16_t six[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
            std::memcpy(idx + 6 * quad, six, sizeof six);
        }
        quadIndices_->Unlock();
    }
    // Nine buffers, stored at 3 * level + triangulation: level 2 with triangulation 1 is number 7.
    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t t = 0; t < 3; ++t) {
            const std::vector<uint16_t> indices = WorldViewerPatchIndices(level, t);
            auto* ib = new Z3D_IndexBuffer(uint32_t(indices.size()), 0);
            void* out = nullptr;
            if (ib->Lock(&out, 0, 0, 0)) {
                std::memcpy(out, indices.data(), indices.size() * 2);
                ib->Unlock();
            }
            patchIndices_[3 * level + t] = ib;
        }
}

// Leaves null pointers and no dirty bits, so it can run again from the destructor or before a grid
// was made. Resetting the shifts is left to the caller.
void WorldViewer::ReleaseGridResources() {
    preprocess.ReleaseGridTargets();
    for (auto& ib : patchIndices_) Release(ib);
    Release(staticVertices_);
    for (auto& t : gridTextures_) Release(t);
    for (auto& v : simVertices_) Release(v);
    Release(quadIndices_);
    for (auto& set : particleBuffers_)
        for (auto& b : set) Release(b);
    state_.dirty[0] = state_.dirty[1] = 0;
}

// The pair must be 0, 2 or 4. A successful lock with index 1 sets bit 1 in dirty[0] and clears it
// in dirty[1]; a failure leaves both words and the pitch alone.
void* WorldViewer::LockGridTexture(uint32_t pair, uint32_t index, uint32_t* pitch) {
    if (!state_.HasGrid() || pair > 4 || (pair & 1)) return nullptr;
    Z3D_GpuTexture* t = gridTextures_[pair + (index & 1)];
    Z3D_LockRecord r;
    if (!t || !t->Lock(r)) return nullptr;
    if (pitch) *pitch = r.rowPitch;
    state_.dirty[0] |= 1u << (index & 1);
    state_.dirty[1] &= ~(1u << (index & 1));
    return r.data;
}

void WorldViewer::UnlockGridTexture(uint32_t pair, uint32_t index) {
    if (pair > 4 || (pair & 1)) return;
    if (Z3D_GpuTexture* t = gridTextures_[pair + (index & 1)]) {
        Z3D_LockRecord r;
        t->Unlock(r);
    }
}

void* WorldViewer::LockGridVertexBuffer(uint32_t index) {
    if (!state_.HasGrid()) return nullptr;
    Z3D_VertexBuffer* b = simVertices_[index & 1];
    void* p = nullptr;
    // The shift by both exponents equals 64 * w * h, the size ResizeGrid gave the buffer:
    // exponents of 9 and 9 lock 16777216 bytes.
    if (!b || !b->Lock(&p, 0, 64u << (state_.shiftA + state_.shiftB), 0)) return nullptr;
    return p;
}

void WorldViewer::UnlockGridVertexBuffer(uint32_t index) {
    // LockBufferSet also comes here after a partial failure, so a buffer that was not locked is
    // skipped.
    if (Z3D_VertexBuffer* b = simVertices_[index & 1]; b && (b->flags & Z3D_BufferLocked)) b->Unlock();
}

// ---- patch lists ----

const uint8_t* WorldViewer::DrawPatchList(const uint8_t* run, const uint8_t* sectionEnd, uint32_t triangulation) {
    std::vector<WorldViewerPatchDraw> draws;
    bool bad = false;
    const uint32_t vertices = staticVertices_ ? staticVertices_->byteSize / 4 : 0;
    const uint8_t* next = WorldViewerReadPatchRun(run, sectionEnd, triangulation, state_.shiftA, state_.shiftB,
                                                  vertices, draws, bad);
    // Reported once in the viewer's life, as a broken list could otherwise fill the log at every
    // draw. Draws already in the list are still issued.
    if (bad && !badPatchLogged_) {
        std::fprintf(stderr, "[WorldViewer] a patch list run leaves its section or has no size level: the rest is skipped\n");
        badPatchLogged_ = true;
    }
    Z3D_Device* device = g_Z3DDevice;
    for (const WorldViewerPatchDraw& d : draws) {
        Z3D_IndexBuffer* ib = PatchIndexBuffer(d.level, d.triangulation);
        if (!ib || !device) continue;
        device->SetIndices(ib->Buffer());  // the device skips an unchanged binding
        device->DrawIndexed(0, d.baseVertex, 0, d.vertexCount, d.startIndex, d.primitives);
        ++patchDraws_;
    }
    return next;
}

// Walks up to nine runs that lie one after another in the section, as three groups of three; a
// run's end is the next one's start, and null stops the walk. The triangulation is forced when
// that is 0 or more, else the group number with flag bit 14, else fixedTriangulation: forced -1
// with the bit set gives 0, 1 and 2 for the three groups.
void WorldViewer::DrawPatchSections(uint32_t section, uint32_t fixedTriangulation, int32_t forced,
                                    const std::function<void(uint32_t)>& beforeSection) {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!world || !world->patchList || section >= kMeridanPatchSections) return;
    const uint8_t* run = world->patchList + size_t(section) * kMeridanPatchSectionBytes;
    const uint8_t* end = run + kMeridanPatchSectionBytes;
    const bool perSection = (state_.simulatorFlags & (1u << 14)) != 0;
    for (uint32_t i = 0; i < 3 && run; ++i) {
        if (beforeSection) beforeSection(i);
        for (uint32_t r = 0; r < 3 && run; ++r)
            run = DrawPatchList(run, end, forced >= 0 ? uint32_t(forced) : perSection ? i : fixedTriangulation);
    }
}

Z3D_VertexDeclBuilder* WorldViewer::SetPatchVertexDeclaration() {
    Z3D_VertexDeclBuilder* d = patchDecl_[(state_.simulatorFlags & (1u << 26)) ? 1 : 0];
    if (d && g_Z3DDevice) g_Z3DDevice->SetDeclaration(d->Declaration());
    return d;
}

void WorldViewer::BindPatchVertexStream(uint32_t heightIndex) {
    Z3D_Device* device = g_Z3DDevice;
    if (!device || !staticVertices_) return;
    device->SetStreamSource(0, staticVertices_->Buffer(), 4, 0);
    // Heights reach the vertex shader as a texture at stage 3, so a frame can switch height sets
    // without touching the static positions in stream 0.
    device->SetVertexTexture(3, gridTextures_[2 + (heightIndex & 1)]);
}

// The count comes from the simulation while the buffers have a fixed capacity, so a larger count
// is cut to what was allocated; drawing more would read past the end. An unknown set or a missing
// world gives 0.
uint32_t WorldViewer::ParticleQuadCount(uint32_t set) {
    MeridanWorld* world = Z3D_GetSimulationWorld();
    if (!world || set >= kMeridanParticleSets) return 0;
    const uint32_t count = world->particleQuads[set];
    if (count <= ParticleCapacity[set]) return count;
    if (!particleCountLogged_) {
        std::fprintf(stderr, "[WorldViewer] the simulation gave %u quads for particle set %u, which holds %u\n", count,
                     set, ParticleCapacity[set]);
        particleCountLogged_ = true;
    }
    return ParticleCapacity[set];
}
