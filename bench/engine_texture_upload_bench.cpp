// Making textures resident and drawing photos into one: a 2048 x 2048 DXT1
// texture with its mips and a 1024 x 1024 A8R8G8B8 one made and filled by
// the texture object (what the registry calls for a texture it loads)
// against a plain create, lock, copy and unlock of the same levels through
// the Direct3D 9 device; nine 256 x 256 JPEG photos drawn as a 3 x 3
// mosaic into 1024 x 1024 pixels against libjpeg-turbo decoding them alone.
// Offscreen on the software GL device.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d9.h>
#include <jpeglib.h>

#include "BenchDisplay.h"
#include "core/Allocator.h"
#include "core/Image.h"
#include "render/device/Device.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/TextureResidency.h"
#include "render/materials/PhotoStore.h"
#include "render/materials/ProceduralTextures.h"

namespace {

// Levels of one texture as the image data holds them.
struct Levels {
    uint32_t code = 0, side = 0, count = 0;
    std::vector<std::vector<uint8_t>> data;
    std::vector<const uint8_t*> pointers;
    Z3D_TextureImage image;

    Levels(uint32_t formatCode, uint32_t topSide, uint32_t levelCount) : code(formatCode), side(topSide), count(levelCount) {
        for (uint32_t l = 0; l < count; ++l) {
            const uint32_t s = std::max(1u, side >> l);
            // DXT1: 8 bytes a 4 x 4 block; A8R8G8B8: 4 bytes a pixel.
            const size_t bytes = code == 9 ? size_t(std::max(1u, s / 4)) * std::max(1u, s / 4) * 8 : size_t(s) * s * 4;
            data.emplace_back(bytes);
            for (size_t i = 0; i < bytes; ++i) data.back()[i] = uint8_t(i * 31 + l);
            pointers.push_back(data.back().data());
        }
        image.formatCode = code;
        image.levelCount = count;
        image.width = image.height = uint16_t(side);
        image.texels = pointers.data();
    }
    size_t Bytes() const {
        size_t n = 0;
        for (const auto& d : data) n += d.size();
        return n;
    }
};

struct Display {
    mem::KeepScope driverCaches;  // the GL driver's caches live for the process
    Z3D_Device* device = nullptr;
    Display() : device(OpenBenchDisplay(64)) {}
};

Display& Shared() {
    static Display* d = new Display;
    return *d;
}

Levels& LevelsOf(int which) {
    static Levels dxt(9, 2048, 12), argb(0, 1024, 1);
    return which == 0 ? dxt : argb;
}

// Arg 0: the DXT1 texture with its 12 levels; 1: the A8R8G8B8 one of one level.
void BM_TextureUpload(benchmark::State& state) {
    if (!Shared().device) return state.SkipWithError("no device");
    Levels& levels = LevelsOf(int(state.range(0)));
    Z3D_Texture t;
    t.flags = 0x1;
    t.width = t.height = levels.side;
    t.format = levels.code;
    t.mipLevelsWanted = levels.count;
    t.image = &levels.image;
    for (auto _ : state) {
        t.Upload();
        if (!t.gpuTexture) return state.SkipWithError("upload failed");
        t.ReleaseGpuTexture();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * levels.Bytes()));
}
BENCHMARK(BM_TextureUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TextureUploadPlainLockCopy(benchmark::State& state) {
    if (!Shared().device) return state.SkipWithError("no device");
    IDirect3DDevice9* d3d = Shared().device->D3D();
    Levels& levels = LevelsOf(int(state.range(0)));
    const D3DFORMAT format = levels.code == 9 ? D3DFMT_DXT1 : D3DFMT_A8R8G8B8;
    for (auto _ : state) {
        IDirect3DTexture9* t = nullptr;
        if (d3d->CreateTexture(levels.side, levels.side, levels.count, 0, format, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
            return state.SkipWithError("no texture");
        for (uint32_t l = 0; l < levels.count; ++l) {
            const uint32_t s = std::max(1u, levels.side >> l);
            const uint32_t rows = levels.code == 9 ? std::max(1u, s / 4) : s;
            const size_t rowBytes = levels.data[l].size() / rows;
            D3DLOCKED_RECT r;
            if (t->LockRect(l, &r, nullptr, 0) != D3D_OK) continue;
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch, levels.data[l].data() + y * rowBytes,
                            rowBytes);
            t->UnlockRect(l);
        }
        t->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * levels.Bytes()));
}
BENCHMARK(BM_TextureUploadPlainLockCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- photos ----

// Nine 256 x 256 photos of smooth gradients with some grain, at quality 90.
const std::vector<std::vector<uint8_t>>& Photos() {
    static const std::vector<std::vector<uint8_t>> photos = [] {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t k = 0; k < 9; ++k) {
            std::vector<uint8_t> rgb(256 * 256 * 3);
            uint32_t noise = 12345 + k;
            for (uint32_t y = 0; y < 256; ++y)
                for (uint32_t x = 0; x < 256; ++x) {
                    noise = noise * 1103515245u + 12345u;
                    const uint8_t grain = uint8_t((noise >> 16) & 15);
                    uint8_t* p = &rgb[(y * 256 + x) * 3];
                    p[0] = uint8_t(x + 20 * k + grain);
                    p[1] = uint8_t(y + grain);
                    p[2] = uint8_t((x + y) / 2 + 30 * k);
                }
            std::vector<uint8_t> jpeg(256 * 1024);
            IMG_JpegParams p;
            p.pixels = rgb.data();
            p.width = p.height = 256;
            p.destination = jpeg.data();
            p.destinationCapacity = uint32_t(jpeg.size());
            p.quality = 90;
            if (!IMG_EncodeJpeg(p)) std::abort();
            jpeg.resize(p.length);
            out.push_back(std::move(jpeg));
        }
        return out;
    }();
    return photos;
}

void BM_PhotoMosaic(benchmark::State& state) {
    PhotoStore* store = PhotoStore_Create(16);
    for (int32_t id = 0; id < 9; ++id) {
        const auto& jpeg = Photos()[size_t(id)];
        PhotoStore_Add(store, id, 256, 256, uint32_t(jpeg.size()), jpeg.data());
    }
    Z3D_PhotoDisplayerGenerator g;
    g.display.mosaic = 1;
    g.display.mosaicRows = g.display.mosaicColumns = 3;
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 3; ++col) g.display.cells[row * PhotoTexture::MaxCells + col] = row * 3 + col;
    std::vector<uint32_t> pixels(1024 * 1024);
    for (auto _ : state) {
        g.Draw(store, pixels.data(), 1024, 1024, 1024);
        benchmark::DoNotOptimize(pixels.data());
    }
    PhotoStore_Destroy(store);
}
// Wall time: the cells are drawn on the engine's job workers too.
BENCHMARK(BM_PhotoMosaic)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo alone: the nine photos decoded into 32-bit pixels.
void BM_PhotoDecodePlain(benchmark::State& state) {
    std::vector<uint8_t> out(256 * 256 * 4);
    for (auto _ : state) {
        for (const auto& jpeg : Photos()) {
            jpeg_decompress_struct d;
            jpeg_error_mgr e;
            d.err = jpeg_std_error(&e);
            jpeg_create_decompress(&d);
            jpeg_mem_src(&d, jpeg.data(), jpeg.size());
            jpeg_read_header(&d, TRUE);
            d.out_color_space = JCS_EXT_BGRA;
            jpeg_start_decompress(&d);
            while (d.output_scanline < d.output_height) {
                JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width * 4;
                jpeg_read_scanlines(&d, &row, 1);
            }
            jpeg_finish_decompress(&d);
            jpeg_destroy_decompress(&d);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PhotoDecodePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
