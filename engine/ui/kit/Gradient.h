#pragma once
// Gradient descriptors, the key of the kit's gradient textures: their
// texture sizes, their rendering through the core's rasteriser and their
// conversion from and to the core's record.

#include <cstddef>
#include <cstdint>

#include "swfcore/SwfCore.h"

namespace vesk {

struct GradientDescriptor {
    uint8_t ratios[16] = {};
    uint8_t colours[16][4] = {};  // R, G, B, A
    uint8_t count = 0;            // at most 16
    uint8_t reserved[3] = {};     // not compared
    uint32_t kind = 0;            // 0 linear ramp, 1 and 2 two-dimensional
};
static_assert(sizeof(GradientDescriptor) == 88 && offsetof(GradientDescriptor, count) == 80 &&
              offsetof(GradientDescriptor, kind) == 84);

class Gradient {
public:
    // All stops, the count and the kind zero.
    static void Reset(GradientDescriptor& g);
    // The texture a gradient is rendered into (width capped at 1024, and
    // the height of the two-dimensional kinds).
    static void TextureSize(const GradientDescriptor& g, uint32_t& width, uint32_t& height);
    // Into width x height 32-bit pixels (layout 0 R, G, B, A; 1 A, R, G, B;
    // 2 A, B, G, R, from the value's high byte down); -12 for bad arguments.
    static int32_t Render(const GradientDescriptor& g, void* pixels, uint32_t width, uint32_t height, uint32_t layout);
    // Both ways the stops and the count are copied, the kind only when it
    // is 0 to 2 (else the target's stays).
    static void ToCore(const GradientDescriptor& g, SwfGradient& core);
    static void FromCore(const SwfGradient& core, GradientDescriptor& g);
    // Count, kind and the used stops: the registry's hash (before its
    // bucket count) and equality.
    static uint32_t Hash(const GradientDescriptor& g);
    static bool Equal(const GradientDescriptor& a, const GradientDescriptor& b);
};

}  // namespace vesk
