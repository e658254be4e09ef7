/*
 * Checks the audio effects against values worked out from the signal. The echo runs in a whole
 * voice graph, pumped by hand and read back from the captured output. The equalizer, limiter and
 * reverb are called directly: LockForProcess fixes channels and rate, SetParameters takes a
 * record, and Process changes the samples in place. Impulses show delays and decay, and sines show
 * gain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "audio/effects/EffectChain.h"
#include "audio/effects/Echo.h"
#include "audio/effects/Equalizer.h"
#include "audio/effects/Reverb.h"

namespace {

using namespace xa;

// A mono source voice into a mono bus with one echo, into a stereo master,
// mixed by the manual pump.
class EchoBus : public ::testing::Test {
protected:
    void SetUp() override {
        audio::Switches s;
        s.sink = audio::Sink::Manual;
        s.channels = 2;
        audio::SetSwitches(s);
        audio::Mixer::Reset();
        // The graph is built from the output end backwards, because the source's send list names
        // bus_ and the bus's chain names echo_, so both must exist first.
        ASSERT_EQ(XAudio2Create(&xa_), kOk);
        ASSERT_EQ(xa_->CreateMasteringVoice(&master_), kOk);
        ASSERT_EQ(xa_->CreateSubmixVoice(&bus_, 1, 48000), kOk);
        ASSERT_EQ(CreateFxEcho(&echo_), kOk);
        // The fields after the effect are its initial state, here enabled, and its output channel
        // count, which has to fit the mono bus.
        const XAUDIO2_EFFECT_DESCRIPTOR d{echo_, 1, 1};
        const XAUDIO2_EFFECT_CHAIN chain{1, &d};
        ASSERT_EQ(bus_->SetEffectChain(&chain), kOk);
        const WAVEFORMATEX f{kFormatPcm, 1, 48000, 96000, 2, 16, 0};
        const XAUDIO2_SEND_DESCRIPTOR send{0, bus_};
        const XAUDIO2_VOICE_SENDS sends{1, &send};
        ASSERT_EQ(xa_->CreateSourceVoice(&source_, &f, 0, 2.0f, nullptr, &sends), kOk);
    }
    void TearDown() override {
        // echo_ is null when a test has already given up its reference; a second Release here
        // would take one that the fixture no longer owns.
        if (echo_) echo_->Release();
        xa_->Release();
        EXPECT_EQ(LiveVoiceCount(), 0u);
        audio::SetSwitches({});
        audio::Mixer::Reset();
    }
    // Plays the samples once and returns the left channel of `frames`.
    std::vector<float> Play(const std::vector<int16_t>& samples, uint32_t frames) {
        XAUDIO2_BUFFER b{};
        // AudioBytes is in bytes, two per sample. The buffer points into the caller's vector,
        // which stays alive until Play returns and so outlasts the pump.
        b.AudioBytes = uint32_t(samples.size() * 2);
        b.pAudioData = reinterpret_cast<const uint8_t*>(samples.data());
        b.Flags = kEndOfStream;
        EXPECT_EQ(source_->SubmitSourceBuffer(&b), kOk);
        source_->Start();
        audio::Mixer::Get().Pump(frames);
        const std::vector<float> all = audio::Mixer::Get().TakeCaptured();
        // The captured frames are interleaved left and right, so the left channel is at the even
        // indices.
        std::vector<float> left(all.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * 2];
        return left;
    }
    IXAudio2* xa_ = nullptr;
    IXAudio2MasteringVoice* master_ = nullptr;
    IXAudio2SubmixVoice* bus_ = nullptr;
    IXAudio2SourceVoice* source_ = nullptr;
    IXAPO* echo_ = nullptr;
};

std::vector<int16_t> Impulse(uint32_t frames) {
    std::vector<int16_t> s(frames, 0);
    s[0] = 16384;  // 0.5
    return s;
}

TEST_F(EchoBus, AnImpulseReturnsAtEachDelayScaledByTheFeedbackOnceMore) {
    // delayFrames is delayMs at 48 frames per millisecond: 2.5 ms gives 120.
    struct Case {
        float mix, feedback, delayMs;
        uint32_t delayFrames;
    };
    for (const Case c : {Case{1.0f, 0.5f, 10.0f, 480}, Case{1.0f, 0.25f, 2.5f, 120}, Case{0.5f, 0.5f, 20.0f, 960}}) {
        SCOPED_TRACE(c.delayMs);
        const FXECHO_PARAMETERS p{c.mix, c.feedback, c.delayMs};
        // The parameters go in before the chain is set again with the same effect object. The
        // repeats are checked against them, so they must survive that step while the old delay
        // line must not.
        ASSERT_EQ(bus_->SetEffectParameters(0, &p, sizeof p), kOk);
        // A new line for each case: the chain is set again.
        const XAUDIO2_EFFECT_DESCRIPTOR d{echo_, 1, 1};
        const XAUDIO2_EFFECT_CHAIN chain{1, &d};
        ASSERT_EQ(bus_->SetEffectChain(&chain), kOk);
        ASSERT_EQ(source_->FlushSourceBuffers(), kOk);
        const std::vector<float> out = Play(Impulse(8), 5 * c.delayFrames);
        // Repeats are timed from the first nonzero output sample, not from frame 0, so a small
        // latency on the way through the graph does not matter.
        size_t at = 0;
        while (at < out.size() && out[at] == 0.0f) ++at;
        ASSERT_LT(at + 3 * c.delayFrames, out.size());
        // Dry at (1 - mix) + mix, then mix * feedback^k.
        EXPECT_NEAR(out[at], 0.5, 1e-6);
        // For mix 1 and feedback 0.5 the three repeats are 0.25, 0.125 and 0.0625; for mix 0.5
        // they are half of that. The samples on both sides of a repeat must be silent, so it may
        // not be smeared or shifted by a frame.
        double expected = 0.5 * c.mix;
        for (uint32_t k = 1; k <= 3; ++k) {
            expected *= c.feedback;
            EXPECT_NEAR(out[at + k * c.delayFrames], expected, 1e-6) << "repeat " << k;
            EXPECT_NEAR(out[at + k * c.delayFrames - 1], 0.0, 1e-6) << "silent before repeat " << k;
            EXPECT_NEAR(out[at + k * c.delayFrames + 1], 0.0, 1e-6) << "silent after repeat " << k;
        }
    }
}

TEST_F(EchoBus, ADisabledEchoPassesTheSignalAndLetsItsLineDieOut) {
    ASSERT_EQ(bus_->DisableEffect(0), kOk);
    int32_t enabled = 1;
    bus_->GetEffectState(0, &enabled);
    EXPECT_EQ(enabled, 0);
    const std::vector<float> out = Play(Impulse(8), 2400);
    size_t at = 0;
    while (at < out.size() && out[at] == 0.0f) ++at;
    ASSERT_LT(at, out.size());
    EXPECT_NEAR(out[at], 0.5, 1e-6);
    for (size_t i = at + 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // Enabled again later, nothing of the earlier impulse comes back.
    ASSERT_EQ(bus_->EnableEffect(0), kOk);
    // The default delay of 500 ms is 24000 frames. This pump runs past that point, so an impulse
    // kept in the line would be heard here.
    audio::Mixer::Get().Pump(48000);
    for (float v : audio::Mixer::Get().TakeCaptured()) ASSERT_EQ(v, 0.0f);
}

TEST_F(EchoBus, RecordsOutsideTheRangesAndChainsOfAnotherWidthAreRefused) {
    const FXECHO_PARAMETERS good{0.25f, 0.75f, 300.0f};
    ASSERT_EQ(bus_->SetEffectParameters(0, &good, sizeof good), kOk);
    // Each record breaks one field: mix above 1, negative feedback, delay too short, delay too
    // long, and a NaN mix. NaN makes both v < low and v > high false, so a range check written
    // that way would let it through.
    for (const FXECHO_PARAMETERS bad : {FXECHO_PARAMETERS{1.5f, 0.5f, 100.0f}, FXECHO_PARAMETERS{0.5f, -0.1f, 100.0f},
                                        FXECHO_PARAMETERS{0.5f, 0.5f, 0.5f}, FXECHO_PARAMETERS{0.5f, 0.5f, 2500.0f},
                                        FXECHO_PARAMETERS{NAN, 0.5f, 100.0f}})
        EXPECT_NE(bus_->SetEffectParameters(0, &bad, sizeof bad), kOk);
    EXPECT_NE(bus_->SetEffectParameters(0, &good, 8), kOk) << "a record of another size";
    // The refused records must leave the last accepted one in place, so the good values are read
    // back.
    FXECHO_PARAMETERS now{};
    ASSERT_EQ(bus_->GetEffectParameters(0, &now, sizeof now), kOk);
    EXPECT_EQ(now.WetDryMix, 0.25f);
    EXPECT_EQ(now.Feedback, 0.75f);
    EXPECT_EQ(now.Delay, 300.0f);
    const XAUDIO2_EFFECT_DESCRIPTOR stereo{echo_, 1, 2};
    const XAUDIO2_EFFECT_CHAIN chain{1, &stereo};
    EXPECT_NE(bus_->SetEffectChain(&chain), kOk) << "the bus is mono";
    EXPECT_NE(bus_->SetEffectParameters(1, &good, sizeof good), kOk) << "no second effect";
}

TEST_F(EchoBus, TheChainKeepsItsEffectAfterTheCreatorLetsGo) {
    echo_->Release();
    // Cleared so that TearDown does not release the same reference twice.
    echo_ = nullptr;
    // One second of output is needed, as the first repeat comes 24000 frames after the dry
    // impulse. Its level is 0.5 * mix 0.5 * feedback 0.5 = 0.125.
    const std::vector<float> out = Play(Impulse(8), 48000);
    size_t at = 0;
    while (at < out.size() && out[at] == 0.0f) ++at;
    ASSERT_LT(at + 24000, out.size());
    EXPECT_NEAR(out[at + 24000], 0.25 * 0.5, 1e-6) << "the default echo: 500 ms, feedback 0.5, mix 0.5";
    // Emptying the chain drops the last reference (the sanitizer sees a leak otherwise).
    EXPECT_EQ(bus_->SetEffectChain(nullptr), kOk);
}

// The steady amplitude of a sine through an effect (the second half).
double SineThrough(IXAPO& fx, double frequency, double amplitude, uint32_t frames = 48000) {
    std::vector<float> x(frames);
    for (uint32_t i = 0; i < frames; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * frequency * i / 48000.0));
    fx.Process(x.data(), frames, true);
    double peak = 0;
    for (uint32_t i = frames / 2; i < frames; ++i) peak = std::max(peak, double(std::fabs(x[i])));
    return peak;
}

TEST(Equalizer, ASineAtABandsCentreTakesThatBandsGain) {
    const float centres[4] = {100, 800, 2000, 10000};
    for (int band = 0; band < 4; ++band)
        for (float gain : {2.0f, 0.5f, 7.94f, 0.126f}) {
            // A new equalizer for each case, so no filter state or gain of the last one leaks into
            // the measurement.
            FxEq eq;
            ASSERT_EQ(eq.LockForProcess(1, 48000), kOk);
            // The record is four groups of centre, gain and bandwidth. Stepping band * 3 floats
            // from Gain0 reaches that band's gain: band 2 lands on the eighth float, next to 2000.
            FXEQ_PARAMETERS p{100, 1, 1, 800, 1, 1, 2000, 1, 1, 10000, 1, 1};
            (&p.Gain0)[band * 3] = gain;
            ASSERT_EQ(eq.SetParameters(&p, sizeof p), kOk);
            // An input of 0.1 that comes out at 0.2 gives 20 * log10(2) = 6.02 dB, which is the
            // decibel value of gain 2.
            const double db = 20 * std::log10(SineThrough(eq, centres[band], 0.1) / 0.1);
            EXPECT_NEAR(db, 20 * std::log10(gain), 0.1) << "band " << band << " gain " << gain;
        }
    FxEq flat;
    ASSERT_EQ(flat.LockForProcess(1, 48000), kOk);
    EXPECT_NEAR(SineThrough(flat, 440, 0.3), 0.3, 1e-4) << "all gains 1: flat";
    FXEQ_PARAMETERS bad{100, 10, 1, 800, 1, 1, 2000, 1, 1, 10000, 1, 1};
    EXPECT_NE(flat.SetParameters(&bad, sizeof bad), kOk) << "a gain above 7.94";
}

TEST(Limiter, PeaksStayUnderFullScaleAndQuietSignalsPassAtTheLoudnessGain) {
    for (double amplitude : {1.0, 3.0, 20.0}) {
        FxMasteringLimiter l;
        ASSERT_EQ(l.LockForProcess(2, 48000), kOk);
        std::vector<float> x(2 * 4800);
        for (size_t i = 0; i < 4800; ++i) {
            x[2 * i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 48000.0));
            // The right channel is the left one inverted at half level, so the two channels give
            // the limiter different peaks.
            x[2 * i + 1] = float(-0.5 * x[2 * i]);
        }
        l.Process(x.data(), 4800, true);
        // Checked from the first sample on: the limiter gets no settling time, even for an input
        // 20 times full scale.
        for (float v : x) ASSERT_LE(std::fabs(v), kLimiterCeiling + 1e-6f) << amplitude;
    }
    FxMasteringLimiter quiet;
    ASSERT_EQ(quiet.LockForProcess(1, 48000), kOk);
    EXPECT_NEAR(SineThrough(quiet, 440, 0.2), 0.2, 1e-4);
    const FXMASTERINGLIMITER_PARAMETERS louder{6, 1500};
    ASSERT_EQ(quiet.SetParameters(&louder, sizeof louder), kOk);
    // The second field, 1500, raises 0.2 to 0.3, a gain of 1.5.
    EXPECT_NEAR(SineThrough(quiet, 440, 0.2), 0.3, 1e-3);
    const FXMASTERINGLIMITER_PARAMETERS bad{0, 1000};
    EXPECT_NE(quiet.SetParameters(&bad, sizeof bad), kOk);
}

// The slope of an impulse response's level in dB per second, fitted over
// 10 ms windows from `from` s for `span` s.
double DecaySlope(const std::vector<float>& x, double from, double span) {
    std::vector<double> t, db;
    for (double at = from; at + 0.01 < from + span; at += 0.01) {
        double e = 0;
        const size_t a = size_t(at * 48000), b = size_t((at + 0.01) * 48000);
        for (size_t i = a; i < b; ++i) e += double(x[i]) * x[i];
        t.push_back(at);
        // The mean energy of 480 samples becomes a level in decibels; the tiny addend keeps the
        // logarithm finite when a window is silent.
        db.push_back(10 * std::log10(e / double(b - a) + 1e-300));
    }
    const double n = double(t.size());
    double st = 0, sd = 0, stt = 0, std_ = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        st += t[i];
        sd += db[i];
        stt += t[i] * t[i];
        std_ += t[i] * db[i];
    }
    // This is the least-squares slope of level over time. It needs at least two windows, since
    // with one the denominator is 0, and x must reach from + span seconds.
    return (n * std_ - st * sd) / (n * stt - st * st);
}

TEST(Reverb, AnImpulseFalls60DecibelsInTheDecayTime) {
    for (float decay : {0.5f, 1.0f, 2.5f})
        for (float size : {30.0f, 100.0f}) {
            FxReverb r;
            ASSERT_EQ(r.LockForProcess(1, 48000), kOk);
            XAUDIO2FX_REVERB_PARAMETERS p{100, 5, 5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4, 20000, 0, 0, 0, 0, decay, 100, size};
            ASSERT_EQ(r.SetParameters(&p, sizeof p), kOk);
            // Half a second more than the decay time, which covers the fit from 0.15 s to 0.15 +
            // decay / 2.
            std::vector<float> x(size_t(48000 * (decay + 0.5)), 0.0f);
            x[0] = 1.0f;
            r.Process(x.data(), uint32_t(x.size()), true);
            // Past the early part, over half the decay time.
            const double measured = -60.0 / DecaySlope(x, 0.15, decay * 0.5);
            EXPECT_NEAR(measured, decay, 0.15 * decay) << "decay " << decay << " size " << size;
        }
}

TEST(Reverb, ADryMixPassesTheSignalAndRecordsOutsideTheRangesAreRefused) {
    FxReverb r;
    ASSERT_EQ(r.LockForProcess(2, 48000), kOk);
    XAUDIO2FX_REVERB_PARAMETERS p{0, 5, 5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4, 5000, 0, 0, 0, 0, 1.0f, 100, 100};
    ASSERT_EQ(r.SetParameters(&p, sizeof p), kOk);
    std::vector<float> x = {0.5f, -0.25f, 0.125f, 0.0f};
    r.Process(x.data(), 2, true);
    EXPECT_EQ(x, (std::vector<float>{0.5f, -0.25f, 0.125f, 0.0f}));
    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // a single element type. Each one pushes a single field of an accepted record out of range.
    for (auto change : {+[](XAUDIO2FX_REVERB_PARAMETERS& q) { q.DecayTime = 15; },
                        +[](XAUDIO2FX_REVERB_PARAMETERS& q) { q.ReflectionsDelay = 301; },
                        +[](XAUDIO2FX_REVERB_PARAMETERS& q) { q.HighEQCutoff = 15; },
                        +[](XAUDIO2FX_REVERB_PARAMETERS& q) { q.RoomSize = 101; }}) {
        XAUDIO2FX_REVERB_PARAMETERS bad = p;
        change(bad);
        EXPECT_NE(r.SetParameters(&bad, sizeof bad), kOk);
    }
}

}  // namespace
