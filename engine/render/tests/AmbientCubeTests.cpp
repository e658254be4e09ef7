// Ambient cubes: the weighted mean of the cube lights that reach a point,
// the texels built from six colours, and the cube texture a material
// samples by normal.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DeviceKit.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/GpuResource.h"
#include "render/scene/Light.h"
#include "render/device/Renderer.h"

namespace {

// Face f's colour (0x00BBGGRR unpacked lowest byte first) is f + 1 in the
// first byte times the scale.
std::unique_ptr<Z3D_Light> CubeLight(const mth::Vector3& at, float radius, uint32_t scale) {
    auto l = std::make_unique<Z3D_Light>();
    l->lightKind = Z3D_LightCube;
    l->AllocParams(false);
    auto* p = l->Params<Z3D_LightCubeParams>();
    for (uint32_t f = 0; f < 6; ++f) p->cubeColors[f] = (f + 1) * scale | 0x00FF0000u;
    p->halfSize = radius;
    l->worldMatrix.SetTranslation(at);
    return l;
}

TEST(AmbientCube, IsTheMeanOfTheWeightedLightsStrictlyInReach) {
    auto a = CubeLight({0, 0, 0}, 4.0f, 10), b = CubeLight({2, 0, 0}, 4.0f, 20), far = CubeLight({10, 0, 0}, 4.0f, 30);
    Z3D_Light omni;  // not a cube light: no block of that kind
    omni.lightKind = Z3D_LightOmni;
    omni.AllocParams(false);
    struct Row {
        const char* what;
        std::vector<Z3D_Visual*> lights;
        mth::Vector3 at;
        float first[6];  // the first component of each face
        float third;
    } rows[] = {
        {"none in reach", {far.get()}, {0, 0, 0}, {}, 0},
        {"exactly at the radius", {a.get()}, {4, 0, 0}, {}, 0},
        {"one, half way", {a.get(), &omni}, {2, 0, 0}, {5, 10, 15, 20, 25, 30}, 0.5f},
        // a at distance 1 (weight 3/4), b at distance 1 (weight 3/4): the mean.
        {"two, averaged", {a.get(), b.get(), far.get()}, {1, 0, 0}, {11.25f, 22.5f, 33.75f, 45, 56.25f, 67.5f}, 0.75f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        float out[6][3];
        Z3D_ComputeAmbientCube(row.lights.data(), uint32_t(row.lights.size()), row.at, out);
        for (int f = 0; f < 6; ++f) {
            EXPECT_NEAR(out[f][0] * 255.0f, row.first[f], 1e-3f) << f;
            EXPECT_EQ(out[f][1], 0.0f) << f;
            EXPECT_NEAR(out[f][2], row.third, 1e-5f) << f;
        }
    }
}

// The reference: the face's direction at texel (i, j), normalised to
// |x| + |y| + |z| = 1, its positive and negative parts weighting the axes.
TEST(AmbientCube, TexelsMixTheAxisColoursTheirDirectionLeansTo) {
    float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    uint32_t texels[6][16];
    Z3D_AmbientCubeTexels(colours, texels);
    // A face's four centre texels lean mostly to its own axis.
    const uint32_t own[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t t : {5u, 6u, 9u, 10u}) {
            const uint32_t c = texels[f][t];
            for (int shift : {16, 8, 0}) {
                const bool on = (own[f] >> shift) & 0xFF;
                if (on) {
                    EXPECT_GE((c >> shift) & 0xFF, 0x70u) << f << " " << t << std::hex << " " << c;
                }
            }
            EXPECT_EQ(c >> 24, 0u);
        }
    // Face 0 (+x): texel (0, 0) is the direction (1, 1, 1) / 3 (V = -z, U = -y at -1/2 each).
    const uint32_t corner = texels[0][0];
    // +x red, +y blue, +z green and blue: red 1/3, green 1/3, blue 2/3.
    EXPECT_EQ((corner >> 16) & 0xFF, 85u);
    EXPECT_EQ((corner >> 8) & 0xFF, 85u);
    EXPECT_EQ(corner & 0xFF, 170u);
    // Colours in 0..1 never overflow: all white stays white (or just under).
    float white[6][3];
    for (auto& c : white) c[0] = c[1] = c[2] = 1.0f;
    Z3D_AmbientCubeTexels(white, texels);
    for (const auto& face : texels)
        for (uint32_t c : face) {
            EXPECT_GE(c & 0xFF, 254u);
            EXPECT_EQ(c >> 24, 0u);
        }
}

class AmbientCubeDevice : public devicekit::RendererDeviceTest {};

TEST_F(AmbientCubeDevice, TheTextureIsMadeOnceAsAFourByFourCubeAndRefilled) {
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    ASSERT_NE(dr, nullptr);
    float colours[6][3] = {};
    colours[0][0] = 1.0f;  // +x first component
    Z3D_Texture* t = nullptr;
    dr->BuildAmbientCubeTexture(colours, t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4u);
    EXPECT_EQ(t->height, 4u);
    EXPECT_TRUE(t->flags & 0x2000000u);
    auto* gpu = static_cast<Z3D_GpuTexture*>(t->gpuTexture);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->desc.Kind(), 6u);
    auto face = [&](uint8_t f) {
        std::vector<uint32_t> out;
        Z3D_LockRecord lock;
        lock.face = f;
        lock.flags = 1;
        if (!gpu->Lock(lock)) return out;
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i)
                out.push_back(reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lock.data) + j * lock.rowPitch)[i]);
        gpu->Unlock(lock);
        return out;
    };
    uint32_t expected[6][16];
    Z3D_AmbientCubeTexels(colours, expected);
    for (uint8_t f = 0; f < 6; ++f) EXPECT_EQ(face(f), std::vector<uint32_t>(expected[f], expected[f] + 16)) << int(f);
    colours[0][0] = 0.0f;
    colours[5][2] = 1.0f;
    Z3D_Texture* const first = t;
    dr->BuildAmbientCubeTexture(colours, t);
    EXPECT_EQ(t, first);
    Z3D_AmbientCubeTexels(colours, expected);
    EXPECT_EQ(face(5), std::vector<uint32_t>(expected[5], expected[5] + 16));
    Z3D_DestroyAmbientCubeTexture(t);
}

}  // namespace
