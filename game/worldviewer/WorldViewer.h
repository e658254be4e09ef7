#pragma once

// The world viewer of the game project, as far as the renderer drives it:
// made when the renderer is set up for project 1 and reached through
// g_worldViewer. Its scene drawing (terrain, water, blobs, decals) comes
// later; what the renderer reads of it now is the "Flip" marker around the
// present and what its full-screen composite pass samples.

#include <cstdint>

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

    MeridanProfileMarker flipMarker;
    WorldViewerCompositeSource compositeSource;
};

// The one world viewer (null outside project 1).
extern WorldViewer* g_worldViewer;
