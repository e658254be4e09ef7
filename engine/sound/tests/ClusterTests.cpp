// One source cluster: the ladder of levels its rows climb, its centre,
// the instances it arranges (own ones at level 0, one per row above) with
// the gain per member, the hold-off after an absorption and the end of
// the instances it started.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sound/data/SoundLists.h"
#include "sound/data/SourceCluster.h"
#include "sound/system/Instance.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
using namespace snd;

// Row 0: levels with up thresholds {0, 3, 6} and down thresholds {0, 2, 5}.
void Ladder(ClusterData& c, std::array<SND_SoundData*, 3> sounds = {}) {
    c.rows.resize(2);
    c.rows[0].levels = {{0, 0, sounds[0]}, {3, 2, sounds[1]}, {6, 5, sounds[2]}};
}

std::vector<ClusterElement> Elements(uint32_t n, uint8_t row = 0) {
    std::vector<ClusterElement> e(n);
    for (uint32_t i = 0; i < n; ++i) {
        e[i].number = i;
        e[i].row = row;
        e[i].position = {float(4 * i), 0, 0};
    }
    return e;
}

TEST(SourceClusters, ARowClimbsAndFallsItsLadder) {
    ClusterData data;
    Ladder(data);
    std::vector<ClusterElement> e = Elements(7);  // outlives the cluster that points at it
    SourceCluster c;
    c.Init(nullptr, &data, 7, 10, 2, {});
    // Members added one by one: the level after each.
    const uint32_t up[] = {0, 0, 1, 1, 1, 2, 2};
    for (uint32_t i = 0; i < 7; ++i) {
        c.AddSource(e[i]);
        EXPECT_EQ(c.RowLevel(0), up[i]) << i + 1 << " members";
        EXPECT_EQ(e[i].cluster, 7u);
    }
    EXPECT_EQ(c.RowMembers(0), 7u);
    // Removed again: below 5 it falls to 1, below 2 to 0.
    const uint32_t down[] = {2, 2, 1, 1, 1, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        c.RemoveSource(e[6 - i]);
        EXPECT_EQ(c.RowLevel(0), down[i]) << 6 - i << " members";
    }
    EXPECT_EQ(c.MemberCount(), 1u);
    // A row beyond the sound's rows has no levels: it stays at 0.
    c.ChangeRow(e[0], 1);
    EXPECT_EQ(c.RowMembers(0), 0u);
    EXPECT_EQ(c.RowMembers(1), 1u);
    EXPECT_EQ(c.RowLevel(1), 0u);
}

TEST(SourceClusters, TheCentreIsTheMembersMean) {
    ClusterData data;
    Ladder(data);
    std::vector<ClusterElement> e = Elements(3);
    SourceCluster c;
    c.Init(nullptr, &data, 0, 4, 2, {});
    c.AddSource(e[1]);
    EXPECT_FLOAT_EQ(c.Centre().x, 4.0f) << "one member: its place";
    c.AddSource(e[0]);
    c.RemoveSource(e[1]);
    EXPECT_FLOAT_EQ(c.Centre().x, 0.0f);
    c.AddSource(e[1]);
    c.AddSource(e[2]);
    c.RemoveSource(e[2]);  // marks and recomputes
    EXPECT_FLOAT_EQ(c.Centre().x, 2.0f) << "x = 0 and x = 4";
}

class ClusterSounds : public sndtest::OutputTest {
protected:
    static constexpr uint32_t kOwn = 0x0E001201, kCrowd = 0x0E001202;
    void SetUp() override {
        Add(kOwn, "own.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000));
        Add(kCrowd, "crowd.wav", wav::PcmFile(wav::Tone(800, 48000, 48000, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
    }
};

TEST_F(ClusterSounds, MembersPlayAloneUntilTheRowClimbsThenOneRowInstanceTakesOverLouderPerMember) {
    SoundSystem* s = System();
    SND_SoundData* own = Load(kOwn, 1);
    SND_SoundData* crowd = Load(kCrowd, 1);
    ASSERT_TRUE(own && crowd);
    ClusterData data;
    Ladder(data, {own, crowd, crowd});
    std::vector<ClusterElement> e = Elements(5);
    SourceCluster c;
    c.Init(s, &data, 0, 8, 2, ClusterSettings{0, 1.5f});
    c.AddSource(e[0]);
    c.AddSource(e[1]);
    c.Update();
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(e[i].instance, nullptr);
        EXPECT_EQ(e[i].instance->data, static_cast<SoundData*>(own));
        EXPECT_FLOAT_EQ(e[i].instance->fixedPosition.x, e[i].position.x);
    }
    EXPECT_EQ(c.RowInstance(0), nullptr);
    for (uint32_t i = 2; i < 5; ++i) c.AddSource(e[i]);
    c.Update();
    for (const ClusterElement& m : e) EXPECT_EQ(m.instance, nullptr) << "level 1: the members fall silent";
    SoundInstance* row = c.RowInstance(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->data, static_cast<SoundData*>(crowd));
    EXPECT_FLOAT_EQ(row->fixedPosition.x, 8.0f) << "the centre of 0, 4, 8, 12, 16";
    // 5 members over the level's threshold of 3, at 150 per member.
    row->frameGain = 0;
    c.Update();
    EXPECT_EQ(row->frameGain, 300);
    // Its end empties the row's slot.
    c.OnInstanceEnd(row);
    EXPECT_EQ(c.RowInstance(0), nullptr);
    s->ReleaseInstance(row);
}

TEST_F(ClusterSounds, AfterAnAbsorptionNothingIsRearrangedUntilTheHoldOffRunsOut) {
    SoundSystem* s = System();
    SND_SoundData* own = Load(kOwn, 1);
    ASSERT_TRUE(own);
    ClusterData data;
    Ladder(data, {own, nullptr, nullptr});
    std::vector<ClusterElement> e = Elements(2);
    SourceCluster a, b;
    a.Init(s, &data, 1, 8, 2, ClusterSettings{2, 1.25f});
    b.Init(s, &data, 2, 8, 2, ClusterSettings{2, 1.25f});
    b.AddSource(e[0]);
    a.Absorb(b);
    EXPECT_EQ(a.MemberCount(), 1u);
    EXPECT_EQ(b.MemberCount(), 0u);
    EXPECT_EQ(e[0].cluster, 1u);
    a.AddSource(e[1]);
    a.Update();
    a.Update();
    for (const ClusterElement& m : e) EXPECT_EQ(m.instance, nullptr) << "held off for two frames";
    a.Update();
    for (const ClusterElement& m : e) EXPECT_NE(m.instance, nullptr);
    // A member's own instance ends: the member forgets it, still counts
    // and is not started again when the cluster rearranges.
    SoundInstance* ended = e[1].instance;
    a.OnInstanceEnd(ended);
    s->ReleaseInstance(ended);
    EXPECT_EQ(a.Member(1), &e[1]);
    EXPECT_EQ(e[1].instance, nullptr);
    EXPECT_EQ(a.RowMembers(0), 2u);
    a.ChangeRow(e[0], 1);
    a.ChangeRow(e[0], 0);
    a.Update();
    EXPECT_NE(e[0].instance, nullptr);
    EXPECT_EQ(e[1].instance, nullptr) << "an ended member's sound is not started again";
    a.RemoveSource(e[1]);
    EXPECT_EQ(a.MemberCount(), 1u);
    EXPECT_EQ(a.RowMembers(0), 1u);
    a.ReleaseAll();
    EXPECT_EQ(e[0].instance, nullptr);
}

}  // namespace
