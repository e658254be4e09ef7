#include "testing/DemoTextures.h"

#include <cstring>
#include <vector>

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

namespace {

// 64 x 64 A8R8G8B8 of one level, opaque, each texel the colour (0xRRGGBB)
// of its column and row from the top.
template <typename ColourAt>
Bytes OneLevelImages(ColourAt colourAt) {
    ResourceBuilder b;
    b.U32(2).U8(0).U8(1).U8(0).U8(4).U8(0).U8(1);
    b.U16(64).U16(64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = colourAt(x, y);
            b.U8(uint8_t(c)).U8(uint8_t(c >> 8)).U8(uint8_t(c >> 16)).U8(0xFF);  // B, G, R, A
        }
    return b.Build();
}

}  // namespace

Bytes ColumnsImages(uint32_t first, uint32_t second, int width) {
    return OneLevelImages([&](int x, int) { return (x / width) % 2 == 0 ? first : second; });
}

Bytes CellSheetImages(const std::vector<uint32_t>& colours, int cols, int rows) {
    const int w = 64 / cols, h = 64 / rows;
    return OneLevelImages([&](int x, int y) {
        const size_t cell = size_t((rows - 1 - y / h) * cols + x / w);
        return cell < colours.size() ? colours[cell] : 0u;
    });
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

Bytes ViewPointTexture(uint16_t side) {
    ResourceBuilder b;
    b.Format(12);
    // Flags (procedural, filtered), size, format, budget class, a byte, clamped.
    b.U32(0x2000008).U16(side).U16(side).U8(0).U8(2).U8(0).U8(0).U8(0);
    b.U32(0).U32(0).U16(1).U32(0).U32(0);  // letters, user word, mip limit, two skipped
    b.U32(2).U32(1).U32(1);                // the generator: type, its version, its view value
    b.U32(0);                              // no image data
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

std::array<uint8_t, 7> FontShape(char c) {
    struct Shape {
        char c;
        std::array<uint8_t, 7> rows;
    };
    static constexpr Shape kShapes[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
        {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
        {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}}, {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    };
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Shape& s : kShapes)
        if (s.c == c) return s.rows;
    return {};
}

namespace {

bool FontDraws(int code) {
    if (code == ' ' || code == kFontBoxGlyph) return true;
    const std::array<uint8_t, 7> rows = FontShape(char(code));
    for (uint8_t r : rows)
        if (r) return true;
    return false;
}

bool FontTexel(uint32_t x, uint32_t y) {
    const uint32_t code = (y / kFontCell) * (kFontWidth / kFontCell) + x / kFontCell;
    if (code == kFontBoxGlyph) return true;
    const uint32_t cx = x % kFontCell, cy = y % kFontCell;
    if (cx >= 5 || cy >= 7) return false;
    return (FontShape(char(code))[cy] >> (4 - cx)) & 1;
}

}  // namespace

Bytes FontImages() {
    ResourceBuilder b;
    b.U32(2).U8(0).U8(1).U8(0).U8(4).U8(0).U8(1);  // version, format, mips, flags, layout, skipped, faces
    b.U16(uint16_t(kFontWidth)).U16(uint16_t(kFontHeight));
    for (uint32_t y = 0; y < kFontHeight; ++y)
        for (uint32_t x = 0; x < kFontWidth; ++x) {
            const uint8_t v = FontTexel(x, y) ? 0xFF : 0x00;
            b.U8(0xFF).U8(0xFF).U8(0xFF).U8(v);  // B, G, R, A
        }
    return b.Build();
}

Bytes FontLetters() {
    ResourceBuilder b;
    b.U16(0xC0DE).U16(0).F32(1.0f).F32(1.0f);
    const float cellU = float(kFontCell) / float(kFontWidth), cellV = float(kFontCell) / float(kFontHeight);
    for (int code = 0; code < 128; ++code) {
        if (!FontDraws(code)) continue;
        const float u0 = float(code % 16) * cellU, v0 = float(code / 16) * cellV;
        const float du = 0.5f / float(kFontWidth), dv = 0.5f / float(kFontHeight);
        if (code == kFontBoxGlyph)
            b.U16(uint16_t(code)).F32(u0 + du).F32(u0 + cellU - du).F32(v0 + dv).F32(v0 + cellV - dv);
        else
            b.U16(uint16_t(code)).F32(u0).F32(u0 + 12 * du).F32(v0).F32(v0 + cellV - dv);
    }
    return b.Build();
}

Bytes FontTexture(uint32_t imagesKey, uint32_t lettersKey) {
    ResourceBuilder b;
    b.Format(12);
    // Flags (image, unfiltered), size, format, budget class, a byte, addressing u and v (clamped).
    b.U32(0x1).U16(uint16_t(kFontWidth)).U16(uint16_t(kFontHeight)).U8(0).U8(2).U8(0).U8(3).U8(3);
    b.U32(lettersKey).U32(0).U16(1).U32(0).U32(0);  // letters, user word, mip limit, two skipped
    b.U16(0).U16(0).U8(0);                           // the image's source fields
    b.U32(imagesKey);
    return b.Build();
}

}  // namespace qeltest::demotex
