#pragma once
// Byte-by-byte builder of EDGE animation blocks as their description lays
// them out: the 96-byte header, the index lists, the header block's tables
// and constants, then level-of-detail records, joint weights and frame sets
// each on a 16-byte boundary. Fields can be overwritten afterwards to make
// damaged blocks.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace edgeb {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
}
// Little-endian into memory of any alignment.
inline void Put32Raw(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutF(Bytes& b, size_t at, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Put32(b, at, w);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void PadTo(Bytes& b, size_t multiple) {
    while (b.size() % multiple) b.push_back(0);
}
inline Bytes F32s(std::initializer_list<float> fs) {
    Bytes b(4 * fs.size());
    size_t at = 0;
    for (float f : fs) PutF(b, (at++) * 4, f);
    return b;
}
// Big-endian 48 bits: bit 47 free, three 15-bit components, the index of the
// one left out in the low two bits.
inline Bytes PackedRotation(uint16_t c0, uint16_t c1, uint16_t c2, uint8_t leftOut, bool topBit = false) {
    const uint64_t v = (uint64_t(topBit) << 47) | (uint64_t(c0 & 0x7FFF) << 32) | (uint64_t(c1 & 0x7FFF) << 17) |
                       (uint64_t(c2 & 0x7FFF) << 2) | (leftOut & 3u);
    Bytes b(6);
    for (int i = 0; i < 6; ++i) b[size_t(i)] = uint8_t(v >> (40 - 8 * i));
    return b;
}
// The raw 15-bit value nearest a component in [-1/sqrt(2), 1/sqrt(2)].
inline uint16_t RawOf(float c) { return uint16_t(std::lround((c + 0.70710677f) / 4.315969e-5f)); }

// Groups: 0 rotations (6-byte keys), 1 translations, 2 scales (12), 3 user
// channels (4).
struct FrameSet {
    uint16_t firstFrame = 0;
    uint16_t intraFrames = 0;
    Bytes initial[4];
    std::vector<bool> maskBits;  // intraFrames bits per animated channel, in group order
    Bytes inner[4];
    Bytes finals[4];
};

struct Animation {
    uint32_t tag = 0x45413034;
    float sampleRate = 30.0f;
    uint16_t jointCount = 0;
    std::vector<uint16_t> lists[8];  // A0 to A7
    Bytes constants[4];              // rotations, translations, scales, user channels
    std::vector<FrameSet> frameSets;
    std::vector<std::vector<uint16_t>> lod;  // records of eight counts
    Bytes weights;                           // a multiple of 16, or empty
    std::vector<uint32_t> nameHashes;        // format 5: one per joint of jointCount
};

// Where the builder put things, for damaging them.
struct Layout {
    uint32_t headerSize = 0;
    std::vector<uint32_t> frameSetPositions;
};

inline Bytes Build(const Animation& a, Layout* layout = nullptr) {
    Bytes b(96, 0);
    Put32(b, 0, a.tag);
    PutF(b, 8, a.sampleRate);
    Put16(b, 14, a.jointCount);
    Put16(b, 18, uint16_t(a.frameSets.size() + 1));
    for (int l = 0; l < 8; ++l) Put16(b, size_t(22 + 2 * l), uint16_t(a.lists[l].size()));
    for (int l = 0; l < 8; ++l) {
        const size_t start = b.size();
        for (uint16_t e : a.lists[l]) b.insert(b.end(), {uint8_t(e), uint8_t(e >> 8)});
        while ((b.size() - start) % (l == 0 ? 16 : 8)) b.push_back(0);
    }
    auto offsetTo = [&b](size_t field, size_t target) { Put32(b, field, uint32_t(int32_t(target) - int32_t(field))); };
    // Frame-set starts (one more than the sets), then their locations.
    const size_t starts = b.size();
    offsetTo(56, starts);
    b.resize(b.size() + 4 * (a.frameSets.size() + 1), 0);
    for (size_t s = 0; s < a.frameSets.size(); ++s) {
        Put16(b, starts + 4 * s, a.frameSets[s].firstFrame);
        Put16(b, starts + 4 * s + 2, a.frameSets[s].intraFrames);
    }
    size_t locations = 0;
    if (!a.frameSets.empty()) {
        locations = b.size();
        offsetTo(52, locations);
        b.resize(b.size() + 8 * a.frameSets.size(), 0);
    }
    for (int g = 0; g < 4; ++g)
        if (!a.constants[g].empty()) {
            offsetTo(size_t(60 + 4 * g), b.size());
            Append(b, a.constants[g]);
        }
    if (!a.nameHashes.empty()) {
        offsetTo(88, b.size());
        for (uint32_t h : a.nameHashes) b.insert(b.end(), {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)});
    }
    PadTo(b, 16);
    Put16(b, 12, uint16_t(b.size()));
    if (layout) layout->headerSize = uint32_t(b.size());
    if (!a.lod.empty()) {
        offsetTo(80, b.size());
        for (const auto& r : a.lod)
            for (size_t i = 0; i < 8; ++i) b.insert(b.end(), {uint8_t(i < r.size() ? r[i] : 0), uint8_t(i < r.size() ? r[i] >> 8 : 0)});
    }
    if (!a.weights.empty()) {
        Put32(b, 40, uint32_t(a.weights.size()));
        Put32(b, 48, uint32_t(b.size()));
        Append(b, a.weights);
        PadTo(b, 16);
    }
    for (size_t s = 0; s < a.frameSets.size(); ++s) {
        const FrameSet& f = a.frameSets[s];
        PadTo(b, 16);
        const size_t at = b.size();
        if (layout) layout->frameSetPositions.push_back(uint32_t(at));
        Put32(b, locations + 8 * s + 4, uint32_t(at));
        b.resize(b.size() + 16, 0);
        for (int g = 0; g < 4; ++g) {
            Put16(b, at + size_t(2 * g), uint16_t(f.initial[g].size()));
            Put16(b, at + size_t(8 + 2 * g), uint16_t(f.inner[g].size()));
        }
        for (int g = 0; g < 4; ++g) Append(b, f.initial[g]);
        Bytes masks((f.maskBits.size() + 7) / 8, 0);
        for (size_t i = 0; i < f.maskBits.size(); ++i)
            if (f.maskBits[i]) masks[i / 8] |= uint8_t(0x80 >> (i % 8));
        Append(b, masks);
        for (int g = 0; g < 3; ++g) Append(b, f.inner[g]);
        PadTo(b, 4);
        Append(b, f.inner[3]);
        PadTo(b, 16);
        const size_t head = b.size();
        b.resize(b.size() + 16, 0);
        for (int g = 0; g < 3; ++g) Put16(b, head + size_t(2 * g), uint16_t(f.finals[g].size()));
        for (int g = 0; g < 4; ++g) Append(b, f.finals[g]);
    }
    PadTo(b, 16);
    return b;
}

// The skeleton block: a 48-byte header (byte size at 4, joint and
// user-channel counts at 16 and 18, offsets from their own fields at 24,
// 32 and 44 to the bind pose, the name hashes and the user-channel flags),
// then those three parts each on a 16-byte boundary. An empty part gets
// offset 0. Packed: the bind pose, then the flags and the hashes right
// behind each other, as only a part copied as a unit (the pose) needs a
// boundary.
struct Skeleton {
    std::vector<std::vector<float>> joints;  // 12 floats each: rotation, translation (4), scale
    std::vector<uint32_t> hashes;
    uint16_t userCount = 0;
    Bytes userFlags;
    bool packed = false;
};

inline Bytes BuildSkeleton(const Skeleton& s) {
    Bytes b(48, 0);
    Put16(b, 16, uint16_t(s.joints.size()));
    Put16(b, 18, s.userCount);
    auto part = [&b](size_t field, const Bytes& bytes, bool boundary) {
        if (bytes.empty()) return;
        if (boundary) PadTo(b, 16);
        Put32(b, field, uint32_t(b.size() - field));
        Append(b, bytes);
    };
    Bytes joints;
    for (const auto& j : s.joints)
        for (float f : j) Append(joints, F32s({f}));
    part(24, joints, true);
    Bytes hashes(4 * s.hashes.size());
    for (size_t i = 0; i < s.hashes.size(); ++i) Put32(hashes, 4 * i, s.hashes[i]);
    if (s.packed) {
        part(44, s.userFlags, false);
        part(32, hashes, false);
    } else {
        part(32, hashes, true);
        part(44, s.userFlags, true);
    }
    PadTo(b, 16);
    Put32(b, 4, uint32_t(b.size()));
    return b;
}

}  // namespace edgeb
