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
// Bits first..last inclusive (nothing when first > last).
void MTH_BitArraySetRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last);
void MTH_BitArrayClearRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last);
// For each i < count with bits[i] != skip: does bit bits[i] equal
// (wanted[i] != 0)? TestAll: 0 at the first mismatch, else 1 when at least
// one entry was compared. TestAny: 1 at the first match, else 0.
int32_t MTH_BitArrayTestAll(const uint32_t* words, uint32_t wordCount, const int32_t* bits, const int32_t* wanted,
                            int32_t count, int32_t skip);
int32_t MTH_BitArrayTestAny(const uint32_t* words, uint32_t wordCount, const int32_t* bits, const int32_t* wanted,
                            int32_t count, int32_t skip);

}  // namespace mth
