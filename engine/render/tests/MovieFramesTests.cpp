/*
 * Checks how a movie picture gets from its planes to the screen: first the letterbox arithmetic
 * alone, then real draws on a small test display whose back buffer is read back. The fixture fills
 * system-memory planes with one value each, the renderer takes them through SetFrame or
 * SetSinglePlane, and Draw puts its destination textures on the display. The fixture also holds
 * the planes until the end of each test, so they outlive the renderer that was given them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DeviceKit.h"
#include "render/device/MovieFrames.h"

namespace {

// For the first row the frame ratio is 1280 / 544 = 2.353 against 1.778 for the display, so the
// height becomes 720 * 1.778 / 2.353 = 544 and the bars are (720 - 544) / 2 = 88 rows each.
TEST(MovieLetterbox, TheFrameKeepsItsRatioInsideTheDisplay) {
    struct Case {
        uint32_t w, h, W, H;
        float aspect;
        uint16_t y, height;
    } cases[] = {
        {1280, 544, 1280, 720, 16.0f / 9.0f, 88, 544},  // wider than the display: bars
        {640, 480, 1280, 720, 16.0f / 9.0f, 0, 720},    // narrower: fills the height
        {1280, 720, 1280, 720, 16.0f / 9.0f, 0, 720},
    };
    for (const Case& c : cases) {
        const Z3D_Viewport16 v = Z3D_MovieLetterbox(c.w, c.h, c.W, c.H, c.aspect);
        // Only the height shrinks in these cases: x stays 0 and the width stays full, even for the
        // narrower 640 x 480 frame.
        EXPECT_EQ(v.x, 0u);
        EXPECT_EQ(v.width, c.W);
        EXPECT_EQ(v.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.height, c.height) << c.w << "x" << c.h;
    }
}

class MovieFramesTest : public devicekit::DisplayTest {
protected:
    void TearDown() override {
        // The planes go before the base class tears down, while the device they were made on is
        // still there.
        for (Z3D_GpuTexture* t : planes_) t->DropReference();
        DisplayTest::TearDown();
    }
    // A system-memory plane of one byte value (L8) or one ARGB colour.
    Z3D_GpuTexture* Plane(uint16_t w, uint16_t h, uint32_t code, uint32_t value) {
        Z3D_TextureDesc d;
        d.flags = Z3D_TextureDesc::SystemCopy;
        d.width = w;
        d.height = h;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, code);
        Z3D_GpuTexture* t = Z3D_CreateGpuTexture(d);
        Z3D_LockRecord r;
        if (t && t->Lock(r)) {
            for (uint16_t y = 0; y < h; ++y)
                for (uint16_t x = 0; x < w; ++x) {
                    // Rows are found through the pitch the lock returns, which can be larger than
                    // the width times the texel size.
                    auto* row = static_cast<uint8_t*>(r.data) + y * r.rowPitch;
                    if (code == 0) reinterpret_cast<uint32_t*>(row)[x] = value;
                    else row[x] = uint8_t(value);
                }
            t->Unlock(r);
        }
        planes_.push_back(t);
        return t;
    }
    std::vector<Z3D_GpuTexture*> planes_;
};

// Clamps before scaling, because a converted colour can leave 0..1 and would otherwise not fit a
// byte.
uint32_t Channel(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

TEST_F(MovieFramesTest, YCrCbPlanesBecomeRgbInTheLetterboxedViewport) {
    const uint32_t Y = 160, Cr = 200, Cb = 90;
    // Worked in bytes, y is 1.164 * (160 - 16) = 167.6, cr is 72.5 and cb is -37.5. Red comes to
    // 283 and clamps to 255, green to 123 and blue to 92, so the clamp is exercised too.
    const float y = 1.164f * (Y / 255.0f - 16.0f / 255.0f), cr = Cr / 255.0f - 0.5f, cb = Cb / 255.0f - 0.5f;
    const uint32_t want[3] = {Channel(y + 1.596f * cr), Channel(y - 0.813f * cr - 0.391f * cb), Channel(y + 2.018f * cb)};
    Z3D_MovieFrameRenderer movie;
    // 16 x 4 (ratio 4) on the 64 x 32 display (ratio 2): half the height.
    movie.SetFrame(Plane(16, 4, 18, Y), Plane(16, 4, 18, Cr), Plane(16, 4, 18, Cb), nullptr);
    ASSERT_TRUE(movie.HasFrame());
    ASSERT_NE(movie.Destination(2), nullptr);
    // The fourth plane was passed as null, so it has no destination.
    EXPECT_EQ(movie.Destination(3), nullptr);
    movie.Draw(true, false);
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    // The viewport covers rows 8 to 23, so row 16 is its middle. The rows probed further down, 9
    // and 22, lie one inside its edges, and 4 and 28 lie in the bars.
    const uint32_t p = back[16 * kWidth + 32];
    const uint32_t got[3] = {p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
    // The tolerance of 2 leaves room for rounding in the shader and the render target.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(double(got[i]), double(want[i]), 2.0) << i;
    EXPECT_EQ(back[4 * kWidth + 32] & 0xFFFFFF, 0u);   // bar above
    EXPECT_EQ(back[28 * kWidth + 32] & 0xFFFFFF, 0u);  // bar below
    EXPECT_EQ(back[9 * kWidth + 1], p);                // the picture's first rows
    EXPECT_EQ(back[22 * kWidth + 62], p);              // and its last
}

// A frame of several views leaves the main targets cut to the output
// rectangle: a movie drawn after it still fills the whole display.
TEST_F(MovieFramesTest, AMovieFillsTheDisplayThoughTheMainTargetsWereCutToARectangle) {
    Z3D_MovieFrameRenderer movie;
    // 32 x 16 fills the 64 x 32 display.
    movie.SetFrame(Plane(32, 16, 18, 160), Plane(32, 16, 18, 200), Plane(32, 16, 18, 90), nullptr);
    const Z3D_Rect16 middle{16, 8, 32, 16};
    // The rectangle is set both on the device and on the main targets, so the draw has to get past
    // each of them.
    device->SetScissor(true, middle);
    device->MainTargets().SetScissor(middle);
    movie.Draw(true, false);
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    const uint32_t centre = back[16 * kWidth + 32];
    // Without this check an empty back buffer would pass, since its corners equal its centre.
    EXPECT_NE(centre & 0xFFFFFF, 0u);
    // All four points lie outside the rectangle, one pixel in from the display's corners.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{62, 1}, std::pair{1, 30}, std::pair{62, 30}})
        EXPECT_EQ(back[size_t(y) * kWidth + size_t(x)], centre) << x << "," << y;
}

TEST_F(MovieFramesTest, DestinationsAreKeptForTheSameSizeAndMadeAgainForAnother) {
    Z3D_MovieFrameRenderer movie;
    movie.SetSinglePlane(Plane(8, 8, 0, 0xFF336699u));
    Z3D_GpuTexture* first = movie.Destination(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(movie.Destination(1), nullptr);
    movie.SetSinglePlane(Plane(8, 8, 0, 0xFF336699u));
    EXPECT_EQ(movie.Destination(0), first);
    // An RGB plane is copied as it is.
    movie.Draw(true, false);
    EXPECT_EQ(Pixel(BackBuffer(), 32, 16) & 0xFFFFFF, 0x336699u);
    movie.SetSinglePlane(Plane(16, 8, 0, 0xFF336699u));
    ASSERT_NE(movie.Destination(0), nullptr);
    // The width is compared rather than the pointer, because a new texture may be given the
    // address of the old one.
    EXPECT_EQ(movie.Destination(0)->desc.width, 16u);
    movie.ClearFrame();
    EXPECT_FALSE(movie.HasFrame());
    EXPECT_EQ(movie.Destination(0), nullptr);
}

TEST_F(MovieFramesTest, TheBlendStatesReferencesGoWithTheConverter) {
    Z3D_StateCache& states = g_Z3DDevice->States();
    Z3D_BlendState* opaque = states.GetBlendState(Z3D_BlendDesc{});
    // Read after the lookup above, so the count already includes the reference this test holds
    // itself.
    const uint16_t before = opaque->refCount;
    {
        Z3D_MovieFrameRenderer movie;
        EXPECT_EQ(opaque->refCount, before + 1);
    }
    EXPECT_EQ(opaque->refCount, before);
    // Gives back the test's own reference, so the shared state leaves with the count it had.
    --opaque->refCount;
}

}  // namespace
