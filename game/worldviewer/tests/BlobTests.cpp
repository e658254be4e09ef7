#include <gtest/gtest.h>

#include <cstring>

#include "LandscapeKit.h"
#include "render/DeferredRenderer.h"
#include "render/GpuResource.h"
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

}  // namespace
