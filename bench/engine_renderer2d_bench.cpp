// The 2D renderer's 4,096 quads a frame (32 materials of 128 quads, added,
// written and flushed) against a plain loop issuing the same device calls
// for the same quads with nothing batched or cached: the ratio is what the
// batching layer costs or saves. Offscreen on the software GL device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "core/Allocator.h"
#include "render/device/Renderer2D.h"
#include "render/device/Renderer2DD3D9.h"
#include "render/materials/MultiMaterial.h"
#include "testing/D3d9TestKit.h"

namespace {

// Times one frame of identical textured quads in two ways on a single D3D9 device. The shared
// fixture creates that device and one texture per material on first use. One benchmark hands the
// quads to Z3D_Renderer2D and lets it write and flush them; the other fills a vertex buffer and
// issues one draw per material itself. Both end the timed frame with the fixture's Finish and
// report quads as items, so their rates compare directly. Without a device both skip with an
// error.
constexpr int kMaterials = 32;
// The plain loop indexes its vertices with 16 bits: 32 * 128 * 4 = 16,384 vertices fit, but a
// product above 65,536 would wrap the indices.
constexpr int kQuadsPerMaterial = 128;

struct Materials : Z3D_MaterialList {
    std::vector<Z3D_SpriteMaterial> list;
    // The pointer leads into the vector, so it holds only until the list grows; the fixture fills
    // the list before a benchmark sees it.
    const Z3D_SpriteMaterial* GetMaterial(uint16_t i) const override { return i < list.size() ? &list[i] : nullptr; }
};

struct Fixture {
    mem::KeepScope driverCaches;  // the GL driver's caches live for the process
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<IDirect3DTexture9*> textures;
    Materials materials;

    Fixture() {
        // Set before Direct3DCreate9 so that the choice is in the environment when video starts;
        // the last argument overwrites a value already there.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p = testing_d3d9::WindowedParams(1280, 720);
        // A failure leaves device null, which is what the benchmarks test before using the
        // fixture.
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
            return;
        for (int i = 0; i < kMaterials; ++i) {
            IDirect3DTexture9* t = nullptr;
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
            // Pushed even when null, so that textures[i] and material i stay in step; the
            // destructor skips nulls.
            textures.push_back(t);
            materials.list.push_back({"Z3D_material_SimpleSprite", t, 1});
        }
    }
    ~Fixture() {
        for (auto* t : textures)
            if (t) t->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }
    // Waits for the frame's drawing so that both sides pay for the GPU work.
    void Finish() {
        // The event query completes once the device has worked through what was issued before it.
        // If it can't be created, Finish returns without waiting.
        IDirect3DQuery9* q = nullptr;
        if (device->CreateQuery(D3DQUERYTYPE_EVENT, &q) != D3D_OK) return;
        q->Issue(D3DISSUE_END);
        while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
        q->Release();
    }
};

Fixture& Shared() {
    // Never deleted, so the destructor does not run at exit and the device lasts as long as the
    // process.
    static Fixture* f = new Fixture;
    return *f;
}

void BM_Renderer2D4096Quads(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    Z3D_Renderer2DD3D9 backend(f.device);
    Z3D_Renderer2D r2d(&backend);
    r2d.Init();
    const float uv[4] = {0, 1, 1, 0};  // s0, s1, t1, t0
    for (auto _ : state) {
        f.device->BeginScene();
        r2d.layerFlags = 1;
        for (int m = 0; m < kMaterials; ++m) {
            // Starts at -1 for each material and is passed to its 128 adds, so what one call
            // leaves there reaches the next quad but not the next material.
            int32_t cache = -1;
            // The grid stays on screen without overlap: x steps by 9 for quads 8 wide and ends at
            // 127 * 9 = 1143, and the last row starts at 31 * 22 = 682 of 720.
            for (int q = 0; q < kQuadsPerMaterial; ++q)
                r2d.AddScreenSprite(float(q * 9 % 1200), float(m * 22), 8, 8, 0xFFFFFFFF, 0.5f, uv, &f.materials,
                                    uint16_t(m), &cache);
        }
        r2d.WriteScreenSprites(1280, 720);
        r2d.Flush(true, false, false);
        r2d.Reset();
        f.device->EndScene();
        f.Finish();
    }
    state.SetItemsProcessed(state.iterations() * kMaterials * kQuadsPerMaterial);
}
BENCHMARK(BM_Renderer2D4096Quads)->Unit(benchmark::kMillisecond);

void BM_PlainDeviceLoop4096Quads(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.device) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* d = f.device;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    const uint32_t quads = kMaterials * kQuadsPerMaterial;
    d->CreateVertexBuffer(quads * 4 * sizeof(Z3D_Vertex2D), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                          &vb, nullptr);
    d->CreateIndexBuffer(quads * 6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    auto* idx = static_cast<uint16_t*>(data);
    for (uint32_t i = 0; i < quads; ++i) {
        // Indices are absolute in the shared buffer: quad 1 gets 4, 5, 6, 6, 7, 4, two triangles
        // sharing the diagonal from corner 0 to corner 2.
        const uint16_t q = uint16_t(4 * i);
        const uint16_t six[6] = {q, uint16_t(q + 1), uint16_t(q + 2), uint16_t(q + 2), uint16_t(q + 3), q};
        std::memcpy(idx + 6 * i, six, sizeof six);
    }
    ib->Unlock();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    d->CreateVertexDeclaration(elements, &decl);
    d->CreateVertexShader(Z3D_SpriteVertexShader, &vs);
    d->CreatePixelShader(Z3D_SpritePixelShader, &ps);
    // Each group of four gives the factors of one clip-space coordinate: x = 0 maps to -1 - 1/1280
    // and x = 1280 to 1 - 1/1280. The extra 1/1280 and 1/720 are half a pixel, the D3D9 offset
    // between pixel and texel centres.
    float columns[16] = {2.0f / 1280, 0, 0, -1 - 1.0f / 1280, 0, -2.0f / 720, 0, 1 + 1.0f / 720, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        d->BeginScene();
        vb->Lock(0, 0, &data, D3DLOCK_DISCARD);
        auto* v = static_cast<Z3D_Vertex2D*>(data);
        for (int m = 0; m < kMaterials; ++m)
            for (int q = 0; q < kQuadsPerMaterial; ++q, v += 4) {
                const float x = float(q * 9 % 1200), y = float(m * 22);
                // Corners run top left, bottom left, bottom right, top right, the order the index
                // pattern relies on.
                v[0] = {x, y, 0.5f, 0, 0, 0xFFFFFFFF};
                v[1] = {x, y + 8, 0.5f, 0, 1, 0xFFFFFFFF};
                v[2] = {x + 8, y + 8, 0.5f, 1, 1, 0xFFFFFFFF};
                v[3] = {x + 8, y, 0.5f, 1, 0, 0xFFFFFFFF};
            }
        vb->Unlock();
        for (int m = 0; m < kMaterials; ++m) {
            // Only the texture differs between passes; the other calls repeat values already set,
            // so a frame pays for 32 full sets.
            d->SetVertexDeclaration(decl);
            d->SetStreamSource(0, vb, 0, sizeof(Z3D_Vertex2D));
            d->SetIndices(ib);
            d->SetVertexShader(vs);
            d->SetPixelShader(ps);
            d->SetVertexShaderConstantF(0, columns, 4);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            d->SetTexture(0, f.textures[size_t(m)]);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ZENABLE, FALSE);
            // The base vertex is 0 because the indices are already absolute. Material 1 covers
            // vertices 512 to 1023 and starts at index 768, with 256 triangles.
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(m * kQuadsPerMaterial * 4), kQuadsPerMaterial * 4,
                                    UINT(m * kQuadsPerMaterial * 6), kQuadsPerMaterial * 2);
        }
        d->EndScene();
        f.Finish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
    vb->Release();
    ib->Release();
    decl->Release();
    vs->Release();
    ps->Release();
}
BENCHMARK(BM_PlainDeviceLoop4096Quads)->Unit(benchmark::kMillisecond);

}  // namespace
