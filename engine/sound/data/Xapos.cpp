/*
 * Implements three in-place sample effects: a waveshaper, a modulated delay and a gain follower.
 * For each, OnSetParameters turns a parameter record into rates, tables and coefficients, and
 * DoProcess runs over interleaved frames with them, reading some figures straight from the record.
 * The flanger and the compressor carry state from block to block, and their OnSetParameters is
 * also where that state is reset.
 */
#include "sound/data/Xapos.h"

#include <algorithm>
#include <cmath>

namespace snd {

namespace {

// The effects' class ids differ only in the first field, so each effect must pass a value of its
// own.
xa::XAPO_REGISTRATION_PROPERTIES MakeRegistration(uint32_t first, const char* name) {
    xa::XAPO_REGISTRATION_PROPERTIES p{};
    p.clsid = {first, 0xFF96, 0x429D, {0x83, 0x65, 0x2D, 0xDF, 0x89, 0xA7, 0xC1, 0xCD}};
    xa::SetRegistrationText(p.FriendlyName, name);
    xa::SetRegistrationText(p.CopyrightInfo, "QeL_XAudio2Effect");
    p.MajorVersion = 1;
    p.Flags = 0x3F;
    p.MinInputBufferCount = p.MaxInputBufferCount = p.MinOutputBufferCount = p.MaxOutputBufferCount = 1;
    return p;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Nearest(double v) { return int32_t(v >= 0 ? v + 0.5 : v - 0.5); }

}  // namespace

// ---- distortion ----

const xa::XAPO_REGISTRATION_PROPERTIES& XapoDistortion::Registration() {
    // A static, built on the first call, because the constructor hands its address to the base.
    static const xa::XAPO_REGISTRATION_PROPERTIES p = MakeRegistration(0x5EB8D611, "Qese_Distortion");
    return p;
}

XapoDistortion::XapoDistortion() : XapoEffectBase(&Registration()) {}

void XapoDistortion::OnSetParameters(const XapoDistortionParams& p) {
    ceiling_ = p.ceiling;
    floor_ = p.floor;
}

void XapoDistortion::DoProcess(const XapoDistortionParams& p, float* frames, uint32_t count, uint32_t channels) {
    const double a = p.linear, b = p.quadratic, wet = p.wetGain, dry = p.dryGain;
    for (size_t i = 0; i < size_t(count) * channels; ++i) {
        const double x = frames[i];
        // The quadratic term changes sign with x, so the curve is symmetric about zero. With
        // linear 2 and quadratic 1, an input of 0.5 gives 1.0 - 0.25 = 0.75. The ceiling is
        // applied before the floor, so a ceiling under the floor silences the wet part.
        double y = x > 0 ? a * x - b * x * x : a * x + b * x * x;
        if (y > ceiling_) y = ceiling_;
        if (y < floor_) y = 0.0;  // the floor gates
        frames[i] = float(y * wet + x * dry);
    }
}

// ---- flanger ----

const xa::XAPO_REGISTRATION_PROPERTIES& XapoFlanger::Registration() {
    static const xa::XAPO_REGISTRATION_PROPERTIES p = MakeRegistration(0x6EB8D611, "Qese_Flanger");
    return p;
}

XapoFlanger::XapoFlanger() : XapoEffectBase(&Registration()) {}

// The entries are delays in frames, swinging around the middle h of the line. For a triangle with
// n = 8 and length = 5, h is 2 and the table is 2, 3, 4, 3, 2, 1, 0, 1.
std::vector<int32_t> SND_FlangerLfo(uint32_t waveform, uint32_t n, uint32_t length) {
    std::vector<int32_t> t(n, 0);
    const double h = (double(length) - 1.0) * 0.5;
    if (waveform == 1) {
        const uint32_t q = n / 4;
        if (q == 0) return t;  // too short for a triangle: no sweep
        for (uint32_t i = 0; i < n; ++i) {
            const double u = double(i) / double(q);
            const double v = i < q ? (u + 1.0) * h : i < 3 * q ? 3.0 * h - u * h : u * h - 3.0 * h;
            t[i] = Nearest(v);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) t[i] = Nearest((std::sin(6.2831855f * double(i) / double(n)) + 1.0) * h);
    }
    return t;
}

void XapoFlanger::OnSetParameters(const XapoFlangerParams& p) {
    const double r = Rate();
    if (r <= 0) return;
    // The LFO length is one cycle in frames: at 48000 Hz a rate of 0.5 gives 96000 entries. A rate
    // that is not positive and finite gives 0, which DoProcess takes as pass-through.
    const uint32_t lfo = p.rate > 0 && std::isfinite(p.rate) ? uint32_t(std::min(1e7, double(Nearest(r / p.rate)))) : 0;
    const double depth = std::isfinite(p.depth) ? std::clamp(double(p.depth), 0.0, 10.0) : 0.0;
    // Depth is in seconds: 0.01 at 48000 Hz makes a line of 480 frames.
    const uint32_t length = uint32_t(Nearest(depth * r));
    const bool changed = lfo != lfoLength_ || length != lineLength_ || channels_ != Channels();
    lfoLength_ = lfo;
    lineLength_ = length;
    channels_ = Channels();
    // A change of mix or feedback alone ends here, so the delayed sound and the sweep position
    // survive it.
    if (!changed) return;
    // One line per channel (the multichannel decision), zeroed.
    line_.assign(size_t(lineLength_) * channels_, 0.0);
    lfo_ = SND_FlangerLfo(p.waveform, lfoLength_, lineLength_);
    write_ = 0;
    lfoPos_ = 0;
}

void XapoFlanger::DoProcess(const XapoFlangerParams& p, float* frames, uint32_t count, uint32_t channels) {
    // A line or LFO of length 0 passes the signal through.
    if (lineLength_ == 0 || lfoLength_ == 0 || channels != channels_) return;
    const double m = p.mix, f = p.feedback;
    for (uint32_t i = 0; i < count; ++i) {
        // The clamp is needed because a triangle whose n is no multiple of four can overshoot: n =
        // 7 and length = 5 end on 6, past the last slot, 4.
        const uint32_t d = uint32_t(std::clamp<int32_t>(lfo_[lfoPos_], 0, int32_t(lineLength_) - 1));
        // Adding the length first keeps the unsigned difference from wrapping: length 5, write 1
        // and delay 3 read slot 3.
        const uint32_t read = (lineLength_ + write_ - d) % lineLength_;
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = frames[i * channels + c];
            const double delayed = line_[size_t(read) * channels + c];
            // The two weights sum to one, so feedback from 0 to 1 cannot raise the line above the
            // input's peak.
            line_[size_t(write_) * channels + c] = (1.0 - f) * x + f * delayed;
            frames[i * channels + c] = float(std::clamp(m * delayed + (1.0 - m) * x, -1.0, 1.0));
        }
        // Both positions advance once per frame, after all channels, so the channels share one
        // delay.
        write_ = (write_ + 1) % lineLength_;
        lfoPos_ = (lfoPos_ + 1) % lfoLength_;
    }
}

// ---- compressor ----

const xa::XAPO_REGISTRATION_PROPERTIES& XapoCompressor::Registration() {
    static const xa::XAPO_REGISTRATION_PROPERTIES p = MakeRegistration(0x7EB8D611, "Qese_Compressor");
    return p;
}

XapoCompressor::XapoCompressor() : XapoEffectBase(&Registration()) {}

void XapoCompressor::OnSetParameters(const XapoCompressorParams& p) {
    if (Channels() == 0) return;
    // Times are in milliseconds. The factor -2.2 makes a step about 89% complete after the given
    // time: 10 ms at 48000 Hz is 480 frames and a coefficient of about 0.0046.
    const double r = Rate(), k = -2.2 / r;
    riseTime_ = p.riseTime;
    fallTime_ = p.fallTime;
    bypass_ = p.bypass;
    rise_ = float(1.0 - std::exp(k / (double(p.riseTime) * 0.001)));
    fall_ = float(1.0 - std::exp(k / (double(p.fallTime) * 0.001)));
    // Decibels to linear: -20 gives 0.1.
    threshold_ = std::pow(10.0f, p.threshold * 0.05f);
    makeup_ = std::pow(10.0, double(p.makeupGain) * 0.05);
    slope_ = p.slope;
    previousTarget_ = 1.0;
    smoothed_ = 1.0;
    // This equals threshold^slope, which makes the target gain exactly (threshold / level)^slope,
    // so it starts from 1 at the threshold without a jump.
    normaliser_ = 1.0 / std::pow(double(threshold_), -double(slope_));
    detector_ = 1.0 - std::exp(-2.2 / (double(p.detectorTime) * r * 0.001));
}

void XapoCompressor::DoProcess(const XapoCompressorParams&, float* frames, uint32_t count, uint32_t channels) {
    if (bypass_ != 0 || channels == 0) return;
    // Envelopes for at most eight channels; the others follow the mean.
    const uint32_t kept = std::min(channels, kMaxChannels);
    for (uint32_t i = 0; i < count; ++i) {
        float* frame = frames + size_t(i) * channels;
        double level = 0.0;
        for (uint32_t c = 0; c < kept; ++c) {
            envelope_[c] = std::fabs(double(frame[c])) * detector_ + (1.0 - detector_) * envelope_[c];
            level += envelope_[c];
        }
        level /= double(kept);
        // With threshold 0.1, slope 0.5 and level 0.4 the target is 0.25^0.5 = 0.5.
        const double target = level <= double(threshold_) ? 1.0 : std::pow(level, -double(slope_)) * normaliser_;
        // The direction is judged against the previous target, not the smoothed gain; an unchanged
        // target takes the fall coefficient.
        const double coefficient = target <= previousTarget_ ? fall_ : rise_;
        smoothed_ = (target - smoothed_) * coefficient + smoothed_;
        const double g = makeup_ * smoothed_;
        // One gain for all channels, also those past the eighth, keeps their balance.
        for (uint32_t c = 0; c < channels; ++c) frame[c] = float(double(frame[c]) * g);
        previousTarget_ = target;
    }
}

}  // namespace snd
