#include "core/Image.h"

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
    std::fprintf(stderr, "[Image] JPEG encoder: %s\n", text);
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
