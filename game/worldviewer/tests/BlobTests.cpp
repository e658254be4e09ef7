#include <gtest/gtest.h>

#include <cstring>

#include "LandscapeKit.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/GpuResource.h"
#include "worldviewer/Particles.h"

namespace {

using viewertest::LandscapeTest;

// A blob list whose drawer fills the current target white and counts its calls.
struct FakeBlobs {
    int draws = 0;
    bool anything = true;
    void Install(Z3D_BlobList& list, uint32_t count) {
        list.count = count;
        list.user = this;
        list.wouldDraw = [](void* u) { return static_cast<FakeBlobs*>(u)->anything; };
        list.draw = [](void* u) {
            ++static_cast<FakeBlobs*>(u)->draws;
            const uint32_t white[4] = {0xFFFFFFFFu, 0, 0, 0};
            g_Z3DDevice->Clear(1, white, 1.0f, 0);
        };
    }
};

class BlobTest : public LandscapeTest {
protected:
    void TearDown() override {
        if (Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer) d->lavaBlobs = d->softGroundBlobs = Z3D_BlobList{};
        LandscapeTest::TearDown();
    }
    // Every texel with `mask`'s bits set.
    static bool All(const std::vector<uint32_t>& px, uint32_t mask) {
        for (uint32_t c : px)
            if ((c & mask) != mask) return false;
        return !px.empty();
    }
};

// The lava step: the list drawn into "engine/LavaBlob#1", blurred twice
// through #2, the presence bit 1 set; an empty list or a drawer with
// nothing to draw leaves the bit clear and takes no target.
TEST_F(BlobTest, TheLavaStepDrawsAndBlursTheListIntoTheKeptTarget) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    WorldViewerState& s = viewer->State();
    FakeBlobs blobs;
    for (auto [count, anything] : {std::pair{0u, true}, std::pair{3u, false}}) {
        blobs.anything = anything;
        blobs.Install(deferred->lavaBlobs, count);
        s.blobPresence = 0;
        viewer->particles.RenderLavaBlobs(s, 32, 16);
        EXPECT_EQ(s.blobPresence, 0u);
        EXPECT_EQ(s.lavaBlob, nullptr);
        EXPECT_EQ(blobs.draws, 0);
    }
    blobs.anything = true;
    blobs.Install(deferred->lavaBlobs, 3);
    viewer->particles.RenderLavaBlobs(s, 32, 16);
    EXPECT_EQ(s.blobPresence, 2u);
    EXPECT_EQ(blobs.draws, 1);
    EXPECT_EQ(viewer->particles.blurPasses, 2u);
    ASSERT_NE(s.lavaBlob, nullptr);
    EXPECT_EQ(s.lavaBlob->width, 32u);
    EXPECT_TRUE(All(Pixels(Z3D_GpuOf(s.lavaBlob)), 0xFFFFFFFFu)) << "the blur keeps a full cover";
    Z3D_Texture* kept = s.lavaBlob;
    viewer->particles.RenderLavaBlobs(s, 32, 16);
    EXPECT_EQ(s.lavaBlob, kept);
}

// The soft-ground step: six blur passes ending in "engine/SoftBlob#1", the
// Z buffer given back; the blur offsets stay those of the first step's
// size; the composite gives the target back.
TEST_F(BlobTest, TheSoftGroundStepBlursSixTimesAndKeepsItsFirstOffsets) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    WorldViewerState& s = viewer->State();
    FakeBlobs blobs;
    blobs.Install(deferred->softGroundBlobs, 1);
    s.blobPresence = 0;
    WorldViewerParticles& p = viewer->particles;
    p.RenderSoftGroundBlobs(s, 40, 20);
    EXPECT_EQ(s.blobPresence, 4u);
    EXPECT_EQ(p.blurPasses, 6u);
    EXPECT_EQ(s.softBlobDepth, nullptr);
    ASSERT_NE(s.softBlob, nullptr);
    EXPECT_TRUE(All(Pixels(Z3D_GpuOf(s.softBlob)), 0xFF000000u)) << "the cover's weight is 1";
    const float u = 1.0f / 40.0f, v = 1.0f / 20.0f;
    EXPECT_FLOAT_EQ(p.softBlur[3][1][1], -2.9f * v);
    EXPECT_FLOAT_EQ(p.softBlur[5][1][2], 0.666f * u);
    EXPECT_FLOAT_EQ(p.softBlur[4][2][0], 0.6f);
    EXPECT_FLOAT_EQ(p.softBlur[0][2][3], 1.0f);
    float first[6][3][4];
    std::memcpy(first, p.softBlur, sizeof first);
    viewer->RenderSoftGroundComposite();
    EXPECT_EQ(s.softBlob, nullptr) << "the composite gives the target back";
    p.RenderSoftGroundBlobs(s, 64, 32);
    EXPECT_EQ(std::memcmp(first, p.softBlur, sizeof first), 0);
    EXPECT_EQ(s.softBlob->width, 64u);
}

// The simulation's lists become the deferred renderer's at the pre-render:
// each blob is drawn where the simulation puts it, blurred, and nothing
// where no blob stands; without a world the lists are empty.
TEST_F(BlobTest, TheSimulationsBlobsAreDrawnWhereTheyStand) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    WorldViewerState& s = viewer->State();
    viewer->OfferSimulationBlobs(world);
    ASSERT_GT(world->lavaBlobCount, 0u);
    ASSERT_GT(world->softGroundBlobCount, 0u);
    EXPECT_EQ(deferred->lavaBlobs.count, world->lavaBlobCount);
    EXPECT_EQ(deferred->softGroundBlobs.count, world->softGroundBlobCount);
    // The camera rows the blobs are placed by, as the viewer's passes set them.
    float product[16];
    std::memcpy(product, &r->viewProjection.m[0][0], sizeof product);
    WorldViewerSetCameraConstants(s, product);
    constexpr uint32_t kSide = 256;  // a texel a cell
    struct Case {
        const char* what;
        Z3D_Texture** target;
        const MeridanBlob* blob;
    } cases[] = {{"lava", &s.lavaBlob, world->lavaBlobs}, {"soft ground", &s.softBlob, world->softGroundBlobs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.target == &s.lavaBlob) viewer->particles.RenderLavaBlobs(s, kSide, kSide);
        else viewer->particles.RenderSoftGroundBlobs(s, kSide, kSide);
        EXPECT_GT(viewer->particles.BlobsDrawn(), 0u);
        ASSERT_NE(*c.target, nullptr);
        const std::vector<uint32_t> px = Pixels(Z3D_GpuOf(*c.target));
        ASSERT_EQ(px.size(), size_t(kSide) * kSide);
        const auto cover = [&](float x, float y) {
            return px[size_t(kSide - 1 - uint32_t(y)) * kSide + uint32_t(x)] >> 24;
        };
        EXPECT_GT(cover(c.blob->x, c.blob->y), 0x20u);
        EXPECT_EQ(cover(128.0f, 128.0f), 0u) << "the island's middle holds no blob";
    }
    // The composite lays the second lighting colour over the scene by the
    // soft-ground cover: black over white here.
    Z3D_Texture* scene = PushTarget(0xFFFFFFFFu);
    // A step before it left another target bound (as the depth linearising does).
    Z3D_Texture* other = PushTarget(0xFFFFFFFFu);
    r->PopRenderContext();
    viewer->RenderSoftGroundComposite();
    EXPECT_EQ(Pixels(Z3D_GpuOf(other))[0] & 0xFFFFFF, 0xFFFFFFu);
    const std::vector<uint32_t> shown = Pixels(Z3D_GpuOf(scene));
    r->PopRenderContext();
    const MeridanBlob& b = world->softGroundBlobs[0];
    const uint32_t sx = uint32_t(b.x) * kWidth / 256, sy = kHeight - 1 - uint32_t(b.y) * kHeight / 256;
    EXPECT_LT(shown[size_t(sy) * kWidth + sx] & 0xFF, 0xF0u) << std::hex << shown[size_t(sy) * kWidth + sx];
    EXPECT_EQ(shown[size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFF, 0xFFFFFFu);
    viewer->OfferSimulationBlobs(nullptr);
    EXPECT_TRUE(deferred->lavaBlobs.Empty());
    EXPECT_TRUE(deferred->softGroundBlobs.Empty());
}

// The sphere materials' pre-draw step copies the scene at half size, but
// only in a frame with water or lava blobs; the link names the copy.
TEST_F(BlobTest, TheSphereBackgroundCopiesTheSceneOnlyAfterWaterOrLavaBlobs) {
    struct Case {
        uint8_t presence;
        bool copied;
    } cases[] = {{0, false}, {4, false}, {1, true}, {2, true}};
    const Z3D_WorldViewerLink* link = &viewer->Link();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.presence));
        Z3D_Texture* scene = PushTarget(0xFF204080u);
        Z3D_Texture* background = viewer->SphereBackground();
        if (background) {
            r->PushRenderContext()->SetColorTarget(0, background, 0, 0);
            r->ApplyRenderContext();
            const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
            device->Clear(1, black, 1.0f, 0);
            r->PopRenderContext();
            r->ApplyRenderContext();
        }
        viewer->State().blobPresence = c.presence;
        ASSERT_NE(link->captureSphereBackground, nullptr);
        link->captureSphereBackground();
        r->PopRenderContext();
        background = viewer->SphereBackground();
        if (!c.copied) {
            if (background) {
                EXPECT_EQ(Pixels(Z3D_GpuOf(background))[0], 0xFF000000u);
            }
            continue;
        }
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(link->sphereBackground, background);
        EXPECT_EQ(background->width, scene->width / 2);
        const uint32_t colour = Pixels(Z3D_GpuOf(scene))[0];
        EXPECT_TRUE(All(Pixels(Z3D_GpuOf(background)), colour)) << std::hex << Pixels(Z3D_GpuOf(background))[0];
        EXPECT_NE(colour, 0xFF000000u);
    }
}

}  // namespace
