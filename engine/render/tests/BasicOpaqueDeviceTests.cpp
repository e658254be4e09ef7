// BasicOpaque on the real device with the demo's shaders: a quad drawn with
// its pass shows its texture times its colour, lit in forward mode, and
// fills the G-buffer's three targets, with its detail blended in.

#include <gtest/gtest.h>

#include <iterator>

#include "MaterialQuadKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/materials/BasicOpaque.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "testing/GeometryFileBuilder.h"

namespace {

using materialquad::kGreen;
using materialquad::kGrey;
using materialquad::kRed;
using materialquad::Near;

class BasicOpaqueDevice : public materialquad::BasicOpaqueQuadTest {
protected:
    std::pair<uint32_t, uint32_t> Draw() { return MaterialQuadTest::Draw(*material); }
    // The sun (colour c24, towards it c25) and ambient colour (c26) of
    // forward-lit materials.
    void Light(float sun, float towardZ, float ambient) {
        const float k[3][4] = {{sun, sun, sun, 0}, {0, 0, towardZ, 0}, {ambient, ambient, ambient, 0}};
        device->SetPixelShaderConstants(24, k[0], 3);
    }
};

TEST_F(BasicOpaqueDevice, TheTextureTimesTheColourShowsLitInForwardMode) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.color[0] = 0.5f;  // red halved
    material->blocks.diffuse.colorMul = 1.0f;
    struct Row {
        const char* what;
        float sun, toward, ambient;
        uint32_t left, right;
    } rows[] = {
        {"ambient only", 0, 0, 1, 0x800000, 0x00FF00},
        {"the sun on the normal", 1, 1, 0, 0x800000, 0x00FF00},
        {"the sun behind", 1, -1, 0, 0, 0},
        {"half the ambient", 0, 0, 0.5f, 0x400000, 0x008000},
    };
    r->forwardShading = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Light(row.sun, row.toward, row.ambient);
        const auto [left, right] = Draw();
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    r->forwardShading = 0;
}

// What the deferred lights read back: target 0 the view-space normal and
// view depth, target 1 the specular strength and power / 128 (then the
// Fresnel and environment values), target 2 the surface.
TEST_F(BasicOpaqueDevice, TheGBufferHoldsTheViewNormalAndDepthTheLightParametersAndTheSurface) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.color[0] = 0.5f;
    material->blocks.lighting.specularPower = 64.0f;
    material->blocks.shininess.mul = 0.5f;
    r->forwardShading = 0;
    // The view turns the object's z onto its y and its -y onto its depth,
    // half a unit further on.
    view.transformKind = 4;
    view.second = mth::Matrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}}};
    const std::vector<std::pair<uint32_t, uint32_t>> t = DrawTargets(*material);
    ASSERT_EQ(t.size(), 3u);
    const float y = 1.0f - 2.0f * (float(kHeight / 2) + 0.5f) / float(kHeight);  // the rows read
    const int depth = int(255.0f * (0.5f - y) + 0.5f);
    for (uint32_t c : {t[0].first, t[0].second}) {
        EXPECT_TRUE(Near(c, 0x00FF00)) << std::hex << c;
        EXPECT_NEAR(int(c >> 24), depth, 2) << std::hex << c;
    }
    for (uint32_t c : {t[1].first, t[1].second}) EXPECT_TRUE(Near(c, 0x8080FF)) << std::hex << c;
    EXPECT_TRUE(Near(t[2].first, 0x800000)) << std::hex << t[2].first;
    EXPECT_TRUE(Near(t[2].second, 0x00FF00)) << std::hex << t[2].second;
    // Without its texture the default white one shows the colour alone.
    material->blocks.diffuse.useDiffuse = 0;
    const std::vector<std::pair<uint32_t, uint32_t>> white = DrawTargets(*material);
    ASSERT_EQ(white.size(), 3u);
    EXPECT_TRUE(Near(white[2].first, 0x80FFFF)) << std::hex << white[2].first;
    EXPECT_TRUE(Near(white[2].second, 0x80FFFF)) << std::hex << white[2].second;
}

TEST_F(BasicOpaqueDevice, TheDetailTextureBlendsInByItsIntensity) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.detail = Wrap(Picture(2, 2, {kGrey, kGrey, kGrey, kGrey}), 0);
    r->forwardShading = 0;
    view.transformKind = 4;
    for (float intensity : {0.0f, 0.5f, 1.0f}) {
        material->blocks.diffuse.detailIntensity = intensity;
        const std::vector<std::pair<uint32_t, uint32_t>> t = DrawTargets(*material);
        ASSERT_EQ(t.size(), 3u);
        const auto [left, right] = t[2];
        // Red times (1 - i + i x grey).
        const uint32_t level = uint32_t(255.0f * (1.0f - intensity + intensity * 128.0f / 255.0f) + 0.5f);
        EXPECT_TRUE(Near(left, level << 16)) << intensity << " " << std::hex << left;
        EXPECT_TRUE(Near(right, level << 8)) << intensity << " " << std::hex << right;
    }
}

// A square over the whole target with the texture's left column on its
// left half and its right column on its right, as the GPU build makes it
// (no stored block): in memory, or loaded from a file without its block.
constexpr float kSquare[4][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
constexpr float kSquareUvs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
constexpr uint16_t kSquareTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};

Z3D_geometric* SquareInMemory() {
    auto* g = new Z3D_geometric;
    for (const auto& c : kSquare) g->points.push_back({c[0], c[1], c[2]});
    g->normals = {{0, 0, 1}};
    g->uvs.assign(std::begin(kSquareUvs), std::end(kSquareUvs));
    Z3D_GeometryElement e;
    e.material = Z3D_GeometryElement::NoMaterial;
    for (const auto& corners : kSquareTriangles) {
        Z3D_Triangle t;
        for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.vertices[k] = corners[k];
        e.triangles.push_back(t);
    }
    g->elements = {e};
    return g;
}

Z3D_geometric* SquareLoaded() {
    geob::GeometryLayout layout;
    for (const auto& c : kSquare) layout.points.insert(layout.points.end(), c, c + 3);
    layout.normals = {0, 0, 1};
    layout.uvs = 4;
    layout.uvValues.assign(std::begin(kSquareUvs), std::end(kSquareUvs));
    geob::ElementLayout e;
    e.material = 0xFFFF;
    for (uint16_t c = 0; c < 4; ++c) layout.vertices.push_back({c, 0});
    for (const auto& corners : kSquareTriangles) {
        geob::TriangleLayout t;
        for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.vertices[k] = corners[k];
        t.normals[0] = t.normals[1] = t.normals[2] = 0;
        e.triangles.push_back(t);
    }
    layout.elements = {e};
    const geob::Bytes bytes = geob::Build(layout);
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    auto* g = new Z3D_geometric;
    uint32_t result = 0;
    EXPECT_TRUE(g->LoadStored(reader, nullptr, 0x5EC0A11Bu, result));
    return g;
}

// Lit by the ambient colour alone, each half shows its column, not the
// texture's average.
TEST_F(BasicOpaqueDevice, AGpuBuiltSquareShowsItsTextureWhereItsCoordinatesPutIt) {
    material->blocks.diffuse.texture = diffuse;
    r->forwardShading = 1;
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "in memory");
        Z3D_geometric* g = loaded ? SquareLoaded() : SquareInMemory();
        Z3D_GeometricObject o;
        o.SetGeometry(g);
        ASSERT_EQ(o.PrepareForDrawing(1, 0), 1u);
        ASSERT_NE(o.GetPacket(0), nullptr);
        ASSERT_NO_FATAL_FAILURE(quad.Borrow(*o.GetPacket(0)));
        Light(0, 0, 1);
        const auto [left, right] = Draw();
        EXPECT_TRUE(Near(left, 0xFF0000)) << std::hex << left;
        EXPECT_TRUE(Near(right, 0x00FF00)) << std::hex << right;
        Z3D_RenderPacket::Release(quad.render);
        quad.render = nullptr;
        quad.source = {};
        o.SetGeometry(nullptr);
        g->Release();
    }
    r->forwardShading = 0;
}

}  // namespace
