#pragma once
// Pixel conversions and the JPEG encoder of the photo capture.

#include <cstdint>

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
