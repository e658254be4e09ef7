/*
 * Packs one kind's colours, mesh size and shape into four words, each value scaled and cut to a
 * byte. Without a mesh it writes fixed words and returns before reading the kind.
 */
#include "worldviewer/Vegetation.h"

namespace {

// Keeps the low eight bits, so 255.9 gives 255 and 256 wraps to 0.
uint32_t Byte(float v) { return uint32_t(int32_t(v)) & 0xFFu; }

}  // namespace

void WorldViewerPackKindParameters(const VegetationKind& kind, const VegetationMesh* mesh, uint32_t out[4]) {
    constexpr uint32_t kGrey = 128u | 128u << 8 | 128u << 16;
    if (!mesh) {
        out[0] = out[1] = kGrey;
        out[2] = 0;
        out[3] = 16u | 16u << 8;
        return;
    }
    const bool coloured = (kind.flags & (1u << 30)) != 0;
    for (int c = 0; c < 2; ++c)
        out[c] = coloured ? Byte(kind.colours[c][0] * 128.0f) | Byte(kind.colours[c][1] * 128.0f) << 8 |
                                Byte(kind.colours[c][2] * 128.0f) << 16
                          : kGrey;
    out[2] = Byte(mesh->size[0] * kind.scale * 24.0f) | Byte(mesh->size[1] * kind.scale * 24.0f) << 16;
    out[3] = Byte(kind.shape[0] * 16.0f) | Byte(kind.shape[1] * 16.0f) << 8 | Byte(kind.shape[2] * 2.0f / 3.0f * 16.0f) << 16;
}
