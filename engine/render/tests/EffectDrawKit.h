#pragma once
// Effects drawn on the display's device in clip space (the identity
// view-projection) over a black back buffer, and the pixel under a clip
// point.
#include <algorithm>
#include <vector>

#include "DeviceKit.h"

namespace effectkit {

class EffectDrawTest : public devicekit::RendererDeviceTest {
protected:
    template <typename Draw>
    std::vector<uint32_t> DrawInClipSpace(Draw draw) {
        Z3D_GetScreenSize(&w, &h);
        r->viewProjection = mth::Matrix4::Identity();
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        r->ApplyRenderContext();
        const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
        draw();
        r->EditRenderContext();
        r->PopRenderContext();
        std::vector<uint32_t> px = Pixels(Z3D_GpuOf(r->backBufferColor));
        EXPECT_EQ(px.size(), size_t(w) * h);
        px.resize(size_t(w) * h);
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const {
        const auto X = uint32_t((x * 0.5f + 0.5f) * float(w)), Y = uint32_t((0.5f - y * 0.5f) * float(h));
        return px[size_t(std::min(Y, h - 1)) * w + std::min(X, w - 1)];
    }
    uint32_t w = 0, h = 0;
};

}  // namespace effectkit
