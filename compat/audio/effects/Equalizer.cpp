/*
 * Shapes a voice's spectrum with a cascade of second-order filters, and separately holds its peaks
 * below a ceiling with a moving gain. For the equaliser, Design turns the parameter record and the
 * rate into coefficients, which Process applies with a history per channel and band. The limiter
 * needs no design step: it works out its target and release from the record at each block. Both
 * need LockForProcess before they alter any sound.
 */
#include "audio/effects/Equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace xa {

// ---- equaliser ----

FxEq::FxEq() : params_{100, 1, 1, 800, 1, 1, 2000, 1, 1, 10000, 1, 1} {}

HRESULT FxEq::LockForProcess(uint32_t channels, uint32_t rate) {
    if (channels == 0 || channels > 8 || rate == 0) return kInvalidCall;
    channels_ = channels;
    rate_ = rate;
    // Four bands with four history values each, so stereo takes 32 doubles; zeroing them drops the
    // earlier signal.
    state_.assign(size_t(channels) * 4 * 4, 0.0);
    Design();
    return kOk;
}

void FxEq::Design() {
    // Without a rate nothing can be designed yet; LockForProcess calls this again once it has one.
    if (rate_ == 0) return;
    // The record is walked as twelve consecutive floats, so its fields must stay in the order
    // frequency, gain, bandwidth for each band.
    const float* p = &params_.FrequencyCenter0;
    for (int band = 0; band < 4; ++band) {
        // The centre is kept below half the rate, where sin(w) would reach zero and is divided by:
        // at 32000 Hz a centre of 20000 becomes 15680.
        const double f = std::min(double(p[band * 3]), 0.49 * rate_), gain = p[band * 3 + 1], bw = p[band * 3 + 2];
        // A is the root of the gain because it acts twice, in the numerator and in the
        // denominator. At the centre the response is (alpha * A) / (alpha / A) = A * A, so a gain
        // of 4 gives A = 2 and a ratio of 4.
        const double w = 2.0 * M_PI * f / rate_, A = std::sqrt(gain);
        const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * bw * w / std::sin(w));
        const double a0 = 1.0 + alpha / A;
        b_[band][0] = (1.0 + alpha * A) / a0;
        b_[band][1] = -2.0 * std::cos(w) / a0;
        b_[band][2] = (1.0 - alpha * A) / a0;
        a_[band][0] = -2.0 * std::cos(w) / a0;
        a_[band][1] = (1.0 - alpha / A) / a0;
    }
}

void FxEq::Process(float* frames, uint32_t count, bool enabled) {
    // While disabled the history stands still, so the filters resume from the samples they last
    // saw.
    if (!enabled || channels_ == 0) return;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < channels_; ++c) {
            double x = frames[i * channels_ + c];
            for (int band = 0; band < 4; ++band) {
                double* s = &state_[(size_t(c) * 4 + band) * 4];
                const double y = b_[band][0] * x + b_[band][1] * s[0] + b_[band][2] * s[1] - a_[band][0] * s[2] -
                                 a_[band][1] * s[3];
                // The older value of each pair is overwritten first; the other order would lose
                // it.
                s[1] = s[0];
                s[0] = x;
                s[3] = s[2];
                s[2] = y;
                x = y;
            }
            frames[i * channels_ + c] = float(x);
        }
}

HRESULT FxEq::SetParameters(const void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXEQ_PARAMETERS)) return kInvalidCall;
    FXEQ_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof p);
    const float* v = &p.FrequencyCenter0;
    for (int band = 0; band < 4; ++band) {
        const float f = v[band * 3], g = v[band * 3 + 1], bw = v[band * 3 + 2];
        if (!(f >= 20.0f && f <= 20000.0f) || !(g >= 0.126f && g <= 7.94f) || !(bw >= 0.1f && bw <= 2.0f))
            return kInvalidCall;
    }
    params_ = p;
    // Only the coefficients change here; the history is kept, so the signal runs on through the
    // new filters.
    Design();
    return kOk;
}

HRESULT FxEq::GetParameters(void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXEQ_PARAMETERS)) return kInvalidCall;
    std::memcpy(parameters, &params_, sizeof params_);
    return kOk;
}

// ---- limiter ----

FxMasteringLimiter::FxMasteringLimiter() = default;

HRESULT FxMasteringLimiter::LockForProcess(uint32_t channels, uint32_t rate) {
    if (channels == 0 || channels > 8 || rate == 0) return kInvalidCall;
    channels_ = channels;
    rate_ = rate;
    // Starts at the loudness gain, so the first samples are not faded up to it.
    gain_ = params_.Loudness / 1000.0;
    return kOk;
}

void FxMasteringLimiter::Process(float* frames, uint32_t count, bool enabled) {
    if (!enabled || channels_ == 0) return;
    const double wanted = params_.Loudness / 1000.0;
    // Share of the remaining gap closed per sample. A Release of 6 is 60 ms, or 2880 samples at
    // 48000 Hz, after which about 63% of the gap is gone.
    const double release = 1.0 - std::exp(-1.0 / (params_.Release * 0.01 * rate_));
    for (uint32_t i = 0; i < count; ++i) {
        float* f = frames + size_t(i) * channels_;
        double peak = 0.0;
        for (uint32_t c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(double(f[c])));
        gain_ += (wanted - gain_) * release;
        // Comes after the recovery step so that the ceiling has the last word. A peak of 2 at gain
        // 1 sets the gain to 0.495; silence fails the test and never reaches the division.
        if (peak * gain_ > kLimiterCeiling) gain_ = kLimiterCeiling / peak;
        for (uint32_t c = 0; c < channels_; ++c) f[c] = float(double(f[c]) * gain_);
    }
}

HRESULT FxMasteringLimiter::SetParameters(const void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXMASTERINGLIMITER_PARAMETERS)) return kInvalidCall;
    FXMASTERINGLIMITER_PARAMETERS p;
    std::memcpy(&p, parameters, sizeof p);
    // The lower bound on Release also keeps the divisor in Process above zero. A new Loudness is
    // approached at the release rate, as gain_ is not reset here.
    if (p.Release < 1 || p.Release > 20 || p.Loudness < 1 || p.Loudness > 1800) return kInvalidCall;
    params_ = p;
    return kOk;
}

HRESULT FxMasteringLimiter::GetParameters(void* parameters, uint32_t bytes) {
    if (bytes != sizeof(FXMASTERINGLIMITER_PARAMETERS)) return kInvalidCall;
    std::memcpy(parameters, &params_, sizeof params_);
    return kOk;
}

HRESULT CreateFxEq(IXAPO** out) {
    if (!out) return kInvalidCall;
    *out = new (std::nothrow) FxEq;
    return *out ? kOk : kFail;
}

HRESULT CreateFxMasteringLimiter(IXAPO** out) {
    if (!out) return kInvalidCall;
    *out = new (std::nothrow) FxMasteringLimiter;
    return *out ? kOk : kFail;
}

}  // namespace xa
