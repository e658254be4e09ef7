// Packed colours (red in bits 0-7 up to alpha in 24-31) and the pixels of
// 32-bit TGA images in memory.

#include <cstring>

#include "core/CheckedHandle.h"
#include "core/math/Color.h"
#include "script/lib/MathLibs.h"
#include "script/lib/NativeAdapter.h"

// Channels wrap instead of saturating: 256 becomes 0 and -1 becomes 255. Alpha needs no mask
// because the shift pushes its higher bits out of the word. For example (255, 128, 0, 255) packs
// to 0xFF0080FF.
int32_t COLOR_SetRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
    return int32_t((uint32_t(red) & 0xFF) | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF) << 16 |
                   uint32_t(alpha) << 24);
}
int32_t COLOR_GetRed(int32_t colour) { return colour & 0xFF; }
int32_t COLOR_GetGreen(int32_t colour) { return (colour >> 8) & 0xFF; }
int32_t COLOR_GetBlue(int32_t colour) { return (colour >> 16) & 0xFF; }
// Shifts as unsigned because a colour with alpha 128 or more is a negative int32_t, and a signed
// shift would smear the sign: alpha 255 would read as -1.
int32_t COLOR_GetAlpha(int32_t colour) { return int32_t(uint32_t(colour) >> 24); }
int32_t COLOR_Blend(int32_t from, int32_t to, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return int32_t(mth::MTH_BlendColor(uint32_t(from), uint32_t(to), t));
}
int32_t COLOR_Black() { return int32_t(0xFF000000u); }

// ---- TGA pixels ----
namespace {

// Pixel offsets count from right behind the header, so images must hold 4-byte pixels that start
// there.
constexpr uint32_t kHeaderBytes = 18;

void Refuse(const char* function, const char* what, uint32_t handle, int32_t x, int32_t y) {
    scr::LibRefuse("%s: %s (image 0x%08X, pixel %d, %d), refused", function, what, handle, x, y);
}

// Handle 0 means no image and fails quietly; another handle that does not resolve is also
// reported. Callers check just for null.
uint8_t* Image(uint32_t handle, uint32_t* size, const char* function) {
    if (handle == 0) return nullptr;
    auto* bytes = static_cast<uint8_t*>(HDL_Resolve(handle, HDL_Kind::TgaImage, size));
    if (bytes == nullptr) Refuse(function, "no such image", handle, 0, 0);
    return bytes;
}

// Reads a 16-bit little-endian side byte by byte, whatever the alignment or host byte order.
uint32_t Side(const uint8_t* bytes, uint32_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; }

// The pixel's byte offset, or 0 when it lies outside the image or its bytes.
uint64_t PixelAt(const uint8_t* bytes, uint32_t size, int32_t x, int32_t y) {
    const uint32_t w = Side(bytes, 12), h = Side(bytes, 14);
    // The sign tests come before the casts, which would turn a negative coordinate into a large
    // number.
    if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) return 0;
    // Worked in 64 bits so large sides cannot wrap. In an image 4 wide, pixel (1, 1) lies at 18 +
    // 4 * (1 + 4) = 38 and needs a size of at least 42. Real offsets start at 18, which leaves 0
    // free to mean failure.
    const uint64_t at = kHeaderBytes + 4 * (uint64_t(x) + uint64_t(y) * w);
    return at + 4 <= size ? at : 0;
}

}  // namespace

// The minimum size guarantees that the side fields at bytes 12 to 15 can be read later without
// another check.
uint32_t TGA_RegisterImage(uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size < kHeaderBytes) return 0;
    return HDL_Register(HDL_Kind::TgaImage, bytes, size);
}

void TGA_ReleaseImage(uint32_t handle) {
    // Resolving by kind first keeps a handle of another kind from being released here.
    if (HDL_Resolve(handle, HDL_Kind::TgaImage) != nullptr) HDL_Release(handle);
}

int32_t TGA_WidthGet(uint32_t image) {
    uint32_t size = 0;
    const uint8_t* bytes = Image(image, &size, "TGA_WidthGet");
    return bytes != nullptr ? int32_t(Side(bytes, 12)) : 0;
}

int32_t TGA_HeightGet(uint32_t image) {
    uint32_t size = 0;
    const uint8_t* bytes = Image(image, &size, "TGA_HeightGet");
    return bytes != nullptr ? int32_t(Side(bytes, 14)) : 0;
}

int32_t TGA_ColorGet(uint32_t image, int32_t x, int32_t y) {
    uint32_t size = 0;
    const uint8_t* bytes = Image(image, &size, "TGA_ColorGet");
    if (bytes == nullptr) return 0;
    const uint64_t at = PixelAt(bytes, size, x, y);
    if (at == 0) {
        Refuse("TGA_ColorGet", "pixel outside the image", image, x, y);
        return 0;
    }
    uint32_t pixel;
    // Copied with memcpy because offsets of the form 18 + 4n are not multiples of 4.
    std::memcpy(&pixel, bytes + at, 4);
    return int32_t(pixel);
}

void TGA_ColorSet(uint32_t image, int32_t x, int32_t y, int32_t pixel) {
    uint32_t size = 0;
    uint8_t* bytes = Image(image, &size, "TGA_ColorSet");
    if (bytes == nullptr) return;
    const uint64_t at = PixelAt(bytes, size, x, y);
    if (at == 0) {
        Refuse("TGA_ColorSet", "pixel outside the image", image, x, y);
        return;
    }
    std::memcpy(bytes + at, &pixel, 4);
}
