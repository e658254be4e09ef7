#pragma once
// The kit's memory pools: per player a pool set of six size classes and the
// named pools the core asks for, carved from host chunks in 4096-byte
// pages; a scratch arena for short-lived memory; and the process-wide page
// map that tells a pooled block from a hook block by its address alone.
// Pools, sets and arenas have no lock: they are used under their player's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

class PoolSet;
class ObjectPool;

// The header at the start of every pool page.
struct PageHeader {
    ObjectPool* pool = nullptr;  // null while the page is free
    void* freeHead = nullptr;
    uint32_t freeCount = 0;
    uint32_t chunkFreePages = 0;  // the chunk's first page only
    PageHeader* next = nullptr;
    PageHeader* prev = nullptr;
};

struct PageList {
    PageHeader* head = nullptr;
    PageHeader* tail = nullptr;
    void Append(PageHeader* p);
    void Unlink(PageHeader* p);
};

constexpr uint32_t PageBytes = 4096;

// The header rounded up to the alignment (at least 8).
constexpr uint32_t PageHeaderSize(uint32_t alignment) {
    const uint32_t a = alignment < 8 ? 8 : alignment;
    return uint32_t((sizeof(PageHeader) + a - 1) / a * a);
}

class ObjectPool {
public:
    ObjectPool(PoolSet* set, uint32_t size, uint32_t alignment, const char* name);
    void* Take();
    void Give(PageHeader* page, void* element);

    PoolSet* set;
    uint32_t elementSize, headerSize, perPage;
    const char* name;
    uint8_t* bump = nullptr;
    uint8_t* bumpEnd = nullptr;
    PageList withFree, full;
};

class PoolSet {
public:
    explicit PoolSet(uintptr_t owner);
    ~PoolSet();
    PoolSet(const PoolSet&) = delete;
    PoolSet& operator=(const PoolSet&) = delete;

    // A page for the pool (a new chunk when none is free); null on failure.
    PageHeader* TakePage(ObjectPool* pool);
    void GivePage(PageHeader* page);
    // Entry 0-5: the size classes (null while pools are off).
    ObjectPool* SizeClass(size_t size) const;
    ObjectPool* Named(const char* name, uint32_t size, uint32_t alignment);
    uint32_t ChunksHeld() const { return chunks_; }

    uintptr_t owner;
    uint32_t pagesPerChunk = 0;
    PageList freePages;
    std::vector<ObjectPool*> pools;

private:
    uint32_t chunks_ = 0;
    std::vector<void*> chunkBases_;
};

class ScratchArena {
public:
    ~ScratchArena();
    void* Allocate(size_t size);
    uintptr_t Mark() const;
    void Release(uintptr_t mark);
    static constexpr uintptr_t Sentinel = ~uintptr_t(0);
    struct Chunk {
        uint8_t* base;
        size_t size;
        uint8_t* top;
    };
    std::vector<Chunk> chunks;
    uint8_t* firstBase = nullptr;
};

// The page map: whether a block lies in a chunk the pools hold (a set of
// chunk bases, not a bit per chunk of a 32-bit space); read without a lock.
bool PageMapHolds(const void* block);

}  // namespace vesk

// The core's allocation entry points.
void* VeskPlatform_Alloc(vesk::PoolSet* set, vesk::ObjectPool* pool, size_t size, void* a, void* b);
void VeskPlatform_Free(void* block);
vesk::ObjectPool* VeskPlatform_NamedPool(vesk::PoolSet* set, const char* name, uint32_t size, uint32_t alignment);
uintptr_t VeskPlatform_ScratchMark(vesk::ScratchArena& arena);
void* VeskPlatform_BumpAlloc(vesk::ScratchArena& arena, size_t size);
void VeskPlatform_ScratchRelease(vesk::ScratchArena& arena, uintptr_t mark);
