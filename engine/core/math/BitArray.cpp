#include "core/math/BitArray.h"

namespace mth {

namespace {
int32_t WordOf(int32_t bit) { return bit >> 5; }
uint32_t MaskOf(int32_t bit) { return 1u << (uint32_t(bit) & 31u); }

template <bool Set>
void Range(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    if (first > last) return;
    const int32_t fw = WordOf(first), lw = WordOf(last);
    const uint32_t low = ~0u << (uint32_t(first) & 31u);         // bits from first up
    const uint32_t high = ~0u >> (31u - (uint32_t(last) & 31u));  // bits up to last
    auto apply = [&](int32_t w, uint32_t mask) {
        if (w < 0 || uint32_t(w) >= wordCount) return;
        if (Set)
            words[w] |= mask;
        else
            words[w] &= ~mask;
    };
    if (fw == lw) {
        apply(fw, low & high);
        return;
    }
    apply(fw, low);
    for (int32_t w = fw + 1 < 0 ? 0 : fw + 1; w < lw && uint32_t(w) < wordCount; ++w) apply(w, ~0u);
    apply(lw, high);
}
}  // namespace

bool MTH_BitArrayInRange(uint32_t wordCount, int32_t bit) { return bit >= 0 && uint32_t(WordOf(bit)) < wordCount; }

bool MTH_BitArrayTest(const uint32_t* words, uint32_t wordCount, int32_t bit) {
    return MTH_BitArrayInRange(wordCount, bit) && (words[WordOf(bit)] & MaskOf(bit)) != 0;
}

void MTH_BitArraySet(uint32_t* words, uint32_t wordCount, int32_t bit) {
    if (MTH_BitArrayInRange(wordCount, bit)) words[WordOf(bit)] |= MaskOf(bit);
}

void MTH_BitArrayClear(uint32_t* words, uint32_t wordCount, int32_t bit) {
    if (MTH_BitArrayInRange(wordCount, bit)) words[WordOf(bit)] &= ~MaskOf(bit);
}

void MTH_BitArrayToggle(uint32_t* words, uint32_t wordCount, int32_t bit) {
    if (MTH_BitArrayInRange(wordCount, bit)) words[WordOf(bit)] ^= MaskOf(bit);
}

void MTH_BitArraySetRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    Range<true>(words, wordCount, first, last);
}

void MTH_BitArrayClearRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    Range<false>(words, wordCount, first, last);
}

int32_t MTH_BitArrayTestAll(const uint32_t* words, uint32_t wordCount, const int32_t* bits, const int32_t* wanted,
                            int32_t count, int32_t skip) {
    bool compared = false;
    for (int32_t i = 0; i < count; ++i) {
        if (bits[i] == skip) continue;
        if (MTH_BitArrayTest(words, wordCount, bits[i]) != (wanted[i] != 0)) return 0;
        compared = true;
    }
    return compared ? 1 : 0;
}

int32_t MTH_BitArrayTestAny(const uint32_t* words, uint32_t wordCount, const int32_t* bits, const int32_t* wanted,
                            int32_t count, int32_t skip) {
    for (int32_t i = 0; i < count; ++i)
        if (bits[i] != skip && MTH_BitArrayTest(words, wordCount, bits[i]) == (wanted[i] != 0)) return 1;
    return 0;
}

}  // namespace mth
