/*
 * Keeps the renderer's stack of render contexts and turns the top entry into device targets, clip
 * planes and camera matrices. A view pushes a cleared entry and fills in its targets, scissor,
 * view and projection; applying the entry then sends it to g_Z3DDevice and copies the matrices
 * into the renderer. The Applied flag makes a repeated apply a no-op, so an entry changed after
 * being applied must go through EditRenderContext first. Beginning and ending a view must pair up,
 * with the same viewMode bits at both ends, or the stack loses its balance.
 */
#include "render/device/RenderContext.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/PacketDrawer.h"
#include "render/device/RenderUtil.h"
#include "render/device/RenderPass.h"
#include "render/device/UvTransform.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"
#include "render/scene/ViewDesc.h"
#include "render/visibility/VisibilityManager.h"

namespace {


uint16_t Clamp16(int32_t v) { return uint16_t(std::clamp(v, 0, 0xFFFF)); }

constexpr uint32_t kCubeFlag = 0x200000;
// The four offsets sum to zero on both axes, so over a full cycle the jitter shifts the image by
// nothing on average.
constexpr float kJitter[4][2] = {{-0.25f, 0.75f}, {0.25f, -0.75f}, {-0.75f, -0.25f}, {0.75f, 0.25f}};

}  // namespace

// ---- the context record ----

void Z3D_RenderContext::Clear() {
    targets = Z3D_RenderTargetSet{};
    // Assigning instead of masking also drops ProjectionSet and ViewSet. The matrices left from
    // the slot's last use stay in memory, but ApplyRenderContextMatrices no longer reads them.
    flags = Fresh;
    clipPlaneCount = 0;
    colors[0] = nullptr;
    depth = nullptr;
}

// Records the target twice: the texture itself, whose size is read later for the aspect and the
// screen fit, and its GPU side in the set the device receives. A slot of 4 or more is ignored.
void Z3D_RenderContext::SetColorTarget(uint32_t slot, Z3D_Texture* texture, uint16_t level, uint8_t face) {
    if (slot >= 4) return;
    colors[slot] = texture;
    targets.SetColorTarget(slot, Z3D_GpuOf(texture), level, face);
}

void Z3D_RenderContext::SetDepthTarget(Z3D_Texture* texture) {
    depth = texture;
    targets.SetDepthTarget(Z3D_GpuOf(texture));
}

// Takes two corners and stores a corner with a size: (10, 20, 110, 70) becomes 10, 20 with 100 by
// 50. The second corner must not lie before the first, as a negative size would wrap in 16 bits.
void Z3D_RenderContext::SetScissorRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    targets.SetScissor(Z3D_Rect16{uint16_t(x0), uint16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)});
}

void Z3D_RenderContext::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
    targets.SetViewport(Z3D_Viewport16{uint16_t(x), uint16_t(y), uint16_t(width), uint16_t(height), minZ, maxZ});
}

void Z3D_RenderContext::SetProjection(const mth::Matrix4& p, const mth::Matrix4& second) {
    projection = p;
    secondProjection = second;
    flags |= ProjectionSet;
}

void Z3D_RenderContext::SetView(const mth::Matrix4& v) {
    view = v;
    flags |= ViewSet;
}

// Packs both numbers into one byte, index in the low half and count in the high half: index 1 of 2
// gives 0x21. Each must fit in four bits.
void Z3D_RenderContext::SetViewIndex(uint32_t index, uint32_t count) {
    targets.views = uint8_t((index & 0xF) | (count & 0xF) << 4);
}

void Z3D_ComputeProjectionPair(float viewAngle, float aspect, float nearDistance, float farDistance,
                               mth::Matrix4& projection, mth::Matrix4& fitted) {
    // The clamp keeps the half angle above zero and below a right angle, so the tangent stays
    // positive and finite. An angle of 90 degrees gives an xScale of 1, and an aspect of 16:9 then
    // a yScale of about 1.78.
    const float half = std::clamp(viewAngle, 1e-3f, 3.1f) * 0.5f;
    const float xScale = 1.0f / std::tan(half);
    const float yScale = xScale * (aspect > 0.0f ? aspect : 1.0f);
    const float n = nearDistance > 0.0f ? nearDistance : 1e-3f;
    // Far is forced beyond near so that f - n below is never zero: near 0.1 with far 0.05 uses 1.1
    // as far.
    const float f = farDistance > n ? farDistance : n + 1.0f;
    projection = mth::Matrix4{{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
    fitted = projection;
}

// ---- the stack ----

Z3D_RenderContext& Z3D_RendererBase::TakeContextEntry() {
    // Callers keep the depth within the stack; one more push than it holds
    // takes the top entry again rather than writing past it.
    if (m_contextDepth >= MaxRenderContexts) {
        std::fprintf(stderr, "[Renderer] render-context stack full: the top entry is reused\n");
        m_contextDepth = MaxRenderContexts - 1;
    }
    // The depth counts entries in use, so the top is at depth - 1 and the one beneath it at depth
    // - 2 once this has run.
    m_context = &m_contexts[m_contextDepth++];
    return *m_context;
}

Z3D_RenderContext* Z3D_RendererBase::PushRenderContext() {
    TakeContextEntry().Clear();
    return m_context;
}

Z3D_RenderContext* Z3D_RendererBase::PushRenderContextCopy() {
    Z3D_RenderContext& entry = TakeContextEntry();
    // The new entry is already counted, hence the - 2 for its parent. Applied is cleared so that
    // the copy reaches the device once it is edited and applied; the first entry has no parent and
    // starts out cleared.
    if (m_contextDepth >= 2) {
        entry.Copy(m_contexts[m_contextDepth - 2]);
        entry.flags &= uint16_t(~Z3D_RenderContext::Applied);
    } else {
        entry.Clear();
    }
    return m_context;
}

Z3D_RenderContext* Z3D_RendererBase::PushRenderContextFrom(const Z3D_RenderContext& context) {
    Z3D_RenderContext& entry = TakeContextEntry();
    // The source can be the very slot just taken, for instance an entry popped a moment ago, and
    // then it stays as it is. The copy brings the source's flags along, Applied included.
    if (&entry != &context) entry.Copy(context);
    return m_context;
}

void Z3D_RendererBase::PopRenderContext() {
    if (m_contextDepth == 0) return;  // an unbalanced pop changes nothing
    --m_contextDepth;
    // A null m_context marks the empty stack, which the apply and edit methods test for. Popping
    // sends nothing to the device; the uncovered entry takes effect at its next apply.
    m_context = m_contextDepth ? &m_contexts[m_contextDepth - 1] : nullptr;
}

Z3D_RenderContext* Z3D_RendererBase::EditRenderContext() {
    if (m_context) m_context->flags &= uint16_t(~Z3D_RenderContext::Applied);
    return m_context;
}

void Z3D_RendererBase::ApplyRenderContext() {
    if (!m_context) return;
    // The device is about to hold the top entry's state, so the entry beneath loses its mark.
    // Without this, applying that one after a pop would return early and leave the popped entry's
    // targets bound.
    if (m_contextDepth >= 2) m_contexts[m_contextDepth - 2].flags &= uint16_t(~Z3D_RenderContext::Applied);
    Apply(*m_context, false, false, false);
}

void Z3D_RendererBase::ApplyRenderContextFull() {
    if (!m_context) return;
    if (m_contextDepth >= 2) m_contexts[m_contextDepth - 2].flags &= uint16_t(~Z3D_RenderContext::Applied);
    // Full sends the whole target set instead of the differences, but an entry still marked
    // Applied is skipped here as well.
    Apply(*m_context, false, false, true);
}

void Z3D_RendererBase::ApplyRenderContextFlags(bool color, bool depth) {
    if (m_context) Apply(*m_context, color, depth, false);
}

bool Z3D_RendererBase::ApplyRenderContextMatrices() {
    if (!m_context) return false;
    const Z3D_RenderContext& c = *m_context;
    // With neither matrix set, the renderer keeps its own. With just one set, the other stays as
    // the renderer had it, and the product below is rebuilt from both.
    if (!(c.flags & (Z3D_RenderContext::ProjectionSet | Z3D_RenderContext::ViewSet))) return false;
    if (c.flags & Z3D_RenderContext::ProjectionSet) {
        projection = c.projection;
        secondProjection = c.secondProjection;
        if (!mth::MTH_Matrix4Invert(inverseProjection, projection)) inverseProjection = mth::Matrix4::Identity();
    }
    if (c.flags & Z3D_RenderContext::ViewSet) {
        view = c.view;
        inverseView = mth::MTH_Matrix4InvertOrtho(view);
    }
    mth::MTH_Matrix4Mul(viewProjection, view, projection);
    return true;
}

void Z3D_RendererBase::Apply(Z3D_RenderContext& c, bool color, bool depth, bool full) {
    (void)color;
    (void)depth;
    if (c.flags & Z3D_RenderContext::Applied) return;
    c.flags |= Z3D_RenderContext::Applied;
    // The recorded target size follows colour slot 0; a context without a texture there leaves the
    // earlier size in place.
    if (c.colors[0]) {
        screenFit.viewport.targetWidth = c.colors[0]->width;
        screenFit.viewport.targetHeight = c.colors[0]->height;
    }
    if (Z3D_Device* device = g_Z3DDevice) {
        // The device sends only what differs from its cache unless asked for all.
        if (full) device->SetRenderTargets(c.targets);
        else device->SetRenderTargetSet(&c.targets);
        const uint32_t count = std::min<uint32_t>(c.clipPlaneCount, Z3D_RenderContext::MaxClipPlanes);
        // One bit per plane from the lowest up: two planes give binary 11, and none gives 0, which
        // turns off planes left enabled by an earlier context.
        device->SetClipPlaneEnable((1u << count) - 1);
        for (uint32_t i = 0; i < count; ++i) device->SetClipPlane(i, c.clipPlanes[i]);
    }
    ApplyRenderContextMatrices();
}

// ---- view contexts ----

namespace {

// The main view's scissor and camera, shared by both view contexts.
void SetViewScissorAndCamera(Z3D_RenderContext* c, const Z3D_ScreenFit& fit) {
    const Z3D_Viewport& vp = fit.viewport;
    const int32_t* out = fit.OutputRect();
    const int32_t* viewRect = fit.viewRect;
    // Cuts the view rectangle, held as position and size, to the output. A view at 100, 50 of 1300
    // by 700 on a 1280 by 720 output ends at 1280, 720.
    const int32_t left = std::max(viewRect[0], 0), top = std::max(viewRect[1], 0);
    const int32_t right = std::min(viewRect[0] + viewRect[2], out[2]);
    const int32_t bottom = std::min(viewRect[1] + viewRect[3], out[3]);
    // A view wholly outside the output would end before it starts; raising the end to the start
    // gives it an empty scissor instead of a wrapped size.
    c->SetScissorRect(Clamp16(left), Clamp16(top), Clamp16(std::max(right, left)), Clamp16(std::max(bottom, top)));
    mth::Matrix4 camera = vp.camera.world;
    // Negating row 1 before the inversion flips the sign of y in view space. It is done on a copy,
    // so the viewport's own camera is unchanged.
    for (int j = 0; j < 3; ++j) camera.m[1][j] = -camera.m[1][j];
    c->SetView(mth::MTH_Matrix4InvertOrtho(camera));
}

float Aspect(const Z3D_Texture* t, const Z3D_ScreenFit& fit) {
    if (t && t->height) return float(t->width) / float(t->height);
    const int32_t* out = fit.OutputRect();
    return out[3] ? float(out[2]) / float(out[3]) : 1.0f;
}

}  // namespace

void Z3D_RendererBase::PushMainViewContext(bool useMsaa) {
    Z3D_RenderContext* c = PushRenderContext();
    // Multisampling needs the request, the setting and an existing colour target; if one is
    // absent, the back buffer is drawn to directly.
    const bool msaa = useMsaa && msaaOn && msaaColor;
    c->SetColorTarget(0, msaa ? msaaColor : backBufferColor, 0, 0);
    c->SetDepthTarget(msaa && msaaDepth ? msaaDepth : backBufferDepth);
    SetViewScissorAndCamera(c, screenFit);
    const Z3D_Camera& cam = screenFit.viewport.camera;
    mth::Matrix4 p, second;
    Z3D_ComputeProjectionPair(cam.fieldOfView, Aspect(c->colors[0], screenFit), cam.nearDistance, cam.farDistance, p,
                              second);
    if (temporalJitter) {
        // Dividing by the screen size keeps the offset tied to the resolution: index 0 with a
        // scale of 1 and a width of 1920 gives -0.25 / 1920 in x. The floor of 1 avoids a division
        // by zero.
        const float w = float(std::max(screenFit.width, 1)), h = float(std::max(screenFit.height, 1));
        mth::Matrix4 t = mth::Matrix4::Identity();
        t.m[3][0] = kJitter[jitterIndex & 3][0] * jitterScale / w;
        t.m[3][1] = kJitter[jitterIndex & 3][1] * jitterScale / h;
        mth::MTH_Matrix4Mul(p, t, p);
        mth::MTH_Matrix4Mul(second, t, second);
        jitterIndex = (jitterIndex + 1) % 4;
    }
    c->SetProjection(p, second);
    if (viewCount > 1) c->SetViewIndex(viewIndex, viewCount);
}

void Z3D_RendererBase::PushViewpointDepthContext(Z3D_ViewDesc& v) {
    Z3D_RenderContext* c = PushRenderContext();
    Z3D_Texture* color = v.target.resolved ? v.target.resolved : backBufferColor;
    // Only a cube texture has faces to choose from; other targets use face 0.
    const uint8_t face = color && (color->flags & kCubeFlag) ? uint8_t(v.target.CubeFace() % 6) : 0;
    c->SetColorTarget(0, color, 0, face);
    if (targetPool && color) {
        // viewpointDepth is the single holder of the pooled target, so one still held from an
        // earlier view goes back before the next is taken.
        if (viewpointDepth) targetPool->GiveBack(&viewpointDepth);
        viewpointDepth = targetPool->Acquire("engine/RenderTargetID_ViewpointZ", 0, color->width, color->height, 8, 1,
                                             0, nullptr);
        c->SetDepthTarget(viewpointDepth);
    }
    SetViewScissorAndCamera(c, screenFit);
    const Z3D_Camera& cam = screenFit.viewport.camera;
    mth::Matrix4 projection, second;
    Z3D_ComputeProjectionPair(cam.fieldOfView, Aspect(color, screenFit), cam.nearDistance, cam.farDistance,
                              projection, second);
    if (v.target.kind == Z3D_ViewTarget::KindMirror) {
        const float* plane = v.target.MirrorPlane();
        // The mirror's plane in clip space: transposed inverse of view x projection.
        mth::Matrix4 vp, inv;
        // Uses the context's view, so SetViewScissorAndCamera must have run before this point.
        mth::MTH_Matrix4Mul(vp, c->view, projection);
        if (!mth::MTH_Matrix4Invert(inv, vp)) inv = mth::Matrix4::Identity();
        D3DXMATRIX m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) m.m[i][j] = inv.m[j][i];
        const D3DXPLANE in{plane[0], plane[1], plane[2], plane[3]};
        D3DXPLANE out{};
        Z3D_PlaneTransform(&out, &in, &m);
        // Negating all four numbers describes the same plane but swaps the side that clipping
        // keeps.
        c->clipPlanes[0][0] = -out.a;
        c->clipPlanes[0][1] = -out.b;
        c->clipPlanes[0][2] = -out.c;
        c->clipPlanes[0][3] = -out.d;
        c->clipPlaneCount = std::max<uint8_t>(c->clipPlaneCount, 1);
    }
    c->SetProjection(projection, second);
}

void Z3D_RendererBase::EndViewContext() {
    if (viewpointDepth && targetPool) targetPool->GiveBack(&viewpointDepth);
    PopRenderContext();
}

void Z3D_RendererBase::BeginView(Z3D_ViewDesc& v) {
    ++viewCounter;
    if (defaultPass) {
        if (!defaultPass->setUpDone) defaultPass->Setup();
        defaultPass->PerFrame();
    }
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->BeginView(viewMode);
    Z3D_GetPacketDrawer()->LoadShaders();
    // Makes the previous camera equal to the current one; BeginViewDraw puts the older matrices
    // back afterwards.
    screenFit.viewport.camera.previousWorld = screenFit.viewport.camera.world;
    screenFit.viewport.camera.previousView = screenFit.viewport.camera.view;
    g_Z3D_ShaderTime.seconds = shaderTime;
    for (float& f : g_Z3D_ShaderTime.vector) f = shaderTime;
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->UpdateAnimated();
    currentPass = nullptr;
    currentView = &v;
    // Bit 0x40 means that no context is pushed for the view, and bit 0x80 selects the pooled-depth
    // variant. EndView tests the same bits to decide what to pop and give back.
    if (!(viewMode & 0x40)) {
        if (viewMode & 0x80) PushViewpointDepthContext(v);
        else PushMainViewContext(true);
    }
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->AfterViewContext();
    if (visibilityFrame) visibilityFrame->BeginView(v);
}

void Z3D_Renderer::BeginView(Z3D_ViewDesc& v) {
    Z3D_RendererBase::BeginView(v);
    UnbindTextures(0, Z3D_Device::PixelStages - 1);
}

void Z3D_RendererBase::EndView(Z3D_ViewDesc&) {
    if (!(viewMode & 0x40)) {
        if ((viewMode & 0x80) && viewpointDepth && targetPool) targetPool->GiveBack(&viewpointDepth);
        PopRenderContext();
        Z3D_Device* d = g_Z3DDevice;
        if (viewCount > 1 && d) {
            const int32_t* out = screenFit.OutputRect();
            const Z3D_Rect16 rect{uint16_t(out[0]), uint16_t(out[1]), uint16_t(out[2]), uint16_t(out[3])};
            // With several views the scissor is widened to the output rectangle again, on the
            // device and in its main target set alike, so that the two agree.
            d->SetScissor(true, rect);
            d->MainTargets().SetScissor(rect);
        }
    }
}

void Z3D_Renderer::BeginViewDraw(Z3D_ViewDesc& v) {
    Z3D_Camera& camera = screenFit.viewport.camera;
    // Saved because BeginView overwrites both with the current camera, which would lose the
    // matrices the caller had there.
    const mth::Matrix4 previousWorld = camera.previousWorld, previousView = camera.previousView;
    BeginView(v);
    camera.previousWorld = previousWorld;
    camera.previousView = previousView;
}

// Unlike EndView, this neither calls EndViewContexts nor clears currentView.
void Z3D_Renderer::EndViewDraw(Z3D_ViewDesc& v) {
    Z3D_RendererBase::EndView(v);
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->EndView();
}

void Z3D_Renderer::EndView(Z3D_ViewDesc& v) {
    // Comes before the base call because that pops whatever is on top, which has to be the view's
    // own context by then.
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->EndViewContexts();
    Z3D_RendererBase::EndView(v);
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->EndView();
    currentView = nullptr;
}
