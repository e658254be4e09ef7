// The voice wrappers through the mixer's manual pump: the stream client's
// buffers and voice, the clock voice and its test signals, and the
// position lookups (seek tables, segment maps).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "sound/data/voices/ClockVoice.h"
#include "sound/data/voices/SeekTable.h"
#include "sound/data/voices/StreamClient.h"

namespace {

using namespace snd;

// Gives each test a fresh mono mixer that runs only when pumped, with an XAudio2 engine and a
// mastering voice on top. With one channel, index i of the captured output is frame i of that
// pump.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        audio::Switches s;
        s.sink = audio::Sink::Manual;
        s.channels = 1;
        // The switches are set before the reset, so that the mixer starts again with the manual
        // sink.
        audio::SetSwitches(s);
        audio::Mixer::Reset();
        ASSERT_EQ(xa::XAudio2Create(&xa_), xa::kOk);
        ASSERT_EQ(xa_->CreateMasteringVoice(&master_, 1, 48000), xa::kOk);
    }
    // The mastering voice goes before the engine. The count then has to be zero, so each test must
    // destroy the source and submix voices it made. The default switches are put back for whatever
    // test runs next.
    void TearDown() override {
        if (master_) master_->DestroyVoice();
        xa_->Release();
        EXPECT_EQ(xa::LiveVoiceCount(), 0u);
        audio::SetSwitches({});
        audio::Mixer::Reset();
    }
    std::vector<float> Pump(uint32_t frames) {
        audio::Mixer::Get().Pump(frames);
        return audio::Mixer::Get().TakeCaptured();
    }
    xa::IXAudio2* xa_ = nullptr;
    xa::IXAudio2MasteringVoice* master_ = nullptr;
};

// Allocation is all or nothing: after a failure the client has no capacity and no data, and the 64
// bytes it held before are gone too.
TEST(StreamBuffers, BothOrNeitherAreAllocated) {
    StreamClient c;
    ASSERT_EQ(c.AllocBuffers(64), 1);
    EXPECT_EQ(c.Capacity(), 64u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(c.BufferAt(i).data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(c.BufferAt(i).data, c.BufferAt(i).data + 64), std::vector<uint8_t>(64, 0));
    }
    int owner = 0;
    c.SetBufferOwner(&owner);
    EXPECT_EQ(c.BufferAt(0).owner, &owner);
    EXPECT_EQ(c.BufferAt(1).owner, &owner);
    // The second allocation fails: the first is given back too.
    Buffer::FailAllocationsForTests(1, 1);
    EXPECT_EQ(c.AllocBuffers(128), 0);
    EXPECT_EQ(c.Capacity(), 0u);
    EXPECT_EQ(c.BufferAt(0).data, nullptr);
    EXPECT_EQ(c.BufferAt(1).data, nullptr);
    // Turns the forced failure off again, or it could reach allocations made later.
    Buffer::FailAllocationsForTests(0, 0);
    EXPECT_EQ(c.PlayingBuffer(), &c.BufferAt(0)) << "buffer 0 until a start says otherwise";
}

// A third argument of 1 turns the voice off, and then no source voice exists. The rest queues two
// buffers with different constant levels, so the output shows which one is playing: 16384 / 32768
// = 0.5 and -8192 / 32768 = -0.25.
TEST_F(Engine, APcmVoiceIsMadeUnlessDisabledAndTheBufferStartNamesThePlayingBuffer) {
    StreamClient off;
    EXPECT_EQ(off.CreatePcmVoice(xa_, 48000, 1, 0), 0);
    EXPECT_EQ(off.SourceVoice(), nullptr);

    StreamClient c;
    ASSERT_EQ(c.CreatePcmVoice(xa_, 48000, 0, 0), 1);
    ASSERT_EQ(c.AllocBuffers(960), 1);
    for (uint32_t i = 0; i < 2; ++i) {
        Buffer& b = c.FillBuffer();
        auto* s = reinterpret_cast<int16_t*>(b.data);
        for (uint32_t k = 0; k < 480; ++k) s[k] = int16_t(i == 0 ? 16384 : -8192);
        b.filled = 960;
        // Only the second buffer is submitted with the flag set, as it is the last one.
        EXPECT_TRUE(c.Voice().SubmitBuffer(b, i == 1));
        c.ToggleFill();
    }
    c.Voice().Start();
    std::vector<float> out = Pump(240);
    EXPECT_EQ(c.PlayingBuffer(), &c.BufferAt(0));
    EXPECT_FLOAT_EQ(out[100], 0.5f);
    // This pump covers frames 240 to 719, so out[300] is frame 540, which is 60 frames into the
    // second buffer.
    out = Pump(480);
    EXPECT_EQ(c.PlayingBuffer(), &c.BufferAt(1));
    EXPECT_FLOAT_EQ(out[300], -0.25f);
    c.DestroyVoice();
}

// XAudio2 queues at most 64 buffers on a source voice. The voice is never started, so nothing
// drains: the 64th submit must still succeed and the next one fail without changing the count.
TEST_F(Engine, ASubmitToAVoiceHoldingSixtyFourBuffersIsDropped) {
    StreamClient c;
    ASSERT_EQ(c.CreatePcmVoice(xa_, 48000, 0, 0), 1);
    ASSERT_EQ(c.AllocBuffers(64), 1);
    c.FillBuffer().filled = 64;
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(c.Voice().SubmitBuffer(c.FillBuffer(), false)) << i;
    EXPECT_FALSE(c.Voice().SubmitBuffer(c.FillBuffer(), false));
    xa::XAUDIO2_VOICE_STATE st{};
    c.SourceVoice()->GetState(&st);
    EXPECT_EQ(st.BuffersQueued, 64u);
    c.DestroyVoice();
}

// The samples are 8192 / 32768 = 0.25. They reach the output twice, at half through the slot and
// in full directly, which adds up to 0.125 + 0.25 = 0.375.
TEST_F(Engine, AFormatVoiceSendsToTheSlotVoicesAndTheFinalOne) {
    xa::IXAudio2SubmixVoice* slot = nullptr;
    ASSERT_EQ(xa_->CreateSubmixVoice(&slot, 1, 48000), xa::kOk);
    slot->SetVolume(0.5f);
    StreamClient c;
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, 48000, 96000, 2, 16, 0};
    ASSERT_EQ(c.CreateVoice(xa_, f, {nullptr, slot}, master_), 1) << "an empty slot is skipped";
    ASSERT_EQ(c.AllocBuffers(960), 1);
    auto* s = reinterpret_cast<int16_t*>(c.FillBuffer().data);
    for (uint32_t k = 0; k < 480; ++k) s[k] = 8192;
    c.FillBuffer().filled = 960;
    ASSERT_TRUE(c.Voice().SubmitBuffer(c.FillBuffer(), true));
    c.StartNow();
    const std::vector<float> out = Pump(480);
    EXPECT_FLOAT_EQ(out[100], 0.25f * 0.5f + 0.25f) << "through the slot at half, and straight to the final voice";
    // The source goes first because it still sends to the slot, and XAudio2 will not destroy a
    // voice that others send to.
    c.DestroyVoice();
    slot->DestroyVoice();
}

// Both signals put a short run of 20000 at the start, which makes the beginning of a buffer easy
// to spot.
TEST(TestSignals, ToneAndClickSamples) {
    ToneSource tone(2, 1000.0f);
    std::vector<int16_t> s(2 * 100);
    EXPECT_EQ(tone.Fill(s.data(), uint32_t(s.size() * 2)), 400u);
    const float step = 1000.0f * ToneSource::kStep;
    for (uint32_t f : {0u, 49u}) {
        EXPECT_EQ(s[2 * f], 20000) << f;
        EXPECT_EQ(s[2 * f + 1], 20000) << f;
    }
    for (uint32_t f : {50u, 51u, 99u}) {
        float phase = 0;
        // The phase is built by repeated addition and not by f * step, because float rounding
        // would differ and the samples are compared exactly. The first 50 frames advance it as
        // well, so frame 50 is already 50 steps in.
        for (uint32_t k = 0; k < f; ++k) phase += step;
        EXPECT_EQ(s[2 * f], int16_t(std::sin(phase) * 655.36f)) << f;
        EXPECT_EQ(s[2 * f + 1], s[2 * f]) << f;
    }
    // Each fill starts with its own 50 frames of 20000.
    tone.Fill(s.data(), uint32_t(s.size() * 2));
    EXPECT_EQ(s[0], 20000);
    EXPECT_NE(s[100], 20000);

    ClickSource click(2);
    // Filled with 7 first, so that a sample the source leaves untouched shows up as wrong.
    std::vector<int16_t> c(6000, 7);
    EXPECT_EQ(click.Fill(c.data(), uint32_t(c.size() * 2)), 12000u);
    struct Case {
        uint32_t at;
        int16_t want;
    };
    // The indices count single samples. The runs start at 0 and 2400 and last 50 samples; 4800
    // stays silent.
    for (const Case k : {Case{0, 20000}, {49, 20000}, {50, 0}, {2399, 0}, {2400, 20000}, {2449, 20000},
                         {2450, 0}, {4800, 0}, {5999, 0}})
        EXPECT_EQ(c[k.at], k.want) << k.at;
}

// Each buffer start records the clock position, asks for a refill and wakes the client once.
// Pumping 480 frames reaches only the first start; another 960 pass the second, which lies at
// sample 960.
TEST_F(Engine, TheClockVoiceSamplesItsPositionAtEachBufferStart) {
    EXPECT_EQ(ClockVoice::kDefaultBufferBytes, 211456u) << "2 x (105600 + 256, low bits cleared)";
    ClockVoice clock(1920);
    int wakes = 0;
    clock.SetWake([&] { ++wakes; });
    ASSERT_EQ(clock.Open(xa_, 960), 1);
    // Opening has already used buffer 0, so the next one to fill is 1.
    EXPECT_EQ(clock.FillIndex(), 1u);
    EXPECT_FALSE(clock.RefillNeeded());
    clock.SubmitNext(1920);
    clock.StartNow();
    const std::vector<float> out = Pump(480);
    EXPECT_TRUE(clock.RefillNeeded());
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(clock.ClockSamples(), 0u);
    EXPECT_EQ(out[10], 0.0f) << "no source selected: silence";
    // Cleared by hand, so that the next check can only pass if the second start sets it again.
    clock.ClearRefill();
    Pump(960);
    EXPECT_TRUE(clock.RefillNeeded());
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(clock.ClockSamples(), 960u) << "the second buffer starts after the first's 960 samples";
    EXPECT_EQ(clock.PlayingBuffer(), &clock.BufferAt(1));
    clock.DestroyVoice();
}

// The table holds running totals, so a block starts where the one before it ends. Position 229
// falls in block 2, which starts at 150, and leaves 79.
TEST(SeekTables, BlocksRemaindersAndSpans) {
    // Four blocks of 100, 50, 80 and 70 bytes.
    const SeekTable t({100, 150, 230, 300});
    struct Case {
        uint32_t position;
        xa::HRESULT result;
        uint32_t block, remainder;
    };
    for (const Case c : {Case{0, xa::kOk, 0, 0}, {99, xa::kOk, 0, 99}, {100, xa::kOk, 1, 0}, {229, xa::kOk, 2, 79},
                         {299, xa::kOk, 3, 69}, {300, xa::kFail, 7, 7}}) {
        // Both start at 7 so that the failing case, a position at the table's end, shows that the
        // outputs are left alone.
        uint32_t block = 7, remainder = 7;
        EXPECT_EQ(t.Find(c.position, &block, &remainder), c.result) << c.position;
        EXPECT_EQ(block, c.block) << c.position;
        EXPECT_EQ(remainder, c.remainder) << c.position;
    }
    // Two channels: blocks 0-1 and 2-3 are groups.
    EXPECT_EQ(t.BlockSpan(0, 2), 0u);
    // The span is the distance from the start of the group to the block. Block 3 starts at 230 and
    // its group at 150, which gives 80; with one channel each block is its own group and the span
    // is 0.
    EXPECT_EQ(t.BlockSpan(1, 2), 100u);
    EXPECT_EQ(t.BlockSpan(2, 2), 0u);
    EXPECT_EQ(t.BlockSpan(3, 2), 80u);
    EXPECT_EQ(t.BlockSpan(3, 1), 0u);
    EXPECT_EQ(SeekTable().BlockSpan(3, 2), 0u) << "no table";
}

// Find returns the last entry whose offset is not above the one asked for, so 399 still belongs to
// the first stretch and 11999 to the last. The tags are compared by address, which is why two
// variables with the same value are enough.
TEST(SegmentMaps, StretchesFoundByOffsetUpToTheirCapacity) {
    SegmentMap m;
    ASSERT_TRUE(m.Alloc(3));
    const int a = 0, b = 0;
    EXPECT_EQ(m.Find(0), nullptr) << "empty";
    ASSERT_TRUE(m.Push(0, 1000, &a));
    ASSERT_TRUE(m.Push(400, 0, &b));
    EXPECT_FALSE(m.Push(400, 5, &b)) << "offsets increase";
    ASSERT_TRUE(m.Push(900, 77, &a));
    // An offset of 1000 is above the last one, so only the capacity of three can be the reason for
    // the refusal.
    EXPECT_FALSE(m.Push(1000, 5, &a)) << "full";
    struct Case {
        uint32_t offset;
        int32_t position;
        const void* tag;
    };
    for (const Case c : {Case{0, 1000, &a}, {399, 1000, &a}, {400, 0, &b}, {899, 0, &b}, {11999, 77, &a}}) {
        const SegmentMap::Entry* e = m.Find(c.offset);
        ASSERT_NE(e, nullptr) << c.offset;
        EXPECT_EQ(e->position, c.position) << c.offset;
        EXPECT_EQ(e->tag, c.tag) << c.offset;
    }
    // Reset drops the entries but keeps the storage; after Free there is no room left, and even a
    // first push fails.
    m.Reset();
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.Find(500), nullptr);
    EXPECT_EQ(m.Capacity(), 3u);
    m.Free();
    EXPECT_FALSE(m.Push(0, 0, &a));
}

}  // namespace
