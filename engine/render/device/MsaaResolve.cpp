// Multisampled colour and depth resolved into single-sample targets by a
// full-screen pass.

#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

void Z3D_Renderer::LoadMsaaShaders() {
    msaaEffect = Z3D_FindEffect("system/MSAA.fx");
    static const char* const names[4] = {"tech_ResolveMSAA1X", "tech_ResolveMSAA2X", "tech_ResolveMSAA4X",
                                         "tech_MergeSamples"};
    for (uint32_t i = 0; i < 4; ++i) msaaTechniques[i] = Z3D_FindTechnique(msaaEffect, names[i]);
    resolveDepthMask = Z3D_ShaderDefine::Find(msaaEffect, "RESOLVE_DEPTH");
    resolveColorMask = Z3D_ShaderDefine::Find(msaaEffect, "RESOLVE_COLOR");
}

void Z3D_Renderer::ResolveMsaa(bool color, bool depth, uint32_t, uint32_t) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (msaaEffect == 255) LoadMsaaShaders();
    if (d->CullMode() != 0) d->SetCullMode(0);
    Z3D_RenderContext* c = PushRenderContext();
    // Without destinations of their own the twins resolve into the back buffer's.
    Z3D_Texture* colorOut = resolvedColor ? resolvedColor : backBufferColor;
    Z3D_Texture* depthOut = resolvedDepth ? resolvedDepth : backBufferDepth;
    uint64_t mask = 0;
    if (color) {
        mask |= resolveColorMask;
        c->SetColorTarget(0, colorOut, 0, 0);
    }
    if (depth) {
        mask |= resolveDepthMask;
        c->SetDepthTarget(depthOut);
    }
    // The destinations first: a source still bound as a target samples as white.
    ApplyRenderContext();
    BindTexture(0, msaaColor, 4);
    BindTexture(1, msaaDepth, 4);
    // A cleared context leaves target 0 bound on the device: a depth-only
    // resolve must not write over the colour the scene drew there.
    SetBlendState(color ? 0 : 20);
    SetDepthStencilState(5, 0);
    const uint32_t flags = msaaColor ? msaaColor->flags : 0;
    const uint8_t technique = (flags & 0x200) ? msaaTechniques[2] : (flags & 0x100) ? msaaTechniques[1] : msaaTechniques[0];
    d->SetShaderKey(msaaEffect, technique, mask, mask);
    // The texel size of the colour source, also for a depth-only resolve.
    const float w = msaaColor && msaaColor->width ? float(msaaColor->width) : 1.0f;
    const float h = msaaColor && msaaColor->height ? float(msaaColor->height) : 1.0f;
    const float texel[4] = {1.0f / w, 1.0f / h, 0.0f, 0.0f};
    d->SetVertexShaderConstants(0, texel, 1);
    Z3D_DrawScreenQuad();
    SetBlendState(0);
    EditRenderContext();
    PopRenderContext();
    ApplyRenderContext();
    SetDepthStencilState(0, 0);
    // Later passes read the single-sample depth.
    if (depth && g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->SetSceneDepth(depthOut);
}
