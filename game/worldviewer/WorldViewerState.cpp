/*
 * Allocates and frees the viewer's grid constant block and resets its flag words to their
 * defaults, which the constructor leaves at zero.
 */
#include "worldviewer/WorldViewerState.h"

#include <cstring>

#include "core/Allocator.h"

namespace {
// Mask of bits first to last inclusive: Bits(4, 6) is 0x7F & ~0xF = 0x70. The last >= 31 case
// avoids shifting a 32-bit value by 32, which is undefined.
constexpr uint32_t Bits(uint32_t first, uint32_t last) { return (last >= 31 ? ~0u : (1u << (last + 1)) - 1) & ~((1u << first) - 1); }
}  // namespace

WorldViewerState::WorldViewerState() {
    const size_t bytes = sizeof(float[4]) * GridConstantVectors;
    void* block = mem::GetAllocator().AllocAligned(bytes, 16);
    // A failed allocation leaves gridConstants null, so readers must check it.
    if (block) std::memset(block, 0, bytes);
    gridConstants = static_cast<float(*)[4]>(block);
}

WorldViewerState::~WorldViewerState() {
    if (gridConstants) mem::GetAllocator().FreeAligned(gridConstants);
}

void WorldViewerState::SetDefaults(bool vertexG16R16F, bool vertexR32F) {
    simulatorFlags = Bits(0, 2) | Bits(4, 6) | 1u << 9 | Bits(16, 18) | Bits(24, 26) | Bits(28, 30);
    // Bits 0 and 1 pick the heightfield layout: UsesR32Heightfield() needs exactly 2, so with both
    // formats supported the value is 3 and the packed layout wins.
    simulatorExtendedFlags = (vertexG16R16F ? 1u : 0u) | (vertexR32F ? 2u : 0u) | 1u << 6 | 1u << 9 | 1u << 10 |
                             1u << 15 | 1u << 17 | Bits(19, 23) | 1u << 26 | 1u << 28;
    simulatorExtraFlags = Bits(0, 9) | 1u << 24 | 1u << 28 | 1u << 31;
    fixedTriangulation = 0;
}
