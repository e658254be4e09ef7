#pragma once
// Bit arrays over 32-bit words that scripts keep in int arrays: bit b is
// bit (b AND 31) of word b >> 5 (arithmetic shift). Every routine takes the
// number of words it may touch; bits outside them are left alone (and read
// as clear), negative ones included.

#include <cstdint>

namespace mth {

bool MTH_BitArrayInRange(uint32_t wordCount, int32_t bit);
bool MTH_BitArrayTest(const uint32_t* words, uint32_t wordCount, int32_t bit);
void MTH_BitArraySet(uint32_t* words, uint32_t wordCount, int32_t bit);
void MTH_BitArrayClear(uint32_t* words, uint32_t wordCount, int32_t bit);
void MTH_BitArrayToggle(uint32_t* words, uint32_t wordCount, int32_t bit);

}  // namespace mth
