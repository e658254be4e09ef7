// The game's sky material on the real device with the demo's shaders: the
// gradient between its two colours, the sun and halo by the power of their
// cosine, the horizon tint.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "render/materials/game/TolmObjectMaterials.h"

namespace {

using materialquad::Near;

class TolmSkyDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_TolmSkyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_TolmSkyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        // Half-way along a long gradient at the quad's middle row.
        m->values[Z3D_TolmSkyMaterial::GradientStart] = -20.0f;
        m->values[Z3D_TolmSkyMaterial::GradientEnd] = 20.0f;
        Set(m->first, 1, 0, 0);
        Set(m->second, 0, 1, 0);
        Set(m->horizon, 1, 1, 1);
        m->values[Z3D_TolmSkyMaterial::SunIntensity] = m->values[Z3D_TolmSkyMaterial::HaloIntensity] = 0.0f;
    }
    void TearDown() override {
        m->Destroy(false);
        Z3D_TolmSkyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    static void Set(float c[4], float r, float g, float b) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = 1.0f;
    }

    Z3D_TolmSkyMaterial* m = new Z3D_TolmSkyMaterial;
};

TEST_F(TolmSkyDevice, TheGradientSunHaloAndHorizonTintShadeTheSky) {
    // Without a sun light the sun stands at +z; the sampled points lie about
    // 45 degrees off it, a cosine of 0.707: one a pixel nearer, the other a
    // pixel farther, so their mean is the cosine's.
    struct Row {
        const char* what;
        float sun, sunPower, halo, haloPower;
        float horizon;
        uint32_t colour;
    } rows[] = {
        {"half-way between the colours", 0, 1, 0, 1, 1, 0x808000},
        {"the sun by the square of the cosine", 1, 2, 0, 1, 1, 0x808080},
        {"the halo by the cosine, at half intensity", 0, 1, 0.5f, 1, 1, 0x80805A},
        {"both", 1, 2, 0.5f, 1, 1, 0x8080DA},
        {"a black horizon halves the middle", 0, 1, 0, 1, 0, 0x404000},
    };
    Set(m->sun, 0, 0, 1);
    Set(m->halo, 0, 0, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m->values[Z3D_TolmSkyMaterial::SunIntensity] = row.sun;
        m->values[Z3D_TolmSkyMaterial::P3] = row.sunPower;
        m->values[Z3D_TolmSkyMaterial::HaloIntensity] = row.halo;
        m->values[Z3D_TolmSkyMaterial::P14] = row.haloPower;
        Set(m->horizon, row.horizon, row.horizon, row.horizon);
        const auto [left, right] = Draw(*m);
        uint32_t mean = 0;
        for (int shift = 0; shift < 24; shift += 8)
            mean |= ((((left >> shift) & 0xFF) + ((right >> shift) & 0xFF) + 1) / 2) << shift;
        EXPECT_TRUE(Near(mean, row.colour)) << std::hex << left << " " << right;
    }
}

}  // namespace
