/*
 * Exercises the deferred side of the renderer on a Direct3D 9 device: G-buffer lifetime, fog,
 * depth linearisation, stencil and mesh draws, the composite, the depth hand-over after a resolve,
 * and the world viewer hooks. The fixture reaches the renderer through r and its deferred side
 * through dr. A typical test pushes a render context, sets fields on one of them, runs a single
 * pass, and then checks the bound states and constants or reads pixels back. Many checks first
 * plant a marker value, so that a pass which did nothing can be told from one which ran. State
 * that TearDown does not put back has to be reset at the end of the test that changed it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceKit.h"
#include "ViewerKit.h"
#include "d3d9_compat.h"
#include "render/device/Buffers.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/GeometryBuffers.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/Light.h"
#include "render/device/MeshGeometry.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderCache.h"
#include "render/device/StateCache.h"
#include "render/device/VertexFormat.h"
#include "render/scene/ViewDesc.h"

namespace {

// Colours as the targets read back, in ARGB order: the lowest byte is blue, so 0xFF0000FF is
// opaque blue.
constexpr uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u;

// Sets up the deferred shaders before each test and afterwards puts back the renderer fields that
// the passes read: fog, project, matrices, options and the context stack.
class DeferredPassTest : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        // Fetched only after the base SetUp. The object goes away with ReleaseDevice, so a test
        // that initialises the device again has to fetch this pointer again as well.
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        // Fills in the fog and composite technique ids. Until this has run they hold
        // kZ3D_TechniqueNotFound.
        dr->SetupShaders();
        fog = r->fog;
    }
    void TearDown() override {
        r->fog = fog;
        r->projectId = -1;
        r->msaaOn = false;
        r->view = r->projection = mth::Matrix4::Identity();
        r->viewProjection = mth::Matrix4::Identity();
        // Bit 0x10 is set in this value. It is the fog option, which
        // NoFogIsDrawnWhenTheBlockOrTheOptionsSayNot clears in one of its cases.
        r->featureFlags = 0x14e42f5;
        while (r->RenderContextDepth()) r->PopRenderContext();
        // The base goes last because the lines above still use the renderer.
        RendererDeviceTest::TearDown();
    }
    // The pixel shader the cache holds for the technique and pixel mask.
    IDirect3DPixelShader9* Expected(uint8_t effect, uint8_t technique, uint64_t mask) {
        Z3D_ShaderCache* cache = Z3D_ShaderSystem::Get()->Cache();
        const Z3D_ShaderPair p = cache->FindShaders(Z3D_MakeShaderKey(effect, technique, 0, 0, uint32_t(mask), 0));
        // Gives null when the cache has no such pixel shader. Callers should assert on that before
        // comparing, or a missing shader would equal an unbound one.
        return p.pixel ? static_cast<Z3D_GpuPixelShader*>(p.pixel)->Shader() : nullptr;
    }
    // A context drawing into the target, applied.
    void PushTarget(Z3D_Texture* color, Z3D_Texture* depth = nullptr) {
        // The context stays on the stack after this returns. The test pops it, or the loop in
        // TearDown does.
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, color, 0, 0);
        if (depth) c->SetDepthTarget(depth);
        r->ApplyRenderContext();
    }
    // A black target of the test size, and the state that draws a mesh
    // placed in clip space in blue.
    Z3D_Texture* PushBlackTargetAndDrawInBlue() {
        Z3D_Texture* color = Wrap(Target(kWidth, kHeight), 0x40000);
        // The target has to be applied before the clear below, which works on whatever is bound.
        PushTarget(color);
        const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
        device->Clear(1, black, 1.0f, 0);
        r->ResetDrawState(0, 0, 0);
        r->SelectUtilityTechnique(Z3D_Renderer::TechGeomStencil);
        const float blue[4] = {0, 0, 1, 1};
        device->SetPixelShaderConstants(0, blue, 1);
        // With the identity in vertex registers 4 to 7, mesh positions pass through unchanged, so
        // a vertex at x = 0 lands on the middle column of the target.
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetVertexShaderConstants(4, identity, 4);
        return color;
    }
    std::vector<float> PixelConstants(uint32_t first, uint32_t count) {
        return devicekit::PixelConstants(device, first, count);
    }
    std::vector<float> VertexConstants(uint32_t first, uint32_t count) {
        return devicekit::VertexConstants(device, first, count);
    }
    // Not owned. It dangles after r->ReleaseDevice() until it is read again from the global.
    Z3D_DeferredRenderer* dr = nullptr;
    // The renderer's fog block as it was before the test, written back in TearDown.
    Z3D_FogBlock fog;
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    // An ASSERT in a helper leaves only the helper, not the calling test. Here it keeps the loop
    // from indexing past the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
}

TEST_F(DeferredPassTest, TheRendererMakesItsDeferredSideAlignedWithItsTargetsAndLetsItGo) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dr) % 16, 0u);
    for (auto [t, colour] : {std::pair{dr->defaultTextures[0], 0xFF8080FFu}, std::pair{dr->defaultTextures[1], 0x000000FFu}}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Level(t, 0), std::vector<uint32_t>(64, colour));
    }
    ASSERT_NE(dr->linearDepth, nullptr);
    EXPECT_EQ(dr->linearDepth->format, 4u);
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    EXPECT_EQ(dr->linearDepth->width, w);
    EXPECT_EQ(dr->linearDepth->height, h);
    // The shader ids of the fog effect.
    EXPECT_NE(dr->fogEffect, kZ3D_EffectNotFound);
    for (uint8_t t : dr->fogTechniques) EXPECT_NE(t, kZ3D_TechniqueNotFound);
    EXPECT_NE(dr->compositeTechnique, kZ3D_TechniqueNotFound);
    EXPECT_EQ(dr->fogSunDefines, 1u);
    EXPECT_EQ(dr->compositeDefines, 2u);
    // Copied out now because ReleaseDevice destroys the object dr points to.
    const uint8_t composite = dr->compositeTechnique, linear = dr->fogTechniques[Z3D_DeferredRenderer::FogLinear];
    r->ReleaseDevice();
    EXPECT_EQ(g_Z3D_DeferredRenderer, nullptr);
    ASSERT_TRUE(r->InitDevice(device->D3D()));
    dr = g_Z3D_DeferredRenderer;
    ASSERT_NE(dr, nullptr);
    // A deferred side made anew gets the ids the run's first look-up found.
    EXPECT_EQ(dr->compositeTechnique, kZ3D_TechniqueNotFound);
    // Only this call brings the ids back; the new object started without them, as the check above
    // shows.
    dr->SetupShaders();
    EXPECT_EQ(dr->compositeTechnique, composite);
    EXPECT_EQ(dr->fogTechniques[Z3D_DeferredRenderer::FogLinear], linear);
}

TEST_F(DeferredPassTest, EachViewStartsWithoutSunTakesTheViewsDepthAndGivesTheNormalTargetBack) {
    Z3D_Light sun;
    // A leftover sun for the first BeginView to clear. The pointer is to a local, so it must not
    // outlive this test.
    dr->sun = &sun;
    dr->CreateGBufferTargets();
    ASSERT_NE(dr->normalPosition, nullptr);
    Z3D_ViewDesc view;
    // View mode 0 has to leave the capture switch at 1, and view mode 0x08 has to leave it at 0.
    struct Case {
        uint32_t viewMode, capture;
    } cases[] = {{0, 1}, {0x08, 0}};
    for (const Case& c : cases) {
        r->viewMode = c.viewMode;
        r->BeginView(view);
        EXPECT_EQ(dr->sun, nullptr);
        EXPECT_EQ(dr->captureSwitch, c.capture);
        EXPECT_EQ(dr->sceneDepthTarget, r->msaaDepth);
        // Taken again inside the loop so that each EndView has a normal target to give back.
        // Without this the second round would start with a null pointer and its check would prove
        // nothing.
        dr->CreateGBufferTargets();
        r->EndView(view);
        EXPECT_EQ(dr->normalPosition, nullptr);
        // The other two stay until the lit stage ends.
        EXPECT_NE(dr->lightParameters, nullptr);
    }
    // TearDown does not reset the view mode.
    r->viewMode = 0;
}

TEST_F(DeferredPassTest, TheGBufferItHoldsIsTakenAgainAfterADeviceReset) {
    // False has to come first: nothing in the loop gives the targets back, so once they are taken
    // they stay held.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        if (held) dr->CreateGBufferTargets();
        d3d9compat::MarkDeviceLost(device->D3D());
        ASSERT_TRUE(device->HandleDeviceLost(true));
        EXPECT_EQ(dr->normalPosition != nullptr, held);
        EXPECT_EQ(dr->albedoParameters != nullptr, held);
        // A non-null pointer is not enough after a reset. The GPU object behind the texture must
        // exist again and the format must be unchanged.
        if (held) {
            ASSERT_NE(Z3D_GpuOf(dr->normalPosition), nullptr);
            EXPECT_NE(Z3D_GpuOf(dr->normalPosition)->object, nullptr);
            EXPECT_EQ(dr->normalPosition->format, 3u);
        }
    }
}

// The applied block is the one the passes read; fog on also sends the
// vertex shaders' fog term, fog off leaves the last one in place.
TEST_F(DeferredPassTest, SettingTheFogCopiesTheBlockAndSendsTheTermOnlyWithFogOn) {
    struct Case {
        const char* name;
        uint32_t flags;
        float density, start, end;
        uint32_t enabled;
        std::vector<float> constant;
    };
    // The term is -(density * 0.001) / ln 2, end - start, start, 0. For density 2 and the range
    // 0.25 to 0.75 that gives about -0.002885, 0.5, 0.25, 0.
    const float ln2 = std::log(2.0f);
    // The order matters: the fog-off case expects the constant that the case before it sent.
    const Case cases[] = {
        {"fog on", 1 | 2, 2.0f, 0.25f, 0.75f, 1, {-0.002f / ln2, 0.5f, 0.25f, 0}},
        {"a density under 0.01 counts as 0.01", 1, 0.001f, 0.0f, 1.0f, 1, {-0.00001f / ln2, 1.0f, 0.0f, 0}},
        {"fog off keeps the last term", 2, 5.0f, 3.0f, 4.0f, 0, {-0.00001f / ln2, 1.0f, 0.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_FogBlock block;
        block.flags = c.flags;
        block.density = c.density;
        block.start = c.start;
        block.end = c.end;
        block.color = 0xFF336699u;
        r->SetFogParameters(block);
        EXPECT_EQ(r->fogEnabled, c.enabled);
        EXPECT_EQ(r->fog.flags, c.flags);
        EXPECT_EQ(r->fog.color, 0xFF336699u);
        // The block keeps the density as given, for example 0.001. The lower limit of 0.01 shows
        // only in the constant that is sent.
        EXPECT_FLOAT_EQ(r->fog.density, c.density);
        // Relative: the exponential term is tiny.
        const std::vector<float> got = VertexConstants(101, 1);
        // The 1e-9 gives the components whose expected value is 0 a little room, since their
        // relative tolerance would be 0.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.constant[i], 1e-4f * std::fabs(c.constant[i]) + 1e-9f) << i;
    }
}

TEST_F(DeferredPassTest, TheFogKindFollowsTheBlockAndSendsItsConstants) {
    // A view turned a quarter about z: world x is view y.
    mth::Matrix4 view = mth::Matrix4::Identity();
    view.m[0][0] = 0;
    view.m[0][1] = 1;
    view.m[1][0] = -1;
    view.m[1][1] = 0;
    r->view = view;
    // Different scales for x and y, so that mixing up the two axes shows in the vertex constants.
    r->projection.m[0][0] = 2.0f;
    r->projection.m[1][1] = 4.0f;
    Z3D_Light sun;
    sun.worldMatrix = mth::Matrix4::Identity();
    // Row 1 of the light's matrix carries its direction. The length of 3 checks that the pass
    // normalises it, since the expected vector has length 1.
    sun.worldMatrix.m[1][0] = -3.0f;  // shining along -x: the sun lies towards +x
    sun.worldMatrix.m[1][1] = sun.worldMatrix.m[1][2] = 0.0f;
    // The exponential factor for density 0.002, about -2.9e-6.
    const float k = -(0.002f * 0.001f) / std::log(2.0f);
    // Fog colour 0x80402010: bytes lowest first.
    const std::vector<float> colour = {0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f};
    struct Case {
        const char* name;
        uint32_t flags;
        float density;
        const Z3D_Light* sun;
        // With flag 1 alone the density picks the kind: 0.0005 gives linear fog and 0.002
        // exponential. Flags 1, 2 and 4 together give height fog at that same 0.002.
        Z3D_DeferredRenderer::FogTechnique technique;
        // Follows the flags, not the sun pointer. The last case has no sun, yet expects the sun
        // variant of the shader, with the direction falling back to (0, 0, 1).
        bool sunDefines;
        std::vector<float> constants;
    } cases[] = {
        {"linear at 0.0005", 1, 0.0005f, nullptr, Z3D_DeferredRenderer::FogLinear, false,
         {1.0f / 40.0f, 1.0f - 50.0f / 40.0f, 0, 0, colour[0], colour[1], colour[2], colour[3]}},
        {"exponential at 0.002", 1, 0.002f, nullptr, Z3D_DeferredRenderer::FogExponential, false,
         {k, 2.0f - 6.0f, 6.0f, 0, colour[0], colour[1], colour[2], colour[3]}},
        {"height fog with its sun", 1 | 2 | 4, 0.002f, &sun, Z3D_DeferredRenderer::FogHeight, true,
         {-4.0f, 6.0f, 1.0f / 0.5f, -0.25f / 0.5f,
          1, 0, 0, k, 0, 1, 0, 1, 0, 0, 1, 1,
          0, 1, 0, 3.0f, 1, 1, 1, 0.25f,  // towards +x in world is +y in view
          0, 0, 1, 0}},
        {"height fog, its sun term without a sun", 1 | 2 | 4, 0.002f, nullptr, Z3D_DeferredRenderer::FogHeight,
         true, {-4.0f, 6.0f, 2.0f, -0.5f, 1, 0, 0, k, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 3.0f, 1, 1, 1, 0.25f, 0, 0, 1, 0}},
    };
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    PushTarget(r->backBufferColor, r->backBufferDepth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_FogBlock& f = r->fog;
        f.flags = c.flags;
        f.density = c.density;
        f.color = 0x80402010u;
        // The linear range. The pass sends 1 / (50 - 10) = 0.025 and 1 - 50 / 40 = -0.25, so
        // distance 10 gives 0 fog and distance 50 gives 1.
        f.value9 = 10.0f;
        f.value10 = 50.0f;
        // The exponential and height kinds send start - end and end, here -4 and 6. The vertex
        // term sent by SetFogParameters is laid out differently, as end - start and start.
        f.start = 2.0f;
        f.end = 6.0f;
        // The first two values become a scale and a bias: 1 / (0.75 - 0.25) = 2 and -0.25 * 2 =
        // -0.5, which maps 0.25 to 0 and 0.75 to 1. The third travels beside the sun direction and
        // the fourth beside the last colour.
        f.values13[0] = 0.25f;
        f.values13[1] = 0.75f;
        f.values13[2] = 3.0f;
        f.values13[3] = 0.25f;
        // Pure red, green and blue in engine order, then white. A swapped slot or a swapped
        // channel changes the expected constants.
        f.colors[0] = 0xFF0000FFu;
        f.colors[1] = 0xFF00FF00u;
        f.colors[2] = 0xFFFF0000u;
        f.colors[3] = 0xFFFFFFFFu;
        dr->sun = c.sun;
        r->DrawFogPass(dr);
        // Reads as many registers as the case lists values for: 8 floats are 2 registers, and the
        // 28 of the height cases are 7.
        ExpectNear(PixelConstants(0, uint32_t(c.constants.size() / 4)), c.constants, "pixel constants");
        // The first register is the half-pixel offset of Direct3D 9. The second turns a texture
        // coordinate into a view ray: x = (2u - 1) / 2 = u - 0.5 and y = (1 - 2v) / 4 = -0.5v +
        // 0.25, with the projection scales 2 and 4 set above.
        ExpectNear(VertexConstants(0, 2), {0.5f / float(w), 0.5f / float(h), 0, 0, 1.0f, -0.5f, -0.5f, 0.25f},
                   "vertex constants");
        const uint8_t technique = dr->fogTechniques[c.technique];
        // Checked first, since two null pointers would make the comparison below pass.
        ASSERT_NE(Expected(dr->fogEffect, technique, c.sunDefines ? dr->fogSunDefines : 0), nullptr);
        EXPECT_EQ(device->BoundPixelShader(), Expected(dr->fogEffect, technique, c.sunDefines ? dr->fogSunDefines : 0));
        // The one context left is the one this test pushed, so the pass has to pop whatever it
        // pushes itself.
        EXPECT_EQ(r->RenderContextDepth(), 1u);
        EXPECT_EQ(device->CurrentDepthStencilState(), r->Presets()->DepthStencil(0, 0));
    }
}

TEST_F(DeferredPassTest, NoFogIsDrawnWhenTheBlockOrTheOptionsSayNot) {
    // Three things can stop the pass: flag 1 missing from the block, option bit 0x10 missing, or
    // flag 8 in project 1. Flag 8 alone has no effect in project 3, and neither has project 1
    // without the flag.
    struct Case {
        const char* name;
        uint32_t flags, featureFlags;
        int32_t project;
        bool drawn;
    } cases[] = {
        {"fog off", 0, 0x10, -1, false},
        {"fog option off", 1, 0x14e42f5 & ~0x10u, -1, false},
        {"no fog pass in project 1", 1 | 8, 0x10, 1, false},
        {"that flag in another project", 1 | 8, 0x10, 3, true},
        {"project 1 without the flag", 1, 0x10, 1, true},
    };
    PushTarget(r->backBufferColor, r->backBufferDepth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r->fog.flags = c.flags;
        r->featureFlags = c.featureFlags;
        r->projectId = c.project;
        // Every fog kind sends at least two pixel registers, so register 1 still holding -7 means
        // that the pass sent nothing.
        const float marker[4] = {-7, -7, -7, -7};
        device->SetPixelShaderConstants(1, marker, 1);
        r->DrawFogPass(dr);
        EXPECT_EQ(PixelConstants(1, 1) != std::vector<float>(4, -7.0f), c.drawn);
    }
}

TEST_F(DeferredPassTest, TheDepthIsLinearisedIntoTheDeferredTarget) {
    PushTarget(r->backBufferColor, r->backBufferDepth);
    const uint32_t black[4] = {};
    // Clears the depth alone, to a value that the linear target must then hold in every part of
    // the screen.
    device->Clear(0x10, black, 0.25f, 0);
    r->EditRenderContext();
    r->PopRenderContext();
    r->LinearizeDepth();
    const std::vector<uint32_t> texels = Pixels(Z3D_GpuOf(dr->linearDepth));
    ASSERT_EQ(texels.size(), size_t(dr->linearDepth->width) * dr->linearDepth->height);
    // The first, middle and last texels stand for the whole target, so a pass covering only part
    // of it fails.
    for (uint32_t bits : {texels.front(), texels[texels.size() / 2], texels.back()}) {
        float value = 0;
        // Each texel is a 32-bit float read back as an integer. Copying the bytes recovers the
        // value without breaking the aliasing rules.
        std::memcpy(&value, &bits, 4);
        EXPECT_NEAR(value, 0.25f, 1e-3f);
    }
    EXPECT_TRUE(Z3D_GpuOf(r->backBufferDepth)->flags & 0x200);
    EXPECT_EQ(r->RenderContextDepth(), 0u);
}

// A quad over the left half of the target in clip space at depth 0.5.
struct HalfQuad {
    // Room for six positions of three floats, which is what the unindexed kind needs. The other
    // kinds fill only four.
    Z3D_VertexBuffer vertices{6 * 12, Z3D_BufferWriteOnly};
    Z3D_IndexStreamSet set;
    // Holds pointers to the set and the buffer of this same object, so a HalfQuad must not be
    // copied and has to outlive the draws that use it.
    Z3D_MeshGeometry mesh;

    // Kind 0 is an indexed triangle list, kind 5 an indexed strip and kind 4 an unindexed list.
    // All of them describe the same two-triangle area.
    HalfQuad(Z3D_Renderer* r, uint32_t kind) : set(1, 1, kind) {
        // Kind 4 draws the six corners as they come; the others index four.
        const float list[6][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {0, 1, 0.5f},
                                  {-1, -1, 0.5f}, {0, 1, 0.5f}, {0, -1, 0.5f}};
        // A strip zigzags between bottom and top, while the corners below run round the edge. The
        // same indices would not fit both orders.
        const float strip[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {0, -1, 0.5f}, {0, 1, 0.5f}};
        const float corners[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {0, 1, 0.5f}, {0, -1, 0.5f}};
        void* data = nullptr;
        if (vertices.Lock(&data, 0, 0, 0)) {
            // The strip and the corners are both 4 * 12 = 48 bytes, so one size serves the two.
            // The list is 72 bytes.
            std::memcpy(data, kind == 4 ? static_cast<const void*>(list) : kind == 0 ? static_cast<const void*>(corners)
                                                                                      : static_cast<const void*>(strip),
                        kind == 4 ? sizeof(list) : sizeof(corners));
            vertices.Unlock();
        }
        const uint16_t listIndices[6] = {0, 1, 2, 0, 2, 3}, stripIndices[4] = {0, 1, 2, 3};
        const bool indexed = kind != 4;
        if (indexed) {
            const bool isList = kind == 0;
            set.SetStream(0, isList ? 6 : 4, 2, nullptr, 0, false);
            set.FillStream(0, isList ? listIndices : stripIndices, 4);
        }
        // The last number is how much the range draws: six vertices or indices for the lists, four
        // indices for the strip.
        set.SetRange(0, {{0, 0, 0, kind == 4 ? 6u : kind == 0 ? 6u : 4u}});
        mesh.format = r->VertexFormats()->Find(Z3D_VF_Position);
        mesh.indices = &set;
        mesh.stream.buffer = &vertices;
        mesh.stream.stride = 12;
        mesh.stream.offset = 4000;  // ignored: bound from the start
        // Makes the draw bind the buffer at offset 0. The offset of 4000 lies far beyond the 72
        // bytes of the buffer, so using it could not produce the quad.
        mesh.stream.flags = Z3D_MeshStream::FromStart;
    }
};

TEST_F(DeferredPassTest, AStencilMeshMarksTheStencilWhereItLiesBehindTheDepth) {
    // A target of the depth buffer's size (the output rectangle).
    const uint32_t w = r->backBufferDepth->width, h = r->backBufferDepth->height;
    Z3D_Texture* color = Wrap(Target(uint16_t(w), uint16_t(h)), 0x40000);
    PushTarget(color, r->backBufferDepth);
    const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
    // Depth becomes 0 and stencil 0. The mesh sits at depth 0.5, so its depth test fails
    // everywhere, and that is the case in which it marks.
    device->Clear(0x31, black, 0.0f, 0);  // everything in front of the mesh
    HalfQuad quad(r, 0);
    // Left on by an earlier draw: a wireframe mesh would mark its edges only.
    r->SetWireframe(true);
    r->SetAlphaTest(true);
    r->DrawStencilMesh(&quad.mesh, mth::Matrix4::Identity());
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(0));
    EXPECT_FALSE(device->Wireframe());
    EXPECT_FALSE(device->AlphaTest());
    // The marked pixels (stencil 2) shown in red.
    Z3D_DepthStencilDesc equal2(false, false);
    equal2.word0 |= 4;
    equal2.stencilFunc = 2;  // equal
    equal2.reference = 2;
    // Showing the marks must not change them.
    equal2.writeMask = 0;
    Z3D_DepthStencilState* show = device->States().GetDepthStencilState(equal2);
    device->SetDepthStencilState(show);
    r->SetBlendState(0);
    r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
    const float red[4] = {1, 0, 0, 1};
    device->SetPixelShaderConstants(0, red, 1);
    // Covers the whole target, but only pixels whose stencil equals 2 pass, so red appears just
    // where the mesh left its mark.
    Z3D_DrawScreenQuad();
    // Two points inside the left half, then two outside it. They keep 2 pixels away from the
    // middle, where the edge of the quad runs.
    EXPECT_EQ(Pixel(Z3D_GpuOf(color), 2, h / 2), kRed);
    EXPECT_EQ(Pixel(Z3D_GpuOf(color), w / 2 - 2, 3), kRed);
    EXPECT_EQ(Pixel(Z3D_GpuOf(color), w / 2 + 2, h / 2), 0xFF000000u);
    EXPECT_EQ(Pixel(Z3D_GpuOf(color), w - 1, 0), 0xFF000000u);
    // Back to the plain preset, so that the stencil test does not filter later draws.
    device->SetDepthStencilState(r->Presets()->DepthStencil(0, 0));
}

TEST_F(DeferredPassTest, EveryPrimitiveKindOfAMeshRangeCoversTheSameHalf) {
    for (uint32_t kind : {0u, 4u, 5u}) {
        SCOPED_TRACE(kind);
        HalfQuad quad(r, kind);
        Z3D_Texture* color = PushBlackTargetAndDrawInBlue();
        r->DrawMeshElement0(&quad.mesh);
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), 1, 1), kBlue);
        // In the two list kinds this point and the one above lie in different triangles, so losing
        // either triangle shows.
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), kWidth / 2 - 1, kHeight - 2), kBlue);
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), kWidth / 2 + 1, kHeight / 2), 0xFF000000u);
        // A range the set does not have draws nothing.
        r->DrawMeshRange(1);
        r->EditRenderContext();
        r->PopRenderContext();
    }
}

TEST_F(DeferredPassTest, ADrawWithAPrimitiveCodeWithoutADirect3DKindDrawsNothing) {
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        HalfQuad quad(r, indexed ? 0 : 4);  // indexed list, or six listed vertices
        Z3D_Texture* color = PushBlackTargetAndDrawInBlue();
        r->DrawMeshElement0(&quad.mesh);  // binds the quad's streams and indices
        // Code 0 is the triangle list and paints the left half blue. The other codes must leave
        // the clear colour, and no case may touch the right half.
        struct Case {
            uint32_t code;
            uint32_t left;
        } cases[] = {{0, kBlue}, {2, 0xFF000000u}, {6, 0xFF000000u}, {8, 0xFF000000u}};
        const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
        for (const Case& c : cases) {
            // Cleared before each code, or the blue from code 0 would still be there when the next
            // ones are checked.
            device->Clear(1, black, 1.0f, 0);
            // Both calls ask for two triangles. Code 0 works in either, so whether indices are
            // used depends on the call and not on the code.
            if (indexed) device->DrawIndexed(c.code, 0, 0, 4, 0, 2);
            else device->Draw(c.code, 0, 2);
            EXPECT_EQ(Pixel(Z3D_GpuOf(color), 1, 1), c.left) << c.code;
            EXPECT_EQ(Pixel(Z3D_GpuOf(color), kWidth / 2 + 1, kHeight / 2), 0xFF000000u) << c.code;
        }
        r->EditRenderContext();
        r->PopRenderContext();
    }
}

// What a mesh's stream maker hands over, and how often it ran.
Z3D_VertexBuffer* g_madeStream = nullptr;
uint32_t g_streamsMade = 0;

TEST_F(DeferredPassTest, AMeshDrawsWithTheStreamOfItsKeyAndMakesItsOwnStreamWhenItHasNone) {
    struct Case {
        const char* what;
        bool streamMissing;
        uint32_t key;
        bool second;  // the keyed stream bound as stream 1
    };
    const Case cases[] = {
        {"key found", false, 7, true},
        {"key not found", false, 8, false},
        {"stream made first", true, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalfQuad quad(r, 0);
        Z3D_VertexBuffer colours{4 * 4, Z3D_BufferWriteOnly};
        // Key 3 has an empty stream and key 7 the colour buffer. Key 8 is absent, and then stream
        // 1 has to stay unbound.
        const Z3D_KeyedMeshStream table[] = {{3, {}}, {7, {&colours, 0, 4, 0, 0}}};
        quad.mesh.streamTable = table;
        quad.mesh.streamTableCount = 2;
        // Four different values that the draw has to upload to vertex register 54.
        const float constant[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(quad.mesh.instanceConstant, constant, sizeof constant);
        g_streamsMade = 0;
        if (c.streamMissing) {
            // Takes the buffer away from the mesh and leaves it for the maker, which gives it
            // back. The draw must therefore run the maker before it binds stream 0.
            g_madeStream = quad.mesh.stream.buffer;
            quad.mesh.stream.buffer = nullptr;
            // The lambda captures nothing, so it works through the two globals above.
            quad.mesh.createStream = [](Z3D_MeshGeometry& m) {
                ++g_streamsMade;
                m.stream.buffer = g_madeStream;
            };
        }
        // Unbinds what an earlier draw may have left, so that a stream found here later was bound
        // by this draw.
        device->SetStreamSource(1, nullptr, 0, 0);
        Z3D_Texture* color = PushBlackTargetAndDrawInBlue();
        r->DrawMeshWithStream(&quad.mesh, quad.mesh.format, c.key);
        EXPECT_EQ(g_streamsMade, c.streamMissing ? 1u : 0u);
        IDirect3DVertexBuffer9* bound[2] = {};
        for (UINT i = 0; i < 2; ++i) {
            UINT offset = 0, stride = 0;
            ASSERT_EQ(device->D3D()->GetStreamSource(i, &bound[i], &offset, &stride), D3D_OK);
            // GetStreamSource adds a reference. Releasing it leaves the pointer good for
            // comparing, because the quad and the colour buffer are still alive.
            if (bound[i]) bound[i]->Release();
        }
        EXPECT_EQ(bound[0], quad.vertices.Buffer());
        EXPECT_EQ(bound[1], c.second ? colours.Buffer() : nullptr);
        float uploaded[4] = {};
        ASSERT_EQ(device->D3D()->GetVertexShaderConstantF(54, uploaded, 1), D3D_OK);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(uploaded[i], constant[i]) << i;
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), 1, 1), kBlue);
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), kWidth / 2 + 1, kHeight / 2), 0xFF000000u);
        // The colour buffer is destroyed at the end of this round, so it must not stay bound.
        device->SetStreamSource(1, nullptr, 0, 0);
        r->EditRenderContext();
        r->PopRenderContext();
    }
}

TEST_F(DeferredPassTest, AFrameStartsWithTheViewersPreRenderAndGivesTheDeferredSideItsShaders) {
    // SetUp has already filled in the technique ids. A new device gives a deferred side without
    // them, so finding them later shows that RenderFrame did the set-up.
    r->ReleaseDevice();
    ASSERT_TRUE(r->InitDevice(device->D3D()));
    dr = g_Z3D_DeferredRenderer;
    ASSERT_EQ(dr->fogTechniques[Z3D_DeferredRenderer::FogExponential], kZ3D_TechniqueNotFound);
    viewerkit::ScopedViewerHooks hooks;
    viewerkit::FakeViewer viewer;
    hooks.Publish(&viewer);
    r->RenderFrame();
    // The viewer is declared after the hooks and is destroyed before them, so it is withdrawn
    // while it still exists.
    hooks.Publish(nullptr);
    ASSERT_FALSE(viewer.calls.empty());
    EXPECT_EQ(viewer.calls.front(), "preRender");
    EXPECT_EQ(std::count(viewer.calls.begin(), viewer.calls.end(), "preRender"), 1);
    EXPECT_EQ(dr->fogTechniques[Z3D_DeferredRenderer::FogExponential], Z3D_FindTechnique(dr->fogEffect, "tech_FogExp"));
}

TEST_F(DeferredPassTest, TheCompositeSamplesItsSourceOnlyWhileItIsReadyAndSingleSampled) {
    Z3D_Texture* source = Wrap(Picture(4, 4, std::vector<uint32_t>(16, kRed)), 0);
    struct Case {
        const char* name;
        uint32_t state;
        bool msaa;
        uint32_t fogFlags;
        uint32_t expected;
        uint32_t blend;
    } cases[] = {
        {"ready", 0, false, 0, kRed, 29},
        {"not ready", 1, false, 0, kBlue, 29},
        {"multisampled", 0, true, 0x10, kBlue, 28},
    };
    viewerkit::ScopedViewerHooks hooks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new viewer for each case, so that its list of composite calls starts empty.
        viewerkit::FakeViewer viewer;
        viewer.compositeSource.state = c.state;
        viewer.compositeSource.texture = source;
        hooks.Publish(&viewer);
        r->msaaOn = c.msaa;
        r->fog.flags = c.fogFlags;
        // A known texture at stage 5. Finding it there after the pass shows that the source was
        // not bound.
        device->SetTexture(5, Z3D_GpuOf(r->blackTexture));
        Z3D_Texture* color = Wrap(Target(8, 8), 0x40000);
        PushTarget(color);
        r->DrawCompositePass(dr);
        hooks.Publish(nullptr);
        // The viewer is asked exactly once, even when its source cannot be sampled.
        EXPECT_EQ(viewer.composites, std::vector<uint32_t>{1});
        // The composite writes colour only.
        EXPECT_EQ(Pixel(Z3D_GpuOf(color), 4, 4) & 0xFFFFFFu, c.expected & 0xFFFFFFu);
        EXPECT_EQ(device->BoundTexture(5), Z3D_GpuOf(c.expected == kRed ? source : r->blackTexture));
        EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(c.blend));
        EXPECT_EQ(r->RenderContextDepth(), 1u);
        r->EditRenderContext();
        r->PopRenderContext();
    }
    // Without a world viewer there is no composite, and none without hooks.
    device->SetTexture(5, Z3D_GpuOf(r->blackTexture));
    r->DrawCompositePass(dr);
    EXPECT_EQ(device->BoundTexture(5), Z3D_GpuOf(r->blackTexture));
    // Empty hooks: the pass must return early without a viewer to ask, pushing no context and
    // leaving stage 5 alone.
    Z3D_RegisterWorldViewer({});
    r->DrawCompositePass(dr);
    EXPECT_EQ(device->BoundTexture(5), Z3D_GpuOf(r->blackTexture));
    EXPECT_EQ(r->RenderContextDepth(), 0u);
}

TEST_F(DeferredPassTest, ADepthResolveHandsTheResolvedDepthToTheDeferredSide) {
    struct Case {
        const char* name;
        bool depth;
        uint32_t flags;
        bool handedOver, bound;
    } cases[] = {
        {"depth resolve", true, 0, true, true},
        {"deferred side switched off", true, Z3D_DeferredRenderer::Disabled, true, false},
        {"colour only", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the deferred side a normal target, which is what a depth resolve is expected to
        // bind at stage 15.
        dr->CreateGBufferTargets();
        dr->flags = c.flags;
        // Both results are reset before each case, so that a hand-over or binding from the case
        // before cannot count for this one.
        dr->sceneDepth = nullptr;
        device->SetTexture(15, Z3D_GpuOf(r->blackTexture));
        r->resolvedColor = Wrap(Target(kWidth, kHeight), 0x40000);
        r->resolvedDepth = r->backBufferDepth;
        // The arguments choose colour and depth in that order, so each case resolves just one of
        // them.
        r->ResolveMsaa(!c.depth, c.depth);
        EXPECT_EQ(dr->sceneDepth, c.handedOver ? r->backBufferDepth : nullptr);
        EXPECT_EQ(device->BoundTexture(15), Z3D_GpuOf(c.bound ? dr->normalPosition : r->blackTexture));
    }
    // TearDown covers neither the flags nor the resolved textures, and resolvedDepth was only
    // borrowing the back buffer's depth.
    dr->flags = 0;
    r->resolvedColor = r->resolvedDepth = nullptr;
}

// The renderer makes the registered viewer for the game project only,
// brackets its present with the viewer's flip marker and lets the viewer go
// at the game project's release. Without registered hooks it makes none and
// presents unmarked.
TEST_F(DeferredPassTest, OnlyTheGameProjectMakesTheRegisteredViewerWhoseFlipMarkerBracketsThePresent) {
    devicekit::RecordingHost host(3);
    devicekit::RecordingProfiler& profiler = host.profiler;
    {
        // The hooks last only to the end of this block. The checks after it run with none
        // registered.
        viewerkit::ScopedViewerHooks hooks;
        r->SetupForProject(3);
        EXPECT_EQ(hooks.Created(), 0u);
        EXPECT_EQ(Z3D_GetWorldViewer(), nullptr);
        r->Present();
        EXPECT_TRUE(profiler.calls.empty());
        r->SetupForProject(1);
        EXPECT_EQ(hooks.Created(), 1u);
        ASSERT_NE(hooks.Published(), nullptr);
        EXPECT_EQ(Z3D_GetWorldViewer(), hooks.Published());
        r->SetupForProject(1);
        EXPECT_EQ(hooks.Created(), 1u) << "one viewer however often the project is set up";
        // The marker joins the two words, with words[1] on top: 0x10 and 3 make 0x1000000003.
        // Present reports that value before and its negative after.
        hooks.Published()->flipMarker.words[1] = 0x10;
        hooks.Published()->flipMarker.words[0] = 3;
        r->Present();
        EXPECT_EQ(profiler.calls, (std::vector<int64_t>{0x1000000003LL, -0x1000000003LL}));
        // Changes only the field, without a set-up, to show that the release looks at the current
        // project.
        r->projectId = 3;
        r->ReleaseWorldViewer();  // another project's release leaves it
        EXPECT_EQ(hooks.Destroyed(), 0u);
        EXPECT_NE(Z3D_GetWorldViewer(), nullptr);
        r->projectId = 1;
        r->ReleaseWorldViewer();
        EXPECT_EQ(hooks.Destroyed(), 1u);
        EXPECT_EQ(Z3D_GetWorldViewer(), nullptr);
    }
    profiler.calls.clear();
    r->SetupForProject(1);
    EXPECT_EQ(Z3D_GetWorldViewer(), nullptr);
    r->Present();
    EXPECT_TRUE(profiler.calls.empty());
    // A release has to cope with there being no viewer.
    r->ReleaseWorldViewer();
    // Fields that TearDown does not put back.
    r->forwardShading = 0;
    r->gpuFinishMarker = r->occlusionQueriesMarker = {};
}

}  // namespace
