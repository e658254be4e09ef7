// The deferred lights on the device with the demo's lighting effects: a
// G-buffer holding a plane facing the camera, the view's lights drawn over
// it, and where each kind brightens the plane.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DeferredDrawKit.h"
#include "DeviceKit.h"
#include "MaterialQuadKit.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/Visual.h"
#include "render/scene/RenderPasses.h"
#include "render/scene/ViewDesc.h"
#include "render/visuals/LightShafts.h"
#include "render/visuals/VisualTypes.h"

namespace {

// The depth of the plane that the hand-filled G-buffer describes, and the near and far distances
// of the test projection, all in view units.
constexpr float kPlaneZ = 10.0f, kNear = 1.0f, kFar = 100.0f;

// Puts the camera at the origin looking down +z with an identity view, so world and view
// coordinates are the same and each expected value can be worked out from a pixel's position. A
// test places its lights, calls FillGBuffer, then Lit, and compares the colours read back with a
// formula evaluated per pixel.
class DeferredLightingDevice : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        dr->SetupShaders();
        ASSERT_NE(dr->lightEffect, kZ3D_EffectNotFound);
        r->projectId = 5;
        Z3D_GetScreenSize(&w, &h);
        ASSERT_EQ(r->backBufferColor->width, w);
        r->view = mth::Matrix4::Identity();
        mth::MTH_Matrix4PerspectiveFov(r->projection, 1.2f, float(w) / float(h), kNear, kFar);
        r->viewProjection = r->projection;
        ambient = r->ambientColor;
        // The ambient term is switched off so that what the plane shows comes from the lights
        // alone; tests that need it set it again, and TearDown restores the saved colour.
        r->ambientColor = 0;
    }
    void TearDown() override {
        // The shaft targets go back while the renderer is still up, and contexts left pushed by a
        // test that stopped at a failed assertion are popped, before the base class tears the
        // device down.
        dr->ReleaseShaftTargets();
        r->ambientColor = ambient;
        r->projectId = -1;
        r->view = r->projection = r->viewProjection = mth::Matrix4::Identity();
        while (r->RenderContextDepth()) r->PopRenderContext();
        RendererDeviceTest::TearDown();
    }
    // Writes one constant to every pixel of a target, or of one cube face, by drawing a screen
    // quad with the value in pixel shader constant 0. The target is bound through a pushed
    // context, so the caller's targets return with the pop.
    void Fill(Z3D_Texture* target, const float value[4], uint8_t face = 0) {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, target, 0, face);
        r->ApplyRenderContext();
        r->ResetDrawState(0, 0, 0);
        r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
        device->SetPixelShaderConstants(0, value, 1);
        Z3D_DrawScreenQuad();
        r->EditRenderContext();
        r->PopRenderContext();
    }
    // The plane z = 10 facing the camera, white, over the columns the
    // G-buffer drew (its depth and stencil bit 0 there).
    void FillGBuffer(float drawnRight = 1.0f, const float albedo[4] = nullptr) {
        dr->CreateGBufferTargets();
        // The normal (0, 0, -1) points back at the camera and the fourth component holds the view
        // depth, 10. The three targets are filled whole; only the depth and stencil drawn further
        // down are limited to drawnRight.
        const float normalDepth[4] = {0, 0, -1, kPlaneZ}, white[4] = {1, 1, 1, 1}, none[4] = {};
        Fill(dr->normalPosition, normalDepth);
        Fill(dr->albedoParameters, albedo ? albedo : white);
        Fill(dr->lightParameters, none);
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        r->ApplyRenderContext();
        // The grey marks pixels that no later pass wrote: the ambient pass has to replace it, even
        // with black.
        const uint32_t grey[4] = {0xFF808080u, 0, 0, 0};
        device->Clear(0x31, grey, 1.0f, 0);
        r->ResetDrawState(20, 3, 2);
        r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
        const float p22 = r->projection.m[2][2], p32 = r->projection.m[3][2];
        // The rectangle's depth is the plane's projected one, clip z over clip w at view depth 10,
        // so that light volumes are tested against the same plane the targets describe. With the
        // usual Direct3D matrix for near 1 and far 100 it is (10.101 - 1.0101) / 10, about 0.909.
        r->DrawScreenRectEx(0, 0, drawnRight, 1, 0, 0, 1, 1, (kPlaneZ * p22 + p32) / kPlaneZ);
        r->ResetDrawState(0, 0, 0);
        r->EditRenderContext();
        r->PopRenderContext();
    }
    // The lights drawn over the view; the view's colour as 0xAARRGGBB.
    std::vector<uint32_t> Lit(std::vector<Z3D_Light*> lights) {
        deferredkit::DrawLights(r, dr, lights);
        return Pixels(Z3D_GpuOf(r->backBufferColor));
    }
    // The plane's point under the centre of pixel (x, y).
    mth::Vector3 PlanePoint(uint32_t x, uint32_t y) const {
        // The half pixel gives the centre. u and v run 0 to 1 and are turned into -1 to 1, with y
        // flipped because rows count downwards; multiplying by the depth and dividing by the
        // projection's scale undoes the perspective. The view's middle, u = v = 0.5, gives (0, 0,
        // 10).
        const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
        return {(2 * u - 1) * kPlaneZ / r->projection.m[0][0], (1 - 2 * v) * kPlaneZ / r->projection.m[1][1], kPlaneZ};
    }
    static uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }

    Z3D_DeferredRenderer* dr = nullptr;
    uint32_t w = 0, h = 0;
    uint32_t ambient = 0;
};

// Shines along its world Y axis, here the view's +z.
void Place(Z3D_Light& l, uint8_t kind, const mth::Vector3& position) {
    // The kind is set before the parameter block is allocated, and callers fetch Params only after
    // this call. Row 1 of the matrix is the light's Y axis, (0, 0, 1); row 3 is its position.
    l.lightKind = kind;
    l.AllocParams(false);
    l.worldMatrix = mth::Matrix4{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {position.x, position.y, position.z, 1}}};
}

// The light sits 1 before the plane, at x = 0.5, so its sphere of radius 2 cuts the plane in a
// circle of radius sqrt(3), about 1.73.
TEST_F(DeferredLightingDevice, AnOmniLightBrightensThePlaneOnlyWithinItsSphere) {
    Z3D_Light omni;
    Place(omni, Z3D_LightOmni, {0.5f, 0, kPlaneZ - 1});
    auto* p = omni.Params<Z3D_LightOmniParams>();
    p->nearSphere.radius = 0.5f;
    p->farSphere.radius = 2.0f;
    FillGBuffer();
    const std::vector<uint32_t> image = Lit({&omni});
    ASSERT_EQ(image.size(), size_t(w) * h);
    uint32_t lit = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const mth::Vector3 q = PlanePoint(x, y);
            const float d2 = mth::MTH_SqrDistance(q, omni.worldMatrix.Translation());
            const uint32_t red = Red(image[y * w + x]);
            // Attenuation d^2 m + k times the cosine towards the light.
            const float att = std::clamp((4.0f - d2) / (4.0f - 0.25f), 0.0f, 1.0f) / std::sqrt(d2);
            // The cosine is the distance to the plane, 1, over d, which is the division by
            // sqrt(d2). At the nearest point d2 is 1, so the value is 3 / 3.75 = 0.8 and red about
            // 204; at d2 = 4 it reaches zero.
            EXPECT_NEAR(float(red), 255.0f * att, 4.0f) << x << ", " << y;
            if (d2 >= 4.0f) {
                EXPECT_EQ(image[y * w + x] & 0xFFFFFF, 0u) << x << ", " << y;
            }
            lit += red > 0;
        }
    // Guards against an image that is black throughout, where the tolerance alone could hide a
    // light too small to hit pixels.
    EXPECT_GT(lit, 20u);
}

TEST_F(DeferredLightingDevice, ABoxLightBrightensOnlyInsideItsBoxWithItsFallOffBetweenTheSizes) {
    Z3D_Light box;
    Place(box, Z3D_LightBoxDir, {0, 0, kPlaneZ - 2});
    auto* p = box.Params<Z3D_LightBoxDirParams>();
    const float nearHalf[3] = {0.5f, 1.5f, 0.5f}, farHalf[3] = {1.0f, 2.0f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        p->nearHalf[k] = nearHalf[k];
        p->farHalf[k] = farHalf[k];
    }
    FillGBuffer();
    const std::vector<uint32_t> image = Lit({&box});
    ASSERT_EQ(image.size(), size_t(w) * h);
    // 1 up to the near half size, 0 from the far one on, linear between: a = 0.75 with 0.5 and 1.0
    // gives (0.75 - 1) / (0.5 - 1) = 0.5. The two sizes must differ, or this divides by zero.
    auto fall = [](float a, float n, float f) { return std::clamp((std::fabs(a) - f) / (n - f), 0.0f, 1.0f); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const mth::Vector3 q = PlanePoint(x, y);
            // The light's X is the view's x, its Z the view's -y.
            const float expected = 255.0f * fall(q.x, 0.5f, 1.0f) * fall(q.y, 0.5f, 1.0f);
            // Both falls multiply, so a point half way out on each axis gets a quarter. There is
            // no factor along the light's Y: the plane lies 2 along it, where the light is still
            // at full strength.
            EXPECT_NEAR(float(Red(image[y * w + x])), expected, 4.0f) << x << ", " << y;
        }
    const uint32_t centre = image[(h / 2) * w + w / 2];
    EXPECT_GT(Red(centre), 250u);
}

TEST_F(DeferredLightingDevice, ASpotLightBrightensItsConeAndNothingOutside) {
    Z3D_Light spot;
    // The apex is 3 before the plane. Even at the cone's edge the distance is 3 / cos(0.25), about
    // 3.1, inside the near radius of 4, so only the angle dims the light.
    Place(spot, Z3D_LightSpot, {0, 0, kPlaneZ - 3});
    auto* p = spot.Params<Z3D_LightSpotParams>();
    p->nearSphere.radius = 4.0f;
    p->farSphere.radius = 5.0f;
    p->littleAlpha = 0.15f;
    p->bigAlpha = 0.25f;
    FillGBuffer();
    const std::vector<uint32_t> image = Lit({&spot});
    ASSERT_EQ(image.size(), size_t(w) * h);
    const mth::Vector3 apex = spot.worldMatrix.Translation();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const mth::Vector3 q = PlanePoint(x, y);
            // The angle between the light's axis, +z, and the line from the apex to the point. The
            // checks keep 0.01 away from both cone angles, and nothing is claimed for the band
            // between them, where the light fades.
            const float angle = std::acos((q.z - apex.z) / mth::MTH_Distance(q, apex));
            const uint32_t red = Red(image[y * w + x]);
            if (angle > 0.26f) {
                EXPECT_EQ(red, 0u) << x << ", " << y;
            }
            if (angle < 0.14f) {
                EXPECT_GT(red, 200u) << x << ", " << y;
            }
        }
}

TEST_F(DeferredLightingDevice, TheSunLightsEveryPixelTheGBufferDrewAndNoOther) {
    Z3D_Light sun;
    Place(sun, Z3D_LightSun, {0, 0, 0});
    sun.record.color = 0x00FF8000;
    // Only the left half of the view gets depth and stencil; the G-buffer targets describe the
    // plane everywhere, so the right half stays dark only if the sun respects what was drawn.
    FillGBuffer(0.5f);
    const std::vector<uint32_t> image = Lit({&sun});
    ASSERT_EQ(image.size(), size_t(w) * h);
    for (uint32_t y = 0; y < h; y += 3) {
        // The sun shines along +z straight onto the normal (0, 0, -1), so the cosine is 1 and a
        // white plane shows the light's colour unchanged. The columns keep 2 pixels away from the
        // edges.
        EXPECT_EQ(image[y * w + 2] & 0xFFFFFF, 0xFF8000u) << y;
        EXPECT_EQ(image[y * w + w / 2 - 2] & 0xFFFFFF, 0xFF8000u) << y;
        // Outside the G-buffer's pixels the ambient pass's black stays.
        EXPECT_EQ(image[y * w + w / 2 + 2] & 0xFFFFFF, 0u) << y;
    }
}

TEST_F(DeferredLightingDevice, TheAmbientTermIsTheAlbedoTimesTheAmbientColourOrBlack) {
    // Each channel is multiplied on its own: white ambient over the albedo (0, 1, 0.5) gives 00,
    // FF and 80. Blue ambient ignores the albedo's halved green, because the ambient green is
    // already zero.
    struct Row {
        uint32_t ambient;
        float albedo[4];
        uint32_t expected;
    } rows[] = {
        {0, {1, 1, 1, 1}, 0x000000},
        {0x00FF0000, {1, 1, 1, 1}, 0xFF0000},
        {0x000000FF, {1, 0.5f, 1, 1}, 0x0000FF},
        {0x00FFFFFF, {0, 1, 0.5f, 1}, 0x00FF80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ambient);
        r->ambientColor = row.ambient;
        FillGBuffer(1.0f, row.albedo);
        const std::vector<uint32_t> image = Lit({});
        ASSERT_EQ(image.size(), size_t(w) * h);
        // The first pixel, one inside and the last: the pass must reach the corners too.
        for (uint32_t i : {0u, w * h / 2 + w / 3, w * h - 1}) {
            const uint32_t c = image[i] & 0xFFFFFF;
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((c >> shift) & 0xFF), int((row.expected >> shift) & 0xFF), 1) << std::hex << c;
        }
    }
}

// The G-buffer pass draws a BasicOpaque face, red on its left half and
// green on its right, over the left three quarters of the view, facing
// the camera; the sun, at 0.8 to its normal, lights it: the texture times
// the sun's colour times the cosine, and nothing beyond the face (without
// shininess: no specular term).
TEST_F(DeferredLightingDevice, AFaceTheGBufferPassDrewShowsItsTextureLitByTheSun) {
    Z3D_BasicOpaqueTemplate().ResolveShaders();
    ASSERT_NE(Z3D_BasicOpaqueTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    r->forwardShading = 0;
    auto* material = new Z3D_BasicOpaqueMaterial;
    material->blocks.diffuse.texture =
        Wrap(Picture(2, 2, {materialquad::kRed, materialquad::kGreen, materialquad::kRed, materialquad::kGreen}), 0);
    material->blocks.shininess.mul = 0.0f;  // no specular term
    // Half the width and height of the view at depth 10. From -x to x / 2 is three quarters of the
    // width, so the texture's colour change falls at 37.5 percent of the view.
    const float x = kPlaneZ / r->projection.m[0][0], y = kPlaneZ / r->projection.m[1][1];
    const uint32_t towards = 0x00008080u;  // (0, 0, -1)
    materialquad::Quad quad;
    ASSERT_NO_FATAL_FAILURE(quad.Make({{-x, y, kPlaneZ, 0, 0, towards},
                                       {x / 2, y, kPlaneZ, 1, 0, towards},
                                       {-x, -y, kPlaneZ, 0, 1, towards},
                                       {x / 2, -y, kPlaneZ, 1, 1, towards}}));
    Z3D_Visual face;
    face.elementCount = 1;
    face.elements = quad.With(materialquad::FirstPass(*material), 0x40);

    Z3D_Visual* list[] = {&face};
    deferredkit::FillGBuffer(r, device, dr, list, 1);
    // Detached before quad.Release below, so that the visual, which lives until the end of the
    // test, keeps no pointer to released elements.
    face.elements = nullptr;
    face.elementCount = 0;

    Z3D_Light sun;
    Place(sun, Z3D_LightSun, {0, 0, 0});
    // A unit vector, tilted so that its dot product with the direction into the face is 0.8. Red
    // becomes 255 x 0.8 = 204, CC, and green 128 x 0.8 = 102, 66.
    sun.worldMatrix.SetRow(1, {0, 0.6f, 0.8f});
    sun.record.color = 0x00FF8000;
    const std::vector<uint32_t> image = Lit({&sun});
    ASSERT_EQ(image.size(), size_t(w) * h);
    for (uint32_t row = 1; row < h; row += 4) {
        // A fifth of the width lies in the red part, three fifths in the green part and nine
        // tenths beyond the face, each well away from an edge where filtering could mix colours.
        EXPECT_TRUE(materialquad::Near(image[row * w + w / 5], 0xCC0000)) << std::hex << image[row * w + w / 5];
        EXPECT_TRUE(materialquad::Near(image[row * w + 3 * w / 5], 0x006600)) << std::hex << image[row * w + 3 * w / 5];
        EXPECT_EQ(image[row * w + 9 * w / 10] & 0xFFFFFF, 0u) << row;
    }
    quad.Release();
    material->Destroy(false);
    Z3D_BasicOpaqueTemplate().Init();
    dr->EndLitStage();
    dr->ReleaseFrameTargets();
}

TEST_F(DeferredLightingDevice, LightsAddUpAndAnUnlitKindIsSkipped) {
    Z3D_Light sun, other;
    Place(sun, Z3D_LightSun, {0, 0, 0});
    sun.record.color = 0x00400000;
    Place(other, Z3D_LightDirect, {0, 0, 0});
    r->ambientColor = 0x00000040;
    FillGBuffer();
    // The sun is listed twice, so its red 0x40 counts twice and gives 0x80. The ambient blue 0x40
    // appears once: the ambient pass lays the base and each light adds to it. The direct light in
    // between must neither draw nor stop the loop.
    const std::vector<uint32_t> image = Lit({&sun, &other, &sun});
    ASSERT_EQ(image.size(), size_t(w) * h);
    EXPECT_NEAR(int(Red(image[w * h / 2])), 0x80, 1);
    EXPECT_NEAR(int(image[w * h / 2] & 0xFF), 0x40, 1);
}

}  // namespace

namespace {

// Pins the view matrix of all six faces by transforming points around the position: the position
// itself must land on the origin, one step along the face's axis at z = 1 and one step up at y =
// 1.
TEST(CubeFaceView, EachFaceLooksDownItsAxisFromThePosition) {
    const mth::Vector3 p{1, 2, 3};
    const mth::Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Direct3D's cube face orientation: the y faces look along the usual up vector and so take -z
    // and +z as theirs.
    const mth::Vector3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        mth::Matrix4 v;
        Z3D_CubeFaceViewMatrix(f, p, v);
        const mth::Vector3 origin = mth::MTH_MulPoint(p, v);
        EXPECT_NEAR(mth::MTH_Norm(origin), 0.0f, 1e-6f);
        const mth::Vector3 ahead = mth::MTH_MulPoint(p + axes[f], v), up = mth::MTH_MulPoint(p + ups[f], v);
        EXPECT_NEAR(ahead.z, 1.0f, 1e-6f);
        EXPECT_NEAR(up.y, 1.0f, 1e-6f);
        // Left-handed: right = up x forward.
        const mth::Vector3 right = mth::MTH_MulPoint(p + mth::MTH_Cross(ups[f], axes[f]), v);
        // For face 4, up (0, 1, 0) cross forward (0, 0, 1) is (1, 0, 0). A mirrored matrix would
        // pass the checks for ahead and up and fail only here.
        EXPECT_NEAR(right.x, 1.0f, 1e-6f);
    }
}

TEST_F(DeferredLightingDevice, EnvironmentLightsAreTheFirstTenNotExcludedAndThoseWithoutACubeAreCaptured) {
    std::vector<std::unique_ptr<Z3D_Light>> lights;
    std::vector<Z3D_Visual*> list;
    for (int i = 0; i < 13; ++i) {
        auto l = std::make_unique<Z3D_Light>();
        // Light 1 is no environment light and light 2 is excluded, so the selection has to skip
        // both without using up a place.
        Place(*l, i == 1 ? uint8_t(Z3D_LightOmni) : uint8_t(Z3D_LightBoxEnv + i % 3), {0, 0, 0});
        if (i == 2) l->excluded = 1;
        // The even lights get a cube, among them 2 and 12, which must still not be chosen: 2 is
        // excluded and 12 comes after the tenth candidate. That leaves 3, 5, 7, 9 and 11 to
        // capture, the five expected below.
        if (i % 2 == 0 && l->EnvParams()) {
            ASSERT_TRUE(dr->AssignCubeEntry(*l));
        }
        list.push_back(l.get());
        lights.push_back(std::move(l));
    }
    dr->captureSwitch = 1;
    // Candidates: 0, 3, 4, ..., 11 (ten); the odd ones have no cube.
    EXPECT_EQ(dr->SelectEnvironmentLights(list.data(), uint32_t(list.size())), 5u);
    ASSERT_EQ(dr->envLightCount, 10u);
    EXPECT_EQ(dr->envLights[0], lights[0].get());
    EXPECT_EQ(dr->envLights[1], lights[3].get());
    EXPECT_EQ(dr->envLights[9], lights[11].get());
    EXPECT_EQ(dr->captureLights[0], lights[3].get());
    // With the switch off the call must also reset the count, or lights selected earlier would go
    // on being drawn.
    dr->captureSwitch = 0;
    EXPECT_EQ(dr->SelectEnvironmentLights(list.data(), uint32_t(list.size())), 0u);
    EXPECT_EQ(dr->envLightCount, 0u);
    // The cubes belong to the renderer's cache, so the lights let go of them before they are
    // destroyed.
    for (auto& l : lights)
        if (l->EnvParams()) l->EnvParams()->cachedCube = nullptr;
}

TEST_F(DeferredLightingDevice, ASphericEnvironmentLightShowsItsCubeAtTheNormalWithinItsSphere) {
    float colours[6][3] = {};
    colours[5][0] = 1.0f;  // -z: the first component, red in the texel
    Z3D_Texture* cube = nullptr;
    dr->BuildAmbientCubeTexture(colours, cube);
    ASSERT_NE(cube, nullptr);
    Z3D_Light env;
    // The sphere's centre lies on the plane, so the lit area is a full disc of radius 2, and the
    // squared distance from the view's axis is enough to tell inside from outside.
    Place(env, Z3D_LightSphericEnv, {0, 0, kPlaneZ});
    auto* p = env.Params<Z3D_LightSphericEnvParams>();
    p->outer.radius = 2.0f;
    p->inner.radius = 2.0f;  // reduced below the outer one: finite constants
    p->env.envValue[0] = 1.0f;
    // The cache entry shows the test's cube instead of its own target.
    ASSERT_TRUE(dr->AssignCubeEntry(env));
    Z3D_EnvLightCubeSlot* entry = dr->CachedCubeEntry(env);
    void* own = entry->texture;
    // The entry and the light must name the same texture: a light whose cube differs from its
    // entry's counts as not captured, and the test's cube would not be shown.
    entry->texture = p->env.cachedCube = cube;
    FillGBuffer();
    dr->captureSwitch = 1;
    Z3D_Visual* list[1] = {&env};
    dr->SelectEnvironmentLights(list, 1);
    const std::vector<uint32_t> image = Lit({});
    ASSERT_EQ(image.size(), size_t(w) * h);
    // The constants derived from the two radii. Without the inner radius being reduced, equal
    // radii would divide by zero.
    const std::vector<float> k = devicekit::PixelConstants(device, 1, 1);
    EXPECT_TRUE(std::isfinite(k[0]) && std::isfinite(k[1]));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const mth::Vector3 q = PlanePoint(x, y);
            const float d2 = q.x * q.x + q.y * q.y;
            const uint32_t c = image[y * w + x] & 0xFFFFFF;
            // The light fades towards its rim, so squared distances from 3 to 4 are left
            // unchecked. Inside, only red may show, the colour of the -z face that the plane's
            // normal points to.
            if (d2 > 4.0f) {
                EXPECT_EQ(c, 0u) << x << ", " << y;
            } else if (d2 < 3.0f) {
                EXPECT_GT(Red(c), 0u) << x << ", " << y;
                EXPECT_EQ(c & 0xFFFF, 0u) << x << ", " << y;
            }
        }
    // Undone in this order so that nothing refers to the cube when it is destroyed: no selected
    // light is left, and the cache entry has its own target back.
    dr->envLightCount = 0;
    entry->texture = own;
    Z3D_DestroyAmbientCubeTexture(cube);
}

TEST_F(DeferredLightingDevice, ALightIsCapturedAgainWhenItsCubeEntryIsStaleOrTakenByAnotherLight) {
    Z3D_Light a;
    Place(a, Z3D_LightInfiniEnv, {0, 0, 0});
    Z3D_Visual* list[1] = {&a};
    dr->captureSwitch = 1;
    // Each call returns how many lights need a capture: 1 before the light has an entry, 0 once it
    // has.
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    ASSERT_TRUE(dr->AssignCubeEntry(a));
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 0u);
    Z3D_EnvLightCubeSlot* entry = dr->CachedCubeEntry(a);
    ASSERT_NE(entry, nullptr);
    ++r->frameCounter;
    // Selecting a light with a valid cube renews its entry's last use; an entry that is not
    // renewed is the oldest and the first to be taken by another light.
    dr->SelectEnvironmentLights(list, 1);
    EXPECT_EQ(entry->lastUse, r->frameCounter);

    // A cube from outside the cache, or the right one with another stamp.
    void* cube = a.EnvParams()->cachedCube;
    int other = 0;
    // The address of a local stands for a cube the cache does not know. It is only compared, and
    // the right pointer is put back before the next case.
    a.EnvParams()->cachedCube = &other;
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    a.EnvParams()->cachedCube = cube;
    // The pointer alone is not enough, since an entry's texture stays the same when the entry
    // passes to another light; the stamp tells the two uses apart.
    ++a.EnvParams()->cachedCubeStamp;
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    --a.EnvParams()->cachedCubeStamp;

    // Marked dirty (a device reset): captured until its entry is filled again.
    dr->envCubes->MarkAllDirty();
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    // Assigning again refills the light's own entry, as the next check shows, instead of taking a
    // second one.
    ASSERT_TRUE(dr->AssignCubeEntry(a));
    EXPECT_EQ(dr->CachedCubeEntry(a), entry);
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 0u);

    // Ten lights seen later take every entry, the older one of a among them.
    ++r->frameCounter;
    // As many lights as the cache has slots, all in a newer frame than a's last use, so a's entry
    // is taken with the rest. Assigning a again must still succeed, although every slot was used
    // in this frame.
    Z3D_Light others[Z3D_EnvLightCubePool::SlotCount];
    for (Z3D_Light& o : others) {
        Place(o, Z3D_LightBoxEnv, {0, 0, 0});
        ASSERT_TRUE(dr->AssignCubeEntry(o));
    }
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    ASSERT_TRUE(dr->AssignCubeEntry(a));
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 0u);

    // The targets given back before the pool empties: none is valid.
    dr->ReleaseEnvironmentCubes();
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 1u);
    ASSERT_TRUE(dr->AssignCubeEntry(a));
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 0u);
    // The selection arrays still point at lights on this test's stack; with the counts at zero no
    // later frame reads them.
    dr->envLightCount = dr->captureLightCount = 0;
}

TEST_F(DeferredLightingDevice, TheFilteredCubeCarriesEachCapturedFaceTimesTheLightColourDownItsLevels) {
    Z3D_Light l;
    Place(l, Z3D_LightInfiniEnv, {0, 0, 0});
    l.record.color = 0x00FF8000;
    l.record.intensity = 0.5f;
    ASSERT_TRUE(dr->AssignCubeEntry(l));
    // Filled here by hand in place of a capture. Only level 0 gets colours, so what the smaller
    // levels of the cube show has to come from the filter.
    dr->TakeCaptureTargets();
    ASSERT_NE(dr->captureLevels[4], nullptr);
    const float faces[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0.5f, 1, 1, 1}, {1, 0, 1, 1}};
    for (uint8_t f = 0; f < 6; ++f) Fill(dr->captureLevels[0], faces[f], f);
    dr->FilterEnvironmentCube(l);
    auto* cube = static_cast<Z3D_Texture*>(l.EnvParams()->cachedCube);
    ASSERT_EQ(cube->width, 128u);
    for (uint32_t level : {0u, 2u, 4u})
        for (uint32_t f = 0; f < 6; ++f) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << f);
            // Levels 0, 2 and 4 have sides of 128, 32 and 8 texels.
            const uint32_t side = 128u >> level;
            std::vector<uint32_t> texels(size_t(side) * side);
            ASSERT_TRUE(r->ReadTexture(cube, texels.data(), side * 4, side, side, f, level, false));
            // Red 1 x 0.5, green 0.5 x 0.5, no blue, far from the seams.
            const uint32_t c = texels[size_t(side / 2) * side + side / 2];
            // 1 x 0.5 x 255 is 127.5 for a face with full red, and 0.5 x 0.5 x 255 is 63.75 for
            // green. The light colour has no blue, so the faces with blue must lose it entirely.
            EXPECT_NEAR(double((c >> 16) & 0xFF), faces[f][0] * 127.5, 3.0);
            EXPECT_NEAR(double((c >> 8) & 0xFF), faces[f][1] * 63.75, 3.0);
            EXPECT_EQ(c & 0xFF, 0u);
        }
    dr->GiveBackCaptureTargets();
    EXPECT_EQ(dr->captureLevels[0], nullptr);
}

// A capture runs the whole frame once per cube face, each seen from the
// light's position plus its offset through that face's matrix, cleared to
// the light's capture colour; the filter then leaves that colour in every
// face of the light's cube. The renderer's state comes back afterwards and
// the cube, now valid, is not captured again. (The forward frame here: an
// empty deferred one would light its faces with the ambient term alone.)
TEST_F(DeferredLightingDevice, ACaptureDrawsTheFrameIntoEachCubeFaceFromTheLightAndFiltersItIntoItsCube) {
    r->projectId = 2;
    Z3D_Light l;
    Place(l, Z3D_LightInfiniEnv, {4, 5, 6});
    // White at full intensity, so that the filter multiplies by 1 and the cube can be compared
    // directly with the clear colour.
    l.record.color = 0x00FFFFFF;
    l.record.intensity = 1.0f;
    Z3D_LightEnvParams* e = l.EnvParams();
    ASSERT_NE(e, nullptr);
    e->envValue[2] = e->envValue[3] = e->envValue[4] = 0.0f;
    e->offsetRendering[0] = 1.0f;
    e->offsetRendering[1] = -2.0f;
    e->offsetRendering[2] = 0.5f;
    e->captureFar = 50.0f;
    e->captureDetail = 0xFF40C020u;
    struct Seen {
        mth::Matrix4 view;
        uint32_t clearColour;
        float farDistance;
        Z3D_Texture* target;
        uint8_t face;
    };
    std::vector<Seen> seen;
    dr->traceUser = &seen;
    // The trace is called at every step of a frame; the Cull step is taken as the one sample per
    // face, when the face's camera, clear colour and target are already set. The vector travels
    // through traceUser because the lambda captures nothing.
    dr->trace = [](void* user, Z3D_FrameStep step, uint32_t) {
        if (step != Z3D_FrameStep::Cull) return;
        Z3D_Renderer* rr = Z3D_GetRenderer();
        const Z3D_RenderContext* c = rr->CurrentRenderContext();
        static_cast<std::vector<Seen>*>(user)->push_back(
            {rr->view, rr->sceneClearColor, rr->screenFit.viewport.camera.farDistance, c ? c->colors[0] : nullptr,
             c ? c->targets.colors[0].face : uint8_t(0xFF)});
    };
    // Taken before the capture, which changes the clear colour, the far distance and the context
    // stack for each face and must put all three back.
    const uint32_t clearBefore = r->sceneClearColor, depthBefore = r->RenderContextDepth();
    const float farBefore = r->screenFit.viewport.camera.farDistance;
    dr->captureSwitch = 1;
    Z3D_Visual* list[1] = {&l};
    dr->mainCollector.Begin(r->projectId, 0);
    dr->currentCollector = &dr->mainCollector;
    // Each face is a frame of the view being drawn; the view's camera
    // keeps the matrices its next frame compares with.
    Z3D_ViewDesc view;
    dr->drawnView = &view;
    Z3D_Camera& camera = r->screenFit.viewport.camera;
    // A recognisable position, not a real one: if one of the six extra frames stored its own
    // camera as the previous one, the 7 would be gone.
    camera.previousWorld.SetTranslation({7, 8, 9});
    const uint32_t viewsBefore = r->viewCounter;
    dr->CaptureEnvironmentLights(list, 1);
    // The view is a local of this test, and the trace writes to a local vector, so both pointers
    // are cleared before they can outlive them.
    dr->drawnView = nullptr;
    dr->trace = nullptr;
    EXPECT_EQ(r->viewCounter - viewsBefore, 6u);
    EXPECT_EQ(camera.previousWorld.Translation().x, 7.0f);

    ASSERT_EQ(seen.size(), 6u);
    // (4, 5, 6) plus (1, -2, 0.5). The offset is added along the world axes; turned by the light's
    // matrix it would give (5, 4.5, 4).
    const mth::Vector3 from{5, 3, 6.5f};
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        mth::Matrix4 want;
        Z3D_CubeFaceViewMatrix(f, from, want);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(seen[f].view.m[i][j], want.m[i][j], 1e-5f) << i << j;
        EXPECT_EQ(seen[f].clearColour, 0xFF40C020u);
        EXPECT_FLOAT_EQ(seen[f].farDistance, 50.0f);
        ASSERT_NE(seen[f].target, nullptr);
        // The six faces are drawn into one cube target, so only the face number changes from frame
        // to frame.
        EXPECT_EQ(seen[f].target, seen[0].target);
        EXPECT_EQ(seen[f].target->width, 128u);
        EXPECT_EQ(seen[f].face, f);
    }
    EXPECT_EQ(r->sceneClearColor, clearBefore);
    EXPECT_FLOAT_EQ(r->screenFit.viewport.camera.farDistance, farBefore);
    EXPECT_EQ(r->RenderContextDepth(), depthBefore);
    EXPECT_EQ(r->viewMode & Z3D_ModeCapture, 0u);
    EXPECT_EQ(dr->captureSwitch, 1u);
    EXPECT_EQ(dr->environmentCaptures, 1u);
    EXPECT_EQ(dr->captureLevels[0], nullptr);

    // The capture colour as the device's clear leaves it in a target.
    Z3D_Texture* reference = Wrap(Target(4, 4), 0);
    Z3D_RenderContext* rc = r->PushRenderContext();
    rc->SetColorTarget(0, reference, 0, 0);
    r->ApplyRenderContext();
    const uint32_t word[4] = {0xFF40C020u, 0, 0, 0};
    device->Clear(1, word, 1.0f, 0);
    r->EditRenderContext();
    r->PopRenderContext();
    const uint32_t want = Pixel(Z3D_GpuOf(reference), 1, 1);
    auto* cube = static_cast<Z3D_Texture*>(e->cachedCube);
    ASSERT_NE(cube, nullptr);
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        std::vector<uint32_t> texels(128u * 128u);
        ASSERT_TRUE(r->ReadTexture(cube, texels.data(), 128 * 4, 128, 128, f, 0, false));
        const uint32_t c = texels[64u * 128u + 64u];
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(double((c >> shift) & 0xFF), double((want >> shift) & 0xFF), 3.0) << shift;
    }
    // The capture left the light with a valid cube, so a second selection asks for none.
    EXPECT_EQ(dr->SelectEnvironmentLights(list, 1), 0u);
    dr->envLightCount = dr->captureLightCount = 0;
}

// ---- light shafts

// Pixels of a target with red above the grey the G-buffer fill clears to.
uint32_t Brighter(const std::vector<uint32_t>& image) {
    uint32_t n = 0;
    for (uint32_t p : image) n += ((p >> 16) & 0xFF) > 0x80;
    return n;
}
uint32_t NotBlack(const std::vector<uint32_t>& image) {
    uint32_t n = 0;
    for (uint32_t p : image) n += (p & 0xFFFFFF) != 0;
    return n;
}

// A white light at (x, -1, z) whose volume opens upwards (its local y,
// twice the unit size), shafts on unless told.
void PlaceShaft(Z3D_Light& l, uint8_t kind, float x, float z, bool shafts = true) {
    // Place gives the kind and the parameter block; the matrix it sets is replaced below by an
    // unrotated one with a scale of 2.
    Place(l, kind, {x, -1, z});
    l.record.color = 0xFFFFFF;
    if (shafts) l.record.flags |= Z3D_Light::FlagShafts;
    l.worldMatrix = mth::Matrix4{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {x, -1, z, 1}}};
    Z3D_ShaftEntries e;
    // Looks up where this kind of light keeps its shaft values, as indices into the block of
    // floats. A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(Z3D_ShaftEntriesOf(kind, e));
    auto* block = static_cast<float*>(l.record.params);
    block[e.intensity] = 10.0f;
    // Counted in units of the y axis, which is 2 long: the volume runs from y = -1 to -1 + 4 x 2 =
    // 7.
    block[e.length] = 4.0f;
}

// A black albedo keeps the plane dark under any light, so brightness found in the shaft tests
// comes from the shafts.
constexpr float kBlack[4] = {0, 0, 0, 1};

TEST_F(DeferredLightingDevice, ASpotOrBoxLightsShaftIsDrawnBeforeThePlaneAndHiddenBehindIt) {
    struct Case {
        const char* name;
        uint8_t kind;
        float z;  // the volume spans z - 2 to z + 2; the plane is at 10
        bool shown;
    };
    // At z = 6 the volume spans 4 to 8, wholly before the plane at 10; at 14 it spans 12 to 16,
    // wholly behind it. Neither touches the plane, so no soft edge enters into the result.
    const Case cases[] = {{"spot before the plane", Z3D_LightSpot, 6.0f, true},
                          {"box before the plane", Z3D_LightBoxDir, 6.0f, true},
                          {"spot behind the plane", Z3D_LightSpot, 14.0f, false},
                          {"box behind the plane", Z3D_LightBoxDir, 14.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_Light light;
        PlaceShaft(light, c.kind, 0.0f, c.z);
        FillGBuffer(1.0f, kBlack);
        Lit({&light});
        ASSERT_NE(dr->shaftColor, nullptr);
        // A quarter of the view in each direction, but at least one pixel, so that a very small
        // view still gets a target.
        EXPECT_EQ(dr->shaftColor->width, std::max(w / 4, 1u));
        EXPECT_EQ(dr->shaftColor->height, std::max(h / 4, 1u));
        ASSERT_NE(dr->shaftReducedDepth, nullptr);
        // A hidden shaft still takes the target, which must then be cleared to black and stay so;
        // the depth test against the reduced depth is what rejects it.
        const uint32_t lit = NotBlack(Pixels(Z3D_GpuOf(dr->shaftColor)));
        if (c.shown) {
            EXPECT_GE(lit, 4u);
            EXPECT_LT(lit, dr->shaftColor->width * dr->shaftColor->height / 2) << "the volume, not the target";
        } else {
            EXPECT_EQ(lit, 0u);
        }
        // FinishShafts is not called here, so the targets are given back by hand and the next case
        // starts without any.
        dr->ReleaseShaftTargets();
    }
}

TEST_F(DeferredLightingDevice, WithoutShaftLightsNoShaftTargetIsTakenAndNothingIsComposited) {
    // Two ways to have no shafts: the omni light carries the flag but its kind draws none, and the
    // spot's kind could but its flag is off.
    Z3D_Light omni, spot;
    Place(omni, Z3D_LightOmni, {0, 0, 8});
    omni.record.flags |= Z3D_Light::FlagShafts;
    PlaceShaft(spot, Z3D_LightSpot, 0.0f, 6.0f, false);
    FillGBuffer(1.0f, kBlack);
    Lit({&omni, &spot});
    EXPECT_EQ(dr->shaftColor, nullptr);
    EXPECT_EQ(dr->shaftReducedDepth, nullptr);
    // Called without targets it must do nothing, and above all queue no composite for the
    // transparency pass.
    dr->FinishShafts();
    EXPECT_EQ(dr->mainCollector.Count(Z3D_VisualCollector::L8), 0u);
}

TEST_F(DeferredLightingDevice, TwoShaftLightsShareOneTargetAndTheirCompositeAtTheMeanMidPointBrightensTheView) {
    Z3D_Light left, right;
    PlaceShaft(left, Z3D_LightSpot, -3.0f, 6.0f);
    PlaceShaft(right, Z3D_LightBoxDir, 3.0f, 6.0f);
    FillGBuffer(1.0f, kBlack);
    const std::vector<uint32_t> before = Lit({&left, &right});
    ASSERT_NE(dr->shaftColor, nullptr);
    // Both volumes in the one target: its left and right halves lit.
    const std::vector<uint32_t> shaft = Pixels(Z3D_GpuOf(dr->shaftColor));
    const uint32_t sw = dr->shaftColor->width, sh = dr->shaftColor->height;
    // x * 2 / sw is 0 for the left half and 1 for the right. The lights stand at x = -3 and 3, so
    // each half shows one volume.
    uint32_t halves[2] = {};
    for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < sw; ++x) halves[x * 2 / sw] += (shaft[y * sw + x] & 0xFFFFFF) != 0;
    EXPECT_GT(halves[0], 0u);
    EXPECT_GT(halves[1], 0u);

    // Ends the collecting of shafts: the reduced depth goes back at once, while the colour target
    // stays until the queued visual has drawn it.
    dr->FinishShafts();
    EXPECT_EQ(dr->shaftReducedDepth, nullptr);
    ASSERT_EQ(dr->mainCollector.Count(Z3D_VisualCollector::L8), 1u);
    Z3D_Visual* v = dr->mainCollector.Items(Z3D_VisualCollector::L8)[0];
    EXPECT_EQ(v, &dr->shafts.visual);
    EXPECT_EQ(dr->shafts.visual.drawn, &Z3D_StaticShaftVisual());
    EXPECT_TRUE(v->flags & 0x8);
    // The mid-points (position + y axis x length / 2): (-3, 3, 6) and (3, 3, 6).
    EXPECT_EQ(v->worldMatrix.Translation(), mth::Vector3(0, 3, 6));
    EXPECT_EQ(v->worldMatrix.Row(0), mth::Vector3(1, 0, 0));

    // The transparency pass asks the packetless visual to draw itself.
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, r->backBufferColor, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    r->ApplyRenderContext();
    v->DrawWithoutElements(nullptr);
    r->EditRenderContext();
    r->PopRenderContext();
    EXPECT_EQ(dr->shaftColor, nullptr) << "the composite lets the target go";
    // Before the composite nothing is brighter than the clear's grey, so the pixels counted after
    // it are due to the shafts.
    EXPECT_EQ(Brighter(before), 0u);
    EXPECT_GT(Brighter(Pixels(Z3D_GpuOf(r->backBufferColor))), w * h / 16);
}

// The depth linearisation draws into its own target between the opaque
// scene and the transparency: what the view draws after it (the shaft
// composite, transparent visuals) goes to the view's colour target again.
TEST_F(DeferredLightingDevice, AfterTheDepthIsLinearisedTheViewsTargetIsBoundAgain) {
    dr->CreateSizeTargets();
    ASSERT_NE(dr->linearDepth, nullptr);
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, r->backBufferColor, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    r->ApplyRenderContext();
    // Binds a target of its own outside the context stack, so it must bind the view's target again
    // itself; no context is applied after it here.
    r->LinearizeDepth();
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, Z3D_GpuOf(r->backBufferColor));
    // Drawn without touching the targets: if the linear depth were still bound, the red would land
    // there and the view's pixel would keep its old colour.
    const float red[4] = {1, 0, 0, 1};
    r->ResetDrawState(0, 0, 0);
    r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
    device->SetPixelShaderConstants(0, red, 1);
    Z3D_DrawScreenQuad();
    r->EditRenderContext();
    r->PopRenderContext();
    EXPECT_EQ(Pixel(Z3D_GpuOf(r->backBufferColor), w / 2, h / 2) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
