/*
 * Provides random numbers from a small generator kept per thread, a shared table filled from it,
 * and a seeded twister object. MTH_FillRandomTable draws from the calling thread's generator, so
 * its contents depend on that thread's seed and earlier draws. The twister is registered with the
 * class manager and looked up by its interface name.
 */
#include "core/Random.h"

#include <cstring>

#include "core/com/ClassManager.h"

namespace {
thread_local uint32_t t_state = 1;
}

int ENG_Rand() {
    // Unsigned wrap-around is part of the generator. From state 1 the new state is 2745024, and
    // the draw is 41.
    t_state = t_state * 214013u + 2531011u;
    return int((t_state >> 16) & 0x7FFF);
}

void ENG_Srand(uint32_t seed) { t_state = seed; }

uint32_t ENG_RandomSeed = ENG_RandomSeedStart;

float MTH_RandTable[MTH_RandTableSize];
uint32_t MTH_RandTableIndex = 0;

void MTH_FillRandomTable() {
    for (float& v : MTH_RandTable) v = float(ENG_Rand()) / float(ENG_RandMax);
    MTH_RandTableIndex = 0;
}

namespace mth {
namespace {

class RandomSeedImplementation final : public com::Object, public RandomSeedInterface {
public:
    RandomSeedImplementation() {
        // Seed leaves index_ at 0, so the first Next twists again. Calling Seed(1) later adds no
        // such extra twist and gives another sequence than a new object.
        Seed(1);
        Twist();
    }
    static com::ClassRecord* Record() {
        static com::ClassRecord record{MTH_RandomSeedClassName, &com::CreateObject<RandomSeedImplementation>,
                                       uint32_t(sizeof(RandomSeedImplementation)), nullptr,
                                       MTH_RandomSeedInterfaceName};
        return &record;
    }
    const com::ClassRecord* GetClassRecord() const override { return Record(); }

    void Seed(uint32_t seed) override {
        state_[0] = seed;
        for (uint32_t i = 1; i < StateWords; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
        index_ = 0;
    }
    uint32_t Next() override {
        // Index 0 comes round every 624 draws, when the whole state is renewed.
        if (index_ == 0) Twist();
        int32_t y = int32_t(state_[index_]);
        index_ = (index_ + 1) % StateWords;
        // Arithmetic right shifts: the sequence stored data depends on.
        y ^= y >> 11;
        y ^= int32_t(uint32_t(y) << 7 & 0x9D2C5680u);
        y ^= int32_t(uint32_t(y) << 15 & 0xEFC60000u);
        y ^= y >> 18;
        return uint32_t(y);
    }
    uint32_t IntRange(uint32_t a, uint32_t b) override {
        // Drawn before the width is looked at, so an empty range also advances the sequence. For a
        // = 5, b = 8 and a draw of 10 the answer is 5 + 10 % 3 = 6; b itself is not reached.
        const uint32_t u = Next();
        const uint32_t width = b - a;
        return width == 0 ? a : a + u % width;
    }
    float FloatRange(float a, float b) override {
        const uint32_t u = Next();
        return float(double(a) + double(u) * (1.0 / 2147483648.0) * double(b - a));
    }
    uint32_t StateSize() const override { return StateWords; }
    // index_ is not copied, so saved words continue the same sequence only at the index they were
    // taken at.
    void CopyStateOut(uint32_t* words) const override { std::memcpy(words, state_, sizeof state_); }
    void CopyStateIn(const uint32_t* words) override { std::memcpy(state_, words, sizeof state_); }

private:
    void Twist() {
        for (uint32_t i = 0; i < StateWords; ++i) {
            const uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % StateWords] & 0x7FFFFFFFu);
            // The order matters: from i = 227 on, the word 397 ahead wraps to one already renewed
            // in this pass.
            state_[i] = state_[(i + 397) % StateWords] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
    }
    uint32_t state_[StateWords] = {};
    uint32_t index_ = 0;
};

}  // namespace

void MTH_RegisterRandomSeedClass(com::ClassManager& manager) { manager.RegisterClass(RandomSeedImplementation::Record()); }

RandomSeedInterface* MTH_GetRandomSeed() {
    return dynamic_cast<RandomSeedInterface*>(com::ClassManager::Get().FindService(MTH_RandomSeedInterfaceName));
}

}  // namespace mth
