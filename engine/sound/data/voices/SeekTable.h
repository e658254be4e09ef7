#pragma once

// Position lookups of the voices: the seek table of a block-compressed
// file (cumulative byte sizes, one entry per block) and the segment maps
// of a DirectSound ring, which tell what source sample each stretch of a
// segment holds.

#include <cstdint>
#include <vector>

#include "audio/XAudio2Compat.h"

namespace snd {

class SeekTable {
public:
    SeekTable() = default;
    explicit SeekTable(std::vector<uint32_t> cumulative) : cumulative_(std::move(cumulative)) {}
    // The block whose cumulative size first exceeds the position, and the
    // position's remainder within it; kFail (outputs unchanged) past the end.
    xa::HRESULT Find(uint32_t position, uint32_t* block, uint32_t* remainder) const;
    // Bytes from the start of the channel group holding the block to it.
    uint32_t BlockSpan(uint32_t index, uint32_t channels) const;
    bool Empty() const { return cumulative_.empty(); }

private:
    uint32_t StartOf(uint32_t index) const { return index == 0 ? 0 : cumulative_[index - 1]; }
    std::vector<uint32_t> cumulative_;
};

class SegmentMap {
public:
    struct Entry {
        const void* tag = nullptr;
        int32_t position = -1;
        uint16_t offset = 0xFFFF;
    };
    bool Alloc(uint16_t capacity);
    void Reset();
    // Appends a stretch starting at offset; false when the map is full or
    // the offset is not after the last one.
    bool Push(uint16_t offset, int32_t position, const void* tag);
    // The stretch holding the offset (the last entry at or before it).
    const Entry* Find(uint32_t offset) const;
    void Free();
    uint16_t Count() const { return count_; }
    uint16_t Capacity() const { return uint16_t(entries_.size()); }

private:
    uint16_t count_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace snd
