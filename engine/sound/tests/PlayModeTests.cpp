/*
 * Plays sound descriptors in modes 5 and 6 over short tones and compares the entries that start,
 * their order and the reaction to a stop with tables of expected results. The fixture registers
 * the tones and fixes the random table; a helper then mixes one pass at a time, watches the
 * instance's child to log each start, and requests the stop at a chosen start. One test checks
 * order, stopping and total length, the other the duration reported before anything is mixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/Random.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

constexpr uint32_t kFirstFile = 0x0E001160;
constexpr uint32_t kDescriptor = 0x0E001170;
constexpr uint32_t kEntryFrames = 1440;  // 30 ms: three mixing passes
constexpr uint32_t kFiles = 5;

// Descriptors over five 30 ms tones, entry i at 500 (i + 1) Hz.
class PlayModes : public sndtest::OutputTest {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < kFiles; ++i)
            Add(kFirstFile + i, "entry.wav",
                wav::PcmFile(wav::Tone(500.0 * (i + 1), 48000, kEntryFrames, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
        // A constant 0.5 makes the mode 6 picks predictable. The expected lists match taking the
        // entry at index floor(0.5 * n) of the n still open: of three files that is 1, then 2 out
        // of {0, 2}, then 0.
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
        MTH_RandTableIndex = 0;
    }
    std::unique_ptr<snd::SoundDescriptor> Make(sd::DescriptorLayout l, uint32_t files) {
        // The layout is a by-value copy, so adding files leaves the caller's layout unchanged.
        for (uint32_t i = 0; i < files; ++i) l.files.push_back({kFirstFile + i, 1});
        return sndtest::MakeDescriptor(kDescriptor, l);
    }
    struct Run {
        std::vector<int32_t> entries;  // in the order they started
        // Stays -1 when no stop was requested.
        int passesAfterStop = -1;
        std::vector<float> mix;
    };
    // Plays until the instance is released, stopping it once `stopAfter`
    // entries have started.
    Run PlayThrough(snd::SoundSystem* s, snd::DescriptorInstance* i, size_t stopAfter) {
        Run r;
        const snd::SoundInstance* last = nullptr;
        int sinceStop = -1;
        // A start is recognised by a new child pointer, not a new entry number, so an entry that
        // follows itself, as in {0, 2, 2, 3}, is logged twice. The pointer is only compared, never
        // dereferenced.
        auto note = [&] {
            if (i->child && i->child != last && i->currentEntry >= 0) r.entries.push_back(i->currentEntry);
            last = i->child;
        };
        note();
        // The cap of 200 passes ends the loop if an endless descriptor fails to stop; the longest
        // list, nine entries of three passes, needs about 27. Membership is checked again before
        // each later access to the instance, since a stop or a pass can end it.
        for (int pass = 0; pass < 200 && s->InList(i); ++pass) {
            // At most one start is logged between two checks, so equality cannot skip the target.
            // A limit of 1000 is out of reach within 200 passes and means no stop.
            if (sinceStop < 0 && r.entries.size() == stopAfter) {
                i->RequestState(snd::kStopRequest);
                i->ApplyRequest();
                sinceStop = 0;
                if (!s->InList(i)) break;
                note();
            }
            const std::vector<float> out = Play(s, 480);
            r.mix.insert(r.mix.end(), out.begin(), out.end());
            if (sinceStop >= 0) ++sinceStop;
            if (s->InList(i)) note();
        }
        r.passesAfterStop = sinceStop;
        return r;
    }
};

TEST_F(PlayModes, LoopRegionModesPlayTheirSectionsAndStopByTheirFlags) {
    snd::SoundSystem* s = System();
    constexpr size_t kNever = 1000;
    struct Case {
        const char* name;
        uint32_t mode, files;
        int32_t begin, end, loops;
        uint32_t flags;
        size_t stopAfter;
        // Includes entries started after the stop. With 0x140 the stop comes at the fourth start,
        // the second 1: that entry finishes, 2 is skipped, and 3 and 4 follow. With 0x120 the pass
        // is completed by 2 and no outro follows.
        std::vector<int32_t> entries;
        bool cuts;  // the stop ends the play at once
    } cases[] = {
        {"5: intro once, the loop region L + 1 times, the outro", 5, 5, 1, 2, 2, 0, kNever, {0, 1, 2, 1, 2, 1, 2, 3, 4}, false},
        {"5: no loop region plays every file once", 5, 5, -1, -1, 0, 0, kNever, {0, 1, 2, 3, 4}, false},
        {"5: endless, a finishing stop with the outro flag", 5, 5, 1, 2, -1, 0x140, 4, {0, 1, 2, 1, 3, 4}, false},
        {"5: endless, a finishing stop with 0x20 ends the pass", 5, 5, 1, 2, -1, 0x120, 4, {0, 1, 2, 1, 2}, false},
        {"5: a cutting stop in the intro without flags", 5, 5, 2, 3, -1, 0, 1, {0}, true},
        {"5: a cutting stop with 0x10 goes on with the intro", 5, 5, 2, 3, -1, 0x10, 1, {0, 1}, false},
        {"6: no loop region, each file once", 6, 3, -1, -1, 0, 0x4, kNever, {1, 2, 0}, false},
        {"6: one intro pick, L loop picks, one outro pick", 6, 4, 1, 2, 2, 0, kNever, {0, 2, 2, 3}, false},
        {"6: a stop in the intro with 0x20 and 0x40", 6, 5, 2, 3, -1, 0x160, 1, {1, 3, 4}, false},
        {"6: a cutting stop in the intro without flags", 6, 5, 2, 3, -1, 0, 1, {1}, true},
        {"6: a finishing stop without flags ends with the entry", 6, 5, 2, 3, -1, 0x100, 1, {1}, false},
        // An emptied loop region refills without the entry just played.
        {"6: endless, each once: no entry twice in a row", 6, 3, 1, 2, -1, 0x4, 5, {0, 2, 1, 2, 1}, true},
    };
    for (const Case& c : cases) {
        auto d = Make(sndtest::LoopLayout(c.mode, c.flags, c.begin, c.end, c.loops), c.files);
        MTH_RandTableIndex = 0;
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr) << c.name;
        EXPECT_EQ(i->looping != 0, c.loops == -1) << c.name;
        const Run r = PlayThrough(s, i, c.stopAfter);
        EXPECT_EQ(r.entries, c.entries) << c.name;
        EXPECT_EQ(s->InstanceCount(), 0u) << c.name;
        if (c.stopAfter == kNever) {
            // One entry after the other without a gap or an overlap.
            size_t first = r.mix.size(), last = 0;
            // The mix holds two samples per frame, and the first of each pair is enough to find
            // the audible span.
            for (size_t n = 0; n < r.mix.size() / 2; ++n)
                if (std::fabs(r.mix[n * 2]) > 1e-3f) {
                    first = std::min(first, n);
                    last = n;
                }
            const double frames = double(last - first + 1);
            // Allows one 480-frame pass of deviation per entry: nine entries must span 12960
            // frames, give or take 4320.
            EXPECT_NEAR(frames, double(c.entries.size() * kEntryFrames), 480.0 * double(c.entries.size())) << c.name;
        } else if (c.cuts) {
            // Fewer than the three passes one entry takes, so the entry cannot have played out.
            EXPECT_LE(r.passesAfterStop, 2) << c.name;
        } else {
            EXPECT_GE(r.passesAfterStop, 3) << c.name;
        }
    }
}

TEST_F(PlayModes, LoopRegionDurationsCountTheSections) {
    snd::SoundSystem* s = System();
    const float entry = float(kEntryFrames) / 48000.0f;
    struct Case {
        uint32_t mode;
        int32_t loops;
        float entries;  // entry lengths counted
    } cases[] = {
        {5, 2, 1 + 3 * 1 + 3},  // the loop region L + 1 times
        {6, 2, 1 + 2 * 1 + 3},  // L times
        {5, 0, 5},
        {6, -1, -1},
    };
    for (const Case& c : cases) {
        sd::DescriptorLayout l;
        l.playMode = c.mode;
        l.loopBegin = 1;
        l.loopEnd = 2;
        l.loopCount = c.loops;
        auto d = Make(l, 5);
        auto* i = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
        ASSERT_NE(i, nullptr);
        // A negative count stands for an endless loop, whose duration is reported as -1; five
        // entries give 5 * 0.03 = 0.15 s.
        const float want = c.entries < 0 ? -1.0f : c.entries * entry;
        EXPECT_NEAR(i->GetDuration(), want, 1e-4f) << c.mode << " " << c.loops;
        // Release and one more pass come before the descriptor is destroyed at the end of the
        // iteration.
        i->Release();
        Play(s, 480);
    }
}

}  // namespace
