// The shadow side's two steps of the light passes, in their least form
// until the shadow terms draw: no light has its term, the sun's pixels are
// all marked for its pass.

#include "render/DeferredRenderer.h"
#include "render/Light.h"
#include "render/Renderer.h"
#include "worldviewer/WorldViewer.h"

void Z3D_DeferredRenderer::MarkSunStencil(const Z3D_LightRect& rect, const float*, Z3D_Light& light) {
    light.record.flags &= ~SunStencilMarked;
    if (g_worldViewer) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->DrawStencilRectWith(6, &rect.left, true);
    r->SetDepthStencilState(0, 0);
}

bool Z3D_DeferredRenderer::PrepareShadow(Z3D_Light&, const mth::Matrix4&, const Z3D_LightRect&, bool, uint64_t*) {
    flags |= ShadowMapMissing;
    return false;
}
