#include "render/visuals/TextureProjectorVisual.h"

#include "render/Renderer.h"

void Z3D_ProjectorVisual::GetScreenRect(int32_t rect[4]) const {
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    rect[0] = rect[1] = 0;
    rect[2] = int32_t(w);
    rect[3] = int32_t(h);
}
