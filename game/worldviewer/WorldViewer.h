#pragma once

// The world viewer of the game project, as far as the renderer drives it:
// made when the renderer is set up for project 1 and reached through
// g_worldViewer. Its scene drawing (terrain, water, blobs, decals) comes
// later; what the renderer reads of it now is the "Flip" marker around the
// present and what its full-screen composite pass samples.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/RenderUtil.h"

struct Z3D_Texture;

// The texture the composite pass samples on stage 5, while the state word is 0.
struct WorldViewerCompositeSource {
    uint32_t state = 0;
    Z3D_Texture* texture = nullptr;  // not owned
};

class WorldViewer {
public:
    WorldViewer() = default;
    virtual ~WorldViewer() = default;
    WorldViewer(const WorldViewer&) = delete;
    WorldViewer& operator=(const WorldViewer&) = delete;

    // Makes the viewer when none exists, publishes it and registers its
    // "Flip" marker with the simulation profiler when one is attached.
    static WorldViewer* Create();
    // Destroys the published viewer (nothing when none exists).
    static void Destroy();

    // At the start of every rendered frame, before the frame's views.
    virtual void PreRender();
    // The viewer's step inside the renderer's composite pass (kind 1).
    virtual void Composite(uint32_t kind);

    // Its steps in the deferred renderer's per-view frame (its own scene
    // drawing comes later): the two bucket draws after the lit stage, the
    // scene step (5, or 0 with flag 0x4000000), the update after the
    // opaque buckets, the late bucket draw and the debug overlay.
    virtual void DrawLitBuckets() {}
    virtual void SceneStep(uint32_t kind) { (void)kind; }
    virtual void AfterOpaque() {}
    virtual void DrawLateBucket() {}
    virtual void DrawDebugOverlay() {}

    static constexpr uint32_t FlagSceneStepZero = 0x4000000;
    uint32_t flags = 0;
    // Bit 0x80: the late bucket is drawn after the transparency.
    uint8_t presetFlags = 0;
    bool debugView = false;
    // What the late pass hands its shaders: the cloud texture and four
    // rows of the viewer's view data.
    Z3D_Texture* cloudTexture = nullptr;  // not owned
    mth::Matrix4 viewData = mth::Matrix4::Identity();

    MeridanProfileMarker flipMarker;
    WorldViewerCompositeSource compositeSource;
};

// The one world viewer (null outside project 1).
extern WorldViewer* g_worldViewer;
