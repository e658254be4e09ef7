/*
 * Exercises the image routines on small buffers made in the tests: byte conversions and row flips
 * in place, JPEG encoding and decoding, and bilinear resizing. Encoded output is judged by
 * decoding it, once through libjpeg directly and later through the engine's own decoder, with a
 * tolerance because JPEG is lossy. Resizing is held to exact values, first against a table worked
 * by hand and then against a scalar reference built from TapOf, Mix and ReferencePixel. Marker
 * pixels around the destination area show writes that stray outside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "core/Image.h"

namespace {

// Source and destination are the same buffer. Pixel n is read at 4n and written at 3n, so a
// forward walk never overwrites a pixel it has yet to read. The swapping variant also exchanges
// the first and third byte, so 1 2 3 becomes 3 2 1. Just the six packed bytes are compared, as the
// last two of the buffer carry no result.
TEST(Image, ConversionsInPlace) {
    std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> q = p;
    IMG_Convert32To24(p.data(), p.data(), 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    IMG_Convert32To24Swap(q.data(), q.data(), 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
}

// One pixel per row, with the row number in its first byte. Height 3 must turn 0, 1, 2 into 2, 1,
// 0 with the middle row staying put, and height 1 must leave its single row alone.
TEST(Image, FlipRowsOfOddAndEvenHeights) {
    for (uint32_t height : {1u, 2u, 3u}) {
        std::vector<uint8_t> img(size_t(height) * 3);
        for (uint32_t r = 0; r < height; ++r) img[r * 3] = uint8_t(r);
        IMG_FlipRows(img.data(), img.data(), 1, height);
        for (uint32_t r = 0; r < height; ++r) EXPECT_EQ(img[r * 3], uint8_t(height - 1 - r)) << height;
    }
}

// base has to stay the first member: libjpeg hands back a pointer to it through info->err, and
// OnDecodeError casts that pointer to the whole struct to reach jump.
struct DecodeError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping out keeps a decoding error inside the test.
void OnDecodeError(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeError*>(info->err)->jump, 1); }

TEST(Image, EncodedJpegDecodesToTheSameSizeAndColour) {
    const uint32_t w = 40, h = 24;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // A single flat colour survives quantisation almost unchanged, which is what lets the decoded
    // pixel be held to within 6 of each channel.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 40;
        rgb[i + 2] = 10;
    }
    std::vector<uint8_t> out(rgb.size() + 4096);
    IMG_JpegParams params;
    params.pixels = rgb.data();
    params.width = w;
    params.height = h;
    params.destination = out.data();
    params.destinationCapacity = uint32_t(out.size());
    params.quality = 95;
    ASSERT_TRUE(IMG_EncodeJpeg(params));
    ASSERT_GT(params.length, 0u);

    jpeg_decompress_struct info;
    DecodeError err;
    // The error manager must be in place before jpeg_create_decompress, since creation itself can
    // report an error through it.
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = &OnDecodeError;
    // The direct call yields 0 and passes. A decoding error comes back here with 1, so the
    // assertion fails and ends the test.
    ASSERT_EQ(setjmp(err.jump), 0);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, out.data(), params.length);
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&info);
    EXPECT_EQ(info.output_width, w);
    EXPECT_EQ(info.output_height, h);
    std::vector<uint8_t> row(size_t(w) * 3);
    JSAMPROW line = row.data();
    jpeg_read_scanlines(&info, &line, 1);
    EXPECT_NEAR(row[0], 200, 6);
    EXPECT_NEAR(row[1], 40, 6);
    EXPECT_NEAR(row[2], 10, 6);
    // One of the 24 rows has been read. jpeg_finish_decompress would treat the unread rows as an
    // error, so the decompression is aborted before it is destroyed.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);

    // Too small a buffer fails the encoding instead of writing past it.
    params.destinationCapacity = 10;
    // params still carries the length of the successful run, so the checks below also show that a
    // failure resets it to 0.
    EXPECT_FALSE(IMG_EncodeJpeg(params));
    EXPECT_EQ(params.error, 1);
    EXPECT_EQ(params.length, 0u);
}

}  // namespace

// Pixel centres map onto pixel centres, each byte lane on its own, rounded.
TEST(Image, BilinearResizeBlendsTheNearestSourcePixelsByDistance) {
    // The pitch counts pixels, not bytes, and is wider than the widest result in the table, so at
    // least two columns on the right of each row must keep the marker.
    const uint32_t pitch = 6, untouched = 0xDEADBEEFu;
    struct Case {
        const char* what;
        uint32_t sw, sh;
        std::vector<uint32_t> source;
        uint32_t dw, dh;
        // Worked for 2 to 4 columns: output x sits at (x + 0.5) * 2 / 4 - 0.5, which is -0.25,
        // 0.25, 0.75 and 1.25. The outer two clamp to the edge pixels. The inner two take a
        // quarter and three quarters of the second pixel, so its top byte 0xFF gives 63.75,
        // rounded to 0x40, and 191.25, rounded to 0xBF.
        std::vector<uint32_t> expected;
    } cases[] = {
        {"the same size copies", 2, 2, {1, 2, 3, 0xFFFFFFFFu}, 2, 2, {1, 2, 3, 0xFFFFFFFFu}},
        {"twice as wide: a quarter and three quarters between", 2, 1, {0, 0xFFC08040u}, 4, 1,
         {0, 0x40302010u, 0xBF906030u, 0xFFC08040u}},
        {"half as wide: the mean of each pair", 4, 1, {0, 0x02020202u, 0x80808080u, 0x82828282u}, 2, 1,
         {0x01010101u, 0x81818181u}},
        {"three by three: the centre is the mean of all four", 2, 2,
         {0, 0x40404040u, 0x80808080u, 0xC0C0C0C0u}, 3, 3,
         {0, 0x20202020u, 0x40404040u, 0x40404040u, 0x60606060u, 0x80808080u, 0x80808080u, 0xA0A0A0A0u,
          0xC0C0C0C0u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> out(pitch * c.dh, untouched);
        IMG_ResizeBilinear(c.source.data(), c.sw, c.sh, out.data(), c.dw, c.dh, pitch);
        for (uint32_t y = 0; y < c.dh; ++y)
            for (uint32_t x = 0; x < pitch; ++x)
                EXPECT_EQ(out[y * pitch + x], x < c.dw ? c.expected[y * c.dw + x] : untouched)
                    << std::hex << "at " << x << "," << y;
    }
}

namespace {

// A plain transcription of the resampling for one output pixel: its source
// pixels by centre distance, along x then along y, each step rounded per
// byte.
struct Tap {
    uint32_t first, weight;
};
// Maps output index i of n onto m source pixels and gives the lower neighbour and the weight of
// the next one in 256ths. TapOf(1, 4, 2) has f = 0.25, so first is 0 and weight is 64. Positions
// before the first centre clamp to 0, and the last source pixel has no successor, so its weight is
// 0.
Tap TapOf(uint32_t i, uint32_t n, uint32_t m) {
    const float f = std::max(0.0f, (float(i) + 0.5f) * float(m) / float(n) - 0.5f);
    const uint32_t first = std::min(uint32_t(f), m - 1);
    return {first, first + 1 < m ? uint32_t((f - float(first)) * 256.0f + 0.5f) : 0};
}
// w runs from 0 to 256 inclusive, since TapOf can round up to 256. Adding 128 before the shift
// rounds to nearest: bytes 0 and 255 at weight 64 give (16320 + 128) >> 8 = 64. The largest sum is
// 255 * 256 + 128, which still shifts down to 255, so no lane spills into its neighbour.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((a >> shift) & 0xFF) * (256 - w) + ((b >> shift) & 0xFF) * w + 128) >> 8) << shift;
    return out;
}
uint32_t ReferencePixel(const std::vector<uint32_t>& s, uint32_t sw, uint32_t sh, uint32_t x, uint32_t y, uint32_t dw,
                        uint32_t dh) {
    const Tap tx = TapOf(x, dw, sw), ty = TapOf(y, dh, sh);
    // The clamp just keeps the index in range. Where it takes effect the weight is already 0, so
    // the repeated pixel adds nothing.
    const uint32_t x1 = std::min(tx.first + 1, sw - 1), y1 = std::min(ty.first + 1, sh - 1);
    const uint32_t top = Mix(s[ty.first * sw + tx.first], s[ty.first * sw + x1], tx.weight);
    const uint32_t bottom = Mix(s[y1 * sw + tx.first], s[y1 * sw + x1], tx.weight);
    // Both rows are rounded to bytes before this vertical blend. Blending y first, or rounding
    // once at the end, could change a low bit and break the exact comparison.
    return Mix(top, bottom, ty.weight);
}

}  // namespace

// The vector paths (four columns at a time, the last columns, rows streamed
// past the caches into a large destination at any alignment) give exactly
// the plain per-pixel result, and nothing outside the area is written.
TEST(Image, BilinearResizeOfAnySizeMatchesThePerPixelResult) {
    const uint32_t untouched = 0xDEADBEEFu;
    struct Case {
        const char* what;
        // Sizes are in pixels and left shifts the destination within its row. A left of 1 moves
        // the start by four bytes, off a vector boundary, and 600 x 450 pixels take 1080000 bytes,
        // just over a megabyte.
        uint32_t sw, sh, dw, dh, pitch, left;
    } cases[] = {
        {"a mosaic cell: 256 to 341 in a 1024-wide texture", 256, 256, 341, 341, 1024, 341},
        {"larger than a megabyte, one pixel in", 256, 200, 600, 450, 640, 1},
        {"enlarged, columns not a multiple of four", 5, 3, 13, 9, 16, 2},
        {"reduced", 7, 5, 3, 2, 4, 0},
        {"reduced strongly along x", 300, 2, 50, 3, 64, 5},
        {"one source pixel", 1, 1, 9, 4, 9, 0},
        {"one source row", 3, 1, 37, 1, 40, 3},
        {"the same size", 64, 64, 64, 64, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> source(size_t(c.sw) * c.sh);
        // Seeded from the case's own sizes, so a failure repeats on the next run. The generator
        // relies on unsigned wraparound and fills all four byte lanes.
        uint32_t seed = c.sw * 31 + c.dh;
        for (uint32_t& p : source) p = seed = seed * 1664525u + 1013904223u;
        std::vector<uint32_t> out(size_t(c.pitch) * c.dh, untouched);
        IMG_ResizeBilinear(source.data(), c.sw, c.sh, out.data() + c.left, c.dw, c.dh, c.pitch);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < c.dh; ++y)
            for (uint32_t x = 0; x < c.pitch; ++x) {
                const uint32_t got = out[size_t(y) * c.pitch + x];
                const bool inside = x >= c.left && x < c.left + c.dw;
                const uint32_t want =
                    inside ? ReferencePixel(source, c.sw, c.sh, x - c.left, y, c.dw, c.dh) : untouched;
                // The count rises on each mismatch, but just the first three are described, which
                // keeps a broken resize from printing thousands of lines.
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << ": " << std::hex << got
                                  << " for " << want;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

namespace {

// A photo-like picture: smooth gradients with a little grain, encoded.
std::vector<uint8_t> GradientJpeg(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t noise = 7;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // The red ramp stops at 246 so that up to 7 of grain still fits in a byte. Green stays
            // below 255 and blue below 187, so no channel wraps and makes a false edge. The grain
            // comes from bits 16 to 18 because the low bits of such a generator repeat quickly.
            p[0] = uint8_t(x * 247 / w + ((noise >> 16) & 7));
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) * 127 / (w + h) + 60);
        }
    std::vector<uint8_t> out(size_t(w) * h * 3 + 4096);
    IMG_JpegParams params;
    params.pixels = rgb.data();
    params.width = w;
    params.height = h;
    params.destination = out.data();
    params.destinationCapacity = uint32_t(out.size());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(IMG_EncodeJpeg(params));
    out.resize(params.length);
    return out;
}

}  // namespace

// A smaller target is decoded at the largest eighth that still covers it,
// and resampled from there it shows the picture a full decode shows.
TEST(Image, JpegDecodedAtAReducedScaleCoversTheTargetAndKeepsThePicture) {
    struct Case {
        const char* what;
        // Both minimums have to be met. For 250 x 90 an eighth gives 32 x 12, too low for 20 rows,
        // while a quarter gives 62.5 x 22.5, rounded up to 63 x 23. Three eighths of 256 would be
        // 96 and cover 64 x 65, yet that row expects 128, so the scale steps from a quarter
        // straight to a half.
        uint32_t w, h, minWidth, minHeight, expectedWidth, expectedHeight;
    } cases[] = {
        {"no smaller target: the full size", 256, 256, UINT32_MAX, UINT32_MAX, 256, 256},
        {"a quarter covers 60 x 60", 256, 256, 60, 60, 64, 64},
        {"one more row than a quarter gives: a half", 256, 256, 64, 65, 128, 128},
        {"an eighth for a thumbnail", 256, 256, 1, 1, 32, 32},
        {"odd sizes round up", 250, 90, 30, 20, 63, 23},
        {"larger than the photo: the full size", 64, 48, 100, 100, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> jpeg = GradientJpeg(c.w, c.h);
        std::vector<uint32_t> full, reduced;
        uint32_t fw = 0, fh = 0, rw = 0, rh = 0;
        ASSERT_TRUE(IMG_DecodeJpegFromMemory(jpeg.data(), uint32_t(jpeg.size()), full, fw, fh));
        ASSERT_TRUE(IMG_DecodeJpegFromMemoryAtLeast(jpeg.data(), uint32_t(jpeg.size()), c.minWidth, c.minHeight,
                                                    reduced, rw, rh));
        EXPECT_EQ(rw, c.expectedWidth);
        EXPECT_EQ(rh, c.expectedHeight);
        ASSERT_EQ(reduced.size(), size_t(rw) * rh);
        // Both resampled to the target (or a small one when there is none).
        const uint32_t tw = std::min(c.minWidth, 48u), th = std::min(c.minHeight, 48u);
        std::vector<uint32_t> a(size_t(tw) * th), b(size_t(tw) * th);
        IMG_ResizeBilinear(full.data(), fw, fh, a.data(), tw, th, tw);
        IMG_ResizeBilinear(reduced.data(), rw, rh, b.data(), tw, th, tw);
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        // A tolerance is needed because the resize blends two source pixels per axis however far
        // it shrinks. For the 1 x 1 target the full picture supplies columns 127 and 128, while
        // the reduced one supplies 15 and 16 of 32, each already standing for eight full columns.
        EXPECT_LE(worst, 12);
        // The top byte is alpha, which the decoder must fill as opaque; blending 0xFF with 0xFF
        // leaves it 0xFF.
        EXPECT_EQ(b[0] >> 24, 0xFFu);
    }
}
