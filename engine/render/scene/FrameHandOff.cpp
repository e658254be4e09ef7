// The hand-off of each frame from the game side to the drawing side: the
// view queue, the submission, the render thread, and the frame loop over
// the queued views (regular and off-screen ones).

#include <SDL2/SDL_thread.h>
#include <d3d9.h>

#include "core/Allocator.h"
#include "core/FrameTimer.h"
#include "render/scene/PtrSet.h"
#include "render/device/Capture.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/DisplayModes.h"
#include "render/device/GlobalZones.h"
#include "render/device/Renderer.h"
#include "render/scene/ScreenStringPass.h"
#include "render/device/Renderer2D.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"
#include "render/visibility/VisibilityManager.h"
#include "render/materials/TextureResources.h"
#include "render/scene/ViewDesc.h"
#include "render/device/WorldViewerInterface.h"

void Z3D_ViewDesc::CopyFrom(const Z3D_ViewDesc& source) {
    flags = (flags & ~OwnFlags) | (source.flags & OwnFlags);
    viewWord = source.viewWord;
    word1 = source.word1;
    viewportId = source.viewportId;
    secondaryCamera = source.secondaryCamera;
    value = source.value;
    reference = source.reference;
    viewport.CopyFrom(source.viewport);
    target.CopyFrom(source.target);
    preset = source.preset;
}

bool Z3D_Renderer::QueueView(const Z3D_ViewDesc& view) {
    uint32_t& count = viewArrayCounts[gameViews];
    if (count >= MaxViewsPerFrame) return false;
    // A renderer without frame resources (no device) still hands views over.
    for (Z3D_ViewDesc*& views : viewArrays)
        if (!views) views = new Z3D_ViewDesc[ViewArraySize];
    viewArrays[gameViews][count++].CopyFrom(view);
    return true;
}

void Z3D_Renderer::WaitFrameEnd() {
    if (!framePending) return;
    finishJob.Wait(SysEvent::kInfinite);
    framePending = false;
}

void Z3D_Renderer::SubmitFrame(uint32_t word, uint32_t layer) {
    if (threaded) {
        if (!renderThread) {
            // An end signalled for a thread that is gone is no frame's end.
            finishJob.Reset();
            renderThread = new SysThread;
            if (!renderThread->Start(&Z3D_Renderer::RenderThreadMain, "Z3D_Render", this, -1, 3, 0x40000, false)) {
                delete renderThread;
                renderThread = nullptr;
                threaded = false;
            }
        }
    }
    const bool handOver = threaded && renderThread;
    if (handOver) {
        WaitFrameEnd();
        Lock();
    }
    SwapCommandBuffers();
    // The renderer's frame starts: the zones published for the last one
    // are spent (the main thread's, as every writer and reader of them).
    Z3D_GetGlobalZones().NewFrame(SYS_FrameTimer().frameTime);
    frameWord = word;
    frameLayer = layer;
    // The game side's array with its count becomes the render side's.
    const uint32_t game = gameViews;
    gameViews = 1 - game;
    viewArrayCounts[gameViews] = 0;
    const Z3D_ViewDesc* handed = viewArrays[game];
    submittedViews.assign(handed, handed + (handed ? viewArrayCounts[game] : 0));
    ++submittedFrames;
    if (handOver) {
        framePending = true;
        startJob.Set();
        Unlock();
        return;
    }
    DrawSubmittedFrame();
}

uint32_t Z3D_Renderer::RenderThreadMain(void* parameter) {
    auto* r = static_cast<Z3D_Renderer*>(parameter);
    for (;;) {
        r->startJob.Wait(SysEvent::kInfinite);
        if (r->renderThread == nullptr || r->renderThread->IsStopRequested()) break;
        r->Lock();
        r->DrawSubmittedFrame();
        r->finishJob.Set();
        r->Unlock();
    }
    // Frames went through SDL on a thread SDL did not make.
    SDL_TLSCleanup();
    return 0;
}

bool Z3D_Renderer::DrawSubmittedFrame() {
    Z3D_Device* device = g_Z3DDevice;
    if (!m_device || !device || device->D3D() != m_device) {
        RenderFrame();
        return m_device != nullptr && presentedSinceReset;
    }
    // The GL driver compiles and caches for the process on first use.
    mem::KeepScope driverCaches;
    Lock();
    device->Lock();
    bool presented = false;
    if (!IsDeviceReady()) {
        ResetFrameState();
        viewArrayCounts[1 - gameViews] = 0;
    } else {
        if (graphicsSettings && graphicsSettings->modeChange) ApplyDisplaySettings(0);
        RenderFrame();
        presented = presentedSinceReset;
    }
    d3d9compat::DetachContext(device->D3D());
    device->Unlock();
    Unlock();
    return presented;
}

void Z3D_Renderer::RenderFrame() {
    ExecuteCommandList(DefaultCommandList);
    if (g_Z3D_PtrSet) Z3D_UpdateTimedObjects(*g_Z3D_PtrSet, SYS_FrameTimer().frameTime);
    if (Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer()) viewer->PreRender();
    BeginFrame();
    const uint32_t read = 1 - gameViews;
    Z3D_ViewDesc* views = viewArrays[read];
    viewCount = views ? viewArrayCounts[read] : 0;
    for (uint32_t i = 0; i < viewCount; ++i)
        if (views[i].IsOffscreen()) PrepareTarget(views[i]);
    for (viewIndex = 0; viewIndex < viewCount; ++viewIndex) {
        Z3D_ViewDesc& v = views[viewIndex];
        // Lists 0-3 belong to the viewports; list 4 ran before the frame.
        if (viewIndex < DefaultCommandList) ExecuteCommandList(viewIndex);
        if (v.IsOffscreen()) RenderOffscreenView(v);
        else RenderRegularView(v);
    }
    viewIndex = 0;
    EndFrame();
    // Without a device the frame is the clear colour: that is what a
    // capture of this frame holds. With one, the present serves it.
    if (m_device) Present();
    else Z3D_ServiceCapture();
    viewCount = 0;
    viewArrayCounts[read] = 0;
}

void Z3D_Renderer::MakeCurrent(const Z3D_ViewDesc& v) {
    currentView = &v;
    if (Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager()) vm->SetViewSwitches(v.flags, v.secondaryCamera);
    SetSceneClearColor(v.preset.clearColor);
    viewWord = v.viewWord;
    SetLightingPreset(v.preset);
    Z3D_Viewport& current = screenFit.viewport;
    current.rect.CopyFrom(v.viewport.rect);
    // The camera's two further matrices are the renderer's own.
    const mth::Matrix4 previousWorld = current.camera.previousWorld, previousView = current.camera.previousView;
    current.camera.CopyFrom(v.viewport.camera);
    current.camera.previousWorld = previousWorld;
    current.camera.previousView = previousView;
    current.camera.SetNearFar(v.preset.nearClip, v.preset.farClip);
}

void Z3D_Renderer::ApplyLightingPresetValues(const Z3D_LightingPreset& preset) {
    SetAmbientColor(preset.ambientColor);
    if (Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer) {
        d->SetAmbientOcclusion(preset.deferredSwitch);
        d->SetAmbientOcclusionValue(preset.deferredValue);
        d->SetLightBlockValue(preset.lightWord);
    }
    SetFogParameters(preset.fog);
    SetMaxViewDistance(preset.viewDistance);
}

void Z3D_Renderer::SetLightingPreset(const Z3D_LightingPreset& preset) {
    ApplyLightingPresetValues(preset);
    *m_preset = preset;
}

void Z3D_Renderer::PrepareTarget(Z3D_ViewDesc& v) {
    if (!v.IsOffscreen()) return;
    Z3D_ViewTarget& t = v.target;
    const uint32_t poolFlags = t.kind == Z3D_ViewTarget::KindCube ? uint32_t(Z3D_Texture::Cube) : 0u;
    Z3D_Texture*& slot = t.holder ? *t.holder : t.slot;
    const Z3D_Texture* held = slot;
    const bool fits = held && held->format == 0 && held->width == t.Width() && held->height == t.Height() &&
                      (held->flags & Z3D_Texture::Cube) == poolFlags;
    const bool taken = !fits && targetPool;
    if (taken) {
        targetPool->GiveBack(&slot);
        slot = targetPool->Acquire("engine/RenderTargetID_Viewpoint", t.tag, t.Width(), t.Height(), 0, 1, poolFlags,
                                   &slot);
    }
    if (!t.alias) {
        t.resolved = slot;
        return;
    }
    // Whoever cached the alias's old texture must look again.
    if (taken) InvalidateTextureStamps();
    if (slot) Z3D_ShareTarget(*t.alias, *slot);
    t.resolved = t.alias;
}

namespace {
float ProjectionFactor(const Z3D_Viewport& v) {
    return v.rect.centerX != 0.0f ? v.camera.scaleX / v.rect.centerX : 0.0f;
}
}  // namespace

void Z3D_Renderer::RenderRegularView(Z3D_ViewDesc& v) {
    MakeCurrent(v);
    // The screen elements drawn before the view (flag 0x20) come with the screen strings.
    BeginView(v);
    sceneNesting = 0;
    projectionFactor = ProjectionFactor(screenFit.viewport);
    if (viewDrawObserver) viewDrawObserver(*this, v);
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->RenderView(v);
    if (!frameCaptureCallback) DrawOverlayObjects();
    SetAlphaTest(false);
    EndView(v);
}

void Z3D_Renderer::RenderOffscreenView(Z3D_ViewDesc& v) {
    viewMode |= FlagOffscreen;
    MakeCurrent(v);
    Z3D_Viewport& current = screenFit.viewport;
    const uint32_t savedWidth = current.targetWidth, savedHeight = current.targetHeight;
    current.targetWidth = v.target.Width();
    current.targetHeight = v.target.Height();
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    const bool mirror = v.target.kind == Z3D_ViewTarget::KindMirror && !(viewMode & FlagMirrored);
    if (mirror) {
        viewMode |= FlagMirrored;
        mirroredView ^= 1;
        if (vm) vm->flags |= Z3D_VisibilityManager_Interface::FlagMirrored;
    }
    const uint32_t savedFlags = viewMode;
    BeginView(v);
    sceneNesting = 0;
    if (vm) vm->PushFlags(0, 9);
    const auto draw = [&] {
        projectionFactor = ProjectionFactor(current);
        if (viewDrawObserver) viewDrawObserver(*this, v);
        if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->RenderView(v);
    };
    if (v.target.kind == Z3D_ViewTarget::KindCube) {
        const mth::Vector3 capture = v.target.matrices[0].Translation();
        for (uint32_t f = 0; f < 6; ++f) {
            v.target.CubeFace() = f;
            mth::Matrix4 m;
            MTH_CubeFaceMatrix(m, f);
            m.SetTranslation(capture);
            OBJ_TransformSetMatrix(current.camera, m);
            draw();
        }
    } else {
        draw();
    }
    viewMode = savedFlags;
    if (vm) vm->PopFlags();
    EndView(v);
    if (mirror) {
        viewMode &= ~FlagMirrored;
        mirroredView ^= 1;
        if (vm) vm->flags &= ~Z3D_VisibilityManager_Interface::FlagMirrored;
    }
    current.targetWidth = savedWidth;
    current.targetHeight = savedHeight;
    viewMode &= ~FlagOffscreen;
}

void Z3D_Renderer::DrawOverlayObjects() {
    str::STR_DrawScreenStrings(*this, true, false);
    if (uiMoviesDraw) uiMoviesDraw();
    // The always-visible list and the transparency pass that draws it come
    // with the visibility manager's layers.
}
