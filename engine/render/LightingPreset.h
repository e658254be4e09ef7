#pragma once

// The lighting preset stored with a world or a render-parameter component.
// Only what the world loader needs so far: construction, reset and reading
// the stored preset so that the data behind it can be read.

#include <cstdint>

class StreamReader;
class ResourceHeader;

class Z3D_LightingPreset {
public:
    Z3D_LightingPreset() { Reset(); }
    void Reset();
    void SetDefaults();
    // Reads a stored preset. sectorsFollow tells the world reader that the
    // sector and portal block comes next: until the full preset reader is
    // built, the stored preset is a legacy body (version 0) followed by a
    // 32-bit word, non-zero when sector data follows. False when the data is
    // cut short or is a version this reader does not know yet.
    bool Load(StreamReader& reader, const ResourceHeader* header, bool* sectorsFollow);
    // A preset body of version 0 (or above 15) is skipped by these rules.
    bool SkipLegacy(StreamReader& reader);

    uint32_t version = 0;       // the stored version, 0 for a legacy body
    uint8_t priority = 0;
    uint8_t viewportMask = 255;
    float fadeInSeconds = 2.0f;
    float fadeOutSeconds = 2.0f;
    uint32_t categories = 0x7FFFFFF;
    uint32_t restartMask = 0;
    uint32_t groupFlags = 0;
    uint32_t fxFlags = 0;
};
