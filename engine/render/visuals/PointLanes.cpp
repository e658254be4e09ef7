/*
 * Picks the form of the lane loops and lends them one shared scratch buffer.
 */
#include "render/visuals/PointLanes.h"

#include <new>

namespace z3d_lanes {
namespace {
const bool g_hasAvx2 = __builtin_cpu_supports("avx2");
int g_choice = -1;
}  // namespace

bool UseAvx2() { return g_choice < 0 ? g_hasAvx2 : g_choice == 1 && g_hasAvx2; }
void ForceAvx2(int choice) { g_choice = choice; }

Lanes* Scratch(size_t n) {
    constexpr std::align_val_t kAlign{alignof(Lanes)};
    struct Block {
        void* data = nullptr;
        size_t count = 0;
        ~Block() { ::operator delete(data, kAlign); }
    };
    static Block block;
    // Growth frees the old block without copying, so a larger request ends earlier pointers and
    // contents; a smaller one returns the same memory.
    if (block.count < n) {
        ::operator delete(block.data, kAlign);
        block.data = ::operator new(n * sizeof(Lanes), kAlign);
        block.count = n;
    }
    return static_cast<Lanes*>(block.data);
}

}  // namespace z3d_lanes
