#pragma once
// Movies in RIFF AVI files, written byte by byte from the format's
// description: uncompressed pictures ("I420": Y, Cb and Cr planes of 4:2:0;
// "YUVA": Y, Cb, Cr and alpha planes, each of the whole size) and 16-bit
// PCM sound, chunk after chunk in one "movi" list, a picture and its share
// of the sound in turn. The movie player reads them through FFmpeg.

#include <cstdint>
#include <vector>

namespace qeltest {

struct AviMovie {
    uint32_t width = 0, height = 0, picturesPerSecond = 10;
    bool alpha = false;
    // Each picture's planes as stored (AviPicture makes them).
    std::vector<std::vector<uint8_t>> pictures;
    // No sound track when the rate is 0; samples interleaved.
    uint32_t soundRate = 0, soundChannels = 0;
    std::vector<int16_t> sound;
};

// A picture of one Y, Cb and Cr value; with alpha, the left half of the
// columns has alphaLeft and the rest alphaRight.
std::vector<uint8_t> AviPicture(const AviMovie& movie, uint8_t y, uint8_t cb, uint8_t cr, uint8_t alphaLeft = 255,
                                uint8_t alphaRight = 255);
// A sine of that frequency and peak in every channel.
std::vector<int16_t> SineSamples(uint32_t rate, uint32_t channels, double frequency, double peak, uint32_t frames);
std::vector<uint8_t> BuildAviFile(const AviMovie& movie);

}  // namespace qeltest
