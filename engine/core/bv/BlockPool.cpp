/*
 * Hands out equal-sized blocks from larger allocations, keeping the free list inside the free
 * blocks themselves. Alloc takes the head of the first chunk with a free block and adds a chunk
 * when there is none; Free finds the owning chunk by address, links the block back in index order
 * and releases the chunk once nothing in it is used. The chunks are held in two vectors, one in
 * allocation order and one sorted by address, which must change together, and each chunk records
 * its place in the first. There is no locking here, so callers sharing a pool between threads must
 * serialise their calls.
 */
#include "core/bv/BlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace {
constexpr size_t kHeader = 16;  // room before the chunk record

// alignment must be a power of two for the mask to work: 20 with 16 gives 35 & ~15 = 32.
size_t RoundUp(size_t n, size_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

// A chunk spanning many pages has all of them written at once (its free
// list links every block): one request maps them all, instead of a fault
// per page. Where the system cannot, the writes fault them in as before.
constexpr size_t kPrefaultBytes = size_t(64) << 10;

void Prefault(void* mem, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes < kPrefaultBytes) return;
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so only pages lying wholly inside the chunk are
    // requested. With 4096-byte pages, 0x10000 bytes at 0x1010 give the range 0x2000 to 0x11000.
    // The result is ignored because this is only a speed-up.
    const uintptr_t begin = RoundUp(reinterpret_cast<uintptr_t>(mem), page);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(mem) + bytes) & ~uintptr_t(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)mem;
    (void)bytes;
#endif
}

uint32_t ValidAlignment(uint32_t a) {
    // The second test finds values that are not a power of two: 24 & 23 is 16, so 24 falls back to
    // 16.
    if (a < 16 || (a & (a - 1)) != 0) return 16;
    return a;
}
}  // namespace

// m_blockSize is computed from m_alignment, so m_alignment must stay declared before it in the
// class. A block needs at least 4 bytes to hold the next free index; a size of 20 with alignment
// 16 becomes 32.
BlockPool::BlockPool(uint32_t blockSize, uint32_t blocksPerChunk, bool keepChunkOrder, uint32_t alignment)
    : m_alignment(ValidAlignment(alignment)),
      m_blockSize(static_cast<uint32_t>(RoundUp(blockSize < 4 ? 4 : blockSize, m_alignment))),
      m_blocksPerChunk(blocksPerChunk == 0 ? 1 : blocksPerChunk),
      m_keepChunkOrder(keepChunkOrder) {
    m_chunks.reserve(8);
    m_byAddress.reserve(8);
}

BlockPool::~BlockPool() { Destroy(); }

// The link shares the block's first word with the user's data, so it is meaningful only while the
// block is free.
int32_t& BlockPool::NextOf(Chunk* c, int32_t index) const {
    return *reinterpret_cast<int32_t*>(c->blocks + static_cast<size_t>(index) * m_blockSize);
}

BlockPool::Chunk* BlockPool::NewChunk() {
    if (m_chunkLimit != 0 && m_chunks.size() >= m_chunkLimit) return nullptr;
    // The record and the blocks share one allocation, with the record at its very start, so the
    // Chunk pointer is also the pointer to release. Rounding head up keeps block 0 aligned, and
    // the rounded block size keeps the others so.
    const size_t head = RoundUp(kHeader + sizeof(Chunk), m_alignment);
    const size_t bytes = head + size_t(m_blockSize) * m_blocksPerChunk;
    void* mem = ::operator new(bytes, std::align_val_t(m_alignment), std::nothrow);
    if (!mem) return nullptr;
    Prefault(mem, bytes);
    auto* c = static_cast<Chunk*>(mem);
    c->blocks = static_cast<uint8_t*>(mem) + head;
    c->used = 0;
    c->firstFree = 0;
    // Links the blocks in ascending order: four blocks hold 1, 2, 3 and -1, where -1 ends the
    // list.
    for (uint32_t i = 0; i < m_blocksPerChunk; ++i)
        NextOf(c, static_cast<int32_t>(i)) = (i + 1 < m_blocksPerChunk) ? static_cast<int32_t>(i + 1) : -1;
    c->index = static_cast<uint32_t>(m_chunks.size());
    const auto at = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), c->blocks,
                                     [](const uint8_t* p, const Chunk* k) { return p < k->blocks; });
    // Either vector may fail to grow. The first entry is then taken back and the memory released,
    // so both vectors still list the same chunks and the caller just sees null.
    try {
        m_chunks.push_back(c);
        try {
            m_byAddress.insert(at, c);
        } catch (const std::bad_alloc&) {
            m_chunks.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        ::operator delete(mem, std::align_val_t(m_alignment));
        return nullptr;
    }
    return c;
}

void BlockPool::RemoveChunk(uint32_t ci) {
    Chunk* c = m_chunks[ci];
    // The search reads c->blocks, so it has to come before the memory is released.
    const auto at = std::lower_bound(m_byAddress.begin(), m_byAddress.end(), c->blocks,
                                     [](const Chunk* k, const uint8_t* p) { return k->blocks < p; });
    if (at != m_byAddress.end() && *at == c) m_byAddress.erase(at);
    ::operator delete(c, std::align_val_t(m_alignment));
    if (m_keepChunkOrder) {
        m_chunks.erase(m_chunks.begin() + ci);
        // Each later chunk moved down one place; Locate reports this index and Free uses it to
        // reach the chunk.
        for (size_t i = ci; i < m_chunks.size(); ++i) m_chunks[i]->index = static_cast<uint32_t>(i);
    } else {
        m_chunks[ci] = m_chunks.back();
        m_chunks.pop_back();
        // When ci was the last place, the pop has removed it and there is no moved chunk to
        // renumber.
        if (ci < m_chunks.size()) m_chunks[ci]->index = ci;
    }
    // The chunk now at ci (if any) may have free blocks.
    m_firstWithFree = std::min(m_firstWithFree, ci);
}

void* BlockPool::Alloc() {
    Chunk* chunk = nullptr;
    for (size_t i = m_firstWithFree; i < m_chunks.size(); ++i)
        if (m_chunks[i]->firstFree >= 0) {
            chunk = m_chunks[i];
            break;
        }
    if (!chunk) chunk = NewChunk();
    if (!chunk) {
        // No chunk has a free block, so the next Alloc skips the scan until Free lowers this mark
        // again.
        m_firstWithFree = static_cast<uint32_t>(m_chunks.size());
        return nullptr;
    }
    m_firstWithFree = chunk->index;
    const int32_t index = chunk->firstFree;
    // Unlinks the head, reading the link before the caller gets the block and overwrites it.
    chunk->firstFree = NextOf(chunk, index);
    ++chunk->used;
    return chunk->blocks + static_cast<size_t>(index) * m_blockSize;
}

bool BlockPool::Locate(const void* block, uint32_t* chunkIndex, uint32_t* blockIndex) const {
    const auto* p = static_cast<const uint8_t*>(block);
    // The last chunk starting at or before p is the only one that can hold it.
    auto at = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), p,
                               [](const uint8_t* q, const Chunk* k) { return q < k->blocks; });
    if (at == m_byAddress.begin()) return false;
    const Chunk* c = *(at - 1);
    const size_t offset = static_cast<size_t>(p - c->blocks);
    // Rejects addresses past the last block or inside one. With four blocks of 32 bytes, offset 64
    // is block 2, while 40 and 128 are refused. A free block is located just like a used one.
    if (offset >= size_t(m_blockSize) * m_blocksPerChunk || offset % m_blockSize != 0) return false;
    if (chunkIndex) *chunkIndex = c->index;
    if (blockIndex) *blockIndex = static_cast<uint32_t>(offset / m_blockSize);
    return true;
}

bool BlockPool::Free(void* block) {
    uint32_t ci = 0, bi = 0;
    if (!block || !Locate(block, &ci, &bi)) return false;
    Chunk* c = m_chunks[ci];
    const int32_t index = static_cast<int32_t>(bi);
    // Insert into the free list at its sorted place.
    if (c->firstFree < 0 || c->firstFree > index) {
        NextOf(c, index) = c->firstFree;
        c->firstFree = index;
    } else {
        // Walks to the last free index not above this one. Freeing 4 into 1, 3, 5 stops at 3 and
        // gives 1, 3, 4, 5; freeing 3 again stops on 3 itself and is refused.
        int32_t prev = c->firstFree;
        while (prev != index) {
            const int32_t next = NextOf(c, prev);
            if (next < 0 || next > index) break;
            prev = next;
        }
        if (prev == index) return false;  // already free: keep the list sound
        NextOf(c, index) = NextOf(c, prev);
        NextOf(c, prev) = index;
    }
    --c->used;
    m_firstWithFree = std::min(m_firstWithFree, ci);
    // Must come last, as it releases the memory c points to.
    if (c->used == 0) RemoveChunk(ci);
    return true;
}

void BlockPool::Destroy() {
    for (Chunk* c : m_chunks) ::operator delete(c, std::align_val_t(m_alignment));
    // The pool stays usable afterwards: the next Alloc creates a chunk again, under the same
    // limit.
    m_chunks.clear();
    m_byAddress.clear();
    m_firstWithFree = 0;
}

uint32_t BlockPool::DestroyLive(void (*destroy)(void* block)) {
    uint32_t destroyed = 0;
    if (destroy) {
        // Marked rather than walked alongside: a free list out of order
        // must not hand a free block to destroy.
        std::vector<bool> isFree(m_blocksPerChunk);
        // destroy must not call Alloc or Free on this pool, since either could change m_chunks
        // while this loop walks it.
        for (Chunk* c : m_chunks) {
            std::fill(isFree.begin(), isFree.end(), false);
            // A chain longer than the chunk loops: cut there.
            uint32_t steps = 0;
            for (int32_t i = c->firstFree; i >= 0 && uint32_t(i) < m_blocksPerChunk && steps < m_blocksPerChunk;
                 i = NextOf(c, i), ++steps)
                isFree[uint32_t(i)] = true;
            for (uint32_t i = 0; i < m_blocksPerChunk; ++i) {
                if (isFree[i]) continue;
                destroy(c->blocks + size_t(i) * m_blockSize);
                ++destroyed;
            }
            // The chunk now counts as having neither free nor used blocks, as its contents are
            // gone and only its memory is left for Destroy.
            c->firstFree = -1;
            c->used = 0;
        }
    }
    Destroy();
    return destroyed;
}

uint32_t BlockPool::UsedCount() const {
    uint32_t n = 0;
    // Sums the per-chunk counters, so the cost grows with the number of chunks and not of blocks.
    for (const Chunk* c : m_chunks) n += c->used;
    return n;
}
