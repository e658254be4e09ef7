#pragma once
// The deferred side's two halves on the device: visuals drawn through the
// G-buffer pass into its three targets, then lights over the back buffer.

#include <cstdint>
#include <vector>

#include "render/device/Device.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/Light.h"
#include "render/scene/RenderPasses.h"

namespace deferredkit {

// The G-buffer targets cleared, then the visuals' packets drawn into them
// over the back buffer's depth.
inline void FillGBuffer(Z3D_Renderer* r, Z3D_Device* device, Z3D_DeferredRenderer* dr, Z3D_Visual** list,
                        uint32_t count) {
    dr->CreateGBufferTargets();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, dr->normalPosition, 0, 0);
    c->SetColorTarget(1, dr->lightParameters, 0, 0);
    c->SetColorTarget(2, dr->albedoParameters, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    r->ApplyRenderContext();
    const uint32_t none[4] = {};
    device->Clear(0x3F, none, 1.0f, 0);
    dr->passes[Z3D_SlotGBuffer]->Render(list, count);
    r->EditRenderContext();
    r->PopRenderContext();
}

// The view's lights drawn over what the G-buffer holds, into the back buffer.
inline void DrawLights(Z3D_Renderer* r, Z3D_DeferredRenderer* dr, const std::vector<Z3D_Light*>& lights) {
    dr->mainCollector.Begin(r->projectId, 0);
    for (Z3D_Light* l : lights) dr->mainCollector.AddVisual(l);
    dr->currentCollector = &dr->mainCollector;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, r->backBufferColor, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    r->ApplyRenderContext();
    dr->DrawLights();
    r->EditRenderContext();
    r->PopRenderContext();
}

}  // namespace deferredkit
