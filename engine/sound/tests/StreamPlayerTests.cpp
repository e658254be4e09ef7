// The stream player of the XAudio2 output: its clock voice and what the
// stream thread does with it, the pause and resume of every streamed voice
// by operation sets, the ring of starts that wait for the clock's next
// buffer, and the commit list.

#include <gtest/gtest.h>

#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/data/voices/ClockVoice.h"
#include "sound/data/voices/StreamClient.h"
#include "sound/system/MarkerTracker.h"
#include "sound/system/StreamLists.h"
#include "sound/system/StreamPlayer.h"
#include "sound/system/XAudio2Output.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/PollFor.h"

namespace {

struct Voiced : snd::StreamedInstance {
    void ServiceStream() override { ++services; }
    void StartStreamVoice(uint32_t set) override {
        ++starts;
        lastSet = set;
    }
    void StopStreamVoice(uint32_t set) override {
        ++stops;
        lastSet = set;
    }
    int services = 0, starts = 0, stops = 0;
    uint32_t lastSet = 0;
};

class StreamPlayers : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Open();
        sndtest::UseManualPump();
    }
    snd::SoundSystemXAudio2* XA2() {
        auto* s = dynamic_cast<snd::SoundSystemXAudio2*>(System(1));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Pumps the mix a pass at a time until the stream thread has run a
    // pass after it.
    static void Pump(snd::SoundSystemXAudio2* s, uint32_t frames) {
        for (uint32_t done = 0; done < frames; done += audio::kPassFrames) {
            audio::Mixer::Get().Pump(audio::kPassFrames);
            const uint64_t passes = s->StreamPasses();
            EXPECT_TRUE(qeltest::PollFor([&] { return s->StreamPasses() > passes + 1; }));
        }
        audio::Mixer::Get().TakeCaptured();
    }
};

TEST_F(StreamPlayers, TheOpenMakesAClockOfFourBeatsAndTheStreamThreadRefillsIt) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Clock(), nullptr);
    // 2 x ((trunc(0.5 x 4 x 1.1 x 48000) + 256) & ~255) bytes.
    EXPECT_EQ(p->Clock()->Capacity(), 2u * 105728u);
    EXPECT_EQ(p->Refills(), 0u);
    // The first buffer starts: the stream thread fills the next one at the
    // size of stream mode 0 and reports where the clock plays.
    Pump(s, audio::kPassFrames);
    EXPECT_TRUE(qeltest::PollFor([&] { return p->Refills() == 1; }));
    EXPECT_EQ(p->BufferSize(), 95616u);
    EXPECT_TRUE(qeltest::PollFor([&] { return snd::SND_GetMarkerTracker()->ReadPosition()[2] == 105728u; }))
        << "the period is the playing buffer's length";
    s->CloseDevice();
    EXPECT_EQ(snd::SND_GetStreamPlayer(), nullptr);
}

TEST_F(StreamPlayers, PauseAndResumeTakeOneOperationSetEach) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    Voiced a, b;
    snd::SND_AddToCommitList(&a);
    snd::SND_AddToCommitList(&b);
    const uint32_t first = p->OperationSet();
    p->ResumeAll();
    EXPECT_EQ(p->OperationSet(), first) << "a resume without a pause does nothing";
    s->PauseReasons(32, 0);
    s->PauseReasons(64, 0);
    EXPECT_TRUE(p->Paused());
    EXPECT_EQ(p->OperationSet(), first + 2) << "the second pause commits nothing";
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(a.lastSet, first + 2);
    EXPECT_EQ(p->CurrentOperationSet(), first + 4) << "while paused, starts wait for the resume";
    s->ResumeReasons(32 | 64, 0);
    EXPECT_FALSE(p->Paused());
    EXPECT_EQ(p->OperationSet(), first + 4);
    EXPECT_EQ(b.starts, 1);
    EXPECT_EQ(b.lastSet, first + 4);
    EXPECT_EQ(p->CurrentOperationSet(), xa::kCommitNow);
    snd::SND_RemoveFromCommitList(&a);
    snd::SND_RemoveFromCommitList(&b);
    EXPECT_EQ(snd::SND_CommitListCount(), 0u);
}

// A voice started through its stream-voice wrapper while everything is
// paused starts with the resume, not never.
TEST_F(StreamPlayers, AVoiceStartedWhilePausedPlaysFromTheResume) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    snd::StreamClient client;
    ASSERT_EQ(client.AllocBuffers(9600), 1);
    ASSERT_EQ(client.CreatePcmVoice(s->Engine(), 48000, 0, 0), 1);
    snd::Buffer& b = client.FillBuffer();
    b.filled = 9600;
    ASSERT_TRUE(client.Voice().SubmitBuffer(b, true));
    auto played = [&] {
        xa::XAUDIO2_VOICE_STATE st{};
        client.SourceVoice()->GetState(&st);
        return st.SamplesPlayed;
    };
    p->PauseAll();
    client.Voice().Start();
    Pump(s, 960);
    EXPECT_EQ(played(), 0u) << "held while paused";
    p->ResumeAll();
    Pump(s, 960);
    EXPECT_GT(played(), 0u) << "started by the resume";
    client.DestroyVoice();
}

TEST_F(StreamPlayers, QueuedStartsWaitForTheClocksNextBuffer) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    Pump(s, audio::kPassFrames);  // the first buffer has started
    ASSERT_TRUE(qeltest::PollFor([&] { return p->Refills() == 1; })) << "the second is queued";
    Voiced v;
    p->QueueStart(&v);
    EXPECT_EQ(v.startQueued.load(), 1);
    audio::Mixer& mix = audio::Mixer::Get();
    mix.Pump(48000);
    EXPECT_EQ(v.starts, 0) << "the clock's buffer lasts 2.2 s";
    // The second buffer (95616 samples) starts 105728 samples in.
    mix.Pump(105728 - 48000);
    mix.TakeCaptured();
    EXPECT_EQ(v.starts, 1);
    EXPECT_EQ(v.lastSet, xa::kCommitNow);
    EXPECT_EQ(v.startQueued.load(), 0);
}

// More starts than the ring holds: none is lost, those past its room
// start at once.
TEST_F(StreamPlayers, StartsPastTheRingsRoomStartAtOnceAndTheQueuedOnesStillStart) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    Pump(s, audio::kPassFrames);
    ASSERT_TRUE(qeltest::PollFor([&] { return p->Refills() == 1; }));
    std::vector<Voiced> v(snd::StreamPlayer::kRingCapacity + 8);
    for (Voiced& i : v) p->QueueStart(&i);
    const int room = snd::StreamPlayer::kRingCapacity - 1;
    for (int i = 0; i < int(v.size()); ++i) {
        EXPECT_EQ(v[i].starts, i < room ? 0 : 1) << "instance " << i;
        EXPECT_EQ(v[i].startQueued.load(), i < room ? 1 : 0) << "instance " << i;
    }
    audio::Mixer::Get().Pump(105728);
    audio::Mixer::Get().TakeCaptured();
    for (int i = 0; i < int(v.size()); ++i) {
        EXPECT_EQ(v[i].starts, 1) << "instance " << i;
        EXPECT_EQ(v[i].startQueued.load(), 0) << "instance " << i;
    }
}

// An instance that stops or goes while it waits for the clock leaves the
// ring: the buffer start reaches only the one still waiting.
TEST_F(StreamPlayers, AnInstanceThatLeavesTheRingIsNotStarted) {
    snd::SoundSystemXAudio2* s = XA2();
    snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
    ASSERT_NE(p, nullptr);
    Pump(s, audio::kPassFrames);
    ASSERT_TRUE(qeltest::PollFor([&] { return p->Refills() == 1; }));
    Voiced left, kept;
    p->QueueStart(&left);
    p->QueueStart(&kept);
    p->Unqueue(&left);
    EXPECT_EQ(left.startQueued.load(), 0);
    audio::Mixer::Get().Pump(105728);
    audio::Mixer::Get().TakeCaptured();
    EXPECT_EQ(left.starts, 0);
    EXPECT_EQ(kept.starts, 1) << "the one after it still starts";
}

TEST_F(StreamPlayers, ACommitListEntryRemovedAfterTheSnapshotIsNotServiced) {
    snd::SND_InitStreamLists(4);
    Voiced kept, removed;
    snd::SND_AddToCommitList(&kept);
    snd::SND_AddToCommitList(&removed);
    snd::SND_SnapshotCommitList();
    snd::SND_RemoveFromCommitList(&removed);
    snd::SND_ServiceStreams();
    EXPECT_EQ(kept.services, 1);
    EXPECT_EQ(removed.services, 0);
    snd::SND_ServiceStreams();
    EXPECT_EQ(kept.services, 1) << "once per snapshot";
    snd::SND_RemoveFromCommitList(&kept);
    snd::SND_FreeStreamLists();
}

}  // namespace
