#pragma once

// The index buffers of the terrain patches: one per size level (0-2, a patch
// of 16 << level cells a side) and triangulation (0 full, 1 half, 2
// quarter), over a vertex grid 512 wide. Each holds four sections in order:
// the last-row strip, the body, the last-column strip and the corner cell.

#include <cstdint>
#include <vector>

inline constexpr uint32_t kPatchGridWidth = 512;

std::vector<uint16_t> WorldViewerPatchIndices(uint32_t level, uint32_t triangulation);

struct WorldViewerPatchRange {
    uint32_t startTriangle, triangles;
};
// The part of a patch that an edge code (0-3) draws; zero triangles for a
// level, triangulation or code out of range.
WorldViewerPatchRange WorldViewerPatchRangeOf(uint32_t triangulation, uint32_t level, uint32_t edgeCode);
