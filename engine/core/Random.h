#pragma once
// The engine's rand/srand with the classic runtime's generator: state =
// state * 214013 + 2531011, result = bits 16 to 30 (0..32767). The state is
// per thread, as in that runtime; a thread starts from seed 1.

#include <cstdint>

constexpr int ENG_RandMax = 32767;

int ENG_Rand();
void ENG_Srand(uint32_t seed);

// The 32-bit seed shared by effects and other engine parts.
extern uint32_t ENG_RandomSeed;
// seed = (seed * 3877 + 29573) & 0x1FFFF; answers the new seed.
uint32_t ENG_AdvanceRandomSeed();
