// The screen-string pass: 200 texts of 50 glyphs with colour markup and a
// wrap width, laid out and queued into the 2D batch each frame, against
// queueing the same glyph quads into the batch directly. The batch holds
// 4,096 quads: both sides stop there. The device is a memory stand-in, so
// the figures are CPU only.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer2D.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "render/scene/Viewport.h"
#include "render/scene/ScreenStringPass.h"
#include "render/strings/StringGlyphs.h"
#include "render/strings/StringModule.h"
#include "render/tests/MaterialKit.h"

namespace {

constexpr int kStrings = 200;

class MemoryDevice final : public Z3D_Renderer2DDevice {
public:
    bool CreateBuffers(uint32_t vertexBytes, uint32_t) override {
        vertices.assign(vertexBytes, 0);
        return true;
    }
    void ReleaseBuffers() override {}
    void* LockVertices(uint32_t) override { return vertices.data(); }
    void UnlockVertices(uint32_t) override {}
    void WriteIndices(const uint16_t*, uint32_t) override {}
    void ClearDepthStencil() override {}
    Z3D_RenderContext* BeginBatches(uint32_t) override { return nullptr; }
    Z3D_Viewport* CurrentViewport() override { return nullptr; }
    void ApplyContext() override {}
    void SetProjection(const mth::Matrix4&) override {}
    void SetDepthAndAlphaTest(uint16_t, bool) override {}
    void DrawBatch(uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t) override {}
    void EndBatches() override {}
    std::vector<uint8_t> vertices;
};

struct Scene {
    materialkit::KitTemplate kit{"benchfont"};
    Z3D_FontLetters letters;
    Z3D_Texture texture;
    Z3D_MaterialList list;
    int gpuStandIn = 0;
    str::Module module;
    Z3D_Viewport viewport;

    Scene() {
        for (uint32_t c = 0; c < Z3D_FontLetters::Letters; ++c) {
            const float u0 = float(c % 16) / 16, v0 = float(c / 16) / 16;
            letters.letters[c][0] = u0;
            letters.letters[c][1] = u0 + (c == ' ' ? 0.02f : 0.05f);
            letters.letters[c][2] = v0;
            letters.letters[c][3] = v0 + 0.06f;
        }
        texture.width = texture.height = 256;
        texture.letters = &letters;
        texture.gpuTexture = &gpuStandIn;
        list.SetCount(1);
        list.Slot(0)->SetLayerCount(1);
        auto* m = static_cast<materialkit::KitMaterial*>(kit.CreateMaterial());
        m->textures[0] = &texture;
        list.Slot(0)->Layer(0) = m;
        module.Init();
        module.SetFont(&list);
        viewport.rect.width = 1280;
        viewport.rect.height = 720;
        // 50 letters each in five words and three colours, centred and
        // wrapped at 0.3 of the view's width (a word or two a line).
        const std::u16string text = u"/Fw0.3//Jxc//C00FF00/abcdefghij klmnopqrst /CFF0000/uvwxyzabcd efghijklmn/c0000FF/opqrstuvwx";
        for (int i = 0; i < kStrings; ++i)
            module.SetText(-1, text.c_str(), {float(i % 10) * 0.1f, float(i / 10) * 0.05f, 0}, 0, 0, 0, 255, 0);
    }
};

void BM_ScreenStringPass200x50(benchmark::State& state) {
    Scene s;
    MemoryDevice device;
    Z3D_Renderer2D r2d(&device);
    r2d.Init();
    uint32_t queued = 0;
    for (auto _ : state) {
        queued = str::STR_DrawScreenStrings(s.module, r2d, s.viewport, 0, true, false);
        r2d.Reset();
    }
    state.counters["quads"] = double(queued);
}
BENCHMARK(BM_ScreenStringPass200x50);

// Yardstick: the quads the pass makes, queued into the batch as they stand.
void BM_Renderer2DSameGlyphsDirect(benchmark::State& state) {
    Scene s;
    str::GlyphBatch glyphs;
    std::vector<str::SegmentQuad> segments;
    str::STR_Draw2D(s.module, 0, 1280, 720, glyphs, segments);
    struct Quad {
        mth::Vector3 c[4];
        float rect[4];
        uint32_t colour;
    };
    std::vector<Quad> quads;
    for (const str::Glyph& g : glyphs.glyphs) {
        if (g.kind == str::KindSpace || g.x == str::HiddenX) continue;
        quads.push_back({{{g.x, g.y, g.depth},
                          {g.x, g.y + g.height, g.depth},
                          {g.x + g.width, g.y + g.height, g.depth},
                          {g.x + g.width, g.y, g.depth}},
                         {g.rect[0], g.rect[1], g.rect[2], g.rect[3]},
                         g.colour});
    }
    MemoryDevice device;
    Z3D_Renderer2D r2d(&device);
    r2d.Init();
    for (auto _ : state) {
        r2d.layerFlags = 1;
        for (const Quad& q : quads)
            r2d.AddSprite3D(q.c, q.rect[0], q.rect[3], q.rect[1], q.rect[2], q.colour, q.colour, q.colour, q.colour,
                            &s.list, 0, &s.gpuStandIn);
        benchmark::DoNotOptimize(r2d.QuadCount());
        r2d.Reset();
    }
    state.counters["quads"] = double(quads.size() < 4096 ? quads.size() : 4096);
}
BENCHMARK(BM_Renderer2DSameGlyphsDirect);

}  // namespace

BENCHMARK_MAIN();
