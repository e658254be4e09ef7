#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Renderer2D.h"

namespace {

// Keeps the buffers in memory and logs what the renderer asks.
struct RecordingDevice : Z3D_Renderer2DDevice {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint16_t> indices;
    std::vector<std::string> log;
    bool CreateBuffers(uint32_t bytes, uint32_t count) override {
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
    void WriteIndices(const uint16_t* i, uint32_t n) override { indices.assign(i, i + n); }
    void ClearDepthStencil() override { log.push_back("clear"); }
    void BeginBatches(uint32_t b, bool own) override { log.push_back("begin " + std::to_string(b) + (own ? " own" : "")); }
    void DrawBatch(uint32_t first, uint32_t count, uint32_t firstVertex, uint32_t vertices, void*, uint32_t blend,
                   uint32_t, bool alpha) override {
        log.push_back("draw " + std::to_string(first) + " " + std::to_string(count) + " " + std::to_string(firstVertex) +
                      " " + std::to_string(vertices) + (alpha ? " alpha" : "") + (blend ? " blend" : ""));
    }
    void EndBatches() override { log.push_back("end"); }
};

struct Materials : Z3D_MaterialList {
    std::vector<Z3D_SpriteMaterial> list;
    const Z3D_SpriteMaterial* GetMaterial(uint16_t i) const override { return i < list.size() ? &list[i] : nullptr; }
};

class Renderer2D : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) materials.list.push_back({"Z3D_material_SimpleSprite", &texture, 0});
        materials.list[1].blendMode = 1;
        materials.list[2].className = "Z3D_material_Other";
        ASSERT_TRUE(r2d.Init());
    }
    const float rect[4] = {0, 0, 1, 1};
    int texture = 0;
    Materials materials;
    RecordingDevice device;
    Z3D_Renderer2D r2d{&device};
};

TEST_F(Renderer2D, IndexBufferDrawsEachQuadAsTwoTriangles) {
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
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};  // s0, t0, s1, t1
    r2d.AddScreenSprite(10, 20, 30, 40, 0xFF00FF00, 0.5f, uv, &materials, 1, &cache);
    r2d.layerFlags = 0;
    int32_t other = -1;
    r2d.AddScreenSprite(0, 0, 64, 32, 0x11223344, 0, rect, &materials, 0, &other);
    EXPECT_EQ(r2d.ScreenSpriteCount(), 2u);
    r2d.WriteScreenSprites(640, 320);
    EXPECT_EQ(r2d.ScreenSpriteCount(), 0u);
    const Z3D_Vertex2D* v = r2d.Vertices();
    EXPECT_EQ(v[0].x, 110);
    EXPECT_EQ(v[0].y, 20);
    EXPECT_EQ(v[2].x, 140);
    EXPECT_EQ(v[2].y, 60);
    EXPECT_EQ(v[0].u, 0.25f);
    EXPECT_EQ(v[0].v, 0.5f);
    EXPECT_EQ(v[2].v, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, 0xFF00FF00u) << i;  // second colour 0: the first
    // Normalised sprite in batch 1 (slot 1): corners rotated by the transform, here the identity.
    const Z3D_Vertex2D* n = v + 4 * 128;
    EXPECT_FLOAT_EQ(n[2].x, -0.1f);
    EXPECT_FLOAT_EQ(n[2].z, -0.1f);

    device.log.clear();
    r2d.Flush(false, true, false);  // layer 1 waits for a flush with own camera
    EXPECT_EQ(device.log, (std::vector<std::string>{"clear", "unlock 1", "begin 1", "draw 768 6 512 4", "end"}));
}

TEST_F(Renderer2D, FlushWithoutQuadsResetsAndDrawsNothing) {
    device.log.clear();
    r2d.Flush(true, true, true);
    EXPECT_TRUE(device.log.empty());
    mth::Vector3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    r2d.AddSprite3D(corners, 0, 0, 1, 1, 2, 3, 4, 1, &materials, 1);
    EXPECT_EQ(r2d.Vertices()[0].color, 1u);
    EXPECT_EQ(r2d.Vertices()[3].color, 4u);
    EXPECT_EQ(r2d.Vertices()[1].v, 0.0f);
    r2d.Flush(true, false, false);
    EXPECT_EQ(device.log.back(), "end");
    EXPECT_EQ(device.log[device.log.size() - 2], "draw 0 6 0 4 alpha blend");
    // The next fill takes the next of the four buffers.
    r2d.Reset();
    r2d.AddSprite3D(corners, 0, 0, 1, 1, 2, 3, 4, 1, &materials, 1);
    EXPECT_EQ(r2d.CurrentBuffer(), 2u);
}

TEST_F(Renderer2D, ScreenSpritesPastTheRecordListAreDropped) {
    for (uint16_t m = 0; m < 9; ++m) {
        int32_t cache = -1;
        for (int i = 0; i < 128; ++i) r2d.AddScreenSprite(0, 0, 1, 1, 0xFF, 0, rect, &materials, m == 2 ? 39 : m, &cache);
    }
    EXPECT_EQ(r2d.ScreenSpriteCount(), 1024u);
    EXPECT_EQ(r2d.QuadCount(), 1024u);
}

}  // namespace
