// The beat sequence: the descriptor instance's beat rules (positions, the
// beat loop, the stop flags), its streaming child's buffers and end
// countdown, and the beats heard in order through the XAudio2 output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sound/data/voices/SequenceStream.h"
#include "sound/system/Containers.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/SoundFile.h"
#include "sound/system/StreamPlayer.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

constexpr uint32_t kFirstFile = 0x0E0012C0;  // six short files, one per beat position
constexpr uint32_t kBigFile = 0x0E0012C8;    // 20000 frames
constexpr uint32_t kCutFile = 0x0E0012C9;    // made to promise more than its entry holds
constexpr uint32_t kCutResident = 0x0E0012C7;  // the same, resident
constexpr uint32_t kFirstBar = 0x0E0012CA;   // three bars of the clock's period
constexpr uint32_t kModeBar = 0x0E0012CD;    // two: a bar of each stream mode's clock fill
constexpr uint32_t kDescriptor = 0x0E0012CF;
constexpr uint32_t kSwitches = 0x0E0012D0;    // the marked switch: the stream mode
constexpr uint16_t kModeSwitch = 3;
constexpr uint32_t kModeBarFrames[2] = {95616, 79488};
constexpr double kModeTones[2] = {3000.0, 4000.0};
constexpr uint32_t kFiles = 6;
constexpr uint32_t kBarFrames = 95616;  // one clock fill of stream mode 0 at 48 kHz
constexpr double kBarTones[3] = {1000.0, 1500.0, 2000.0};

// Runs of 10 ms windows at one bar's tone: a window across two bars
// belongs to neither, a gap of more than one window ends a run.
constexpr size_t kWindow = 480;
struct BarRun {
    int32_t bar;
    size_t first, last;
};
std::vector<BarRun> BarRuns(const std::vector<float>& mix) {
    std::vector<BarRun> runs;
    for (size_t at = 0; (at + kWindow) * 2 <= mix.size(); at += kWindow) {
        const int32_t bar = sndtest::WindowTone(mix, at, kWindow, kBarTones, 3);
        if (bar < 0) continue;
        if (runs.empty() || runs.back().bar != bar || at > runs.back().last + 2 * kWindow) runs.push_back({bar, at, at});
        runs.back().last = at;
    }
    return runs;
}

class BeatSequences : public sndtest::OutputTest {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < kFiles; ++i)
            Add(kFirstFile + i, "beat.wav", wav::PcmFile(wav::Tone(500.0 + 100.0 * i, 48000, 100, 0.5), 1, 48000));
        Add(kBigFile, "big.wav", wav::PcmFile(wav::Tone(700.0, 48000, 20000, 0.5), 1, 48000));
        Add(kCutFile, "cut.wav", wav::PcmFile(wav::Tone(700.0, 48000, 4000, 0.5), 1, 48000));
        Add(kCutResident, "cut.wav", wav::PcmFile(wav::Tone(700.0, 48000, 4000, 0.5), 1, 48000));
        for (uint32_t i = 0; i < 3; ++i)
            Add(kFirstBar + i, "bar.wav", wav::PcmFile(wav::Tone(kBarTones[i], 48000, kBarFrames, 0.5), 1, 48000));
        for (uint32_t m = 0; m < 2; ++m)
            Add(kModeBar + m, "mode-bar.wav", wav::PcmFile(wav::Tone(kModeTones[m], 48000, kModeBarFrames[m], 0.5), 1, 48000));
        Add(kSwitches, "vars.swv", sd::SwitchFile({{kModeSwitch, 1, {0, 1, 2}, 1}}));
        Open();
        sndtest::UseManualPump();
    }
    // A beat descriptor over `keys`: row p names keys[rows[p]].
    static sd::DescriptorLayout Beats(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& rows, uint32_t flags,
                                      uint32_t begin, uint32_t end, int32_t loops) {
        sd::DescriptorLayout l;
        l.playMode = 8;
        l.modeFlags = flags;
        for (uint32_t k : keys) l.files.push_back({k, 1});
        for (uint32_t r : rows) l.beats.push_back({keys[r]});
        l.beatLoopBegin = begin;
        l.beatLoopEnd = end;
        l.beatLoopCount = loops;
        return l;
    }
    static std::vector<uint32_t> SixFiles() {
        std::vector<uint32_t> k;
        for (uint32_t i = 0; i < kFiles; ++i) k.push_back(kFirstFile + i);
        return k;
    }
};

// The positions NextBeatEntry answers (by the file each row names),
// until it answers none or marks the last beat; a stop may come after
// some of them.
TEST_F(BeatSequences, NextBeatEntryFollowsTheBeatLoopAndTheStopFlags) {
    constexpr int32_t kNever = -1;
    struct Case {
        const char* name;
        uint32_t rows;  // positions 0..rows-1, each its own file
        uint32_t begin, end;
        int32_t loops;
        uint32_t flags;
        int32_t stopAfter;  // answers before the stop
        std::vector<int32_t> positions;
        bool endsMarkedLast;  // else it ends with no answer, or runs on (kCap answers)
    } cases[] = {
        {"no loop: each position once", 5, 1, 2, 0, 0, kNever, {0, 1, 2, 3, 4}, true},
        {"two loops: LB..LE three times", 5, 1, 2, 2, 0, kNever, {0, 1, 2, 1, 2, 1, 2, 3, 4}, true},
        {"endless: the loop never ends", 5, 1, 2, -1, 0, kNever, {0, 1, 2, 1, 2, 1, 2, 1, 2, 1}, false},
        {"a loop count with LE 0 stays on position 0", 5, 0, 0, 1, 0, kNever, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"LE 0 without a loop moves on", 3, 0, 0, 0, 0, kNever, {0, 1, 2}, true},
        {"an empty table answers nothing", 0, 0, 0, 0, 0, kNever, {}, false},
        {"0x100 with the outro, in the loop: on after LE", 5, 1, 2, -1, 0x140, 2, {0, 1, 3, 4}, false},
        {"0x100 alone: nothing more", 5, 1, 2, -1, 0x100, 2, {0, 1}, false},
        {"0x10: the loop's end is the last beat", 5, 1, 2, -1, 0x10, 1, {0, 1, 2}, true},
        {"0x10: the beat before LB is the last", 6, 3, 4, -1, 0x10, 1, {0, 1, 2}, true},
        {"0x10 with the outro: from LB to past LE", 5, 1, 2, -1, 0x50, 1, {0, 3, 4}, false},
        {"0x20: no loop back, ends before LE + 2", 5, 1, 2, -1, 0x20, 3, {0, 1, 2, 3}, false},
        {"0x20 with the outro: to the table's end", 5, 1, 2, -1, 0x60, 3, {0, 1, 2, 3, 4}, false},
        {"no stop flags: no loop back, to the end", 5, 1, 2, -1, 0x08, 2, {0, 1, 2, 3, 4}, false},
        {"a stored loop past the table ends at the end", 3, 7, 0xFFFFFFFFu, 2, 0, kNever, {0, 1, 2}, false},
    };
    constexpr size_t kCap = 10;
    System(1);
    const std::vector<uint32_t> keys = SixFiles();
    for (const Case& c : cases) {
        std::vector<uint32_t> rows(c.rows);
        for (uint32_t p = 0; p < c.rows; ++p) rows[p] = p;
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats(keys, rows, c.flags, c.begin, c.end, c.loops));
        snd::DescriptorInstance i;
        i.data = d.get();
        std::vector<int32_t> heard;
        bool last = false;
        for (size_t k = 0; k < kCap && !last; ++k) {
            if (int32_t(k) == c.stopAfter) i.beatStopping = true;
            snd::SoundData* e = i.NextBeatEntry(k == 0, last);
            if (!e) break;
            int32_t file = -1;
            for (uint32_t f = 0; f < d->fileCount; ++f)
                if (d->File(f) == e) file = int32_t(f);
            heard.push_back(file);
        }
        EXPECT_EQ(heard, c.positions) << c.name;
        EXPECT_EQ(last, c.endsMarkedLast) << c.name;
    }
}

TEST_F(BeatSequences, TheTableResolvesKeysToFilesAndAMissingVariantPlaysTheFirst) {
    System(1);
    sd::DescriptorLayout l = Beats({kFirstFile, kFirstFile + 1}, {}, 0, 0, 0, 0);
    l.beats = {{kFirstFile + 1, kFirstFile}, {kFirstFile, 0x0E0012FF}};
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    ASSERT_EQ(d->loopPoints.size(), 2u);
    EXPECT_EQ(d->loopPoints[0][0].first, 1);
    EXPECT_EQ(d->loopPoints[0][1].first, 0);
    EXPECT_EQ(d->loopPoints[1][1].first, -1) << "a key that is none of the files";
    EXPECT_EQ(d->BeatFile(0, 1), d->File(0));
    EXPECT_EQ(d->BeatFile(0, 7), d->File(1)) << "a variant the row lacks";
    EXPECT_EQ(d->BeatFile(1, 1), nullptr);
    EXPECT_EQ(d->BeatFile(2, 0), nullptr);
}

TEST_F(BeatSequences, TheBuffersHoldTheLargestFileAndNeverLessThan16384Bytes) {
    System(1);
    auto small = sndtest::MakeDescriptor(kDescriptor, Beats({kFirstFile, kFirstFile + 1}, {0, 1}, 0, 0, 0, 0));
    EXPECT_EQ(snd::SND_BeatBufferBytes(*small), 16384u);
    auto big = sndtest::MakeDescriptor(kDescriptor + 1, Beats({kFirstFile, kBigFile, kFirstFile + 1}, {0, 2}, 0, 0, 0, 0));
    EXPECT_EQ(snd::SND_BeatBufferBytes(*big), 40000u) << "a file no row names counts too";
}

// The child's services, run here in place of the stream thread's (which
// services it only after clock refills, and the mix is not pumped).
TEST_F(BeatSequences, TheChildEndsThreeServicesAfterItsLastBufferAndRetriesAShortRead) {
    snd::SoundSystem* s = System(1);
    {
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats({kFirstFile, kBigFile}, {0, 1}, 0, 0, 0, 0));
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0x2));
        ASSERT_NE(i, nullptr);
        auto* c = dynamic_cast<snd::SequenceStreamInstance*>(i->child);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->BufferBytes(), 40000u);
        EXPECT_EQ(c->inCommitList, 1);
        c->ServiceStream();
        EXPECT_EQ(c->BuffersSubmitted(), 1u);
        EXPECT_EQ(c->EndCountdown(), 0);
        EXPECT_EQ(c->FillIndex(), 1u);
        c->ServiceStream();  // position 1, the last
        EXPECT_EQ(c->BuffersSubmitted(), 2u);
        EXPECT_EQ(c->FillIndex(), 0u);
        for (int32_t k = 1; k < snd::SequenceStreamInstance::kFinished; ++k) {
            EXPECT_EQ(c->EndCountdown(), k);
            EXPECT_NE(c->QueryPlaying(), 0u) << "countdown " << k;
            c->ServiceStream();
        }
        EXPECT_EQ(c->EndCountdown(), snd::SequenceStreamInstance::kFinished);
        EXPECT_EQ(c->QueryPlaying(), 0u);
        c->ServiceStream();
        EXPECT_EQ(c->BuffersSubmitted(), 2u) << "a finished child queues nothing more";
        i->Release();
    }
    // A file that comes short: a stream may deliver later and is tried
    // again (not skipped, the fill index kept); a resident file's decoded
    // copy never will, and the sequence ends rather than wait for it.
    struct Short {
        const char* name;
        uint32_t key, kind;
        int32_t countdown;
    } shorts[] = {{"streamed", kCutFile, 2, 0}, {"resident", kCutResident, 1, 1}};
    for (const Short& c : shorts) {
        sd::DescriptorLayout l = Beats({c.key, kFirstFile}, {0, 1}, 0, 0, 0, 0);
        l.files[0].kind = c.kind;
        auto d = sndtest::MakeDescriptor(kDescriptor + 1 + c.kind, l);
        ASSERT_NE(d->File(0), nullptr) << c.name;
        ASSERT_EQ(d->File(0)->GetSoundFile()->IsStreamed(), c.kind == 2) << c.name;
        const_cast<snd::SoundFile*>(d->File(0)->GetSoundFile())->length += 8000;
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0x2));
        ASSERT_NE(i, nullptr) << c.name;
        auto* child = dynamic_cast<snd::SequenceStreamInstance*>(i->child);
        ASSERT_NE(child, nullptr) << c.name;
        for (int k = 0; k < 3 && child->EndCountdown() == 0; ++k) child->ServiceStream();
        EXPECT_EQ(child->BuffersSubmitted(), 0u) << c.name;
        EXPECT_EQ(child->FillIndex(), 0u) << c.name;
        EXPECT_EQ(i->beatPosition.load(), 0) << c.name;
        EXPECT_EQ(child->EndCountdown(), c.countdown) << c.name;
        i->Release();
    }
}

// A finishing stop (0x100) lets the child end after the buffer it plays
// with 0x08, or with 0x10 at the beat loop's bounds; a cutting one stops it.
TEST_F(BeatSequences, AStopEndsTheChildAfterItsBufferOnlyWhereItsFlagsSay) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t services;  // before the stop
        bool endsAfterBuffer;
    } cases[] = {
        {"0x100 with 0x08", 0x108, 1, true},
        {"0x100 with 0x10 at LB", 0x110, 2, true},
        {"0x100 with 0x10 past LE", 0x110, 4, true},
        {"0x100 with 0x10 inside the loop", 0x110, 3, false},
        {"0x100 alone", 0x100, 1, false},
    };
    snd::SoundSystem* s = System(1);
    for (const Case& c : cases) {
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats(SixFiles(), {0, 1, 2, 3, 4}, c.flags, 1, 2, 0));
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0x2));
        ASSERT_NE(i, nullptr) << c.name;
        auto* child = dynamic_cast<snd::SequenceStreamInstance*>(i->child);
        ASSERT_NE(child, nullptr) << c.name;
        for (uint32_t k = 0; k < c.services; ++k) child->ServiceStream();
        i->RequestState(snd::kStopRequest);
        i->ApplyRequest();
        EXPECT_EQ(child->EndCountdown(), c.endsAfterBuffer ? 1 : 0) << c.name;
        EXPECT_EQ(i->playState, snd::kStopping) << c.name;
        i->Release();
    }
    auto d = sndtest::MakeDescriptor(kDescriptor + 1, Beats(SixFiles(), {0, 1, 2}, 0x08, 1, 1, -1));
    auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0x2));
    ASSERT_NE(i, nullptr);
    auto* child = dynamic_cast<snd::SequenceStreamInstance*>(i->child);
    ASSERT_NE(child, nullptr);
    child->ServiceStream();
    i->RequestState(snd::kStopRequest);
    i->ApplyRequest();
    EXPECT_EQ(child->playState, snd::kStopped) << "a cutting stop";
    EXPECT_EQ(child->inCommitList, 0);
    i->Release();
}

// Through the output: bars of the clock's period, each started with a
// clock buffer, follow each other without a gap in the table's order with
// the beat loop played twice; the instance ends after the last bar. The
// DirectSound output has no clock: its first entry's voice plays the bars
// one after the other from its segment lists, the same.
TEST_F(BeatSequences, TheBarsSoundInOrderWithoutGapsAndTheInstanceEndsOnBothOutputs) {
    const std::vector<uint32_t> keys = {kFirstBar, kFirstBar + 1, kFirstBar + 2};
    for (const int32_t selector : {1, 0}) {
        const std::string name = selector ? "XAudio2" : "DirectSound";
        snd::SoundSystem* s = System(selector);
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats(keys, {0, 1, 2}, 0, 1, 1, 1));
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << name;
        ASSERT_NE(i->child, nullptr) << name;
        std::vector<float> mix;
        for (int step = 0; step < 16 && s->InList(i); ++step) {
            const std::vector<float> out = Play(s, 48000);
            mix.insert(mix.end(), out.begin(), out.end());
        }
        EXPECT_FALSE(s->InList(i)) << name << ": it ends";
        const std::vector<BarRun> runs = BarRuns(mix);
        std::vector<int32_t> bars;
        for (const BarRun& r : runs) bars.push_back(r.bar);
        // Bar 0, bar 1 twice as one run (the beat loop), bar 2.
        ASSERT_EQ(bars, (std::vector<int32_t>{0, 1, 2})) << name;
        const size_t lengths[3] = {kBarFrames, 2 * kBarFrames, kBarFrames};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(double(runs[k].last + kWindow - runs[k].first), double(lengths[k]), 2.0 * kWindow)
                << name << " bar " << k;
            if (k > 0) {
                EXPECT_LE(runs[k].first, runs[k - 1].last + 2 * kWindow) << name << ": no gap before bar " << k;
            }
        }
        d.reset();
        CloseSystem();
    }
}

// On the DirectSound output a finishing stop that ends after the current
// bar (0x100 with 0x08) leaves the bar being read as the last one heard;
// one that goes on by the table (0x100 with the outro) plays the bar
// queued behind it, then jumps past the beat loop to the end of the
// table; a cutting stop ends it at once.
TEST_F(BeatSequences, ADirectSoundStopEndsTheBarsWhereItsFlagsSay) {
    const std::vector<uint32_t> keys = {kFirstBar, kFirstBar + 1, kFirstBar + 2};
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<int32_t> bars;
    } cases[] = {
        {"0x100 with 0x08: after the bar playing", 0x108, {0}},
        {"0x100 with the outro: the queued bar, then the table's end", 0x140, {0, 1, 2}},
        {"a cutting stop", 0x08, {0}},
    };
    for (const Case& c : cases) {
        snd::SoundSystem* s = System(0);
        // An endless beat loop on row 1: only the stop ends it.
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats(keys, {0, 1, 2}, c.flags, 1, 1, -1));
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << c.name;
        std::vector<float> mix = Play(s, 24000);  // half way through bar 0
        i->RequestState(snd::kStopRequest);
        i->ApplyRequest();
        for (int step = 0; step < 16 && s->InList(i); ++step) {
            const std::vector<float> out = Play(s, 48000);
            mix.insert(mix.end(), out.begin(), out.end());
        }
        EXPECT_FALSE(s->InList(i)) << c.name << ": it ends";
        std::vector<int32_t> bars;
        for (size_t at = 0; (at + kWindow) * 2 <= mix.size(); at += kWindow) {
            const int32_t bar = sndtest::WindowTone(mix, at, kWindow, kBarTones, 3);
            if (bar >= 0 && (bars.empty() || bars.back() != bar)) bars.push_back(bar);
        }
        EXPECT_EQ(bars, c.bars) << c.name;
        d.reset();
        CloseSystem();
        if (HasFailure()) return;
    }
}

// Frames that stall (the mix runs on, the frames' updates do not) leave
// the DirectSound bars in order: a stall of a few bars leaves no gap, the
// reader having seconds of bars queued behind the one it reads; a longer
// one leaves it waiting for the next bar (a gap), never playing a bar it
// played already.
TEST_F(BeatSequences, StalledFramesNeverMakeTheDirectSoundBarsRepeatOrAShortStallAGap) {
    const std::vector<uint32_t> keys = {kFirstBar, kFirstBar + 1, kFirstBar + 2};
    struct Case {
        const char* name;
        uint32_t stall;
        int32_t loops;  // bar 1 played loops + 1 times
        bool gapless;
    } cases[] = {
        {"three bars and a half", kBarFrames * 7 / 2, 1, true},
        {"twelve seconds", 12 * 48000, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snd::SoundSystem* s = System(0);
        auto d = sndtest::MakeDescriptor(kDescriptor, Beats(keys, {0, 1, 2}, 0, 1, 1, c.loops));
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr);
        std::vector<float> mix = Play(s, 24000);
        audio::Mixer::Get().Pump(c.stall);
        const std::vector<float> stalled = audio::Mixer::Get().TakeCaptured();
        mix.insert(mix.end(), stalled.begin(), stalled.end());
        for (int step = 0; step < 16 && s->InList(i); ++step) {
            const std::vector<float> out = Play(s, 48000);
            mix.insert(mix.end(), out.begin(), out.end());
        }
        EXPECT_FALSE(s->InList(i)) << "it ends";
        const std::vector<BarRun> runs = BarRuns(mix);
        std::vector<int32_t> bars;
        for (const BarRun& r : runs)
            if (bars.empty() || bars.back() != r.bar) bars.push_back(r.bar);
        EXPECT_EQ(bars, (std::vector<int32_t>{0, 1, 2}));
        if (c.gapless && runs.size() == 3) {
            for (size_t k = 1; k < 3; ++k)
                EXPECT_LE(runs[k].first, runs[k - 1].last + 2 * kWindow) << "no gap before bar " << k;
        } else if (c.gapless) {
            ADD_FAILURE() << runs.size() << " runs: a gap within a bar";
        }
        d.reset();
        CloseSystem();
    }
}

// The marked switch variable is the stream mode: set during a sequence,
// the clock's next fill takes its size (mode 0 95616 samples, 1 79488,
// another keeps the size) and the beats after it play that variant of
// their rows (a variant a row lacks plays the first), back to back.
TEST_F(BeatSequences, TheStreamModeSwitchedDuringASequenceSizesTheClockAndPicksTheVariant) {
    struct Case {
        const char* name;
        int32_t switchAtStep;  // -1: never
        uint8_t value;
        uint32_t clockSize;       // the clock's fill after the sequence
        bool laterBarsOfMode1;
    } cases[] = {
        {"mode 0 throughout", -1, 0, 95616, false},
        {"to mode 1 in the second bar", 3, 1, 79488, true},
        {"to mode 2: the size kept, the rows' first variant", 3, 2, 95616, false},
    };
    for (const Case& c : cases) {
        snd::SoundSystem* s = System(1);
        snd::SoundSettings r;
        r.switchVariablesKey = kSwitches;
        s->ApplyProjectSettings(r);
        ASSERT_TRUE(s->switchTable && s->switchTable->HasVariable(kModeSwitch)) << c.name;
        s->switchTable->SetValue(nullptr, kModeSwitch, 0);
        // Four rows, each {mode 0's bar, mode 1's bar}.
        sd::DescriptorLayout l = Beats({kModeBar, kModeBar + 1}, {}, 0, 0, 0, 0);
        l.beats.assign(4, {kModeBar, kModeBar + 1});
        auto d = sndtest::MakeDescriptor(kDescriptor, l);
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << c.name;
        std::vector<float> mix;
        for (int step = 0; step < 16 && s->InList(i); ++step) {
            if (step == c.switchAtStep) s->switchTable->SetValue(nullptr, kModeSwitch, c.value);
            const std::vector<float> out = Play(s, 48000);
            mix.insert(mix.end(), out.begin(), out.end());
        }
        EXPECT_FALSE(s->InList(i)) << c.name << ": it ends";
        const snd::StreamPlayer* p = snd::SND_GetStreamPlayer();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->BufferSize(), c.clockSize) << c.name;
        // Frames heard of each mode's bar, and no gap once the first began.
        size_t heard[2] = {}, last = 0, gaps = 0;
        int32_t previous = -2;
        std::vector<int32_t> order;
        for (size_t at = 0; (at + kWindow) * 2 <= mix.size(); at += kWindow) {
            const int32_t bar = sndtest::WindowTone(mix, at, kWindow, kModeTones, 2);
            if (bar < 0) continue;
            if (heard[0] + heard[1] != 0 && at > last + 2 * kWindow) ++gaps;
            last = at;
            heard[bar] += kWindow;
            if (bar != previous) order.push_back(bar);
            previous = bar;
        }
        EXPECT_EQ(gaps, 0u) << c.name;
        if (c.laterBarsOfMode1) {
            ASSERT_EQ(order, (std::vector<int32_t>{0, 1})) << c.name;
            // Whole bars of each: the switch came during bar 1, which the
            // clock had already queued bar 2 behind.
            const double bars0 = double(heard[0]) / kModeBarFrames[0], bars1 = double(heard[1]) / kModeBarFrames[1];
            EXPECT_NEAR(bars0 + bars1, 4.0, 0.1) << c.name;
            EXPECT_NEAR(bars1, std::round(bars1), 0.05) << c.name;
            EXPECT_GE(bars1, 1.0) << c.name;
        } else {
            EXPECT_EQ(order, (std::vector<int32_t>{0})) << c.name;
            EXPECT_NEAR(double(heard[0]), 4.0 * kModeBarFrames[0], 2.0 * kWindow) << c.name;
        }
        d.reset();
        CloseSystem();
        if (HasFailure()) return;
    }
}

}  // namespace
