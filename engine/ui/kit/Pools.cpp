#include "ui/kit/Pools.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <new>

#include "ui/kit/Kit.h"

namespace vesk {
namespace {

// The page map: the chunk bases the pools hold, in an open-addressing
// table read without the lock (as a free finds a block's owner) and
// written under it. Erased entries become tombstones, reused by inserts.
std::mutex g_pageMapLock;
constexpr uint32_t kMapBits = 13, kMapSize = 1u << kMapBits;  // 8192 chunks
constexpr uintptr_t kTombstone = 1;
std::atomic<uintptr_t> g_chunkMap[kMapSize];

uint32_t MapHome(uintptr_t base) {
    return uint32_t((uint64_t(base >> 12) * 0x9E3779B97F4A7C15ull) >> (64 - kMapBits));
}

bool MapInsert(uintptr_t base) {
    std::lock_guard<std::mutex> lock(g_pageMapLock);
    for (uint32_t i = 0, at = MapHome(base); i < kMapSize; ++i, at = (at + 1) & (kMapSize - 1)) {
        const uintptr_t v = g_chunkMap[at].load(std::memory_order_relaxed);
        if (v == 0 || v == kTombstone) {
            g_chunkMap[at].store(base, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void MapErase(uintptr_t base) {
    std::lock_guard<std::mutex> lock(g_pageMapLock);
    for (uint32_t i = 0, at = MapHome(base); i < kMapSize; ++i, at = (at + 1) & (kMapSize - 1)) {
        const uintptr_t v = g_chunkMap[at].load(std::memory_order_relaxed);
        if (v == 0) return;
        if (v == base) {
            g_chunkMap[at].store(kTombstone, std::memory_order_release);
            return;
        }
    }
}

bool MapHolds(uintptr_t base) {
    for (uint32_t i = 0, at = MapHome(base); i < kMapSize; ++i, at = (at + 1) & (kMapSize - 1)) {
        const uintptr_t v = g_chunkMap[at].load(std::memory_order_acquire);
        if (v == base) return true;
        if (v == 0) return false;
    }
    return false;
}

uintptr_t ChunkOf(const void* p) {
    const uintptr_t size = ChunkSize();
    return size ? uintptr_t(p) & ~(size - 1) : 0;
}

// Bytes of a page the record table takes: the table may cover whole pages
// of a big chunk; a page with room for no more than half of it is the
// table's alone (a pool's element takes at most half a page).
uint32_t TableBytesOnPage(uint32_t pages, uint32_t page) {
    const uint64_t table = uint64_t(pages) * sizeof(PageHeader), start = uint64_t(page) * PageBytes;
    if (table <= start) return 0;
    const uint64_t used = table - start;
    return used > PageBytes / 2 ? PageBytes : uint32_t(used);
}

struct PoolClass {
    uint32_t size, alignment;
};
constexpr PoolClass kClasses[6] = {{8, 8}, {16, 16}, {32, 16}, {48, 16}, {64, 16}, {80, 16}};

}  // namespace

bool PageMapHolds(const void* block) {
    const uintptr_t base = ChunkOf(block);
    return base && MapHolds(base);
}

void PageList::Append(PageHeader* p) {
    p->next = nullptr;
    p->prev = tail;
    if (tail)
        tail->next = p;
    else
        head = p;
    tail = p;
}

void PageList::Unlink(PageHeader* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        tail = p->prev;
    p->next = p->prev = nullptr;
}

ObjectPool::ObjectPool(PoolSet* s, uint32_t size, uint32_t align, const char* n) : set(s), name(n) {
    alignment = align < 8 ? 8 : align;
    // An element holds the free list's link when it is free.
    const uint32_t least = size < sizeof(void*) ? uint32_t(sizeof(void*)) : size;
    elementSize = (least + alignment - 1) / alignment * alignment;
    perPage = PageBytes / elementSize;
}

void* ObjectPool::TakeSlow() {
    if (!withFree.head) {
        PageHeader* page = set->TakePage(this);
        if (!page) return nullptr;
        // Elements start after the part of the record table on the page.
        const uint32_t skip = (page->tableBytes + alignment - 1) / alignment * alignment;
        page->capacity = uint16_t((PageBytes - skip) / elementSize);
        page->freeHead = nullptr;
        page->freeCount = page->capacity;
        withFree.Append(page);
        bumpPage = page;
        bump = PageStart(page, set->chunkSize) + skip;
        bumpEnd = bump + size_t(page->capacity) * elementSize;
    }
    PageHeader* page = withFree.head;
    void* e = nullptr;
    if (page->freeHead) {
        e = page->freeHead;
        page->freeHead = *static_cast<void**>(e);
    } else if (bumpPage == page && bump < bumpEnd) {
        e = bump;
        bump += elementSize;
    } else {
        return nullptr;  // a page with free elements has them on its list or under the bump pointer
    }
    if (--page->freeCount == 0) {
        withFree.Unlink(page);
        full.Append(page);
    }
    return e;
}

void ObjectPool::GiveSlow(PageHeader* page, void* element) {
    *static_cast<void**>(element) = page->freeHead;
    page->freeHead = element;
    if (page->freeCount == 0) {
        full.Unlink(page);
        withFree.Append(page);
    }
    if (++page->freeCount == page->capacity) {
        withFree.Unlink(page);
        if (bumpPage == page) {
            bumpPage = nullptr;
            bump = bumpEnd = nullptr;
        }
        set->GivePage(page);
    }
}

PoolSet::PoolSet(uintptr_t o) : owner(o) {
    if (!PoolsEnabled()) return;
    chunkSize = ChunkSize();
    pagesPerChunk = chunkSize / PageBytes;
    for (uint32_t i = 0; i < pagesPerChunk; ++i) dataPagesPerChunk += TableBytesOnPage(pagesPerChunk, i) < PageBytes;
    // Without memory for its pools the set serves from the general hook,
    // as when pools are off.
    // Room for a few chunk bases too: a player's first chunks need no
    // growth of the table.
    try {
        pools.reserve(std::size(kClasses));
        chunkBases_.reserve(8);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const PoolClass& c : kClasses) {
        ObjectPool* p = Make<ObjectPool>(owner, this, c.size, c.alignment, "SmallObject");
        if (!p) {
            for (ObjectPool* made : pools) Destroy(made);
            pools.clear();
            return;
        }
        pools.push_back(p);
    }
    for (size_t size = 0; size <= MaxClassSize; ++size) bySize_[size] = pools[size <= 8 ? 0 : (size - 1) / 16 + 1];
}

PoolSet::~PoolSet() {
    for (ObjectPool* p : pools) Destroy(p);
    // Chunks whose pages are all free went back already; the chunks of
    // blocks never freed go back with the set.
    for (void* chunk : chunkBases_) {
        MapErase(uintptr_t(chunk));
        FreeChunk(chunk, owner);
    }
}

PageHeader* PoolSet::TakePage(ObjectPool* pool) {
    if (!freePages.head) {
        void* chunk = AllocChunk(owner);
        if (!chunk) return nullptr;
        // A chunk that is not aligned to its size cannot be found from its
        // blocks; one the map cannot hold goes back.
        if ((uintptr_t(chunk) & (ChunkSize() - 1)) != 0 || !MapInsert(uintptr_t(chunk))) {
            FreeChunk(chunk, owner);
            return nullptr;
        }
        try {
            chunkBases_.push_back(chunk);
        } catch (const std::bad_alloc&) {
            MapErase(uintptr_t(chunk));
            FreeChunk(chunk, owner);
            return nullptr;
        }
        ++chunks_;
        auto* records = static_cast<PageHeader*>(chunk);
        for (uint32_t i = 0; i < pagesPerChunk; ++i) {
            PageHeader* page = new (records + i) PageHeader;
            page->tableBytes = uint16_t(TableBytesOnPage(pagesPerChunk, i) & 0xFFFF);
            if (TableBytesOnPage(pagesPerChunk, i) < PageBytes) freePages.Append(page);
        }
        records[0].chunkFreePages = dataPagesPerChunk;
    }
    PageHeader* page = freePages.head;
    freePages.Unlink(page);
    page->pool = pool;
    --reinterpret_cast<PageHeader*>(ChunkOf(page))->chunkFreePages;
    return page;
}

void PoolSet::GivePage(PageHeader* page) {
    page->pool = nullptr;
    page->freeHead = nullptr;
    freePages.Append(page);
    auto* first = reinterpret_cast<PageHeader*>(ChunkOf(page));
    if (++first->chunkFreePages < dataPagesPerChunk) return;
    // The whole chunk is free: it goes back to the host.
    for (uint32_t i = 0; i < pagesPerChunk; ++i)
        if (TableBytesOnPage(pagesPerChunk, i) < PageBytes) freePages.Unlink(first + i);
    MapErase(uintptr_t(first));
    --chunks_;
    std::erase(chunkBases_, static_cast<void*>(first));
    FreeChunk(first, owner);
}

ObjectPool* PoolSet::Named(const char* name, uint32_t size, uint32_t alignment) {
    if (pools.size() < 6) return nullptr;
    for (size_t i = 6; i < pools.size(); ++i)
        if (pools[i]->name == name) return pools[i];
    // A named pool's elements must fit a page.
    if (size == 0 || size > PageBytes / 2) return nullptr;
    ObjectPool* p = Make<ObjectPool>(owner, this, size, alignment, name);
    if (!p) return nullptr;
    try {
        pools.push_back(p);
    } catch (const std::bad_alloc&) {
        Destroy(p);
        return nullptr;
    }
    return p;
}

// ---- scratch ----

ScratchArena::~ScratchArena() {
    for (Chunk& c : chunks) Free(c.base);
}

void* ScratchArena::Allocate(size_t size) {
    auto add = [&](size_t bytes) {
        auto* base = static_cast<uint8_t*>(vesk::Alloc(bytes, 8, 0));
        if (!base) return false;
        try {
            chunks.push_back({base, bytes, base});
        } catch (const std::bad_alloc&) {
            Free(base);
            return false;
        }
        if (!firstBase) firstBase = base;
        return true;
    };
    auto big = [](size_t s) { return (s + PageBytes) / PageBytes * PageBytes; };
    if (chunks.empty() && !add(size > PageBytes - 1 ? big(size) : PageBytes)) return nullptr;
    Chunk* c = &chunks.back();
    uint8_t* at = reinterpret_cast<uint8_t*>((uintptr_t(c->top) + 7) & ~uintptr_t(7));
    if (size_t(c->base + c->size - at) < size) {
        if (!add(big(size))) return nullptr;
        c = &chunks.back();
        at = c->base;
    }
    c->top = at + size;
    return at;
}

uintptr_t ScratchArena::Mark() const { return chunks.empty() ? Sentinel : uintptr_t(chunks.back().top); }

void ScratchArena::Release(uintptr_t mark) {
    if (chunks.empty()) return;
    const uintptr_t to = mark == Sentinel ? uintptr_t(firstBase) : mark;
    for (size_t i = chunks.size(); i-- > 0;) {
        Chunk& c = chunks[i];
        const bool inside = to >= uintptr_t(c.base) && to <= uintptr_t(c.base + c.size);
        c.top = inside ? reinterpret_cast<uint8_t*>(to) : c.base;
        if (c.top == c.base && c.base != firstBase) {
            Free(c.base);
            chunks.erase(chunks.begin() + std::ptrdiff_t(i));
        }
        if (inside) break;
    }
}

}  // namespace vesk

using namespace vesk;

void* VeskPlatform_Alloc(PoolSet* set, ObjectPool* pool, size_t size, void* a, void* b) {
    if (!set) return vesk::Alloc(size, 8, 0, a, b);
    if (pool) return pool->Take();
    if (ObjectPool* p = set->SizeClass(size)) return p->Take();
    return vesk::Alloc(size, 8, set->owner, a, b);
}

void VeskPlatform_Free(void* block) {
    if (!block) return;
    // One look at the hooks: the chunk size is 0 while pools are off.
    const uintptr_t chunk = g_poolChunkSize;
    if (chunk && MapHolds(uintptr_t(block) & ~(chunk - 1))) {
        PageHeader* page = PageRecordOf(block, chunk);
        if (page->pool) {
            page->pool->Give(page, block);
            return;
        }
    }
    vesk::Free(block);
}

ObjectPool* VeskPlatform_NamedPool(PoolSet* set, const char* name, uint32_t size, uint32_t alignment) {
    return set ? set->Named(name, size, alignment) : nullptr;
}

uintptr_t VeskPlatform_ScratchMark(ScratchArena& arena) { return arena.Mark(); }
void* VeskPlatform_BumpAlloc(ScratchArena& arena, size_t size) { return arena.Allocate(size); }
void VeskPlatform_ScratchRelease(ScratchArena& arena, uintptr_t mark) { arena.Release(mark); }
