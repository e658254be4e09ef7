#include "testing/AviFileBuilder.h"

#include <cmath>

#include "testing/BigFileBuilder.h"

// GCC 12 at -O3 reports the growth of a vector of bytes, inlined into the
// builders below, as an overflow of its old block (a known false report).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

namespace qeltest {

namespace {

// Every number little-endian.
void U16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void U32(Bytes& b, uint32_t v) { AppendU32(b, v); }
void Tag(Bytes& b, const char* fourcc) { b.insert(b.end(), fourcc, fourcc + 4); }

// A chunk: its id, its size and its data, padded to an even length.
Bytes Chunk(const char* id, const Bytes& data) {
    Bytes b;
    Tag(b, id);
    U32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
}
Bytes List(const char* kind, const Bytes& data) {
    Bytes inner;
    Tag(inner, kind);
    inner.insert(inner.end(), data.begin(), data.end());
    return Chunk("LIST", inner);
}
void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

uint32_t PictureBytes(const AviMovie& m) {
    const uint32_t cw = (m.width + 1) / 2, ch = (m.height + 1) / 2;
    return m.alpha ? m.width * m.height * 4 : m.width * m.height + 2 * cw * ch;
}

// The stream header: type, handler, flags, priority and language, initial
// frames, scale and rate (units a second = rate / scale), start, length,
// suggested buffer size, quality, sample size and the frame rectangle.
Bytes StreamHeader(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length,
                   uint32_t buffer, uint32_t sampleSize, uint32_t width, uint32_t height) {
    Bytes b;
    Tag(b, type);
    Tag(b, handler);
    U32(b, 0);
    U16(b, 0);
    U16(b, 0);
    U32(b, 0);
    U32(b, scale);
    U32(b, rate);
    U32(b, 0);
    U32(b, length);
    U32(b, buffer);
    U32(b, 0xFFFFFFFF);
    U32(b, sampleSize);
    U16(b, 0);
    U16(b, 0);
    U16(b, width);
    U16(b, height);
    return b;
}

}  // namespace

std::vector<uint8_t> AviPicture(const AviMovie& m, uint8_t y, uint8_t cb, uint8_t cr, uint8_t alphaLeft,
                                uint8_t alphaRight) {
    const size_t whole = size_t(m.width) * m.height;
    if (!m.alpha) {
        const size_t chroma = size_t((m.width + 1) / 2) * ((m.height + 1) / 2);
        Bytes b(whole, y);
        b.insert(b.end(), chroma, cb);
        b.insert(b.end(), chroma, cr);
        return b;
    }
    Bytes b(whole, y);
    b.insert(b.end(), whole, cb);
    b.insert(b.end(), whole, cr);
    for (uint32_t row = 0; row < m.height; ++row)
        for (uint32_t x = 0; x < m.width; ++x) b.push_back(x < m.width / 2 ? alphaLeft : alphaRight);
    return b;
}

std::vector<int16_t> SineSamples(uint32_t rate, uint32_t channels, double frequency, double peak, uint32_t frames) {
    std::vector<int16_t> s;
    s.reserve(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(peak * 32767.0 * std::sin(2.0 * M_PI * frequency * i / rate)));
        s.insert(s.end(), channels, v);
    }
    return s;
}

std::vector<uint8_t> BuildAviFile(const AviMovie& m) {
    const bool sound = m.soundRate != 0 && m.soundChannels != 0;
    const uint32_t pictureBytes = PictureBytes(m), count = uint32_t(m.pictures.size());
    const uint32_t block = m.soundChannels * 2;
    const char* fourcc = m.alpha ? "YUVA" : "I420";
    // The main header: microseconds a picture, bytes a second, padding,
    // flags, pictures, initial frames, streams, buffer size, width, height
    // and four reserved words.
    Bytes avih;
    U32(avih, 1000000 / m.picturesPerSecond);
    U32(avih, 0);
    U32(avih, 0);
    U32(avih, 0);
    U32(avih, count);
    U32(avih, 0);
    U32(avih, sound ? 2 : 1);
    U32(avih, pictureBytes);
    U32(avih, m.width);
    U32(avih, m.height);
    avih.insert(avih.end(), 16, 0);
    // The picture format: a bitmap header of 40 bytes (size, width, height,
    // planes, bits a pixel, compression, image size, resolution x and y,
    // colours used and important).
    Bytes strf;
    U32(strf, 40);
    U32(strf, m.width);
    U32(strf, m.height);
    U16(strf, 1);
    U16(strf, m.alpha ? 32 : 12);
    Tag(strf, fourcc);
    U32(strf, pictureBytes);
    U32(strf, 0);
    U32(strf, 0);
    U32(strf, 0);
    U32(strf, 0);
    Bytes header = Chunk("avih", avih);
    Bytes video = Chunk("strh", StreamHeader("vids", fourcc, 1, m.picturesPerSecond, count, pictureBytes, 0,
                                             m.width, m.height));
    Append(video, Chunk("strf", strf));
    Append(header, List("strl", video));
    const uint32_t soundFrames = sound ? uint32_t(m.sound.size() / m.soundChannels) : 0;
    if (sound) {
        // The sound format: PCM (tag 1), channels, rate, bytes a second,
        // block alignment, bits a sample and no extra bytes.
        Bytes wave;
        U16(wave, 1);
        U16(wave, m.soundChannels);
        U32(wave, m.soundRate);
        U32(wave, m.soundRate * block);
        U16(wave, block);
        U16(wave, 16);
        U16(wave, 0);
        Bytes audio = Chunk("strh", StreamHeader("auds", "\0\0\0\0", block, m.soundRate * block, soundFrames,
                                                 m.soundRate * block / m.picturesPerSecond, block, 0, 0));
        Append(audio, Chunk("strf", wave));
        Append(header, List("strl", audio));
    }
    Bytes movi;
    for (uint32_t i = 0; i < count; ++i) {
        Bytes picture = m.pictures[i];
        picture.resize(pictureBytes);
        Append(movi, Chunk("00dc", picture));
        if (!sound) continue;
        // The sound of this picture's time, the rest with the last picture.
        const uint64_t from = uint64_t(soundFrames) * i / count, to = uint64_t(soundFrames) * (i + 1) / count;
        if (to == from) continue;
        Bytes pcm;
        for (uint64_t s = from * m.soundChannels; s < to * m.soundChannels; ++s) U16(pcm, uint16_t(m.sound[s]));
        Append(movi, Chunk("01wb", pcm));
    }
    Bytes riff;
    Tag(riff, "AVI ");
    Append(riff, List("hdrl", header));
    Append(riff, List("movi", movi));
    return Chunk("RIFF", riff);
}

}  // namespace qeltest
