#pragma once
// Pixel conversions, the JPEG encoder of the photo capture and the decoder
// of the photo displays.

#include <cstdint>
#include <vector>

// 32-bit pixels to 24-bit pixels, byte order kept; destination may be source.
void IMG_Convert32To24(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height);
// The same with the first and third byte of every pixel swapped.
void IMG_Convert32To24Swap(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height);
// Flips an image of 3-byte pixels vertically; destination may be source.
void IMG_FlipRows(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height);

struct IMG_JpegParams {
    const uint8_t* pixels = nullptr;  // RGB, 3 bytes a pixel, rows top first
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* destination = nullptr;
    uint32_t destinationCapacity = 0;
    int32_t quality = 90;  // 1..100; values outside are clamped
    // Set by the encoder.
    uint32_t length = 0;  // encoded bytes; 0 on failure
    int32_t error = 0;    // 1: the encoder failed or the result did not fit
};

// Encodes into the destination buffer. False (error set, length 0) when the
// encoder fails or the encoded image is larger than the buffer.
bool IMG_EncodeJpeg(IMG_JpegParams& params);

// Pixels larger than this are refused by the decoder (stored photos are
// outside data).
constexpr uint64_t IMG_MaxDecodedPixels = uint64_t(4096) * 4096;
// Decodes a JPEG into 32-bit pixels B, G, R, A (A 255), rows top first.
// False, nothing kept, for data the decoder refuses or an image above the
// pixel limit.
bool IMG_DecodeJpegFromMemory(const uint8_t* data, uint32_t length, std::vector<uint32_t>& pixels, uint32_t& width,
                              uint32_t& height);
// The same, decoded at 1/2, 1/4 or 1/8 of the size where that still gives
// at least minWidth x minHeight pixels: the decoder then averages the
// pixels a smaller picture loses, for a fraction of the work.
bool IMG_DecodeJpegFromMemoryAtLeast(const uint8_t* data, uint32_t length, uint32_t minWidth, uint32_t minHeight,
                                     std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height);
// Bilinear resampling of 32-bit pixels, each byte lane on its own.
void IMG_ResizeBilinear(const uint32_t* source, uint32_t sw, uint32_t sh, uint32_t* destination, uint32_t dw,
                        uint32_t dh, uint32_t destinationPitchPixels);
