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

namespace {

float ReadFloat(const ENG_ExtraView& v, uint32_t offset) {
    float f;
    std::memcpy(&f, v.bytes + offset, 4);
    return f;
}

void WriteFloat(ENG_ExtraView& v, uint32_t offset, float f) { std::memcpy(v.bytes + offset, &f, 4); }

uint32_t ReadWord(const ENG_ExtraView& v, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, v.bytes + offset, 4);
    return w;
}

mth::Vector3 ReadVector(const ENG_ExtraView& v, uint32_t offset) {
    return {ReadFloat(v, offset), ReadFloat(v, offset + 4), ReadFloat(v, offset + 8)};
}

mth::Matrix4 ReadMatrix(const ENG_ExtraView& v, uint32_t offset) {
    mth::Matrix4 m;
    std::memcpy(&m.m[0][0], v.bytes + offset, 64);
    return m;
}

void WriteMatrix(ENG_ExtraView& v, uint32_t offset, const mth::Matrix4& m) {
    std::memcpy(v.bytes + offset, &m.m[0][0], 64);
}

}  // namespace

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
        c->owner = w;
        c->PostUpdate();
    }
}

void WOR_PostUpdatePass() {
    QeLUserManagerImplementation::NotifyEvent23();
    WOR_PostUpdateRenderLists();
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_PostUpdateWorldComponents(k->worldTable[i]);
    QeLUserManagerImplementation::NotifyEvent24();
}

void WOR_SavePreviousTransforms() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (OBJ* o : s->keepPrevious.items) {
        if (!o) continue;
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
        o->refreshFlags = 0;
    }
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
    k->activeViewports[out] = -1;
}

void WOR_SetupView(uint32_t frameWord, const ENG_Viewport& v, Z3D_ViewDesc& view) {
    EngineKernel* k = ENG_GetKernel();
    (void)frameWord;
    OBJ_TransformSetMatrix(view.viewport.camera, v.camMatrix);
    view.viewport.camera.fieldOfView = v.fieldOfView;
    view.flags = v.flags;
    view.viewport.SetRect(v.rect[0], v.rect[1], v.rect[2], v.rect[3]);
    if (k) view.reference = k->viewports[0].camMatrix;
}

void WOR_RunPerFrameList() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    for (size_t i = 0; i < s->perFrame.Count(); ++i) {
        OBJ* o = s->perFrame[i];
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
    WriteMatrix(slot, wor_extra::Camera, camera.world);
}

void WOR_RenderExtraView(ENG_ExtraView& e, const Z3D_ViewDesc& main) {
    Z3D_ViewDesc view = main;
    const uint32_t kind = ReadWord(e, wor_extra::Kind);
    float angle = ReadFloat(e, wor_extra::Angle);
    Z3D_Camera& camera = view.viewport.camera;
    if (kind == 3) angle = main.viewport.camera.fieldOfView;
    camera.fieldOfView = ENG_ClampViewAngle(angle);
    camera.nearDistance = ReadFloat(e, wor_extra::Near);
    camera.farDistance = ReadFloat(e, wor_extra::Far);
    view.target.kind = kind;
    if (kind == 4) {
        const mth::Vector3 n = ReadVector(e, wor_extra::Normal), p = ReadVector(e, wor_extra::Point);
        const float d = 0.005f - MTH_Dot(n, p);
        WriteFloat(e, wor_extra::Distance, d);
        // Reflection in the plane n.x + d = 0 (row vectors).
        mth::Matrix4 refl = mth::Matrix4::Identity();
        const float nv[3] = {n.x, n.y, n.z};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) refl.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nv[r] * nv[c];
            refl.m[3][r] = -2.0f * d * nv[r];
        }
        mth::Matrix4 cam;
        MTH_Matrix4Mul(cam, main.viewport.camera.world, refl);
        for (int r = 0; r < 3; ++r) cam.m[r][3] = 0.0f;
        OBJ_TransformSetMatrix(camera, MTH_Matrix4InvertOrtho(cam));
        float* plane = view.target.MirrorPlane();
        plane[0] = n.x;
        plane[1] = n.y;
        plane[2] = n.z;
        plane[3] = d;
    } else {
        OBJ_TransformSetMatrix(camera, ReadMatrix(e, wor_extra::Camera));
    }
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->QueueView(view);
}

void WOR_RenderViewport(ENG_Viewport& v, uint32_t frameWord, int n) {
    EngineKernel* k = ENG_GetKernel();
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Without a renderer the viewport's game side still runs; no view is queued.
    if (r) r->SelectCommandList(static_cast<uint32_t>(n));
    alignas(16) unsigned char stock[140] = {};
    std::memcpy(stock, &n, sizeof n);
    k->hooks.Run(ENG_HookViewportRender, reinterpret_cast<SCR_Stock*>(stock));
    Z3D_ViewDesc view;
    WOR_SetupView(frameWord, v, view);
    view.viewportId = static_cast<uint32_t>(n);
    if (!(v.flags & ENG_ViewportNoPerFrame)) {
        WOR_RunPerFrameList();
        for (int i = 0; i < k->extraViewCount; ++i) WOR_RenderExtraView(k->extraViews[i], view);
        k->extraViewCount = 0;
    }
    if (v.flags & ENG_ViewportKeepViewFlag)
        view.flags &= ~0x20u;
    else
        view.flags |= 0x20u;
    if (RDP_Blender* b = RDP_GetBlender()) {
        b->Blend(static_cast<uint32_t>(n), ENG_CurrentTime());
        if (const Z3D_LightingPreset* chosen = b->Chosen()) view.preset = *chosen;
    }
    if (!r) return;
    r->QueueView(view);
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
    if (k->movieFlag) {
        if (RDP_Blender* b = RDP_GetBlender()) b->ClearOffers();
        for (int i = 0; r && i < 2; ++i) {
            r->ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
            r->SwapCommandBuffers();
        }
        return;
    }
    if (r) r->WaitFrameEnd();
    WOR_RunBoundsRefresh();
    WOR_RunRefreshList();
    WOR_RenderViewports(frameWord);
    // This frame's offers are spent; the next apply pass offers again.
    if (RDP_Blender* b = RDP_GetBlender()) b->ClearOffers();
    if (r) r->SubmitFrame(frameWord, 0);
    if (hookFlag) QeLUserManagerImplementation::NotifyEvent16();
}
