// Sound data and effects against plain work of the same size: 64 voices
// through four mono effect buses (echo, equaliser, flanger, compressor)
// into a stereo master, against SDL's own mixing of the same voices; and
// reading 10,000 descriptors from memory against copying their bytes.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "audio/effects/Echo.h"
#include "audio/effects/Equalizer.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/Xapos.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

// Sixteen voices for each of the four buses.
constexpr int kVoices = 64;

void BM_VoicesThroughEffectBuses(benchmark::State& state) {
    audio::Switches s;
    s.sink = audio::Sink::Manual;
    audio::SetSwitches(s);
    audio::Mixer::Reset();
    xa::IXAudio2* x = nullptr;
    xa::XAudio2Create(&x);
    xa::IXAudio2MasteringVoice* m = nullptr;
    x->CreateMasteringVoice(&m);
    xa::IXAudio2SubmixVoice* buses[4] = {};
    xa::IXAPO* effects[4] = {};
    // The index ties effect to bus: 0 echo, 1 equaliser, 2 flanger, 3 compressor. The references
    // held here are dropped only after the engine is released, so the effects outlive the voices
    // that use them.
    xa::CreateFxEcho(&effects[0]);
    xa::CreateFxEq(&effects[1]);
    effects[2] = new snd::XapoFlanger;
    effects[3] = new snd::XapoCompressor;
    for (int b = 0; b < 4; ++b) {
        x->CreateSubmixVoice(&buses[b], 1, 48000);
        const xa::XAUDIO2_EFFECT_DESCRIPTOR d{effects[b], 1, 1};
        const xa::XAUDIO2_EFFECT_CHAIN chain{1, &d};
        // The descriptor and the chain last only for this pass of the loop, so the call has to
        // take what it needs from them before it returns.
        buses[b]->SetEffectChain(&chain);
    }
    // Four bands, each a centre frequency, a gain and a bandwidth. Bus 0 is given no parameters,
    // so the echo runs with those it was created with.
    const xa::FXEQ_PARAMETERS eq{100, 2, 1, 800, 0.5f, 1, 2000, 1.5f, 1, 10000, 0.7f, 1};
    buses[1]->SetEffectParameters(0, &eq, sizeof eq);
    const snd::XapoFlangerParams fl{1, 1.1f, 0.4f, 0.25f, 0.005f};
    buses[2]->SetEffectParameters(0, &fl, sizeof fl);
    const snd::XapoCompressorParams co{-10, 10, 0.26f, 0.32f, 0.1f, 5.4f, 0};
    buses[3]->SetEffectParameters(0, &co, sizeof co);
    const std::vector<int16_t> samples = wav::Tone(440, 48000, 48000, 0.05);
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, 48000, 96000, 2, 16, 0};
    for (int i = 0; i < kVoices; ++i) {
        // Voice i sends only to bus i % 4, so nothing reaches the master without passing an
        // effect.
        const xa::XAUDIO2_SEND_DESCRIPTOR send{0, buses[i % 4]};
        const xa::XAUDIO2_VOICE_SENDS sends{1, &send};
        xa::IXAudio2SourceVoice* v = nullptr;
        x->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &sends);
        const xa::XAUDIO2_BUFFER b{0, uint32_t(samples.size() * 2), reinterpret_cast<const uint8_t*>(samples.data()),
                                   0, 0, 0, 0, xa::kLoopInfinite, nullptr};
        v->SubmitSourceBuffer(&b);
        v->Start();
    }
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        audio::Mixer::Get().Pump(audio::kPassFrames);
        // Only the Pump call is measured here; the benchmark's own time also includes taking the
        // captured sound.
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(audio::Mixer::Get().TakeCaptured());
    }
    state.counters["worst_block_ms"] = worst * 1000.0;
    // Each iteration makes 0.010 seconds of sound and the rate divides the total by the time
    // spent: 1000 iterations in half a second give 20, twenty times faster than playback.
    state.counters["real_time_x"] =
        benchmark::Counter(double(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
    x->Release();
    for (xa::IXAPO* e : effects) e->Release();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}
BENCHMARK(BM_VoicesThroughEffectBuses)->Unit(benchmark::kMicrosecond);

// SDL mixing the same 64 voices' 10 ms blocks into one stereo buffer.
void BM_SdlMixesTheSameVoices(benchmark::State& state) {
    const std::vector<int16_t> mono = wav::Tone(440, 48000, 48000, 0.05);
    std::vector<int16_t> stereo(mono.size() * 2);
    // SDL_MixAudioFormat mixes sample by sample and does not convert channels, so the mono tone is
    // doubled into stereo before the timing starts.
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    std::vector<uint8_t> out(audio::kPassFrames * 4);
    size_t at = 0;
    for (auto _ : state) {
        // SDL adds to what the buffer already holds, so it is cleared for each block.
        std::fill(out.begin(), out.end(), 0);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(stereo.data()) + at * 4;
        // All voices read the same block, at volume 64 out of SDL's 128, which is half.
        for (int v = 0; v < kVoices; ++v) SDL_MixAudioFormat(out.data(), src, AUDIO_S16SYS, uint32_t(out.size()), 64);
        // The modulo keeps the start plus one block inside the tone, so the next read never runs
        // past the end of the buffer.
        at = (at + audio::kPassFrames) % (mono.size() - audio::kPassFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["real_time_x"] =
        benchmark::Counter(double(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SdlMixesTheSameVoices)->Unit(benchmark::kMicrosecond);

// A version-16 descriptor of three files with volume, group and limits.
std::vector<uint8_t> Descriptor() {
    wav::Body b;
    b.U32(16).U16(7).U32(1).U16(6).U32(3);
    for (uint16_t i = 0; i < 3; ++i) b.U16(1).U32(1u << 16 | i).U32(0).U32(0x3F800000).U32(0).U32(0).U32(0).U32(0);
    // The negative volume is written as its two's complement bits, which read back as -600 when
    // taken as a signed number.
    b.U16(2).U32(uint32_t(-600)).U16(4).U32(7).U16(15).U16(128).U16(16).U16(2).U16(17).U32(2).U16(0);
    b.U32(0).U32(0).U16(0).U8(0).U8(0).U32(0);
    return b.b;
}

void BM_ReadTenThousandDescriptors(benchmark::State& state) {
    const std::vector<uint8_t> one = Descriptor();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // Stream, reader and descriptor are made anew each time, so their construction and
            // destruction are part of the measured cost.
            MemoryStream s(one.data(), uint32_t(one.size()));
            StreamReader r(&s);
            snd::SoundDescriptor d;
            benchmark::DoNotOptimize(d.LoadFrom(r, snd::LoaderContext{nullptr, 0, false}));
        }
    }
}
BENCHMARK(BM_ReadTenThousandDescriptors)->Unit(benchmark::kMillisecond);

void BM_CopyTenThousandDescriptors(benchmark::State& state) {
    const std::vector<uint8_t> one = Descriptor();
    // Both buffers are allocated before the timed loop, which leaves the bare copy as the lower
    // bound for the reading above.
    std::vector<uint8_t> all(one.size() * 10000), copy(all.size());
    for (int i = 0; i < 10000; ++i) std::memcpy(all.data() + i * one.size(), one.data(), one.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), all.data(), all.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as seen, so the copy cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyTenThousandDescriptors)->Unit(benchmark::kMillisecond);

}  // namespace
