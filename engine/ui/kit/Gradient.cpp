/*
 * Sizes, fills and compares gradient textures from a descriptor of up to 16 stops. TextureSize
 * derives the dimensions from the stops, Render converts the descriptor with ToCore and hands it
 * to the core's rasteriser, and Hash and Equal let the descriptor serve as a lookup key. Nothing
 * is kept between calls.
 */
#include "ui/kit/Gradient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ui/kit/CoreInterface.h"
#include "ui/kit/Kit.h"

namespace vesk {
namespace {

// The 2^30 bound stops the shift before n could wrap to 0 and loop forever. 204 gives 256; 0 gives
// 1.
uint32_t PowerOfTwoAtLeast(uint32_t v) {
    uint32_t n = 1;
    while (n < v && n < (1u << 30)) n <<= 1;
    return n;
}

uint32_t Used(const GradientDescriptor& g) { return std::min<uint32_t>(g.count, 16); }

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

void Gradient::Reset(GradientDescriptor& g) { g = GradientDescriptor{}; }

void Gradient::TextureSize(const GradientDescriptor& g, uint32_t& width, uint32_t& height) {
    const uint32_t n = Used(g);
    double largest = 0;
    uint32_t smallestGap = 256;
    for (uint32_t i = 1; i < n; ++i) {
        const int gap = int(g.ratios[i]) - int(g.ratios[i - 1]);
        // Stops at an equal or falling ratio are skipped, which also keeps a zero gap out of the
        // divisions below.
        if (gap <= 0) continue;
        smallestGap = std::min(smallestGap, uint32_t(gap));
        for (int k = 0; k < 4; ++k)
            largest = std::max(largest, std::abs(int(g.colours[i][k]) - int(g.colours[i - 1][k])) / double(gap));
    }
    if (n <= 1 || largest < 1) {
        width = n == 0 ? 1 : PowerOfTwoAtLeast(8 * n);
    } else {
        // The quotient truncated, as the rule's worked example has it
        // (2048 / 255 gives 8).
        const uint32_t quotient = 2048 / smallestGap;
        // Two stops 10 apart with a colour step of 255 give 2048 / 10 = 204, so 256, against a
        // lower bound of 32. Kinds 1 and 2 then double this to 512 x 512.
        width = std::max(quotient <= 1 ? 1u : PowerOfTwoAtLeast(quotient), PowerOfTwoAtLeast(16 * n));
    }
    height = 1;
    if (g.kind == 1 || g.kind == 2) {
        width *= 2;
        height = std::min(width, 1024u);
    }
    width = std::min(width, 1024u);
}

int32_t Gradient::Render(const GradientDescriptor& g, void* pixels, uint32_t width, uint32_t height, uint32_t layout) {
    const uint32_t minHeight = g.kind == 1 || g.kind == 2 ? 2 : 1;
    if (!pixels || !PowerOfTwo(width) || width < 2 || width > 4096 || !PowerOfTwo(height) || height < minHeight ||
        height > 4096 || layout > 2)
        return BadArgument;
    // Value-initialised because ToCore leaves the kind alone when it is above 2.
    SwfGradient core{};
    ToCore(g, core);
    return Core().renderGradient(&core, static_cast<uint32_t*>(pixels), width, height, int32_t(layout)) ? Ok
                                                                                                       : BadArgument;
}

void Gradient::ToCore(const GradientDescriptor& g, SwfGradient& core) {
    std::memcpy(core.ratios, g.ratios, sizeof g.ratios);
    std::memcpy(core.colours, g.colours, sizeof g.colours);
    core.count = g.count;
    if (g.kind <= 2) core.kind = uint8_t(g.kind);
}

void Gradient::FromCore(const SwfGradient& core, GradientDescriptor& g) {
    std::memcpy(g.ratios, core.ratios, sizeof g.ratios);
    std::memcpy(g.colours, core.colours, sizeof g.colours);
    g.count = core.count;
    if (core.kind <= 2) g.kind = core.kind;
}

// XOR ignores the order of the stops, so different gradients can share a hash and Equal has to
// decide. Both read only the used stops, so equal descriptors hash alike whatever lies beyond the
// count.
uint32_t Gradient::Hash(const GradientDescriptor& g) {
    uint32_t h = uint32_t(g.count) ^ g.kind;
    for (uint32_t i = 0; i < Used(g); ++i)
        h ^= uint32_t(g.ratios[i]) ^ g.colours[i][0] ^ g.colours[i][1] ^ g.colours[i][2] ^ g.colours[i][3];
    return h;
}

bool Gradient::Equal(const GradientDescriptor& a, const GradientDescriptor& b) {
    if (a.count != b.count || a.kind != b.kind) return false;
    for (uint32_t i = 0; i < Used(a); ++i)
        if (a.ratios[i] != b.ratios[i] || std::memcmp(a.colours[i], b.colours[i], 4) != 0) return false;
    return true;
}

}  // namespace vesk
