#pragma once
// Bit set over 32-bit words, storage from the allocator service.

#include <cstdint>

class BitSet {
public:
    BitSet() = default;
    ~BitSet() { Free(); }
    BitSet(const BitSet&) = delete;
    BitSet& operator=(const BitSet&) = delete;

    // bits / 32 + 1 cleared words (any previous content is dropped). False
    // when the storage cannot be had (the set is then empty).
    bool Resize(uint32_t bits);
    void Free();
    void ClearAll();

    // Bits beyond the set are ignored (Test answers false).
    void Set(uint32_t bit) {
        if (bit / 32 < wordCount_) words_[bit / 32] |= 1u << (bit % 32);
    }
    void Clear(uint32_t bit) {
        if (bit / 32 < wordCount_) words_[bit / 32] &= ~(1u << (bit % 32));
    }
    void Assign(uint32_t bit, bool on) { on ? Set(bit) : Clear(bit); }
    bool Test(uint32_t bit) const { return bit / 32 < wordCount_ && (words_[bit / 32] >> (bit % 32)) & 1u; }

    uint32_t WordCount() const { return wordCount_; }
    uint32_t BitCapacity() const { return wordCount_ * 32; }
    uint32_t* Words() { return words_; }
    const uint32_t* Words() const { return words_; }

private:
    uint32_t* words_ = nullptr;
    uint32_t wordCount_ = 0;
};
