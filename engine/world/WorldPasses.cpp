/*
 * Runs the world's share of a frame: post-update, bounds and sector refresh, then the viewports
 * and the extra views drawn from them. The passes share the lists of the object kernel state and
 * the world table, viewports and extra-view queue of the engine kernel. WOR_RenderFrame sets the
 * order: the refresh lists are drained before a viewport builds its view, and the frame is
 * submitted last. Extra views wait in a fixed queue until a viewport that runs per-frame work
 * renders and empties it.
 */
#include "world/WorldPasses.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/math/Transform.h"
#include "kernel/Frame.h"
#include "kernel/Hooks.h"
#include "platform/UserManager.h"
#include "render/device/Renderer.h"
#include "render/scene/ViewDesc.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectPass.h"
#include "world/ObjectKernel.h"
#include "world/RenderParamBlender.h"
#include "world/World.h"

// The parity is passed by address, so its state lives in the kernel between passes.
void WOR_PostUpdateRenderLists() {
    EngineKernel* k = ENG_GetKernel();
    OBJ_KernelState* s = WOR_Objects();
    if (!k || !s) return;
    WOR_RunListPass({s->render, OBJ_S_ForcePostUpdate, OBJ_S_PostUpdateParity, &k->postUpdateParity,
                     &OBJ_PostUpdateComponents});
}

void WOR_PostUpdateWorldComponents(World* w) {
    if (!w) return;
    for (MDF* c : w->components) {
        if (!c || !(c->flags & MDF_ApplyActive)) continue;
        // The owner is set before the call, so PostUpdate can rely on it.
        c->owner = w;
        c->PostUpdate();
    }
}

void WOR_PostUpdatePass() {
    QeLUserManagerImplementation::NotifyEvent23();
    WOR_PostUpdateRenderLists();
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    // Started worlds fill the front of the table; slots from startedWorldCount on are left out.
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_PostUpdateWorldComponents(k->worldTable[i]);
    QeLUserManagerImplementation::NotifyEvent24();
}

void WOR_SavePreviousTransforms() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (OBJ* o : s->keepPrevious.items) {
        if (!o) continue;
        // The transform is brought up to date first, otherwise a stale placement would be saved as
        // the old one.
        OBJ_UpdateTransform(o);
        OBJ_SaveOldTransform(o, o->Current());
    }
}

void WOR_RunRefreshList() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    Z3D_RendererLock lock;
    // Index walk: a bounds update may queue further objects.
    for (size_t i = 0; i < s->refresh.Count(); ++i) {
        OBJ* o = s->refresh[i];
        if (!o) continue;
        OBJ_UpdateSectors(o);
        OBJ_UpdateBounds(o, o->refreshFlags);
        // The flags accumulate until the bounds update has used them; zeroing them earlier would
        // lose the request.
        o->refreshFlags = 0;
    }
    // Clearing waits until the walk is over, so entries appended during it are handled too.
    s->refresh.Clear();
}

void WOR_RunNotifyList() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->notify.Count(); ++i) {
        OBJ* o = s->notify[i];
        if (!o) continue;
        for (MDF* c : o->components)
            if (c) c->OnPlacementChanged();
        // The bit stays set while the callbacks run and drops once all components have been told.
        o->status &= ~OBJ_S_InNotifyList;
    }
    s->notify.Clear();
}

void WOR_RunBoundsRefresh() {
    std::vector<OBJ*>* list = WOR_BoundsRefreshList();
    if (!list) return;
    Z3D_RendererLock lock;
    for (size_t i = 0; i < list->size(); ++i) {
        OBJ* o = (*list)[i];
        if (!o) continue;
        // As unsigned, -2 is 0xFFFFFFFE, every flag but bit 0. The sectors follow, then a second
        // bounds update with 0x81, which is bits 0 and 7.
        OBJ_UpdateBounds(o, static_cast<uint32_t>(-2));
        OBJ_UpdateSectors(o);
        OBJ_UpdateBounds(o, 0x81);
    }
    list->clear();
}

void WOR_UpdateAllBounds(uint32_t flags) {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->registered.Count(); ++i) {
        OBJ* o = s->registered[i];
        // Objects with a holder and table objects are passed over here, though the sector pass
        // below does include them.
        if (o && !o->holder && !(o->status & OBJ_S_TableObject)) OBJ_UpdateBounds(o, flags);
    }
}

void WOR_UpdateAllSectors() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->registered.Count(); ++i)
        if (OBJ* o = s->registered[i]) OBJ_UpdateSectors(o);
}

void WOR_ListActiveViewports() {
    EngineKernel* k = ENG_GetKernel();
    int out = 0;
    for (int n = 0; n < ENG_ViewportCount; ++n)
        if (!(k->viewports[n].flags & ENG_ViewportOff)) k->activeViewports[out++] = n;
    // The list ends with -1: with only viewports 0 and 2 on it reads 0, 2, -1. The array therefore
    // needs one slot more than there are viewports.
    k->activeViewports[out] = -1;
}

void WOR_SetupView(uint32_t frameWord, const ENG_Viewport& v, Z3D_ViewDesc& view) {
    EngineKernel* k = ENG_GetKernel();
    (void)frameWord;
    OBJ_TransformSetMatrix(view.viewport.camera, v.camMatrix);
    view.viewport.camera.fieldOfView = v.fieldOfView;
    view.flags = v.flags;
    view.viewport.SetRect(v.rect[0], v.rect[1], v.rect[2], v.rect[3]);
    // The reference is viewport 0's camera, whichever viewport is being set up.
    if (k) view.reference = k->viewports[0].camMatrix;
}

void WOR_RunPerFrameList() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->perFrame.Count(); ++i) {
        OBJ* o = s->perFrame[i];
        // Activation is re-evaluated for each object on each run, and components run only when the
        // result is nonzero.
        if (o && WOR_UpdateObjectActivation(o) != 0) OBJ_PerFrameComponents(o);
    }
}

void WOR_QueueExtraView(const ENG_ExtraView& record, const mth::Transform& x) {
    EngineKernel* k = ENG_GetKernel();
    const Z3D_Renderer* renderer = Z3D_GetRenderer();
    if (!k || !renderer || k->extraViewCount >= ENG_MaxExtraViews || !renderer->extraViewsEnabled) return;
    ENG_ExtraView& slot = k->extraViews[k->extraViewCount++];
    slot = record;
    Z3D_Camera camera;
    OBJ_TransformFromFrame(camera, x);
    // Overwrites the camera matrix copied from the record with the one built from the placement.
    slot.SetMatrix(eng_view::Camera, camera.world);
}

void WOR_RenderExtraView(ENG_ExtraView& e, const Z3D_ViewDesc& main) {
    const uint32_t kind = e.Word(eng_view::Type);
    const uint32_t width = e.Word(eng_view::Width), height = e.Word(eng_view::Height);
    // Nothing to draw into: no view.
    if (!e.texture || width == 0 || height == 0) return;
    // The main view's near and far distances stay: the record has none.
    Z3D_ViewDesc view = main;
    Z3D_Camera& camera = view.viewport.camera;
    // Kind 3 borrows the main view's angle; other kinds bring their own. Both are clamped.
    camera.fieldOfView = ENG_ClampViewAngle(kind == 3 ? main.viewport.camera.fieldOfView : e.Float(eng_view::FieldOfView));
    const mth::Matrix4 own = e.Matrix(eng_view::Camera);
    if (kind == 4) {
        // The mirror's plane: through the view point, across its second
        // axis (the owner's Z axis).
        const mth::Vector3 n = mth::MTH_Normalized(own.Row(1)), p = own.Translation();
        // The plane is shifted by 0.005 against its normal. With n = (0, 1, 0) and p = (0, 2, 0),
        // d is -1.995, so the plane lies at y = 1.995 and the reflection takes y = 2 to -2 + 3.99
        // = 1.99.
        const float d = 0.005f - MTH_Dot(n, p);
        const float plane[4] = {n.x, n.y, n.z, d};
        std::memcpy(e.bytes + eng_view::Plane, plane, sizeof plane);
        // Reflection in the plane n.x + d = 0 (row vectors).
        mth::Matrix4 refl = mth::Matrix4::Identity();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) refl.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * plane[r] * plane[c];
            refl.m[3][r] = -2.0f * d * plane[r];
        }
        // World to the main view through the reflection; its inverse is the
        // reflected camera.
        mth::Matrix4 cam;
        MTH_Matrix4Mul(cam, refl, main.viewport.camera.view);
        // Clears the last column of the three axis rows, so that the matrix is affine before it is
        // inverted.
        for (int r = 0; r < 3; ++r) cam.m[r][3] = 0.0f;
        OBJ_TransformSetMatrix(camera, MTH_Matrix4InvertOrtho(cam));
        std::memcpy(view.target.MirrorPlane(), plane, sizeof plane);
    } else {
        OBJ_TransformSetMatrix(camera, own);
    }
    view.flags |= Z3D_ViewDesc::Offscreen;
    view.target.kind = kind;
    view.target.words[0] = width;
    view.target.words[1] = height;
    view.target.alias = e.texture;
    view.target.holder = e.resultSlot;
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->QueueView(view);
}

void WOR_RenderViewport(ENG_Viewport& v, uint32_t frameWord, int n) {
    EngineKernel* k = ENG_GetKernel();
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Without a renderer the viewport's game side still runs; no view is queued.
    if (r) r->SelectCommandList(static_cast<uint32_t>(n));
    alignas(16) unsigned char stock[140] = {};
    std::memcpy(stock, &n, sizeof n);
    // The hook gets the viewport number in the first four bytes. It runs before the view is set
    // up, so changes it makes to the viewport still count.
    k->hooks.Run(ENG_HookViewportRender, reinterpret_cast<SCR_Stock*>(stock));
    Z3D_ViewDesc view;
    WOR_SetupView(frameWord, v, view);
    view.viewportId = static_cast<uint32_t>(n);
    // The extra views are lit as the viewport is.
    if (RDP_Blender* b = RDP_GetBlender()) {
        b->Blend(static_cast<uint32_t>(n), ENG_CurrentTime());
        if (const Z3D_LightingPreset* chosen = b->Chosen()) view.preset = *chosen;
    }
    if (!(v.flags & ENG_ViewportNoPerFrame)) {
        WOR_RunPerFrameList();
        for (int i = 0; i < k->extraViewCount; ++i) WOR_RenderExtraView(k->extraViews[i], view);
        // Emptied here so that a later viewport does not render the same records again.
        k->extraViewCount = 0;
    }
    // Decided after the extra views took their copies, which keep bit 0x20 as the viewport's flags
    // had it.
    if (v.flags & ENG_ViewportKeepViewFlag)
        view.flags &= ~0x20u;
    else
        view.flags |= 0x20u;
    if (!r) return;
    r->QueueView(view);
    // Later work goes to the default list again, not to this viewport's.
    r->SelectCommandList(Z3D_Renderer::DefaultCommandList);
}

void WOR_RenderViewports(uint32_t frameWord) {
    EngineKernel* k = ENG_GetKernel();
    for (int n = 0; n < ENG_ViewportCount; ++n)
        if (!(k->viewports[n].flags & ENG_ViewportOff)) WOR_RenderViewport(k->viewports[n], frameWord, n);
}

void WOR_RenderFrame(uint32_t frameWord, bool hookFlag) {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    // Without a renderer the game side of the frame still runs, as inline
    // rendering runs it (the frame steps see no threaded renderer either).
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (hookFlag) QeLUserManagerImplementation::NotifyEvent15();
    if (!hookFlag) WOR_PostUpdatePass();
    WOR_ListActiveViewports();
    if (!r || !r->threaded) WOR_PostUpdatePass();
    // While the movie flag is set no viewport is rendered: the default list is executed and the
    // buffers are swapped twice, and the refresh lists keep their entries.
    if (k->movieFlag) {
        if (RDP_Blender* b = RDP_GetBlender()) b->ClearOffers();
        for (int i = 0; r && i < 2; ++i) {
            r->ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
            r->SwapCommandBuffers();
        }
        return;
    }
    if (r) r->WaitFrameEnd();
    // Runs before the refresh list because its bounds updates may queue objects there, which are
    // then handled in the same frame.
    WOR_RunBoundsRefresh();
    WOR_RunRefreshList();
    WOR_RenderViewports(frameWord);
    // This frame's offers are spent; the next apply pass offers again.
    if (RDP_Blender* b = RDP_GetBlender()) b->ClearOffers();
    if (r) r->SubmitFrame(frameWord, 0);
    if (hookFlag) QeLUserManagerImplementation::NotifyEvent16();
}
