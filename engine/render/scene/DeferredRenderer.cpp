/*
 * Draws one view from culling to post-processing and owns the passes, the screen-sized targets and
 * the shadow maps it needs. RenderView is the backbone: it collects the visible objects, culls
 * each shadow slice, waits for the jobs, and then runs the passes in a fixed order, either through
 * a G-buffer or by forward lighting. The steps communicate through members such as
 * currentCollector, sun and lightingShadow, so they depend on that order. BeginView must come
 * first, since it clears the sun and prepares the passes. Targets are borrowed from a pool and go
 * back through GiveBack as soon as no later step reads them.
 */
#include "render/scene/DeferredRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Allocator.h"
#include "core/Job.h"
#include "render/device/Device.h"
#include "render/scene/Light.h"
#include "render/device/PacketDrawer.h"
#include "render/device/Packets.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/Renderer2D.h"
#include "render/device/ShaderData.h"
#include "render/visibility/VisibilityManager.h"
#include "render/scene/LightingPreset.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/SkinMatrixRing.h"
#include "render/materials/Visual.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostProcess.h"
#include "render/scene/DeferredLights.h"
#include "render/scene/ShadowMaps.h"
#include "render/scene/ShadowViews.h"
#include "render/scene/ScreenStringPass.h"
#include "render/scene/SkinModifier.h"
#include "render/visibility/ViewCull.h"
#include "render/device/WorldViewerInterface.h"

// The renderer made last. Callbacks without a captured object, such as those of FillWaterBlobs,
// find the renderer through it, so they must cope with null.
Z3D_DeferredRenderer* g_Z3D_DeferredRenderer = nullptr;

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
// Where the forward lit passes find the cloud layer: stage and first pixel register.
constexpr uint32_t kForwardCloudStage = 4, kForwardCloudRegister = 40;
constexpr uint32_t kFormatArgb = 0, kFormatHalf4 = 3, kFormatFloat = 4;

// What the first call of the run found: later shader data is not looked at
// again, and a renderer made anew copies these.
struct ShaderIds {
    bool done = false;
    // 255 and 143 mean that no id has been looked up; they remain if the fog effect is missing.
    uint8_t fogEffect = 255;
    uint8_t fogTechniques[Z3D_DeferredRenderer::FogTechniqueCount] = {143, 143, 143};
    uint64_t fogSunDefines = 0;
    uint8_t compositeTechnique = 143;
    uint64_t compositeDefines = 0;
    uint64_t shadowDefines[7] = {};
} g_shaderIds;

// Runs once for the process. The order of kShadow fixes the meaning of shadowDefines: entry 0 is
// the direct-sampling define that the light passes add for a light reading its map itself.
void LookUpShaders(ShaderIds& ids) {
    ids.done = true;
    static constexpr Z3D_GlobalDefine kShadow[7] = {Z3D_UseShadowForward, Z3D_SunShadow2Viewports,
                                                    Z3D_SunShadow3Viewports, Z3D_UseVsm, Z3D_SoftPcf,
                                                    Z3D_EnableCascadedViewportFade, Z3D_EnableFarShadowsFade};
    for (uint32_t i = 0; i < 7; ++i) ids.shadowDefines[i] = g_Z3D_GlobalDefines[kShadow[i]];
    ids.fogEffect = Z3D_FindEffect("core/fog.fx");
    // The shadow defines are already stored at this point, so a missing fog effect costs only the
    // fog ids.
    if (ids.fogEffect == kZ3D_EffectNotFound) return;
    ids.fogTechniques[Z3D_DeferredRenderer::FogHeight] = Z3D_FindTechnique(ids.fogEffect, "tech_FogSky");
    ids.fogTechniques[Z3D_DeferredRenderer::FogExponential] = Z3D_FindTechnique(ids.fogEffect, "tech_FogExp");
    ids.fogTechniques[Z3D_DeferredRenderer::FogLinear] = Z3D_FindTechnique(ids.fogEffect, "tech_FogLinear");
    ids.compositeTechnique = Z3D_FindTechnique(ids.fogEffect, "tech_TolmFog");
    ids.fogSunDefines = Z3D_ShaderDefine::Find(ids.fogEffect, "USE_FOG_SUN");
    ids.compositeDefines = Z3D_ShaderDefine::Find(ids.fogEffect, "FOG_WATER_Z");
}

// Targets of the size of the view being drawn (the output rectangle, or an
// off-screen view's target).
Z3D_Texture* ScreenTarget(const char* name, uint32_t format) {
    // Gives null without a pool, so callers must accept an empty slot. A view size of 0 becomes 1.
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r->targetPool) return nullptr;
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    return r->targetPool->Acquire(name, 0, w ? w : 1, h ? h : 1, format, 1, kTargetFlags, nullptr);
}

// The job barrier's completion event, waited for before the geometry.
constexpr uint32_t kViewJobsEvent = 7;

}  // namespace

// Chooses between the two halves of RenderView. Projects 1, 2 and 3 are lit forward, the others
// through the G-buffer.
bool Z3D_ForwardLightingMode() {
    const int32_t p = Z3D_GetRenderer()->projectId;
    return p == 1 || p == 2 || p == 3;
}

// Builds what lasts as long as the renderer. Ids and size-dependent targets come later, in
// SetupShaders and Setup.
Z3D_DeferredRenderer::Z3D_DeferredRenderer() {
    g_Z3D_DeferredRenderer = this;
    Z3D_CreateScenePasses(passes);
    CreateLightVolumeMeshes();
    CreateShaftMeshes();
    forwardLights.Register();
    postProcess = new Z3D_PostProcess;
    shadowMaps = new Z3D_ShadowMapManager;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    shadowMaps->Init(r ? r->projectId : -1, false);
    shadowMaps->drawUser = this;
    // The shadow map manager decides which maps to draw and calls back here for the drawing; the
    // renderer travels as the user pointer because the lambda captures nothing.
    shadowMaps->draw = [](void* user, Z3D_Light* light, Z3D_ShadowMap* map) {
        static_cast<Z3D_DeferredRenderer*>(user)->DrawShadowMap(light, map);
    };
}

Z3D_DeferredRenderer::~Z3D_DeferredRenderer() {
    DestroyLightVolumeMeshes();
    DestroyShaftMeshes();
    Z3D_DestroyScenePasses(passes);
    // Has to run before the post-process is deleted, because it also releases the post-process
    // targets.
    ReleaseSizeTargets();
    delete shadowMaps;
    shadowMaps = nullptr;
    delete envCubes;
    envCubes = nullptr;
    delete postProcess;
    postProcess = nullptr;
    for (Z3D_Texture*& t : defaultTextures) {
        Z3D_DestroySolidTexture(t);
        t = nullptr;
    }
    forwardLights.Unregister();
    // A newer renderer may have taken over the global pointer, and then it must stay.
    if (g_Z3D_DeferredRenderer == this) g_Z3D_DeferredRenderer = nullptr;
}

// Rebuilds the view's light lists from the collector and lets each light prepare itself for the
// view. The lists hold plain pointers that the collector's visuals must outlive.
void Z3D_DeferredRenderer::AttachLights(Z3D_VisualCollector& s) {
    activeLights.clear();
    shadowLights.clear();
    Z3D_Visual* const* items = s.Items(Z3D_VisualCollector::L13);
    for (uint32_t i = 0; i < s.Count(Z3D_VisualCollector::L13); ++i) {
        auto* l = dynamic_cast<Z3D_Light*>(items[i]);
        if (l == nullptr) continue;
        l->Render(Z3D_GetRenderer()->viewIndex, nullptr);
        activeLights.push_back(l);
        if (l->record.flags & Z3D_Light::FlagCastsShadows) shadowLights.push_back(l);
    }
    // forwardLights is given the vector's own storage, so activeLights must not grow or shrink
    // until the next call has replaced this pointer.
    forwardLights.activeLights = activeLights.data();
    forwardLights.activeCount = static_cast<uint32_t>(activeLights.size());
    // Copied last, after the Render call of each light has run.
    forwardLights.sun = sun;
}

// Makes what the renderer cannot work without and reports whether it succeeded; the factory
// destroys the renderer on false. Calling it again makes only what is absent.
bool Z3D_DeferredRenderer::Setup() {
    if (!defaultTextures[0]) defaultTextures[0] = Z3D_CreateSolidTexture(0xFF8080FFu);
    if (!defaultTextures[1]) defaultTextures[1] = Z3D_CreateSolidTexture(0x000000FFu);
    CreateSizeTargets();
    // Two slots in this range may stay empty; any other missing pass is a failure.
    for (uint32_t slot = Z3D_SlotGBuffer; slot <= Z3D_SlotForwardNormalZ; ++slot)
        if (slot != 24 && slot != Z3D_SlotMovieConverter && !passes[slot]) return false;
    return defaultTextures[0] && defaultTextures[1];
}

// Copies the cached ids into this renderer, so it can be called repeatedly at little cost.
void Z3D_DeferredRenderer::SetupShaders() {
    if (!g_shaderIds.done) LookUpShaders(g_shaderIds);
    fogEffect = g_shaderIds.fogEffect;
    for (uint32_t i = 0; i < FogTechniqueCount; ++i) fogTechniques[i] = g_shaderIds.fogTechniques[i];
    fogSunDefines = g_shaderIds.fogSunDefines;
    compositeTechnique = g_shaderIds.compositeTechnique;
    compositeDefines = g_shaderIds.compositeDefines;
    for (uint32_t i = 0; i < 7; ++i) shadowDefines[i] = g_shaderIds.shadowDefines[i];
    SetupLightingShaders();
}

// Turns both switches on together when the preset asks for automatic exposure, HDR is not
// forbidden and the project is lit through the G-buffer. DrawLights turns them into shader
// defines, and RenderView reads the bloom's luminance back when tone mapping is on.
void Z3D_DeferredRenderer::SetupHdr() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const bool on = (r->CurrentLightingPreset().fx.autoExposure & 1u) && !r->hdrForbidden && !Z3D_ForwardLightingMode();
    r->fakeHdrLuminance = r->toneMapOnTheFly = on;
}

void Z3D_DeferredRenderer::BeginView(uint32_t viewMode) {
    // Otherwise a view without a sun would go on using the one of the view before.
    sun = nullptr;
    PreparePasses();
    // Captures and mirrored views capture nothing themselves.
    captureSwitch = (viewMode & (0x40 | 0x08)) ? 0 : 1;
    if (postProcess) {
        // The post-process takes its parameters from the preset in force for this view; the fade
        // is copied out for other users.
        postProcess->SetParameters(Z3D_GetRenderer()->CurrentLightingPreset());
        screenElementFade = postProcess->parameters.screenElementFade;
    }
}

// Remembers the depth target of the context now in force, so it has to be called once the view's
// context is in place. The lighting takes its sample bits from it, and the low-resolution sun
// shadow marks its stencil.
void Z3D_DeferredRenderer::AfterViewContext() {
    const Z3D_RenderContext* c = Z3D_GetRenderer()->CurrentRenderContext();
    sceneDepthTarget = c ? c->depth : nullptr;
}

// Sets up a pass the first time it is met and runs its PerFrame step for each view.
void Z3D_DeferredRenderer::PreparePasses() {
    // The slots are visited in this order, not by number; slots without a pass are stepped over.
    static constexpr uint32_t kOrder[] = {8, 27, 26, 6, 7, 14, 13, 12, 11, 9, 15, 16, 10, Z3D_SlotInterface};
    for (uint32_t slot : kOrder) {
        Z3D_RenderPass* p = passes[slot];
        if (!p) continue;
        if (!p->setUpDone) p->Setup();
        p->PerFrame();
    }
}

// The slot and the list are chosen separately, so one pass can draw several lists: the
// transparency pass draws L7 and later L8. Without a pass or a current collector nothing is drawn.
void Z3D_DeferredRenderer::RunPass(uint32_t slot, uint32_t list) {
    Trace(Z3D_FrameStep::PassRun, slot);
    Z3D_RenderPass* p = slot < Z3D_PassSlotCount ? passes[slot] : nullptr;
    if (p && currentCollector) p->Render(currentCollector->Items(list), currentCollector->Count(list));
}

// Publishes the water list as a count and two plain callbacks. They receive the collector as user
// pointer, so the set must live as long as the callbacks may be called.
void Z3D_DeferredRenderer::FillWaterBlobs(Z3D_VisualCollector& set) {
    waterBlobs.count = set.Count(Z3D_VisualCollector::L22);
    waterBlobs.user = &set;
    // Lets the user ask beforehand whether the pass would draw anything from the list, with the
    // same slot and list as draw below.
    waterBlobs.wouldDraw = [](void* user) {
        const Z3D_VisualCollector* s = static_cast<const Z3D_VisualCollector*>(user);
        const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
        const Z3D_RenderPass* p = d ? d->passes[Z3D_SlotViewerWater] : nullptr;
        return p && p->HasVisuals(s->Items(Z3D_VisualCollector::L22), s->Count(Z3D_VisualCollector::L22));
    };
    waterBlobs.draw = [](void* user) {
        const Z3D_VisualCollector* s = static_cast<const Z3D_VisualCollector*>(user);
        const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
        if (Z3D_RenderPass* p = d ? d->passes[Z3D_SlotViewerWater] : nullptr)
            p->Render(s->Items(Z3D_VisualCollector::L22), s->Count(Z3D_VisualCollector::L22));
    };
}

// Draws the main collector; drawnView points to the description only while the view is being
// drawn.
void Z3D_DeferredRenderer::RenderView(Z3D_ViewDesc& v) {
    drawnView = &v;
    RenderView(mainCollector);
    drawnView = nullptr;
}

// Runs one view from start to end. Each context pushed here has to be popped again, because the
// captures and shadow slices push their own on the same stack.
void Z3D_DeferredRenderer::RenderView(Z3D_VisualCollector& s) {
    using B = Z3D_VisualCollector;
    using S = Z3D_FrameStep;
    Z3D_Renderer* r = Z3D_GetRenderer();
    const bool forward = Z3D_ForwardLightingMode();
    // An off-screen view draws straight into its own target: nothing would
    // resolve a multisampled picture into it.
    const bool msaa = r->msaaOn && !(r->viewMode & Z3D_Renderer::FlagOffscreen);
    Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
    const bool gameViewer = viewer && r->projectId == 1;
    // The depth of the stack on entry. The multisampled context is popped only while the stack is
    // deeper than this, so a caller's context is never taken away.
    const uint32_t depthAtStart = r->RenderContextDepth();
    ++r->sceneNesting;
    // RunPass and DrawLights read their lists from here.
    currentCollector = &s;

    Trace(S::Cull);
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    vm->CullView(0, s);
    // EyeSectors fills the array without being told its length, so the two sizes must match.
    static_assert(sizeof r->eyeSectors / sizeof r->eyeSectors[0] == Z3D_VisibilityManager_Interface::MaxEyeSectors);
    r->eyeSectorCount = vm->EyeSectors(r->eyeSectors);
    // The viewer receives the collector before the lights are read from it and before it is
    // finished.
    if (gameViewer) viewer->AddSceneHook(s);
    AttachLights(s);
    // The skin rows the objects' preparation reserves are written through
    // the ring's lock until the view's jobs are done.
    if (g_Z3D_SkinMatrixRing) g_Z3D_SkinMatrixRing->Lock();
    // Prepared, batched and sorted for this view before a capture's view
    // changes the camera.
    Trace(S::SortBuckets);
    // Has to be set before Finish, as it also is for the shadow views; a far distance of 500 gives
    // 1000.
    s.SetTwiceFar(2.0f * r->screenFit.viewport.camera.farDistance);
    s.Finish();
    Trace(S::Captures);
    CaptureEnvironmentLights(s.Items(B::L13), s.Count(B::L13));
    // A capture's faces draw into its own depth buffer.
    if (!(r->viewMode & Z3D_ModeCapture)) {
        // Done after the captures, which may have drawn other scenes in between.
        SetSceneTarget(r->backBufferDepth);
        SetSceneDepth(r->backBufferDepth);
    }
    FillWaterBlobs(s);
    Trace(S::ShadowViews);
    // Culls the casters of each shadow slice now; RenderShadowMaps draws them later from the
    // records made here.
    RenderShadowViews();
    // No job is queued on the render thread yet: the barrier is reached at once.
    Trace(S::JobBarrier);
    JOB_GetWorkerPool().CompletionEvent(kViewJobsEvent).Set();
    if (r->toneMapOnTheFly && postProcess) {
        Trace(S::ToneMapRead);
        // Read before the lighting, which divides by the adapted luminance in its tone mapping
        // constants.
        if (auto* bloom = dynamic_cast<Z3D_PostEffectBloom*>(postProcess->effects[0])) bloom->ReadBackLuminance();
    }
    Trace(S::SceneHooksPre);
    Z3D_CallRenderHooks(s.List(B::L15), 0);
    Trace(S::WaitJobs);
    // The geometry below depends on the work of the jobs, so they must be finished before the
    // first pass; the skin rows are unlocked only after that.
    r->WaitJobs();
    r->WaitGpuFinish(false);
    Z3D_SkinWaitJobs();
    if (g_Z3D_SkinMatrixRing) g_Z3D_SkinMatrixRing->Unlock();

    bool msaaPushed = false;
    if (msaa) {
        Trace(S::MsaaContext);
        SetSceneTarget(r->msaaDepth);
        // Redirects the scene to the multisampled colour and depth. msaaPushed records that this
        // context still has to be popped.
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, r->msaaColor, 0, 0);
        c->SetDepthTarget(r->msaaDepth);
        r->ApplyRenderContext();
        msaaPushed = true;
    }

    if (!forward) {
        // The deferred path: depth first, then the shadow maps, the G-buffer and finally the
        // lights, which read all three.
        RunPass(Z3D_SlotZPrepass, B::L1);
        Trace(S::SceneHooksPost);
        Z3D_CallRenderHooks(s.List(B::L15), 1);
        Trace(S::ShadowMaps);
        RenderShadowMaps();
        Trace(S::GBufferTargets);
        CreateGBufferTargets();
        // Only the colour targets change; the copy keeps the depth buffer the prepass has filled.
        // Both G-buffer passes write the same three targets.
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, normalPosition, 0, 0);
        c->SetColorTarget(1, lightParameters, 0, 0);
        c->SetColorTarget(2, albedoParameters, 0, 0);
        r->ApplyRenderContext();
        RunPass(Z3D_SlotGBuffer, B::L3);
        RunPass(Z3D_SlotSecondGBuffer, B::L5);
        r->PopRenderContext();
        Trace(S::GBufferEnd);
        // The G-buffer targets must not stay bound while they are read.
        c = r->PushRenderContextCopy();
        c->SetColorTarget(0, nullptr, 0, 0);
        r->ApplyRenderContextFlags(true, true);
        r->PopRenderContext();
        if (gameViewer) RenderViewerBlobs(*viewer);
        RunPass(Z3D_SlotTextureProjection, B::L18);
        Trace(S::DrawLights);
        DrawLights();
    } else {
        if (msaa) {
            // L1 is the list of the forward depth pass; when it is empty, the multisampled colour
            // is cleared here.
            if (s.Empty(B::L1)) {
                Trace(S::MsaaClear);
                const uint32_t black[4] = {};
                if (g_Z3DDevice) g_Z3DDevice->Clear(1, black, 1.0f, 0);
            }
            Trace(S::SunLightingShadow);
            // The sun's shadow term is drawn at one of two places: here before the depth pass when
            // multisampling, otherwise after it. The shadow maps must be drawn first in both
            // cases.
            RenderShadowMaps();
            DrawSunLightingShadow();
        }
        RunPass(Z3D_SlotForwardZ, B::L1);
        Trace(S::SceneHooksPost);
        Z3D_CallRenderHooks(s.List(B::L15), 1);
        // No G-buffer: the blobs follow the opaque depth pass.
        if (gameViewer) RenderViewerBlobs(*viewer);
        if (!msaa) {
            Trace(S::SunLightingShadow);
            RenderShadowMaps();
            DrawSunLightingShadow();
        }
    }

    if (gameViewer) {
        Trace(S::ViewerBuckets);
        viewer->DrawLitBuckets();
        viewer->SetFogConstants(false);
    }
    RunPass(Z3D_SlotOpaqueAfterLighting, B::L4);
    // The deferred path has already run this pass, before its lights; forward views run it once
    // the opaque objects are lit.
    if (forward) RunPass(Z3D_SlotTextureProjection, B::L18);
    if (viewer && !s.Empty(B::L15)) {
        Trace(S::ViewerSceneStep);
        viewer->SceneStep((viewer->SimulatorFlags() & Z3D_WorldViewerInterface::FlagSceneStepZero) ? 0 : 5);
    }
    RunPass(Z3D_SlotAfterLighting, B::L6);
    Trace(S::EndLitStage);
    // From here on the light and albedo parameters of the G-buffer are gone; normalPosition stays
    // until the view ends.
    EndLitStage();
    RunPass(Z3D_SlotPostLit, B::L11);
    Trace(S::MovieConvert);
    const bool captureOrMirror = (r->viewMode & (Z3D_ModeCapture | Z3D_ModeMirrored)) != 0;
    if (!captureOrMirror) RunPass(Z3D_SlotInterface, B::L25);
    Trace(S::ScreenElements);
    if (msaa) {
        Trace(S::ResolveDepth);
        // Depth is resolved before LinearizeDepth and the transparent objects, which need a
        // single-sampled buffer; the colour stays multisampled until those objects are drawn.
        r->ResolveMsaa(false, true);
        SetSceneDepth(r->backBufferDepth);
        BindGBufferNormalPosition(7);
    }
    // The opaque scene's depth is complete here: what comes after (soft
    // edges, water, the post-process) reads it as view depth. A capture's
    // depth is its own buffer, not the back buffer's.
    if (!(r->viewMode & Z3D_ModeCapture)) r->LinearizeDepth();
    if (gameViewer) {
        Trace(S::ViewerAfterOpaque);
        viewer->AfterOpaque();
        if (!(r->viewMode & Z3D_ModeCapture)) viewer->DrawDecals();
        viewer->RenderSoftGroundComposite();
    }
    RunPass(Z3D_SlotTransparency, B::L7);
    const bool captureOrOffscreen = (r->viewMode & (Z3D_ModeCapture | Z3D_Renderer::FlagOffscreen)) != 0;
    // The copy is made only if the collector's combined flags contain the bit that asks for it. It
    // shows the scene after L7 and serves the L8 list.
    const bool copy = !captureOrOffscreen && (s.flagsUnion & 0x40000);
    if (copy) {
        Trace(S::CopyBackBuffer);
        r->CreateBackBufferCopy();
    }
    if (!captureOrOffscreen) {
        RunPass(Z3D_SlotTransparency, B::L8);
        if (msaa) {
            Trace(S::ResolveColour);
            // The multisampled context goes before the colour is resolved, and the flag is cleared
            // so that the pop near the end does not repeat it.
            if (msaaPushed && r->RenderContextDepth() > depthAtStart) r->PopRenderContext();
            msaaPushed = false;
            r->ResolveMsaa(true, r->projectId != 1);
            SetSceneTarget(r->backBufferDepth);
        }
        if (copy) {
            Trace(S::ReleaseBackBufferCopy);
            // The L8 objects were the last to read the copy.
            r->ReleaseBackBufferCopy();
        }
        if (viewer && (viewer->presetFlags & 0x80)) {
            Trace(S::ViewerLate);
            viewer->DrawLateBucket();
        }
        // Captures and off-screen views never reach this, so they end without post-processing.
        RunPostProcess();
    }
    // The outline kinds: L24 in this game, L19 where the project routes them there.
    RunPass(Z3D_SlotOutline, r->projectId == 2 ? B::L19 : B::L24);
    if (!captureOrMirror) Trace(S::InterfaceOverlay);
    // The texts that follow objects go in with the scene's camera and depth,
    // those of the debug groups in the layer of their own; the screen ones
    // wait for the end of the frame.
    const uint32_t worldQuads = str::STR_DrawScreenStrings(*r, false, false);
    const uint32_t debugQuads = str::STR_DrawScreenStrings(*r, false, true);
    if (worldQuads + debugQuads > 0 && r->Renderer2D()) {
        r->Renderer2D()->Flush(false, false, true);
        r->Renderer2D()->Reset();
    }
    // A capture or off-screen view drawn multisampled keeps no context of its own.
    if (msaaPushed && r->RenderContextDepth() > depthAtStart) r->PopRenderContext();
    // Called whatever path the view took, after the multisampled context is gone.
    r->EditRenderContext();
    if (viewer && viewer->debugView) {
        Trace(S::DebugOverlay);
        viewer->DrawDebugOverlay();
    }
    // The simulation profiler's picture ends the game's main view only.
    const bool mainView = !(r->viewMode & (Z3D_ModeCapture | Z3D_ModeMirrored | Z3D_Renderer::FlagOffscreen));
    if (gameViewer && mainView && viewer->profilerDisplay) {
        Trace(S::ProfilerOverlay);
        viewer->DrawProfilerOverlay();
    }
    ReleaseShaftTargets();
    --r->sceneNesting;
}

// Shared by both paths: the deferred one calls it after the G-buffer, the forward one after its
// depth pass. The fog constants are set again behind the blobs.
void Z3D_DeferredRenderer::RenderViewerBlobs(Z3D_WorldViewerInterface& viewer) {
    viewer.RenderLavaBlobs();
    viewer.RenderSoftGroundBlobs();
    viewer.SetFogConstants(false);
}

// Returns the targets that only the lighting reads and draws the fog. normalPosition is kept
// because RenderView still binds it for the steps that follow.
void Z3D_DeferredRenderer::EndLitStage() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    GiveBack(&lightParameters);
    GiveBack(&albedoParameters);
    // With a directly sampled sun the shadow target is not given back here.
    const bool sunKeeps = sun && (sun->record.flags & Z3D_Light::FlagSunDirectShadow);
    const bool fogOn = (r->fog.flags & 1) != 0;
    if (r->projectId == 1) {
        // In project 1 the fog also needs bit 8 and runs while the shadow term is still held; the
        // other projects return the term before the fog.
        if (fogOn && (r->fog.flags & 8)) {
            Trace(Z3D_FrameStep::Fog);
            r->DrawFogPass(this);
        }
        if (!sunKeeps) GiveBack(&lightingShadow);
    } else {
        if (!sunKeeps) GiveBack(&lightingShadow);
        if (fogOn) {
            Trace(Z3D_FrameStep::Fog);
            r->DrawFogPass(this);
        }
    }
    r->currentPass = r->defaultPass;
}

// Takes the preset current at this moment, not the one BeginView saw.
void Z3D_DeferredRenderer::RunPostProcess() {
    Trace(Z3D_FrameStep::PostProcess);
    if (postProcess) postProcess->Run(Z3D_GetRenderer()->CurrentLightingPreset());
}

// Stores in viewRays what the lighting's vertex constants need. A view rectangle without width or
// height is replaced by the whole target: 1280 x 720 with an empty rectangle is treated as (0, 0,
// 1280, 720).
void Z3D_DeferredRenderer::ComputeViewRayConstants() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    const int32_t* v = r->screenFit.viewRect;
    const bool rect = v[2] > 0 && v[3] > 0;
    Z3D_ComputeViewRayConstants(float(w ? w : 1), float(h ? h : 1), rect ? float(v[0]) : 0.0f, rect ? float(v[1]) : 0.0f,
                                rect ? float(v[2]) : float(w ? w : 1), rect ? float(v[3]) : float(h ? h : 1),
                                r->projection, viewRays);
}

// Binds the texture without the checks of BindGBufferNormalPosition, so the stage is emptied or
// kept according to what the slot holds.
void Z3D_DeferredRenderer::BindGBufferPosition(uint32_t samplerPreset) {
    Z3D_GetRenderer()->BindTexture(15, normalPosition, samplerPreset);
}

void Z3D_DeferredRenderer::BindGBufferLightParam(uint32_t samplerPreset) {
    Z3D_GetRenderer()->BindTexture(13, lightParameters, samplerPreset);
}

void Z3D_DeferredRenderer::EndViewContexts() {
    if (postProcess) postProcess->PopFinalContext();
}

// normalPosition is the last G-buffer target to go back, because steps after the lighting still
// read it.
void Z3D_DeferredRenderer::EndView() { ReleaseFrameTargets(); }

// Empties the slot in any case, even without a pool, so a second call on the same slot does
// nothing and the Create functions see that a new target is needed.
void Z3D_DeferredRenderer::GiveBack(Z3D_Texture** slot) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (*slot && r->targetPool) r->targetPool->GiveBack(slot);
    *slot = nullptr;
}

void Z3D_DeferredRenderer::ReleaseSizeTargets() {
    // The pool is emptied next: nothing may keep pointing into it.
    for (Z3D_Texture** t : {&normalPosition, &lightParameters, &albedoParameters, &linearDepth, &lightingShadow,
                            &shadowDepthStencil, &aoResult, &shaftColor, &shaftDepth, &shaftReducedDepth})
        GiveBack(t);
    // These two only point at depth buffers held elsewhere, so they are cleared and not given
    // back.
    sceneDepthTarget = sceneDepth = nullptr;
    ReleaseEnvironmentCubes();
    if (postProcess) postProcess->ReleaseTargets();
}

// The linear depth is the one screen-sized target kept across views; it is acquired again only
// after its slot was emptied.
void Z3D_DeferredRenderer::CreateSizeTargets() {
    if (!linearDepth) linearDepth = ScreenTarget("engine/RenderTargetID_LinearZ", kFormatFloat);
}

// Renews an existing G-buffer, for instance with other formats. All three slots are emptied first,
// since CreateGBufferTargets leaves a filled slot alone.
void Z3D_DeferredRenderer::RecreateGBuffer() {
    if (!normalPosition) return;
    for (Z3D_Texture** t : {&normalPosition, &lightParameters, &albedoParameters}) GiveBack(t);
    CreateGBufferTargets();
}

void Z3D_DeferredRenderer::CreateGBufferTargets() {
    // The three targets are drawn together. A device that cannot mix bit depths needs the wider
    // format of normalPosition for the two parameter targets as well.
    const uint32_t parameters = Z3D_GetRenderer()->independentBitDepths ? kFormatArgb : kFormatHalf4;
    if (!normalPosition) normalPosition = ScreenTarget("engine/RenderTargetID_GBufferNormalPosition", kFormatHalf4);
    if (!lightParameters) lightParameters = ScreenTarget("engine/RenderTargetID_GBufferLightParam", parameters);
    if (!albedoParameters) albedoParameters = ScreenTarget("engine/RenderTargetID_GBufferAlbedoParam", parameters);
}

void Z3D_DeferredRenderer::ReleaseFrameTargets() { GiveBack(&normalPosition); }

// Does nothing when the G-buffer is absent or the renderer is disabled, so it can be called on the
// forward path too.
void Z3D_DeferredRenderer::BindGBufferNormalPosition(uint32_t samplerPreset) {
    if (normalPosition && !(flags & Disabled)) Z3D_GetRenderer()->BindTexture(15, normalPosition, samplerPreset);
}

// Changing the scene depth also binds the normal and position texture anew, so stage 15 matches
// it.
void Z3D_DeferredRenderer::SetSceneDepth(Z3D_Texture* depth) {
    sceneDepth = depth;
    BindGBufferNormalPosition(0);
}

// Gives the shadow-casting lights their maps and culls the casters for each slice. It also stores
// the view matrix and its inverse, which the shadow filters use later in the view.
void Z3D_DeferredRenderer::RenderShadowViews() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    viewMatrix = r->view;
    cameraMatrix = MTH_Matrix4InvertOrtho(viewMatrix);
    // The records are handed out from the start again for each view, so an index stored in a slice
    // holds for this view only.
    subCollectorsUsed = 0;
    currentSubCollector = nullptr;
    if (!shadowMaps) return;
    shadowMaps->AssignMaps(shadowLights.data(), uint32_t(shadowLights.size()), cameraMatrix.Translation());
    // Fits the map's projection first, because the slice matrices used for the culling are derived
    // from it.
    auto prepare = [this](Z3D_ShadowMap* m) {
        if (!m) return;
        m->flags &= ~Z3D_ShadowMap::Prepared;
        m->PrepareProjection();
        CullShadowSlices(m);
    };
    for (Z3D_Light* l : shadowLights) {
        const uint8_t k = l->lightKind;
        if (k == Z3D_LightSun) {
            // A sun without parameters or cascades has nothing to draw.
            const auto* block = l->Params<Z3D_LightSunParams>();
            if (!block || block->cascadeCount == 0) continue;
        } else if (k != Z3D_LightSpot && k != Z3D_LightBoxDir) {
            continue;
        }
        Z3D_ShadowMap* perFrame = Z3D_ShadowMapManager::SlotMap(l, Z3D_ShadowMapManager::PerFrame);
        Z3D_ShadowMap* cached = Z3D_ShadowMapManager::SlotMap(l, Z3D_ShadowMapManager::Cached);
        // Mode 0 refreshes both maps in each view. Mode 1 prefers the cached map and prepares it
        // only when it was newly assigned, so an unchanged one is reused. Mode 2 uses the
        // per-frame map alone.
        switch (l->shadowMode) {
            case 0:
                prepare(perFrame);
                prepare(cached);
                break;
            case 1: {
                Z3D_ShadowMap* m = cached ? cached : perFrame;
                if (m && (m->flags & Z3D_ShadowMap::NewlyAssigned)) prepare(m);
                break;
            }
            case 2: prepare(perFrame); break;
            default: break;
        }
    }
}

// The manager goes through the lights and comes back through the callback to DrawShadowMap for the
// maps it wants drawn.
void Z3D_DeferredRenderer::RenderShadowMaps() {
    if (shadowMaps) shadowMaps->RenderLightMaps(shadowLights.data(), uint32_t(shadowLights.size()));
}

// Draws the casters of each slice into the map, using the records that CullShadowSlices left in
// the slices, and then blurs a variance map.
void Z3D_DeferredRenderer::DrawShadowMap(Z3D_Light* light, Z3D_ShadowMap* map) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    auto* pass = static_cast<Z3D_ShadowMapPass*>(passes[Z3D_SlotShadowMap]);
    // A map may keep a second depth texture with the static casters alone; the flag selects which
    // of the two is drawn.
    Z3D_Texture* depth = (map->flags & Z3D_ShadowMap::DrawStatic) ? map->staticDepth : map->depth;
    if (!pass || !depth || !shadowMaps) return;
    // The smaller of both counts, so a slice that was asked for but not allocated is not read.
    const uint32_t n = std::min(map->SliceCount(), map->AllocatedSlices());
    for (uint32_t i = 0; i < n; ++i) {
        if (map->cascadeSkip[i] && map->Type() == Z3D_ShadowMap::SunType) continue;
        Z3D_ShadowSlice& slice = map->slices[i];
        mth::Matrix4 projection, view;
        // Also fills pass->k with this slice's values, which DrawShadowCasters copies as depth
        // biases, so it must run before the casters are drawn.
        Z3D_ComputeSliceMatrices(projection, view, *map, slice, pass->depthTextures, pass->k);
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, shadowMaps->GetSecondaryTarget(map->Type()), 0, 0);
        c->SetDepthTarget(depth);
        if (!(map->flags & Z3D_ShadowMap::SquareSun))
            c->SetViewport(int32_t(slice.viewport[0]), int32_t(slice.viewport[1]), int32_t(slice.viewport[2]),
                           int32_t(slice.viewport[3]), 0.0f, 1.0f);
        c->SetProjection(projection, projection);
        c->SetView(view);
        r->ApplyRenderContext();
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        // White and a depth of 1 mean that nothing stands in the light's way. The colour is
        // cleared only for a map that has a colour output.
        if (g_Z3DDevice) g_Z3DDevice->Clear(0x30 | ((map->flags & Z3D_ShadowMap::ColourOutput) ? 1u : 0u), white,
                                            1.0f, 0);
        // A record index from another view, or none when the records ran out: no casters.
        if (slice.viewRecord >= 0 && uint32_t(slice.viewRecord) < subCollectorsUsed) {
            currentSubCollector = &subCollectors[slice.viewRecord];
            DrawShadowCasters(light, map);
        }
        r->PopRenderContext();
        // A SquareSun map is blurred slice by slice, after the context is popped. Other variance
        // maps are blurred once behind the loop, when all their slices are drawn.
        if ((map->flags & Z3D_ShadowMap::HasVariance) && (map->flags & Z3D_ShadowMap::SquareSun)) map->BlurVsm(i);
    }
    if ((map->flags & Z3D_ShadowMap::HasVariance) && !(map->flags & Z3D_ShadowMap::SquareSun)) map->BlurVsm(0);
    // The smaller levels are made from the blurred picture, so this comes after either kind of
    // blur.
    if (map->flags & Z3D_ShadowMap::HasVariance) map->GenerateVsmMips();
    // The pops above only change the stack; this puts the outer targets back on the device.
    r->ApplyRenderContext();
}

// Gives each slice of the map a record and culls the casters into it; returns how many slices were
// culled.
uint32_t Z3D_DeferredRenderer::CullShadowSlices(Z3D_ShadowMap* map) {
    auto* pass = static_cast<Z3D_ShadowMapPass*>(passes[Z3D_SlotShadowMap]);
    if (!map || !pass) return 0;
    const uint32_t n = std::min(map->SliceCount(), map->AllocatedSlices());
    // All or nothing: with two records left, a map of four slices gets none, so that it is not
    // drawn with part of its casters.
    if (subCollectorsUsed + n > SubCollectorCount) {
        // Not culled in this view: indices left from an earlier one must not be used.
        map->InvalidateSlices();
        return 0;
    }
    Z3D_Renderer* r = Z3D_GetRenderer();
    uint32_t culled = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A skipped cascade uses up no record, and DrawShadowMap passes over it by the same test.
        if (map->Type() == Z3D_ShadowMap::SunType && map->cascadeSkip[i]) continue;
        Z3D_ShadowSlice& slice = map->slices[i];
        mth::Matrix4 projection, view;
        // A local array, unlike in DrawShadowMap: the biases are not needed for culling.
        float k[12];
        Z3D_ComputeSliceMatrices(projection, view, *map, slice, pass->depthTextures, k);
        // The culling reads the camera from the current context, so the slice's viewport and
        // matrices are put in force around it and removed afterwards.
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetViewport(int32_t(slice.viewport[0]), int32_t(slice.viewport[1]), int32_t(slice.viewport[2]),
                       int32_t(slice.viewport[3]), 0.0f, 1.0f);
        c->SetProjection(projection, projection);
        c->SetView(view);
        r->ApplyRenderContext();
        Z3D_VisualSubCollector& record = subCollectors[subCollectorsUsed];
        currentSubCollector = &record;
        CullShadowView(record, map, i);
        // Links the slice to its record; DrawShadowMap accepts the index only if it is below
        // subCollectorsUsed.
        slice.viewRecord = int32_t(subCollectorsUsed++);
        ++culled;
        r->PopRenderContext();
        r->ApplyRenderContext();
    }
    return culled;
}

// Culls with settings of its own and restores the shared visibility manager before returning, or
// the next camera view would be culled like a shadow.
void Z3D_DeferredRenderer::CullShadowView(Z3D_VisualSubCollector& record, Z3D_ShadowMap* map, uint32_t slice) {
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    vm->PushFlags(0, 17);
    // The extra settings exist only in this implementation; any other manager culls with the plain
    // frustum.
    auto* full = dynamic_cast<Z3D_VisibilityManager*>(vm);
    // Casters whose view distance falls short of the slice's far-culling
    // distance are left out of it.
    if (full && slice < map->AllocatedSlices()) full->cull.keyThreshold = map->slices[slice].farCulling;
    // The sun's cascades cull with their own volume instead of the slice's frustum.
    Z3D_ClipVolume volume;
    if (full && map->cullingVolumes && slice < Z3D_ShadowMap::MaxCascades) {
        Z3D_SunCullingVolume& v = map->cullingVolumes[slice];
        // Fewer than three points enclose nothing, so such a volume is ignored and the slice's
        // frustum is used.
        if (v.pointCount >= 3) {
            volume = {v.planeCount, v.firstSidePlane, v.pointCount, v.points, v.planes};
            // Points to a local variable, so it must be reset to null before this function
            // returns.
            full->cull.overrideClip = &volume;
        }
    }
    vm->CullView(0, record);
    if (full) {
        full->cull.overrideClip = nullptr;
        full->cull.keyThreshold = 0.0f;
    }
    vm->PopFlags();
    // Casters outside the view's own lists have no packets for this frame yet.
    record.list.twiceFar = 2.0f * Z3D_GetRenderer()->screenFit.viewport.camera.farDistance;
    record.Finish();
}

// Draws the current record's casters with the shadow pass and then puts the previous pass back.
// The caller sets currentSubCollector and the targets.
void Z3D_DeferredRenderer::DrawShadowCasters(Z3D_Light* light, Z3D_ShadowMap* map) {
    auto* pass = static_cast<Z3D_ShadowMapPass*>(passes[Z3D_SlotShadowMap]);
    if (!pass || !pass->packet || !currentSubCollector) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_RenderPass* saved = r->currentPass;
    pass->colourOutput = (map->flags & Z3D_ShadowMap::ColourOutput) ? 1 : 0;
    r->currentPass = pass;
    pass->Begin();
    // The slice's depth biases for the casters' shadow shaders.
    std::memcpy(pass->packet->shadowBias, pass->k, 4 * sizeof(float));
    Z3D_PacketDrawer* drawer = Z3D_GetPacketDrawer();
    const Z3D_RenderList& casters = currentSubCollector->list;
    // A map kept across frames holds the static casters (first mode byte
    // below 2); a map drawn over such a copy adds only the moving ones.
    const bool staticOnly = (map->flags & Z3D_ShadowMap::HasStatic) || (light && light->shadowMode == 1);
    // Only a map started from a stored static picture skips the static casters; a map that is
    // neither static nor seeded draws both kinds. First mode bytes 0 and 1 count as static, 2 and
    // above as moving.
    const bool movingOnly = !staticOnly && map->seed;
    for (uint32_t i = 0; i < casters.Count(); ++i) {
        Z3D_Visual* v = casters[i];
        if (!v) continue;
        if ((staticOnly && v->modes[0] >= 2) || (movingOnly && v->modes[0] <= 1)) continue;
        // A visual without elements has no packets to hand over and draws itself through the pass.
        if (v->elementCount == 0) {
            v->DrawWithoutElements(pass);
            continue;
        }
        for (uint32_t e = 0; e < v->elementCount; ++e)
            if (auto* mesh = static_cast<Z3D_MeshPacket*>(v->GetElement(e))) drawer->DrawShadow(*pass->packet, mesh);
    }
    pass->End();
    r->currentPass = saved;
}

// Fills the twelve registers the sun filter reads: 0 to 2 the matrix, 3 and 4 the scales, 5 and 6
// the offsets, 7 the sun's constants, 8 and 9 the centres, 10 and 11 the sample offsets.
void Z3D_DeferredRenderer::SetupSunShadowFilter(const Z3D_ShadowMap& map, float block[12][4]) const {
    std::memset(block, 0, 12 * 4 * sizeof(float));
    mth::Matrix4 m;
    // From view space through the world into the light's space. It uses cameraMatrix, so
    // RenderShadowViews must have run for this view.
    mth::MTH_Matrix4Mul(m, cameraMatrix, map.lightView);
    // Stored as columns, so each coordinate is one dot product; the fourth is constant for an
    // affine matrix and is left out.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) block[i][j] = m.m[j][i];
    const uint32_t n = std::min(map.SliceCount(), map.AllocatedSlices());
    for (uint32_t c = 0; c < Z3D_ShadowMap::MaxCascades; ++c) {
        // Two cascades share a register: cascade 3 uses the last two components of registers 4, 6
        // and 9.
        float* scale = &block[3 + c / 2][(c % 2) * 2];
        float* offset = &block[5 + c / 2][(c % 2) * 2];
        float* centre = &block[8 + c / 2][(c % 2) * 2];
        if (c >= n) {
            // A cascade the sun lacks lies outside every point's reach.
            centre[0] = centre[1] = 10.0f;
            continue;
        }
        const Z3D_ShadowSlice& s = map.slices[c];
        scale[0] = s.lightToTextureScale[0];
        scale[1] = s.lightToTextureScale[1];
        offset[0] = s.lightToTextureOffset[0];
        offset[1] = s.lightToTextureOffset[1];
        centre[0] = s.negatedTextureOffset[0];
        centre[1] = s.negatedTextureOffset[1];
    }
    block[7][0] = map.sunConstants[0];
    block[7][1] = map.sunConstants[1];
    block[7][2] = map.sunConstants[2];
    block[7][3] = map.sunLevel;
    // One texel in texture units, 0.00098 for a side of 1024; an empty map gives 0 instead of
    // dividing by zero.
    const float tx = map.width ? 1.0f / float(map.width) : 0.0f, ty = map.height ? 1.0f / float(map.height) : 0.0f;
    const float offsets[8] = {2 * tx, 2 * ty, 0.5f * tx, 0.5f * ty, 0, 0, -tx, -ty};
    std::memcpy(block[10], offsets, sizeof offsets);
}

// Adds the sun's shadow bits to a shader key and binds what those shaders read. The bits are only
// added, so whatever the caller has set stays. Both keys share the basic bits, and the second also
// receives the filter's choices.
void Z3D_DeferredRenderer::AddForwardLightingDefines(uint64_t& first, uint64_t& second) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r) return;
    if (!(flags & Disabled) && sun && (sun->record.flags & Z3D_Light::FlagCastsShadows)) {
        const uint64_t d = g_Z3D_GlobalDefines[Z3D_UseSun] | g_Z3D_GlobalDefines[Z3D_UseSunShadow] |
                           g_Z3D_GlobalDefines[Z3D_UseShadowForward];
        first |= d;
        second |= d | SunShadowPixelDefines();
        BindForwardSunShadow();
    } else {
        // Without a sun shadow the stage still gets a texture; a white one leaves the surface
        // fully lit.
        r->BindTexture(12, r->whiteTexture, 1);
    }
}

void Z3D_DeferredRenderer::BindWorldMappedTexture(uint32_t stage, uint32_t firstRegister, uint32_t flags) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !g_Z3DDevice) return;
    const Z3D_LightingPreset& p = r->CurrentLightingPreset();
    // Without a texture in the preset neither the stage nor the registers are written.
    if (!p.worldMappedTexture) return;
    r->BindTexture(stage, p.worldMappedTexture, 6);
    // World units are 1.5 a cell; the grid's origin sits at -384 cells.
    const float perUnit = p.worldMappedScale / (512.0f * 1.5f);
    // The test is on the parameter, which hides the member named flags.
    const float half = (flags & WorldMappedHalfCell) ? 0.5f : 0.0f;
    // The first register scales a world position and the second shifts it: with placement 0, scale
    // 1 and no half cell, the world's origin lands at 384 / 512 = 0.75.
    const float c[2][4] = {{perUnit, perUnit, 0.0f, 0.0f},
                           {(384.0f - p.worldMappedPlacement[0] + half) * p.worldMappedScale / 512.0f,
                            (384.0f - p.worldMappedPlacement[1] + half) * p.worldMappedScale / 512.0f, 0.0f, 0.0f}};
    g_Z3DDevice->SetPixelShaderConstants(firstRegister, c[0], 2);
}

// Binds the sun's map and uploads the registers for forward lit shaders. Without a usable map it
// uploads neutral values to the same registers, so the shaders do not read those of an earlier
// view.
void Z3D_DeferredRenderer::BindForwardSunShadow() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    const uint32_t direct = Z3D_Light::FlagCastsShadows | Z3D_Light::FlagSunDirectShadow;
    Z3D_ShadowMap* map = nullptr;
    // Both bits must be set: the sun has to cast shadows and to sample its map directly.
    if (sun && (sun->record.flags & direct) == direct) {
        map = Z3D_ShadowMapManager::SlotMap(sun, Z3D_ShadowMapManager::PerFrame);
        // A map without a texture or slices is treated as no map.
        if (map && (!map->GetSampledTexture() || map->SliceCount() == 0)) map = nullptr;
    }
    float block[12][4] = {};
    float size[4] = {1, 1, 1, 1}, variance[4] = {1e-5f, 1, 0, 0};
    if (map) {
        SetupSunShadowFilter(*map, block);
        size[0] = float(map->width);
        size[1] = float(map->height);
        size[2] = map->width ? 1.0f / size[0] : 0.0f;
        size[3] = map->height ? 1.0f / size[1] : 0.0f;
        // The last two terms form a line that sends b to 0 and 1 to 1. For b = 0.2 they are 1.25
        // and -0.25, so values up to 0.2 end at 0 or below. The cap at 0.99 keeps the divisor from
        // reaching 0.
        const float b = std::min(sun->vsmLightBleedingScale, 0.99f);
        variance[0] = sun->vsmEpsilon;
        variance[1] = 1.0f / (1.0f - b);
        variance[2] = -b / (1.0f - b);
        r->BindTexture(12, map->GetSampledTexture(), 2);
    } else {
        // No map to read: every point lies outside the cascades and is lit.
        for (int c = 0; c < 4; ++c) block[8 + c / 2][(c % 2) * 2] = block[8 + c / 2][(c % 2) * 2 + 1] = 10.0f;
        // Stage 12 then holds the screen-sized term if one was drawn, or white, which shades
        // nothing.
        r->BindTexture(12, lightingShadow ? lightingShadow : r->whiteTexture, 1);
    }
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    float rays[4];
    Z3D_ComputeViewRayConstants(float(w), float(h), 0, 0, float(w), float(h), r->projection, rays);
    d->SetPixelShaderConstants(150, size, 1);
    d->SetPixelShaderConstants(151, variance, 1);
    d->SetPixelShaderConstants(152, rays, 1);
    d->SetPixelShaderConstants(158, block[0], 12);
    // The cloud layer's shade over the sun's share; a layer that is off
    // covers nothing (strength 0 over a white texture).
    if (!SetCloudConstants(kForwardCloudStage, kForwardCloudRegister, true, true, true)) {
        const float off[6][4] = {};
        r->BindTexture(kForwardCloudStage, r->whiteTexture, 6);
        d->SetPixelShaderConstants(kForwardCloudRegister, off[0], 6);
    }
}

// Both results are 0 unless the project is lit forward and the sun samples its map directly, the
// same pair of flags BindForwardSunShadow tests. The pixel bits contain the vertex bits.
void Z3D_DeferredRenderer::GetForwardSunShadowDefines(uint64_t& vertex, uint64_t& pixel) {
    vertex = pixel = 0;
    const uint32_t direct = Z3D_Light::FlagCastsShadows | Z3D_Light::FlagSunDirectShadow;
    if (!Z3D_ForwardLightingMode() || !sun || (sun->record.flags & direct) != direct) return;
    const uint64_t* g = g_Z3D_GlobalDefines;
    vertex = g[Z3D_UseShadowForward] | g[Z3D_UseSun] | g[Z3D_UseSunShadow];
    pixel = vertex | SunShadowPixelDefines();
}

// Turns the sun's flags and the state of its map into the defines of the shadow filter.
uint64_t Z3D_DeferredRenderer::SunShadowPixelDefines() {
    if (!sun) return 0;
    const uint64_t* g = g_Z3D_GlobalDefines;
    const uint32_t f = sun->record.flags;
    Z3D_ShadowMap* map = nullptr;
    // Has an effect beyond the answer: it marks the map as used in this frame, or asks for one if
    // the sun has none.
    GetShadowMap(const_cast<Z3D_Light*>(sun), &map);
    const uint32_t slices = map ? map->SliceCount() : 0;
    // Without a comparing depth fetch the shaders filter the taps themselves.
    const bool softPcf = !g_Z3DDevice || g_Z3DDevice->DepthCompareFilter() != 4;
    const uint64_t fades = ((f & 0x100000) ? g[Z3D_EnableCascadedViewportFade] : 0) |
                           ((f & 0x200000) ? g[Z3D_EnableFarShadowsFade] : 0);
    // Only two or three slices have a define of their own; any other count adds none.
    const uint64_t viewports = slices == 2 ? g[Z3D_SunShadow2Viewports] : slices == 3 ? g[Z3D_SunShadow3Viewports] : 0;
    // What the sun filter's binding adds, as for the screen term.
    uint64_t pixel = g[Z3D_UseShadowForward] | fades | viewports;
    if (map && (map->flags & Z3D_ShadowMap::HasVariance)) pixel |= g[Z3D_UseVsm];
    else if (softPcf) pixel |= g[Z3D_SoftPcf];
    // The light's own choice.
    if (f & Z3D_Light::FlagVsm) pixel |= g[Z3D_UseVsm];
    else if (softPcf) pixel |= g[Z3D_SoftPcf];
    return pixel;
}

// Prepares the sun's screen-sized shadow term for forward views. It needs the shadow maps drawn
// and viewMatrix set by RenderShadowViews.
void Z3D_DeferredRenderer::DrawSunLightingShadow() {
    // Cleared before the tests, so a map of an earlier view is not taken for this one's.
    forwardShadowTexture = nullptr;
    if (!sun || (sun->record.flags & Z3D_Light::FlagSunDirectShadow) || !(sun->record.flags & Z3D_Light::FlagCastsShadows))
        return;
    auto* light = const_cast<Z3D_Light*>(sun);
    // Acquired only when none is held; EndLitStage returns it.
    if (!lightingShadow) lightingShadow = ScreenTarget("engine/RenderTargetID_DS2LightingShadow", kFormatArgb);
    const float full[4] = {0, 0, 1, 1};
    MarkSunStencil(full, mth::MTH_MulVector3x3(SunDirection(), viewMatrix), light);
    PrepareShadow(light, full, false);
}

// Decides whether the sun's pixels are selected by the stencil, and records the answer in the
// light's flags for DrawShadowTerm and DrawSunLight. The direction is expected in view space.
void Z3D_DeferredRenderer::MarkSunStencil(const float rect[4], const mth::Vector3& direction, Z3D_Light* light) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!light) return;
    // The limit is the cosine of 45 degrees: (0, 0, -1) is marked, while (0.8, 0, -0.6) is not.
    if (!Z3D_ForwardLightingMode() && direction.z < -0.70710677f) {
        light->record.flags |= SunStencilMarked;
        r->DrawStencilRect(rect, true);
        // Kept across calls, so the shader is searched for on first use and not for each view.
        static uint8_t effect = 255, technique = 143;
        if (effect == 255) {
            effect = Z3D_FindEffect("lighting/deferredLight.fx");
            if (effect != kZ3D_EffectNotFound) technique = Z3D_FindTechnique(effect, "tech_SunStencil");
        }
        if (effect != kZ3D_EffectNotFound && technique != 143 && g_Z3DDevice) {
            r->SetDepthStencilState(0, 6);
            // The marking shader compares the G-buffer's contents with the direction uploaded
            // below, so the texture has to be bound for this draw.
            BindGBufferPosition(0);
            g_Z3DDevice->SetShaderKey(effect, technique, 0, 0);
            r->SetBlendState(20);
            const float d[4] = {direction.x, direction.y, direction.z, 1.0f};
            g_Z3DDevice->SetPixelShaderConstants(0, d, 1);
            r->DrawScreenRectUV(rect);
            r->SetBlendState(0);
            r->SetDepthStencilState(0, 0);
        }
        light->record.flags &= ~SunStencilShadow;
        return;
    }
    // Clears a mark left from an earlier view; DrawShadowTerm then tries the low-resolution way.
    light->record.flags &= ~SunStencilMarked;
    if (!Z3D_GetWorldViewer()) r->DrawStencilRectSecond(rect, true);
}

// Finds the map a light should be shaded with: the cached one first in mode 1, otherwise the
// per-frame one. True means that out holds a map.
bool Z3D_DeferredRenderer::GetShadowMap(Z3D_Light* light, Z3D_ShadowMap** out) {
    *out = nullptr;
    if (!light || !shadowMaps) return false;
    Z3D_ShadowMap* map = nullptr;
    if (light->shadowMode == 1) map = Z3D_ShadowMapManager::SlotMap(light, Z3D_ShadowMapManager::Cached);
    if (!map) map = Z3D_ShadowMapManager::SlotMap(light, Z3D_ShadowMapManager::PerFrame);
    if (map) {
        // Stamps the map with the current frame, which tells the manager that it is still in use.
        map->lastUsedFrame = shadowMaps->frame;
        *out = map;
        return true;
    }
    // The light has no map, so one is requested for it. The answer is still false, because nothing
    // has been drawn into that map yet.
    const uint32_t type = light->lightKind == Z3D_LightSun ? Z3D_ShadowMap::SunType : 2;
    if (Z3D_ShadowMap* asked = shadowMaps->AcquireMap(type, Z3D_ShadowMapManager::PerFrame, light))
        asked->lastUsedFrame = shadowMaps->frame;
    return false;
}

// Makes the light's shadow ready to be read, either as the map itself in forwardShadowTexture or
// as the filtered term in lightingShadow. On false the caller draws the light without a shadow.
bool Z3D_DeferredRenderer::PrepareShadow(Z3D_Light* light, const float rect[4], bool forward) {
    (void)rect;
    Z3D_ShadowMap* map = nullptr;
    if (!GetShadowMap(light, &map) || !map->GetSampledTexture() || map->SliceCount() == 0) {
        flags |= ShadowMapMissing;
        return false;
    }
    // The light's own flag overrides the argument, so a directly sampled map is never filtered
    // into the screen term.
    if (light->record.flags & Z3D_Light::FlagSunDirectShadow) {
        forwardShadowTexture = map->GetSampledTexture();
        forward = true;
    }
    if (!forward) DrawShadowTerm(light, map, rect);
    // Puts the caller's targets back in force after the draws of the shadow term.
    Z3D_GetRenderer()->ApplyRenderContextFlags(true, true);
    return true;
}

// A quarter of the side, rounded up to a multiple of 16: 1920 gives 480 and 1080 gives 270, then
// 272. Sides below 4 would give 0 and become 1.
uint32_t Z3D_SunMiniSide(uint32_t full) {
    const uint32_t side = (full / 4 + 15) & ~15u;
    return side ? side : 1;
}

// Filters the light's map into lightingShadow, one value for each pixel of the screen. The
// G-buffer supplies the positions, so it must be filled and no longer be a render target.
void Z3D_DeferredRenderer::DrawShadowTerm(Z3D_Light* light, Z3D_ShadowMap* map, const float rect[4]) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // The shaders are searched for on first use; 255 marks that this has not happened yet.
    if (filteringEffect == 255) {
        filteringEffect = Z3D_FindEffect("lighting/shadowFiltering.fx");
        if (filteringEffect != kZ3D_EffectNotFound) {
            sunFilterTechnique = Z3D_FindTechnique(filteringEffect, "tech_SunShadow_FilteringHigh");
            spotFilterTechniques[0] = Z3D_FindTechnique(filteringEffect, "tech_Shadow_FilteringHigh");
            spotFilterTechniques[1] = Z3D_FindTechnique(filteringEffect, "tech_Shadow_FilteringMediumDB");
            const char* names[3] = {"tech_SunLR_Edge", "tech_SunLR_Copy", "tech_SunLR_Stencil"};
            for (uint32_t i = 0; i < 3; ++i) lowResTechniques[i] = Z3D_FindTechnique(filteringEffect, names[i]);
            cloudTechnique = Z3D_FindTechnique(filteringEffect, "tech_Sun_Clouds");
        }
    }
    if (!d || !lightingShadow || !normalPosition || filteringEffect == kZ3D_EffectNotFound) return;
    const bool isSun = light && light->lightKind == Z3D_LightSun;
    float block[12][4];
    if (isSun) {
        // The sun needs twelve registers and the other lights five, both from register 158, so
        // each light overwrites the one before.
        SetupSunShadowFilter(*map, block);
        d->SetPixelShaderConstants(158, block[0], 12);
    } else {
        SetupSpotShadowFilter(*map, block);
        d->SetPixelShaderConstants(158, block[0], 5);
    }
    const float size[4] = {float(map->width), float(map->height), map->width ? 1.0f / float(map->width) : 0.0f,
                           map->height ? 1.0f / float(map->height) : 0.0f};
    d->SetPixelShaderConstants(150, size, 1);
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    float rays[4];
    // The rays cover the whole target here, without the view rectangle that
    // ComputeViewRayConstants takes into account.
    Z3D_ComputeViewRayConstants(float(w), float(h), 0, 0, float(w), float(h), r->projection, rays);
    d->SetVertexShaderConstants(158, rays, 1);
    d->SetCullMode(0);
    // Unless the sun's stencil was marked the whole screen is filtered at a
    // sixteenth of its pixels and only the shadow's edges at full size.
    const bool lowRes = isSun && !(light->record.flags & SunStencilMarked);
    const bool edgesOnly = lowRes && DrawSunShadowLowRes(map);
    // DrawSunShadowLowRes leaves its own context pushed when it returns true. Pushing one only in
    // the other case lets the single pop at the end fit both.
    if (!edgesOnly) {
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, lightingShadow, 0, 0);
        r->ApplyRenderContext();
    }
    if (isSun) DrawSunShadowTerm(map);
    else DrawSpotShadowTerm(map, rect);
    // Removes the restriction to the marked edges before the clouds are drawn over the term.
    r->SetDepthStencilState(0, 0);
    DrawCloudShadow(rect);
    if (edgesOnly && !(light->record.flags & SunStencilShadow) && !Z3D_GetWorldViewer()) {
        const float full[4] = {0, 0, 1, 1};
        r->DrawStencilRectSecond(full, true);
    }
    // The map may become a render target again, so it must not stay bound for reading.
    r->BindTexture(12, nullptr, 0);
    r->PopRenderContext();
    r->ApplyRenderContext();
}

// Binds the cloud layer's texture and uploads its placement. Returns false, with nothing bound or
// written, when the preset has the layer off or without an image.
bool Z3D_DeferredRenderer::SetCloudConstants(uint32_t stage, uint32_t firstRegister, bool worldMode, bool halfOffset,
                                             bool fineScale) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d) return false;
    const Z3D_LightingPreset& p = r->CurrentLightingPreset();
    if (!(p.overlayFlags & 1) || !p.overlayImage) return false;
    r->BindTexture(stage, Z3D_RegisteredPresetTexture(p.overlayImage), 6);
    float c[6][4] = {};
    std::memcpy(c[0], p.overlayVectorA, sizeof c[0]);
    const float* wrap = &p.overlayVectorB[2];
    // World mode writes six registers, the last four holding the transposed inverse view matrix,
    // which takes view positions to the world. The halfOffset and fineScale arguments play no part
    // in it.
    if (worldMode) {
        const float scroll[4] = {p.overlayScroll[0], p.overlayScroll[1], wrap[0] / 512.0f, wrap[1] / 512.0f};
        std::memcpy(c[1], scroll, sizeof c[1]);
        const mth::Matrix4& camera = r->inverseView;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) c[2 + row][col] = camera.m[col][row];
        d->SetPixelShaderConstants(firstRegister, c[0], 6);
        return true;
    }
    // The two-register form shifts by whole and half cells: a scroll of 0 with halfOffset gives
    // -384 + 0.5 + 0.25 = -383.25.
    const float o = halfOffset ? 0.5f : 0.0f, f = fineScale ? 1.0f / 512.0f : 1.5f;
    const float placed[4] = {p.overlayScroll[0] - 384.0f + o + 0.25f, p.overlayScroll[1] - 384.0f + o + 0.25f,
                             wrap[0] * f, wrap[1] * f};
    std::memcpy(c[1], placed, sizeof c[1]);
    d->SetPixelShaderConstants(firstRegister, c[0], 2);
    return true;
}

// Blends the cloud layer into the shadow term of the light being filtered, so the caller's context
// must still have lightingShadow as its target.
void Z3D_DeferredRenderer::DrawCloudShadow(const float rect[4]) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!g_Z3DDevice || cloudTechnique == 143 || cloudTechnique == kZ3D_TechniqueNotFound) return;
    const Z3D_LightingPreset& p = r->CurrentLightingPreset();
    // The same test as in SetCloudConstants, made first so that no state is changed for a layer
    // that is off.
    if (!(p.overlayFlags & 1) || !p.overlayImage) return;
    r->SetBlendState(32);
    if (Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer()) viewer->SetFogConstants(true);
    // Register 32 here, not the register 40 used by the forward lit shaders.
    SetCloudConstants(4, 32, true, true, true);
    BindGBufferPosition(0);
    g_Z3DDevice->SetShaderKey(filteringEffect, cloudTechnique, 0, 0);
    r->DrawScreenRectUV(rect);
    r->BindTexture(4, nullptr, 0);
    r->SetBlendState(0);
}

// Runs the sun filter over the whole screen. The caller's target and depth-stencil state decide
// where it writes, so it serves the small picture, the full one and the marked edges alike.
void Z3D_DeferredRenderer::DrawSunShadowTerm(Z3D_ShadowMap* map) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    BindGBufferPosition(0);
    r->BindTexture(12, map->GetSampledTexture(), 0);
    r->SetBlendState(0);
    g_Z3DDevice->SetShaderKey(filteringEffect, sunFilterTechnique, 0, 0);
    const float full[4] = {0, 0, 1, 1};
    r->DrawScreenRectUV(full);
}

// Fills five registers: a projective matrix from view space to the map's texture and the sample
// offsets. Returns whether the pass uses depth textures, the same condition by which
// DrawSpotShadowTerm picks its technique.
bool Z3D_DeferredRenderer::SetupSpotShadowFilter(Z3D_ShadowMap& map, float block[5][4]) const {
    std::memset(block, 0, 5 * 4 * sizeof(float));
    auto* pass = static_cast<Z3D_ShadowMapPass*>(passes[Z3D_SlotShadowMap]);
    const bool depthTextures = pass && pass->depthTextures;
    // The registers stay zero for a map without slices.
    if (!map.slices || map.AllocatedSlices() == 0) return depthTextures;
    Z3D_ShadowSlice& s = map.slices[0];
    mth::Matrix4 projection, view, toLight, m;
    float k[12];
    Z3D_ComputeSliceMatrices(projection, view, map, s, depthTextures, k);
    // View space to the world, then the light's clip space, then texture space. All four rows are
    // kept because the shader has to divide by w.
    mth::MTH_Matrix4Mul(toLight, cameraMatrix, s.viewProjection);
    mth::MTH_Matrix4Mul(m, toLight, s.textureMatrix);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block[i][j] = m.m[j][i];
    // The width serves both directions. For a side of 512 one texel is 0.00195, and the offsets
    // are multiples of it.
    const float t = map.width ? 1.0f / float(map.width) : 0.0f;
    const float high[4] = {2 * t, 0.5f * t, -1.5f * t, 0.5f * t}, medium[4] = {2 * t, 0, -t, 0};
    std::memcpy(block[4], depthTextures ? medium : high, sizeof high);
    return depthTextures;
}

// Fills the term inside the light's rectangle only; pixels outside keep what an earlier light
// left, which does no harm because the light is shaded within the same rectangle.
void Z3D_DeferredRenderer::DrawSpotShadowTerm(Z3D_ShadowMap* map, const float rect[4]) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    auto* pass = static_cast<Z3D_ShadowMapPass*>(passes[Z3D_SlotShadowMap]);
    const uint8_t technique = spotFilterTechniques[pass && pass->depthTextures ? 1 : 0];
    if (technique == 143 || technique == kZ3D_TechniqueNotFound) return;
    BindGBufferPosition(0);
    r->BindTexture(12, map->GetSampledTexture(), 0);
    r->SetBlendState(0);
    g_Z3DDevice->SetShaderKey(filteringEffect, technique, 0, 0);
    r->DrawScreenRectUV(rect);
}

// Filters the sun's shadow into a small picture, finds its edges, spreads it over the full target
// and marks the edges in the stencil, so that the costly filter can be limited to them. On false
// nothing has been pushed and the caller filters the whole screen.
bool Z3D_DeferredRenderer::DrawSunShadowLowRes(Z3D_ShadowMap* map) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    // All three techniques are needed, so one missing rules the method out before any target is
    // taken.
    for (uint8_t t : lowResTechniques)
        if (t == 143 || t == kZ3D_TechniqueNotFound) return false;
    if (!r->targetPool) return false;
    const uint32_t fullW = lightingShadow->width, fullH = lightingShadow->height;
    // For 1920 x 1080 the small picture is 480 x 272.
    const uint32_t w = Z3D_SunMiniSide(fullW), h = Z3D_SunMiniSide(fullH);
    Z3D_Texture* mini = r->targetPool->Acquire("engine/Sun mini shadow", 0, w, h, 0, 1, 0, nullptr);
    Z3D_Texture* marks = r->targetPool->Acquire("engine/Sun mini stencil", 0, w, h, 0, 1, 0, nullptr);
    if (!mini || !marks) {
        r->targetPool->GiveBack(&mini);
        r->targetPool->GiveBack(&marks);
        return false;
    }
    const float full[4] = {0, 0, 1, 1};
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, mini, 0, 0);
    // The small target has another size than the scene's, so the scene's other colour targets and
    // depth buffer are removed from this context.
    for (uint32_t i = 1; i < 3; ++i) c->SetColorTarget(i, nullptr, 0, 0);
    c->SetDepthTarget(nullptr);
    c->clipPlaneCount = 0;
    r->ApplyRenderContext();
    r->SetDepthStencilState(0, 0);
    DrawSunShadowTerm(map);
    r->PopRenderContext();
    // The mini term's edges.
    c = r->PushRenderContext();
    c->SetColorTarget(0, marks, 0, 0);
    r->ApplyRenderContext();
    r->BindTexture(0, mini, 0);
    // The size of one texel of the small picture and half of it, for sampling the neighbours.
    const float edgeSteps[4] = {1.0f / float(w), 1.0f / float(h), 0.5f / float(w), 0.5f / float(h)};
    d->SetVertexShaderConstants(150, edgeSteps, 1);
    d->SetShaderKey(filteringEffect, lowResTechniques[0], 0, 0);
    r->DrawScreenRectUV(full);
    r->PopRenderContext();
    // The mini term spread over the target, and the stencil marked along its edges.
    const bool viewer = Z3D_GetWorldViewer() != nullptr;
    // With a world viewer a depth-stencil buffer of the renderer's own takes the marks instead of
    // the scene's, and the depth-stencil modes differ to match.
    Z3D_Texture* depth = viewer ? shadowDepthStencil : sceneDepthTarget;
    const uint32_t copyMode = viewer ? 1 : 4, stencilMode = viewer ? 7 : 6;
    c = r->PushRenderContextCopy();
    c->SetColorTarget(0, lightingShadow, 0, 0);
    c->SetDepthTarget(depth);
    c->clipPlaneCount = 0;
    r->ApplyRenderContext();
    r->BindTexture(0, mini, 1);
    // The first pair still steps through the small picture, but the half pixel now belongs to the
    // full-size target.
    const float copySteps[4] = {1.0f / float(w), 1.0f / float(h), 0.5f / float(fullW ? fullW : 1),
                                0.5f / float(fullH ? fullH : 1)};
    d->SetVertexShaderConstants(150, copySteps, 1);
    r->SetDepthStencilState(0, copyMode);
    d->SetShaderKey(filteringEffect, lowResTechniques[1], 0, 0);
    r->DrawScreenRectUV(full);
    r->SetDepthStencilState(0, stencilMode);
    r->SetBlendState(20);
    // The second draw reads the edges found above and is there for the stencil marks.
    r->BindTexture(0, marks, 1);
    d->SetShaderKey(filteringEffect, lowResTechniques[2], 0, 0);
    r->DrawScreenRectUV(full);
    r->SetBlendState(0);
    r->BindTexture(0, nullptr, 0);
    // The small pictures are unbound by now and can go back to the pool, although the context of
    // the full target stays pushed for the caller.
    r->targetPool->GiveBack(&mini);
    r->targetPool->GiveBack(&marks);
    // The full-size filter then runs where the edges were marked.
    r->SetDepthStencilState(0, 9);
    return true;
}

// The second row of the light's world matrix, as for the other lights; without a sun it is
// straight down the negative z axis.
mth::Vector3 Z3D_DeferredRenderer::SunDirection() const {
    return sun ? sun->worldMatrix.Row(1) : mth::Vector3{0.0f, 0.0f, -1.0f};
}

// Builds the renderer in a 16-byte aligned block of the engine's allocator. Returns null if there
// is no memory or Setup fails; in the second case the half-ready renderer is destroyed first.
Z3D_DeferredRenderer* Z3D_CreateDeferredRenderer() {
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(Z3D_DeferredRenderer), 16);
    if (!block) return nullptr;
    auto* d = new (block) Z3D_DeferredRenderer;
    if (!d->Setup()) {
        Z3D_DestroyDeferredRenderer(d);
        return nullptr;
    }
    return d;
}

// The counterpart of Z3D_CreateDeferredRenderer: the object was placed in an allocator block, so
// its destructor is called by hand and a plain delete must not be used. Null is accepted.
void Z3D_DestroyDeferredRenderer(Z3D_DeferredRenderer* deferred) {
    if (!deferred) return;
    deferred->~Z3D_DeferredRenderer();
    mem::GetAllocator().FreeAligned(deferred);
}
