#include "render/visuals/LightShafts.h"

#include "render/DeferredRenderer.h"
#include "render/RenderTargetPool.h"
#include "render/Renderer.h"

void Z3D_ComposeLightShafts() {
    Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    if (!d) return;
    Z3D_RenderTargetPool* pool = Z3D_GetRenderer()->targetPool;
    for (Z3D_Texture** t : {&d->shaftColor, &d->shaftDepth, &d->shaftReducedDepth}) {
        if (*t && pool) pool->GiveBack(t);
        *t = nullptr;
    }
}
