// The sky material on the real device with the demo's shaders: its second
// colour blends into its first along the height by its gradient, and an
// enabled layer lies over it with its texture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "MaterialQuadKit.h"
#include "render/device/Renderer.h"
#include "render/materials/SkyMaterial.h"
#include "render/materials/ViewConstants.h"

namespace {

using materialquad::Near;

bool Close(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

class SkyDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_SkyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_SkyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        Z3D_SkyParams& b = material->params;
        // Red above, blue below, over the quad's height (-1 to 1); no sun
        // or halo variant.
        const float red[4] = {1, 0, 0, 0}, blue[4] = {0, 0, 1, 0};
        std::memcpy(b.firstColor, red, sizeof red);
        std::memcpy(b.secondColor, blue, sizeof blue);
        b.gradientStart = -1.0f;
        b.gradientEnd = 1.0f;
        b.sunIntensity = b.haloIntensity = 0.0f;
    }
    void TearDown() override {
        material->Destroy(false);
        Z3D_SkyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // The colour at the row, at a quarter of the width.
    uint32_t At(uint32_t row) {
        const std::vector<uint32_t> px = Pixels(BackBuffer());
        return px[row * kWidth + kWidth / 4] & 0xFFFFFF;
    }

    Z3D_SkyMaterial* material = new Z3D_SkyMaterial;
};

TEST_F(SkyDevice, TheGradientRunsFromTheSecondColourBelowToTheFirstAboveAndALayerLiesOverIt) {
    Draw(*material);
    for (uint32_t row : {kHeight / 8, kHeight / 2, 7 * kHeight / 8}) {
        // The pixel centre's height, and its place on the gradient.
        const float y = 1.0f - 2.0f * (float(row) + 0.5f) / float(kHeight);
        const float t = 0.5f * y + 0.5f;
        const uint32_t want = uint32_t(255.0f * t + 0.5f) << 16 | uint32_t(255.0f * (1.0f - t) + 0.5f);
        const uint32_t got = At(row);
        EXPECT_TRUE(Near(got, want)) << row << ": " << std::hex << got << " for " << want;
    }
    // An enabled layer with its texture covers the sky by its alpha; a
    // disabled one is not drawn.
    material->layerTextures[0] = diffuse;
    material->layerEnables[0] = 0;
    Draw(*material);
    const uint32_t skyOnly = At(kHeight / 2);
    material->layerEnables[0] = 1;
    const auto [left, right] = Draw(*material);
    // The layer's own sampler filters: a little of the next column shows.
    EXPECT_TRUE(Close(left, 0xFF0000)) << std::hex << left;
    EXPECT_TRUE(Close(right, 0x00FF00)) << std::hex << right;
    EXPECT_FALSE(Near(skyOnly, right)) << "the layer changed the picture";
    material->layerTextures[0] = nullptr;
}

// The sky pass draws around the eye (transform kind 7): the view turns the
// quad a quarter about the view axis, its translation is dropped and the
// projection applies, here once as it is and once mirroring x.
TEST_F(SkyDevice, AroundTheEyeTheViewTurnsItWithoutItsTranslationAndTheProjectionApplies) {
    const mth::Matrix4 savedView = r->view, savedProjection = r->projection;
    mth::Matrix4 turn = mth::Matrix4::Identity();
    turn.m[0][0] = turn.m[1][1] = 0.0f;
    turn.m[0][1] = 1.0f;
    turn.m[1][0] = -1.0f;
    turn.m[3][0] = 5.0f;  // would move the quad off the screen
    r->view = turn;
    struct Row {
        float mirror;
        uint32_t left, right;
    } rows[] = {{1.0f, 0xBF0040, 0x4000BF}, {-1.0f, 0x4000BF, 0xBF0040}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mirror);
        r->projection = mth::Matrix4::Identity();
        r->projection.m[0][0] = row.mirror;
        Z3D_PassView around = view;
        Z3D_FillViewConstants(around, *r);
        around.transformKind = 7;
        around.depthStencil = view.depthStencil;
        around.layerMask = view.layerMask;
        const Z3D_PassView kept = view;
        view = around;
        const auto [left, right] = Draw(*material);
        view = kept;
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    r->view = savedView;
    r->projection = savedProjection;
}

TEST_F(SkyDevice, EveryLayerShowsItsTextureUnderTheSunHaloAndHorizon) {
    // The block's own sun, halo and horizon tint stay on; each layer in
    // turn covers the sky with its texture, tinted by its colour.
    Z3D_SkyParams& b = material->params;
    b.sunIntensity = 1.0f;
    b.haloIntensity = 0.28f;
    const float tinted[4] = {1.0f, 0.9f, 0.8f, 1.0f};
    std::memcpy(b.horizonColor, tinted, sizeof tinted);
    struct Row {
        uint32_t layer;
        float tint;
        uint32_t left, right;
    } rows[] = {{0, 1.0f, 0xFF0000, 0x00FF00}, {1, 1.0f, 0xFF0000, 0x00FF00}, {2, 0.5f, 0x800000, 0x008000},
                {3, 1.0f, 0xFF0000, 0x00FF00}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layer);
        for (uint32_t l = 0; l < 4; ++l) {
            material->layerTextures[l] = l == row.layer ? diffuse : nullptr;
            material->layerEnables[l] = 1;
        }
        float* colour = b.layers[row.layer] + 4;
        for (int k = 0; k < 3; ++k) colour[k] = row.tint;
        const auto [left, right] = Draw(*material);
        EXPECT_TRUE(Close(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Close(right, row.right)) << std::hex << right;
        for (int k = 0; k < 3; ++k) colour[k] = 1.0f;
    }
    for (Z3D_Texture*& t : material->layerTextures) t = nullptr;
}

}  // namespace
