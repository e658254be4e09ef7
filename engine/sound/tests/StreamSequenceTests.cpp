// The streamed sequences: one streamed child plays every entry from its
// segment lists, on both outputs, and a stop moves on through the sections
// its flags allow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Random.h"
#include "sound/data/voices/VoiceDSStream.h"
#include "sound/data/voices/XA2StreamVoice.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/SoundFile.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

constexpr uint32_t kFirstFile = 0x0E001290;
constexpr uint32_t kDescriptor = 0x0E00129A;
constexpr uint32_t kEntryFrames = 12000;  // 0.25 s: more than one buffer of either output
constexpr uint32_t kWindow = 1200;
constexpr double kTones[3] = {1000.0, 1500.0, 2000.0};

class StreamSequences : public sndtest::OutputTest {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 3; ++i)
            Add(kFirstFile + i, "entry.wav", wav::PcmFile(wav::Tone(kTones[i], 48000, kEntryFrames, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
        MTH_RandTableIndex = 0;
    }
    // One step of the sound system's frame and of the mix; the DirectSound
    // stream is refilled here as its timer would, whatever the timer did.
    std::vector<float> Step(snd::SoundSystem* s, snd::DescriptorInstance* i) {
        if (auto* ds = dynamic_cast<snd::SoundSystemDS*>(s); ds && s->InList(i))
            if (auto* v = dynamic_cast<snd::VoiceDSStream*>(i->child); v && s->InList(v)) {
                std::scoped_lock l(ds->StreamLists().Lock(2));
                v->FillStream();
            }
        return Play(s, 480);
    }
    // The entries heard, in order: runs of windows at one entry's tone,
    // each as many entries as its length holds.
    static std::vector<int32_t> Heard(const std::vector<float>& mix) {
        std::vector<int32_t> entries;
        int32_t run = -1;
        size_t runWindows = 0;
        auto close = [&] {
            if (run < 0) return;
            const size_t n = std::max<size_t>(1, size_t(std::lround(double(runWindows) * kWindow / kEntryFrames)));
            entries.insert(entries.end(), n, run);
        };
        for (size_t at = 0; (at + kWindow) * 2 <= mix.size(); at += kWindow) {
            const int32_t tone = sndtest::WindowTone(mix, at, kWindow, kTones, 3);
            if (tone == -1) continue;  // a window across two entries
            if (tone != run) {
                close();
                run = tone;
                runWindows = 0;
            }
            if (tone >= 0) ++runWindows;
        }
        close();
        return entries;
    }
    // The silent stretches (frames) between the first and the last sound
    // of the mix; a sine's zero crossings are never this long.
    static std::vector<size_t> Gaps(const std::vector<float>& mix) {
        const size_t frames = mix.size() / 2;
        auto quiet = [&](size_t i) { return std::fabs(mix[2 * i]) < 1e-4f && std::fabs(mix[2 * i + 1]) < 1e-4f; };
        size_t first = 0, last = frames;
        while (first < frames && quiet(first)) ++first;
        while (last > first && quiet(last - 1)) --last;
        std::vector<size_t> gaps;
        size_t run = 0;
        for (size_t i = first; i <= last; ++i) {
            if (i < last && quiet(i)) {
                ++run;
                continue;
            }
            if (run >= 32) gaps.push_back(run);
            run = 0;
        }
        return gaps;
    }
};

// Without the lists' reader the XAudio2 child plays its first entry's file
// alone, and the DirectSound child plays the ring it primed from that file
// before the lists were set. Resident entries get a resident child, which
// plays the lists the same way.
TEST_F(StreamSequences, TheStreamedChildPlaysTheListsEntriesInOrderOnBothOutputs) {
    constexpr int32_t kAtEnd = -1;
    struct Case {
        const char* name;
        uint32_t mode;
        int32_t begin, end, loops;
        uint32_t flags;
        int32_t stopAfterSteps;  // -1: never
        std::vector<int32_t> head;  // the entries heard first
        int32_t last;               // the last entry heard (kAtEnd: as head ends)
    } cases[] = {
        {"2: every file once", 2, -1, -1, 0, 0, -1, {0, 1, 2}, kAtEnd},
        {"2: the loop region L + 1 times", 2, 1, 1, 2, 0, -1, {0, 1, 1, 1, 2}, kAtEnd},
        {"3: each file once by weight", 3, -1, -1, 0, 0x4, -1, {1, 2, 0}, kAtEnd},
        {"2: endless, a finishing stop with the outro", 2, 1, 1, -1, 0x140, 150, {0, 1, 1, 1, 1}, 2},
        {"2: endless, a cutting stop that restarts with the outro", 2, 1, 1, -1, 0x48, 150, {0, 1, 1, 1, 1}, 2},
        {"2: endless, a cutting stop without flags", 2, 1, 1, -1, 0, 150, {0, 1, 1, 1, 1}, 1},
        {"3: endless, a finishing stop with the outro", 3, 1, 1, -1, 0x140, 150, {0, 1, 1, 1, 1}, 2},
    };
    for (const int32_t selector : {1, 0})
    for (const uint32_t kind : {2u, 1u}) {
        for (const Case& c : cases) {
            const std::string name = std::string(selector ? "XAudio2 " : "DirectSound ") +
                                     (kind == 2 ? "streamed " : "resident ") + c.name;
            snd::SoundSystem* s = System(selector);
            sd::DescriptorLayout l = sndtest::LoopLayout(c.mode, c.flags, c.begin, c.end, c.loops);
            for (uint32_t k = 0; k < 3; ++k) l.files.push_back({kFirstFile + k, kind});
            auto d = sndtest::MakeDescriptor(kDescriptor, l);
            MTH_RandTableIndex = 0;
            auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
            ASSERT_NE(i, nullptr) << name;
            ASSERT_NE(i->child, nullptr) << name;
            EXPECT_TRUE(i->child->segmentsStarted) << name;
            std::vector<float> mix;
            int32_t step = 0;
            for (; step < 600 && s->InList(i); ++step) {
                if (step == c.stopAfterSteps) {
                    i->RequestState(snd::kStopRequest);
                    i->ApplyRequest();
                }
                const std::vector<float> out = Step(s, i);
                mix.insert(mix.end(), out.begin(), out.end());
            }
            EXPECT_FALSE(s->InList(i)) << name << ": it ends";
            const std::vector<int32_t> heard = Heard(mix);
            ASSERT_GE(heard.size(), c.head.size()) << name;
            EXPECT_EQ(std::vector<int32_t>(heard.begin(), heard.begin() + std::ptrdiff_t(c.head.size())), c.head) << name;
            if (c.last == kAtEnd) {
                EXPECT_EQ(heard.size(), c.head.size()) << name;
            } else {
                EXPECT_EQ(heard.back(), c.last) << name;
                // Between the head and the end only the loop region sounds.
                for (size_t k = c.head.size(); k + 1 < heard.size(); ++k) EXPECT_EQ(heard[k], 1) << name << " at " << k;
            }
            if (HasFailure()) {
                std::string h;
                for (int32_t e : heard) h += std::to_string(e) + " ";
                ADD_FAILURE() << name << " heard: " << h;
            }
            d.reset();
            CloseSystem();
            if (HasFailure()) return;
        }
    }
}

// A blank entry, or an entry's delay, is a gap record of the list: the
// child leaves that much silence between the tones around it.
TEST_F(StreamSequences, AGapRecordIsHeardAsItsLengthOfSilenceBetweenTwoTonesOnBothOutputs) {
    struct Case {
        const char* name;
        std::vector<sd::FileEntry> files;
        size_t gapFrames;
    } cases[] = {
        {"a blank entry between them", {{kFirstFile, 2}, {0, 1, 0.1f}, {kFirstFile + 1, 2}}, 4800},
        {"a delay on the second", {{kFirstFile, 2}, {kFirstFile + 1, 2, 0.0f, 100.0f, 0.1f}}, 4800},
        // More than two buffers of either output.
        {"a long blank entry", {{kFirstFile, 2}, {0, 1, 0.5f}, {kFirstFile + 1, 2}}, 24000},
    };
    for (const int32_t selector : {1, 0})
    for (const uint32_t kind : {2u, 1u}) {
        for (const Case& c : cases) {
            const std::string name = std::string(selector ? "XAudio2, " : "DirectSound, ") +
                                     (kind == 2 ? "streamed, " : "resident, ") + c.name;
            snd::SoundSystem* s = System(selector);
            sd::DescriptorLayout l = sndtest::LoopLayout(2, 0, -1, -1, 0);
            l.files = c.files;
            for (sd::FileEntry& f : l.files)
                if (f.key) f.kind = kind;
            auto d = sndtest::MakeDescriptor(kDescriptor, l);
            auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
            ASSERT_NE(i, nullptr) << name;
            ASSERT_NE(i->child, nullptr) << name;
            std::vector<float> mix;
            for (int32_t step = 0; step < 600 && s->InList(i); ++step) {
                const std::vector<float> out = Step(s, i);
                mix.insert(mix.end(), out.begin(), out.end());
            }
            EXPECT_FALSE(s->InList(i)) << name << ": it ends";
            EXPECT_EQ(Heard(mix), (std::vector<int32_t>{0, 1})) << name;
            const std::vector<size_t> gaps = Gaps(mix);
            ASSERT_EQ(gaps.size(), 1u) << name;
            EXPECT_NEAR(double(gaps[0]), double(c.gapFrames), 48.0) << name;
            d.reset();
            CloseSystem();
            if (HasFailure()) return;
        }
    }
}

}  // namespace

namespace {

// The child's format follows the entry being heard, not its first entry's.
TEST_F(StreamSequences, TheChildsFormatIsTheFileOfTheEntryPlayingOnBothOutputs) {
    for (const int32_t selector : {1, 0})
    for (const uint32_t kind : {2u, 1u}) {
        const std::string name = std::string(selector ? "XAudio2, " : "DirectSound, ") + (kind == 2 ? "streamed" : "resident");
        snd::SoundSystem* s = System(selector);
        sd::DescriptorLayout l = sndtest::LoopLayout(2, 0, -1, -1, 0);
        for (uint32_t k = 0; k < 3; ++k) l.files.push_back({kFirstFile + k, kind});
        auto d = sndtest::MakeDescriptor(kDescriptor, l);
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << name;
        // Each step's format against the tone its mix carries, where one tone fills it.
        std::vector<uint32_t> formats;
        size_t agreeing = 0, judged = 0;
        for (int32_t step = 0; step < 600 && s->InList(i); ++step) {
            const std::vector<float> out = Step(s, i);
            if (!s->InList(i) || !i->child) break;
            const snd::SoundFile* f = i->child->GetFormat();
            if (!f) continue;
            if (formats.empty() || formats.back() != f->key) formats.push_back(f->key);
            const int32_t tone = sndtest::WindowTone(out, 0, 480, kTones, 3);
            if (tone < 0) continue;
            ++judged;
            if (f->key == kFirstFile + uint32_t(tone)) ++agreeing;
        }
        EXPECT_EQ(formats, (std::vector<uint32_t>{kFirstFile, kFirstFile + 1, kFirstFile + 2})) << name;
        // A step's mix runs ahead of the frame that asks by up to a buffer.
        EXPECT_GE(agreeing * 10, judged * 8) << name << ": " << agreeing << " of " << judged;
        d.reset();
        CloseSystem();
        if (HasFailure()) return;
    }
}

}  // namespace
