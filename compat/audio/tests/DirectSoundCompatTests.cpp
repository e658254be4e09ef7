/*
 * Drives the DirectSound layer against the mixer's manual sink, where time moves by the frames a
 * test pumps. A test makes a buffer, writes 16-bit samples through Lock and Unlock, plays it,
 * pumps, and then compares cursors, status or the captured stereo floats with worked values. The
 * switches and the mixer are global, so the fixture sets them before the device exists and puts
 * them back after it is released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/Mixer.h"

namespace {

class Buffers : public ::testing::Test {
protected:
    void SetUp() override {
        audio::Switches s;
        s.sink = audio::Sink::Manual;
        audio::SetSwitches(s);
        audio::Mixer::Reset();
        ASSERT_EQ(ds::DirectSoundCreate8(nullptr, &dev_, nullptr), ds::kOk);
        ASSERT_EQ(dev_->SetCooperativeLevel(nullptr, 3), ds::kOk);
    }
    void TearDown() override {
        dev_->Release();
        // Tests release their own buffers and duplicates; one left over makes this check fail.
        EXPECT_EQ(ds::LiveBufferCount(), 0u);
        audio::SetSwitches({});
        audio::Mixer::Reset();
    }
    ds::IDirectSoundBuffer* Make(uint32_t bytes, uint16_t channels = 1, uint32_t rate = 48000, uint32_t flags = 224) {
        const xa::WAVEFORMATEX f{xa::kFormatPcm, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16, 0};
        const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), flags, bytes, &f};
        ds::IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(dev_->CreateSoundBuffer(&d, &b, nullptr), ds::kOk);
        return b;
    }
    void Fill(ds::IDirectSoundBuffer* b, uint32_t at, const std::vector<int16_t>& s) {
        void *p1, *p2;
        uint32_t n1, n2;
        // Lock counts in bytes, two per sample. A range that runs over the ring's end comes back
        // in two parts, and n2 is 0 when it does not wrap.
        ASSERT_EQ(b->Lock(at, uint32_t(s.size() * 2), &p1, &n1, &p2, &n2, 0), ds::kOk);
        std::memcpy(p1, s.data(), n1);
        if (n2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(s.data()) + n1, n2);
        b->Unlock(p1, n1, p2, n2);
    }
    ds::IDirectSound8* dev_ = nullptr;
};

TEST_F(Buffers, RingLocksWrapAndCursorsMove) {
    ds::IDirectSoundBuffer* b = Make(960 * 2);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(1800, 400, &p1, &n1, &p2, &n2, 0), ds::kOk);
    EXPECT_EQ(n1, 120u);
    EXPECT_EQ(n2, 280u) << "the rest from the ring's start";
    b->Unlock(p1, n1, p2, n2);
    EXPECT_NE(b->Lock(1800, 400, &p1, &n1, nullptr, nullptr, 0), ds::kOk) << "a wrap needs the second part";
    Fill(b, 0, std::vector<int16_t>(960, 8192));
    b->Play(0, 0, ds::kPlayLooping);
    // 480 frames of 16-bit mono are 960 bytes, half of the 1920-byte ring. The write cursor, 960
    // bytes further on, therefore wraps to 0.
    audio::Mixer::Get().Pump(480);
    uint32_t play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 960u);
    EXPECT_EQ(write, (960u + 960u) % 1920u) << "10 ms ahead";
    const std::vector<float> out = audio::Mixer::Get().TakeCaptured();
    EXPECT_FLOAT_EQ(out[100], 0.25f);
    b->Release();
}

TEST_F(Buffers, VolumePanFrequencyAndDuplicates) {
    ds::IDirectSoundBuffer* b = Make(4800 * 2);
    Fill(b, 0, std::vector<int16_t>(4800, 16384));
    ds::IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(dev_->DuplicateSoundBuffer(b, &dup), ds::kOk);
    dup->SetVolume(-600);
    dup->SetPan(ds::kPanRight);
    dup->Play(0, 0, 0);
    audio::Mixer::Get().Pump(960);
    std::vector<float> out = audio::Mixer::Get().TakeCaptured();
    // The source is 16384 / 32768 = 0.5, and -600 hundredths of a decibel is a factor of
    // 10^(-6/20) = 0.50119. Index 200 * 2 + 1 is the right sample of frame 200.
    EXPECT_NEAR(out[200 * 2 + 1], 0.5f * 0.50119f, 1e-4) << "-6 dB on the right";
    EXPECT_EQ(out[200 * 2], 0.0f) << "pan right silences the left";
    uint32_t status = 9;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u) << "the original keeps its own cursor and state";
    dup->SetFrequency(96000);
    // 960 of the 4800 frames are gone; at 96000 Hz the other 3840 last 1920 mix frames, well
    // inside this pump.
    audio::Mixer::Get().Pump(48000);
    dup->GetStatus(&status);
    EXPECT_EQ(status, 0u) << "a one-shot buffer stops at its end";
    EXPECT_EQ(dup->SetVolume(100), ds::kInvalidParam);
    EXPECT_EQ(dup->SetPan(20000), ds::kInvalidParam);
    dup->Release();
    b->Release();
}

TEST_F(Buffers, NoThreeDBuffersAndRefusals) {
    const xa::WAVEFORMATEX f{xa::kFormatPcm, 1, 44100, 88200, 2, 16, 0};
    const ds::DSBUFFERDESC d3{sizeof(ds::DSBUFFERDESC), ds::kLocHardware | 176, 64, &f};
    ds::IDirectSoundBuffer* b = nullptr;
    EXPECT_NE(dev_->CreateSoundBuffer(&d3, &b, nullptr), ds::kOk);
    // Starting from the current switches keeps the manual sink that SetUp chose.
    audio::Switches s = audio::GetSwitches();
    s.refuseBuffers = true;
    audio::SetSwitches(s);
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), 224, 64, &f};
    EXPECT_EQ(dev_->CreateSoundBuffer(&d, &b, nullptr), ds::kOutOfMemory);
    ds::TIMECAPS tc{};
    s.timerMinimumMs = 10;
    audio::SetSwitches(s);
    ASSERT_EQ(ds::timeGetDevCaps(&tc, sizeof tc), 0u);
    EXPECT_EQ(tc.wPeriodMin, 10u);
    int ticks = 0;
    const uint32_t id = ds::timeSetEvent(10, 0, [&](uint32_t) { ++ticks; });
    // A 10 ms period is 480 frames, so the tenth tick is due at frame 4800; the extra frame puts
    // it inside the pump.
    audio::Mixer::Get().Pump(4801);
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(ds::timeKillEvent(id), 0u);
    EXPECT_NE(ds::timeKillEvent(id), 0u);
}

}  // namespace
