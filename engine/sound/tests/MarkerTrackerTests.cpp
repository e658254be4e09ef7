// The marker tracker: tempo cues of the files the music reads, and the
// musical position it publishes for a reader without a lock.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sound/system/MarkerTracker.h"
#include "sound/system/SoundFile.h"

namespace {

struct Cue {
    uint32_t id, position;
    const char label[5];
};

// A mono file of `frames` samples with the cues, in position order.
std::unique_ptr<snd::SoundFile> FileWith(const std::vector<Cue>& cues, uint32_t frames) {
    auto f = std::make_unique<snd::SoundFile>();
    f->channels = 1;
    f->samplesPerSec = 48000;
    f->length = frames * 2;
    for (const Cue& c : cues) {
        snd::CuePoint p;
        p.name = c.id;
        p.position = c.position;
        std::copy(c.label, c.label + 4, p.label);
        f->cueOrder.push_back(uint16_t(f->cues.size()));
        f->cues.push_back(p);
    }
    return f;
}

TEST(MarkerTracker, SnapshotsKeepTheTempoCuesWithTheirLengthsAndValues) {
    using Marker = snd::MarkerTracker::Marker;
    struct Case {
        const char* name;
        std::vector<Cue> cues;
        std::vector<Marker> markers;
    } cases[] = {
        // "tm" cues; the label's second half is the number, less 96.
        {"two tempo cues", {{7, 0, "tm\x64\x00"}, {8, 30000, "tm\x00\x00"}}, {{0, 30000, 7, 4}, {30000, 18000, 8, 0}}},
        {"other kinds and identifier 0 are passed over",
         {{7, 0, "tm\x61\x00"}, {9, 10000, "xx\x61\x00"}, {0, 20000, "tm\x61\x00"}},
         {{0, 48000, 7, 1}}},
        {"the only cue within the last 1000 samples", {{7, 47500, "tm\x61\x00"}}, {}},
    };
    snd::MarkerTracker t;
    int source = 0;
    for (const Case& c : cases) {
        auto f = FileWith(c.cues, 48000);
        t.Record(&source, *f);
        const snd::MarkerTracker::Snapshot s = t.Latest();
        EXPECT_EQ(s.file, f.get()) << c.name;
        EXPECT_EQ(s.sampleCount, 48000u) << c.name;
        ASSERT_EQ(s.markerCount, c.markers.size()) << c.name;
        for (size_t m = 0; m < c.markers.size(); ++m) {
            EXPECT_EQ(s.markers[m].start, c.markers[m].start) << c.name << " " << m;
            EXPECT_EQ(s.markers[m].length, c.markers[m].length) << c.name << " " << m;
            EXPECT_EQ(s.markers[m].identifier, c.markers[m].identifier) << c.name << " " << m;
            EXPECT_EQ(s.markers[m].value, c.markers[m].value) << c.name << " " << m;
        }
        t.Forget(&source, f.get());
        EXPECT_EQ(t.Latest().file, nullptr) << c.name;
    }
    // The same source and file twice in a row: one snapshot.
    auto f = FileWith({{7, 0, "tm\x61\x00"}}, 48000);
    t.Record(&source, *f);
    t.Record(&source, *f);
    EXPECT_EQ(t.Latest(1).file, nullptr) << "the record before is the forgotten one";
    EXPECT_EQ(t.Latest(0).file, f.get());
}

TEST(MarkerTracker, PositionsPublishBeatsAndTicksAndCountWraps) {
    snd::MarkerTracker t;
    t.ReportPosition(4800, 9600);
    EXPECT_EQ(t.ReadPosition(), (snd::MarkerTracker::Position{4, 1, 9600, 0, 0, 2, 48}));
    t.ReportPosition(4800, 9600);
    EXPECT_EQ(t.ReadPosition()[4], 0u) << "the same position again changes nothing";
    t.ReportPosition(2400, 9600);
    EXPECT_EQ(t.ReadPosition(), (snd::MarkerTracker::Position{4, 1, 9600, 0, 1, 1, 24})) << "one wrap";
    // A period below 96 has no ticks: nothing is published.
    t.ReportPosition(10, 40);
    EXPECT_EQ(t.ReadPosition()[2], 9600u);
    t.Clear();
    EXPECT_EQ(t.ReadPosition(), (snd::MarkerTracker::Position{}));
}

// One writer publishing as fast as it can while a reader copies: every
// record read is one the writer made whole (its tick is 24 times its beat).
TEST(MarkerTracker, AReaderWithoutALockReadsWholeRecords) {
    snd::MarkerTracker t;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 1; i < 200000; ++i) t.ReportPosition(i * 96, 96 * 4096);
        done = true;
    });
    uint32_t torn = 0;
    while (!done) {
        const snd::MarkerTracker::Position p = t.ReadPosition();
        if (p[0] != 0 && (p[2] != 96u * 4096u || p[6] / 24 != p[5])) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(t.ReadPosition()[5], 199999u / 1024u) << "the last record stands";
}

}  // namespace
