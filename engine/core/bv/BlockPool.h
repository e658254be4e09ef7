#pragma once

// Pool of fixed-size blocks in chunks of a fixed number of blocks. Each
// chunk keeps its free blocks in a list of ascending index (a free block
// holds the next free index in its first word), so an allocation always
// takes the lowest free block of the first chunk that has one. A chunk that
// becomes empty is given back at once.

#include <cstddef>
#include <cstdint>
#include <vector>

class BlockPool {
public:
    // keepChunkOrder: an emptied chunk's successors move down (otherwise the
    // last chunk takes its place).
    // alignment: of every block (a power of two, at least 16); a block size
    // is rounded up to it.
    BlockPool(uint32_t blockSize, uint32_t blocksPerChunk, bool keepChunkOrder = false, uint32_t alignment = 16);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // An unconstructed block (aligned as asked), or none when memory or the
    // chunk limit runs out.
    void* Alloc();
    // False (nothing done) for a block of no chunk of this pool.
    bool Free(void* block);
    // Frees every chunk; live blocks are not destroyed.
    void Destroy();
    // Every block not on a free list is given to destroy first (the
    // holder's type knows what a live block needs), then as Destroy.
    // The number of blocks destroyed.
    uint32_t DestroyLive(void (*destroy)(void* block));

    uint32_t ChunkCount() const { return static_cast<uint32_t>(m_chunks.size()); }
    uint32_t UsedCount() const;
    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t BlocksPerChunk() const { return m_blocksPerChunk; }
    // Index of the chunk holding the block and the block's index in it; false when none.
    bool Locate(const void* block, uint32_t* chunk, uint32_t* index) const;
    // 0 = no limit. Allocations that would need a chunk beyond the limit fail.
    void SetChunkLimit(uint32_t chunks) { m_chunkLimit = chunks; }

private:
    struct Chunk {
        int32_t firstFree;
        uint32_t used;
        uint8_t* blocks;
        uint32_t index;  // place in m_chunks
    };
    Chunk* NewChunk();
    int32_t& NextOf(Chunk* c, int32_t index) const;
    void RemoveChunk(uint32_t index);

    uint32_t m_alignment;
    uint32_t m_blockSize;
    uint32_t m_blocksPerChunk;
    bool m_keepChunkOrder;
    uint32_t m_chunkLimit = 0;
    std::vector<Chunk*> m_chunks;
    // The chunks by address, so that a block's chunk is found without a walk.
    std::vector<Chunk*> m_byAddress;
    // No chunk before this place has a free block: allocations start here.
    uint32_t m_firstWithFree = 0;
};
