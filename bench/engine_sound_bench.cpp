// The sound engine's hot paths against plain loops doing the same work:
// the mixer's resampled, filtered voices; Vorbis reads against the
// reference decoder's; ADPCM against a bare frame loop; the level
// conversions against the library's log10f and powf; the sound system's
// frame (512 instances in 64 groups heard by 16 microphones) against a
// plain loop computing the same gains.
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "kernel/Startup.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/System.h"
#include "sound/system/AdpcmDecoder.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "world/WorldServices.h"
#include "testing/BigFileBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/TempDir.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace vorbis = qeltest::vorbis;

// ---- mixing ----

void BM_MixVoices(benchmark::State& state) {
    const int voices = int(state.range(0));
    audio::Switches s;
    // With the manual sink the timed loop asks for the sound itself through Pump, so the sink is
    // chosen before the mixer is reset and the engine made.
    s.sink = audio::Sink::Manual;
    audio::SetSwitches(s);
    audio::Mixer::Reset();
    xa::IXAudio2* x = nullptr;
    xa::XAudio2Create(&x);
    xa::IXAudio2MasteringVoice* m = nullptr;
    x->CreateMasteringVoice(&m);
    // The source buffers below point into this vector, so it has to live until the engine is
    // released.
    const std::vector<int16_t> samples = wav::Tone(440, 44100, 44100, 0.1);
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, 44100, 88200, 2, 16, 0};
    // A low-pass at 0.3 with a damping of 1, the same coefficients as the filter in
    // BM_MixPlainLoop. Change both together or the two rows stop being comparable.
    const xa::XAUDIO2_FILTER_PARAMETERS lp{0, 0.3f, 1.0f};
    for (int i = 0; i < voices; ++i) {
        xa::IXAudio2SourceVoice* v = nullptr;
        x->CreateSourceVoice(&v, &f, 0, 4.0f);
        // The length is in bytes, two a sample. The endless loop keeps every voice sounding
        // however many iterations the library chooses to run.
        const xa::XAUDIO2_BUFFER b{0, uint32_t(samples.size() * 2), reinterpret_cast<const uint8_t*>(samples.data()),
                                   0, 0, 0, 0, xa::kLoopInfinite, nullptr};
        v->SubmitSourceBuffer(&b);
        // Each voice gets its own ratio, so each steps through the tone differently. With 256
        // voices the highest is 1.255, well under the limit of 4 given to CreateSourceVoice.
        v->SetFrequencyRatio(1.0f + 0.001f * float(i));
        v->SetFilterParameters(&lp);
        v->Start();
    }
    for (auto _ : state) {
        audio::Mixer::Get().Pump(audio::kPassFrames);
        benchmark::DoNotOptimize(audio::Mixer::Get().TakeCaptured());
    }
    // An item is one frame of one voice, counted the same way in the plain loop.
    state.SetItemsProcessed(state.iterations() * voices * audio::kPassFrames);
    x->Release();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}
BENCHMARK(BM_MixVoices)->Arg(64)->Arg(256);

// The same arithmetic in a plain loop: interpolation, filter, two outputs.
void BM_MixPlainLoop(benchmark::State& state) {
    const int voices = int(state.range(0));
    const std::vector<int16_t> samples = wav::Tone(440, 44100, 44100, 0.1);
    // Position and filter state carry over from one iteration to the next, as they do in a playing
    // voice.
    struct V {
        double pos = 0, step = 0;
        float low = 0, band = 0;
    };
    std::vector<V> vs(voices);
    // The step is in source samples per output frame: voice 0 moves 44100 / 48000 = 0.91875
    // samples a frame.
    for (int i = 0; i < voices; ++i) vs[i].step = (1.0 + 0.001 * i) * 44100.0 / 48000.0;
    std::vector<float> out(audio::kPassFrames * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (V& v : vs)
            for (uint32_t i = 0; i < audio::kPassFrames; ++i) {
                // The position only grows; the modulo wraps the index, and the last sample is
                // interpolated towards the first, so the tone loops.
                const size_t a = size_t(v.pos) % samples.size(), b = (a + 1) % samples.size();
                const float t = float(v.pos - std::floor(v.pos));
                const float x = (samples[a] + (samples[b] - samples[a]) * t) / 32768.0f;
                // The order matters: low takes the band of the previous frame, high is found from
                // the new low, and only then does band move on.
                v.low += 0.3f * v.band;
                const float high = x - v.low - v.band;
                v.band += 0.3f * high;
                out[i * 2] += v.low;
                out[i * 2 + 1] += v.low;
                v.pos += v.step;
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * voices * audio::kPassFrames);
}
BENCHMARK(BM_MixPlainLoop)->Arg(64)->Arg(256);

// ---- Vorbis ----

struct VorbisFixture {
    // Four mono tones of 200, 300, 400 and 500 Hz, four seconds each, which become the four
    // channels of one file.
    std::vector<wav::Bytes> streams;
    std::shared_ptr<const std::vector<uint8_t>> file;
    VorbisFixture() {
        for (int i = 0; i < 4; ++i)
            streams.push_back(vorbis::EncodeMono(wav::Tone(200.0 + 100 * i, 48000, 48000 * 4, 0.4), 48000));
        file = std::make_shared<const std::vector<uint8_t>>(
            wav::Riff({wav::Fmt(0x3156, 4, 48000), wav::Chunk("data", vorbis::Layout(streams, 4096))}));
    }
};
const VorbisFixture& Vorbis() {
    // The encoding is done once, on the first call, and both Vorbis benchmarks then share the
    // result.
    static const VorbisFixture f;
    return f;
}

void BM_VorbisRead(benchmark::State& state) {
    snd::WaveData d(2);
    d.LoadFromMemory(0x0E000401, Vorbis().file);
    snd::SoundFile* f = d.GetSoundFile();
    std::vector<uint8_t> out(16384);
    for (auto _ : state)
        for (uint32_t at = 0; at < f->length; at += 16384) benchmark::DoNotOptimize(f->Read(at, out.data(), 16384));
    state.SetBytesProcessed(state.iterations() * f->length);
}
BENCHMARK(BM_VorbisRead)->Unit(benchmark::kMillisecond);

void BM_VorbisReference(benchmark::State& state) {
    uint64_t bytes = 0;
    // The count grows inside the loop, so it already covers every iteration and is not multiplied
    // by state.iterations() below.
    for (auto _ : state)
        for (const wav::Bytes& s : Vorbis().streams) bytes += vorbis::DecodeReference(s).size() * 2;
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_VorbisReference)->Unit(benchmark::kMillisecond);

// ---- ADPCM ----

std::shared_ptr<const std::vector<uint8_t>> AdpcmFile() {
    // The fixed seed gives both ADPCM benchmarks the same bytes: 20000 rows of one 8-byte frame
    // for each of two channels, 320000 bytes in all.
    std::mt19937 rng(5);
    wav::Bytes d(2 * 8 * 20000);
    for (auto& b : d) b = uint8_t(rng() & 0x7F);
    return std::make_shared<const std::vector<uint8_t>>(wav::Riff({wav::Fmt(0x5050, 2, 48000), wav::Chunk("data", d)}));
}

void BM_AdpcmRead(benchmark::State& state) {
    snd::WaveData d(2);
    d.LoadFromMemory(0x0E000402, AdpcmFile());
    snd::SoundFile* f = d.GetSoundFile();
    // A row decodes to 2 * 14 samples of two bytes, 56 bytes, so this buffer holds exactly 512
    // rows and each read starts on a row boundary.
    std::vector<uint8_t> out(2 * 28 * 512);
    for (auto _ : state)
        for (uint32_t at = 0; at + out.size() <= f->length; at += uint32_t(out.size()))
            benchmark::DoNotOptimize(f->Read(at, out.data(), uint32_t(out.size())));
    state.SetBytesProcessed(state.iterations() * f->length);
}
BENCHMARK(BM_AdpcmRead);

void BM_AdpcmPlainFrames(benchmark::State& state) {
    const auto file = AdpcmFile();
    // The data starts after 44 bytes: 12 of RIFF header, 24 of format chunk and 8 of data chunk
    // header. A longer format chunk would shift it and break both this offset and the row count.
    const uint8_t* data = file->data() + 44;
    const size_t rows = (file->size() - 44) / 16;
    std::vector<int16_t> out(rows * 28);
    for (auto _ : state) {
        // Fresh channel states each iteration make every pass decode from the same start; within a
        // pass they carry over from frame to frame.
        snd::AdpcmChannel ch[2];
        // Each 8-byte frame yields 14 samples. Channel 0 fills the first 14 places of a row's 28
        // and channel 1 the last 14, so the output is not interleaved sample by sample.
        for (size_t r = 0; r < rows; ++r)
            for (int c = 0; c < 2; ++c) snd::SND_DecodeAdpcmFrame(data + r * 16 + c * 8, &out[r * 28 + c * 14], ch[c]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size() * 2));
}
BENCHMARK(BM_AdpcmPlainFrames);

// ---- levels ----

void BM_LevelsTables(benchmark::State& state) {
    float g = 0.001f;
    int32_t acc = 0;
    for (auto _ : state) {
        // The gains run from 0.001 to about 1.945 and the levels from -10000 to 230 millibels, so
        // both conversions also see values above unity.
        for (int i = 0; i < 1024; ++i) {
            acc += SND_LinearToMillibels(g + float(i) * 0.0019f);
            acc += int32_t(SND_MillibelsToLinear(-10000 + i * 10) * 1000.0f);
        }
        benchmark::DoNotOptimize(acc);
    }
    // Two conversions for each of the 1024 steps.
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_LevelsTables);

void BM_LevelsLibrary(benchmark::State& state) {
    float g = 0.001f;
    int32_t acc = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            // A millibel is a hundredth of a decibel, hence 2000 * log10: a gain of 0.1 is -2000.
            // The next line is the inverse, scaled by 1000 so that levels from about -6000 up
            // survive the cut to an integer.
            acc += int32_t(2000.0f * log10f(g + float(i) * 0.0019f));
            acc += int32_t(powf(10.0f, float(-10000 + i * 10) / 2000.0f) * 1000.0f);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_LevelsLibrary);

// ---- the sound frame ----

constexpr uint32_t kFrameTone = 0x0E0011D0;
constexpr uint32_t kFrameScene = 0x0E0011D1;
constexpr uint32_t kFrameMicros = 0x0E0011D2;
// The descriptors take the 64 keys from here to 0x0E00121F, so no other key may fall in that
// range.
constexpr uint32_t kFirstFrameDescriptor = 0x0E0011E0;  // 64, one per group
constexpr uint32_t kGroups = 64, kMicros = 16, kPlays = 256;  // each play has its entry: 512 instances

// A data folder with the tone, the 64 groups (a tree under group 0, which
// all 16 microphones hear) and a descriptor per group, opened with a kernel.
struct SoundFrameData {
    qeltest::TempDir dir;
    bool ok = false;
    SoundFrameData() {
        namespace sd = qeltest::sounddata;
        qeltest::ContainerBuilder c;
        c.Add(kFrameTone, "tone.wav", wav::PcmFile(wav::Tone(440, 48000, 48000, 0.1), 1, 48000));
        std::vector<sd::GroupRecord> groups;
        // The parent of group g is (g - 1) / 2, as in a binary heap: groups 1 and 2 hang under 0,
        // and group 63 is six steps below it. Group 0 has a marker value in place of a parent.
        for (uint32_t g = 0; g < kGroups; ++g)
            groups.push_back({g, int32_t(g), g == 0 ? int32_t(0x8000FFFFu) : int32_t((g - 1) / 2), -100, {}, 0});
        c.Add(kFrameScene, "scene.gst", sd::GroupSetFile(groups, uint16_t(kGroups)));
        std::vector<sd::MicroRecord> micros;
        for (uint32_t m = 0; m < kMicros; ++m) micros.push_back({m, m, -100, 0});
        c.Add(kFrameMicros, "micro.mic", sd::MicroSetFile(micros, uint16_t(kMicros)));
        for (uint32_t g = 0; g < kGroups; ++g) {
            sd::DescriptorLayout l;
            l.files = {{kFrameTone, 1}};
            l.group = g;
            l.volume = -300;
            c.Add(kFirstFrameDescriptor + g, "frame.snd", sd::Descriptor(l));
        }
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").File(qeltest::ContainerFileName(qeltest::kKindGeneric, 0), c.Build());
        // The order counts: the folder is written before it is opened, and the first step to fail
        // stops the rest and leaves ok false.
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
    }
    ~SoundFrameData() {
        // Shutdown runs against the order of setup. After a full run BM_SoundFrame has already
        // destroyed the sound system, so this call has to bear being repeated; after an early
        // return it is the only one.
        snd::SND_DestroySoundSystem();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
};

void BM_SoundFrame(benchmark::State& state) {
    audio::Switches sw;
    sw.sink = audio::Sink::Manual;
    audio::SetSwitches(sw);
    audio::Mixer::Reset();
    SoundFrameData data;
    if (!data.ok) {
        state.SkipWithError("data folder not ready");
        return;
    }
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(1);
    if (s->OpenDevice(nullptr) != 1) {
        state.SkipWithError("no output");
        return;
    }
    snd::SoundSettings settings;
    settings.sceneMixKey = kFrameScene;
    settings.microConfigKey = kFrameMicros;
    s->ApplyProjectSettings(settings);
    // Sized in full beforehand, because the load requests keep the addresses of its elements;
    // growing it before ProcessRequests would leave them dangling.
    std::vector<SND_SoundData*> descriptors(kGroups, nullptr);
    for (uint32_t g = 0; g < kGroups; ++g)
        wor::QueueLoad(kFirstFrameDescriptor + g, reinterpret_cast<void*>(uintptr_t(3)),
                       reinterpret_cast<void**>(&descriptors[g]), SND_OnSoundDataLoaded, "bench");
    wor::ProcessRequests();
    for (uint32_t i = 0; i < kPlays; ++i) {
        // A descriptor that did not load is null, the cast then gives null too, and the benchmark
        // ends with an error instead of timing fewer instances.
        auto* d = dynamic_cast<snd::SoundData*>(descriptors[i % kGroups]);
        snd::SoundInstance* inst = d ? s->CreatePlayingInstance(*d, 0x1) : nullptr;
        if (!inst) {
            state.SkipWithError("an instance was not made");
            return;
        }
        // The plays stand on a 16 by 16 grid from -8 to 7 on both axes: play 37 is at x = 5 - 8 =
        // -3, z = 2 - 8 = -6.
        inst->fixedPosition = {float(i % 16) - 8.0f, 0.0f, float(i / 16) - 8.0f};
    }
    state.counters["instances"] = double(s->InstanceCount());
    for (auto _ : state) {
        s->BeginFrame(1);
        s->Update(1);
    }
    for (SND_SoundData* d : descriptors) SND_ReleaseSoundData(d);
    snd::SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}
BENCHMARK(BM_SoundFrame)->Unit(benchmark::kMicrosecond);

// The gains of the same instances in a plain loop: the group chain's
// levels, the loudest of 16 microphones by distance, a pan over seven
// speakers and the conversion of each speaker's level to a linear gain.
void BM_SoundFramePlainGains(benchmark::State& state) {
    struct Play {
        float x, z;
        int32_t group;
        float speakers[7];
    };
    std::vector<Play> plays(2 * kPlays);
    for (uint32_t i = 0; i < plays.size(); ++i) plays[i] = {float(i % 16) - 8.0f, float(i / 16) - 8.0f, int32_t(i % kGroups), {}};
    int32_t levels[kGroups];
    // A parent's index is always below its child's, so its sum is ready when the child needs it:
    // group 0 gets -100, group 1 -200 and group 63 -700.
    for (uint32_t g = 0; g < kGroups; ++g) levels[g] = -100 + (g ? levels[(g - 1) / 2] : 0);
    float micros[kMicros][2];
    for (uint32_t m = 0; m < kMicros; ++m) micros[m][0] = micros[m][1] = float(m);
    for (auto _ : state) {
        for (Play& p : plays) {
            float best = 1e30f, dx = 0, dz = 0;
            for (const auto& m : micros) {
                // Squared distances are enough to find the nearest microphone; the root is taken
                // once, for the winner, and its offset is kept for the angle.
                const float ax = p.x - m[0], az = p.z - m[1], d = ax * ax + az * az;
                if (d < best) {
                    best = d;
                    dx = ax;
                    dz = az;
                }
            }
            const float angle = std::atan2(dx, dz);
            const int32_t level = -300 + levels[p.group] - int32_t(std::sqrt(best));
            for (int k = 0; k < 7; ++k) {
                // Seven speakers 0.9 radians apart go round nearly the full circle, and the cosine
                // is shifted into the range 0 to 1.
                const float pan = 0.5f + 0.5f * std::cos(angle - float(k) * 0.9f);
                // The small term keeps the logarithm finite when pan is 0: it then gives about
                // -8000 millibels. Pan and level are added as millibels, and the sum is turned
                // into a gain.
                p.speakers[k] = powf(10.0f, float(level + int32_t(2000.0f * log10f(pan + 1e-4f))) / 2000.0f);
            }
        }
        benchmark::DoNotOptimize(plays.data());
    }
}
BENCHMARK(BM_SoundFramePlainGains)->Unit(benchmark::kMicrosecond);

}  // namespace
