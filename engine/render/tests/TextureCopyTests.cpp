/*
 * Moves known texels between pictures, render targets, plain textures, geometry buffers and the
 * back buffer, and compares what arrives with the values Texel computes. RampTarget fills its
 * target through CopyTexture, so the tests that start from a target depend on that path as well as
 * on the one they name. Buffers are prefilled with a marker or a counting pattern where a test
 * must show that bytes were left alone. Captures run in two steps, a request and then a present
 * that calls KeepCapture, which leaves its result in globals. The capture state is global too and
 * is reset after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "core/Allocator.h"
#include "render/device/Capture.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Renderer.h"

namespace {

using devicekit::RendererDeviceTest;

// Row y, column x of a w-wide picture: a value no other texel has.
uint32_t Texel(uint32_t x, uint32_t y) { return 0xFF000000u | y << 16 | x << 8 | (x * 7 + y * 13); }

// Row by row without padding, so texel (x, y) sits at y * w + x; whole pictures can be compared
// with one vector comparison.
std::vector<uint32_t> Ramp(uint32_t w, uint32_t h) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = Texel(x, y);
    return p;
}

class TextureCopyTest : public RendererDeviceTest {
protected:
    void TearDown() override {
        // The capture state outlives the fixture. A test that stops between its request and the
        // present would leave the request pending, and the next test's request would be refused.
        Z3D_GetCaptureState().pending = nullptr;
        RendererDeviceTest::TearDown();
    }
    // A render target holding the ramp (drawn by a copy from a picture).
    Z3D_Texture* RampTarget(uint16_t w, uint16_t h) {
        Z3D_Texture* picture = Wrap(Picture(w, h, Ramp(w, h)), 0);
        // The target is wrapped with 0x40000, the same value the capture test puts in the flags of
        // its back buffer texture; pictures and plain textures are wrapped with 0.
        Z3D_Texture* target = Wrap(Target(w, h), 0x40000);
        r->CopyTexture(picture, target, w, 0, h, 0);
        return target;
    }
    // A plain texture of the format code whose level 0 holds the bytes 0, 1, 2, ...
    // (rows of blocks for DXT1, code 9).
    static Z3D_GpuTexture* Counting(uint16_t w, uint16_t h, uint32_t code) {
        // May return null when creation fails, so callers assert on the result before wrapping it.
        Z3D_GpuTexture* t = Plain(w, h, code);
        Z3D_LockRecord lock;
        if (t && t->Lock(lock)) {
            // A block covers four texel rows and a partial block still takes a whole row: h = 8
            // gives 11 / 4 = 2.
            const uint32_t rows = code == 9 ? (h + 3) / 4u : h;
            // The count runs on through the whole row pitch and wraps at 256, so the first byte of
            // row n is n * rowPitch modulo 256.
            for (uint32_t i = 0; i < rows * lock.rowPitch; ++i) static_cast<uint8_t*>(lock.data)[i] = uint8_t(i);
            t->Unlock(lock);
        }
        return t;
    }
};

TEST_F(TextureCopyTest, ReadTextureCopiesRowsTopDownOrFlipped) {
    struct Case {
        const char* what;
        bool target;
        bool flip;
    } cases[] = {{"picture", false, false}, {"picture flipped", false, true},
                 {"target", true, false}, {"target flipped", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_Texture* t = c.target ? RampTarget(6, 4) : Wrap(Picture(6, 4, Ramp(6, 4)), 0);
        // A destination wider than a row, to see the pitch kept.
        std::vector<uint32_t> out(8 * 4, 0xDEADBEEFu);
        // The pitch is given in bytes: 32 per destination row, of which six texels fill 24.
        ASSERT_TRUE(r->ReadTexture(t, out.data(), 8 * 4, 6, 4, 0, 0, c.flip));
        for (uint32_t y = 0; y < 4; ++y) {
            // Flipped, destination row 0 holds source row 3 and row 3 holds row 0.
            const uint32_t from = c.flip ? 3 - y : y;
            for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(out[y * 8 + x], Texel(x, from)) << x << "," << y;
            // Column 6 is the first texel past the copied row; the marker there shows that the gap
            // up to the pitch is not filled.
            EXPECT_EQ(out[y * 8 + 6], 0xDEADBEEFu);
        }
    }
}

TEST_F(TextureCopyTest, ReadTextureStaysInsideTheLevelAndNeedsAGpuTexture) {
    Z3D_Texture* t = RampTarget(8, 8);
    // Asked for more than the texture has: 8 x 8 is read, nothing beyond.
    std::vector<uint32_t> out(16 * 16, 0xDEADBEEFu);
    ASSERT_TRUE(r->ReadTexture(t, out.data(), 16 * 4, 16, 16, 0, 0, false));
    // Texel (7, 7) is the last one the level has. The next two checks look just below the copied
    // area, at row 8, and just right of it, at column 8 of row 0.
    EXPECT_EQ(out[7 * 16 + 7], Texel(7, 7));
    EXPECT_EQ(out[8 * 16], 0xDEADBEEFu);
    EXPECT_EQ(out[8], 0xDEADBEEFu);
    // A texture without GPU texture reads nothing.
    Z3D_Texture empty;
    // The call reports failure instead of succeeding with nothing copied.
    EXPECT_FALSE(r->ReadTexture(&empty, out.data(), 64, 4, 4, 0, 0, false));
}

TEST_F(TextureCopyTest, CopyToAPlainTextureReadsTheSourcesFirstLevelIntoTheGivenLevel) {
    Z3D_Texture* source = RampTarget(8, 8);
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = d.height = 8;
    d.format = Z3D_TextureDesc::Pack(2, 1, 1, 0);
    Z3D_Texture* destination = Wrap(Z3D_CreateGpuTexture(d), 0);
    // The last argument picks the destination level; level 1 of an 8 x 8 texture is 4 x 4. The
    // source's top left 4 x 4 texels are expected there unchanged, not a scaled-down picture.
    r->CopyTexture(source, destination, 4, 0, 4, 1);
    std::vector<uint32_t> level1(16, 0);
    ASSERT_TRUE(r->ReadTexture(destination, level1.data(), 16, 4, 4, 0, 1, false));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(level1[y * 4 + x], Texel(x, y)) << x << "," << y;
}

TEST_F(TextureCopyTest, ABlockCompressedLevelIsReadAsItsRowsOfBlocks) {
    // 8 x 8 texels of DXT1: two rows of two 8-byte blocks.
    Z3D_GpuTexture* gpu = Counting(8, 8, 9);
    ASSERT_NE(gpu, nullptr);
    Z3D_Texture* t = Wrap(gpu, 0);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        // Room for eight rows although only two are due, so a reader that went by texel rows would
        // overwrite the marker in rows 2 to 7. The pitch of 20 leaves 4 bytes after each 16-byte
        // row of blocks.
        std::vector<uint8_t> out(8 * 20, 0xAA);
        ASSERT_TRUE(r->ReadTexture(t, out.data(), 20, 8, 8, 0, 0, flip));
        for (uint32_t row = 0; row < 2; ++row) {
            // Flipping swaps whole rows of blocks and leaves the bytes inside each block as they
            // are: flipped, row 0 starts with 16.
            const uint32_t from = flip ? 1 - row : row;
            for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(out[row * 20 + i], from * 16 + i) << row << "," << i;
            for (uint32_t i = 16; i < 20; ++i) EXPECT_EQ(out[row * 20 + i], 0xAA);
        }
        for (size_t i = 2 * 20; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << "row " << i / 20 << " written";
    }
}

TEST_F(TextureCopyTest, ACopyToAPlainTextureWritesOnlyInsideTheDestinationsLevel) {
    Z3D_Texture* source = RampTarget(8, 8);
    struct Case {
        const char* what;
        uint16_t size;
        uint32_t code;
        bool copied;
    } cases[] = {
        {"a smaller level: cut to it", 4, 0, true},
        {"another format: nothing copied", 8, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counting bytes are what must still be there when the copy is turned down.
        Z3D_GpuTexture* gpu = Counting(c.size, c.size, c.code);
        ASSERT_NE(gpu, nullptr);
        Z3D_Texture* destination = Wrap(gpu, 0);
        r->CopyTexture(source, destination, 8, 0, 8, 0);
        Z3D_LockRecord lock;
        lock.flags = 1;
        ASSERT_TRUE(gpu->Lock(lock));
        const auto* bytes = static_cast<const uint8_t*>(lock.data);
        if (c.copied) {
            for (uint32_t y = 0; y < c.size; ++y)
                for (uint32_t x = 0; x < c.size; ++x) {
                    uint32_t texel = 0;
                    // Rows are found through rowPitch, as a locked row may be longer than its
                    // texels.
                    std::memcpy(&texel, bytes + y * lock.rowPitch + x * 4, 4);
                    EXPECT_EQ(texel, Texel(x, y)) << x << "," << y;
                }
        } else {
            // Two row pitches are the whole 8 x 8 DXT1 level, so a partial write anywhere in it
            // would show.
            for (uint32_t i = 0; i < 2 * lock.rowPitch; ++i) ASSERT_EQ(bytes[i], uint8_t(i)) << i;
        }
        gpu->Unlock(lock);
    }
}

TEST_F(TextureCopyTest, CopyIntoATargetDrawsTheSourceTexelForTexel) {
    Z3D_Texture* target = RampTarget(16, 8);
    const std::vector<uint32_t> pixels = Pixels(static_cast<Z3D_GpuTexture*>(target->gpuTexture));
    EXPECT_EQ(pixels, Ramp(16, 8));
    // The copy is done by drawing; a depth of 0 means it left no render context on the stack.
    EXPECT_EQ(r->RenderContextDepth(), 0u);
}

TEST_F(TextureCopyTest, TextureTexelsBecomeGeometry) {
    Z3D_Texture* t = RampTarget(4, 4);
    // 40 bytes is less than the 64 of a 4 x 4 texture, so the copy has to stop inside row 2: the
    // last texel, i = 9, is column 1 of row 2.
    Z3D_GeometryBuffer* g = Z3D_CreateGeometryBuffer(40, "test/texels", false);
    ASSERT_TRUE(r->CopyTextureToGeometry(t, g));
    void* data = nullptr;
    ASSERT_TRUE(g->Lock(&data, false));
    std::vector<uint32_t> got(10);
    std::memcpy(got.data(), data, 40);
    g->UnlockIfLocked();
    // Cut to the handle's 40 bytes: ten texels, row by row.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(got[i], Texel(i % 4, i / 4)) << i;
    Z3D_GeometryBuffer::Destroy(g);
}

// KeepCapture receives nothing but the pixels, so its results have to go into globals.
std::vector<uint8_t> g_captured;
int g_calls = 0;
void KeepCapture(uint8_t* pixels) {
    ++g_calls;
    const Z3D_CaptureState& c = Z3D_GetCaptureState();
    // The pixels are copied during the call, with the size taken from the capture state. Null
    // pixels give an empty range and leave g_captured empty.
    g_captured.assign(pixels, pixels ? pixels + c.bufferSize : pixels);
}

TEST_F(TextureCopyTest, ACaptureAtPresentHoldsTheFramesPixels) {
    // The whole back buffer is the view; a frame of distinct pixels drawn by
    // copying a ramp texture onto it.
    r->SetViewportRect(0.0f, 0.0f, 1.0f, 1.0f);
    // The expected rectangles are computed from this one, so it is used after the viewport has
    // been set. It holds x, y, width and height.
    const int32_t* view = r->screenFit.viewRect;
    Z3D_Texture* ramp = Wrap(Picture(kWidth, kHeight, Ramp(kWidth, kHeight)), 0);
    Z3D_Texture back;
    back.AttachGpuTexture(BackBuffer());
    back.flags = 0x40000;
    r->CopyTexture(ramp, &back, kWidth, 0, kHeight, 0);
    // Taken before any present, as the reference for all the cases; each case needs the same frame
    // in the back buffer again.
    const std::vector<uint32_t> frame = Pixels(BackBuffer());
    struct Case {
        int32_t x, y, w, h;
        int32_t wantX, wantY, wantW, wantH;
    } cases[] = {
        // Centred in the view.
        {-1, -1, 20, 10, view[0] + view[2] / 2 - 10, view[1] + view[3] / 2 - 5, 20, 10},
        // Wider than the view: cut to it.
        {-1, 0, 1000, 4, view[0], view[1], view[2], 4},
        // Passing the right edge: cut there.
        {view[0] + view[2] - 3, view[1] + 2, 8, 3, view[0] + view[2] - 3, view[1] + 2, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        g_calls = 0;
        ASSERT_TRUE(r->RequestCapture(c.x, c.y, c.w, c.h, nullptr, &KeepCapture));
        // Refused while the first request is pending. Neither request calls back by itself; that
        // waits for Present.
        EXPECT_FALSE(r->RequestCapture(0, 0, 4, 4, nullptr, &KeepCapture));  // one at a time
        EXPECT_EQ(g_calls, 0);
        ASSERT_TRUE(r->Present());
        ASSERT_EQ(g_calls, 1);
        const Z3D_CaptureState& s = Z3D_GetCaptureState();
        EXPECT_EQ(s.pending, nullptr);
        EXPECT_EQ(s.x, c.wantX);
        EXPECT_EQ(s.y, c.wantY);
        ASSERT_EQ(s.width, c.wantW);
        ASSERT_EQ(s.height, c.wantH);
        // The captured rows are packed without padding, four bytes per pixel.
        ASSERT_EQ(g_captured.size(), size_t(c.wantW) * size_t(c.wantH) * 4);
        for (int32_t y = 0; y < c.wantH; ++y)
            for (int32_t x = 0; x < c.wantW; ++x) {
                uint32_t p = 0;
                std::memcpy(&p, &g_captured[(size_t(y) * c.wantW + x) * 4], 4);
                // The top byte is masked off, so only the lower three bytes of each pixel have to
                // match.
                ASSERT_EQ(p & 0xFFFFFFu, frame[size_t(c.wantY + y) * kWidth + c.wantX + x] & 0xFFFFFFu)
                    << x << "," << y;
            }
        // The next present has nothing to serve.
        ASSERT_TRUE(r->Present());
        EXPECT_EQ(g_calls, 1);
        // The present swapped: the frame is drawn again for the next case.
        r->CopyTexture(ramp, &back, kWidth, 0, kHeight, 0);
    }
}

}  // namespace
