// Ambient occlusion: the sample kernel, the quarter-size targets, and the
// term over a G-buffer with a step in depth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DeviceKit.h"
#include "core/Random.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/scene/DeferredRenderer.h"

namespace {

TEST(AoKernel, HasItsEntriesCentredAndOrderedByHalves) {
    MTH_FillRandomTable();
    float k[32][4];
    Z3D_BuildAoKernel(k, 32);
    double mx = 0, my = 0;
    for (const auto& e : k) {
        mx += e[0];
        my += e[1];
        EXPECT_EQ(e[2], 0.0f);
        EXPECT_EQ(e[3], 0.0f);
    }
    EXPECT_NEAR(mx, 0.0, 1e-4);
    EXPECT_NEAR(my, 0.0, 1e-4);
    float lowerMax = -2, upperMin = 2;
    for (int i = 0; i < 16; ++i) lowerMax = std::max(lowerMax, k[i][1]);
    for (int i = 16; i < 32; ++i) upperMin = std::min(upperMin, k[i][1]);
    EXPECT_LE(lowerMax, upperMin);
    for (int i = 1; i < 32; ++i)
        if (i != 16) {
            EXPECT_LE(k[i - 1][0], k[i][0]) << i;
        }
    // Merged pairs: no two entries coincide.
    for (int i = 0; i < 32; ++i)
        for (int j = i + 1; j < 32; ++j) EXPECT_FALSE(k[i][0] == k[j][0] && k[i][1] == k[j][1]);
}

TEST(AoKernel, DrawsRejectedCandidatesAgainFromTheSharedRunningIndex) {
    float saved[MTH_RandTableSize];
    std::copy(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, saved);
    const uint32_t index = MTH_RandTableIndex;
    // Pair k: at the origin when k is a multiple of 3, else a point inside the disc.
    uint32_t state = 7;
    for (uint32_t k = 0; k < MTH_RandTableSize / 2; ++k) {
        state = state * 1103515245u + 12345u;
        const float a = 0.2f + 0.6f * float((state >> 8) & 0xFFFF) / 65535.0f;
        state = state * 1103515245u + 12345u;
        const float b = 0.2f + 0.6f * float((state >> 8) & 0xFFFF) / 65535.0f;
        MTH_RandTable[2 * k] = k % 3 ? a : 0.5f;
        MTH_RandTable[2 * k + 1] = k % 3 ? b : 0.5f;
    }
    MTH_RandTableIndex = 0;
    float k[4][4];
    Z3D_BuildAoKernel(k, 4);
    // 20 accepted candidates need 30 pairs.
    EXPECT_EQ(MTH_RandTableIndex, 60u);
    for (const auto& e : k) EXPECT_LE(std::hypot(e[0], e[1]), 1.0f);
    // A table that rejects every draw still gives a kernel.
    std::fill(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, 0.0f);
    Z3D_BuildAoKernel(k, 4);
    for (const auto& e : k) EXPECT_TRUE(std::isfinite(e[0]) && std::isfinite(e[1]));
    std::copy(saved, saved + MTH_RandTableSize, MTH_RandTable);
    MTH_RandTableIndex = index;
}

TEST(AoKernel, QuarterSizesRoundUpToSixteen) {
    struct Row {
        uint32_t side, quarter;
    } rows[] = {{1280, 320}, {720, 192}, {64, 16}, {3, 1}, {0, 1}, {65, 16}, {68, 32}};
    for (const Row& row : rows) EXPECT_EQ(Z3D_AoQuarterSize(row.side), row.quarter) << row.side;
}

}  // namespace

namespace {

class AmbientOcclusionDevice : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        // As start-up leaves it: the kernel is drawn from it on first use.
        MTH_FillRandomTable();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        dr->SetupShaders();
        ASSERT_NE(dr->aoEffect, kZ3D_EffectNotFound);
        r->projectId = 5;
        Z3D_GetScreenSize(&w, &h);
        mth::MTH_Matrix4PerspectiveFov(r->projection, 1.2f, float(w) / float(h), 1.0f, 100.0f);
    }
    void TearDown() override {
        r->projectId = -1;
        r->projection = mth::Matrix4::Identity();
        while (r->RenderContextDepth()) r->PopRenderContext();
        RendererDeviceTest::TearDown();
    }
    void Fill(Z3D_Texture* target, const float value[4], float right) {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, target, 0, 0);
        r->ApplyRenderContext();
        r->ResetDrawState(0, 0, 0);
        r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
        device->SetPixelShaderConstants(0, value, 1);
        r->DrawScreenRect(0, 0, right, 1);
        r->EditRenderContext();
        r->PopRenderContext();
    }
    Z3D_DeferredRenderer* dr = nullptr;
    uint32_t w = 0, h = 0;
};

TEST_F(AmbientOcclusionDevice, AFlatViewKeepsItsColourAndAStepDarkensTheFarSideAlongIt) {
    dr->CreateGBufferTargets();
    const float far[4] = {0, 0, -1, 10}, nearer[4] = {0, 0, -1, 9.5f};
    Fill(dr->normalPosition, far, 1.0f);
    dr->sceneDepthTarget = r->backBufferDepth;
    dr->ComputeViewRayConstants();
    auto term = [&](float value) {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        r->ApplyRenderContext();
        const uint32_t white[4] = {0xFFFFFFFFu, 0, 0, 0};
        device->Clear(0x31, white, 1.0f, 0);
        dr->ambientOcclusionValue = value;
        dr->ComputeAmbientOcclusion();
        EXPECT_NE(dr->aoResult, nullptr);
        // As the lighting does: its own context applied between the steps.
        r->ApplyRenderContext();
        dr->ApplyAmbientOcclusion();
        EXPECT_EQ(dr->aoResult, nullptr);
        r->EditRenderContext();
        r->PopRenderContext();
        return Pixels(Z3D_GpuOf(r->backBufferColor));
    };
    const std::vector<uint32_t> flat = term(1.0f);
    ASSERT_EQ(flat.size(), size_t(w) * h);
    for (uint32_t c : flat) EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
    // The right half a little nearer: the far side next to it is occluded.
    Fill(dr->normalPosition, nearer, 0.5f);
    const std::vector<uint32_t> step = term(1.0f);
    const uint32_t y = h / 2;
    uint32_t darkest = 0xFF, at = 0;
    for (uint32_t x = 0; x < w; ++x)
        if ((step[y * w + x] & 0xFF) < darkest) {
            darkest = step[y * w + x] & 0xFF;
            at = x;
        }
    EXPECT_LT(darkest, 0xFAu);
    EXPECT_NEAR(int(at), int(w / 2), 8);
    // Grey, not tinted, and nothing far from the step.
    EXPECT_EQ((step[y * w + at] >> 16) & 0xFF, darkest);
    EXPECT_EQ(step[y * w + 1] & 0xFF, 0xFFu);
    EXPECT_EQ(step[y * w + w - 2] & 0xFF, 0xFFu);
    // A value of 0 leaves the image as it was.
    const std::vector<uint32_t> none = term(0.0f);
    for (uint32_t c : none) EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
