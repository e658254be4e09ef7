#pragma once

// A stand-in for the world simulation: a small deterministic island (hills,
// shore and sea, vegetation by height and slope, a burning patch with smoke,
// a lava pool, haze) stepped at a fixed rate on its own thread, or by hand
// for tests. One seed and step count give the same bytes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "meridan/Meridan.h"

namespace meridan {

// The Windows runtime's generator, so that seeds mean the same everywhere.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next15() {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFF;
    }
    float Unit() { return float(Next15()) / 32767.0f; }

private:
    uint32_t state_;
};

// The island's fixed terrain, made once from the seed.
struct Island {
    uint32_t w = 0, h = 0;
    std::vector<float> ground;      // heights, sea level 0
    std::vector<float> slope;       // gradient length
    std::vector<uint8_t> vegetation;  // density 0-255
    float minHeight = 0, maxHeight = 0;
    uint32_t fireX = 0, fireY = 0;  // where the burning patch started
    uint32_t lavaX = 0, lavaY = 0;
    float lavaRadius = 0;

    void Build(uint32_t seed, uint32_t shiftA, uint32_t shiftB);
    float At(uint32_t x, uint32_t y) const { return ground[size_t(y) * w + x]; }
    bool InLava(uint32_t x, uint32_t y) const {
        const float dx = float(x) - float(lavaX), dy = float(y) - float(lavaY);
        return dx * dx + dy * dy < lavaRadius * lavaRadius;
    }
};

class StandInWorld final : public MeridanWorld {
public:
    StandInWorld(const MeridanWorldDesc& desc, const MeridanHostLink& link);
    ~StandInWorld() override;

    // One step: the state of the next step, the host's report (and its
    // hand-over), then the writes into what was lent.
    void Step();
    // Steps a world made without a thread; nothing for a threaded one.
    void StepByHand() {
        if (manual_) Step();
    }
    uint32_t Steps() const { return steps_; }

    void BeginSync() override;
    void SetVegetationKindWords(const uint32_t* words, uint32_t count) override;
    void SetVegetationCulling(const float* record, uint32_t floats) override;
    void SetLayerParameters(const void* entries64x16, float scale) override;
    void SetKindParameterTable(const void* entries64x16) override;
    void SetViewMatrices(const float* frustum16, const float* camera16, const float* block) override;
    void SetParticleState(const void* block256) override;
    void SetWritePointers(uint32_t* output, void* gridColour, void* gridHeight, void* gridParameters, void* reserved0,
                          void* reserved1, void* vertices,
                          const MeridanParticleTarget particles[kMeridanParticleSets]) override;
    void WaitForJobs(int32_t mask) override;
    void FillStaticGridVertices(void* out, uint32_t bytes) override;
    bool IsDrawable() const override;
    void FillDecalRow(const MeridanDecalRow& row, void* vertices) override;
    void ExpandVegetationInstances(const void* context368, const uint8_t* records, uint32_t count,
                                   float* registers) override;

    const Island& Terrain() const { return island_; }

    // What the viewer handed, as the next step uses it.
    struct Inputs {
        float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float cascades[4][16] = {};  // identity until a matrix block comes
        float culling[24] = {};
        bool cullingGiven = false;
        uint32_t layers[kMeridanKindEntries][4] = {};
        float layerScale = 0.0f;  // 0: no entries (the plants keep their own colours)
        uint32_t kinds[kMeridanKindEntries][4] = {};
        bool kindsGiven = false;
        float particles[16][4] = {};
        bool particlesGiven = false;
        Inputs();
    };
    // Where the step's camera stands (the camera matrix's rigid inverse).
    static void CameraPosition(const float camera[16], float out[3]);

private:
    struct Lend {
        uint32_t* output = nullptr;
        uint8_t* colour = nullptr;
        uint8_t* height = nullptr;
        uint8_t* parameters = nullptr;
        uint8_t* vertices = nullptr;
        MeridanParticleTarget particles[kMeridanParticleSets];
        bool given = false;
        Inputs in;
    };
    // What the viewer reads of one written step, published by the swap's wait.
    struct Shown {
        std::vector<uint8_t> patches;
        std::vector<uint32_t> counts, first;
        std::vector<uint8_t> instances;
        uint32_t vegetationCount = 0;
        uint32_t particleQuads[kMeridanParticleSets] = {};
        float particleMatrix[16] = {};
        float instanceColours[kMeridanKindEntries][2][4] = {};
        std::vector<MeridanBlob> lava, softGround;
    };

    void Run();
    void Advance();
    void WriteLent(const Lend& lend, Shown& shown);
    void WriteGrid(const Lend& lend) const;
    void WriteParticles(const Lend& lend, Shown& shown) const;
    void WritePatchLists(const Inputs& in, Shown& shown) const;
    void WriteVegetation(const Inputs& in, Shown& shown) const;
    void WriteBlobs(Shown& shown) const;
    // The plant kind at a cell, as the vegetation places it.
    uint32_t KindAt(uint32_t x, uint32_t y) const;
    uint8_t Burn(uint32_t x, uint32_t y) const;
    float Wave(uint32_t x, uint32_t y) const;

    MeridanHostLink link_;
    uint32_t rate_;
    bool manual_;
    Island island_;
    uint32_t steps_ = 0;
    float time_ = 0.0f;
    float fireRadius_ = 2.0f;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;   // a lent step's writes have not ended
    bool fresh_ = false;     // shown_[written_] holds a step not yet published
    bool stop_ = false;
    Lend lend_;
    Inputs inputs_;
    uint32_t kindWords_[kMeridanKindEntries] = {};
    // The instance colours of the step the viewer draws (its renderer's thread).
    float instanceColours_[kMeridanKindEntries][2][4] = {};
    Shown shown_[2];
    uint32_t written_ = 0;  // the next Shown a lent step writes
    std::thread thread_;
};

}  // namespace meridan
