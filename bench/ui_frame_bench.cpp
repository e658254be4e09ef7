// One UI frame on the real device: a movie of 500 quads and 2,000 glyphs
// (a device font over one page) played by the kit and drawn by the movie
// renderer back end, against the same triangles, prebuilt at their stage
// place, replayed through the Direct3D 9 stand-in in a plain loop. Both end their
// frame with glFinish; the figures are CPU time a frame, the kit's draw
// calls (what the plain loop replays) and the device draws the back end
// makes of them.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BenchRenderer.h"
#include "testing/DemoUi.h"
#include "testing/SwfWriter.h"
#include "ui/Manager.h"
#include "ui/RendererBackEnd.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Render.h"

namespace {

namespace swf = qeltest::swf;

constexpr uint32_t kSide = 1024, kQuads = 500, kGlyphs = 2000, kFieldChars = 50;
constexpr uint32_t kFontPage = 0x0F0013F0;

void* General(size_t size, size_t alignment, uintptr_t, void*, void*) {
    return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment), std::nothrow);
}
void GeneralFree(void* b) { ::operator delete(b, std::align_val_t(8)); }

// The font file by any name; its page loads as a texture the back end
// binds as its default one.
class FontData final : public vesk::HostResource {
public:
    void Load(int32_t& result, const char*) override { result = 0; }
    void Size(int32_t& result, uint32_t& size) override {
        size = uint32_t(Bytes().size());
        result = 0;
    }
    void Read(int32_t& result, void* destination, uint32_t size, uint32_t& count) override {
        count = std::min<uint32_t>(size, uint32_t(Bytes().size()));
        std::memcpy(destination, Bytes().data(), count);
        result = 0;
    }
    // The font resource's payload, past its 32-byte resource header.
    static const std::vector<uint8_t>& Bytes() {
        static const std::vector<uint8_t> font = [] {
            const std::vector<uint8_t> resource = qeltest::DemoUiFont(kFontPage);
            return std::vector<uint8_t>(resource.begin() + 32, resource.end());
        }();
        return font;
    }
};
class PageTexture final : public vesk::HostTexture {
public:
    void Load(int32_t& result, const char*) override { result = 0; }
};
class Services final : public vesk::HostServices {
public:
    vesk::HostResource* CreateData() override { return new FontData; }
    vesk::HostTexture* CreateTexture() override { return new PageTexture; }
    void ReleaseData(vesk::HostResource* d) override { delete d; }
    void ReleaseTexture(vesk::HostTexture* t) override { delete t; }
};

// 500 quads in a 25 x 20 grid and 40 text fields of 50 glyphs.
std::vector<uint8_t> FrameMovie() {
    swf::Movie m(8, kSide, kSide, 30);
    uint16_t id = 1, depth = 1;
    for (uint32_t i = 0; i < kQuads; ++i, ++id) {
        const int x = int(i % 25) * 40, y = int(i / 25) * 24;
        m.Shape(id, {{{{x * 20, y * 20}, {(x + 36) * 20, y * 20}, {(x + 36) * 20, (y + 20) * 20}, {x * 20, (y + 20) * 20}},
                      0x204080FFu + (i << 8)}});
        m.Place(depth++, id);
    }
    m.DeviceFont(id, "bench");
    const uint16_t font = id++;
    const std::string text(kFieldChars, 'W');
    for (uint32_t f = 0; f < kGlyphs / kFieldChars; ++f, ++id) {
        const int y = 500 + int(f) * 12;
        m.Text(id, swf::EditText{0, kSide * 20, y * 20, (y + 12) * 20, font, 200, 0xFFFFFFFFu, "", text, true});
        m.Place(depth++, id);
    }
    m.Do(swf::Actions().Op(swf::ActStop)).ShowFrame();
    return m.Build();
}

// What the back end draws, recorded on the way through as 20-byte
// vertices (x, y, u, v, colour) at their stage place.
struct Draw {
    std::vector<uint8_t> bytes;
    uint32_t count;
    bool strip;
};

class Recording final : public vesk::HostCallbacks {
public:
    explicit Recording(Z3D_VeskRenderer* real) : real_(real) {}
    int32_t BeginRender(vesk::Player* p) override { return Sync(), real_->BeginRender(p); }
    int32_t EndRender() override { return Sync(), real_->EndRender(); }
    int32_t DrawVertices(const void* data, uint32_t count, uint32_t format, uint32_t mode) override {
        if (recording) draws.push_back({Placed(data, count, format), count, mode == 1 || mode == 2});
        return Sync(), real_->DrawVertices(data, count, format, mode);
    }
    void* GetBatchBuffer(uint32_t& capacity) override { return Sync(), real_->GetBatchBuffer(capacity); }
    int32_t DrawBatch(const void* data, uint32_t count) override {
        if (recording) draws.push_back({Copy(data, count * 20), count, false});
        return Sync(), real_->DrawBatch(data, count);
    }
    int32_t SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override {
        colour_[0] = r, colour_[1] = g, colour_[2] = b, colour_[3] = a;
        return Sync(), real_->SetColor(r, g, b, a);
    }
    int32_t SetTexture(vesk::HostTexture* t, bool smooth) override { return Sync(), real_->SetTexture(t, smooth); }
    int32_t SetSampling(uint32_t u, uint32_t v) override { return Sync(), real_->SetSampling(u, v); }
    int32_t SetColorTransform(const vesk::ColorTransform8& t, uint32_t blend) override {
        return Sync(), real_->SetColorTransform(t, blend);
    }
    int32_t SetGradientTexture(vesk::HostGradient* g) override { return Sync(), real_->SetGradientTexture(g); }
    int32_t BeginMask() override { return Sync(), real_->BeginMask(); }
    int32_t EndMask() override { return Sync(), real_->EndMask(); }
    int32_t PopMask() override { return Sync(), real_->PopMask(); }
    int32_t ApplyMask() override { return Sync(), real_->ApplyMask(); }
    int32_t RestoreMask() override { return Sync(), real_->RestoreMask(); }
    bool SupportsFeature(uint32_t f) override { return real_->SupportsFeature(f); }
    uint32_t GetUvGenThreshold() override { return real_->GetUvGenThreshold(); }

    bool recording = false;
    std::vector<Draw> draws;

private:
    // The back end reads the kit's matrices from what it is drawing.
    void Sync() { real_->drawing = drawing; }
    static std::vector<uint8_t> Copy(const void* d, uint32_t n) {
        const auto* b = static_cast<const uint8_t*>(d);
        return std::vector<uint8_t>(b, b + n);
    }
    // The kit's vertices through its geometry matrix, as the back end
    // places them; without their own colour they take the current one.
    std::vector<uint8_t> Placed(const void* data, uint32_t count, uint32_t format) const {
        const vesk::Mat4 m = drawing ? drawing->stacks[0].back() : vesk::Mat4::Identity();
        const uint32_t size = vesk::VertexSize(format);
        const bool uv = format == 1 || format == 3, colour = format == 2 || format == 3;
        std::vector<uint8_t> out(size_t(count) * 20);
        const auto* in = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count; ++i, in += size) {
            float v[4] = {0, 0, 0, 0};
            std::memcpy(v, in, uv ? 16 : 8);
            const float placed[4] = {m.m[0] * v[0] + m.m[1] * v[1] + m.m[3], m.m[4] * v[0] + m.m[5] * v[1] + m.m[7], v[2],
                                     v[3]};
            uint8_t* o = out.data() + size_t(i) * 20;
            std::memcpy(o, placed, 16);
            std::memcpy(o + 16, colour ? in + (uv ? 16 : 8) : colour_, 4);
        }
        return out;
    }
    Z3D_VeskRenderer* real_;
    uint8_t colour_[4] = {255, 255, 255, 255};
};

struct Frame {
    Frame() : renderer(kSide) {
        if (!renderer.error.empty()) return;
        vesk::SetAllocHooks(&General, &GeneralFree);
        vesk::SetHostServices(&services);
        if (vesk::Init() != 0) {
            renderer.error = "no kit";
            return;
        }
        Z3D_CreateVeskRenderer();
        back = Z3D_GetVeskRenderer();
        back->LoadShaders();
        back->width = back->height = kSide;
        recording = std::make_unique<Recording>(back);
        player = std::make_unique<VSK_Player>();
        player->flags = VSK_PlayerScreen | VSK_PlayerActive | VSK_PlayerDrawn;
        player->SetRenderer(recording.get());
        player->SetSize(uint16_t(kSide), uint16_t(kSide));
        player->SetQuadBatching(true);
        const std::vector<uint8_t> movie = FrameMovie();
        if (player->LoadMovie(movie.data(), uint32_t(movie.size()), 0) < 0) renderer.error = "no movie";
    }
    ~Frame() {
        player.reset();
        Z3D_DestroyVeskRenderer();
        vesk::Shutdown();
        vesk::SetHostServices(nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }
    BenchRenderer renderer;
    Services services;
    Z3D_VeskRenderer* back = nullptr;
    std::unique_ptr<Recording> recording;
    std::unique_ptr<VSK_Player> player;
};

Frame& TheFrame() {
    static Frame f;
    return f;
}

// One frame's draws, recorded.
std::vector<Draw> RecordOneFrame(Frame& f) {
    f.recording->draws.clear();
    f.recording->recording = true;
    f.player->Render();
    f.recording->recording = false;
    return f.recording->draws;
}

void BM_UiFrame(benchmark::State& state) {
    Frame& f = TheFrame();
    if (!f.renderer.error.empty()) return state.SkipWithError(f.renderer.error.c_str());
    f.back->drawCalls = 0;
    const std::vector<Draw> draws = RecordOneFrame(f);
    const uint32_t deviceDraws = f.back->drawCalls;
    size_t vertices = 0;
    for (const Draw& d : draws) vertices += d.count;
    for (auto _ : state) {
        f.player->Render();
        glFinish();
    }
    state.counters["draw_calls"] = double(draws.size());
    state.counters["device_draws"] = double(deviceDraws);
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMicrosecond);

// The yardstick: the recorded triangles, prebuilt at their stage place,
// through the device's own DrawPrimitiveUP with the back end's program for
// placed vertices.
void BM_PlainLoop(benchmark::State& state) {
    Frame& f = TheFrame();
    if (!f.renderer.error.empty()) return state.SkipWithError(f.renderer.error.c_str());
    const std::vector<Draw> draws = RecordOneFrame(f);
    IDirect3DDevice9* d3d = f.renderer.device->D3D();
    f.back->BeginRender(f.player.get());
    static constexpr float none[4] = {0, 0, 0, 0};
    f.back->PreTransformedSetup(false, none);
    for (auto _ : state) {
        for (const Draw& d : draws) {
            const UINT triangles = d.strip ? (d.count >= 2 ? d.count - 2 : 0) : d.count / 3;
            if (triangles)
                d3d->DrawPrimitiveUP(d.strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, triangles, d.bytes.data(), 20);
        }
        glFinish();
    }
    f.back->EndRender();
    state.counters["draw_calls"] = double(draws.size());
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
