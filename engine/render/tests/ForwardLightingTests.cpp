/*
 * Turns small hand-made light lists into shader constants and checks the numbers, from omni, spot
 * and box lights to the sun and ambient colour. Each gathering test fills a Fixture, calls its
 * Gather to hand the lights to GatherLights, then reads the block and the define words that come
 * back. Expected attenuations are worked out again in long double, so that an error of the float
 * code shows even at huge radii or vanishing spans. The last test goes through a real device
 * instead and reads the uploaded registers back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DeviceKit.h"
#include "core/bv/BoundingVolume.h"
#include <memory>

#include "render/device/ForwardLighting.h"
#include "render/scene/Light.h"

namespace {

struct Lights {
    // Held by pointer, so a light reference returned by Add stays valid while later lights make
    // the vector grow; the tests keep such references across further Add calls.
    std::vector<std::unique_ptr<Z3D_Light>> items;
    Z3D_Light& Add(uint8_t kind) {
        items.push_back(std::make_unique<Z3D_Light>());
        Z3D_Light& l = *items.back();
        l.lightKind = kind;
        l.AllocParams(false);
        return l;
    }
    // Omni and spot lights share the radii's place in their blocks.
    Z3D_Light& Radial(uint8_t kind, float x, float nearR, float farR) {
        Z3D_Light& l = Add(kind);
        // Row 3 of the world matrix is the translation, so this places the light on the x axis.
        l.worldMatrix.m[3][0] = x;
        auto* p = l.Params<Z3D_LightOmniParams>();
        p->nearSphere.radius = nearR;
        p->farSphere.radius = farR;
        return l;
    }
    Z3D_Light& Omni(float x, float nearR, float farR) { return Radial(Z3D_LightOmni, x, nearR, farR); }
    // Both angles are measured from the cone's axis in radians; the expected values below take
    // their cosines directly.
    Z3D_Light& Spot(float nearR, float farR, float inner, float outer) {
        Z3D_Light& l = Radial(Z3D_LightSpot, 0, nearR, farR);
        l.Params<Z3D_LightSpotParams>()->littleAlpha = inner;
        l.Params<Z3D_LightSpotParams>()->bigAlpha = outer;
        return l;
    }
    Z3D_Light& operator[](size_t i) { return *items[i]; }
    Z3D_Light& back() { return *items.back(); }
};

// Owns all that a gather reads and writes. The lighting object only borrows: its activeLights
// points into list, whose entries point at the lights held here.
struct Fixture {
    Lights lights;
    std::vector<const Z3D_Light*> list;
    Z3D_ForwardLighting lighting;
    // Starts zeroed, so an entry the gather leaves alone reads as zero and not as chance memory.
    Z3D_ForwardLightBlock block{};
    Z3D_ForwardLightTarget target;
    Z3D_LitVisual visual;

    void Gather() {
        // Rebuilt on each call, so a test may add or move lights and gather again. The data
        // pointer is taken after the last push_back, since growth would have moved the storage.
        list.clear();
        for (auto& l : lights.items) list.push_back(l.get());
        lighting.activeLights = list.data();
        lighting.activeCount = uint32_t(list.size());
        // One separate bit for each define, so a test can tell from the resulting word which were
        // switched: 1 and 2 are the two environment boxes, 4 and 8 come with the sun.
        lighting.defines = {1, 2, 4, 8};
        target.block = &block;
        lighting.GatherLights(visual, &target);
    }
};

TEST(ForwardLighting, OmniLightsAreCappedAtFourWithSafeAttenuation) {
    Fixture f;
    // Five usable lights for four slots, at x = 0 to 4. Slot 3 must then hold x = 3: the list's
    // order is kept and the fifth light is dropped.
    for (int i = 0; i < 5; ++i) f.lights.Omni(float(i), 1, 4);
    f.lights[2].Params<Z3D_LightOmniParams>()->nearSphere.radius = 9;  // near beyond far
    f.lights.Omni(0, 0, 1).record.flags = 0;  // switched off
    f.lights.Omni(0, 0, 1).record.lightMask = 0x02;
    f.visual.lightMask = 0x01;
    f.Gather();
    EXPECT_EQ(f.block.counts[0], 4);
    EXPECT_EQ(f.block.omniPosition[3][0], 3.0f);
    // a d^2 + b is 1 at the near radius and 0 at the far one.
    const float* a = f.block.omniAttenuation[0];
    // With near 1 and far 4, a = -1/15 and b = 16/15, so the squared distance 1 gives 15/15 and 16
    // gives 0.
    EXPECT_NEAR(a[0] * 1 + a[1], 1.0f, 1e-5f);
    EXPECT_NEAR(a[0] * 16 + a[1], 0.0f, 1e-5f);
    const float* clamped = f.block.omniAttenuation[2];
    EXPECT_TRUE(std::isfinite(clamped[0]) && std::isfinite(clamped[1]));
    // Near 9 is pulled to 3.999, which leaves a span of 16 - 15.992 = 0.008 and terms of about
    // -125 and 2000. Floats near 2000 are about 0.0001 apart, hence a wider tolerance than for the
    // first light.
    EXPECT_NEAR(clamped[0] * 16 + clamped[1], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(f.block.omniColor[0][0], 1.0f);
    EXPECT_EQ(f.block.omniColor[0][3], 1.0f);
}

bool AllFinite(const float* v, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Within a relative 1e-4 of the formula, worked out in long double.
void ExpectNearFormula(float got, long double want, const char* what) {
    // The small absolute term leaves room when the wanted value is zero. A NaN fails here too, as
    // no comparison with it holds.
    EXPECT_LE(std::fabs(static_cast<long double>(got) - want), 1e-4L * std::fabs(want) + 1e-12L) << what;
}

// Runs an omni and a spot light through the same radii, including spans that shrink to nothing.
// Floats between 32768 and 65536 are 1/256 apart, so taking 0.001 away there rounds back to the
// same number, and a clamp done that way in float would divide by zero.
TEST(ForwardLighting, EveryAttenuationIsFiniteAndFollowsTheFormulaWhereItsSpanIsValid) {
    // Far radii past 32768 lose 0.001 in float: far - 0.001f is far there.
    ASSERT_EQ(40000.0f - 0.001f, 40000.0f);
    struct Case {
        const char* name;
        float nearR, farR, inner, outer;
        // These choose between comparing with the formula and checking only the behaviour left
        // where it breaks down. With far 0 the near radius becomes -0.001 and the span 0 -
        // 0.000001, so the formula's a would be positive and light would grow with distance.
        bool radialValid, coneValid;  // the formula's span is above zero
    };
    // In the cone rows an outer angle of 0.0005 gives the inner angle -0.0005, equal cosines and a
    // division by zero. At 0.0003 the inner one is -0.0007, whose cosine is the smaller of the
    // two, and the slope changes sign.
    const Case cases[] = {
        {"near below far", 1, 4, 0.2f, 0.5f, true, true},
        {"near at far", 4, 4, 0.5f, 0.5f, true, true},
        {"near past far", 9, 4, 0.9f, 0.5f, true, true},
        {"huge far, near at far", 40000, 40000, 0.1f, 0.1f, true, true},
        {"huger far, near past far", 2e6f, 1e6f, 0, 1.5f, true, true},
        {"huge far, no near", 0, 1e6f, 0, 3.0f, true, true},
        // The formula's inner angle o - 0.001 is past the axis: its cosine
        // meets or passes the outer one's.
        {"outer angle 0.0003", 0, 1, 0, 0.0003f, true, false},
        {"outer angle 0.0005", 0, 1, 0, 0.0005f, true, false},
        {"no outer angle", 0, 1, 0, 0, true, false},
        {"far radius zero", 0, 0, 0.2f, 0.5f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.lights.Omni(0, c.nearR, c.farR);
        f.lights.Spot(c.nearR, c.farR, c.inner, c.outer);
        f.Gather();
        ASSERT_EQ(f.block.counts[0], 1);
        ASSERT_EQ(f.block.counts[1], 1);
        const float* omni = f.block.omniAttenuation[0];
        const float* s = f.block.spotAttenuation[0];
        EXPECT_TRUE(AllFinite(omni, 2)) << omni[0] << " " << omni[1];
        EXPECT_TRUE(AllFinite(s, 4)) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
        // The spot's first two terms follow the same radial formula as the omni's pair, and both
        // lights have the same radii, so one check serves both.
        for (const float* k : {omni, s}) {
            if (c.radialValid) {
                // The clamp is done in long double, where 0.001 survives. For near and far 40000,
                // r is 39999.999 and the span about 80, so a is -0.0125 and b about 2e7.
                const long double R = c.farR, r = std::min<long double>(c.nearR, R - 0.001L);
                ExpectNearFormula(k[0], -1 / (R * R - r * r), "a");
                ExpectNearFormula(k[1], R * R / (R * R - r * r), "b");
            } else {
                EXPECT_LT(k[0], 0.0f);  // light still fades with distance
            }
        }
        if (c.coneValid) {
            const long double o = c.outer, i = std::min<long double>(c.inner, o - 0.001L);
            // The pair is used as c cos(angle) + d. Put in the inner angle and it gives 1, the
            // outer one and it gives 0.
            ExpectNearFormula(s[2], -1 / (std::cos(o) - std::cos(i)), "c");
            ExpectNearFormula(s[3], std::cos(o) / (std::cos(o) - std::cos(i)), "d");
        } else {
            // The narrowest cone: full light on the axis, none 0.001 off it.
            EXPECT_NEAR(s[2] + s[3], 1.0f, 1e-3f);
            // cos(0.001) is about 1 - 5e-7, so the slope s[2] is near 2e6. The cosine is taken in
            // double, because float steps of 6e-8 just below 1, times that slope, would swamp the
            // tolerance.
            EXPECT_NEAR(s[2] * std::cos(0.001) + s[3], 0.0f, 1e-3f);
        }
    }
}

// The falloff per axis is far / (near - far) with near held at least 0.001 below far. Near 1 and
// far 2 give -2, near and far both 2 give 2 / -0.001 = -2000.
TEST(ForwardLighting, BoxFalloffsAreFiniteAndFollowTheFormulaWhereTheirSpanIsValid) {
    struct Case {
        const char* name;
        float nearE, farE;
    };
    const Case cases[] = {
        {"near below far", 1, 2},
        {"near at far", 2, 2},
        {"near past far", 3, 2},
        {"huge far, near at far", 1e5f, 1e5f},
        {"huge far, near past far", 1e7f, 1e6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto* box = f.lights.Add(Z3D_LightBoxDir).Params<Z3D_LightBoxDirParams>();
        auto* env = f.lights.Add(Z3D_LightBoxEnv).Params<Z3D_LightBoxEnvParams>();
        int texture = 0;
        env->env.cachedCube = &texture;
        for (int k = 0; k < 3; ++k) {
            box->nearHalf[k] = env->innerHalf[k] = c.nearE;
            box->farHalf[k] = env->outerHalf[k] = c.farE;
        }
        f.Gather();
        ASSERT_EQ(f.block.counts[2], 1);
        ASSERT_EQ(f.block.counts[3], 1);
        const long double F = c.farE, N = std::min<long double>(c.nearE, F - 0.001L);
        // Row 1 of an environment box holds its falloff, computed like the directional box's.
        for (const float* falloff : {f.block.boxFalloff, f.block.envBox[0][1]}) {
            EXPECT_TRUE(AllFinite(falloff, 3));
            for (int k = 0; k < 3; ++k) ExpectNearFormula(falloff[k], F / (N - F), "falloff");
        }
        // Twelve floats are the three rows of four that make up a box matrix; in the environment
        // box they begin at row 2.
        EXPECT_TRUE(AllFinite(&f.block.boxMatrix[0][0], 12));
        EXPECT_TRUE(AllFinite(&f.block.envBox[0][2][0], 12));
    }
}

TEST(ForwardLighting, LightsOutsideTheVisualAreSkipped) {
    Fixture f;
    f.lights.Omni(100, 0, 1);
    f.lights.Omni(0.5f, 0, 1);
    // Diagonally 2.26 away: the light's box would reach the visual's sphere, the light's sphere does not.
    f.lights.Omni(1.6f, 0, 1).worldMatrix.m[3][1] = 1.6f;
    Sphere visualSphere({0, 0, 0}, 1);
    // The lights' own bounds: spheres of their far radius.
    for (auto& l : f.lights.items) l->UpdateBounds();
    // The lighting keeps only the address, so the volume has to outlive the Gather call.
    f.visual.volume = &visualSphere;
    f.Gather();
    EXPECT_EQ(f.block.counts[0], 1);
    // The light at 100 leaves no gap: the one behind it in the list moves up into slot 0.
    EXPECT_EQ(f.block.omniPosition[0][0], 0.5f);

    // A box-shaped visual is met as its world box: a light 0.9 off its side
    // touches it, one 1.13 diagonally off its edge does not.
    AABox visualBox;
    visualBox.SetBox(mth::Box::FromMinMax({-1, -1, -1}, {1, 1, 1}));
    f.visual.volume = &visualBox;
    // The lights move without another UpdateBounds, so the result must come from their world
    // matrices. Light 0 was last bounded around x = 100 and still has to count at 1.9.
    f.lights[0].worldMatrix.m[3][0] = 1.9f;
    f.lights[1].worldMatrix.m[3][0] = 1.8f;
    f.lights[1].worldMatrix.m[3][1] = 1.8f;
    f.lights[2].worldMatrix.m[3][0] = 0.0f;
    // 2.5 below the box's lower side, well beyond the light's radius of 1.
    f.lights[2].worldMatrix.m[3][1] = -3.5f;
    f.Gather();
    EXPECT_EQ(f.block.counts[0], 1);
    EXPECT_EQ(f.block.omniPosition[0][0], 1.9f);
}

TEST(ForwardLighting, SpotConeAndBoxMatrix) {
    Fixture f;
    f.lights.Spot(0, 1, 0.2f, 0.5f);
    Z3D_Light& box = f.lights.Add(Z3D_LightBoxDir);
    box.worldMatrix.m[3][2] = 10;
    auto* p = box.Params<Z3D_LightBoxDirParams>();
    p->nearHalf[0] = 1;
    p->farHalf[0] = 2;
    p->farHalf[1] = 4;
    p->farHalf[2] = 1;
    f.Gather();
    const float* s = f.block.spotAttenuation[0];
    // Zero at the outer angle and one at the inner, the cone's counterpart of the radial check.
    EXPECT_NEAR(s[2] * std::cos(0.5f) + s[3], 0.0f, 1e-5f);
    EXPECT_NEAR(s[2] * std::cos(0.2f) + s[3], 1.0f, 1e-5f);
    EXPECT_EQ(f.block.counts[2], 1);
    EXPECT_FLOAT_EQ(f.block.boxFalloff[0], -2.0f);  // 2 / (1 - 2)
    // Box matrix: axes scaled by 1.05 x far, moved by 4 along y; row 0 of the
    // transposed inverse has 1 / 2.1 scaled by the falloff, translation unscaled.
    EXPECT_NEAR(f.block.boxMatrix[0][0], -2.0f / 2.1f, 1e-5f);
    // Column 3 is the translation. On z the far half is 1, scaled to 1.05, and the light stands at
    // 10, giving -10 / 1.05; on y the move of 4 is divided by 1.05 x 4 = 4.2.
    EXPECT_NEAR(f.block.boxMatrix[2][3], -10.0f / 1.05f, 1e-4f);
    EXPECT_NEAR(f.block.boxMatrix[1][3], -4.0f / 4.2f, 1e-5f);
    // The reference point is the box's centre after the move: y 4 from the shift, z 10 from the
    // world matrix.
    EXPECT_EQ(f.block.boxReference[1], 4.0f);
    EXPECT_EQ(f.block.boxReference[2], 10.0f);
}

TEST(ForwardLighting, EnvironmentBoxesNeedTheirCapturedCube) {
    Fixture f;
    int gpuB = 0;
    f.lights.Add(Z3D_LightBoxEnv);  // nothing captured yet
    Z3D_Light& b = f.lights.Add(Z3D_LightBoxEnv);
    b.Params<Z3D_LightBoxEnvParams>()->env.cachedCube = &gpuB;
    b.worldMatrix.m[3][0] = 3;
    // Both define words start with a bit that must go away, so the gather has to clear as well as
    // set.
    f.target.defines[0] = f.target.defines[1] = 2;  // BOX_ENV1 on from before
    f.Gather();
    // The first light has no cube and takes no slot, which puts the second one's position and
    // texture at index 0.
    EXPECT_EQ(f.block.counts[3], 1);
    EXPECT_EQ(f.block.envBox[0][0][0], 3.0f);
    EXPECT_EQ(f.block.envTextures[0], &gpuB);
    EXPECT_EQ(f.block.envTextures[1], nullptr);
    for (uint64_t d : f.target.defines) EXPECT_EQ(d, 1u);  // BOX_ENV0 on, BOX_ENV1 off, no sun
}

TEST(ForwardLighting, SunDefinesAndConstants) {
    Fixture f;
    Z3D_Light sun;
    sun.record.flags = 0x40;
    sun.record.color = 0x00FF0000;  // red
    sun.worldMatrix.m[1][2] = -1;  // shining down
    // Clears y, so that row 1, the direction in which the sun shines, points down z. The sunVector
    // expected below is its opposite and points up to the sun.
    sun.worldMatrix.m[1][1] = 0;
    f.lighting.sun = &sun;
    f.Gather();
    for (uint64_t d : f.target.defines) EXPECT_EQ(d, 4u | 8u);
    Z3D_SunConstants k;
    // The two packed colours are read in opposite byte order. The sun takes red from bits 16 to
    // 23, while the ambient's first component is the lowest byte: 0x00FF8000 gives 0, 128/255 and
    // 1.
    f.lighting.ComputeSunAndAmbient(false, 0x00FF8000, &k);
    EXPECT_EQ(k.sunColor[0], 1.0f);
    EXPECT_EQ(k.sunVector[2], 1.0f);
    EXPECT_EQ(k.sunVector[3], 0.0f);
    EXPECT_FLOAT_EQ(k.ambient[1], 128.0f / 255.0f);
    f.lighting.ComputeSunAndAmbient(true, 0x00FF8000, &k);  // no bit 15: no sun, ambient kept
    EXPECT_EQ(k.sunColor[0], 0.0f);
    EXPECT_EQ(k.sunVector[2], 0.0f);
    EXPECT_FLOAT_EQ(k.ambient[2], 1.0f);
}

// Reads shader constants back from the device, so the upload itself is tested and not just the
// computed values.
class SunUpload : public devicekit::BareDeviceTest {
protected:
    std::vector<float> Vertex(uint32_t first, uint32_t count) { return devicekit::VertexConstants(device, first, count); }
    std::vector<float> Pixel(uint32_t first, uint32_t count) { return devicekit::PixelConstants(device, first, count); }
};

TEST_F(SunUpload, SunAndAmbientReachBothShaderStagesAndAnUnflaggedSunIsDarkWhenOnlyFlaggedCounts) {
    struct Case {
        bool onlyFlagged;
        uint32_t sunFlags;
        bool sunLit;
    };
    const Case cases[] = {
        {false, 0x0000, true},
        {true, 0x0000, false},
        {true, 0x8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "onlyFlagged " << c.onlyFlagged << " flags " << c.sunFlags);
        // Stale values in every register, so that a missed upload shows.
        const float stale[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        // Three vertex registers from 98 on, one more than the sun uses, so that a write starting
        // too early shows as well.
        device->SetVertexShaderConstants(98, stale, 3);
        device->SetPixelShaderConstants(24, stale, 3);
        Z3D_Light sun;
        sun.record.flags = c.sunFlags;
        sun.record.color = 0x0080FF40;  // red 0x80, green 0xFF, blue 0x40
        sun.record.intensity = 2.0f;
        sun.worldMatrix.m[1][0] = 0;
        sun.worldMatrix.m[1][1] = 0;
        sun.worldMatrix.m[1][2] = -1;  // shining down
        Z3D_ForwardLighting lighting;
        lighting.sun = &sun;
        lighting.SetSunAndAmbient(c.onlyFlagged, 0x00336699);
        // A sun that does not count zeroes its colour, the colour's fourth component and its
        // vector; the ambient stays as it is.
        const float k = c.sunLit ? 1.0f : 0.0f;
        // Intensity 2 is multiplied in without a cap at 1: red 2 x 128/255 is about 1.004 and
        // green is 2.
        const std::vector<float> colour = {k * 2 * 128 / 255.0f, k * 2.0f, k * 2 * 64 / 255.0f, k};
        const std::vector<float> vector = {0, 0, k, 0};
        const std::vector<float> ambient = {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0};
        // Vertex registers 99 and 100 hold the sun's colour and vector; pixel registers 24 to 26
        // hold the same two and then the ambient.
        std::vector<float> vs = Vertex(99, 2), ps = Pixel(24, 3);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(vs[i], colour[i]);
            EXPECT_FLOAT_EQ(vs[4 + i], vector[i]);
            EXPECT_FLOAT_EQ(ps[i], colour[i]);
            EXPECT_FLOAT_EQ(ps[4 + i], vector[i]);
            EXPECT_FLOAT_EQ(ps[8 + i], ambient[i]);
        }
        EXPECT_EQ(Vertex(98, 1)[0], 7.0f) << "the register below the sun is not the sun's";
    }
}

}  // namespace
