#pragma once
// The kit's memory pools: per player a pool set of six size classes and the
// named pools the core asks for, carved from host chunks in 4096-byte
// pages; a scratch arena for short-lived memory; and the process-wide page
// map that tells a pooled block from a hook block by its address alone.
// Pools, sets and arenas have no lock: they are used under their player's.
//
// A chunk's page records lie together in a table at the chunk's start,
// not one at the start of each page: records at page starts all fall into
// the same few cache sets, and a frame's allocations touch many of them.
// The pages the table covers hold elements after it.

#include <cstddef>
#include <cstdint>

#include "ui/kit/Memory.h"

namespace vesk {

class PoolSet;
class ObjectPool;

// The record of a pool page, in its chunk's table.
struct PageHeader {
    ObjectPool* pool = nullptr;  // null while the page is free
    void* freeHead = nullptr;
    uint32_t freeCount = 0;
    uint32_t chunkFreePages = 0;  // the chunk's first record only
    PageHeader* next = nullptr;
    PageHeader* prev = nullptr;
    uint16_t tableBytes = 0;  // bytes of the page the record table takes
    uint16_t capacity = 0;    // elements of its pool the page holds
};

struct PageList {
    PageHeader* head = nullptr;
    PageHeader* tail = nullptr;
    void Append(PageHeader* p);
    void Unlink(PageHeader* p);
};

constexpr uint32_t PageBytes = 4096;

// A block's page record, and the first byte of a record's page, in a chunk
// of chunkSize bytes.
inline PageHeader* PageRecordOf(const void* block, uintptr_t chunkSize) {
    const uintptr_t chunk = uintptr_t(block) & ~(chunkSize - 1);
    return reinterpret_cast<PageHeader*>(chunk) + ((uintptr_t(block) - chunk) / PageBytes);
}
inline uint8_t* PageStart(const PageHeader* record, uintptr_t chunkSize) {
    const uintptr_t chunk = uintptr_t(record) & ~(chunkSize - 1);
    return reinterpret_cast<uint8_t*>(chunk) + size_t(record - reinterpret_cast<const PageHeader*>(chunk)) * PageBytes;
}

class ObjectPool {
public:
    ObjectPool(PoolSet* set, uint32_t size, uint32_t alignment, const char* name);
    // The common case inline: an element off the first page's free list
    // that leaves it elements, one back onto a page it neither fills nor
    // empties; the rest (pages changing lists, bump pointer) out of line.
    void* Take() {
        PageHeader* page = withFree.head;
        if (page && page->freeHead && page->freeCount > 1) {
            void* e = page->freeHead;
            page->freeHead = *static_cast<void**>(e);
            --page->freeCount;
            return e;
        }
        return TakeSlow();
    }
    void Give(PageHeader* page, void* element) {
        if (page->freeCount != 0 && page->freeCount + 1u < page->capacity) {
            *static_cast<void**>(element) = page->freeHead;
            page->freeHead = element;
            ++page->freeCount;
            return;
        }
        GiveSlow(page, element);
    }
    void* TakeSlow();
    void GiveSlow(PageHeader* page, void* element);

    PoolSet* set;
    uint32_t elementSize, alignment, perPage;  // perPage: on a page the table does not reach
    const char* name;
    PageHeader* bumpPage = nullptr;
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
    // Entry 0-5: the size classes (null while pools are off), looked up
    // by the request's size in one read.
    ObjectPool* SizeClass(size_t size) const { return size <= MaxClassSize ? bySize_[size] : nullptr; }
    static constexpr size_t MaxClassSize = 80;
    ObjectPool* Named(const char* name, uint32_t size, uint32_t alignment);
    uint32_t ChunksHeld() const { return chunks_; }

    uintptr_t owner;
    uintptr_t chunkSize = 0;
    uint32_t pagesPerChunk = 0;
    uint32_t dataPagesPerChunk = 0;  // those not wholly the record table's
    PageList freePages;
    // The set's own tables: the general hook with its owner value.
    KitVector<ObjectPool*> pools{Owner{owner}};

private:
    uint32_t chunks_ = 0;
    KitVector<void*> chunkBases_{Owner{owner}};
    ObjectPool* bySize_[MaxClassSize + 1] = {};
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
    KitVector<Chunk> chunks;  // kit-global, as its chunks are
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
