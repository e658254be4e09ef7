#include "render/materials/ViewConstants.h"

#include <cstring>

#include "render/device/PassPacket.h"
#include "render/device/Renderer.h"

void Z3D_FillViewConstants(Z3D_PassView& c, const Z3D_Renderer& r) {
    uint32_t flags = c.flags & ~(Z3D_ViewMirroredBit | Z3D_ViewForwardBit);
    if (r.viewMode & Z3D_Renderer::FlagMirrored) flags |= Z3D_ViewMirroredBit;
    if (r.forwardShading) flags |= Z3D_ViewForwardBit;
    c.flags = flags;
    const Z3D_Camera& camera = r.screenFit.viewport.camera;
    c.projectionScale = camera.scaleX;
    c.first = r.viewProjection;
    mth::MTH_Matrix4Transpose(c.firstTransposed, r.viewProjection);
    c.second = r.view;
    mth::MTH_Matrix4Transpose(c.secondTransposed, r.view);
    c.camera = r.inverseView;
    c.projection = r.projection;
    // Kind 7 (the sky) draws around the eye: the view without its
    // translation, then this.
    c.third = r.projection;
    // View depth to 0..1 over the camera's range; a camera without a far
    // distance scales nothing.
    c.depthScale = camera.farDistance > 0.0f ? 1.0f / camera.farDistance : 0.0f;
    std::memcpy(c.frameSettings, r.frameSettings, sizeof c.frameSettings);
}

void Z3D_FillViewConstants(Z3D_PassView& c) {
    if (const Z3D_Renderer* r = Z3D_GetRenderer()) Z3D_FillViewConstants(c, *r);
}
