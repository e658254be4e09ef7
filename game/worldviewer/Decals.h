#pragma once

// Line decals on the grid: the record a script's line becomes, with the
// quad around it and the constants of its draw.

#include <cstdint>

struct WorldViewerLineDecal {
    float corners[4][2];
    // Pixel registers 50-53 of the line's draw: origin, direction, 1/L,
    // 1/w, L / (slope x w), 0.5, p3 - p2, p2, colour.
    float registers[16];
    uint32_t firstIndex = 0, indexCount = 0;
};

// From the points p0, p1 (the line) and p2, p3 (the slope's reference), the
// width and the colour (0xAARRGGBB). A zero length, width or slope gives 0
// for the terms that would divide by it; a zero-length line keeps a square
// of w / 2 + 2 on every side.
WorldViewerLineDecal WorldViewerMakeLineDecal(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                                              float width, uint32_t colour);
