#include "testing/DemoTextures.h"

#include <cstring>

namespace qeltest::demotex {
namespace {

constexpr uint32_t kOrange = 0xF08020, kBlue = 0x2060E0;

uint16_t Rgb565(uint32_t rgb) {
    return uint16_t(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}

uint32_t Mean(uint32_t a, uint32_t b) {
    uint32_t m = 0;
    for (int s = 0; s < 24; s += 8) m |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
    return m;
}

// One block of a single colour: both end points the colour, every index 0.
void SolidBlock(ResourceBuilder& b, uint32_t rgb) { b.U16(Rgb565(rgb)).U16(Rgb565(rgb)).U32(0); }

}  // namespace

Bytes OrangeBlueDxt1Images() {
    ResourceBuilder b;
    b.U32(2).U8(9).U8(7).U8(0).U8(4).U8(0).U8(1);  // version, format, mips, flags, layout, skipped, faces
    for (uint32_t level = 0; level < 7; ++level) {
        const uint32_t side = 64u >> level, blocks = side < 4 ? 1 : side / 4;
        b.U16(uint16_t(side)).U16(uint16_t(side));
        // The squares are 16 >> level pixels: whole blocks down to level 2.
        const uint32_t square = 16u >> level;
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                const bool orange = square >= 4 ? ((bx * 4 / square) + (by * 4 / square)) % 2 == 0 : false;
                SolidBlock(b, square >= 4 ? (orange ? kOrange : kBlue) : Mean(kOrange, kBlue));
            }
    }
    return b.Build();
}

Bytes ColumnsImages(uint32_t first, uint32_t second) {
    ResourceBuilder b;
    b.U32(2).U8(0).U8(1).U8(0).U8(4).U8(0).U8(1);
    b.U16(64).U16(64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = (x / 16) % 2 == 0 ? first : second;
            b.U8(uint8_t(c)).U8(uint8_t(c >> 8)).U8(uint8_t(c >> 16)).U8(0xFF);  // B, G, R, A
        }
    return b.Build();
}

Bytes ImageTexture(uint32_t imagesKey, uint8_t format, uint16_t mipLimit) {
    ResourceBuilder b;
    b.Format(12);
    // Flags (image, filtered), size, format, budget class, a byte, addressing u and v.
    b.U32(0x2000001).U16(64).U16(64).U8(format).U8(2).U8(0).U8(1).U8(1);
    b.U32(0).U32(0).U16(mipLimit).U32(0).U32(0);  // letters, user word, mip limit, two skipped
    b.U16(0).U16(0).U8(0);                        // the image's source fields
    b.U32(imagesKey);
    return b.Build();
}

void ScrollU(ResourceBuilder& b, float speed) {
    b.U32(6).U8(0).U8(0).U8(0).U8(1);  // version, mode, projection, bone, one modifier
    Bytes name(64, 0);
    const char* type = "Z3D_UVModifier_Translation";
    std::memcpy(name.data(), type, std::strlen(type));
    b.Raw(name);
    // Base version, enabled, type version; speeds u and v; mode bit 0 animates u.
    b.U32(1).U32(1).U32(1).F32(speed).F32(0).U32(1);
}

}  // namespace qeltest::demotex
