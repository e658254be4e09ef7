#include "core/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <immintrin.h>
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
    return IMG_DecodeJpegFromMemoryAtLeast(data, length, UINT32_MAX, UINT32_MAX, pixels, width, height);
}

bool IMG_DecodeJpegFromMemoryAtLeast(const uint8_t* data, uint32_t length, uint32_t minWidth, uint32_t minHeight,
                                     std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    // The vector's memory is kept for the next photo: a caller decoding many
    // of one size pays for neither allocation nor clearing.
    width = height = 0;
    if (data == nullptr || length == 0) {
        pixels.clear();
        return false;
    }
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
        pixels.clear();
        return false;
    }
    // B, G, R and an opaque alpha straight into the pixels.
    info.out_color_space = JCS_EXT_BGRA;
    // The decoder's sizes at a scale round up: w / d >= min holds when
    // w >= min * d.
    for (uint32_t d = 8; d > 1; d /= 2)
        if (uint64_t(info.image_width) >= uint64_t(minWidth) * d && uint64_t(info.image_height) >= uint64_t(minHeight) * d) {
            info.scale_num = 1;
            info.scale_denom = d;
            break;
        }
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    pixels.resize(size_t(w) * h);
    while (info.output_scanline < h) {
        JSAMPROW line = reinterpret_cast<JSAMPROW>(pixels.data() + size_t(info.output_scanline) * w);
        if (jpeg_read_scanlines(&info, &line, 1) != 1) break;
    }
    // Rows the decoder gave none for are black, not an earlier photo's.
    std::fill(pixels.begin() + std::ptrdiff_t(size_t(info.output_scanline) * w), pixels.end(), 0u);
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

// Two output pixels' weighted pairs (8 lanes each, the pixel before in the
// low half) summed and rounded into 16-bit lanes, the first pixel low.
inline __m128i SumPairs(__m128i m0, __m128i m1, __m128i half) {
    const __m128i before = _mm_unpacklo_epi64(m0, m1), after = _mm_unpackhi_epi64(m0, m1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(before, after), half), 8);
}

// Pixel x's pair of source pixels at in + first, unpacked to 16 bits and
// times its weights.
inline __m128i WeightedPair(const uint32_t* at, const uint16_t* weights) {
    const __m128i pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    return _mm_mullo_epi16(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
}

// One output row from two resampled rows, byte by byte in 16 bits (255 x
// 256 + 128 fits), a loop the compiler vectorises.
inline void BlendRows(const uint8_t* a, const uint8_t* b, uint8_t* o, size_t bytes, uint16_t w) {
    const uint16_t iw = uint16_t(256 - w);
    for (size_t i = 0; i < bytes; ++i) o[i] = uint8_t(uint16_t(uint16_t(a[i] * iw) + uint16_t(b[i] * w) + 128) >> 8);
}

__attribute__((target("avx2"))) inline __m256i Blend16Avx2(__m256i x, __m256i y, __m256i wa, __m256i wb, __m256i half) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, wa), _mm256_mullo_epi16(y, wb)), half),
                             8);
}

// Two output pixels' weighted pairs, one a 128-bit lane.
__attribute__((target("avx2"))) inline __m256i TwoPairsAvx2(const uint32_t* in, const uint32_t* first,
                                                            const uint16_t* weights) {
    const __m128i two = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + first[0])),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + first[1])));
    return _mm256_mullo_epi16(_mm256_cvtepu8_epi16(two), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
}

// Eight output pixels along x: lanes hold pixels (0, 2), (1, 3), then
// (4, 6), (5, 7); one pack and one permute put them in order.
__attribute__((target("avx2"))) uint32_t AlongAvx2(const uint32_t* in, uint32_t* out, const uint32_t* first,
                                                   const uint16_t* weights, uint32_t paired) {
    const __m256i half = _mm256_set1_epi16(128), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint32_t x = 0;
    for (; x + 8 <= paired; x += 8) {
        const uint16_t* w = weights + size_t(x) * 8;
        const __m256i m01 = TwoPairsAvx2(in, first + x, w), m23 = TwoPairsAvx2(in, first + x + 2, w + 16);
        const __m256i m45 = TwoPairsAvx2(in, first + x + 4, w + 32), m67 = TwoPairsAvx2(in, first + x + 6, w + 48);
        const __m256i a = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(m01, m23), _mm256_unpackhi_epi64(m01, m23)), half), 8);
        const __m256i b = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(m45, m67), _mm256_unpackhi_epi64(m45, m67)), half), 8);
        // Lane 0: pixels 0 2 4 6; lane 1: 1 3 5 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
    return x;
}

// The same 32 bytes at a time. With stream set the rows go to memory past
// the caches: a large texture would only push out what is worth keeping
// and cost a read of every line it writes.
__attribute__((target("avx2"))) void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, uint8_t* o, size_t bytes,
                                                   uint16_t w, bool stream) {
    size_t i = 0;
    if (stream) {
        const size_t head = std::min(bytes, size_t(-reinterpret_cast<uintptr_t>(o) & 31));
        BlendRows(a, b, o, head, w);
        i = head;
    }
    const __m256i wa = _mm256_set1_epi16(int16_t(256 - w)), wb = _mm256_set1_epi16(int16_t(w));
    const __m256i half = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
    for (; i + 32 <= bytes; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i lo = Blend16Avx2(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero), wa, wb, half);
        const __m256i hi = Blend16Avx2(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero), wa, wb, half);
        auto* to = reinterpret_cast<__m256i*>(o + i);
        if (stream)
            _mm256_stream_si256(to, _mm256_packus_epi16(lo, hi));
        else
            _mm256_storeu_si256(to, _mm256_packus_epi16(lo, hi));
    }
    BlendRows(a + i, b + i, o + i, bytes - i, w);
}

}  // namespace

// Separable: each source row the output rows need is resampled along x
// once, then every output row blends its two rows.
void IMG_ResizeBilinear(const uint32_t* source, uint32_t sw, uint32_t sh, uint32_t* destination, uint32_t dw,
                        uint32_t dh, uint32_t pitch) {
    if (!source || !destination || sw == 0 || sh == 0 || dw == 0) return;
    static const bool avx2 = __builtin_cpu_supports("avx2");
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
    // The taps never go back: the columns whose pixel before is the last
    // source pixel (they copy it) come last.
    uint32_t paired = dw;
    while (paired > 0 && x0[paired - 1] + 1 >= sw) --paired;
    const __m128i half = _mm_set1_epi16(128);
    // Past a megabyte of destination its rows are written around the caches.
    const bool stream = avx2 && uint64_t(pitch) * dh * 4 >= (1u << 20);
    auto along = [&](uint32_t sy, uint32_t slot) {
        if (held[slot] == int64_t(sy)) return;
        const uint32_t* in = source + size_t(sy) * sw;
        uint32_t* out = rows[slot].data();
        const uint16_t* w = weights.data();
        uint32_t x = avx2 ? AlongAvx2(in, out, x0.data(), w, paired) : 0;
        for (; x + 4 <= paired; x += 4) {
            const __m128i m0 = WeightedPair(in + x0[x], w + size_t(x) * 8);
            const __m128i m1 = WeightedPair(in + x0[x + 1], w + size_t(x + 1) * 8);
            const __m128i m2 = WeightedPair(in + x0[x + 2], w + size_t(x + 2) * 8);
            const __m128i m3 = WeightedPair(in + x0[x + 3], w + size_t(x + 3) * 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_packus_epi16(SumPairs(m0, m1, half), SumPairs(m2, m3, half)));
        }
        for (; x < paired; ++x) {
            const __m128i m = SumPairs(WeightedPair(in + x0[x], w + size_t(x) * 8), _mm_setzero_si128(), half);
            out[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
        }
        for (; x < dw; ++x) out[x] = in[sw - 1];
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
        const auto* a = reinterpret_cast<const uint8_t*>(rows[0].data());
        auto* o = reinterpret_cast<uint8_t*>(out);
        if (w == 0) {
            // The top row alone (a weight of 0 blends it unchanged).
            if (stream)
                BlendRowsAvx2(a, a, o, size_t(dw) * 4, 0, true);
            else
                std::memcpy(out, a, size_t(dw) * 4);
            continue;
        }
        along(bottom, 1);
        const auto* b = reinterpret_cast<const uint8_t*>(rows[1].data());
        if (avx2)
            BlendRowsAvx2(a, b, o, size_t(dw) * 4, uint16_t(w), stream);
        else
            BlendRows(a, b, o, size_t(dw) * 4, uint16_t(w));
    }
    if (stream) _mm_sfence();
}
