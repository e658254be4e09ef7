// Image sets, font letter tables and TGA images come from outside tools:
// any bytes must be refused or read into levels, letters and pixels that
// lie inside what was read. The first byte picks the reader, the byte order
// and the levels skipped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/materials/TextureResources.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    static const bool quiet = (Z3D_SetLogSink([](const char*) {}), true);
    (void)quiet;
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    switch ((data[0] >> 1) % 3) {
        case 0:
            if (Z3D_TextureImages* set = Z3D_ReadTextureImages(reader, data[0] >> 3, 1)) {
                Check(set->faceCount >= 1 && set->faceCount <= 6 && set->mipCount <= Z3D_TextureImages::MaxLevels);
                for (uint32_t f = 0; f < set->faceCount; ++f)
                    for (uint32_t l = 0; l < set->mipCount; ++l) {
                        const Z3D_TextureImages::Level* level = set->At(f, l);
                        Check(level && (!level->data || level->size ==
                              Z3D_TextureLevelSize(level->width, level->height, set->format, false)));
                    }
                delete set;
            }
            break;
        case 1: {
            Z3D_FontLetters font;
            Check(Z3D_ReadFontLetters(font, reader, 1) <= (size - 1) / 18 + 1);
            break;
        }
        default: {
            Z3D_TgaImage image;
            if (Z3D_ReadTgaImage(image, reader, 1)) {
                const uint32_t w = image.bytes[12] | image.bytes[13] << 8, h = image.bytes[14] | image.bytes[15] << 8;
                // The header as read, the pixels behind it, 50 bytes more than
                // the pixels in all; the data held header and pixels.
                Check(image.size == w * h * 4 + Z3D_TgaImage::BlockExtra && 18 + w * h * 4 <= size - 1 &&
                      std::memcmp(image.bytes, data + 1, 18) == 0);
                Z3D_FreeTgaImage(image);
            }
        }
    }
    Check(reader.GetPosition() <= size - 1);
    return 0;
}
