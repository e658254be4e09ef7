// The prefetch cache over a streamed file of the test data: what its
// reader step and the game thread's Update do with the read state, the
// budget and short reads, driven step by step on the test thread.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/Mixer.h"
#include "bigfile/Loader.h"
#include "sound/system/PrefetchCache.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "sound/data/voices/XA2StreamVoice.h"
#include "testing/PollFor.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kStream = 0x0E000201;
constexpr uint32_t kFrames = 30000;

class Prefetch : public qeltest::WorldDataTest {
protected:
    // The wave is added before Open, and the manual sink is set before the mixer is reset and the
    // device opened, so that the mix moves on by the tests' own Pump calls.
    void SetUp() override {
        file_ = wav::PcmFile(wav::Tone(700, 48000, kFrames, 0.5), 1, 48000);
        Add(kStream, "stream.wav", file_);
        Open();
        audio::Switches sw;
        sw.sink = audio::Sink::Manual;
        audio::SetSwitches(sw);
        audio::Mixer::Reset();
        system_ = snd::SND_CreateSoundSystem(1);
        ASSERT_EQ(system_->OpenDevice(nullptr), 1);
        // The load writes its result through the address of data_, so data_ is looked at only
        // after ProcessRequests has run. A null there stops the test before Data() is used.
        wor::QueueLoad(kStream, reinterpret_cast<void*>(uintptr_t(2)), reinterpret_cast<void**>(&data_),
                       SND_OnSoundDataLoaded, "test");
        wor::ProcessRequests();
        ASSERT_NE(data_, nullptr);
    }
    // The sound data goes before the system it was loaded under. data_ may be null here, since
    // TearDown also runs after a failed assert in SetUp.
    void TearDown() override {
        if (data_) SND_ReleaseSoundData(data_);
        snd::SND_DestroySoundSystem();
        audio::SetSwitches({});
        audio::Mixer::Reset();
        qeltest::WorldDataTest::TearDown();
    }
    snd::SoundData* Data() const { return dynamic_cast<snd::SoundData*>(data_); }

    wav::Bytes file_;
    snd::SoundSystem* system_ = nullptr;
    SND_SoundData* data_ = nullptr;
};

// A cache of its own, whose reader runs only when the test steps it.
TEST_F(Prefetch, ReadStateBudgetAndShortReads) {
    struct Case {
        const char* name;
        uint32_t budget;
        bool shortRead;
        bool cancelBeforeRead;
        bool attached;
    };
    const Case cases[] = {
        {"read and handed over", 0x400000, false, false, true},
        {"a short read attaches nothing", 0x400000, true, false, false},
        {"a cancel before the read drops it", 0x400000, false, true, false},
        {"over the budget nothing is read", 0x100, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share this one file object, so a case that attaches bytes must give them back
        // through Clear before the next begins.
        snd::SoundFile* f = Data()->GetSoundFile();
        ASSERT_NE(f, nullptr);
        snd::AsyncPrefetchCache cache(*system_, c.budget, 0x6000);
        // This switch belongs to the class and not to the cache made above, so it outlives the
        // case and is set anew for each one.
        snd::AsyncPrefetchCache::ShortReadsForTests(c.shortRead);
        cache.Request(Data(), 7, 0, 0);
        ASSERT_EQ(cache.entries.size(), 1u);
        cache.Update();
        // The copy runs from the file's first byte, so what lies before dataOffset counts against
        // the budget too. The data part is capped at 0x6000, or 24576 bytes; the 30000 frames need
        // more than that, so a budget of 0x100 is too small.
        const uint32_t size = f->dataOffset + std::min<uint32_t>(0x6000, f->dataSize);
        if (c.budget < size) {
            EXPECT_EQ(cache.pending.load(), nullptr);
            EXPECT_EQ(cache.used, 0u);
            EXPECT_EQ(cache.CountWaiting(), 1u) << "still waiting for room";
            continue;
        }
        ASSERT_NE(cache.pending.load(), nullptr);
        EXPECT_EQ(cache.used, size);
        if (c.cancelBeforeRead) cache.CancelPending(cache.pending.load());
        cache.ReadStep();
        // A short read also ends in the done state; that it came up short shows only in what
        // Update then does with it. A cancelled entry goes straight back to idle.
        EXPECT_EQ(cache.ReadState(), c.cancelBeforeRead ? snd::kPrefetchIdle : snd::kPrefetchDone);
        EXPECT_EQ(f->Prefetched(), nullptr) << "nothing attaches before the game thread's Update";
        cache.Update();
        EXPECT_EQ(cache.ReadState(), snd::kPrefetchIdle);
        ASSERT_EQ(f->Prefetched() != nullptr, c.attached);
        EXPECT_EQ(cache.IsPrefetched(Data()), c.attached);
        if (c.attached) {
            ASSERT_EQ(f->Prefetched()->size(), size);
            EXPECT_EQ(0, std::memcmp(f->Prefetched()->data(), file_.data(), size)) << "the entry's first bytes";
        }
        // The charge falls back to 0 and the failed entry stays out of the next choice; otherwise
        // each Update would ask for the same failing read again.
        if (c.shortRead) {
            EXPECT_EQ(cache.used, 0u) << "its copy is given back";
            cache.Update();
            EXPECT_EQ(cache.pending.load(), nullptr) << "not chosen again";
        }
        snd::AsyncPrefetchCache::ShortReadsForTests(false);
        cache.Clear();
        EXPECT_EQ(cache.used, 0u);
        EXPECT_TRUE(cache.entries.empty());
        EXPECT_EQ(f->Prefetched(), nullptr);
    }
}

TEST_F(Prefetch, TheHighestRequestFillsFirstAndALowerOneChangesNothing) {
    snd::AsyncPrefetchCache cache(*system_, 0x400000, 0x6000);
    snd::PrefetchEntry* other = cache.RequestKey(0x0E000299, 3, 0, 0);  // not loaded: never chosen
    cache.Request(Data(), 2, 0, 0);
    // Repeated requests for one key share an entry that keeps the larger value: 2 and then 1
    // leaves 2, and the flags of the lower call are dropped with it.
    cache.Request(Data(), 1, 0, snd::kPrefetchAtLoad);
    EXPECT_EQ(cache.entries.at(kStream)->request, 2);
    EXPECT_EQ(cache.entries.at(kStream)->flags, 0) << "a lower value leaves the flags";
    // The entry with request 3 comes first although it has no data, and it holds back the loaded
    // one: Update does not fall through to request 2.
    cache.Update();
    EXPECT_EQ(cache.pending.load(), nullptr) << "the highest request names no loaded data";
    // With 3 lowered to 0, request 2 is the highest and its entry becomes pending. It still counts
    // as waiting, since no read step has run.
    other->request = 0;
    cache.Update();
    EXPECT_EQ(cache.pending.load(), cache.entries.at(kStream).get());
    EXPECT_EQ(cache.CountWaiting(), 2u);
    cache.Reset();
    EXPECT_TRUE(cache.entries.empty()) << "background entries go with a reset";
    EXPECT_EQ(cache.used, 0u);
}

// Each output's audio thread reads: the XAudio2 stream thread, task 4 of
// the DirectSound timer wheel (pumped with the mix).
TEST_F(Prefetch, EachOutputsAudioThreadFillsAStreamedFile) {
    // Selector 1 comes first because SetUp has already opened that output; the pass for 0 then
    // creates its own system and loads the data again under it.
    for (int32_t selector : {1, 0}) {
        SCOPED_TRACE(selector);
        if (selector == 0) {
            SND_ReleaseSoundData(data_);
            data_ = nullptr;
            system_ = snd::SND_CreateSoundSystem(0);
            ASSERT_EQ(system_->OpenDevice(nullptr), 1);
            wor::QueueLoad(kStream, reinterpret_cast<void*>(uintptr_t(2)), reinterpret_cast<void**>(&data_),
                           SND_OnSoundDataLoaded, "test");
            wor::ProcessRequests();
            ASSERT_NE(data_, nullptr);
        }
        snd::SoundFile* f = Data()->GetSoundFile();
        system_->prefetch.Request(Data(), 1, 0, 0);
        EXPECT_TRUE(qeltest::PollFor([&] {
            system_->BeginFrame(1);
            system_->Update(1);
            audio::Mixer::Get().Pump(audio::kPassFrames);
            return f->Prefetched() != nullptr;
        }));
        EXPECT_TRUE(system_->prefetch.IsPrefetched(Data()));
    }
}

// The data file loses its tail after the header was read: the stream plays
// what it can read and then ends, instead of waiting for samples forever.
TEST_F(Prefetch, AStreamWhoseReadsFailEndsAfterWhatItRead) {
    namespace fs = std::filesystem;
    fs::path biggest;
    for (const auto& e : fs::directory_iterator(fs::path(dir_ / "Data")))
        if (e.is_regular_file() && (biggest.empty() || e.file_size() > fs::file_size(biggest))) biggest = e.path();
    ASSERT_FALSE(biggest.empty());
    fs::resize_file(biggest, fs::file_size(biggest) - 40000);
    auto* x = static_cast<snd::SoundSystemXAudio2*>(system_);
    auto* i = dynamic_cast<snd::XA2StreamVoice*>(x->CreatePlayingInstance(*Data(), 0));
    ASSERT_NE(i, nullptr);
    i->Start(0);
    uint32_t frames = 0;
    // The bound of 120000 frames, four times the sound's length, keeps a voice that never ends
    // from hanging the test.
    while (i->QueryPlaying() != 0 && frames < 4 * kFrames) {
        x->Update(1);
        // Each mix waits for the stream thread. Otherwise a pass could run dry just because the
        // reader is late, and the frame count would depend on timing.
        ASSERT_TRUE(qeltest::PollFor([&] { return x->StreamCaughtUp(); }));
        audio::Mixer::Get().Pump(audio::kPassFrames);
        frames += audio::kPassFrames;
    }
    EXPECT_EQ(i->QueryPlaying(), 0u) << "ended";
    EXPECT_LT(frames, kFrames) << "before the length its header gave";
    EXPECT_GT(frames, 0u);
}

}  // namespace
