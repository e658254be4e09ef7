// An instance's cue markers: which cues of its file the play position
// passed since the last frame, over a file whose cue and label chunks are
// built byte by byte, and the queries by label and number over them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

// An instance whose play position and file the test sets.
class PlacedInstance : public snd::SoundInstance {
public:
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return at; }
    const snd::SoundFile* GetFormat() const override { return file; }
    uint32_t QueryActivity() const override { return 1; }
    uint32_t QueryPlaying() const override { return 1; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    bool Bind(snd::SoundSystem&, snd::SoundData&) override { return true; }
    int64_t at = 0;
    const snd::SoundFile* file = nullptr;
};

void Read(const wav::Bytes& bytes, snd::SoundFile& f) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s);
    ASSERT_TRUE(snd::WaveFile::ReadHeader(f, r));
}

int32_t Word(const char* label) {
    snd::CuePoint c;
    for (int i = 0; i < 4 && label[i]; ++i) c.label[i] = label[i];
    return int32_t(snd::SND_LabelWord(c));
}

// The labels and numbers of the cues the last scan collected, in order.
std::string Crossed(const snd::SoundInstance& i) {
    std::string s;
    for (const auto& m : i.markerCrossed) {
        for (int k = 0; k < 4; ++k)
            if (char c = char(m.label >> (8 * k))) s += c;
        s += std::to_string(m.number) + " ";
    }
    return s;
}

// Cues stored out of position order, so that the scan must walk the
// file's order table.
wav::Bytes MarkedFile() {
    return wav::MarkedPcmFile(std::vector<int16_t>(1000, 0), 1, 48000,
                              {{900, "beat3"}, {100, "beat1"}, {300, "bar4"}, {200, "beat2"}});
}

TEST(InstanceMarkers, EachFrameCollectsTheCuesPassedIncludingAWrapOfTheLoop) {
    snd::SoundFile file, other;
    Read(MarkedFile(), file);
    Read(wav::MarkedPcmFile(std::vector<int16_t>(1000, 0), 1, 48000, {{120, "ping7"}}), other);
    PlacedInstance i;
    i.file = &file;
    i.EnableMarkers(0, true);
    struct Step {
        const char* what;
        int64_t position;
        const snd::SoundFile* file;
        const char* crossed;
    } steps[] = {
        {"before the first cue", 50, &file, ""},
        {"a frame past two cues", 250, &file, "beat1 beat2 "},
        {"onto a cue", 300, &file, "bar4 "},
        {"standing on it: collected again", 300, &file, "bar4 "},
        {"the loop wraps: the start, then the end", 150, &file, "beat1 bar4 beat3 "},
        {"no position", -1, &file, ""},
        {"another file starts from its beginning", 150, &other, "ping7 "},
        {"back to the first file, from its beginning", 250, &file, "beat1 beat2 "},
    };
    for (const Step& s : steps) {
        i.at = s.position;
        i.file = s.file;
        i.UpdateMarkers();
        EXPECT_EQ(Crossed(i), s.crossed) << s.what;
    }
    // Tracking off forgets the frame's cues; on again, the scan starts over.
    i.EnableMarkers(0, false);
    int32_t label = -1, number = -1;
    EXPECT_EQ(i.QueryMarkers(label, number), 0);
    i.UpdateMarkers();
    i.EnableMarkers(1, true);
    i.at = 150;
    i.UpdateMarkers();
    EXPECT_EQ(Crossed(i), "beat1 ") << "from the beginning again";
    // Either requester keeps it on.
    i.EnableMarkers(0, true);
    i.EnableMarkers(1, false);
    i.at = 250;
    i.UpdateMarkers();
    EXPECT_EQ(Crossed(i), "beat2 ");
}

TEST(InstanceMarkers, QueriesCountByLabelOrNumberAndFillTheOtherFromTheFirstMatch) {
    snd::SoundFile file;
    Read(MarkedFile(), file);
    PlacedInstance i;
    i.file = &file;
    i.at = 950;
    int32_t label = -1, number = -1;
    i.UpdateMarkers();
    EXPECT_EQ(i.QueryMarkers(label, number), 0) << "without tracking";
    i.EnableMarkers(0, true);
    i.UpdateMarkers();
    ASSERT_EQ(Crossed(i), "beat1 beat2 bar4 beat3 ");
    struct Case {
        const char* what;
        int32_t label, number;
        int32_t count, labelOut, numberOut;
    } cases[] = {
        {"both open: the first cue", -1, -1, 4, Word("beat"), 1},
        {"by label, number open", Word("beat"), -1, 3, Word("beat"), 1},
        {"by label, number given stays", Word("beat"), 7, 3, Word("beat"), 7},
        {"by a label none has", Word("bars"), -1, 0, Word("bars"), -1},
        {"by number, label open", -1, 4, 1, Word("bar"), 4},
        {"by a number none has", -1, 5, 0, -1, 5},
    };
    for (const Case& c : cases) {
        label = c.label;
        number = c.number;
        EXPECT_EQ(i.QueryMarkers(label, number), c.count) << c.what;
        EXPECT_EQ(label, c.labelOut) << c.what;
        EXPECT_EQ(number, c.numberOut) << c.what;
    }
}

// The voice kinds run the base gains again as they start or restart a
// voice: the frame's cues stay those of its first scan.
TEST(InstanceMarkers, TheScanRunsOnceAFrameWithTheGains) {
    snd::SoundFile file;
    Read(MarkedFile(), file);
    snd::SoundSystem* system = snd::SND_CreateSoundSystem(2);
    ASSERT_NE(system, nullptr);
    PlacedInstance i;
    i.file = &file;
    i.EnableMarkers(0, true);
    i.ResetFrameGains();
    i.at = 250;
    i.ComputeGains(*system);
    i.at = 260;
    i.ComputeGains(*system);
    EXPECT_EQ(Crossed(i), "beat1 beat2 ");
    i.ResetFrameGains();
    i.at = 320;
    i.ComputeGains(*system);
    EXPECT_EQ(Crossed(i), "bar4 ") << "the next frame from where the first scan stopped";
    snd::SND_DestroySoundSystem();
}

}  // namespace
