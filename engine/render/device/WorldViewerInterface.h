#pragma once

// What the renderer reads and calls of the game's world viewer. The viewer
// lives above the renderer: it implements this interface and registers how
// it is made, reached and destroyed at start-up (`Z3D_RegisterWorldViewer`).
// Until then, or outside the game project, there is no viewer and the
// renderer draws without its buckets and steps. Renderer's thread only,
// except the registration, which comes before the renderer runs.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/device/RenderUtil.h"

struct Z3D_Texture;
class Z3D_VisualCollector;

// The texture the composite pass samples on stage 5, while the state word is 0.
struct WorldViewerCompositeSource {
    uint32_t state = 0;
    Z3D_Texture* texture = nullptr;  // not owned
};

class Z3D_WorldViewerInterface {
public:
    // Simulator flag bit 26: the scene step is 0 instead of 5.
    static constexpr uint32_t FlagSceneStepZero = 0x4000000;
    // Simulator flag bit 15: the simulation's running word was zero at the
    // pre-render.
    static constexpr uint32_t FlagSimulationStill = 0x8000;

    virtual uint32_t SimulatorFlags() const = 0;
    // Sets (on) or clears the bits of the first simulator flag word; bit 28
    // lets the queued decal circles and lines (the debug shapes) be drawn.
    static constexpr uint32_t FlagDebugShapes = 0x10000000;
    virtual void SetSimulatorFlags(uint32_t bits, bool on) = 0;

    // At the start of every rendered frame, before the frame's views.
    virtual void PreRender() = 0;
    // Its steps in the deferred renderer's per-view frame, in frame order:
    // the scene hook joins the view's set, the lava and soft-ground blobs
    // after the opaque depth, the two bucket draws after the lit stage, the
    // scene step (5, or 0 with FlagSceneStepZero), the update after the
    // opaque buckets with the decals and the soft-ground composite, the late
    // bucket draw and the debug overlay.
    virtual void AddSceneHook(Z3D_VisualCollector& set) = 0;
    virtual void RenderLavaBlobs() = 0;
    virtual void RenderSoftGroundBlobs() = 0;
    virtual void DrawLitBuckets() = 0;
    virtual void SceneStep(uint32_t kind) = 0;
    virtual void AfterOpaque() = 0;
    virtual void DrawDecals() = 0;
    virtual void RenderSoftGroundComposite() = 0;
    virtual void DrawLateBucket() = 0;
    virtual void DrawDebugOverlay() = 0;
    // Inside the refraction effect, with its perturbation target bound: the
    // viewer's refracting surfaces into the same target.
    virtual void DrawRefraction() = 0;
    // The main view's last step while `profilerDisplay` is set: the
    // simulation profiler's picture over the view.
    virtual void DrawProfilerOverlay() = 0;
    // The viewer's step inside the renderer's composite pass (kind 1).
    virtual void Composite(uint32_t kind) = 0;
    // The depth and fog constants of the renderer's camera and fog; with the
    // camera also its view rows and the sun.
    virtual void SetFogConstants(bool withCamera) = 0;

    MeridanProfileMarker flipMarker;  // the renderer's present: "SwapGPU"
    WorldViewerCompositeSource compositeSource;
    // Bit 0x80: the late bucket is drawn after the transparency.
    uint8_t presetFlags = 0;
    bool debugView = false;
    bool profilerDisplay = false;
    // What the late pass hands its shaders: the cloud texture and four
    // rows of the viewer's view data.
    Z3D_Texture* cloudTexture = nullptr;  // not owned
    mth::Matrix4 viewData = mth::Matrix4::Identity();

protected:
    Z3D_WorldViewerInterface() = default;
    ~Z3D_WorldViewerInterface() = default;
    Z3D_WorldViewerInterface(const Z3D_WorldViewerInterface&) = default;
    Z3D_WorldViewerInterface& operator=(const Z3D_WorldViewerInterface&) = default;
};

// How the renderer makes, reaches and destroys the one world viewer.
struct Z3D_WorldViewerHooks {
    void (*create)() = nullptr;                        // nothing when one exists
    void (*destroy)() = nullptr;                       // nothing when none exists
    Z3D_WorldViewerInterface* (*current)() = nullptr;  // null when none exists
};

void Z3D_RegisterWorldViewer(const Z3D_WorldViewerHooks& hooks);
// The world viewer; null when none exists or none is registered.
Z3D_WorldViewerInterface* Z3D_GetWorldViewer();
void Z3D_CreateWorldViewer();
void Z3D_DestroyWorldViewer();
