#pragma once
// RIFF wave files for the sound tests and the demo data, chunk by chunk
// as the format describes them: a chunk is its four-letter identifier, a
// 32-bit little-endian size and the body, padded to an even length.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qeltest::wav {

using Bytes = std::vector<uint8_t>;

struct Body {
    Bytes b;
    Body& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Body& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Body& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Body& Id(const char* id) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(id[i]));
        return *this;
    }
    Body& Raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Body& Text(const std::string& s) {
        for (char c : s) U8(uint8_t(c));
        return U8(0);
    }
};

inline Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
    Body c;
    c.Id(id).U32(uint32_t(body.size())).Raw(body);
    if (pad && (body.size() & 1)) c.U8(0);
    return c.b;
}

// "RIFF" with its form type "WAVE" and the chunks after it (the RIFF size
// covers them all).
inline Bytes Riff(const std::vector<Bytes>& chunks, const std::vector<Bytes>& before = {}) {
    Body inner;
    inner.Id("WAVE");
    for (const Bytes& c : chunks) inner.Raw(c);
    Body all;
    for (const Bytes& c : before) all.Raw(c);
    all.Id("RIFF").U32(uint32_t(inner.b.size())).Raw(inner.b);
    return all.b;
}

inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits = 16) {
    Body f;
    f.U16(tag).U16(channels).U32(rate).U32(rate * channels * bits / 8).U16(uint16_t(channels * bits / 8)).U16(bits);
    return Chunk("fmt ", f.b);
}

// The extensible format with the sub-format {data1-0000-0010-8000-00AA00389B71}.
inline Bytes FmtExtensible(uint16_t channels, uint32_t rate, uint32_t mask, uint32_t data1, uint16_t data2 = 0) {
    Body f;
    f.U16(0xFFFE).U16(channels).U32(rate).U32(rate * channels * 2).U16(uint16_t(channels * 2)).U16(16);
    f.U16(22).U16(16).U32(mask).U32(data1).U16(data2).U16(0x0010);
    for (uint8_t v : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) f.U8(v);
    return Chunk("fmt ", f.b);
}

// The engine's own information chunk: version, an ignored word, the stream
// flags word and, from version 1, the checksum.
inline Bytes EngineInfo(uint32_t version, uint32_t streamFlags, uint32_t checksum = 0) {
    Body e;
    e.U32(version).U32(0).U32(streamFlags);
    if (version >= 1) e.U32(checksum);
    return Chunk("QeSE", e.b);
}

inline Bytes Samples(const std::vector<int16_t>& s) {
    Body d;
    for (int16_t v : s) d.U16(uint16_t(v));
    return Chunk("data", d.b);
}

// Interleaved: every channel carries the same sine.
inline std::vector<int16_t> Tone(double frequency, uint32_t rate, uint32_t frames, double amplitude,
                                 uint16_t channels = 1) {
    std::vector<int16_t> s(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] =
                int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / rate)));
    return s;
}

// A plain 16-bit PCM file of the samples.
inline Bytes PcmFile(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    return Riff({Fmt(1, channels, rate), Samples(samples)});
}

// "cue ": the count, then per point its name, its position, the chunk it
// lies in ("data"), chunk start 0, block start 0 and the sample offset.
// `extraCount` claims points the chunk does not hold.
struct CuePlace {
    uint32_t name, position;
};
inline Bytes Cues(const std::vector<CuePlace>& points, uint32_t extraCount = 0) {
    Body b;
    b.U32(uint32_t(points.size()) + extraCount);
    for (const CuePlace& p : points) b.U32(p.name).U32(p.position).Id("data").U32(0).U32(0).U32(p.position);
    return Chunk("cue ", b.b);
}

// "labl": the cue's name and its zero-terminated text.
inline Bytes Label(uint32_t name, const std::string& text) {
    Body b;
    b.U32(name).Text(text);
    return Chunk("labl", b.b);
}

// "LIST" of type "adtl" around the label chunks.
inline Bytes AssociatedData(const std::vector<Bytes>& inner) {
    Body b;
    b.Id("adtl");
    for (const Bytes& c : inner) b.Raw(c);
    return Chunk("LIST", b.b);
}

// A PCM file whose cues (names 1, 2, ... in the order given) carry the
// labels, e.g. "beat4".
struct Marker {
    uint32_t position;
    std::string label;
};
inline Bytes MarkedPcmFile(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                           const std::vector<Marker>& markers) {
    std::vector<CuePlace> places;
    std::vector<Bytes> labels;
    for (size_t i = 0; i < markers.size(); ++i) {
        places.push_back({uint32_t(i + 1), markers[i].position});
        labels.push_back(Label(uint32_t(i + 1), markers[i].label));
    }
    return Riff({Fmt(1, channels, rate), Cues(places), AssociatedData(labels), Samples(samples)});
}

}  // namespace qeltest::wav
