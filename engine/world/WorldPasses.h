#pragma once

// The world-side passes of each frame: the post-update pass over the render
// lists and the world-level components, previous-frame transforms, the
// refresh, notify and bounds-refresh lists, and the render frame with up to
// four viewports and ten extra views.

#include <cstdint>

#include "kernel/EngineKernel.h"

struct OBJ;
struct World;
struct Z3D_ViewDesc;
namespace mth {
struct Transform;
}

void WOR_PostUpdatePass();
void WOR_PostUpdateRenderLists();
void WOR_PostUpdateWorldComponents(World* world);
void WOR_SavePreviousTransforms();
void WOR_RunRefreshList();
void WOR_RunNotifyList();
void WOR_RunBoundsRefresh();
void WOR_UpdateAllBounds(uint32_t refreshFlags);
void WOR_UpdateAllSectors();

void WOR_RenderFrame(uint32_t frameWord, bool hookFlag);
void WOR_ListActiveViewports();
void WOR_RenderViewports(uint32_t frameWord);
void WOR_RenderViewport(ENG_Viewport& viewport, uint32_t frameWord, int n);
void WOR_RunPerFrameList();
// A view point's record queued with the camera its owner's placement
// gives; dropped when ten are queued or the renderer draws no extra views.
void WOR_QueueExtraView(const ENG_ExtraView& record, const mth::Transform& transform);
// Queues the record's off-screen view into its texture, from the main
// view; none without a texture or a size.
void WOR_RenderExtraView(ENG_ExtraView& extra, const Z3D_ViewDesc& mainView);
void WOR_SetupView(uint32_t frameWord, const ENG_Viewport& viewport, Z3D_ViewDesc& view);
