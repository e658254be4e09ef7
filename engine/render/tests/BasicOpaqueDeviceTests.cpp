// BasicOpaque on the real device with the demo's shaders: a quad drawn with
// its pass shows its texture times its colour, lit in forward mode, as the
// surface in G-buffer mode, with its detail blended in.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "render/materials/BasicOpaque.h"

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

TEST_F(BasicOpaqueDevice, TheTextureTimesTheColourShowsLitInForwardModeAndAsTheSurfaceInTheGBuffer) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.color[0] = 0.5f;  // red halved
    material->blocks.diffuse.colorMul = 1.0f;
    struct Row {
        const char* what;
        uint32_t forward;
        float sun, toward, ambient;
        uint32_t left, right;
    } rows[] = {
        {"forward, ambient only", 1, 0, 0, 1, 0x800000, 0x00FF00},
        {"forward, the sun on the normal", 1, 1, 1, 0, 0x800000, 0x00FF00},
        {"forward, the sun behind", 1, 1, -1, 0, 0, 0},
        {"forward, half the ambient", 1, 0, 0, 0.5f, 0x400000, 0x008000},
        {"G-buffer, unlit", 0, 0, 0, 0, 0x800000, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        r->forwardShading = row.forward;
        Light(row.sun, row.toward, row.ambient);
        const auto [left, right] = Draw();
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // Without its texture the default white one shows the colour alone.
    material->blocks.diffuse.useDiffuse = 0;
    r->forwardShading = 0;
    const auto [left, right] = Draw();
    EXPECT_TRUE(Near(left, 0x80FFFF)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0x80FFFF)) << std::hex << right;
    r->forwardShading = 0;
}

TEST_F(BasicOpaqueDevice, TheDetailTextureBlendsInByItsIntensity) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.detail = Wrap(Picture(2, 2, {kGrey, kGrey, kGrey, kGrey}), 0);
    r->forwardShading = 0;
    for (float intensity : {0.0f, 0.5f, 1.0f}) {
        material->blocks.diffuse.detailIntensity = intensity;
        const auto [left, right] = Draw();
        // Red times (1 - i + i x grey).
        const uint32_t level = uint32_t(255.0f * (1.0f - intensity + intensity * 128.0f / 255.0f) + 0.5f);
        EXPECT_TRUE(Near(left, level << 16)) << intensity << " " << std::hex << left;
        EXPECT_TRUE(Near(right, level << 8)) << intensity << " " << std::hex << right;
    }
}

}  // namespace
