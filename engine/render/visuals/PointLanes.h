#pragma once

// Eight interleaved points (x, y, z each) as three vectors of eight lanes
// and back, for the modifiers that move every point by the same steps.
// The build targets plain x86-64; where the processor has AVX2 the modifier
// loops are compiled a second time for it (no fused multiply-add, so every
// lane rounds as the one-point form does).

#include <cstdint>
#include <cstring>

#define Z3D_LANES_ALWAYS __attribute__((always_inline))
#define Z3D_LANES_INLINE Z3D_LANES_ALWAYS inline

namespace z3d_lanes {

// Aligned to their size in every file: without AVX the compiler would give
// them 16 bytes only, while the AVX2 loops move them as 32-byte blocks.
using Lanes = float __attribute__((vector_size(32), aligned(32)));
using Mask = int32_t __attribute__((vector_size(32), aligned(32)));
static_assert(alignof(Lanes) == 32 && alignof(Mask) == 32);
constexpr uint32_t kCount = 8;

// Twenty-four floats from p (eight points) into x, y and z.
Z3D_LANES_INLINE void Load(const float* p, Lanes& x, Lanes& y, Lanes& z) {
    Lanes a, b, c;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + 8, sizeof b);
    std::memcpy(&c, p + 16, sizeof c);
    const Lanes ax = __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0);
    const Lanes ay = __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0);
    const Lanes az = __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0);
    x = __builtin_shufflevector(ax, c, 0, 1, 2, 3, 4, 5, 10, 13);
    y = __builtin_shufflevector(ay, c, 0, 1, 2, 3, 4, 8, 11, 14);
    z = __builtin_shufflevector(az, c, 0, 1, 2, 3, 4, 9, 12, 15);
}

// The inverse of Load.
Z3D_LANES_INLINE void Store(float* p, const Lanes& x, const Lanes& y, const Lanes& z) {
    const Lanes txy0 = __builtin_shufflevector(x, y, 0, 8, 0, 1, 9, 0, 2, 10);
    const Lanes txy1 = __builtin_shufflevector(x, y, 0, 3, 11, 0, 4, 12, 0, 5);
    const Lanes txy2 = __builtin_shufflevector(x, y, 13, 0, 6, 14, 0, 7, 15, 0);
    const Lanes a = __builtin_shufflevector(txy0, z, 0, 1, 8, 3, 4, 9, 6, 7);
    const Lanes b = __builtin_shufflevector(txy1, z, 10, 1, 2, 11, 4, 5, 12, 7);
    const Lanes c = __builtin_shufflevector(txy2, z, 0, 13, 2, 3, 14, 5, 6, 15);
    std::memcpy(p, &a, sizeof a);
    std::memcpy(p + 8, &b, sizeof b);
    std::memcpy(p + 16, &c, sizeof c);
}

// Runs step (x, y, z, lanes in use) over count interleaved points, eight at
// a time; the last few go through a padded copy so nothing past the array
// is read or written.
template <typename Step>
Z3D_LANES_INLINE void ForEachBlock(float* points, uint32_t count, Step&& step) {
    uint32_t i = 0;
    for (; i + kCount <= count; i += kCount) {
        float* p = points + size_t(i) * 3;
        Lanes x, y, z;
        Load(p, x, y, z);
        step(x, y, z, kCount, i);
        Store(p, x, y, z);
    }
    if (i == count) return;
    float pad[kCount * 3] = {};
    const size_t floats = size_t(count - i) * 3;
    std::memcpy(pad, points + size_t(i) * 3, floats * sizeof(float));
    Lanes x, y, z;
    Load(pad, x, y, z);
    step(x, y, z, count - i, i);
    Store(pad, x, y, z);
    std::memcpy(points + size_t(i) * 3, pad, floats * sizeof(float));
}

// The points as three arrays of blocks of eight lanes (the last block
// padded with zeros), for loops that sweep all the points once per step so
// that blocks do not wait on each other; and back.
Z3D_LANES_INLINE void ToLanes(const float* points, uint32_t count, Lanes* x, Lanes* y, Lanes* z) {
    uint32_t i = 0, b = 0;
    for (; i + kCount <= count; i += kCount, ++b) Load(points + size_t(i) * 3, x[b], y[b], z[b]);
    if (i == count) return;
    float pad[kCount * 3] = {};
    std::memcpy(pad, points + size_t(i) * 3, size_t(count - i) * 3 * sizeof(float));
    Load(pad, x[b], y[b], z[b]);
}

Z3D_LANES_INLINE void FromLanes(float* points, uint32_t count, const Lanes* x, const Lanes* y, const Lanes* z) {
    uint32_t i = 0, b = 0;
    for (; i + kCount <= count; i += kCount, ++b) Store(points + size_t(i) * 3, x[b], y[b], z[b]);
    if (i == count) return;
    float pad[kCount * 3];
    Store(pad, x[b], y[b], z[b]);
    std::memcpy(points + size_t(i) * 3, pad, size_t(count - i) * 3 * sizeof(float));
}

// Blocks for count points.
constexpr uint32_t Blocks(uint32_t count) { return (count + kCount - 1) / kCount; }

// Render-side scratch of at least n blocks (kept between draws).
Lanes* Scratch(size_t n);

// Whether the AVX2 form of the loops runs: the processor's answer unless a
// test chose (to check both forms against the one-point one).
bool UseAvx2();
void ForceAvx2(int choice);  // 0 never, 1 when the processor has it, -1 the processor's answer

}  // namespace z3d_lanes
