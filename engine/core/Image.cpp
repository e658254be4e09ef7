#include "core/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {
// Front to back: in place, each write lands at or before the pixel read.
void Convert32To24(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, bool swap) {
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t a = source[i * 4], b = source[i * 4 + 1], c = source[i * 4 + 2];
        destination[i * 3] = swap ? c : a;
        destination[i * 3 + 1] = b;
        destination[i * 3 + 2] = swap ? a : c;
    }
}
}  // namespace

void IMG_Convert32To24(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height) {
    Convert32To24(destination, source, width, height, false);
}

void IMG_Convert32To24Swap(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height) {
    Convert32To24(destination, source, width, height, true);
}

void IMG_FlipRows(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height) {
    const size_t row = size_t(width) * 3;
    if (row == 0 || height == 0) return;
    std::vector<uint8_t> keep(row);
    for (uint32_t top = 0, bottom = height - 1; top <= bottom && bottom < height; ++top, --bottom) {
        std::memcpy(keep.data(), source + size_t(top) * row, row);
        std::memmove(destination + size_t(top) * row, source + size_t(bottom) * row, row);
        std::memcpy(destination + size_t(bottom) * row, keep.data(), row);
        if (bottom == 0) break;
    }
}

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    // The output lives here, reached through the manager after a jump.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// The library's default handler ends the process; a failed photo must not.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "[Image] JPEG: %s\n", text);
    std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

}  // namespace

bool IMG_EncodeJpeg(IMG_JpegParams& params) {
    params.length = 0;
    params.error = 0;
    if (params.pixels == nullptr || params.width == 0 || params.height == 0 || params.destination == nullptr) {
        params.error = 1;
        return false;
    }
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = &OnJpegError;
    errors.base.output_message = &OnJpegMessage;
    ErrorManager* volatile manager = &errors;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(manager->buffer);
        params.error = 1;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &manager->buffer, &manager->size);
    info.image_width = params.width;
    info.image_height = params.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    const int quality = params.quality < 1 ? 1 : params.quality > 100 ? 100 : params.quality;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t row = size_t(params.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(params.pixels + info.next_scanline * row);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const bool fits = manager->size <= params.destinationCapacity;
    if (fits) {
        std::memcpy(params.destination, manager->buffer, manager->size);
        params.length = static_cast<uint32_t>(manager->size);
    } else {
        params.error = 1;
    }
    std::free(manager->buffer);
    return fits;
}

bool IMG_DecodeJpegFromMemory(const uint8_t* data, uint32_t length, std::vector<uint32_t>& pixels, uint32_t& width,
                              uint32_t& height) {
    pixels.clear();
    width = height = 0;
    if (data == nullptr || length == 0) return false;
    ErrorManager errors;
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = &OnJpegError;
    errors.base.output_message = &OnJpegMessage;
    std::vector<uint8_t> row;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        pixels.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, length);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        uint64_t(info.image_width) * info.image_height > IMG_MaxDecodedPixels || info.image_width == 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    row.resize(size_t(w) * 3);
    pixels.resize(size_t(w) * h);
    while (info.output_scanline < h) {
        const uint32_t y = info.output_scanline;
        JSAMPROW line = row.data();
        jpeg_read_scanlines(&info, &line, 1);
        for (uint32_t x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = 0xFF000000u | uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 |
                                        row[3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    width = w;
    height = h;
    return true;
}

void IMG_ResizeBilinear(const uint32_t* source, uint32_t sw, uint32_t sh, uint32_t* destination, uint32_t dw,
                        uint32_t dh, uint32_t pitch) {
    if (!source || !destination || sw == 0 || sh == 0) return;
    for (uint32_t y = 0; y < dh; ++y) {
        // Pixel centres map onto pixel centres.
        const float fy = std::max(0.0f, (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f);
        const uint32_t y0 = std::min(uint32_t(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const float ty = fy - float(y0);
        for (uint32_t x = 0; x < dw; ++x) {
            const float fx = std::max(0.0f, (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f);
            const uint32_t x0 = std::min(uint32_t(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const float tx = fx - float(x0);
            const uint32_t p[4] = {source[size_t(y0) * sw + x0], source[size_t(y0) * sw + x1],
                                   source[size_t(y1) * sw + x0], source[size_t(y1) * sw + x1]};
            uint32_t out = 0;
            for (int lane = 0; lane < 32; lane += 8) {
                const float a = float((p[0] >> lane) & 0xFF), b = float((p[1] >> lane) & 0xFF);
                const float c = float((p[2] >> lane) & 0xFF), d = float((p[3] >> lane) & 0xFF);
                const float v = (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
                out |= uint32_t(std::min(255.0f, v + 0.5f)) << lane;
            }
            destination[size_t(y) * pitch + x] = out;
        }
    }
}
