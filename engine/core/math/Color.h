#pragma once
// Packed 32-bit colours: one byte a channel.

#include <cstdint>
#include <cstring>

namespace mth {

// to when t >= 0.98, from when t <= 0.02; otherwise the channels are mixed
// in steps of 1/128 from the bits 7..1 of k = round(t * 256), each term
// rounded down on its own. Stored colour data was made with this blend, so
// it is kept as it is (a channel of 255 blended with itself gives 247).
// The blend's weight byte k = round(t * 256): 49152 has a unit in the last
// place of 1/256, so the low mantissa byte of 49152 + t is k.
inline uint32_t MTH_BlendWeight(float t) {
    const float biased = 49152.0f + t;
    uint32_t bits;
    std::memcpy(&bits, &biased, 4);
    return bits & 0xFF;
}

// The blend's seven terms summed: term s (1..7) is to >> s in the channels
// of take[s - 1] (whole bytes) and from >> s in the others, each channel on
// its own. A term's channels are picked before the shift: the mask drops
// what the shift brings down from the channel above.
inline uint32_t MTH_BlendTerms(uint32_t from, uint32_t to, const uint32_t take[7]) {
    const uint32_t differ = to ^ from;
    uint32_t out = 0;
    for (uint32_t shift = 1; shift <= 7; ++shift) {
        const uint32_t mask = (0xFFu >> shift) * 0x01010101u;
        out += ((from ^ (differ & take[shift - 1])) >> shift) & mask;
    }
    return out;
}

inline uint32_t MTH_BlendColor(uint32_t from, uint32_t to, float t) {
    if (t >= 0.98f) return to;
    if (t <= 0.02f) return from;
    const uint32_t k = MTH_BlendWeight(t);
    uint32_t take[7];
    for (uint32_t shift = 1; shift <= 7; ++shift) take[shift - 1] = ((k >> (8 - shift)) & 1u) ? 0xFFFFFFFFu : 0u;
    return MTH_BlendTerms(from, to, take);
}

// MTH_BlendColor with one t for the RGB channels and another for alpha, set
// up once for many colour pairs.
struct MTH_ChannelBlend {
    uint32_t take[7] = {};
    uint32_t mixed = 0, toWhole = 0;  // the rest is from whole

    MTH_ChannelBlend() = default;
    MTH_ChannelBlend(float rgbT, float alphaT) {
        Channels(rgbT, 0x00FFFFFFu);
        Channels(alphaT, 0xFF000000u);
    }
    uint32_t operator()(uint32_t from, uint32_t to) const {
        return (MTH_BlendTerms(from, to, take) & mixed) | (to & toWhole) | (from & ~(mixed | toWhole));
    }

private:
    void Channels(float t, uint32_t channels) {
        if (t >= 0.98f) {
            toWhole |= channels;
            return;
        }
        if (t <= 0.02f) return;
        mixed |= channels;
        const uint32_t k = MTH_BlendWeight(t);
        for (uint32_t shift = 1; shift <= 7; ++shift)
            if ((k >> (8 - shift)) & 1u) take[shift - 1] |= channels;
    }
};

}  // namespace mth
