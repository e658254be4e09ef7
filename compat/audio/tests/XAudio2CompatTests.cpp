/*
 * Runs the XAudio2 layer from voice creation to mixed output. With the manual sink a test submits
 * buffers, starts voices and pumps an exact number of frames, so samples, callbacks and counters
 * can be compared with worked values. The Voices fixture holds the engine and the mastering voice
 * and offers short ways to make sources and buffers. The tests outside it set the global switches
 * and reset the mixer themselves, and put both back at the end. The last one lets the null sink
 * mix on its own thread to exercise calls from two threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"

namespace {

using namespace xa;

// A frame is channels * 2 bytes and the byte rate is that times the rate: 48000 Hz stereo gives 4
// and 192000.
WAVEFORMATEX Pcm16(uint16_t channels, uint32_t rate) {
    return {kFormatPcm, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16, 0};
}

std::vector<int16_t> Sine(double freq, uint32_t rate, uint32_t frames, double amp = 0.5) {
    std::vector<int16_t> s(frames);
    // Scaling by 32767 keeps an amplitude of 1 inside int16_t; the phase counts in the source's
    // own rate, so freq is the pitch at normal speed.
    for (uint32_t i = 0; i < frames; ++i) s[i] = int16_t(std::lround(amp * 32767.0 * std::sin(2 * M_PI * freq * i / rate)));
    return s;
}

// Crossings of zero upward per second in channel c.
double Frequency(const std::vector<float>& x, uint32_t channels, uint32_t c, size_t skip) {
    int n = 0;
    size_t first = 0, last = 0;
    for (size_t i = skip + 1; i < x.size() / channels; ++i)
        if (x[(i - 1) * channels + c] < 0 && x[i * channels + c] >= 0) {
            if (n == 0) first = i;
            last = i;
            ++n;
        }
    return n > 1 ? double(n - 1) * audio::kMixRate / double(last - first) : 0.0;
}

// from and to are frames, not samples, and to must be greater than from because the sum is divided
// by their difference.
double Rms(const std::vector<float>& x, uint32_t channels, uint32_t c, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i * channels + c]) * x[i * channels + c];
    return std::sqrt(sum / double(to - from));
}

// Writes the callbacks down as text, with the buffer's context pointer printed as a number, so
// that a test can compare the whole order at once.
struct Log : IXAudio2VoiceCallback {
    std::vector<std::string> events;
    // Set after the voice is created, since creating the voice already needs the callback object.
    IXAudio2SourceVoice* voice = nullptr;
    const XAUDIO2_BUFFER* refill = nullptr;
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override { events.push_back("stream-end"); }
    void OnBufferStart(void* c) override { events.push_back("start " + std::to_string(uintptr_t(c))); }
    void OnBufferEnd(void* c) override {
        events.push_back("end " + std::to_string(uintptr_t(c)));
        if (refill && voice) voice->SubmitSourceBuffer(refill);
        // Cleared after the first end, so one extra buffer is queued and the voice can then run
        // dry.
        refill = nullptr;
    }
    void OnLoopEnd(void* c) override { events.push_back("loop " + std::to_string(uintptr_t(c))); }
    void OnVoiceError(void*, HRESULT) override { events.push_back("error"); }
};

class Voices : public ::testing::Test {
protected:
    // The switches must be in place before the engine and the master are made, since the sink and
    // the channel count come from them.
    void Open(uint32_t channels = 2) {
        audio::Switches s;
        s.sink = audio::Sink::Manual;
        s.channels = channels;
        audio::SetSwitches(s);
        audio::Mixer::Reset();
        ASSERT_EQ(XAudio2Create(&xa_), kOk);
        ASSERT_EQ(xa_->CreateMasteringVoice(&master_), kOk);
    }
    void SetUp() override { Open(); }
    void TearDown() override {
        // xa_ stays null when an assertion in Open stops before the engine exists.
        if (xa_) xa_->Release();
        EXPECT_EQ(LiveVoiceCount(), 0u);
        audio::SetSwitches({});
        audio::Mixer::Reset();
    }
    IXAudio2SourceVoice* Source(const WAVEFORMATEX& f, IXAudio2VoiceCallback* cb = nullptr) {
        IXAudio2SourceVoice* v = nullptr;
        EXPECT_EQ(xa_->CreateSourceVoice(&v, &f, 0, 4.0f, cb), kOk);
        return v;
    }
    // The result points into s, so s must be a vector that outlives the playing; ctx comes back as
    // the callbacks' argument. Begin, length and loop fields of 0 play the whole buffer once.
    static XAUDIO2_BUFFER Buffer(const std::vector<int16_t>& s, uintptr_t ctx, uint32_t flags = 0) {
        return {flags, uint32_t(s.size() * 2), reinterpret_cast<const uint8_t*>(s.data()), 0, 0, 0, 0, 0,
                reinterpret_cast<void*>(ctx)};
    }
    // Taking the capture empties it, so index 0 of a later call is the first frame of that call
    // and not of the test.
    std::vector<float> Pump(uint32_t frames) {
        audio::Mixer::Get().Pump(frames);
        return audio::Mixer::Get().TakeCaptured();
    }
    IXAudio2* xa_ = nullptr;
    IXAudio2MasteringVoice* master_ = nullptr;
};

TEST_F(Voices, AMonoSourceAtTheMixRatePassesUnchangedToBothChannels) {
    const std::vector<int16_t> s = Sine(1000, 48000, 4800);
    IXAudio2SourceVoice* v = Source(Pcm16(1, 48000));
    const XAUDIO2_BUFFER b = Buffer(s, 1);
    ASSERT_EQ(v->SubmitSourceBuffer(&b), kOk);
    ASSERT_EQ(v->Start(), kOk);
    const std::vector<float> out = Pump(4800);
    for (size_t i = 0; i < 4800; ++i) {
        ASSERT_FLOAT_EQ(out[i * 2], float(s[i]) / 32768.0f) << i;
        ASSERT_FLOAT_EQ(out[i * 2 + 1], float(s[i]) / 32768.0f) << i;
    }
    XAUDIO2_VOICE_STATE st;
    v->GetState(&st);
    EXPECT_EQ(st.SamplesPlayed, 4800u);
    EXPECT_EQ(st.BuffersQueued, 0u);
}

TEST_F(Voices, FrequencyRatioAndSourceRateShiftThePitch) {
    struct Case {
        uint32_t rate;
        float ratio;
        double expected;
    } cases[] = {{48000, 2.0f, 2000}, {24000, 1.0f, 1000}, {44100, 1.0f, 1000}, {22050, 2.0f, 2000}, {48000, 0.5f, 500}};
    for (const Case& c : cases) {
        // One second of sound at its own rate. 9600 mixed frames last 0.2 s and use at most 0.4 s
        // of it at ratio 2, so the voice does not run out while it is measured.
        const std::vector<int16_t> s = Sine(1000, c.rate, c.rate);
        IXAudio2SourceVoice* v = Source(Pcm16(1, c.rate));
        const XAUDIO2_BUFFER b = Buffer(s, 0);
        ASSERT_EQ(v->SubmitSourceBuffer(&b), kOk);
        v->SetFrequencyRatio(c.ratio);
        v->Start();
        const std::vector<float> out = Pump(9600);
        EXPECT_NEAR(Frequency(out, 2, 0, 100), c.expected, c.expected * 0.01) << c.rate << " x" << c.ratio;
        // Sound is still queued at this point. Without this the voice would play on into the next
        // case, from samples that go away at the end of this one.
        v->DestroyVoice();
    }
}

TEST_F(Voices, BufferLoopAndStreamCallbacksComeInOrder) {
    Log log;
    const std::vector<int16_t> a(100, 1000), b(50, -1000);
    IXAudio2SourceVoice* v = Source(Pcm16(1, 48000), &log);
    XAUDIO2_BUFFER ba = Buffer(a, 1);
    // Frames 20 to 49 are played twice more after the first time. That makes two loop events, and
    // 100 + 2 * 30 frames before the second buffer starts.
    ba.LoopBegin = 20;
    ba.LoopLength = 30;
    ba.LoopCount = 2;
    const XAUDIO2_BUFFER bb = Buffer(b, 2, kEndOfStream);
    ASSERT_EQ(v->SubmitSourceBuffer(&ba), kOk);
    ASSERT_EQ(v->SubmitSourceBuffer(&bb), kOk);
    v->Start();
    Pump(480);
    const std::vector<std::string> want = {"start 1", "loop 1", "loop 1", "end 1", "start 2", "end 2", "stream-end"};
    EXPECT_EQ(log.events, want);
    XAUDIO2_VOICE_STATE st;
    v->GetState(&st);
    EXPECT_EQ(st.SamplesPlayed, 100u + 2 * 30 + 50);
}

TEST_F(Voices, ABufferSubmittedFromTheEndCallbackPlaysWithoutAGap) {
    Log log;
    const std::vector<int16_t> a(300, 8000), b(300, 8000);
    IXAudio2SourceVoice* v = Source(Pcm16(1, 48000), &log);
    log.voice = v;
    const XAUDIO2_BUFFER bb = Buffer(b, 2);
    log.refill = &bb;
    const XAUDIO2_BUFFER ba = Buffer(a, 1);
    v->SubmitSourceBuffer(&ba);
    v->Start();
    // The first buffer ends at frame 300, where the callback queues the second. A gap at the join
    // would show as a sample that differs from the constant level.
    const std::vector<float> out = Pump(600);
    for (size_t i = 0; i < 598; ++i) ASSERT_FLOAT_EQ(out[i * 2], 8000.0f / 32768.0f) << i;
}

TEST_F(Voices, RefusedRequests) {
    IXAudio2SourceVoice* v = nullptr;
    WAVEFORMATEX xma = Pcm16(2, 48000);
    xma.wFormatTag = kFormatXma2;
    EXPECT_EQ(xa_->CreateSourceVoice(&v, &xma), kFormatRefused);
    // With the extensible tag the real format is in SubFormat, so the same structure is refused
    // for one value and accepted for another.
    WAVEFORMATEXTENSIBLE ext{Pcm16(2, 48000), 16, 3, SubFormatOf(kFormatXma2)};
    ext.Format.wFormatTag = kFormatExtensible;
    // The number of bytes that follow the plain WAVEFORMATEX part.
    ext.Format.cbSize = 22;
    EXPECT_EQ(xa_->CreateSourceVoice(&v, &ext.Format), kFormatRefused);
    ext.SubFormat = SubFormatOf(kFormatPcm);
    ASSERT_EQ(xa_->CreateSourceVoice(&v, &ext.Format), kOk);
    // At most 64 buffers wait in a queue.
    const std::vector<int16_t> s(8, 0);
    const XAUDIO2_BUFFER b{0, 16, reinterpret_cast<const uint8_t*>(s.data()), 0, 0, 0, 0, 0, nullptr};
    for (uint32_t i = 0; i < kMaxQueuedBuffers; ++i) ASSERT_EQ(v->SubmitSourceBuffer(&b), kOk);
    EXPECT_EQ(v->SubmitSourceBuffer(&b), kInvalidCall);
    XAUDIO2_BUFFER bad = b;
    // 16 bytes of 16-bit stereo are 4 frames, so a start at 4 is already the end.
    bad.PlayBegin = 4;
    bad.PlayLength = 8;  // past the end
    // A full queue gives the same error code, so it is emptied first; the refusal below then comes
    // from the play range.
    v->FlushSourceBuffers();
    EXPECT_EQ(v->SubmitSourceBuffer(&bad), kInvalidCall);
    IXAudio2MasteringVoice* second = nullptr;
    EXPECT_NE(xa_->CreateMasteringVoice(&second), kOk);
}

TEST_F(Voices, OperationSetsWaitForTheirCommit) {
    const std::vector<int16_t> s(4800, 16384);
    IXAudio2SourceVoice* v = Source(Pcm16(1, 48000));
    const XAUDIO2_BUFFER b = Buffer(s, 0);
    v->SubmitSourceBuffer(&b);
    // The last argument names the operation set. Start and volume are both held until set 7 is
    // committed, so the voice is silent and uses no samples before that.
    v->Start(0, 7);
    v->SetVolume(0.5f, 7);
    EXPECT_FLOAT_EQ(Pump(480)[200], 0.0f);
    xa_->CommitChanges(3);  // another set
    EXPECT_FLOAT_EQ(Pump(480)[200], 0.0f);
    xa_->CommitChanges(7);
    // 16384 / 32768 = 0.5, halved by the volume that came in with the same commit.
    EXPECT_FLOAT_EQ(Pump(480)[200], 0.25f);
}

TEST_F(Voices, MatrixVolumeSubmixAndFilter) {
    const std::vector<int16_t> s = Sine(1000, 48000, 48000);
    IXAudio2SubmixVoice* sub = nullptr;
    ASSERT_EQ(xa_->CreateSubmixVoice(&sub, 2, 48000), kOk);
    sub->SetVolume(0.5f);
    const XAUDIO2_SEND_DESCRIPTOR d{0, sub};
    const XAUDIO2_VOICE_SENDS sends{1, &d};
    IXAudio2SourceVoice* v = nullptr;
    const WAVEFORMATEX f = Pcm16(1, 48000);
    ASSERT_EQ(xa_->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &sends), kOk);
    // One source channel to two destinations: all to the left, nothing to the right.
    const float pan[2] = {1.0f, 0.0f};
    ASSERT_EQ(v->SetOutputMatrix(sub, 1, 2, pan), kOk);
    const XAUDIO2_BUFFER b = Buffer(s, 0);
    v->SubmitSourceBuffer(&b);
    v->Start();
    std::vector<float> out = Pump(9600);
    // The tone's 0.5 peak is halved by the submix, and a sine's RMS is its peak divided by the
    // square root of 2: about 0.177.
    EXPECT_NEAR(Rms(out, 2, 0, 0, 9600), 0.25 / std::sqrt(2.0), 0.002);
    EXPECT_EQ(Rms(out, 2, 1, 0, 9600), 0.0);
    // A low-pass at 200 Hz takes most of a 1 kHz tone away.
    const XAUDIO2_FILTER_PARAMETERS lp{0, 2.0f * std::sin(float(M_PI) * 200.0f / 48000.0f), 1.0f};
    ASSERT_EQ(v->SetFilterParameters(&lp), kOk);
    out = Pump(9600);
    // The first 2400 frames are left out to give the filter time to settle.
    EXPECT_LT(Rms(out, 2, 0, 2400, 9600), 0.25 / std::sqrt(2.0) * 0.1);
}

// Many voices with filters of their own: each voice's frames are filtered
// by its own settings and state, across passes, as one voice alone would
// be (mono voices at unity gain on both speakers, a stereo one side by
// side; one voice unfiltered).
TEST_F(Voices, EveryVoiceKeepsItsOwnFilterAmongMany) {
    struct Made {
        std::vector<int16_t> samples;
        uint16_t channels;
        float cutoff;  // 1: no filter
    };
    std::vector<Made> made;
    // The sum of all seven voices stays below 0.7, which leaves room under full scale. Voice 3
    // gets cutoff 1, the unfiltered one.
    for (int k = 0; k < 6; ++k) made.push_back({Sine(300.0 + 170 * k, 48000, 4800, 0.1), 1, k == 3 ? 1.0f : 0.04f + 0.05f * k});
    {
        const std::vector<int16_t> l = Sine(500, 48000, 4800, 0.1), r = Sine(900, 48000, 4800, 0.1);
        std::vector<int16_t> both(9600);
        for (int i = 0; i < 4800; ++i) {
            both[2 * i] = l[i];
            both[2 * i + 1] = r[i];
        }
        made.push_back({both, 2, 0.2f});
    }
    std::vector<XAUDIO2_BUFFER> buffers;
    for (const Made& m : made) {
        const WAVEFORMATEX f = Pcm16(m.channels, 48000);
        IXAudio2SourceVoice* v = Source(f);
        const XAUDIO2_FILTER_PARAMETERS lp{0, m.cutoff, 0.7f};
        ASSERT_EQ(v->SetFilterParameters(&lp), kOk);
        buffers.push_back(Buffer(m.samples, 0));
        v->SubmitSourceBuffer(&buffers.back());
        v->Start();
    }
    // Two passes, so filter state has to carry over a pass boundary. The reference loop below
    // reads that many frames from 4800-frame sources, so kPassFrames may be 2400 at most.
    const uint32_t frames = 2 * audio::kPassFrames;
    const std::vector<float> out = Pump(frames);
    ASSERT_EQ(out.size(), size_t(frames) * 2);
    std::vector<float> want(out.size(), 0.0f);
    for (const Made& m : made)
        for (uint32_t c = 0; c < m.channels; ++c) {
            // One filter state per voice and channel. The low output is moved with the old band
            // value before high and band are worked out; another order would give slightly
            // different samples than the ones compared here.
            float low = 0, band = 0;
            for (uint32_t i = 0; i < frames; ++i) {
                float x = float(m.samples[i * m.channels + c]) * (1.0f / 32768.0f);
                if (m.cutoff < 1.0f) {
                    low += m.cutoff * band;
                    const float high = x - low - 0.7f * band;
                    band += m.cutoff * high;
                    x = low;
                }
                for (uint32_t d = 0; d < 2; ++d)
                    if (m.channels == 1 || d == c) want[i * 2 + d] += x;
            }
        }
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], want[i], 1e-5) << "sample " << i;
}

TEST(Device, SwitchesShapeWhatTheEngineOffers) {
    struct Case {
        bool noDevice;
        bool failMaster;
        uint32_t channels;
        uint32_t deviceCount;
        HRESULT master;
    } cases[] = {{false, false, 2, 1, kOk}, {false, false, 6, 1, kOk}, {false, false, 8, 1, kOk},
                 {true, false, 2, 0, kNoDevice}, {false, true, 2, 1, kFail}};
    for (const Case& c : cases) {
        audio::Switches s;
        s.sink = audio::Sink::Manual;
        s.noDevice = c.noDevice;
        s.failMasteringVoice = c.failMaster;
        s.channels = c.channels;
        audio::SetSwitches(s);
        audio::Mixer::Reset();
        IXAudio2* xa = nullptr;
        ASSERT_EQ(XAudio2Create(&xa), kOk);
        // Starts at a value no case expects, so the call has to write the count.
        uint32_t n = 99;
        xa->GetDeviceCount(&n);
        EXPECT_EQ(n, c.deviceCount);
        XAUDIO2_DEVICE_DETAILS det;
        if (n) {
            ASSERT_EQ(xa->GetDeviceDetails(0, &det), kOk);
            EXPECT_EQ(det.OutputFormat.Format.nChannels, c.channels);
        }
        IXAudio2MasteringVoice* m = nullptr;
        // With no device the engine is still created but lists none. With the other switch a
        // device is listed and the mastering voice fails all the same.
        EXPECT_EQ(xa->CreateMasteringVoice(&m), c.master);
        xa->Release();
        EXPECT_EQ(LiveVoiceCount(), 0u);
    }
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

TEST(Device, TicksRunOnTheMixClockInsideThePump) {
    audio::Switches s;
    s.sink = audio::Sink::Manual;
    audio::SetSwitches(s);
    audio::Mixer::Reset();
    std::vector<uint64_t> at;
    audio::Mixer& m = audio::Mixer::Get();
    // 5 ms is 240 frames. The tick reads the mix position itself, so the values prove that it ran
    // at its own frame inside the pump and not at the end of it.
    const int id = m.AddTick(5, [&] { at.push_back(m.FramesMixed()); });
    m.Pump(1000);
    m.RemoveTick(id);
    // A tick still registered would add 1200 and more to the list.
    m.Pump(1000);
    EXPECT_EQ(at, (std::vector<uint64_t>{240, 480, 720, 960}));
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

}  // namespace

namespace {

// The null sink mixes on a thread of its own: buffers refilled from the end
// callback there, while this thread changes the voice and reads its state.
struct Refill : xa::IXAudio2VoiceCallback {
    xa::IXAudio2SourceVoice* voice = nullptr;
    const xa::XAUDIO2_BUFFER* buffer = nullptr;
    // Raised on the mixing thread and read by the test's thread, hence atomic.
    std::atomic<int> ended{0};
    void OnVoiceProcessingPassStart(uint32_t) override {}
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void*) override {
        // One buffer from the test and 39 from here make 40 ends, after which nothing is queued
        // and the count stands still.
        if (++ended < 40) voice->SubmitSourceBuffer(buffer);
    }
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, xa::HRESULT) override {}
};

TEST(NullSink, CallbacksOnTheMixingThreadAndCallsFromAnother) {
    audio::Switches s;
    s.sink = audio::Sink::Null;
    audio::SetSwitches(s);
    audio::Mixer::Reset();
    xa::IXAudio2* x = nullptr;
    ASSERT_EQ(xa::XAudio2Create(&x), xa::kOk);
    xa::IXAudio2MasteringVoice* m = nullptr;
    ASSERT_EQ(x->CreateMasteringVoice(&m), xa::kOk);
    const std::vector<int16_t> samples(480, 1000);
    const xa::XAUDIO2_BUFFER b{0, 960, reinterpret_cast<const uint8_t*>(samples.data()), 0, 0, 0, 0, 0, nullptr};
    Refill cb;
    cb.buffer = &b;
    const xa::WAVEFORMATEX f = Pcm16(1, 48000);
    // The voice pointer is written straight into the callback object, before the voice starts, so
    // it is there when the first buffer ends.
    ASSERT_EQ(x->CreateSourceVoice(&cb.voice, &f, 0, 2.0f, &cb), xa::kOk);
    cb.voice->SubmitSourceBuffer(&b);
    cb.voice->Start();
    // The buffers are 10 ms each, 400 ms together; the long limit turns a stalled mixer into a
    // failed check instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    float v = 1.0f;
    while (cb.ended.load() < 40 && std::chrono::steady_clock::now() < until) {
        xa::XAUDIO2_VOICE_STATE st;
        cb.voice->GetState(&st);
        // Alternates between 0.5 and 1.0 while the other thread mixes.
        cb.voice->SetVolume(v = 1.5f - v);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cb.ended.load(), 40);
    // The voice goes before cb and samples leave scope, since the mixing thread uses both.
    cb.voice->DestroyVoice();
    x->Release();
    EXPECT_EQ(xa::LiveVoiceCount(), 0u);
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

}  // namespace
