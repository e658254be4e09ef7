#include "core/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>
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
    // B, G, R and an opaque alpha straight into the pixels.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    pixels.resize(size_t(w) * h);
    while (info.output_scanline < h) {
        JSAMPROW line = reinterpret_cast<JSAMPROW>(pixels.data() + size_t(info.output_scanline) * w);
        if (jpeg_read_scanlines(&info, &line, 1) != 1) break;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    width = w;
    height = h;
    return true;
}

namespace {

// Where output pixel i of n falls among the m source pixels (centres onto
// centres): the pixel before it and the next one's weight in 256ths.
void Taps(uint32_t n, uint32_t m, std::vector<uint32_t>& first, std::vector<uint32_t>& weight) {
    first.resize(n);
    weight.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float f = std::max(0.0f, (float(i) + 0.5f) * float(m) / float(n) - 0.5f);
        first[i] = std::min(uint32_t(f), m - 1);
        weight[i] = first[i] + 1 < m ? uint32_t((f - float(first[i])) * 256.0f + 0.5f) : 0;
    }
}

}  // namespace

// Separable: each source row the output rows need is resampled along x
// once, then every output row blends its two rows.
void IMG_ResizeBilinear(const uint32_t* source, uint32_t sw, uint32_t sh, uint32_t* destination, uint32_t dw,
                        uint32_t dh, uint32_t pitch) {
    if (!source || !destination || sw == 0 || sh == 0 || dw == 0) return;
    std::vector<uint32_t> x0, wx, y0, wy;
    Taps(dw, sw, x0, wx);
    Taps(dh, sh, y0, wy);
    std::vector<uint32_t> rows[2] = {std::vector<uint32_t>(dw), std::vector<uint32_t>(dw)};
    int64_t held[2] = {-1, -1};  // the source row each buffer holds
    // Per output column the two weights in 16-bit lanes, four for the
    // pixel before and four for the next one.
    std::vector<uint16_t> weights(size_t(dw) * 8);
    for (uint32_t x = 0; x < dw; ++x)
        for (int k = 0; k < 8; ++k) weights[size_t(x) * 8 + size_t(k)] = uint16_t(k < 4 ? 256 - wx[x] : wx[x]);
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    auto along = [&](uint32_t sy, uint32_t slot) {
        if (held[slot] == int64_t(sy)) return;
        const uint32_t* in = source + size_t(sy) * sw;
        uint32_t* out = rows[slot].data();
        for (uint32_t x = 0; x < dw; ++x) {
            if (x0[x] + 1 >= sw) {
                out[x] = in[sw - 1];
                continue;
            }
            // The pair's bytes in 16 bits, each times its weight, summed.
            const __m128i pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x0[x])), zero);
            __m128i m = _mm_mullo_epi16(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights[size_t(x) * 8])));
            m = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), half), 8);
            out[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
        }
        held[slot] = sy;
    };
    for (uint32_t y = 0; y < dh; ++y) {
        const uint32_t top = y0[y], bottom = std::min(top + 1, sh - 1);
        // The row below the last output row's is often this one's top.
        if (held[1] == int64_t(top) && held[0] != int64_t(top)) {
            std::swap(rows[0], rows[1]);
            std::swap(held[0], held[1]);
        }
        along(top, 0);
        uint32_t* out = destination + size_t(y) * pitch;
        const uint32_t w = wy[y];
        if (w == 0) {
            std::memcpy(out, rows[0].data(), size_t(dw) * 4);
            continue;
        }
        along(bottom, 1);
        // Byte by byte in 16 bits (255 x 256 + 128 fits), which vectorises.
        const auto* a = reinterpret_cast<const uint8_t*>(rows[0].data());
        const auto* b = reinterpret_cast<const uint8_t*>(rows[1].data());
        auto* o = reinterpret_cast<uint8_t*>(out);
        const uint16_t iw = uint16_t(256 - w), wb = uint16_t(w);
        for (size_t i = 0; i < size_t(dw) * 4; ++i)
            o[i] = uint8_t(uint16_t(uint16_t(a[i] * iw) + uint16_t(b[i] * wb) + 128) >> 8);
    }
}
