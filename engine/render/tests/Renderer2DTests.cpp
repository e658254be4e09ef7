/*
 * Checks the 2D renderer against a device that lives in memory and logs the calls it gets.
 * AddScreenSprite records a sprite and counts its quad in a batch for its material,
 * WriteScreenSprites turns the records into four vertices each, Flush draws the batches and Reset
 * prepares the next fill. AddSprite3D skips the record step and writes its vertices at once. The
 * tests read the result from the log, the vertices, and the context, viewport and projection that
 * the device keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/Renderer2D.h"
#include "render/materials/MultiMaterial.h"
#include "render/scene/Viewport.h"

namespace {

// Keeps the buffers in memory and logs what the renderer asks.
struct RecordingDevice : Z3D_Renderer2DDevice {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint16_t> indices;
    std::vector<std::string> log;
    bool CreateBuffers(uint32_t bytes, uint32_t count) override {
        // LockVertices hands out pointers into these four buffers, so they get their full size
        // here and are not resized by the lock and unlock calls.
        buffers.assign(4, std::vector<uint8_t>(bytes));
        indices.assign(count, 0);
        return true;
    }
    void ReleaseBuffers() override { log.push_back("release"); }
    void* LockVertices(uint32_t b) override {
        log.push_back("lock " + std::to_string(b));
        return buffers[b].data();
    }
    void UnlockVertices(uint32_t b) override { log.push_back("unlock " + std::to_string(b)); }
    // The length comes from the call, so the size of indices afterwards is the number the renderer
    // really wrote.
    void WriteIndices(const uint16_t* i, uint32_t n) override { indices.assign(i, i + n); }
    void ClearDepthStencil() override { log.push_back("clear"); }
    Z3D_RenderContext* BeginBatches(uint32_t b) override {
        log.push_back("begin " + std::to_string(b));
        // The renderer gets a copy to change, as a pushed context would be. The copy outlives
        // EndBatches, so a test can still read what the flush put into it.
        pushed = context;
        return &pushed;
    }
    // This is the viewport itself and not a copy, so a camera bit that a flush changed and did not
    // put back stays visible to the test.
    Z3D_Viewport* CurrentViewport() override { return &viewport; }
    void ApplyContext() override { log.push_back("apply"); }
    void SetProjection(const mth::Matrix4& m) override {
        log.push_back("projection");
        projection = m;
    }
    void SetDepthAndAlphaTest(uint16_t depth, bool alpha) override {
        log.push_back("depth " + std::to_string(depth) + (alpha ? " alpha" : ""));
    }
    void DrawBatch(uint32_t first, uint32_t count, uint32_t firstVertex, uint32_t vertices, void*,
                   uint32_t blend) override {
        // The perspective bit is read at the moment of the draw, since its value during the flush
        // cannot be seen once the flush has restored it.
        log.push_back("draw " + std::to_string(first) + " " + std::to_string(count) + " " + std::to_string(firstVertex) +
                      " " + std::to_string(vertices) + (blend ? " blend" : "") +
                      (viewport.camera.flags & Z3D_Camera::Perspective ? " perspective" : ""));
    }
    void EndBatches() override { log.push_back("end"); }

    Z3D_RenderContext context{};  // the current context that a flush pushes a copy of
    Z3D_RenderContext pushed{};
    Z3D_Viewport viewport;
    mth::Matrix4 projection{};
};

struct Materials : Z3D_MaterialList {
    std::vector<Z3D_SpriteMaterial> list;
    const Z3D_SpriteMaterial* GetMaterial(uint16_t i) const override { return i < list.size() ? &list[i] : nullptr; }
};

class Renderer2D : public ::testing::Test {
protected:
    void SetUp() override {
        // The 40 materials exceed the 32 batches and share one texture, so it is the material
        // index that separates their batches. Material 1 blends, and material 2 has a class that
        // is not accepted for sprites.
        for (int i = 0; i < 40; ++i) materials.list.push_back({"Z3D_material_SimpleSprite", &texture, 0});
        materials.list[1].blendMode = 1;
        materials.list[2].className = "Z3D_material_Other";
        ASSERT_TRUE(r2d.Init());
    }
    const float rect[4] = {0, 0, 1, 1};
    int texture = 0;
    Materials materials;
    RecordingDevice device;
    // r2d keeps the address of device, so device is declared first and is destroyed last.
    Z3D_Renderer2D r2d{&device};
};

TEST_F(Renderer2D, IndexBufferDrawsEachQuadAsTwoTriangles) {
    // 0x6000 is 24576, six indices for each of 4096 quads, which is 32 batches of 128 quads.
    ASSERT_EQ(device.indices.size(), 0x6000u);
    const std::vector<uint16_t> q1(device.indices.begin() + 6, device.indices.begin() + 12);
    EXPECT_EQ(q1, (std::vector<uint16_t>{4, 5, 6, 6, 7, 4}));
    EXPECT_EQ(device.indices.back(), 4 * 4095);
}

TEST_F(Renderer2D, BatchesSplitAt128QuadsAndStopAt32) {
    int32_t cache = -1;
    for (int i = 0; i < 129; ++i) r2d.AddScreenSprite(0, 0, 1, 1, 0xFF, 0, rect, &materials, 0, &cache);
    EXPECT_EQ(r2d.BatchCount(), 2u);
    EXPECT_EQ(r2d.BatchAt(0).quadCount, 128u);
    EXPECT_EQ(r2d.BatchAt(1).quadCount, 1u);
    EXPECT_EQ(r2d.BatchAt(1).materialIndex, 0);
    // 37 more materials meet 30 free batches: materials 3 to 32 get one each, and the seven quads
    // of 33 to 39 are lost.
    for (uint16_t m = 3; m < 40; ++m) {
        int32_t c = -1;
        r2d.AddScreenSprite(0, 0, 1, 1, 0xFF, 0, rect, &materials, m, &c);
    }
    EXPECT_EQ(r2d.BatchCount(), 32u);  // a 33rd key gets no batch: its quads are dropped
    EXPECT_EQ(r2d.QuadCount(), 129u + 30u);
    int32_t c = -1;
    r2d.AddScreenSprite(0, 0, 1, 1, 0xFF, 0, rect, &materials, 2, &c);  // not a sprite material: no texture
    EXPECT_EQ(r2d.QuadCount(), 159u);
}

TEST_F(Renderer2D, ScreenSpritesBecomeFourCornersAndDrawOnlyTheirLayers) {
    r2d.layerFlags = 1;  // pixel space
    r2d.origin[0] = 100;
    int32_t cache = -1;
    const float uv[4] = {0.25f, 0.75f, 1.0f, 0.5f};  // s0, s1, t1, t0
    r2d.AddScreenSprite(10, 20, 30, 40, 0xFF00FF00, 0.5f, uv, &materials, 1, &cache);
    // The flags are taken as a sprite is added, so the first one stays in pixel space although
    // they are back at 0 before WriteScreenSprites runs.
    r2d.layerFlags = 0;
    int32_t other = -1;
    r2d.AddScreenSprite(0, 0, 64, 32, 0x11223344, 0, rect, &materials, 0, &other);
    EXPECT_EQ(r2d.ScreenSpriteCount(), 2u);
    r2d.WriteScreenSprites(640, 320);
    EXPECT_EQ(r2d.ScreenSpriteCount(), 0u);
    const Z3D_Vertex2D* v = r2d.Vertices();
    // The origin is added to the sprite's position: x runs from 100 + 10 = 110 to 140, y from 20
    // to 60.
    EXPECT_EQ(v[0].x, 110);
    EXPECT_EQ(v[0].y, 20);
    EXPECT_EQ(v[2].x, 140);
    EXPECT_EQ(v[2].y, 60);
    // The corners run along the s0 edge from t0 to t1 and then back along the s1 edge. The last
    // two numbers of uv come in the order t1, t0, so corner 0 has v 0.5.
    const float uvs[4][2] = {{0.25f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].u, uvs[i][0]) << i;
        EXPECT_EQ(v[i].v, uvs[i][1]) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, 0xFF00FF00u) << i;  // second colour 0: the first
    // Normalised sprite in batch 1 (slot 1): corners rotated by the transform, here the identity.
    const Z3D_Vertex2D* n = v + 4 * 128;
    // 64 / 640 and 32 / 320 are both 0.1, and the corner opposite the first lies at minus that in
    // x and z.
    EXPECT_FLOAT_EQ(n[2].x, -0.1f);
    EXPECT_FLOAT_EQ(n[2].z, -0.1f);

    device.log.clear();
    r2d.Flush(false, true, false);  // layer 1 waits for a flush with own camera
    // The "clear" comes from the second argument of Flush. Batch 1 starts at index 128 * 6 = 768
    // and vertex 128 * 4 = 512, whatever the fill of batch 0.
    EXPECT_EQ(device.log, (std::vector<std::string>{"clear", "unlock 1", "begin 1", "apply", "projection", "depth 0",
                                                    "draw 768 6 512 4 perspective", "end"}));
}

// (x, y, z, 1) x m.
std::vector<float> Clip(const mth::Matrix4& m, float x, float y, float z) {
    std::vector<float> out(4);
    for (int c = 0; c < 4; ++c) out[size_t(c)] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    return out;
}

TEST_F(Renderer2D, OwnCameraFlushDrawsInPixelsAndRestoresTheCamera) {
    device.viewport.rect.x = device.viewport.rect.y = 0;
    device.viewport.rect.width = 640;
    device.viewport.rect.height = 320;
    mth::Matrix4 sceneView = mth::Matrix4::Identity(), sceneProjection = mth::Matrix4::Identity();
    // With neither matrix the identity, a mix-up shows. View times projection moves x by 5 * 2 =
    // 10, while the reverse order would move it by 5.
    sceneView.SetTranslation({5, 0, 0});
    sceneProjection.m[0][0] = 2;
    device.context.SetView(sceneView);
    device.context.SetProjection(sceneProjection, sceneProjection);
    // Normalised sprites are carried by the transform: a quarter turn about z, then moved.
    mth::MTH_Matrix4FromAxisAngle(r2d.transform, {0, 0, 1}, 1.5707964f);
    r2d.transform.SetTranslation({1, 2, 3});

    struct Case {
        const char* what;
        bool ownCamera;
        bool perspective;  // the camera's bit before the flush
    };
    for (const Case& c : {Case{"own camera", true, true}, Case{"own camera, orthographic camera", true, false},
                          Case{"scene camera", false, true}}) {
        device.viewport.camera.SetPerspective(c.perspective);
        int32_t cache = -1;
        r2d.layerFlags = c.ownCamera ? 1 : 0;
        r2d.AddScreenSprite(64, 32, 64, 32, 0xFF, 0, rect, &materials, 0, &cache);
        r2d.WriteScreenSprites(640, 320);
        if (!c.ownCamera) {
            // The untransformed corner is (-0.1, 0, -0.1), from 64 / 640 and 32 / 320. The quarter
            // turn makes it (0, -0.1, -0.1), and the translation then gives (1, 1.9, 2.9).
            const Z3D_Vertex2D& corner0 = r2d.Vertices()[0];
            EXPECT_NEAR(corner0.x, 1.0f, 1e-5f);
            EXPECT_NEAR(corner0.y, 1.9f, 1e-5f);
            EXPECT_NEAR(corner0.z, 2.9f, 1e-5f);
        }
        device.log.clear();
        r2d.Flush(c.ownCamera, false, false);
        // Starts the next round at index 0 and vertex 0 again, as the expected draw line needs. It
        // adds nothing to the log.
        r2d.Reset();
        // Without a clear the entries are unlock, begin, apply, projection, depth, draw and end,
        // so the draw is entry 5.
        ASSERT_EQ(device.log.size(), 7u) << c.what;
        EXPECT_EQ(device.log[5], c.ownCamera ? "draw 0 6 0 4" : "draw 0 6 0 4 perspective") << c.what;
        // The flush has to give back the bit it found and not simply set it: the second case
        // starts with an orthographic camera and must end with one.
        EXPECT_EQ(device.viewport.camera.flags & Z3D_Camera::Perspective, c.perspective ? 1u : 0u) << c.what;
        if (c.ownCamera) {
            EXPECT_TRUE(device.pushed.view == mth::Matrix4::Identity()) << c.what;
            // Pixel corners onto clip space, depth -1 to 1 onto 0 to 1.
            EXPECT_EQ(Clip(device.projection, 0, 0, -1), (std::vector<float>{-1, 1, 0, 1})) << c.what;
            // Pixel y grows downward and clip y upward, so the bottom right pixel corner maps to
            // (1, -1).
            EXPECT_EQ(Clip(device.projection, 640, 320, 1), (std::vector<float>{1, -1, 1, 1})) << c.what;
            EXPECT_TRUE(device.pushed.secondProjection == device.pushed.projection) << c.what;
        } else {
            mth::Matrix4 expected;
            mth::MTH_Matrix4Mul(expected, sceneView, sceneProjection);
            EXPECT_TRUE(device.projection == expected) << c.what;
        }
    }
}


TEST_F(Renderer2D, FlushWithoutQuadsResetsAndDrawsNothing) {
    device.log.clear();
    // Even the clear that the second argument asks for is left out when there is nothing to draw.
    r2d.Flush(true, true, true);
    EXPECT_TRUE(device.log.empty());
    mth::Vector3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    r2d.AddSprite3D(corners, 0, 0, 1, 1, 2, 3, 4, 1, &materials, 1);
    EXPECT_EQ(r2d.Vertices()[0].color, 1u);
    EXPECT_EQ(r2d.Vertices()[3].color, 4u);
    EXPECT_EQ(r2d.Vertices()[1].v, 0.0f);
    r2d.Flush(true, false, false);
    EXPECT_EQ(device.log.back(), "end");
    EXPECT_EQ(device.log[device.log.size() - 3], "depth 0 alpha");  // blend mode 1 tests alpha
    EXPECT_EQ(device.log[device.log.size() - 2], "draw 0 6 0 4 blend");
    // The next fill takes the next of the four buffers.
    r2d.Reset();
    r2d.AddSprite3D(corners, 0, 0, 1, 1, 2, 3, 4, 1, &materials, 1);
    // The first fill went to buffer 1, as the "unlock 1" of the layer test shows, so this one is
    // in buffer 2.
    EXPECT_EQ(r2d.CurrentBuffer(), 2u);
}

TEST_F(Renderer2D, ScreenSpritesPastTheRecordListAreDropped) {
    for (uint16_t m = 0; m < 9; ++m) {
        int32_t cache = -1;
        // Nine times 128 is 1152 sprites for a list of 1024, so the last 128 are dropped and
        // reserve no quads either. Material 39 stands in for 2, whose sprites would be refused for
        // their class and leave the list short. Nine batches stay well under the limit of 32.
        for (int i = 0; i < 128; ++i) r2d.AddScreenSprite(0, 0, 1, 1, 0xFF, 0, rect, &materials, m == 2 ? 39 : m, &cache);
    }
    EXPECT_EQ(r2d.ScreenSpriteCount(), 1024u);
    EXPECT_EQ(r2d.QuadCount(), 1024u);
}

}  // namespace
