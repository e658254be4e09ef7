/*
 * Tests and changes single bits in a caller's word array; the range check guards each access, so a
 * bit outside the words is a no-op or reads false.
 */
#include "core/math/BitArray.h"

namespace mth {

namespace {
int32_t WordOf(int32_t bit) { return bit >> 5; }
// Bit 37 lies in word 37 >> 5 = 1 with mask 1 << 5 = 0x20.
uint32_t MaskOf(int32_t bit) { return 1u << (uint32_t(bit) & 31u); }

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

}  // namespace mth
