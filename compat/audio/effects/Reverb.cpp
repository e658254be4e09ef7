/*
 * Adds a synthetic room to a voice by reducing its channels to one signal and blending one wet
 * result back into each channel. LockForProcess allocates every delay buffer for the largest
 * settings, and Design then derives gains and delays that fit inside them. SetParameters can
 * therefore redesign without reallocating or losing the sounding tail. Process calls Sample once
 * per frame, and Sample advances all the filter and ring-buffer state by one step.
 */
#include "audio/effects/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace xa {

namespace {
// Line lengths at room size 100, in ms (mutually prime in samples at 48 kHz).
constexpr double kLineMs[8] = {29.7, 37.1, 41.1, 43.7, 47.9, 53.3, 59.9, 67.1};
// Tap positions as fractions of a spread that is 120 ms at full room size; the uneven spacing
// avoids a regular flutter.
constexpr double kTapSpread[8] = {0.0, 0.07, 0.16, 0.24, 0.37, 0.52, 0.71, 1.0};
constexpr double kAllpassMs[2] = {4.77, 3.59};
// Must cover the largest sum of delays that Design can produce, since the taps and the late tail
// read the same input buffer.
constexpr uint32_t kInputMs = 300 + 85 + 120;  // reflections delay, reverb delay, tap spread

// Decibels to an amplitude factor: 20 gives 10, and -6 gives about 0.5.
double Db(double db) { return std::pow(10.0, db / 20.0); }
// Smoothing coefficient of a one-pole low-pass; the frequency is held to 0.45 of the rate, so
// 20000 Hz at a rate of 32000 is treated as 14400.
double OnePole(double hz, double rate) { return 1.0 - std::exp(-2.0 * M_PI * std::min(hz, 0.45 * rate) / rate); }
}  // namespace

FxReverb::FxReverb()
    : params_{100, 5, 5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4, 5000, 0, 0, 0, 0, 1.0f, 100, 100} {}

HRESULT FxReverb::LockForProcess(uint32_t channels, uint32_t rate) {
    if (channels == 0 || channels > 8 || rate == 0) return kInvalidCall;
    channels_ = channels;
    rate_ = rate;
    input_.assign(size_t(kInputMs) * rate / 1000 + 2, 0.0);
    inPos_ = 0;
    for (int i = 0; i < kLines; ++i) {
        // Design uses at most the full line length, so twice that leaves room for any room size.
        // At 48000 Hz the first line gets 2853 slots and reads back at most 1425.
        lines_[i].assign(size_t(std::ceil(kLineMs[i] * 2.0 * rate / 1000.0)) + 1, 0.0);
        linePos_[i] = 0;
    }
    for (int i = 0; i < 2; ++i) {
        allpass_[i].assign(size_t(kAllpassMs[i] * rate / 1000.0) + 1, 0.0);
        apPos_[i] = 0;
    }
    roomState_ = lowState_ = highState_ = 0;
    Design();
    return kOk;
}

void FxReverb::Design() {
    if (rate_ == 0) return;
    const XAUDIO2FX_REVERB_PARAMETERS& p = params_;
    const double r = rate_;
    mix_ = p.WetDryMix / 100.0;
    roomLp_ = OnePole(p.RoomFilterFreq, r);
    roomMain_ = Db(p.RoomFilterMain);
    roomHf_ = Db(p.RoomFilterHF);
    // Dividing by the root of the tap count keeps the summed power of the equal-level taps at the
    // set gain; the line below does the same for the late lines.
    earlyGain_ = Db(p.ReflectionsGain) / std::sqrt(double(kTaps));
    lateGain_ = Db(p.ReverbGain) / std::sqrt(double(kLines));
    diffusion_ = 0.7 * std::clamp(double(p.Density), 0.0, 100.0) / 100.0;
    lowGain_ = Db(double(p.LowEQGain) - 8.0);
    lowShelf_ = OnePole(50.0 + 50.0 * p.LowEQCutoff, r);
    highGain_ = Db(double(p.HighEQGain) - 8.0);
    highShelf_ = OnePole(1000.0 + 500.0 * p.HighEQCutoff, r);
    // Room size 0 still leaves a quarter of the full lengths, and 100 gives all of them.
    const double size = 0.25 + 0.75 * std::clamp(double(p.RoomSize), 0.0, 100.0) / 100.0;
    const double reflections = std::min<uint32_t>(p.ReflectionsDelay, 300) * r / 1000.0;
    // With a 5 ms reflections delay at 48000 Hz and full size, tap 1 falls at 240 + 403.2, cut to
    // 643 samples.
    for (int t = 0; t < kTaps; ++t) taps_[t] = uint32_t(reflections + kTapSpread[t] * 0.12 * size * r);
    // The reverb delay counts from the reflections delay, not from the direct sound: 5 ms and 5 ms
    // make 480 samples at 48000 Hz.
    lateDelay_ = uint32_t(reflections + std::min<uint32_t>(p.ReverbDelay, 85) * r / 1000.0);
    const double decay = std::clamp(double(p.DecayTime), 0.1, 10.0);
    for (int i = 0; i < kLines; ++i) {
        lengths_[i] = std::max<uint32_t>(2, uint32_t(kLineMs[i] * size * r / 1000.0));
        // 60 dB in the decay time: each pass through a line of d samples
        // loses 60 d / (r T) dB.
        loopGain_[i] = std::pow(10.0, -3.0 * lengths_[i] / (r * decay));
    }
}

double FxReverb::Sample(double x) {
    // Room filter.
    roomState_ += roomLp_ * (x - roomState_);
    // The part below the cut-off takes the main gain, and the remainder takes the main and HF
    // gains together.
    const double filtered = roomMain_ * (roomState_ + roomHf_ * (x - roomState_));
    const uint32_t n = uint32_t(input_.size());
    input_[inPos_] = filtered;
    // Reads d samples back, where 0 is the sample just stored. Adding n first keeps the unsigned
    // difference from wrapping below zero.
    auto back = [&](uint32_t d) { return input_[(inPos_ + n - std::min(d, n - 1)) % n]; };
    double early = 0;
    // Alternating signs let a steady input cancel across the eight taps instead of building up an
    // offset.
    for (int t = 0; t < kTaps; ++t) early += back(taps_[t]) * ((t & 1) ? -1.0 : 1.0);
    // Input diffusion, then the network.
    double in = back(lateDelay_);
    for (int a = 0; a < 2; ++a) {
        std::vector<double>& ap = allpass_[a];
        // The slot is read before it is overwritten, so the delay is the whole buffer. With
        // diffusion_ at 0 the stage is a plain delay.
        const double delayed = ap[apPos_[a]];
        const double v = in + diffusion_ * delayed;
        ap[apPos_[a]] = v;
        apPos_[a] = (apPos_[a] + 1) % uint32_t(ap.size());
        in = delayed - diffusion_ * v;
    }
    double out[kLines], sum = 0;
    // All outputs are read before any line is written, since each line's new input needs the sum
    // of all eight.
    for (int i = 0; i < kLines; ++i) {
        const std::vector<double>& l = lines_[i];
        const uint32_t size = uint32_t(l.size());
        out[i] = l[(linePos_[i] + size - lengths_[i]) % size] * loopGain_[i];
        sum += out[i];
    }
    double late = 0;
    const double h = 2.0 / kLines;
    for (int i = 0; i < kLines; ++i) {
        std::vector<double>& l = lines_[i];
        // Taking a quarter of the sum from each output mixes the lines without changing their
        // total energy: a lone 1 becomes 0.75 and seven times -0.25, whose squares again add up to
        // 1. The decay thus rests on loopGain_ alone.
        l[linePos_[i]] = out[i] - h * sum + in;
        linePos_[i] = (linePos_[i] + 1) % uint32_t(l.size());
        late += (i & 1) ? -out[i] : out[i];
    }
    inPos_ = (inPos_ + 1) % n;
    // Shelves on the tail.
    lowState_ += lowShelf_ * (late - lowState_);
    // The low-passed part is already in the signal once, hence the gain minus one; the high shelf
    // instead keeps its low part and scales the rest.
    late = late + (lowGain_ - 1.0) * lowState_;
    highState_ += highShelf_ * (late - highState_);
    late = highState_ + highGain_ * (late - highState_);
    return early * earlyGain_ + late * lateGain_;
}

void FxReverb::Process(float* frames, uint32_t count, bool enabled) {
    if (channels_ == 0) return;
    for (uint32_t i = 0; i < count; ++i) {
        float* f = frames + size_t(i) * channels_;
        double x = 0;
        // A sum, not an average: two equal channels drive the reverb at twice the level of one.
        for (uint32_t c = 0; c < channels_; ++c) x += f[c];
        // A disabled reverb still lets its tail decay, silently.
        const double wet = Sample(enabled ? x : 0.0);
        if (!enabled) continue;
        for (uint32_t c = 0; c < channels_; ++c) f[c] = float((1.0 - mix_) * f[c] + mix_ * wet);
    }
}

HRESULT FxReverb::SetParameters(const void* parameters, uint32_t bytes) {
    if (bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return kInvalidCall;
    XAUDIO2FX_REVERB_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof p);
    // Each test is worded as what must hold, so a NaN in a checked field makes the record fail.
    const bool ok = p.WetDryMix >= 0 && p.WetDryMix <= 100 && p.ReflectionsDelay <= 300 && p.ReverbDelay <= 85 &&
                    p.LowEQGain <= 12 && p.LowEQCutoff <= 9 && p.HighEQGain <= 8 && p.HighEQCutoff <= 14 &&
                    p.RoomFilterFreq >= 20 && p.RoomFilterFreq <= 20000 && p.RoomFilterMain >= -100 &&
                    p.RoomFilterMain <= 0 && p.RoomFilterHF >= -100 && p.RoomFilterHF <= 0 &&
                    p.ReflectionsGain >= -100 && p.ReflectionsGain <= 20 && p.ReverbGain >= -100 &&
                    p.ReverbGain <= 20 && p.DecayTime >= 0.1f && p.DecayTime <= 10.0f && p.Density >= 0 &&
                    p.Density <= 100 && p.RoomSize >= 0 && p.RoomSize <= 100;
    if (!ok) return kInvalidCall;
    params_ = p;
    Design();
    return kOk;
}

HRESULT FxReverb::GetParameters(void* parameters, uint32_t bytes) {
    if (bytes != sizeof(XAUDIO2FX_REVERB_PARAMETERS)) return kInvalidCall;
    std::memcpy(parameters, &params_, sizeof params_);
    return kOk;
}

HRESULT CreateFxReverb(IXAPO** out) {
    if (!out) return kInvalidCall;
    *out = new (std::nothrow) FxReverb;
    return *out ? kOk : kFail;
}

}  // namespace xa
