#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "core/Image.h"

namespace {

TEST(Image, ConversionsInPlace) {
    std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> q = p;
    IMG_Convert32To24(p.data(), p.data(), 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
    IMG_Convert32To24Swap(q.data(), q.data(), 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
}

TEST(Image, FlipRowsOfOddAndEvenHeights) {
    for (uint32_t height : {1u, 2u, 3u}) {
        std::vector<uint8_t> img(size_t(height) * 3);
        for (uint32_t r = 0; r < height; ++r) img[r * 3] = uint8_t(r);
        IMG_FlipRows(img.data(), img.data(), 1, height);
        for (uint32_t r = 0; r < height; ++r) EXPECT_EQ(img[r * 3], uint8_t(height - 1 - r)) << height;
    }
}

struct DecodeError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
void OnDecodeError(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeError*>(info->err)->jump, 1); }

TEST(Image, EncodedJpegDecodesToTheSameSizeAndColour) {
    const uint32_t w = 40, h = 24;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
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
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = &OnDecodeError;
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
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);

    // Too small a buffer fails the encoding instead of writing past it.
    params.destinationCapacity = 10;
    EXPECT_FALSE(IMG_EncodeJpeg(params));
    EXPECT_EQ(params.error, 1);
    EXPECT_EQ(params.length, 0u);
}

}  // namespace

// Pixel centres map onto pixel centres, each byte lane on its own, rounded.
TEST(Image, BilinearResizeBlendsTheNearestSourcePixelsByDistance) {
    const uint32_t pitch = 6, untouched = 0xDEADBEEFu;
    struct Case {
        const char* what;
        uint32_t sw, sh;
        std::vector<uint32_t> source;
        uint32_t dw, dh;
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
