// Screen-space ambient occlusion of the deferred lighting: positions and
// occlusion at quarter size, blurred, brought back to full size with an
// edge-aware pass, and laid multiplicatively over the lit image.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Random.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"

namespace {

constexpr uint32_t kKernelSize = 32;
constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kFormatArgb = 0, kFormatHalf4 = 3;

// Built on the first ComputeAmbientOcclusion and reused from then on, so the sample pattern stays
// the same between frames.
float g_kernel[kKernelSize][4];
bool g_kernelBuilt = false;

struct Point {
    float x, y;
};

float Distance2(const Point& a, const Point& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

}  // namespace

bool Z3D_CompareSampleY(const float* a, const float* b) { return a[1] < b[1]; }

// A quarter of the side, rounded up to a multiple of 16 and never 0. 1920 gives 480, 1080 gives
// 270 and so 272, and a side below 4 gives 1.
uint32_t Z3D_AoQuarterSize(uint32_t side) {
    const uint32_t q = (side / 4 + 15) / 16 * 16;
    return q ? q : 1;
}

// Spreads count points evenly over the unit disc: it draws five times as many at random, then
// keeps merging the closest pair until count are left. For 32 points that is 160 candidates and
// 128 merges, each comparing all pairs, which is why the caller does it just once.
void Z3D_BuildAoKernel(float (*table)[4], uint32_t count) {
    if (count == 0) return;
    std::vector<Point> points;
    points.reserve(size_t(count) * 5);
    // A table that was never filled rejects every draw: past the bound
    // the candidates are moved into the ring instead of drawn again.
    const size_t bound = size_t(count) * 5 * 64;
    for (size_t draws = 0; points.size() < size_t(count) * 5; ++draws) {
        Point p{2 * MTH_NextRandTableValue() - 1, 2 * MTH_NextRandTableValue() - 1};
        const float d = std::sqrt(p.x * p.x + p.y * p.y);
        // Keeps the ring between 0.01 and 1. Rejecting the corners of the square makes the
        // directions even, and the inner limit keeps candidates off the centre.
        if (d < 0.01f || d > 1.0f) {
            if (draws < bound) continue;
            p = d > 1.0f ? Point{p.x / d, p.y / d} : Point{0.01f, 0.0f};
        }
        points.push_back(p);
    }
    while (points.size() > count) {
        size_t a = 0, b = 1;
        float best = Distance2(points[0], points[1]);
        for (size_t i = 0; i < points.size(); ++i)
            for (size_t j = i + 1; j < points.size(); ++j) {
                const float d = Distance2(points[i], points[j]);
                if (d < best) {
                    best = d;
                    a = i;
                    b = j;
                }
            }
        // The midpoint replaces the first point and the second is erased. As b is always greater
        // than a, the erase doesn't shift the merged point.
        points[a] = {(points[a].x + points[b].x) / 2, (points[a].y + points[b].y) / 2};
        points.erase(points.begin() + std::ptrdiff_t(b));
    }
    // Merging leaves the set slightly off balance; subtracting the mean centres it on the origin,
    // so the pattern favours no side.
    Point mean{0, 0};
    for (const Point& p : points) {
        mean.x += p.x;
        mean.y += p.y;
    }
    mean.x /= float(points.size());
    mean.y /= float(points.size());
    for (Point& p : points) {
        p.x -= mean.x;
        p.y -= mean.y;
    }
    // Ordered by y first, then by x within each half. For 32 points, entries 0 to 15 are the ones
    // with the lower y and 16 to 31 those with the higher, which matches the two occlusion draws
    // of ComputeAmbientOcclusion. The comparison reads y as the float after x, so Point must keep
    // this layout.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return Z3D_CompareSampleY(&a.x, &b.x); });
    auto byX = [](const Point& a, const Point& b) { return a.x < b.x; };
    std::stable_sort(points.begin(), points.begin() + count / 2, byX);
    std::stable_sort(points.end() - count / 2, points.end(), byX);
    for (uint32_t i = 0; i < count; ++i) {
        table[i][0] = points[i].x;
        table[i][1] = points[i].y;
        table[i][2] = table[i][3] = 0.0f;
    }
}

namespace {

void PS(uint32_t first, const float* values, uint32_t count) {
    if (g_Z3DDevice) g_Z3DDevice->SetPixelShaderConstants(first, values, count);
}
void VS(uint32_t first, const float* values, uint32_t count) {
    if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(first, values, count);
}

// A context drawing into the target alone, applied.
void PushInto(Z3D_Renderer* r, Z3D_Texture* target) {
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, target, 0, 0);
    for (uint32_t i = 1; i < 4; ++i) c->SetColorTarget(i, nullptr, 0, 0);
    c->SetDepthTarget(nullptr);
    c->SetViewport(0, 0, int32_t(target->width), int32_t(target->height), 0.0f, 1.0f);
    r->ApplyRenderContext();
}

void Pop(Z3D_Renderer* r) {
    r->EditRenderContext();
    r->PopRenderContext();
}

}  // namespace

// Writes positions, then occlusion, at quarter size, blurs that twice, finds edges and composes
// the full-size aoResult. The result stays held for ApplyAmbientOcclusion, which returns it to the
// pool.
void Z3D_DeferredRenderer::ComputeAmbientOcclusion() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!d || !r->targetPool) return;
    if (!g_kernelBuilt) {
        Z3D_BuildAoKernel(g_kernel, kKernelSize);
        g_kernelBuilt = true;
    }
    uint32_t W = 0, H = 0;
    Z3D_GetViewTargetSize(&W, &H);
    // The sizes are divisors below, so an empty view counts as 1 x 1.
    W = W ? W : 1;
    H = H ? H : 1;
    const uint32_t w = Z3D_AoQuarterSize(W), h = Z3D_AoQuarterSize(H);
    Z3D_RenderTargetPool* pool = r->targetPool;
    if (!aoResult) aoResult = pool->Acquire("engine/RenderTargetID_AOResult", 0, W, H, kFormatArgb, 1, kTargetFlags, nullptr);
    Z3D_Texture* position = pool->Acquire("engine/RenderTargetID_AOPos", 0, w, h, kFormatHalf4, 1, kTargetFlags, nullptr);
    // Two targets of the same name, told apart by the number, so that each blur pass can read one
    // while writing the other.
    Z3D_Texture* a = pool->Acquire("engine/RenderTargetID_AOOccl", 1, w, h, kFormatArgb, 1, kTargetFlags, nullptr);
    Z3D_Texture* b = pool->Acquire("engine/RenderTargetID_AOOccl", 2, w, h, kFormatArgb, 1, kTargetFlags, nullptr);
    Z3D_Texture* scratch = pool->Acquire("engine/RenderTargetID_AOTmpScreen", 0, W, H, kFormatArgb, 1, kTargetFlags, nullptr);
    auto giveBack = [&] {
        for (Z3D_Texture** t : {&a, &b, &position, &scratch})
            if (*t) pool->GiveBack(t);
    };
    if (!aoResult || !position || !a || !b) {
        giveBack();
        return;
    }
    r->ResetDrawState(0, 0, 0);
    const float quarterTexel[4] = {0, 0, 0.5f / float(w), 0.5f / float(h)};
    VS(0, quarterTexel, 1);
    VS(1, viewRays, 1);
    // Four rows of settings, then the 32 kernel rows. Row 2 scales its second value by the aspect
    // so that the radius is equal on screen: at 1920 x 1080 it is 0.36 and 0.64.
    float constants[36][4] = {{0.125f, 0.125f, 1254.1245f, 0},
                              {1, 1, 0, 0},
                              {0.36f, 0.36f * float(W) / float(H), 0, 0},
                              {-0.0625f, 1, -25.0f / 36.0f, 1}};
    std::copy(&g_kernel[0][0], &g_kernel[0][0] + kKernelSize * 4, &constants[4][0]);

    PushInto(r, position);
    d->SetShaderKey(aoEffect, aoTechniques[TechPosFromZ], 0, 0);
    VS(0, quarterTexel, 1);
    VS(1, viewRays, 1);
    BindGBufferNormalPosition(0);
    Z3D_DrawScreenQuad();
    Pop(r);

    PushInto(r, a);
    VS(0, quarterTexel, 1);
    VS(1, viewRays, 1);
    PS(0, constants[0], 36);
    BindGBufferPosition(0);
    r->BindTexture(1, position, 0);
    d->SetShaderKey(aoEffect, aoTechniques[TechOcclusion16], 0, 0);
    Z3D_DrawScreenQuad();
    r->SetBlendState(5);
    // The second draw puts kernel entries 16 to 31 into the rows where the first had 0 to 15, and
    // blend state 5 combines it with what the first one left.
    std::copy(&g_kernel[16][0], &g_kernel[16][0] + 16 * 4, &constants[4][0]);
    PS(0, constants[0], 36);
    Z3D_DrawScreenQuad();
    r->SetBlendState(0);
    Pop(r);

    d->SetShaderKey(aoEffect, aoTechniques[TechOcclBlur], 0, 0);
    r->BindTexture(1, position, 1);
    const float blur[4] = {0.1f, 10, 0, 0};
    PS(0, blur, 1);
    float s = 1.5f;
    for (int pass = 0; pass < 2; ++pass) {
        PushInto(r, b);
        r->BindTexture(0, a, 1);
        // The sampling step doubles per pass, 1.5 texels and then 3, so two passes reach further
        // for the same number of samples.
        const float step[4] = {s / float(w), s / float(h), 0.5f / float(w), 0.5f / float(h)};
        VS(0, step, 1);
        d->SetShaderKey(aoEffect, aoTechniques[TechOcclBlur], 0, 0);
        Z3D_DrawScreenQuad();
        Pop(r);
        // After each swap a holds the newest image, which the edge pass and the final draws rely
        // on.
        std::swap(a, b);
        s *= 2;
    }

    // The edge image goes to b, leaving the blurred occlusion in a untouched: both are needed for
    // the full-size step.
    PushInto(r, b);
    r->BindTexture(0, a, 0);
    const float edge[4] = {1.0f / float(w), 1.0f / float(h), 0.5f / float(w), 0.5f / float(h)};
    VS(0, edge, 1);
    d->SetShaderKey(aoEffect, aoTechniques[TechOcclEdge], 0, 0);
    Z3D_DrawScreenQuad();
    Pop(r);

    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, aoResult, 0, 0);
    for (uint32_t i = 1; i < 4; ++i) c->SetColorTarget(i, nullptr, 0, 0);
    // Unlike the quarter-size passes this one keeps the scene depth bound, as the three draws
    // below work with depth-stencil states 4, 6 and 8. The first copies a over the target, the
    // second lays the edge image b into it, and the third draws a again with the blur.
    c->SetDepthTarget(sceneDepthTarget);
    c->SetViewport(0, 0, int32_t(W), int32_t(H), 0.0f, 1.0f);
    r->ApplyRenderContext();
    r->SetDepthStencilState(0, 4);
    d->SetShaderKey(aoEffect, aoTechniques[TechOcclCopy], 0, 0);
    r->BindTexture(0, a, 1);
    Z3D_DrawScreenQuad();
    d->SetShaderKey(aoEffect, aoTechniques[TechOcclStencil], 0, 0);
    r->SetDepthStencilState(0, 6);
    r->SetBlendState(20);
    r->BindTexture(0, b, 1);
    Z3D_DrawScreenQuad();
    r->SetBlendState(0);
    // The step is 0.75 of a quarter-size texel, as the source is small, while the half-texel
    // offset belongs to the full-size target.
    const float full[4] = {0.75f / float(w), 0.75f / float(h), 0.5f / float(W), 0.5f / float(H)};
    VS(0, full, 1);
    r->SetDepthStencilState(0, 8);
    d->SetShaderKey(aoEffect, aoTechniques[TechOcclBlur], 0, 0);
    BindGBufferPosition(0);
    r->BindTexture(0, a, 1);
    Z3D_DrawScreenQuad();
    Pop(r);

    r->SetDepthStencilState(0, 0);
    giveBack();
}

void Z3D_DeferredRenderer::ApplyAmbientOcclusion() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    r->SetDepthStencilState(0, 0);
    float c[2][4];
    MTH_UnpackColor(r->ambientColor, c[0]);
    // The two values add up to 1, so they can weigh occluded against plain light: 0.7 is passed as
    // 0.7 and 0.3.
    c[1][0] = ambientOcclusionValue;
    c[1][1] = 1.0f - ambientOcclusionValue;
    c[1][2] = c[1][3] = 0.0f;
    PS(0, c[0], 2);
    d->SetShaderKey(aoEffect, aoTechniques[TechAmbientApply], 0, 0);
    r->BindTexture(0, aoResult, 0);
    r->SetBlendState(11);
    Z3D_DrawScreenQuad();
    // Handed back as soon as it is used, so each frame has to run ComputeAmbientOcclusion before
    // this.
    GiveBack(&aoResult);
    r->ResetDrawState(5, 0, 0);
}
