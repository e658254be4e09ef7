/*
 * Looks up positions by binary search over cumulative block sizes, and by a linear scan over the
 * stretches of a segment. Both need ascending data: Push enforces it for the map, while the seek
 * table takes its vector as given.
 */
#include "sound/data/voices/SeekTable.h"

#include <algorithm>
#include <new>

namespace snd {

xa::HRESULT SeekTable::Find(uint32_t position, uint32_t* block, uint32_t* remainder) const {
    // A position on a boundary belongs to the next block: with sizes 100 and 250, position 100
    // gives block 1, remainder 0, and 250 fails.
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), position);
    if (it == cumulative_.end()) return xa::kFail;
    const uint32_t b = uint32_t(it - cumulative_.begin());
    *block = b;
    *remainder = position - StartOf(b);
    return xa::kOk;
}

uint32_t SeekTable::BlockSpan(uint32_t index, uint32_t channels) const {
    if (cumulative_.empty() || channels == 0 || index > cumulative_.size()) return 0;
    // Rounds down to the group's first block: index 5 with 2 channels gives 4, so the span is
    // block 4's size.
    const uint32_t group = index - index % channels;
    return StartOf(index) - StartOf(group);
}

bool SegmentMap::Alloc(uint16_t capacity) {
    try {
        entries_.assign(capacity, Entry{});
    } catch (const std::bad_alloc&) {
        entries_.clear();
        count_ = 0;
        return false;
    }
    count_ = 0;
    return true;
}

void SegmentMap::Reset() {
    std::fill(entries_.begin(), entries_.end(), Entry{});
    count_ = 0;
}

bool SegmentMap::Push(uint16_t offset, int32_t position, const void* tag) {
    if (count_ >= entries_.size() || (count_ > 0 && offset <= entries_[count_ - 1].offset)) return false;
    entries_[count_++] = Entry{tag, position, offset};
    return true;
}

const SegmentMap::Entry* SegmentMap::Find(uint32_t offset) const {
    const Entry* hit = nullptr;
    for (uint16_t i = 0; i < count_ && entries_[i].offset <= offset; ++i) hit = &entries_[i];
    return hit;
}

void SegmentMap::Free() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
}

}  // namespace snd
