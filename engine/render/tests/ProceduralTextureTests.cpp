/*
 * Checks procedural texture generation on the CPU: value noise, the noise fill built on it, photos
 * drawn from a store singly or as a grid, and the JPEG decoding the photos rely on. Pixel tests
 * draw into plain vectors, so no GPU device is needed. Photos take a round trip: a solid colour is
 * encoded, put into the store by id, then decoded and scaled by the draw. Colours that went
 * through JPEG are compared with a tolerance, noise and cleared or border pixels exactly. The
 * photo tests share a fixture whose store is rebuilt for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/CheckedHandle.h"
#include "core/Image.h"
#include "core/math/Color.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/PhotoStore.h"
#include "render/materials/ProceduralTextures.h"

namespace {

TEST(ValueNoise, TheHashAndTheCornersBlendAsTheFormulaSays) {
    // 1 - ((m (m m 15731 + 789221) - 771171059) & 0x7FFFFFFF) / 2^30 in
    // wrapping 32-bit arithmetic, m = n ^ (n << 13).
    struct Case {
        int32_t n;
        float h;
    };
    // For n = 0 only the constant is left: -771171059 masked to 31 bits is 1376312589, over 2^30
    // that is 1.28179098, and 1 minus it gives -0.28179098. The -5 case covers a negative input.
    for (const Case& c : {Case{0, -0.28179098f}, Case{1, -0.22637305f}, Case{8997587, 0.22587282f},
                          Case{-5, -0.07692848f}})
        EXPECT_NEAR(Z3D_NoiseHash(c.n), c.h, 1e-6f) << c.n;
    // On a lattice point the corner itself; halfway the mean of two.
    EXPECT_NEAR(Z3D_ValueNoise(0, 0, 0), Z3D_NoiseHash(0), 1e-6f);
    EXPECT_NEAR(Z3D_ValueNoise(0.5f, 0, 0), 0.5f * (Z3D_NoiseHash(0) + Z3D_NoiseHash(1)), 1e-6f);
    // A step of 1 in the second argument moves the hash input by 8997587, while the third argument
    // is added as it is.
    EXPECT_NEAR(Z3D_ValueNoise(0, 1, 3), Z3D_NoiseHash(3 + 8997587), 1e-6f);
}

TEST(PerlinNoise, PixelsBlendTheirSumAndNormaliseOverTheImage) {
    Z3D_PerlinNoiseGenerator g;
    g.octaves = 0;  // one octave
    g.frequency = 0.25f;
    g.seed = 11;
    std::vector<uint32_t> px(16 * 8);
    g.Fill(px.data(), 16, 8, 16);
    // Fill treats 0 octaves as one but Sum takes the count literally, so the expected colours need
    // a copy with octaves set to 1.
    Z3D_PerlinNoiseGenerator one = g;
    one.octaves = 1;
    for (uint32_t y = 0; y < 8; y += 3)
        for (uint32_t x = 0; x < 16; x += 5)
            EXPECT_EQ(px[y * 16 + x], mth::MTH_BlendColor(g.colorLow, g.colorHigh, one.Sum(float(x), float(y))));
    EXPECT_EQ(g.Sum(1, 1), 0.0f);  // no octave, no sum

    g.octaves = 4;
    g.noiseFlags = 1;
    // The two colours differ only in the low byte, which therefore reads as the blend factor from
    // 0 to 255. Normalising must bring the smallest sum to exactly 0 and the largest to 255.
    g.colorLow = 0xFF000000u;
    g.colorHigh = 0xFF0000FFu;
    g.Fill(px.data(), 16, 8, 16);
    uint32_t low = 255, high = 0;
    for (uint32_t p : px) {
        low = std::min(low, p & 0xFF);
        high = std::max(high, p & 0xFF);
    }
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 255u);

    // Every sum equal: no spread, the low colour, never a division by 0.
    g.amplitude = 0;
    g.Fill(px.data(), 16, 8, 16);
    for (uint32_t p : px) EXPECT_EQ(p, 0xFF000000u);
}

// A solid-colour JPEG of the size, made with the encoder.
std::vector<uint8_t> SolidJpeg(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    std::vector<uint8_t> out(64 * 1024);
    IMG_JpegParams p;
    p.pixels = rgb.data();
    p.width = w;
    p.height = h;
    p.destination = out.data();
    p.destinationCapacity = uint32_t(out.size());
    p.quality = 95;
    EXPECT_TRUE(IMG_EncodeJpeg(p));
    // The buffer is a generous upper bound; the encoder reports the bytes it really wrote in
    // length.
    out.resize(p.length);
    return out;
}

// Compares the three colour lanes and ignores alpha. The tolerance of 8 absorbs JPEG loss, yet is
// well below the red step of 28 between neighbouring ids, so one photo can't pass for another.
bool Near(uint32_t pixel, uint32_t want) {
    for (int lane = 0; lane < 24; lane += 8)
        if (std::abs(int((pixel >> lane) & 0xFF) - int((want >> lane) & 0xFF)) > 8) return false;
    return true;
}

class PhotoDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        store = PhotoStore_Create(100);
        // Nine photos: red rising with the id, blue with the id's row.
        for (int32_t id = 0; id < 9; ++id) {
            const std::vector<uint8_t> jpeg = SolidJpeg(32, 32, uint8_t(id * 28), 0x40, uint8_t((id / 3) * 100));
            ASSERT_EQ(PhotoStore_Add(store, id, 32, 32, uint32_t(jpeg.size()), jpeg.data()), 1);
        }
    }
    void TearDown() override { PhotoStore_Destroy(store); }
    // Must match the colours encoded in SetUp. Id 7 gives red 196, green 64 and blue 200, so
    // 0xFFC440C8.
    static uint32_t Colour(int32_t id) { return 0xFF000000u | uint32_t(id * 28) << 16 | 0x40u << 8 | uint32_t((id / 3) * 100); }
    PhotoStore* store = nullptr;
};

TEST_F(PhotoDisplay, AGridOfJpegsIsDecodedIntoItsCellsRowsFromTheBottom) {
    Z3D_PhotoDisplayerGenerator g;
    g.display.mosaic = 1;
    // Cells are stored with a fixed stride of 8 whatever the grid's column count, so row 1, column
    // 2 is index 10. The other cells and the 3 by 3 size come from the generator's defaults.
    g.display.cells[1 * 8 + 2] = 42;  // no such photo: the cell stays cleared
    std::vector<uint32_t> px(96 * 96, 0x12345678u);
    g.Draw(store, px.data(), 96, 96, 96);
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 3; ++col) {
            // Samples cell centres. Grid row 0 lies at the bottom of the image: its centre is y =
            // 80, that of row 2 is y = 16.
            const uint32_t x = col * 32 + 16, y = 96 - (row * 32 + 16);
            const uint32_t want = row == 1 && col == 2 ? 0 : Colour(int32_t(row * 3 + col));
            EXPECT_TRUE(Near(px[y * 96 + x], want)) << row << "," << col << " " << std::hex << px[y * 96 + x];
        }
    // A grid size past 8 (script data) is held to 8; the border frames it.
    g.display.mosaicColumns = 200;
    // Zero rows count as one. With 8 columns a cell is 12 pixels wide, so x = 6 and x = 18 are the
    // centres of the first two.
    g.display.mosaicRows = 0;
    g.display.border = 1;
    g.display.borderWidth = 3;
    g.display.borderColour = 0xFF00FF00u;
    g.Draw(store, px.data(), 96, 96, 96);
    EXPECT_TRUE(Near(px[48 * 96 + 6], Colour(0)));   // the first of eight columns, one row
    EXPECT_TRUE(Near(px[48 * 96 + 18], Colour(1)));
    EXPECT_EQ(px[48 * 96 + 2], 0xFF00FF00u);
    EXPECT_EQ(px[95 * 96 + 50], 0xFF00FF00u);
    // The border of 3 covers y = 93 to 95, so y = 92 is the first line inside it.
    EXPECT_TRUE(Near(px[92 * 96 + 6], Colour(0)));
}

// The cells are drawn on several threads: each one still holds exactly
// what its photo drawn alone at the cell's size gives, uneven sizes too.
TEST_F(PhotoDisplay, EachCellOfAMosaicHoldsExactlyItsPhotoDrawnAlone) {
    constexpr uint32_t kW = 101, kH = 70, kColumns = 4, kRows = 3;
    Z3D_PhotoDisplayerGenerator g;
    g.display.mosaic = 1;
    g.display.mosaicColumns = kColumns;
    g.display.mosaicRows = kRows;
    // Id 9 isn't in the store, so row 2, column 1 also compares a cleared cell; the last two cells
    // repeat ids 0 and 1.
    for (uint32_t i = 0; i < kColumns * kRows; ++i) g.display.cells[(i / kColumns) * 8 + i % kColumns] = int32_t(i % 10);
    std::vector<uint32_t> px(kW * kH, 0x12345678u);
    g.Draw(store, px.data(), kW, kH, kW);
    const uint32_t cw = kW / kColumns, ch = kH / kRows;
    for (uint32_t row = 0; row < kRows; ++row)
        for (uint32_t col = 0; col < kColumns; ++col) {
            // The last column and row take up the remainder: cells are 25 by 23, but the last
            // column is 26 wide and the last row 24 high.
            const uint32_t x0 = col * cw, w = col + 1 == kColumns ? kW - x0 : cw;
            const uint32_t yBottom = kH - row * ch, yTop = row + 1 == kRows ? 0 : yBottom - ch;
            const uint32_t h = yBottom - yTop;
            Z3D_PhotoDisplayerGenerator alone;
            alone.display.shownId = g.display.cells[row * 8 + col];
            // A different filler from the mosaic's, so a pixel left unwritten by both draws shows
            // up as a difference.
            std::vector<uint32_t> want(size_t(w) * h, 0x9ABCDEF0u);
            alone.Draw(store, want.data(), w, h, w);
            uint32_t differ = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) differ += px[(yTop + y) * kW + x0 + x] != want[y * w + x];
            EXPECT_EQ(differ, 0u) << row << "," << col;
        }
}

TEST_F(PhotoDisplay, OnePhotoFillsTheTextureAndAMissingOrDamagedOneClearsIt) {
    Z3D_PhotoDisplayerGenerator g;
    g.display.shownId = 7;
    std::vector<uint32_t> px(40 * 24, 0x12345678u);
    g.Draw(store, px.data(), 40, 24, 40);
    EXPECT_TRUE(Near(px[0], Colour(7)));
    EXPECT_TRUE(Near(px[23 * 40 + 39], Colour(7)));
    // Starts like a JPEG but holds no image. The store accepts it, so the damage only comes to
    // light when the photo is drawn.
    const uint8_t broken[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
    ASSERT_EQ(PhotoStore_Add(store, 50, 8, 8, sizeof broken, broken), 1);
    for (int16_t id : {int16_t(50), int16_t(60)}) {
        g.display.shownId = id;
        g.Draw(store, px.data(), 40, 24, 40);
        EXPECT_EQ(px[12 * 40 + 20], 0u) << id;
    }
}

TEST_F(PhotoDisplay, ARefreshOrANewIdRedrawsAndOtherFramesLetTheLastCaptureGo) {
    Z3D_Texture texture;  // no GPU texture: nothing drawn, the state still moves
    Z3D_PhotoDisplayerGenerator g;
    g.texture = &texture;
    // Render reaches the store through this handle, which is released at the end of the test,
    // before TearDown destroys the store.
    g.display.data = HDL_Register(HDL_Kind::PhotoStore, store, uint32_t(sizeof(PhotoStore)));
    g.display.contentDirty = 0;
    // Equal ids and no dirty flag leave nothing to redraw; such an idle frame resets lastTakenId
    // to -1.
    g.display.shownId = g.display.requestedId = 3;
    store->lastTakenId = 4;
    g.Render();
    EXPECT_EQ(store->lastTakenId, -1);
    EXPECT_EQ(g.display.contentDirty, 0u);
    g.display.requestedId = 6;
    g.Render();
    EXPECT_EQ(g.display.shownId, 6);
    EXPECT_EQ(g.display.contentDirty, 0u);
    store->lastTakenId = 4;
    // The request is used up by one Render.
    g.refreshRequest = 1;
    g.Render();
    EXPECT_EQ(g.refreshRequest, 0u);
    EXPECT_EQ(store->lastTakenId, 4);  // a refresh leaves the capture
    Z3D_PhotoDisplayerGenerator::s_suspended = true;
    g.display.requestedId = 2;
    g.Render();
    EXPECT_EQ(g.display.shownId, 6);  // frames being captured: nothing moves
    // The flag is static and would outlive this test, holding up every later Render. The checks
    // before it are EXPECTs, so a failure still reaches this reset.
    Z3D_PhotoDisplayerGenerator::s_suspended = false;
    HDL_Release(g.display.data);
}

TEST(JpegDecode, DecodedPixelsMatchTheEncodedSizeAndDamagedDataIsRefused) {
    const std::vector<uint8_t> jpeg = SolidJpeg(20, 12, 200, 100, 50);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(IMG_DecodeJpegFromMemory(jpeg.data(), uint32_t(jpeg.size()), px, w, h));
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 12u);
    ASSERT_EQ(px.size(), 240u);
    EXPECT_TRUE(Near(px[5 * 20 + 7], 0xFFC86432u));
    // Near skips alpha, so opacity is checked on its own.
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    // Only the first 40 bytes are passed. A failed decode must also empty px, which still holds
    // the 240 pixels from before.
    EXPECT_FALSE(IMG_DecodeJpegFromMemory(jpeg.data(), 40, px, w, h));
    EXPECT_TRUE(px.empty());
    EXPECT_FALSE(IMG_DecodeJpegFromMemory(nullptr, 0, px, w, h));
}

}  // namespace
