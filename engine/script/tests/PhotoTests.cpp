#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/CheckedHandle.h"
#include "core/Image.h"
#include "render/materials/PhotoStore.h"
#include "render/device/Capture.h"
#include "render/device/Renderer.h"
#include "script/vm/Photo.h"
#include "testing/RendererTestKit.h"

namespace {

// Noise compresses badly: every step down of the quality gives a smaller file.
std::vector<uint8_t> NoisePixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> p(size_t(width) * height * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : p) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return p;
}

uint32_t EncodedSize(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, int32_t quality) {
    IMG_Convert32To24Swap(rgba.data(), rgba.data(), width, height);
    std::vector<uint8_t> out(rgba.size());
    IMG_JpegParams params;
    params.pixels = rgba.data();
    params.width = width;
    params.height = height;
    params.destination = out.data();
    params.destinationCapacity = uint32_t(out.size());
    params.quality = quality;
    EXPECT_TRUE(IMG_EncodeJpeg(params));
    return params.length;
}

class PhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        PHOTO_CreateStore();
        store_ = PHOTO_GetStore();
        store_->rectWidth = 64;
        store_->rectHeight = 48;
        pixels_ = NoisePixels(64, 48);
    }
    void TearDown() override {
        Z3D_GetCaptureState().pending = nullptr;
        PHOTO_DestroyStore();
    }
    // The renderer's turn: the capture completes with the test's pixels.
    void Frame() { Z3D_ServiceCapture(pixels_.data()); }
    PhotoStore* store_ = nullptr;
    std::vector<uint8_t> pixels_;
};

// From the store's quality 90 the steps are 90, 85, ..., 5, 1: the photo is
// the first of them that fits the store's size.
TEST_F(PhotoTest, TheQualityDropsByFiveUntilThePhotoFits) {
    struct Case {
        int32_t id;
        int32_t fitsAt;  // the size allowed is the photo's at this quality
        int32_t takenAt;
    } cases[] = {
        {3, 80, 80},
        {4, 83, 80},  // between two steps: the next step down
        {5, 85, 85},
        {9, 1, 1},  // the last step goes down to one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitsAt);
        const uint32_t allowed = EncodedSize(pixels_, 64, 48, c.fitsAt);
        for (int32_t q = 90; q > c.takenAt; q -= PHOTO_QualityStep) ASSERT_GT(EncodedSize(pixels_, 64, 48, q), allowed) << q;
        const uint32_t taken = EncodedSize(pixels_, 64, 48, c.takenAt);
        ASSERT_LE(taken, allowed);
        store_->quality = 90;
        store_->maxSize = allowed;
        PHOTO_Take(c.id);
        Frame();
        const PhotoRecord* photo = PhotoStore_Find(store_, c.id);
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->bytes.size(), taken);
        EXPECT_EQ(photo->width, 64u);
        EXPECT_EQ(photo->height, 48u);
        EXPECT_EQ(store_->lastTakenId, c.id);
        ASSERT_GE(photo->bytes.size(), 2u);
        EXPECT_EQ(photo->bytes[0], 0xFF);
        EXPECT_EQ(photo->bytes[1], 0xD8);
    }
}

TEST_F(PhotoTest, APhotoThatFitsAtNoQualityAboveTheFloorIsNotTaken) {
    store_->quality = 90;
    store_->maxSize = 16;  // smaller than any JPEG
    PHOTO_Take(4);
    Frame();
    EXPECT_EQ(PhotoStore_Find(store_, 4), nullptr);
    EXPECT_EQ(store_->lastTakenId, -1);
    EXPECT_EQ(Z3D_GetCaptureState().pending, nullptr);
}

TEST_F(PhotoTest, OnlyTheFirstRequestOfAFrameIsTaken) {
    PHOTO_Take(1);
    PHOTO_Take(2);
    Frame();
    EXPECT_NE(PhotoStore_Find(store_, 1), nullptr);
    EXPECT_EQ(PhotoStore_Find(store_, 2), nullptr);
    // The next frame takes requests again.
    PHOTO_Take(2);
    Frame();
    EXPECT_NE(PhotoStore_Find(store_, 2), nullptr);
}

TEST_F(PhotoTest, AnExistingIdIsReplacedAndAnIdBeyondTheStoreIsRefused) {
    store_->quality = 90;
    PHOTO_Take(5);
    Frame();
    const size_t first = PhotoStore_Find(store_, 5)->bytes.size();
    store_->quality = 20;
    PHOTO_Take(5);
    Frame();
    ASSERT_EQ(store_->records.size(), 1u);
    EXPECT_LT(PhotoStore_Find(store_, 5)->bytes.size(), first);

    PHOTO_Take(int32_t(PHOTO_StoreCapacity));
    Frame();
    EXPECT_EQ(store_->records.size(), 1u);
    EXPECT_EQ(store_->lastTakenId, 5);
}

TEST_F(PhotoTest, ACaptureClippedBelowTheMinimumSideIsPaddedNotOverread) {
    // The renderer clipped the rectangle to 8 x 8: its buffer holds only
    // those pixels, the photo still has the minimum sides.
    PHOTO_Take(7);
    Z3D_CaptureState& capture = Z3D_GetCaptureState();
    capture.width = 8;
    capture.height = 8;
    capture.bufferSize = 8 * 8 * 4;
    Frame();
    const PhotoRecord* photo = PhotoStore_Find(store_, 7);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width, 32u);
    EXPECT_EQ(photo->height, 32u);
}

TEST_F(PhotoTest, ACaptureLargerThanItsBufferIsDropped) {
    PHOTO_Take(8);
    // Served as the renderer serves it, with a read-back of fewer bytes than
    // the rectangle needs.
    Z3D_CaptureState& capture = Z3D_GetCaptureState();
    ASSERT_NE(capture.pending, nullptr);
    capture.bufferSize = 16;
    const Z3D_CaptureCallback served = capture.pending;
    capture.pending = nullptr;
    served(pixels_.data());
    EXPECT_EQ(PhotoStore_Find(store_, 8), nullptr);
}

TEST_F(PhotoTest, TheRenderersFrameSubmissionCompletesAPendingCapture) {
    PHOTO_Take(6);
    ASSERT_NE(Z3D_GetCaptureState().pending, nullptr);
    qeltest::ScopedRenderer renderer;
    renderer->SubmitFrame(0, 0);
    EXPECT_EQ(Z3D_GetCaptureState().pending, nullptr);
    const PhotoRecord* photo = PhotoStore_Find(store_, 6);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width, 64u);
    EXPECT_EQ(store_->lastTakenId, 6);
}

TEST(PhotoTexture, MosaicRowsComeBeforeColumnsAreLimitedToEightAndZeroTurnsItOff) {
    struct Case {
        int32_t enable, rows, columns;
        uint32_t mosaic;
        uint16_t wantRows, wantColumns;
    } cases[] = {
        {1, 12, 2, 1, 8, 2}, {1, 3, 20, 1, 3, 8}, {1, 12, 0, 0, 0, 0}, {1, -1, 3, 0, 0, 0}, {0, 4, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PhotoTexture t;
        const int32_t handle = int32_t(HDL_Register(HDL_Kind::PhotoTexture, &t, sizeof t));
        PHOTO_TextureMosaicSet(handle, c.enable, c.rows, c.columns);
        EXPECT_EQ(t.mosaic, c.mosaic);
        if (c.mosaic != 0) {
            EXPECT_EQ(t.mosaicRows, c.wantRows);
            EXPECT_EQ(t.mosaicColumns, c.wantColumns);
        }
    }
    PHOTO_TextureMosaicSet(0, 1, 2, 2);  // no texture: nothing happens
    EXPECT_EQ(HDL_LiveCount(), 0u);      // the textures' handles went with them
}

}  // namespace
