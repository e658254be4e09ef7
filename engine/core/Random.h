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
// seed = (seed * 3877 + 29573) & 0x1FFFF; answers the new seed. Inline:
// emitters draw it for every particle they give birth to.
inline uint32_t ENG_AdvanceRandomSeed() {
    ENG_RandomSeed = (ENG_RandomSeed * 3877u + 29573u) & 0x1FFFFu;
    return ENG_RandomSeed;
}

// The shared table of 2048 floats in [0, 1] filled once at start-up from
// ENG_Rand, read through one running index by every reader (script math,
// particles, sound picks, camera effects): the values repeat every 2048
// draws across all of them.
constexpr uint32_t MTH_RandTableSize = 2048;
extern float MTH_RandTable[MTH_RandTableSize];
extern uint32_t MTH_RandTableIndex;
void MTH_FillRandomTable();
// The entry at the running index (its low 11 bits); the index advances.
inline float MTH_NextRandTableValue() { return MTH_RandTable[MTH_RandTableIndex++ & (MTH_RandTableSize - 1)]; }

namespace com {
class ClassManager;
}

namespace mth {

// The seeded generator published as "mth::RandomSeedInterface": MT19937
// whose tempering shifts right arithmetically (the top bit is copied) and
// which twists once when made and again at its first draw. Stored data was
// made with this sequence, so it is kept as it is.
class RandomSeedInterface {
public:
    static constexpr uint32_t StateWords = 624;
    virtual ~RandomSeedInterface() = default;
    virtual void Seed(uint32_t seed) = 0;
    virtual uint32_t Next() = 0;
    // a + Next() mod (b - a) in unsigned arithmetic; a when b == a.
    virtual uint32_t IntRange(uint32_t a, uint32_t b) = 0;
    // a + Next() * 2^-31 * (b - a): the factor spans [0, 2).
    virtual float FloatRange(float a, float b) = 0;
    virtual uint32_t StateSize() const = 0;
    virtual void CopyStateOut(uint32_t* words) const = 0;
    virtual void CopyStateIn(const uint32_t* words) = 0;
};

constexpr const char* MTH_RandomSeedInterfaceName = "mth::RandomSeedInterface";
constexpr const char* MTH_RandomSeedClassName = "mth::RandomSeedImplementation";
void MTH_RegisterRandomSeedClass(com::ClassManager& manager);
// The published service, or null.
RandomSeedInterface* MTH_GetRandomSeed();

}  // namespace mth
