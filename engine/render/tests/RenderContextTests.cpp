/*
 * Drives the renderer's stack of render contexts against a real device fixture and checks what
 * arrives there. A push or copy prepares the top entry, ApplyRenderContext sends it to the device,
 * and a pop uncovers the entry below, which has to be applied again to take effect. The later
 * tests go through the calls built on that stack: main view and viewpoint contexts, BeginView and
 * EndView, culling and Present. Tests that pop by hand do so in the reverse order of their pushes,
 * since the depth and the current top are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DeviceKit.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPass.h"
#include "render/device/Renderer.h"
#include "render/device/UvTransform.h"
#include "render/scene/ViewDesc.h"

namespace {

class RenderContextTest : public devicekit::RendererDeviceTest {
protected:
    // Asks the device itself, so a test sees what was really sent and not what the context holds.
    DWORD State(D3DRENDERSTATETYPE s) { return devicekit::RenderState(device, s); }
};

TEST_F(RenderContextTest, AppliesReachTheDeviceOncePerChangeAndAgainAfterAPop) {
    Z3D_RenderContext* first = r->PushRenderContext();
    // The enable state is a bit mask built from the count: one plane gives 1, and two planes give
    // binary 11, which is 3.
    first->clipPlaneCount = 1;
    r->ApplyRenderContext();
    EXPECT_EQ(State(D3DRS_CLIPPLANEENABLE), 1u);
    // Marked behind the renderer's back: an applied context sends nothing.
    device->D3D()->SetRenderState(D3DRS_CLIPPLANEENABLE, 0x20);
    // If this sent anything, the mask would go back from 0x20 to 1.
    r->ApplyRenderContext();
    EXPECT_EQ(State(D3DRS_CLIPPLANEENABLE), 0x20u);
    Z3D_RenderContext* copy = r->PushRenderContextCopy();
    EXPECT_EQ(copy->clipPlaneCount, 1u);
    // The source was already applied, but the copy must not inherit that mark, or its own first
    // apply would be skipped.
    EXPECT_FALSE(copy->flags & Z3D_RenderContext::Applied);
    r->EditRenderContext()->clipPlaneCount = 2;
    r->ApplyRenderContext();
    EXPECT_EQ(State(D3DRS_CLIPPLANEENABLE), 3u);
    r->PopRenderContext();
    EXPECT_EQ(r->CurrentRenderContext(), first);
    // This entry was applied once before, yet the device now holds the popped entry's mask of 3.
    // The pop therefore has to make the next apply send again, bringing the mask back to 1.
    r->ApplyRenderContext();
    EXPECT_EQ(State(D3DRS_CLIPPLANEENABLE), 1u);
    r->PopRenderContext();
    EXPECT_EQ(r->CurrentRenderContext(), nullptr);
    r->PopRenderContext();  // unbalanced: nothing changes
    EXPECT_EQ(r->RenderContextDepth(), 0u);
}

TEST_F(RenderContextTest, CopyOnAnEmptyStackIsFreshAndTheStackNeverGrowsPastTen) {
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    EXPECT_EQ(c->flags, Z3D_RenderContext::Fresh);
    EXPECT_EQ(c->targets.colorCount, 0u);
    EXPECT_EQ(c->targets.depth, nullptr);
    // With the copy above this asks for thirteen entries. Pushes beyond the limit leave the depth
    // alone, so the loop below drains by depth and not by the number of pushes.
    for (int i = 0; i < 12; ++i) r->PushRenderContext();
    EXPECT_EQ(r->RenderContextDepth(), Z3D_Renderer::MaxRenderContexts);
    while (r->RenderContextDepth()) r->PopRenderContext();
}

TEST_F(RenderContextTest, AFreshContextTakesNothingFromTheOneBelowAndACopyTakesAll) {
    Z3D_Texture second;
    const mth::Matrix4 view{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    // The second entry last held no second target and no words: a fresh
    // push there keeps what the entry had, never what the one below has.
    r->PushRenderContext();
    // Pushing and popping leaves known values in the second entry, because a push does not clear
    // colors or words. Without this step the fresh case below would depend on whatever the entry
    // held before.
    Z3D_RenderContext* spent = r->PushRenderContext();
    spent->colors[1] = nullptr;
    spent->words[0] = 0;
    r->PopRenderContext();
    r->PopRenderContext();
    Z3D_RenderContext* below = r->PushRenderContext();
    below->colors[1] = &second;
    below->words[0] = 7;
    below->SetView(view);
    // Applying marks the lower entry as applied. The flags expected of the copy are Fresh and
    // ViewSet without that mark.
    r->ApplyRenderContext();
    struct Case {
        bool copy;
        Z3D_Texture* slot1;
        uint32_t word;
        uint16_t flags;
    } cases[] = {{false, nullptr, 0, Z3D_RenderContext::Fresh},
                 {true, &second, 7, uint16_t(Z3D_RenderContext::Fresh | Z3D_RenderContext::ViewSet)}};
    // The fresh case has to come first. Both cases use the same stack entry, and the copy leaves
    // the second texture and the word 7 in it, which a later fresh push would keep.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        const Z3D_RenderContext* top = c.copy ? r->PushRenderContextCopy() : r->PushRenderContext();
        EXPECT_EQ(top->colors[1], c.slot1);
        EXPECT_EQ(top->words[0], c.word);
        EXPECT_EQ(top->flags, c.flags);
        r->PopRenderContext();
    }
    r->PopRenderContext();
}

TEST_F(RenderContextTest, ContextTargetsTakeTheDrawingAndThePopGivesTheBackBufferBack) {
    Z3D_GpuTexture* gpu = Target(16, 16);
    Z3D_Texture target;
    target.AttachGpuTexture(gpu);
    r->PushMainViewContext(false);
    r->ApplyRenderContext();
    // The engine's back-buffer targets, at the output size.
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, r->backBufferColor->gpuTexture);
    EXPECT_EQ(device->CurrentTargets().depth, r->backBufferDepth->gpuTexture);
    EXPECT_EQ(r->backBufferColor->width, uint32_t(r->screenFit.OutputRect()[2]));
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, &target, 0, 0);
    c->SetViewport(0, 0, 16, 16, 0.0f, 1.0f);
    r->ApplyRenderContext();
    // The viewport follows the applied context's target, 16 wide, and no longer the back buffer.
    EXPECT_EQ(r->screenFit.viewport.targetWidth, 16u);
    device->SetCullMode(0);
    device->ClearWithQuad(0.0f, 0.0f, 1.0f, 1.0f);
    // The last corner of the 16 by 16 target shows that the quad covered all of it. Opaque blue
    // reads back as 0xFF0000FF with alpha in the top byte.
    EXPECT_EQ(Pixel(gpu, 15, 15), 0xFF0000FFu);
    r->PopRenderContext();
    r->ApplyRenderContext();
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, r->backBufferColor->gpuTexture);
    r->PopRenderContext();
    gpu->DropReference();
}

TEST_F(RenderContextTest, JitteredMainViewsWalkTheFourOffsetsInOrder) {
    r->temporalJitter = true;
    r->jitterScale = 2.0f;
    // Starting from index 0 makes the first row predictable. Each main view push then moves on by
    // one, and the fifth row equals the first because the walk wraps after four.
    r->jitterIndex = 0;
    const float expected[5][2] = {{-0.25f, 0.75f}, {0.25f, -0.75f}, {-0.75f, -0.25f}, {0.75f, 0.25f}, {-0.25f, 0.75f}};
    const float w = float(r->screenFit.width), h = float(r->screenFit.height);
    for (const auto& e : expected) {
        r->PushMainViewContext(false);
        // Dividing by the diagonal removes the projection's scale, and half the output size turns
        // clip units into pixels. With a width of 1280, an offset of -0.25 pixels would stand in
        // the matrix as -0.000390625 times m[0][0].
        const mth::Matrix4& p = r->CurrentRenderContext()->projection;
        // The offset row, taken back out of the projection.
        EXPECT_NEAR(p.m[3][0] / p.m[0][0] * w / 2.0f, e[0], 1e-4f);
        EXPECT_NEAR(p.m[3][1] / p.m[1][1] * h / 2.0f, e[1], 1e-4f);
        r->PopRenderContext();
    }
}

TEST_F(RenderContextTest, AMirroredViewClipsAtItsPlaneInClipSpace) {
    Z3D_ViewDesc mirror;
    mirror.target.kind = Z3D_ViewTarget::KindMirror;
    // Camera at the origin looking along +y (rows horizon, minus banking, sight, position).
    OBJ_TransformSetMatrix(r->screenFit.viewport.camera,
                           mth::Matrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}});
    // The plane y = 5 (a y + d = 0), positive side beyond it.
    float* plane = mirror.target.MirrorPlane();
    // With (0, 1, 0, -5) a point at y = 8 gives +3 and one at y = 2 gives -3. The clip plane must
    // show the opposite signs, since the device drops what lies on the negative side.
    plane[0] = plane[2] = 0.0f;
    plane[1] = 1.0f;
    plane[3] = -5.0f;
    r->PushViewpointDepthContext(mirror);
    const Z3D_RenderContext* c = r->CurrentRenderContext();
    ASSERT_EQ(c->clipPlaneCount, 1u);
    mth::Matrix4 vp;
    mth::MTH_Matrix4Mul(vp, c->view, c->projection);
    // Takes a world point to clip space as a row vector, then dots it with the context's plane.
    // Only the sign or a zero is compared, because the plane's length after the transform is not
    // fixed.
    auto clipDot = [&](float x, float y, float z) {
        const float world[4] = {x, y, z, 1};
        float clip[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) clip[j] += world[i] * vp.m[i][j];
        float d = 0;
        for (int j = 0; j < 4; ++j) d += clip[j] * c->clipPlanes[0][j];
        return d;
    };
    EXPECT_NEAR(clipDot(1.0f, 5.0f, 0.5f), 0.0f, 1e-3f);
    EXPECT_LT(clipDot(0.0f, 8.0f, 0.0f), 0.0f);  // beyond the mirror: clipped
    EXPECT_GT(clipDot(0.0f, 2.0f, 0.0f), 0.0f);
    // The depth target came from the pool at the colour target's size.
    ASSERT_NE(r->viewpointDepth, nullptr);
    EXPECT_EQ(r->viewpointDepth->width, r->backBufferColor->width);
    EXPECT_EQ(c->targets.depth, r->viewpointDepth->gpuTexture);
    Z3D_Texture* depth = r->viewpointDepth;
    // Ending the context also returns the depth texture, so the pointer is kept beforehand to
    // recognise it when the next view receives it.
    r->EndViewContext();
    EXPECT_EQ(r->viewpointDepth, nullptr);
    // Given back: the next view gets the same one.
    Z3D_ViewDesc plain;
    r->PushViewpointDepthContext(plain);
    // A view without a mirror must not keep the clip plane of the one before it.
    EXPECT_EQ(r->CurrentRenderContext()->clipPlaneCount, 0u);
    EXPECT_EQ(r->viewpointDepth, depth);
    r->EndViewContext();
}

TEST_F(RenderContextTest, ViewsPushTheirContextByViewModeAndUnbindEveryStage) {
    struct Case {
        uint32_t mode;
        uint32_t depthDuring;
        bool viewpointTarget;
    } cases[] = {{0, 1, false}, {0x80, 1, true}, {0x40, 0, false}};
    Z3D_GpuTexture* picture = Picture(1, 1, {0xFFFFFFFFu});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        r->viewMode = c.mode;
        device->SetTexture(2, picture);
        Z3D_ViewDesc view;
        const uint32_t counter = r->viewCounter;
        r->shaderTime = 3.5f;
        r->BeginView(view);
        EXPECT_EQ(r->viewCounter, counter + 1);
        EXPECT_EQ(r->RenderContextDepth(), c.depthDuring);
        EXPECT_EQ(r->viewpointDepth != nullptr, c.viewpointTarget);
        // Asks only that the picture is gone from the stage, not that the stage is empty.
        EXPECT_NE(device->BoundTexture(2), picture);
        EXPECT_FLOAT_EQ(g_Z3D_ShaderTime.seconds, 3.5f);
        EXPECT_EQ(r->currentView, &view);
        r->EndView(view);
        EXPECT_EQ(r->RenderContextDepth(), 0u);
        EXPECT_EQ(r->viewpointDepth, nullptr);
    }
    r->viewMode = 0;
    // With more views in the frame the scissor is the output rectangle after each.
    r->viewCount = 2;
    Z3D_ViewDesc view;
    r->BeginView(view);
    r->EndView(view);
    Z3D_Rect16 scissor;
    ASSERT_TRUE(device->GetScissor(scissor));
    EXPECT_EQ(scissor.width, uint16_t(r->screenFit.OutputRect()[2]));
    EXPECT_EQ(scissor.x, uint16_t(r->screenFit.OutputRect()[0]));
    r->viewCount = 1;
    picture->DropReference();
}

TEST_F(RenderContextTest, EachViewPreparesThePassOnceRunsItsFrameStepAndKeepsTheCameraAsThePreviousOne) {
    struct CountingPass final : Z3D_RenderPass {
        CountingPass() : Z3D_RenderPass(-1) {}
        void Setup() override {
            ++setups;
            // Marks the pass as prepared. The second view must see this and not call Setup again,
            // while PerFrame still runs for it.
            setUpDone = 1;
        }
        uint32_t PerFrame() override { return ++frames; }
        int setups = 0;
        uint32_t frames = 0;
    } pass;
    // The counting pass is a local, so the renderer's own pass is put back before the local goes
    // out of scope.
    Z3D_RenderPass* const saved = r->defaultPass;
    r->defaultPass = &pass;
    const mth::Matrix4 cameras[2] = {mth::Matrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {2, 3, 4, 1}}},
                                     mth::Matrix4{{{0, 1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {5, 6, 7, 1}}}};
    for (uint32_t i = 0; i < 2; ++i) {
        OBJ_TransformSetMatrix(r->screenFit.viewport.camera, cameras[i]);
        Z3D_ViewDesc view;
        r->BeginView(view);
        EXPECT_EQ(pass.setups, 1);
        EXPECT_EQ(pass.frames, i + 1);
        // The check runs inside the view: by the time BeginView returns, the camera's current
        // matrix has already been stored as the previous one. The view stored with it is the
        // inverse of that same matrix.
        EXPECT_TRUE(r->screenFit.viewport.camera.previousWorld == cameras[i]) << i;
        EXPECT_TRUE(r->screenFit.viewport.camera.previousView == mth::MTH_Matrix4InvertOrtho(cameras[i])) << i;
        r->EndView(view);
    }
    r->defaultPass = saved;
}

// A view's context is pushed, not applied, when its cull runs: two views
// of one frame (a view point's and the viewport's) each cull with their
// own camera, not with the one applied last.
TEST_F(RenderContextTest, ACullTakesTheCameraOfTheViewItRunsIn) {
    const mth::Matrix4 cameras[2] = {mth::Matrix4{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {2, 3, 4, 1}}},
                                     mth::Matrix4{{{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, -16, 2, 1}}}};
    for (uint32_t mode : {0x80u, 0u}) {
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " view " << i);
            r->viewMode = mode;
            OBJ_TransformSetMatrix(r->screenFit.viewport.camera, cameras[i]);
            Z3D_ViewDesc view;
            r->BeginView(view);
            const Z3D_RenderContext* c = r->CurrentRenderContext();
            ASSERT_NE(c, nullptr);
            // No ApplyRenderContext comes before this, so the matrices have to come from the
            // pushed context.
            r->PrepareCull();
            EXPECT_TRUE(r->view == c->view);
            EXPECT_TRUE(r->projection == c->projection);
            mth::Matrix4 expected;
            mth::MTH_Matrix4Mul(expected, c->view, c->projection);
            EXPECT_TRUE(r->viewProjection == expected);
            // The two cameras stand at y = 3 and y = -16, so a matrix left over from the first
            // view cannot pass in the second.
            EXPECT_NEAR(r->inverseView.Translation().y, cameras[i].Translation().y, 1e-4f);
            r->EndView(view);
        }
    }
    r->viewMode = 0;
}

TEST_F(RenderContextTest, APresentLeavesTheDeviceWithItsDefaultStateAndNoShaders) {
    // State and shaders are set away from what is expected after the present; otherwise the checks
    // would hold even if Present restored nothing.
    device->SetCullMode(0);
    device->SetShaders(device->defaultVertexSlots[0], device->defaultPixelSlots[0]);
    ASSERT_NE(device->BoundPixelShader(), nullptr);
    EXPECT_TRUE(r->Present());
    EXPECT_EQ(device->BoundPixelShader(), nullptr);
    EXPECT_EQ(device->CullMode(), 1u);
}

}  // namespace
