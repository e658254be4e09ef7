#pragma once

// What the sound tests share: reading a captured mix (the frequency from
// zero crossings, the peak), the manual pump, and a fixture that opens an
// output over a data folder and plays it frame by frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "testing/PollFor.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace sndtest {

inline double Frequency(const std::vector<float>& x, uint32_t channels, uint32_t c, size_t skip) {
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

// The amplitude of a sine at the frequency in `frames` frames of channel
// c from `from` (Goertzel; the window should hold whole periods).
inline double Amplitude(const std::vector<float>& x, uint32_t channels, uint32_t c, size_t from, size_t frames,
                        double frequency) {
    const double w = 2.0 * M_PI * frequency / double(audio::kMixRate), k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + frames; ++i) {
        const double s0 = x[i * channels + c] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}

inline double Peak(const std::vector<float>& x, uint32_t channels, uint32_t c, size_t from) {
    double p = 0;
    for (size_t i = from; i < x.size() / channels; ++i) p = std::max(p, double(std::fabs(x[i * channels + c])));
    return p;
}

// Which of the tones (within 3 %) `frames` stereo frames from `at` sound
// on channel 0: its index, kSilentWindow below 0.05, -1 for none (a
// window across two tones).
constexpr int32_t kSilentWindow = -2;
inline int32_t WindowTone(const std::vector<float>& mix, size_t at, size_t frames, const double* tones, int32_t count) {
    const std::vector<float> w(mix.begin() + std::ptrdiff_t(at * 2), mix.begin() + std::ptrdiff_t((at + frames) * 2));
    if (Peak(w, 2, 0, 0) <= 0.05) return kSilentWindow;
    const double f = Frequency(w, 2, 0, 0);
    for (int32_t k = 0; k < count; ++k)
        if (std::fabs(f - tones[k]) < tones[k] * 0.03) return k;
    return -1;
}

inline void UseManualPump(uint32_t channels = 2, bool noDevice = false, bool failMaster = false) {
    audio::Switches s;
    s.sink = audio::Sink::Manual;
    s.channels = channels;
    s.noDevice = noDevice;
    s.failMasteringVoice = failMaster;
    audio::SetSwitches(s);
    audio::Mixer::Reset();
}

// A descriptor read from its stored form, its files loaded and linked.
inline std::unique_ptr<snd::SoundDescriptor> MakeDescriptor(uint32_t key, const qeltest::sounddata::DescriptorLayout& l) {
    auto d = std::make_unique<snd::SoundDescriptor>();
    const qeltest::Bytes bytes = qeltest::sounddata::Descriptor(l);
    EXPECT_TRUE(d->LoadFromBytes(key, bytes.data(), uint32_t(bytes.size())));
    wor::ProcessRequests();
    d->Finalize();
    return d;
}

// A descriptor of a play mode with its flags and loop region.
inline qeltest::sounddata::DescriptorLayout LoopLayout(uint32_t mode, uint32_t flags, int32_t begin, int32_t end,
                                                       int32_t loops) {
    qeltest::sounddata::DescriptorLayout l;
    l.playMode = mode;
    l.modeFlags = flags;
    l.loopBegin = begin;
    l.loopEnd = end;
    l.loopCount = loops;
    return l;
}

// What the playing limitation made of a descriptor instance.
enum Outcome { kPlays, kRefused, kFaded, kEmulated };
inline Outcome Fate(const snd::DescriptorInstance* i) {
    if (i->playState != snd::kPlaying) return kRefused;
    if (i->fadeStep < 0) return kFaded;
    if (i->limitFlags & snd::kLimitFlags) return kEmulated;
    return kPlays;
}

// Opens an output over the test's data folder (SetUp of the derived test
// adds its entries, then calls Open and UseManualPump).
class OutputTest : public qeltest::WorldDataTest {
protected:
    void TearDown() override {
        for (SND_SoundData* d : loaded_) SND_ReleaseSoundData(d);
        snd::SND_DestroySoundSystem();
        EXPECT_EQ(xa::LiveVoiceCount(), 0u);
        EXPECT_EQ(ds::LiveBufferCount(), 0u);
        audio::SetSwitches({});
        audio::Mixer::Reset();
        qeltest::WorldDataTest::TearDown();
    }
    snd::SoundSystem* System(int32_t selector = 1) {
        snd::SoundSystem* s = snd::SND_CreateSoundSystem(selector);
        EXPECT_EQ(s->OpenDevice(nullptr), 1);
        return s;
    }
    SND_SoundData* Load(uint32_t key, uint32_t kind) {
        SND_SoundData* out = nullptr;
        wor::QueueLoad(key, reinterpret_cast<void*>(uintptr_t(kind)), reinterpret_cast<void**>(&out), SND_OnSoundDataLoaded,
                       "test");
        wor::ProcessRequests();
        if (out) loaded_.push_back(out);
        return out;
    }
    // Frames of the mix, the sound system's frame steps running every 10 ms;
    // on the XAudio2 output each step waits for a whole pass of the stream
    // thread after it, as a real-time mix would leave it the time.
    // `eachFrame` runs after each frame's reset, before its update (what
    // the world side sets frame by frame).
    std::vector<float> Play(snd::SoundSystem* s, uint32_t frames, const std::function<void()>& eachFrame = {}) {
        auto* x = dynamic_cast<snd::SoundSystemXAudio2*>(s);
        for (uint32_t done = 0; done < frames; done += audio::kPassFrames) {
            s->BeginFrame(1);
            if (eachFrame) eachFrame();
            s->Update(1);
            if (x && x->isOpen) {
                EXPECT_TRUE(qeltest::PollFor([&] { return x->StreamCaughtUp(); }));
            }
            audio::Mixer::Get().Pump(audio::kPassFrames);
        }
        return audio::Mixer::Get().TakeCaptured();
    }
    // Between the cases of a table: what was loaded goes, the output
    // closes and the manual mix starts afresh.
    void CloseSystem() {
        for (SND_SoundData* d : loaded_) SND_ReleaseSoundData(d);
        loaded_.clear();
        snd::SND_DestroySoundSystem();
        audio::Mixer::Reset();
        UseManualPump();
    }
    std::vector<SND_SoundData*> loaded_;
};

}  // namespace sndtest
