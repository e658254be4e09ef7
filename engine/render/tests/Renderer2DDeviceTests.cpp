#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d9.h>

#include "core/Allocator.h"
#include "render/device/Renderer2D.h"
#include "render/device/Renderer2DD3D9.h"
#include "render/materials/MultiMaterial.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/TextureResources.h"
#include "render/device/Renderer.h"
#include "d3d9_compat.h"
#include "compat/d3d9/tests/DeviceFixture.h"
#include "testing/BigFileBuilder.h"
#include "testing/RendererTestKit.h"
#include "testing/Sm3Assembler.h"

namespace {

// A device on Mesa's software GL in a hidden offscreen window. The GL
// driver keeps caches for the process, allocated through the engine heap:
// they are kept out of the exit leak check. What the renderer makes on the
// device is checked by the device's own count: its last Release answers 0
// only when every object made on it was released.
class Device2D : public d3d9test::DeviceTest {
protected:
    mem::KeepScope driverCaches_;

    IDirect3DTexture9* SolidTexture(uint32_t argb) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = argb;
        t->UnlockRect(0);
        return t;
    }

    // One scene cleared with clearArgb in which add queues screen sprites,
    // which are then drawn.
    template <typename Add>
    void DrawSprites(uint32_t clearArgb, Add add) {
        Z3D_Renderer2DD3D9 backend(device_);
        Z3D_Renderer2D r2d(&backend);
        ASSERT_TRUE(r2d.Init());
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clearArgb, 1.0f, 0), D3D_OK);
        r2d.layerFlags = 1;
        add(r2d);
        r2d.WriteScreenSprites(64, 32);
        r2d.Flush(true, true, false);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }

    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> pixels = ReadBackBuffer();
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
};

struct Materials : Z3D_MaterialList {
    std::vector<Z3D_SpriteMaterial> list;
    const Z3D_SpriteMaterial* GetMaterial(uint16_t i) const override { return i < list.size() ? &list[i] : nullptr; }
};

TEST(SpriteShaders, ByteCodeIsTheAssembledText) {
    const std::vector<uint32_t> vs = testing_sm3::Assemble(Z3D_SpriteVertexShaderText);
    const std::vector<uint32_t> ps = testing_sm3::Assemble(Z3D_SpritePixelShaderText);
    EXPECT_EQ(vs, std::vector<uint32_t>(Z3D_SpriteVertexShader, Z3D_SpriteVertexShader + vs.size()));
    EXPECT_EQ(ps, std::vector<uint32_t>(Z3D_SpritePixelShader, Z3D_SpritePixelShader + ps.size()));
}

TEST_F(Device2D, ScreenSpritesOfTwoBatchesLandOnTheirPixels) {
    IDirect3DTexture9* white = SolidTexture(0xFFFFFFFF);
    IDirect3DTexture9* green = SolidTexture(0xFF00FF00);
    Materials materials;
    materials.list = {{"Z3D_material_SimpleSprite", white, 0}, {"Z3D_material_SimpleSprite", green, 0}};
    {
        ASSERT_NO_FATAL_FAILURE(DrawSprites(0xFF0000FF, [&](Z3D_Renderer2D& r2d) {  // blue
            const float uv[4] = {0, 0, 1, 1};
            int32_t cacheRed = -1, cacheGreen = -1;
            r2d.AddScreenSprite(8, 8, 16, 8, 0xFF0000FF, 0.5f, uv, &materials, 0, &cacheRed);  // red (low byte) tint
            r2d.AddScreenSprite(40, 16, 8, 8, 0xFFFFFFFF, 0.5f, uv, &materials, 1, &cacheGreen);
        }));
        const std::vector<uint32_t> px = BackBuffer();
        ASSERT_EQ(px.size(), 64u * 32u);
        auto at = [&](int x, int y) { return px[size_t(y * 64 + x)]; };
        EXPECT_EQ(at(10, 10), 0xFF0000u);  // inside the red sprite
        // One pixel in from its edges, one pixel past them: rasterisers may differ on the edge itself.
        EXPECT_EQ(at(22, 14), 0xFF0000u);
        EXPECT_EQ(at(9, 9), 0xFF0000u);
        EXPECT_EQ(at(25, 10), 0x0000FFu);
        EXPECT_EQ(at(10, 17), 0x0000FFu);
        EXPECT_EQ(at(44, 20), 0x00FF00u);  // the second batch
        EXPECT_EQ(at(2, 2), 0x0000FFu);
    }
    white->Release();
    green->Release();
}

// A stored image set of an 8 x 8 block-compressed texture, one level: four
// 4 x 4 blocks of solid red, green, blue and white, the colour of each
// block in its first endpoint (all indices 0). DXT3 blocks start with 8
// bytes of 4-bit alpha, DXT5 blocks with two alpha endpoints and 6 bytes of
// 3-bit indices; all opaque.
qeltest::Bytes BlockImageSet(uint8_t code) {
    qeltest::ResourceBuilder b;
    b.U32(2).U8(code).U8(1).U8(0).U8(0).U8(0).U8(1);
    b.U16(8).U16(8);
    for (uint16_t colour : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
        if (code == 10) b.U32(0xFFFFFFFF).U32(0xFFFFFFFF);
        if (code == 11) b.U8(0xFF).U8(0xFF).U16(0).U32(0);
        b.U16(colour).U16(0).U32(0);
    }
    return b.Payload();
}

TEST_F(Device2D, BlockCompressedImageSetsDrawTheirBlocksColours) {
    struct Row {
        uint8_t code;
        D3DFORMAT format;
    };
    for (const Row row : {Row{9, D3DFMT_DXT1}, Row{10, D3DFMT_DXT3}, Row{11, D3DFMT_DXT5}}) {
        SCOPED_TRACE(testing::Message() << "format code " << int(row.code));
        const qeltest::Bytes stored = BlockImageSet(row.code);
        MemoryStream stream(stored.data(), uint32_t(stored.size()));
        StreamReader reader(&stream);
        Z3D_TextureImages* set = Z3D_ReadTextureImages(reader, 0, 0xD7);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->At(0, 0)->size, row.code == 9 ? 32u : 64u);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, row.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        // Two rows of two blocks each.
        const uint32_t rowBytes = set->At(0, 0)->size / 2;
        for (uint32_t y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, set->At(0, 0)->data + y * rowBytes, rowBytes);
        t->UnlockRect(0);
        delete set;

        Materials materials;
        materials.list = {{"Z3D_material_SimpleSprite", t, 0}};
        ASSERT_NO_FATAL_FAILURE(DrawSprites(0xFF000000, [&](Z3D_Renderer2D& r2d) {
            const float uv[4] = {0, 1, 1, 0};  // u0, u1, then v from the sprite's bottom to its top
            int32_t cache = -1;
            r2d.AddScreenSprite(0, 0, 16, 16, 0xFFFFFFFF, 0.5f, uv, &materials, 0, &cache);
        }));
        const std::vector<uint32_t> px = BackBuffer();
        ASSERT_EQ(px.size(), 64u * 32u);
        auto at = [&](int x, int y) { return px[size_t(y * 64 + x)]; };
        EXPECT_EQ(at(3, 3), 0xFF0000u);
        EXPECT_EQ(at(12, 3), 0x00FF00u);
        EXPECT_EQ(at(3, 12), 0x0000FFu);
        EXPECT_EQ(at(12, 12), 0xFFFFFFu);
        EXPECT_EQ(at(30, 20), 0u) << "outside the sprite";
        t->Release();
    }
}

// The renderer core's frame on the device: a record queued on list 4 runs
// at the frame start, the frame clears with its colour, the 2D quads land
// on top, and a lost device stops the frame.
TEST_F(Device2D, RendererFrameRunsItsCommandsClearsAndDrawsItsQuads) {
    IDirect3DTexture9* white = SolidTexture(0xFFFFFFFF);
    Materials materials;
    materials.list = {{"Z3D_material_SimpleSprite", white, 1}};
    {
        qeltest::ScopedRenderer scoped;
        Z3D_Renderer& renderer = *scoped.get();
        renderer.screenFit.ratioKind = 3;  // 16:9 on a 2:1 back buffer: a pillarbox 57 wide
        ASSERT_TRUE(renderer.InitDevice(device_));
        EXPECT_EQ(renderer.screenFit.OutputRect()[2], 57);
        renderer.screenFit.ratioKind = 0;  // the whole back buffer from here on
        renderer.screenFit.ComputeRect(0, 0, 64, 32);
        EXPECT_EQ(renderer.IsDeviceReady(), 1u);
        renderer.threaded = false;
        renderer.SetFrameClear(0, 0xFF00FF00);  // green
        struct StampRecord : Z3D_CommandRecord {
            uint32_t bits = 2;
        } record;
        record.target = &renderer;
        record.parameter = 1;
        record.size = sizeof record;
        const uint32_t packets = Z3D_PacketStamp, shaders = Z3D_ShaderStamp;
        ASSERT_TRUE(renderer.QueueCommand(&record));

        renderer.BeginFrame();
        renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
        EXPECT_EQ(Z3D_PacketStamp, packets + 1);
        EXPECT_EQ(Z3D_ShaderStamp, shaders);
        renderer.Renderer2D()->layerFlags = 1;
        const float uv[4] = {0, 0, 1, 1};
        int32_t cache = -1;
        renderer.Renderer2D()->AddScreenSprite(0, 0, 32, 16, 0xFFFFFFFF, 0.5f, uv, &materials, 0, &cache);
        renderer.EndFrame();
        const std::vector<uint32_t> px = BackBuffer();
        ASSERT_TRUE(renderer.Present());
        ASSERT_EQ(px.size(), 64u * 32u);
        EXPECT_EQ(px[5 * 64 + 5], 0xFFFFFFu);    // the white quad
        EXPECT_EQ(px[20 * 64 + 50], 0x00FF00u);  // the clear colour around it

        d3d9compat::MarkDeviceLost(device_);
        EXPECT_EQ(renderer.IsDeviceReady(), 0u);
        EXPECT_FALSE(renderer.Present());
    }
    white->Release();
}

// Inside a view the 2D batches draw in a copy of the view's context: in
// pixels with their own camera, the view's context and camera back after.
TEST_F(Device2D, OwnCameraBatchesInsideAViewDrawInPixelsAndGiveTheViewBack) {
    IDirect3DTexture9* white = SolidTexture(0xFFFFFFFF);
    Materials materials;
    materials.list = {{"Z3D_material_SimpleSprite", white, 0}};
    {
        qeltest::ScopedRenderer scoped;
        Z3D_Renderer& renderer = *scoped.get();
        renderer.screenFit.ratioKind = 0;
        ASSERT_TRUE(renderer.InitDevice(device_));
        renderer.screenFit.ComputeRect(0, 0, 64, 32);
        renderer.threaded = false;
        renderer.BeginFrame();
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);  // blue
        renderer.screenFit.viewport.camera.SetPosition({0, 0, -5});
        renderer.PushMainViewContext(false);
        renderer.ApplyRenderContext();
        const mth::Matrix4 sceneView = renderer.view, sceneProjection = renderer.projection;
        ASSERT_FALSE(sceneView == mth::Matrix4::Identity());

        Z3D_Renderer2D* r2d = renderer.Renderer2D();
        r2d->layerFlags = 1;
        const float uv[4] = {0, 1, 1, 0};
        int32_t cache = -1;
        r2d->AddScreenSprite(32, 0, 32, 16, 0xFFFFFFFF, 0.5f, uv, &materials, 0, &cache);
        r2d->WriteScreenSprites(64, 32);
        r2d->Flush(true, false, false);
        r2d->Reset();
        EXPECT_EQ(renderer.RenderContextDepth(), 1u);
        EXPECT_TRUE(renderer.view == sceneView);
        EXPECT_TRUE(renderer.projection == sceneProjection);
        EXPECT_EQ(renderer.screenFit.viewport.camera.flags & Z3D_Camera::Perspective, Z3D_Camera::Perspective);
        renderer.PopRenderContext();
        const std::vector<uint32_t> px = BackBuffer();  // before the frame's end copies the game image over it
        renderer.EndFrame();
        ASSERT_EQ(px.size(), 64u * 32u);
        EXPECT_EQ(px[5 * 64 + 50], 0xFFFFFFu);  // the quad in the upper right quarter
        EXPECT_EQ(px[5 * 64 + 10], 0x0000FFu);
        EXPECT_EQ(px[25 * 64 + 50], 0x0000FFu);
        ASSERT_TRUE(renderer.Present());
    }
    white->Release();
}

}  // namespace
