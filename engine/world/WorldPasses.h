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
// Extra view record layout: kind at byte 0, camera matrix (16 floats) from
// byte 12; for mirrors (kind 4) the plane normal at 76, plane point at 88 and
// distance term at 100; near and far distances at 104 and 108; view angle at
// 112; the renderer's value at byte 264.
namespace wor_extra {
constexpr uint32_t Kind = 0, Camera = 12, Normal = 76, Point = 88, Distance = 100, Near = 104, Far = 108,
                   Angle = 112, Value264 = 264;
}
void WOR_QueueExtraView(const ENG_ExtraView& record, const mth::Transform& transform);
void WOR_RenderExtraView(ENG_ExtraView& extra, const Z3D_ViewDesc& mainView);
void WOR_SetupView(uint32_t frameWord, const ENG_Viewport& viewport, Z3D_ViewDesc& view);
