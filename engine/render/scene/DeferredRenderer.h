#pragma once

// The one object that draws a view of the scene: made and set up with the
// renderer, its shaders found once per run, its pass table and visual
// collectors, the per-view frame (cull, shadow views, depth and G-buffer, the
// lit stage, the remaining lists, transparency, post-process, outlines
// and the interface), its pooled targets given back and taken again with
// the back buffer's size, and what the core's full-screen passes read of
// it. Lights, shadows, ambient occlusion, probes and the post chain are
// steps it calls; those not built yet do nothing.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include <vector>

#include "render/device/ForwardLighting.h"
#include "render/device/RenderContext.h"
#include "render/device/ScreenFit.h"
#include "render/scene/DeferredLights.h"
#include "render/scene/LightVolumes.h"
#include "render/scene/RenderPasses.h"
#include "render/scene/Viewport.h"
#include "render/visuals/LightShafts.h"
#include "render/visuals/RenderList.h"

struct Z3D_Texture;
struct Z3D_ViewDesc;
class Z3D_Light;
class Z3D_Visual;
class Z3D_RenderPass;
class Z3D_PostProcess;
class Z3D_ShadowMap;
class Z3D_ShadowMapManager;

// The steps of the per-view frame other than pass runs, as a trace hears them.
enum class Z3D_FrameStep : uint32_t {
    Cull, Captures, SortBuckets, ShadowViews, JobBarrier, ToneMapRead, SceneHooksPre, WaitJobs, MsaaContext,
    ShadowMaps, GBufferTargets, GBufferEnd, DrawLights, SunLightingShadow, SceneHooksPost, MsaaClear,
    ViewerBuckets, ViewerSceneStep, EndLitStage, Fog, MovieConvert, ScreenElements, ResolveDepth,
    ViewerAfterOpaque, CopyBackBuffer, ResolveColour, ReleaseBackBufferCopy, ViewerLate, PostProcess,
    InterfaceOverlay, DebugOverlay, ProfilerOverlay, PassRun
};

// The lighting mode of the renderer's project: projects 1, 2 and 3 light forward.
bool Z3D_ForwardLightingMode();

// The side of the sun term's mini targets for a target side: a quarter,
// rounded up to a multiple of 16.
uint32_t Z3D_SunMiniSide(uint32_t full);

// One of a view's blob lists (water, lava, soft ground): the objects queued in
// it and its drawer, which says whether anything of them is to be drawn
// and draws them into the current targets.
class Z3D_WorldViewerInterface;

struct Z3D_BlobList {
    uint32_t count = 0;
    void* user = nullptr;
    bool (*wouldDraw)(void* user) = nullptr;
    void (*draw)(void* user) = nullptr;
    bool Empty() const { return count == 0; }
    bool WouldDraw() const { return count != 0 && (!wouldDraw || wouldDraw(user)); }
    void Draw() const {
        if (draw) draw(user);
    }
};

class alignas(16) Z3D_DeferredRenderer {
public:
    // Set while the deferred side is switched off: nothing binds its targets.
    static constexpr uint32_t Disabled = 0x2;
    enum FogTechnique : uint32_t { FogHeight, FogExponential, FogLinear, FogTechniqueCount };

    // Publishes itself as g_Z3D_DeferredRenderer.
    Z3D_DeferredRenderer();
    // Gives back its targets, destroys its default textures and clears the
    // global when it is the one published.
    ~Z3D_DeferredRenderer();
    Z3D_DeferredRenderer(const Z3D_DeferredRenderer&) = delete;
    Z3D_DeferredRenderer& operator=(const Z3D_DeferredRenderer&) = delete;

    // The renderer's set-up of it: default textures and the targets that
    // follow the back buffer. False when a default texture cannot be made.
    bool Setup();
    // Every frame; the lookups happen at the first call of the run only.
    void SetupShaders();
    void SetupHdr();
    // Before the view's render context: a new view has no sun yet.
    void BeginView(uint32_t viewMode);
    // After it: the scene depth target is the view context's depth.
    void AfterViewContext();
    // The passes' set-up (those not set up yet) and per-frame shader lookups.
    void PreparePasses();
    // What the scene passes draw of the view, between the two: the
    // per-view frame into the main collector.
    void RenderView(Z3D_ViewDesc& view);
    void RenderView(Z3D_VisualCollector& collector);
    // The view RenderView draws (its captures' faces are drawn within it).
    Z3D_ViewDesc* drawnView = nullptr;
    // The light-parameter and albedo targets go, fog runs, the lighting
    // shadow goes unless the sun keeps it.
    void EndLitStage();
    void RunPostProcess();
    // Runs a pass of the table on a list (L1-L25) of the current collector.
    void RunPass(uint32_t slot, uint32_t list);
    // Before the view's own context goes: the one the post-process left pushed.
    void EndViewContexts();
    void EndView();

    // Around a display change: every pooled target let go, then those
    // kept from frame to frame taken again at the new size.
    void ReleaseSizeTargets();
    void CreateSizeTargets();
    // After a device reset: the G-buffer targets it holds are taken anew.
    void RecreateGBuffer();

    void CreateGBufferTargets();
    // The end of a view: the normal/position target goes back.
    void ReleaseFrameTargets();
    // Stage 15, when the target exists and the deferred side is on.
    void BindGBufferNormalPosition(uint32_t samplerPreset);
    // Stage 15 without the check, and the light parameters at stage 13.
    void BindGBufferPosition(uint32_t samplerPreset);
    void BindGBufferLightParam(uint32_t samplerPreset);
    // The sun shadow's pixel defines of the forward passes.
    uint64_t GetForwardSunShadowDefines() {
        uint64_t vertex = 0, pixel = 0;
        GetForwardSunShadowDefines(vertex, pixel);
        return pixel;
    }
    // In the forward mode, a sun that samples its map in the passes: the
    // defines its vertex and pixel shaders need; none otherwise.
    void GetForwardSunShadowDefines(uint64_t& vertex, uint64_t& pixel);
    // The pixel side's defines of the current sun's shadow beyond the three
    // base ones: its filter (variance or soft taps), fades, cascade count.
    uint64_t SunShadowPixelDefines();
    // The view rays of the current projection into viewRays.
    void ComputeViewRayConstants();
    void SetAmbientOcclusion(uint32_t on) { ambientOcclusion = on; }
    void SetAmbientOcclusionValue(float value) { ambientOcclusionValue = value; }
    void SetLightBlockValue(uint32_t value) { lightBlockValue = value; }
    void SetSceneTarget(Z3D_Texture* depth) { sceneDepthTarget = depth; }
    // The depth later passes read; the normal/position target is bound again.
    void SetSceneDepth(Z3D_Texture* depth);

    // The way the sun shines (its second axis); straight down without one,
    // so that towards the sun is then up.
    mth::Vector3 SunDirection() const;

    // The shadow views: maps lent to the casting lights of the view and
    // their projections prepared, the view matrix and its inverse stored.
    void RenderShadowViews();
    // Every map the manager draws this frame.
    void RenderShadowMaps();
    // One map: each slice due this frame cleared and drawn.
    void DrawShadowMap(Z3D_Light* light, Z3D_ShadowMap* map);

    // Shadow views: each due slice of a map culled into the next free
    // sub collector (none when they run out); the casters of a slice
    // drawn with the shadow-map pass.
    static constexpr uint32_t SubCollectorCount = 32;
    uint32_t CullShadowSlices(Z3D_ShadowMap* map);
    void CullShadowView(Z3D_VisualSubCollector& collector, Z3D_ShadowMap* map, uint32_t slice);
    void DrawShadowCasters(Z3D_Light* light, Z3D_ShadowMap* map);
    // The sun-pass bits of a light's flags: the view's sun stencil is
    // marked; the stencil-shadow term is asked for.
    static constexpr uint32_t SunStencilMarked = 0x20000, SunStencilShadow = 0x40000;
    // Set when a shadowed light had no map this view.
    static constexpr uint32_t ShadowMapMissing = 0x20;
    // In the deferred mode a sun shining away from the eye (its view-space
    // direction's z below -cos 45 degrees) marks its stencil over rect;
    // otherwise the mark is cleared and, without a world viewer, the
    // stencil quad drawn.
    void MarkSunStencil(const float rect[4], const mth::Vector3& viewDirection, Z3D_Light* light);
    // The light's shadow: without a map (one is asked for, and flag 0x20
    // set) false; a light that samples its map directly (0x800000) keeps
    // it as the forward shadow texture, any other gets its screen term.
    bool PrepareShadow(Z3D_Light* light, const float rect[4], bool forward);
    // The light's map for this frame (the cached one for shadow mode 1);
    // false, after asking the manager for one, when it has none.
    bool GetShadowMap(Z3D_Light* light, Z3D_ShadowMap** map);
    Z3D_Texture* forwardShadowTexture = nullptr;  // not owned: the map's sampled texture
    // The forward lit passes' sun shadow: a sun that samples its map
    // directly (project 1) binds it at stage 12 with its filter constants
    // (PS 150-152, 158-169); otherwise the lighting-shadow target, or white.
    void BindForwardSunShadow();
    // The sun's shadow defines of forward-lit draws into their two masks
    // (with its stage 12 and constants) while the deferred lighting runs
    // and the sun casts shadows; the fallback texture on stage 12 otherwise.
    void AddForwardLightingDefines(uint64_t& first, uint64_t& second);
    // The preset's world-grid texture on `stage` (sampler preset 6) with
    // its two mapping vectors from `firstRegister`: uv = world xy * c0.xy +
    // c1.xy, a texel's centre on a cell's when `flags` has WorldMappedHalfCell.
    static constexpr uint32_t WorldMappedHalfCell = 1;
    void BindWorldMappedTexture(uint32_t stage, uint32_t firstRegister, uint32_t flags);
    // The current preset's cloud layer: its texture on `stage` (sampler
    // preset 6) and its constants from `firstRegister`: vector A, then in
    // world mode the scroll and the wrap over 512 and the camera matrix's
    // rows (view to world), otherwise the scroll placed on the grid.
    // False, with nothing set, while the layer is off or has no texture.
    bool SetCloudConstants(uint32_t stage, uint32_t firstRegister, bool worldMode, bool halfOffset, bool fineScale);
    // Over rect of the lighting-shadow target: its alpha dimmed where the
    // cloud layer covers the receiver.
    void DrawCloudShadow(const float rect[4]);
    // The forward frame's sun term into the lighting-shadow target.
    void DrawSunLightingShadow();
    void DrawShadowTerm(Z3D_Light* light, Z3D_ShadowMap* map, const float rect[4]);
    void DrawSunShadowTerm(Z3D_ShadowMap* map);
    // A spot or box light's term over rect into the lighting-shadow target.
    void DrawSpotShadowTerm(Z3D_ShadowMap* map, const float rect[4]);
    // The sun term at a quarter of the target's size into the mini target,
    // spread over the lighting-shadow target with the stencil marked along
    // its edges; leaves that target's context pushed. False when the steps
    // or the mini targets are missing: nothing is drawn.
    bool DrawSunShadowLowRes(Z3D_ShadowMap* map);
    // The sun filter's twelve registers (PS 158-169).
    void SetupSunShadowFilter(const Z3D_ShadowMap& map, float block[12][4]) const;
    // A spot or box filter's five registers (PS 158-162): the view position
    // to the slice's texels, then the taps' offsets; true for the
    // depth-texture technique.
    bool SetupSpotShadowFilter(Z3D_ShadowMap& map, float block[5][4]) const;
    Z3D_VisualSubCollector subCollectors[SubCollectorCount];
    uint32_t subCollectorsUsed = 0;
    Z3D_VisualSubCollector* currentSubCollector = nullptr;
    uint8_t filteringEffect = 255;
    uint8_t sunFilterTechnique = 143;
    uint8_t spotFilterTechniques[2] = {143, 143};  // high, medium depth-texture
    uint8_t lowResTechniques[3] = {143, 143, 143};  // edge, copy, stencil
    uint8_t cloudTechnique = 143;

    // The lights the view's cull attached: the first sun becomes the
    // view's sun, and all of them the forward lighting's list.
    void AttachLights(Z3D_VisualCollector& collector);

    uint32_t flags = 0;
    const Z3D_Light* sun = nullptr;  // not owned; the frame's sun
    // The forward-light gatherer, made current with the renderer, and the
    // view's lights it walks.
    Z3D_ForwardLighting forwardLights;
    std::vector<const Z3D_Light*> activeLights;
    std::vector<Z3D_Light*> shadowLights;  // the casting ones among them
    Z3D_ShadowMapManager* shadowMaps = nullptr;  // owned
    Z3D_RenderPass* passes[Z3D_PassSlotCount] = {};
    Z3D_PostProcess* postProcess = nullptr;
    Z3D_VisualCollector mainCollector, captureCollector;
    Z3D_VisualCollector* currentCollector = nullptr;
    // The view matrix stored with the shadow views, and its inverse.
    mth::Matrix4 viewMatrix = mth::Matrix4::Identity(), cameraMatrix = mth::Matrix4::Identity();
    float viewRays[4] = {};
    uint32_t ambientOcclusion = 0;
    float ambientOcclusionValue = 0.0f;
    uint32_t lightBlockValue = 0;
    // The image-effect block's fade of the screen elements.
    float screenElementFade = 0.0f;
    Z3D_Texture* lightingShadow = nullptr;
    Z3D_Texture* shadowDepthStencil = nullptr;
    Z3D_Texture* aoResult = nullptr;
    Z3D_Texture* shaftColor = nullptr;
    Z3D_Texture* shaftDepth = nullptr;
    Z3D_Texture* shaftReducedDepth = nullptr;
    // ---- light shafts: the volumes built with the renderer; each spot or
    // box light with flag 0x200 adds its volume to the quarter-size shaft
    // target in the light pass, over the scene's depth reduced to that
    // size; the end of the pass after lighting blurs the target and files
    // the composite among the transparent visuals at the lights' mean
    // mid-point, whose draw lays it over the scene and lets the target go.
    Z3D_LightShafts shafts;
    void CreateShaftMeshes();
    void DestroyShaftMeshes();
    void RenderLightShaft(Z3D_Light& light);
    // False, nothing drawn, when the reduced depth target cannot be had.
    bool BuildShaftReducedDepth();
    void FinishShafts();
    void BlurShaftTarget();
    // What the view's shafts hold; a view that draws no transparency
    // composites nothing and lets go of it at its end.
    void ReleaseShaftTargets();
    // Each step of the frame as it runs (tests, tools); pass runs come
    // with their slot, the others with 0.
    void (*trace)(void* user, Z3D_FrameStep step, uint32_t slot) = nullptr;
    void* traceUser = nullptr;
    uint32_t captureSwitch = 0;
    Z3D_Texture* sceneDepthTarget = nullptr;  // not owned
    Z3D_Texture* sceneDepth = nullptr;        // not owned
    Z3D_Texture* normalPosition = nullptr;
    Z3D_Texture* lightParameters = nullptr;
    Z3D_Texture* albedoParameters = nullptr;
    Z3D_Texture* linearDepth = nullptr;
    Z3D_BlobList lavaBlobs, softGroundBlobs;  // of the main view
    // The view's world-viewer water list (L22), drawn by the world-viewer water
    // pass; refilled by every view this renderer draws.
    Z3D_BlobList waterBlobs;
    void FillWaterBlobs(Z3D_VisualCollector& collector);
    // The viewer's lava and soft-ground blob steps of the main view.
    void RenderViewerBlobs(Z3D_WorldViewerInterface& viewer);
    Z3D_Texture* defaultTextures[2] = {};  // flat normal, black

    // "core/fog.fx": three fog kinds, the sun term of the height fog, and
    // the world viewer's composite with its source define.
    uint8_t fogEffect = 255;
    uint8_t fogTechniques[FogTechniqueCount] = {143, 143, 143};
    uint64_t fogSunDefines = 0;
    uint8_t compositeTechnique = 143;
    uint64_t compositeDefines = 0;
    // Global shadow defines copied from the renderer core for the sun shadows.
    uint64_t shadowDefines[7] = {};

    // ---- the deferred lighting of a view: the ambient term, the
    // environment and kind passes of the lights list (L13), each restricted to
    // the stencil its volume marked inside its screen rectangle.
    void DrawLights();
    void DrawOmniLight(Z3D_Light& light);
    void DrawSpotLight(Z3D_Light& light);
    void DrawBoxDirLight(Z3D_Light& light);
    void DrawSunLight(Z3D_Light& light);
    // The spot and box passes after their rectangle: stencil, shadow, draw.
    void DrawShadowedVolumeLight(Z3D_Light& light, const mth::Matrix4& volumeMatrix, const Z3D_LightRect& rect,
                                 uint32_t volume, uint8_t technique);
    void TakeBackFrameShadowMap(Z3D_Light& light);
    // The shadow term at stage 0: the lighting-shadow target, or the map.
    void BindShadowStage(const Z3D_Light& light);
    // Registers 0-2: the half texel, nothing, the view rays.
    void SetLightingVertexConstants();
    // The lighting target filled with the albedo times the ambient colour
    // (cleared to black without one).
    void InitAmbient();
    void ComputeAmbientOcclusion();
    void ApplyAmbientOcclusion();
    void CreateLightVolumeMeshes() { Z3D_CreateLightVolumes(lightVolumes); }
    void DestroyLightVolumeMeshes() { Z3D_DestroyLightVolumes(lightVolumes); }
    // The shader ids of the lighting effects (the run's first look-up).
    void SetupLightingShaders();

    // The six colours (+x, -x, +y, -y, +z, -z) at the point: the mean of
    // the ambient-cube lights of the current set that reach it, each
    // weighted by how far inside its radius the point lies.
    void ComputeAmbientCube(const mth::Vector3& point, float out[6][3]) const;
    // The colours into a 4 x 4 cube texture, made first when null.
    void BuildAmbientCubeTexture(const float colours[6][3], Z3D_Texture*& texture);

    // The view's environment lights (kinds 6-8, not excluded, at most ten)
    // become the candidates; those whose cube is not valid are to be
    // captured. The count to capture (none while captures are off).
    uint32_t SelectEnvironmentLights(Z3D_Visual* const* lights, uint32_t count);
    // What one capture keeps: the context of its faces (level 0 of the
    // capture cube, the capture depth), its clear colour, where it looks
    // from, the cube's side and its projection; the renderer's far
    // distance, clear colour and viewport from before it.
    struct EnvCapture {
        Z3D_RenderContext context;
        uint32_t clearColor = 0;
        mth::Vector3 position;
        uint32_t cubeSize = 0;
        mth::Matrix4 projection = mth::Matrix4::Identity();
        float savedFar = 0.0f;
        uint32_t savedClearColor = 0;
        Z3D_Viewport savedViewport;
    };
    // Selects the view's environment lights and captures those due, each
    // by running the whole frame once per cube face, then filtering.
    void CaptureEnvironmentLights(Z3D_Visual* const* lights, uint32_t count);
    // False (nothing changed) when the targets or a cache entry are missing.
    bool BeginEnvironmentCapture(uint32_t index, EnvCapture& capture);
    void RenderEnvironmentFaces(uint32_t index, EnvCapture& capture);
    // The renderer's state back, then the filter into the light's cube.
    void EndEnvironmentCapture(uint32_t index, EnvCapture& capture);
    uint32_t environmentCaptures = 0;  // calls that captured something
    // The cache entry behind the light's cube: null unless the cube is
    // still the entry's (same target, same stamp).
    Z3D_EnvLightCubeSlot* CachedCubeEntry(const Z3D_Light& light);
    // Before a capture: the light keeps its entry (no longer dirty) or
    // takes the least recently used one. False without a cache.
    bool AssignCubeEntry(Z3D_Light& light);
    // The ten shared cubes, made with the renderer's target pool on first use.
    Z3D_EnvLightCubePool* EnvironmentCubes();
    Z3D_EnvLightCubePool* envCubes = nullptr;  // owned
    // Before the target pool is emptied; the entries become dirty.
    void ReleaseEnvironmentCubes();
    // The five capture levels (128 down to 8) and the capture depth buffer.
    void TakeCaptureTargets();
    void GiveBackCaptureTargets();
    // The capture's level chain, then every level of the light's cached
    // cube from it with the light's colour and tone, seams blended.
    void FilterEnvironmentCube(Z3D_Light& light);
    Z3D_Texture* captureLevels[5] = {};
    Z3D_Texture* captureDepth = nullptr;
    // The apply passes: nothing while the light has no valid cube.
    void DrawSphericEnvLight(Z3D_Light& light);
    void DrawBoxEnvLight(Z3D_Light& light);
    void DrawInfiniEnvLight(Z3D_Light& light);
    // The cube at stage 1 (its own sampler, or a preset), then the
    // light's technique over the rectangle where the stencil is marked.
    static constexpr uint32_t kOwnSampler = 0xFFFFFFFFu;
    void DrawEnvironmentRect(Z3D_Light& light, uint8_t technique, const Z3D_LightRect& rect, uint32_t cubeSampler);
    Z3D_Light* captureLights[10] = {};
    uint16_t captureLightCount = 0;

    // A light flag: drawn without specular.
    static constexpr uint32_t NoSpecular = 0x80000;
    enum LightTechnique : uint32_t {
        TechOmni, TechSpot, TechBoxDir, TechSun, TechSunStencil, TechSunStencilShadow, TechSphericEnv, TechBoxEnv,
        TechInfiniEnv, TechInitAmbient, LightTechniqueCount
    };
    enum LightDefine : uint32_t { DefFakeHdr, DefToneMap, DefSpecular, DefEmitShadows, LightDefineCount };
    enum AoTechnique : uint32_t {
        TechPosFromZ, TechOcclusion16, TechOcclBlur, TechAmbientApply, TechOcclEdge, TechOcclStencil, TechOcclCopy,
        AoTechniqueCount
    };
    uint8_t lightEffect = 255;
    uint8_t lightTechniques[LightTechniqueCount] = {143, 143, 143, 143, 143, 143, 143, 143, 143, 143};
    uint64_t lightDefineMasks[LightDefineCount] = {};
    uint8_t aoEffect = 255;
    uint8_t aoTechniques[AoTechniqueCount] = {143, 143, 143, 143, 143, 143, 143};
    uint8_t envEffect = 255;
    uint8_t envTechniques[4] = {143, 143, 143, 143};
    // The per-view light defines the light passes start from.
    uint64_t lightDefines = 0;
    Z3D_LightVolume lightVolumes[Z3D_VolumeCount];
    // The view's environment lights, drawn before the others.
    Z3D_Light* envLights[10] = {};
    uint16_t envLightCount = 0;

private:
    void GiveBack(Z3D_Texture** slot);
    void Trace(Z3D_FrameStep step, uint32_t slot = 0) {
        if (trace) trace(traceUser, step, slot);
    }
};

// The texels (0x00RRGGBB, rows of four) of an ambient cube's six faces:
// each a convex mix of the colours of the axes its direction leans to.
void Z3D_AmbientCubeTexels(const float colours[6][3], uint32_t out[6][16]);
// The colours at the point from the cube lights among the visuals.
void Z3D_ComputeAmbientCube(Z3D_Visual* const* lights, uint32_t count, const mth::Vector3& point, float out[6][3]);
// Gives back a texture BuildAmbientCubeTexture made.
void Z3D_DestroyAmbientCubeTexture(Z3D_Texture* texture);

// The ambient occlusion's sample kernel: count offsets (x, y, 0, 0) from
// the engine's random table, merged down from five times as many, centred,
// ordered by y and each half by x.
void Z3D_BuildAoKernel(float (*table)[4], uint32_t count);
bool Z3D_CompareSampleY(const float* a, const float* b);
// A quarter of the side rounded up to a multiple of 16 (at least 1).
uint32_t Z3D_AoQuarterSize(uint32_t side);

// The view matrix of cube face 0-5 (+x, -x, +y, -y, +z, -z, Direct3D's
// orientation) seen from the position.
void Z3D_CubeFaceViewMatrix(uint32_t face, const mth::Vector3& position, mth::Matrix4& out);

// The one deferred renderer (null while none exists).
extern Z3D_DeferredRenderer* g_Z3D_DeferredRenderer;

// Made 16-byte aligned through the allocator service and set up; null when
// memory or its set-up fails.
Z3D_DeferredRenderer* Z3D_CreateDeferredRenderer();
void Z3D_DestroyDeferredRenderer(Z3D_DeferredRenderer* deferred);
