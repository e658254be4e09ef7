// The renderer's full-screen passes over the deferred renderer's targets:
// the linear depth, the stencil mark of a mesh, the fog and the world
// viewer's composite.

#include <d3d9.h>

#include <cmath>

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/MeshGeometry.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/WorldViewerInterface.h"

namespace {

// Asks the device layer to let the depth target be sampled.
constexpr uint32_t kSampledDepth = 0x200;

// What a full-screen pass nests on: a copy of the view's context without
// its clip planes.
void PushPassContext(Z3D_Renderer* r) {
    r->ResetDrawState(0, 0, 0);
    // The passes make their early returns before this push, since PopPassContext has to take the
    // copy off again.
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->clipPlaneCount = 0;
    r->ApplyRenderContext();
}

void PopPassContext(Z3D_Renderer* r) {
    r->SetDepthStencilState(0, 0);
    r->EditRenderContext();
    r->PopRenderContext();
    r->ApplyRenderContextFlags(true, true);
}

void Set(float out[4], float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// A direction of the world in view space (the view's rotation only), w 0.
void ViewDirection(const mth::Matrix4& view, const mth::Vector3& world, float out[4]) {
    const mth::Vector3 v = mth::MTH_MulVector3x3(world, view);
    Set(out, v.x, v.y, v.z, 0.0f);
}

}  // namespace

// Loads vertex shader registers 0 and 1. The first holds half a texel of the view target, with a
// size of 0 counted as 1 to avoid dividing by zero.
void Z3D_Renderer::SetScreenRayConstants() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    const float p00 = projection.m[0][0], p11 = projection.m[1][1];
    float c[2][4];
    Set(c[0], 0.5f / float(w ? w : 1), 0.5f / float(h ? h : 1), 0.0f, 0.0f);
    // Scale in x, y and offset in z, w from texture coordinates to a view ray at depth 1: x is (2u
    // - 1) / p00 and y is (1 - 2v) / p11. With p11 = 2, v = 0 at the top gives 0.5 and v = 1 gives
    // -0.5.
    Set(c[1], 2.0f / p00, -2.0f / p11, -1.0f / p00, 1.0f / p11);
    d->SetVertexShaderConstants(0, c[0], 2);
}

void Z3D_Renderer::LinearizeDepth() {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (!g_Z3DDevice || !deferred) return;
    Z3D_RenderContext* c = PushRenderContext();
    c->SetColorTarget(0, deferred->linearDepth, 0, 0);
    ApplyRenderContext();
    SelectUtilityTechnique(TechLinearizeZBuffer);
    // The flag goes on before the depth target is bound as a texture, and this method does not
    // take it off again.
    if (Z3D_GpuTexture* depth = Z3D_GpuOf(backBufferDepth)) depth->flags |= kSampledDepth;
    BindTexture(0, backBufferDepth, 0);
    ResetDrawState(0, 0, 0);
    Z3D_DrawScreenQuad();
    EditRenderContext();
    PopRenderContext();
    // What the view draws next (its transparency) goes to the view's targets again.
    ApplyRenderContext();
}

// Draws the mesh with its own matrix times the view-projection. Only the blend state is set again
// after the draw, so a caller must choose its own cull mode and depth-stencil state for what
// follows.
void Z3D_Renderer::DrawStencilMesh(Z3D_MeshGeometry* mesh, const mth::Matrix4& matrix) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !mesh) return;
    mth::Matrix4 m;
    mth::MTH_Matrix4Mul(m, matrix, viewProjection);
    float transposed[4][4];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) transposed[row][col] = m.m[col][row];
    // Registers 4 to 7 each receive one column of the row-vector matrix, so four dot products
    // transform a position.
    d->SetVertexShaderConstants(4, transposed[0], 4);
    d->SetCullMode(0);
    SetWireframe(false);
    SetDepthStencilState(1, 5);
    // With two or more colour targets bound the utilsMrt1 variant is selected, otherwise the plain
    // one.
    const bool mrt = d->CurrentTargets().colorCount >= 2;
    SelectUtilityTechnique(TechGeomStencil, mrt ? utilsMrt1 : 0);
    SetBlendState(20);
    SetAlphaTest(false);
    DrawMeshElement0(mesh);
    SetBlendState(0);
}

void Z3D_Renderer::DrawFogPass(Z3D_DeferredRenderer* deferred) {
    // Fog needs bit 0 of its own flags and feature bit 0x10; in project 1, fog bit 8 turns the
    // pass off.
    if (!(fog.flags & 1) || !(featureFlags & 0x10) || (projectId == 1 && (fog.flags & 8))) return;
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !deferred) return;
    PushPassContext(this);
    // Only where the view drew: the second stencil bit over the whole target.
    static constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    DrawStencilRectSecond(kWhole, true);
    SetDepthStencilState(0, 8);
    SetScreenRayConstants();
    deferred->BindGBufferNormalPosition(0);
    SetBlendState(1);

    // Dividing by ln 2 turns a base-e falloff into a base-2 one: 2^(k * d) equals e^(-density *
    // 0.001 * d). Density 1 at distance 1000 gives about 0.37.
    const float k = -(fog.density * 0.001f) / std::log(2.0f);
    const float s = fog.start, e = fog.end;
    float c[7][4] = {};
    uint8_t technique;
    uint64_t pixelDefines = 0;
    uint32_t count;
    // Height fog wins over the other two kinds; without its bit, a density above 0.001 selects
    // exponential fog and anything else linear fog.
    if (fog.flags & 2) {
        const float lo = fog.values13[0], hi = fog.values13[1];
        // The last two values map lo to 0 and hi to 1: for lo 10 and hi 60 they are 0.02 and -0.2,
        // so 35 becomes 0.5. The first two blend from fog end at 0 to fog start at 1.
        Set(c[0], s - e, e, 1.0f / (hi - lo), -lo / (hi - lo));
        MTH_UnpackColor(fog.colors[0], c[1]);
        // Stored after the unpack, so that w holds k whatever the unpack wrote there.
        c[1][3] = k;
        MTH_UnpackColor(fog.colors[1], c[2]);
        MTH_UnpackColor(fog.colors[2], c[3]);
        // Without the sun bit, registers 4 and 5 are still uploaded, as the zeros they were
        // initialised with, and no sun define is set.
        if (fog.flags & 4) {
            ViewDirection(view, mth::MTH_Normalized(deferred->SunDirection() * -1.0f), c[4]);
            // ViewDirection sets w to 0, so this value has to follow it.
            c[4][3] = fog.values13[2];
            MTH_UnpackColor(fog.colors[3], c[5]);
            c[5][3] = fog.values13[3];
            pixelDefines = deferred->fogSunDefines;
        }
        ViewDirection(view, mth::Vector3{0.0f, 0.0f, 1.0f}, c[6]);
        technique = deferred->fogTechniques[Z3D_DeferredRenderer::FogHeight];
        count = 7;
    } else if (fog.density > 0.001f) {
        Set(c[0], k, s - e, e, 0.0f);
        MTH_UnpackColor(fog.color, c[1]);
        technique = deferred->fogTechniques[Z3D_DeferredRenderer::FogExponential];
        count = 2;
    } else {
        // The far value is kept at least 0.01 beyond the near one, so f - n cannot be zero. For 10
        // and 110 the scale is 0.01 and the offset -0.1, which puts distance 60 at 0.5.
        const float n = fog.value9, f = std::fmax(fog.value10, n + 0.01f);
        Set(c[0], 1.0f / (f - n), 1.0f - f / (f - n), 0.0f, 0.0f);
        MTH_UnpackColor(fog.color, c[1]);
        technique = deferred->fogTechniques[Z3D_DeferredRenderer::FogLinear];
        count = 2;
    }
    d->SetPixelShaderConstants(0, c[0], count);
    d->SetShaderKey(deferred->fogEffect, technique, 0, pixelDefines);
    Z3D_DrawScreenQuad();
    PopPassContext(this);
}

void Z3D_Renderer::DrawCompositePass(Z3D_DeferredRenderer* deferred) {
    Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
    Z3D_Device* d = g_Z3DDevice;
    if (!viewer || !d || !deferred) return;
    PushPassContext(this);
    SetDepthStencilState(0, 0);
    // Runs before this pass sets its constants, textures and blend state, so it cannot overwrite
    // them.
    viewer->Composite(1);
    SetScreenRayConstants();
    deferred->BindGBufferNormalPosition(0);
    uint64_t pixelDefines = 0;
    const WorldViewerCompositeSource& source = viewer->compositeSource;
    // A multisampled frame has no single-sample copy of the source.
    if (!msaaOn && source.state == 0 && source.texture) {
        BindTexture(5, source.texture, 0);
        // Set only together with the texture in slot 5; otherwise the defines stay 0 and the
        // shader variant without them is used.
        pixelDefines = deferred->compositeDefines;
    }
    SetBlendState((fog.flags & 0x10) ? 28 : 29);
    d->SetShaderKey(deferred->fogEffect, deferred->compositeTechnique, 0, pixelDefines);
    Z3D_DrawScreenQuad();
    PopPassContext(this);
}
