// The sound engine's shared objects under real threads (also run by the
// thread sanitizer build): decoders read by several threads at once, and
// the XAudio2 output opened and closed again while its threads and the
// mixing thread run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/PollFor.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"
#include "sound/data/EaxEffects.h"
#include "sound/data/voices/XA2StreamVoice.h"

namespace {

namespace wav = qeltest::wav;
namespace vorbis = qeltest::vorbis;

std::shared_ptr<const std::vector<uint8_t>> Bytes(const wav::Bytes& b) {
    return std::make_shared<const std::vector<uint8_t>>(b);
}

wav::Bytes VorbisFile() {
    return wav::Riff({wav::Fmt(0x3156, 2, 48000),
                      wav::Chunk("data", vorbis::Layout({vorbis::EncodeMono(wav::Tone(440, 48000, 24000, 0.4), 48000),
                                                         vorbis::EncodeMono(wav::Tone(880, 48000, 24000, 0.4), 48000)},
                                                        2048))});
}

wav::Bytes AdpcmFile() {
    std::mt19937 rng(3);
    wav::Bytes d(2 * 8 * 4000);
    for (auto& b : d) b = uint8_t(rng());
    return wav::Riff({wav::Fmt(0x5050, 2, 48000), wav::Chunk("data", d)});
}

// Threads each read random whole-row ranges; every read equals the same
// range of one decode of everything.
void ReadConcurrently(snd::WaveData& data, uint32_t unit) {
    snd::SoundFile* f = data.GetSoundFile();
    ASSERT_NE(f, nullptr);
    const std::vector<int16_t>& all = data.Samples();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng{uint32_t(t)};
            std::vector<int16_t> out(unit * 32 / 2);
            for (int i = 0; i < 40; ++i) {
                const uint32_t units = f->length / unit;
                const uint32_t at = (rng() % (units - 32)) * unit;
                const uint32_t got = f->Read(at, out.data(), unit * 32);
                if (got != unit * 32 || !std::equal(out.begin(), out.end(), all.begin() + at / 2)) ++mismatches;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(SoundThreads, StreamedDecodersServeSeveralReadersAtOnce) {
    snd::WaveData v(2), a(2);
    ASSERT_TRUE(v.LoadFromMemory(0x0E000301, Bytes(VorbisFile())));
    ASSERT_TRUE(a.LoadFromMemory(0x0E000302, Bytes(AdpcmFile())));
    ReadConcurrently(v, 4 * 64);
    ReadConcurrently(a, 2 * 28);
}

TEST(SoundThreads, TheXAudio2OutputOpensAndClosesWhileItsThreadsRun) {
    audio::Switches s;
    s.sink = audio::Sink::Null;  // the mix keeps time on a thread of its own
    audio::SetSwitches(s);
    audio::Mixer::Reset();
    for (int round = 0; round < 4; ++round) {
        auto* sys = static_cast<snd::SoundSystemXAudio2*>(snd::SND_CreateSoundSystem(1));
        ASSERT_EQ(sys->OpenDevice(nullptr), 1);
        snd::WaveData data(1);
        ASSERT_TRUE(data.LoadFromMemory(0x0E000303, Bytes(wav::PcmFile(wav::Tone(1000, 48000, 2400, 0.5), 1, 48000))));
        data.key = 0x0E000303;
        snd::SoundInstance* i = sys->CreatePlayingInstance(data, 0);
        ASSERT_NE(i, nullptr);
        i->flags |= snd::kReleaseWhenFinished;
        // The tone (50 ms) ends on the mixing thread; the game thread sees it.
        EXPECT_TRUE(qeltest::PollFor(
            [&] {
                sys->BeginFrame(1);
                sys->Update(1);
                return sys->InstanceCount() == 0;
            },
            std::chrono::seconds(30)));
        const uint64_t passes = sys->StreamPasses();
        EXPECT_TRUE(qeltest::PollFor([&] { return sys->StreamPasses() > passes; }, std::chrono::seconds(30)));
        snd::SND_DestroySoundSystem();
    }
    EXPECT_EQ(xa::LiveVoiceCount(), 0u);
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// A looping stream plays on the mixing and stream threads while the game
// thread has its head prefetched by the stream thread, cleared again, and
// cleared while a read may be under way.
class PrefetchThreads : public qeltest::WorldDataTest {
protected:
    // The data folder and the XAudio2 output over a mix that keeps time on
    // a thread of its own.
    snd::SoundSystemXAudio2* OpenOnNullSink() {
        Open();
        audio::Switches sw;
        sw.sink = audio::Sink::Null;
        audio::SetSwitches(sw);
        audio::Mixer::Reset();
        auto* sys = static_cast<snd::SoundSystemXAudio2*>(snd::SND_CreateSoundSystem(1));
        return sys->OpenDevice(nullptr) == 1 ? sys : nullptr;
    }
};

TEST_F(PrefetchThreads, AStreamPlaysWhileItsHeadIsPrefetchedAndCleared) {
    constexpr uint32_t kKey = 0x0E000304;
    Add(kKey, "stream.wav", wav::PcmFile(wav::Tone(700, 48000, 24000, 0.5), 2, 48000));
    auto* sys = OpenOnNullSink();
    ASSERT_NE(sys, nullptr);
    SND_SoundData* raw = nullptr;
    wor::QueueLoad(kKey, reinterpret_cast<void*>(uintptr_t(2)), reinterpret_cast<void**>(&raw), SND_OnSoundDataLoaded,
                   "test");
    wor::ProcessRequests();
    auto* data = dynamic_cast<snd::SoundData*>(raw);
    ASSERT_NE(data, nullptr);
    snd::SoundFile* f = data->GetSoundFile();
    auto* i = dynamic_cast<snd::XA2StreamVoice*>(sys->CreatePlayingInstance(*data, 0));
    ASSERT_NE(i, nullptr);
    i->Start(1);
    for (int round = 0; round < 6; ++round) {
        sys->prefetch.Request(data, uint32_t(round + 1), 0, 0);
        if (round % 2 == 1) {
            sys->Update(1);  // chosen; the stream thread may be reading it now
            sys->prefetch.Clear();
            // A reader that began just then finds nothing pending and goes idle.
            EXPECT_TRUE(qeltest::PollFor([&] { return sys->prefetch.ReadState() == snd::kPrefetchIdle; }));
            continue;
        }
        EXPECT_TRUE(qeltest::PollFor(
            [&] {
                sys->BeginFrame(1);
                sys->Update(1);
                return f->Prefetched() != nullptr;
            },
            std::chrono::seconds(30)));
        sys->prefetch.Clear();
        EXPECT_EQ(f->Prefetched(), nullptr);
    }
    const uint64_t queued = i->BuffersQueued();
    EXPECT_TRUE(qeltest::PollFor(
        [&] {
            sys->Update(1);
            return i->BuffersQueued() > queued + 3;
        },
        std::chrono::seconds(30)))
        << "the stream kept being refilled";
    EXPECT_EQ(sys->prefetch.used, 0u);
    SND_ReleaseSoundData(raw);
    snd::SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// An endless streamed sequence of resident entries: the stream thread
// queues the entries of its resident child's lists while the game thread's
// updates refill the list it has left, then stop it mid-list.
TEST_F(PrefetchThreads, AResidentSequencesListsAreQueuedOnTheStreamThreadWhileTheyAreRefilled) {
    constexpr uint32_t kFirst = 0x0E000310, kDescriptor = 0x0E000313;
    for (uint32_t k = 0; k < 3; ++k)
        Add(kFirst + k, "entry.wav", wav::PcmFile(wav::Tone(500.0 + 250.0 * k, 48000, 2400, 0.5), 1, 48000));
    auto* sys = OpenOnNullSink();
    ASSERT_NE(sys, nullptr);
    qeltest::sounddata::DescriptorLayout l = sndtest::LoopLayout(2, 0, 1, 2, -1);
    for (uint32_t k = 0; k < 3; ++k) l.files.push_back({kFirst + k, 1});
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    auto* i = dynamic_cast<snd::DescriptorInstance*>(sys->CreatePlayingInstance(*d, 0));
    ASSERT_NE(i, nullptr);
    auto* child = dynamic_cast<snd::XA2WaveInstance*>(i->child);
    ASSERT_NE(child, nullptr);
    // Two lists of at least 20 entries of 50 ms: past 3 s both were refilled.
    EXPECT_TRUE(qeltest::PollFor(
        [&] {
            sys->BeginFrame(1);
            sys->Update(1);
            return sys->InList(child) && child->PlaylistMode() && child->GetPositionSamples(true) > 3 * 48000;
        },
        std::chrono::seconds(60)));
    sys->StopInstance(i, true);
    EXPECT_TRUE(qeltest::PollFor(
        [&] {
            sys->BeginFrame(1);
            sys->Update(1);
            return !sys->InList(i);
        },
        std::chrono::seconds(30)));
    snd::SND_DestroySoundSystem();
    d.reset();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

// The hardware effects' queue: the game thread queues slot volumes while
// the timer thread drains them; every write reaches the driver once, in
// the order it was queued.
TEST(SoundThreads, TheEffectQueueDrainsOnTheTimerThreadWhileWritesArrive) {
    struct Driver : snd::EaxPropertySet, snd::EaxDevice {
        int32_t QuerySupported(const snd::EaxGuid&, uint32_t, uint32_t* support) override {
            *support = 3;
            return 0;
        }
        int32_t Set(const snd::EaxGuid&, uint32_t id, const void* data, uint32_t size) override {
            if (id == 0x10003 && size == 4) {
                int32_t v;
                std::memcpy(&v, data, 4);
                volumes.push_back(v);
            }
            return 0;
        }
        snd::EaxPropertySet* CreateProbe() override { return this; }
        void ReleaseProbe(snd::EaxPropertySet*) override {}
        std::vector<int32_t> volumes;  // the timer thread's only
    } driver;
    uint32_t flags = snd::kDsHardware3D | snd::kDsHardwarePropertySets;
    snd::EaxEffects eax;
    ASSERT_TRUE(eax.Probe(flags, 4, &driver));
    std::atomic<bool> done{false};
    std::thread timer([&] {
        while (!done.load()) {
            eax.Drain();
            std::this_thread::yield();
        }
        eax.Drain();
    });
    constexpr int32_t kWrites = 2000;
    for (int32_t i = 1; i <= kWrites; ++i) eax.SetSlotVolume(0, -(i % 7000) - 1);
    done.store(true);
    timer.join();
    ASSERT_EQ(driver.volumes.size(), size_t(kWrites));
    for (int32_t i = 1; i <= kWrites; ++i) ASSERT_EQ(driver.volumes[size_t(i - 1)], -(i % 7000) - 1) << i;
    eax.Release();
}

}  // namespace
