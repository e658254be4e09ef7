// The gradient rasteriser: a fill's stops into the pixels of the texture
// the host draws the fill with.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "swfcore/SwfCore.h"

// Fills a caller's buffer with one 32-bit pixel per texel from a gradient's colour stops.
// SwfCore_RenderGradient turns each pixel's position into a ratio from 0 to 255, ColourAt blends
// the stops around that ratio, and Pack rounds the result into the byte order asked for. Nothing
// is kept between calls. The assertion stops the build when the structure's layout changes.
static_assert(sizeof(SwfGradient) == 88 && offsetof(SwfGradient, count) == 80 && offsetof(SwfGradient, kind) == 81);

namespace {

// The colour at a ratio (0..255), R, G, B, A.
void ColourAt(const SwfGradient& g, uint32_t n, double t, double out[4]) {
    auto take = [&](uint32_t i) {
        for (int k = 0; k < 4; ++k) out[k] = g.colours[i][k];
    };
    if (t <= g.ratios[0]) return take(0);
    for (uint32_t i = 1; i < n; ++i) {
        if (t > g.ratios[i]) continue;
        const double span = double(g.ratios[i]) - g.ratios[i - 1];
        // Stops out of order: the later one holds from its ratio on.
        if (span <= 0) return take(i);
        // Linear blend between neighbours: ratios 0 and 255 with channel values 0 and 200 give 100
        // at t = 127.5.
        const double k = (t - g.ratios[i - 1]) / span;
        for (int c = 0; c < 4; ++c) out[c] = g.colours[i - 1][c] + (g.colours[i][c] - g.colours[i - 1][c]) * k;
        return;
    }
    take(n - 1);
}

// Channels 1, 2, 3, 4 pack to 0x01020304 for layout 0, 0x04010203 for 1 and 0x04030201 for 2.
uint32_t Pack(const double rgba[4], int32_t layout) {
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) c[k] = uint32_t(std::lround(std::clamp(rgba[k], 0.0, 255.0)));
    switch (layout) {
        case 0: return c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3];
        case 1: return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
        default: return c[3] << 24 | c[2] << 16 | c[1] << 8 | c[0];
    }
}

}  // namespace

int SwfCore_RenderGradient(const SwfGradient* g, uint32_t* pixels, uint32_t width, uint32_t height, int32_t layout) {
    if (!g || !pixels || width == 0 || height == 0 || layout < 0 || layout > 2) return 0;
    const uint32_t n = std::min<uint32_t>(g->count, 16);
    if (n == 0) {
        std::fill(pixels, pixels + size_t(width) * height, 0u);
        return 1;
    }
    double rgba[4];
    if (g->kind == 0) {
        for (uint32_t x = 0; x < width; ++x) {
            // The first and last columns land exactly on 0 and 255; a single column would divide
            // by zero, so it takes 0.
            ColourAt(*g, n, width > 1 ? 255.0 * x / (width - 1) : 0.0, rgba);
            const uint32_t v = Pack(rgba, layout);
            for (uint32_t y = 0; y < height; ++y) pixels[size_t(y) * width + x] = v;
        }
        return 1;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double dx = (x + 0.5) / width * 2.0 - 1.0, dy = (y + 0.5) / height * 2.0 - 1.0;
            // Distance from the centre, sampled at pixel centres; corners lie beyond 1 and are
            // held at ratio 255.
            ColourAt(*g, n, std::min(1.0, std::sqrt(dx * dx + dy * dy)) * 255.0, rgba);
            pixels[size_t(y) * width + x] = Pack(rgba, layout);
        }
    return 1;
}
