#pragma once
// The engine's rand/srand with the classic runtime's generator: state =
// state * 214013 + 2531011, result = bits 16 to 30 (0..32767). The state is
// per thread, as in that runtime; a thread starts from seed 1.

#include <cstdint>

constexpr int ENG_RandMax = 32767;

int ENG_Rand();
void ENG_Srand(uint32_t seed);

// The one 32-bit seed of the process shared by effects, the script math and
// dialog libraries, particles and the script machine; 42 at start. The math
// library's name for it is MTH_LcgSeed (the same variable: every draw
// anywhere advances the one sequence).
extern uint32_t ENG_RandomSeed;
inline uint32_t& MTH_LcgSeed = ENG_RandomSeed;
constexpr uint32_t ENG_RandomSeedStart = 42;
// seed = (seed * 3877 + 29573) & 0x1FFFF; answers the new seed.
uint32_t ENG_AdvanceRandomSeed();
