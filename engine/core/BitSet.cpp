/*
 * Manages the bit set's storage, releasing the old block before requesting its replacement.
 */
#include "core/BitSet.h"

#include <cstring>

#include "core/Allocator.h"

bool BitSet::Resize(uint32_t bits) {
    Free();
    // 64 bits take 3 words; 0 bits still take 1.
    const uint32_t words = bits / 32 + 1;
    words_ = static_cast<uint32_t*>(mem::GetAllocator().TryAlloc(size_t(words) * 4));
    if (!words_) return false;
    wordCount_ = words;
    ClearAll();
    return true;
}

void BitSet::Free() {
    mem::GetAllocator().Free(words_);
    // The destructor frees again, so no stale pointer may remain.
    words_ = nullptr;
    wordCount_ = 0;
}

void BitSet::ClearAll() {
    if (words_) std::memset(words_, 0, size_t(wordCount_) * 4);
}
