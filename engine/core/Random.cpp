#include "core/Random.h"

namespace {
thread_local uint32_t t_state = 1;
}

int ENG_Rand() {
    t_state = t_state * 214013u + 2531011u;
    return int((t_state >> 16) & 0x7FFF);
}

void ENG_Srand(uint32_t seed) { t_state = seed; }

uint32_t ENG_RandomSeed = ENG_RandomSeedStart;

uint32_t ENG_AdvanceRandomSeed() {
    ENG_RandomSeed = (ENG_RandomSeed * 3877u + 29573u) & 0x1FFFFu;
    return ENG_RandomSeed;
}
