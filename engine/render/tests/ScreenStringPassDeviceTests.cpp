// The frame's screen-string pass on the real device: texts of the module
// reach the back buffer through the 2D renderer, textured by their font
// page, where their layout puts them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <d3d9.h>

#include "compat/d3d9/tests/DeviceFixture.h"
#include "core/Allocator.h"
#include "d3d9_compat.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/Renderer2D.h"
#include "render/device/Renderer2DD3D9.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "render/scene/Viewport.h"
#include "render/scene/ScreenStringPass.h"
#include "render/strings/StringGlyphs.h"
#include "render/strings/StringModule.h"
#include "render/tests/FontKit.h"
#include "testing/RendererTestKit.h"

namespace {

constexpr int W = 64, H = 32;
constexpr uint32_t Red = 0xFF0000u, Green = 0x00FF00u, Blue = 0x0000FFu;

using fontkit::DeviceFont;

class ScreenStringPass : public d3d9test::DeviceTest {
protected:
    mem::KeepScope driverCaches_;

    void SetUp() override {
        d3d9test::DeviceTest::SetUp();
        font_ = std::make_unique<DeviceFont>(device_);
        m_.Init();
        ASSERT_EQ(m_.SetFont(&font_->list), 1);
        viewport_.rect.width = W;
        viewport_.rect.height = H;
    }
    void TearDown() override {
        m_.Shutdown();
        font_.reset();
        d3d9test::DeviceTest::TearDown();
    }

    // One scene cleared red in which the screen pass of viewport 0 draws.
    std::vector<uint32_t> Draw(uint32_t* queued = nullptr) {
        Z3D_Renderer2DD3D9 backend(device_);
        Z3D_Renderer2D r2d(&backend);
        EXPECT_TRUE(r2d.Init());
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
        const uint32_t n = str::STR_DrawScreenStrings(m_, r2d, viewport_, 0, true, false);
        if (queued) *queued = n;
        EXPECT_EQ(r2d.layerFlags & 0x7u, 0u);
        r2d.WriteScreenSprites(W, H);
        r2d.Flush(true, true, false);
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        std::vector<uint32_t> px = ReadBackBuffer();
        for (uint32_t& p : px) p &= 0xFFFFFF;
        return px;
    }

    // The records the pass lays out for the view, as the module builds them.
    std::vector<str::Glyph> Layout() {
        str::GlyphBatch glyphs;
        std::vector<str::SegmentQuad> segments;
        str::STR_Draw2D(m_, 0, float(W), float(H), glyphs, segments);
        return glyphs.glyphs;
    }

    // No slot, the font kept (a reset forgets it, and without one nothing
    // is drawn whatever the slots say).
    void Restart() {
        m_.Reset();
        ASSERT_EQ(m_.SetFont(&font_->list), 1);
    }
    // The text's glyphs show in the colour inside each one's laid-out
    // rectangle, the clear colour before, above and after it.
    void ExpectTextWhereLaidOut(const std::u16string& text, uint32_t colour);

    std::unique_ptr<DeviceFont> font_;
    str::Module m_;
    Z3D_Viewport viewport_;
};

int Inner(float v) { return int(std::ceil(v)) + 1; }
int Outer(float v) { return int(std::floor(v)) - 1; }

TEST_F(ScreenStringPass, TextShowsItsGlyphsWhereItsLayoutPutsThem) {
    // Blue tells a colour whose red and blue bytes changed places.
    struct Row {
        const char16_t* text;
        uint32_t colour;
    };
    for (const Row row : {Row{u"/C00FF00/AB", Green}, Row{u"/C0000FF/AB", Blue}}) {
        SCOPED_TRACE(testing::Message() << std::hex << row.colour);
        Restart();
        ExpectTextWhereLaidOut(row.text, row.colour);
    }
}

void ScreenStringPass::ExpectTextWhereLaidOut(const std::u16string& text, uint32_t colour) {
    ASSERT_GE(m_.SetText(-1, text.c_str(), {0.1f, 0.2f, 0}, 0, 0, 0, 255, 0), 0);
    const std::vector<str::Glyph> g = Layout();
    ASSERT_EQ(g.size(), 2u);
    ASSERT_GT(g[0].width, 8.0f);
    uint32_t queued = 0;
    const std::vector<uint32_t> px = Draw(&queued);
    EXPECT_EQ(queued, 2u);
    ASSERT_EQ(px.size(), size_t(W * H));
    auto at = [&](int x, int y) { return px[size_t(y * W + x)]; };
    for (const str::Glyph& r : g) {
        SCOPED_TRACE(testing::Message() << "glyph at " << r.x << ", " << r.y);
        // One pixel in from each edge: rasterisers may differ on the edge itself.
        const int x0 = Inner(r.x), y0 = Inner(r.y), x1 = Outer(r.x + r.width), y1 = Outer(r.y + r.height);
        ASSERT_LT(x0, x1);
        ASSERT_LT(y0, y1);
        for (int y : {y0, (y0 + y1) / 2, y1})
            for (int x : {x0, (x0 + x1) / 2, x1}) EXPECT_EQ(at(x, y), colour) << x << ", " << y;
    }
    // Before the text, above it and past its last glyph: the clear colour.
    EXPECT_EQ(at(Outer(g[0].x) - 1, Inner(g[0].y) + 1), Red);
    EXPECT_EQ(at(Inner(g[0].x) + 1, Outer(g[0].y) - 1), Red);
    const str::Glyph& last = g.back();
    if (Inner(last.x + last.width) + 1 < W) {
        EXPECT_EQ(at(Inner(last.x + last.width) + 1, Inner(last.y) + 1), Red);
    }
}

TEST_F(ScreenStringPass, TextsTheViewDoesNotShowDrawNothing) {
    struct Row {
        const char* what;
        int32_t visibility;  // -1: left as set
        uint8_t viewport;
        uint32_t groupMaskClear;
    };
    for (const Row row : {Row{"hidden", 0, 0, 0}, Row{"of another viewport", -1, 1, 0},
                          Row{"of a masked group", -1, 0, 0x1}}) {
        SCOPED_TRACE(row.what);
        Restart();
        const std::u16string text = u"/C00FF00/AB";
        const int32_t slot = m_.SetText(-1, text.c_str(), {0.1f, 0.2f, 0}, 0, 0, 0, 255, row.viewport);
        ASSERT_GE(slot, 0);
        if (row.visibility >= 0) m_.SetSlotVisibility(slot, row.visibility);
        if (row.groupMaskClear) m_.SetGroupMask(0, row.groupMaskClear);
        uint32_t queued = 99;
        const std::vector<uint32_t> px = Draw(&queued);
        EXPECT_EQ(queued, 0u);
        for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], Red) << "pixel " << i;
    }
}

// A frame on a window whose picture is letterboxed (2.4:1 on the 2:1 back
// buffer: 64 x 27 from y 3) while the view's rectangle is the whole window:
// a text's position is a fraction of the picture, from its corner.
TEST_F(ScreenStringPass, AFramesTextsArePlacedInThePictureNotTheWindow) {
    str::Module& global = str::GlobalModule();
    const bool wasInitialised = global.Initialised();
    if (!wasInitialised) global.Init();
    {
        qeltest::ScopedRenderer scoped;
        Z3D_Renderer& renderer = *scoped.get();
        renderer.screenFit.ratioKind = 2;
        ASSERT_TRUE(renderer.InitDevice(device_));
        const int32_t* out = renderer.screenFit.OutputRect();
        ASSERT_EQ(out[1], 3);
        ASSERT_EQ(out[3], 27);
        renderer.threaded = false;
        renderer.SetFrameClear(0, 0xFFFF0000u);
        ASSERT_EQ(global.SetFont(&font_->list), 1);
        // Low in the picture: as a fraction of the window it would start 3
        // pixels lower and run off its bottom.
        ASSERT_GE(global.SetText(-1, u"/C00FF00/AB", {0.1f, 0.6f, 0}, 0, 0, 0, 255, 0), 0);
        str::GlyphBatch laid;
        std::vector<str::SegmentQuad> segments;
        str::STR_Draw2D(global, 0, float(out[2]), float(out[3]), laid, segments);
        ASSERT_EQ(laid.glyphs.size(), 2u);

        renderer.BeginFrame();
        Z3D_ViewRect& view = renderer.screenFit.viewport.rect;
        view.x = view.y = 0;
        view.width = W;
        view.height = H;
        EXPECT_EQ(str::STR_DrawScreenStrings(renderer, true, false), 2u);
        renderer.EndFrame();
        std::vector<uint32_t> px = ReadBackBuffer();
        for (uint32_t& p : px) p &= 0xFFFFFF;
        ASSERT_TRUE(renderer.Present());
        ASSERT_EQ(px.size(), size_t(W * H));
        auto at = [&](int x, int y) { return px[size_t(y * W + x)]; };
        for (const str::Glyph& g : laid.glyphs) {
            const float left = float(out[0]) + g.x, top = float(out[1]) + g.y;
            SCOPED_TRACE(testing::Message() << "glyph at " << left << ", " << top);
            const int x0 = Inner(left), y0 = Inner(top), x1 = Outer(left + g.width);
            ASSERT_LT(x0, x1);
            ASSERT_LT(y0 + 2, H);
            for (int x : {x0, (x0 + x1) / 2, x1}) {
                EXPECT_EQ(at(x, y0), Green) << x << ", " << y0;
                EXPECT_EQ(at(x, y0 + 2), Green) << x << ", " << y0 + 2;
                EXPECT_EQ(at(x, Outer(top) - 1), Red) << "above the glyph";
            }
        }
        global.SetFont(nullptr);
    }
    if (!wasInitialised) global.Shutdown();
}

}  // namespace
