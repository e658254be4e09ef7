#pragma once
// The kit's allocation hooks for tests: aligned operator new; and counting
// hooks that keep every block and chunk the kit holds, the owners it
// names, and can refuse from a given allocation on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <set>

#include "ui/kit/Kit.h"

namespace kittest {

inline void* Alloc(size_t size, size_t alignment, uintptr_t, void*, void*) {
    return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment), std::nothrow);
}
inline void Free(void* b) { ::operator delete(b, std::align_val_t(8)); }

// The kit initialised with these hooks and the given host services for
// one test; the set-up answers false when the kit refuses.
struct KitScope {
    bool Start(vesk::HostServices* services) {
        return vesk::SetAllocHooks(&Alloc, &Free) == 0 && vesk::SetHostServices(services) == 0 && vesk::Init() == 0;
    }
    void Stop() {
        vesk::Shutdown();
        vesk::SetHostServices(nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }
};

struct Counts {
    int allocs = 0, frees = 0, chunks = 0, chunkFrees = 0;
    int failAfter = -1;  // general allocations still granted; -1 for all
    bool refuseOnce = false;  // only the one at failAfter is refused
    std::set<void*> blocks, chunksHeld;  // given and not yet freed
    std::set<uintptr_t> owners;
};
inline Counts& Counted() {
    static Counts c;
    return c;
}
// The chunk size the chunk hook hands out.
inline uint32_t& CountedChunkBytes() {
    static uint32_t bytes = 65536;
    return bytes;
}

inline void* CountingAlloc(size_t size, size_t alignment, uintptr_t owner, void*, void*) {
    Counts& g = Counted();
    if (g.failAfter == 0) {
        if (g.refuseOnce) g.failAfter = -1;
        return nullptr;
    }
    if (g.failAfter > 0) --g.failAfter;
    ++g.allocs;
    g.owners.insert(owner);
    void* block = std::aligned_alloc(alignment < 8 ? 8 : alignment, (size + 15) / 16 * 16);
    g.blocks.insert(block);
    return block;
}
inline void CountingFree(void* block) {
    Counts& g = Counted();
    ++g.frees;
    EXPECT_EQ(g.blocks.erase(block), 1u) << "freed a block the hook did not give";
    std::free(block);
}
inline void* CountingChunkAlloc(uintptr_t) {
    Counts& g = Counted();
    ++g.chunks;
    void* c = std::aligned_alloc(CountedChunkBytes(), CountedChunkBytes());
    g.chunksHeld.insert(c);
    return c;
}
inline void CountingChunkFree(void* chunk, uintptr_t) {
    Counts& g = Counted();
    ++g.chunkFrees;
    EXPECT_EQ(g.chunksHeld.erase(chunk), 1u) << "freed a chunk the hook did not give";
    std::free(chunk);
}

}  // namespace kittest
