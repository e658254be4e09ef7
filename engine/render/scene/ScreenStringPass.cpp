#include "render/scene/ScreenStringPass.h"

#include <mutex>
#include <vector>

#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/GpuResource.h"
#include "render/device/Renderer2D.h"
#include "render/scene/ViewDesc.h"
#include "render/scene/Viewport.h"
#include "render/strings/StringGlyphs.h"
#include "render/strings/StringModule.h"

namespace str {

namespace {

constexpr uint32_t ModeBits = 0x7;

// The page's GPU texture, looked up once per page and pass.
class PageTextures {
public:
    explicit PageTextures(const Module& m) : m_(m), textures_(m.PageCount(), nullptr), looked_(m.PageCount()) {}
    void* Get(uint16_t page) {
        if (page >= textures_.size()) return nullptr;
        if (!looked_[page]) {
            looked_[page] = true;
            // The 2D batch binds the device's own texture, not the engine's record of it.
            if (const Z3D_GpuTexture* gpu = Z3D_GpuOf(STR_GetFontTexture(m_.Font(), page)))
                textures_[page] = gpu->BaseTexture();
        }
        return textures_[page];
    }

private:
    const Module& m_;
    std::vector<void*> textures_;
    std::vector<bool> looked_;
};

bool Drawn(const Glyph& g) { return g.kind != KindSpace && g.x != HiddenX && g.width != 0 && g.height != 0; }

// c[0] top left, then clockwise on screen as the screen sprites go; the
// first v at the top.
uint32_t AddQuad(Z3D_Renderer2D& r2d, const Module& m, PageTextures& pages, const mth::Vector3 c[4],
                 const float rect[4], uint32_t colour, uint16_t page) {
    void* texture = pages.Get(page);
    if (!texture) return 0;
    const uint32_t before = r2d.QuadCount();
    // Texts are coloured 0xAARRGGBB; the 2D batch's vertices keep red in the low byte.
    const uint32_t vertex = (colour & 0xFF00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
    r2d.AddSprite3D(c, rect[0], rect[3], rect[1], rect[2], vertex, vertex, vertex, vertex, m.Font(), page, texture);
    return r2d.QuadCount() - before;
}

}  // namespace

namespace {
uint32_t Draw(Module& m, Z3D_Renderer2D& r2d, float width, float height, const mth::Matrix4& camera, uint8_t viewportId,
              bool screenMode, bool debug) {
    // Held across the build and the queueing: a new font would free the
    // pages being drawn.
    std::lock_guard lock(m.Mutex());
    if (!m.Initialised() || !m.Font()) return 0;
    const uint32_t savedMode = r2d.layerFlags;
    r2d.layerFlags = (savedMode & ~ModeBits) | (screenMode ? 0x1u : debug ? 0x6u : 0x2u);
    PageTextures pages(m);
    GlyphBatch glyphs;
    uint32_t queued = 0;
    if (screenMode) {
        std::vector<SegmentQuad> segments;
        STR_Draw2DLocked(m, viewportId, width, height, glyphs, segments);
        for (const Glyph& g : glyphs.glyphs) {
            if (!Drawn(g)) continue;
            const mth::Vector3 c[4] = {{g.x, g.y, g.depth},
                                       {g.x, g.y + g.height, g.depth},
                                       {g.x + g.width, g.y + g.height, g.depth},
                                       {g.x + g.width, g.y, g.depth}};
            queued += AddQuad(r2d, m, pages, c, g.rect, g.colour, g.page);
        }
        for (const SegmentQuad& q : segments) queued += AddQuad(r2d, m, pages, q.corners, q.rect, q.colour, q.page);
    } else {
        std::vector<Placed3D> placed;
        STR_Draw3DLocked(m, viewportId, camera, debug, glyphs, placed);
        for (const Placed3D& p : placed) {
            for (size_t k = p.first; k < p.first + p.count && k < glyphs.glyphs.size(); ++k) {
                const Glyph& g = glyphs.glyphs[k];
                if (!Drawn(g)) continue;
                // Text x along the first row, text y down the third, as the
                // 2D renderer places its sprites in 3D.
                const mth::Vector3 local[4] = {{-g.x, 0, -g.y},
                                               {-g.x, 0, -(g.y + g.height)},
                                               {-(g.x + g.width), 0, -(g.y + g.height)},
                                               {-(g.x + g.width), 0, -g.y}};
                mth::Vector3 c[4];
                for (int i = 0; i < 4; ++i) c[i] = mth::MTH_MulPoint(local[i], p.matrix);
                queued += AddQuad(r2d, m, pages, c, g.rect, g.colour, g.page);
            }
        }
    }
    r2d.layerFlags = r2d.layerFlags & ~ModeBits;
    return queued;
}
}  // namespace

uint32_t STR_DrawScreenStrings(Module& m, Z3D_Renderer2D& r2d, const Z3D_Viewport& viewport, uint8_t viewportId,
                               bool screenMode, bool debug) {
    return Draw(m, r2d, float(viewport.rect.width), float(viewport.rect.height), viewport.camera.world, viewportId,
                screenMode, debug);
}

uint32_t STR_DrawScreenStrings(Z3D_Renderer& renderer, bool screenMode, bool debug) {
    Z3D_Renderer2D* r2d = renderer.Renderer2D();
    if (!r2d) return 0;
    const uint8_t id = renderer.currentView ? uint8_t(renderer.currentView->viewportId) : 0;
    // The screen quads cover the output rectangle, the picture, whatever
    // the view's rectangle: positions are fractions of it.
    const int32_t* out = renderer.screenFit.OutputRect();
    const Z3D_ViewRect& rect = renderer.screenFit.viewport.rect;
    const float width = out[2] > 0 ? float(out[2]) : float(rect.width);
    const float height = out[3] > 0 ? float(out[3]) : float(rect.height);
    return Draw(GlobalModule(), *r2d, width, height, renderer.screenFit.viewport.camera.world, id, screenMode, debug);
}

}  // namespace str
