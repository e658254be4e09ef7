#pragma once

// The reverb of the XAudio2 stand-in's effects, for the 52-byte reverb
// record. The signal through the room filter (a one-pole low-pass at the
// room filter frequency: main level on all of it, HF level on what lies
// above) feeds
// - early reflections: eight taps spread over the room size after the
//   reflections delay, at the reflections gain;
// - the late tail: after the reverb delay, a feedback network of eight
//   delay lines mixed by a Householder matrix, each line's loop gain set
//   so that the tail falls 60 dB in the decay time; the room size scales
//   the lines, the density sets the input diffusion (two all-passes); the
//   tail takes the reverb gain and the low and high shelves (low EQ gain
//   0..12 is -8..+4 dB below 50 + 50 x cut-off Hz, high EQ gain 0..8 is
//   -8..0 dB above 1000 + 500 x cut-off Hz).
// The output is (1 - m) x + m (early + late) with m the wet/dry mix / 100;
// every output channel gets the same mono reverb of the channels' sum.

#include <array>
#include <cstdint>
#include <vector>

#include "audio/effects/Xapo.h"

namespace xa {

#pragma pack(push, 1)
struct XAUDIO2FX_REVERB_PARAMETERS {
    float WetDryMix;  // percent
    uint32_t ReflectionsDelay;  // ms
    uint8_t ReverbDelay, RearDelay, PositionLeft, PositionRight, PositionMatrixLeft, PositionMatrixRight;
    uint8_t EarlyDiffusion, LateDiffusion, LowEQGain, LowEQCutoff, HighEQGain, HighEQCutoff;
    float RoomFilterFreq, RoomFilterMain, RoomFilterHF, ReflectionsGain, ReverbGain, DecayTime, Density, RoomSize;
};
#pragma pack(pop)
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 52, "the record as the effect takes it");

class FxReverb : public IXAPO {
public:
    FxReverb();
    HRESULT LockForProcess(uint32_t channels, uint32_t rate) override;
    void Process(float* frames, uint32_t count, bool enabled) override;
    HRESULT SetParameters(const void* parameters, uint32_t bytes) override;
    HRESULT GetParameters(void* parameters, uint32_t bytes) override;

private:
    static constexpr int kLines = 8, kTaps = 8;
    void Design();
    double Sample(double x);
    XAUDIO2FX_REVERB_PARAMETERS params_;
    uint32_t channels_ = 0, rate_ = 0;
    // Derived.
    double roomLp_ = 0, roomMain_ = 1, roomHf_ = 1, earlyGain_ = 0, lateGain_ = 0, mix_ = 1, diffusion_ = 0;
    double lowShelf_ = 0, lowGain_ = 1, highShelf_ = 0, highGain_ = 1;
    std::array<uint32_t, kTaps> taps_{};
    std::array<uint32_t, kLines> lengths_{};
    std::array<double, kLines> loopGain_{};
    uint32_t lateDelay_ = 0;
    // State.
    double roomState_ = 0, lowState_ = 0, highState_ = 0;
    std::vector<double> input_;  // the filtered input, long enough for every tap
    uint32_t inPos_ = 0;
    std::array<std::vector<double>, kLines> lines_;
    std::array<uint32_t, kLines> linePos_{};
    std::array<std::vector<double>, 2> allpass_;
    std::array<uint32_t, 2> apPos_{};
};

HRESULT CreateFxReverb(IXAPO** out);

}  // namespace xa
