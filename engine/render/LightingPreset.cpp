/*
 * Reads past a stored preset of the legacy layout and leaves the record at its defaults. Load
 * checks the version, SkipLegacy steps over the body by the body's own version word, and the word
 * after it tells whether sector data follows.
 */
#include "render/LightingPreset.h"

#include <cstdio>
#include <initializer_list>

#include "core/StreamReader.h"

namespace {
constexpr uint32_t kMarker = 0xC0DEC0DE;
}

void Z3D_LightingPreset::Reset() { SetDefaults(); }

void Z3D_LightingPreset::SetDefaults() {
    version = 0;
    priority = 0;
    viewportMask = 255;
    fadeInSeconds = 2.0f;
    fadeOutSeconds = 2.0f;
    categories = 0x7FFFFFF & ~(1u << 13);
    restartMask = 0;
    groupFlags = 0;
    fxFlags = 0;
}

bool Z3D_LightingPreset::SkipLegacy(StreamReader& r) {
    uint32_t w = 0;
    if (!r.Skip(32) || !r.ReadU32(w)) return false;
    uint32_t skip = 0;
    if (w > 1) {
        skip += 8;
        // Each threshold passed adds one word: w = 6 passes three of them, so 8 + 12 = 20 bytes.
        for (bool b : {w > 2, w > 5, w > 6, w > 4, w > 11, w > 14})
            if (b) skip += 4;
    }
    if (w > 9) skip += 28 + (w < 11 ? 12 : 0) + 12;
    if (!r.Skip(skip)) return false;
    if (w > 3) {
        uint32_t m = 0, n = 0;
        if (!r.ReadU32(m)) return false;
        if (m == kMarker) {
            if (!r.ReadU32(n) || !r.Skip(n < 2 ? 8 : 4)) return false;
        } else if (!r.Skip(4)) {
            return false;
        }
        // Without the marker n is still 0, and this part is absent.
        if (n != 0 && !r.Skip(n > 2 ? 18 : 10)) return false;
    }
    skip = 0;
    if (w > 7) skip += (w > 8 ? 4 : 0) + 24 + 36;
    if (w > 12) skip += 12;
    if (w >= 14) skip += 16;
    return r.Skip(skip);
}

bool Z3D_LightingPreset::Load(StreamReader& r, const ResourceHeader* header, bool* sectorsFollow) {
    (void)header;
    if (sectorsFollow) *sectorsFollow = false;
    uint32_t v = 0;
    if (!r.ReadU32(v)) return false;
    // Versions 1 to 15 are refused; 0 and anything above 15 count as legacy bodies.
    if (v != 0 && v <= 15) {
        fprintf(stderr, "[Z3D] Lighting preset version %u cannot be read yet.\n", v);
        return false;
    }
    if (!SkipLegacy(r)) return false;
    SetDefaults();
    uint32_t sectors = 0;
    if (!r.ReadU32(sectors)) return false;
    if (sectorsFollow) *sectorsFollow = sectors != 0;
    return true;
}
