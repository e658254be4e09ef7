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

// One patch draw: an indexed triangle list over the static grid vertices.
struct WorldViewerPatchDraw {
    uint32_t level, triangulation;
    int32_t baseVertex;
    uint32_t vertexCount, startIndex, primitives;
};

// Reads one run of a patch list {i32 level, u32 count, count x {x, y,
// reserved, edge code}} that must lie in [run, end). The list is the
// simulation's: a run that leaves its section or has no level 0-2 ends the
// list (answered null, with `bad` set); entries whose patch leaves the grid
// of 2^a x 2^b cells or whose vertices leave the `vertices` of the static
// buffer are skipped. Null at the end marker (-1).
const uint8_t* WorldViewerReadPatchRun(const uint8_t* run, const uint8_t* end, uint32_t triangulation,
                                       uint32_t shiftA, uint32_t shiftB, uint32_t vertices,
                                       std::vector<WorldViewerPatchDraw>& draws, bool& bad);
