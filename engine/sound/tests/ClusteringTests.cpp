// Source clustering: the runtime's settings and reference microphone, the
// clustered sound's instance with its metric of distance and angle, where
// its sources go, how its clusters merge, and the per-member gain of a
// row's sound on every frame. The clustered sound is read from its stored
// form over the system's switch set.

#include <gtest/gtest.h>

#include <initializer_list>

#include "sound/data/SoundLists.h"
#include "sound/system/Clustering.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using namespace snd;

constexpr uint32_t kToneA = 0x0B00C001, kToneB = 0x0B00C002, kScene = 0x0B00C003, kMicro = 0x0B00C004,
                   kSwitches = 0x0B00C005, kCluster = 0x0B00C006, kSmallCluster = 0x0B00C007;
constexpr uint16_t kSwitch = 7;

struct Params {
    uint16_t maxWeight = 25, maxDistance = 400;
    uint8_t proportion = 0;
    int32_t lifetime = 0;
    float gain = 1.25f;
    bool small = false;  // the sound of 3 elements, else 8
};

class Clusters : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kToneA, "a.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.3), 1, 48000));
        Add(kToneB, "b.wav", wav::PcmFile(wav::Tone(2000, 48000, 48000, 0.3), 1, 48000));
        Add(kScene, "scene.gst", sd::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0}}, 1));
        Add(kMicro, "micro.mic", sd::MicroSetFile({{0, 0, 0, 0}}, 1));
        Add(kSwitches, "switches.swv", sd::SwitchFile({{kSwitch, 0, {4, 9}}}));
        // Row 0 (value 4): tone A at level 0, tone B from 3 members (left
        // below 2); row 1 (value 9) has no sound.
        const std::vector<sd::ClusterRowLayout> rows = {{4, {{0, 0, kToneA, 1}, {3, 2, kToneB, 1}}}, {9, {}}};
        Add(kCluster, "crowd.clu", sd::ClusterFile(kSwitch, 8, 0.001f, rows));
        Add(kSmallCluster, "few.clu", sd::ClusterFile(kSwitch, 3, 0.001f, rows));
        sndtest::OutputTest::Open();
        sndtest::UseManualPump();
    }
    // Option 0x80 makes the runtime.
    void Start(const Params& p, bool clustering = true) {
        system_ = System();
        SoundSettings s;
        s.sceneMixKey = kScene;
        s.microConfigKey = kMicro;
        s.switchVariablesKey = kSwitches;
        s.projectOptions = clustering ? 0x80 : 0;
        s.clusteringMaxWeight = p.maxWeight;
        s.clusteringMaxDistance = p.maxDistance;
        s.clusteringProportion = p.proportion;
        s.clusteringMinimumLifetime = p.lifetime;
        s.clusteringGainPerElement = p.gain;
        system_->ApplyProjectSettings(s);
        ASSERT_NE(Load(kToneA, 1), nullptr);
        ASSERT_NE(Load(kToneB, 1), nullptr);
        data_ = dynamic_cast<ClusterData*>(Load(p.small ? kSmallCluster : kCluster, 11));
        ASSERT_NE(data_, nullptr);
        ASSERT_EQ(data_->rows.size(), 2u) << "the rows of the system's switch";
        Frame();
    }
    ClusterInstance* Play() {
        auto* c = dynamic_cast<ClusterInstance*>(system_->CreatePlayingInstance(*data_, 0x2));
        EXPECT_NE(c, nullptr);
        return c;
    }
    // Plays it with the reference at the origin and a source of value 4 at
    // each place, numbered in order.
    ClusterInstance* PlayAt(std::initializer_list<mth::Vector3> places) {
        ClusterInstance* c = Play();
        if (!c) return nullptr;
        Reference({0, 0, 0});
        int32_t n = 0;
        for (const mth::Vector3& at : places) EXPECT_EQ(c->AddSource(at, 4), n++);
        return c;
    }
    // The reference microphone (0) at a place, looking along +y with +z up.
    void Reference(const mth::Vector3& at) {
        system_->clustering->referenceMicro = 0;
        system_->GetMixer()->SetMicroPosition(0, at);
        Frame();
    }
    void Frame() {
        system_->BeginFrame(1);
        system_->Update(1);
    }
    SoundSystem* system_ = nullptr;
    ClusterData* data_ = nullptr;
};

TEST_F(Clusters, TheRuntimeKeepsTheSettingsAndLimitsTheProportionOnlyAtItsMaking) {
    Params p;
    p.proportion = 150;
    Start(p);
    ASSERT_NE(system_->clustering, nullptr);
    EXPECT_FLOAT_EQ(system_->clustering->angleDistanceProportion, 1.0f);
    EXPECT_EQ(system_->clustering->referenceMicro, -1);
    system_->clustering->SetParameters(0, 25, 400, 150, 1.25f);
    EXPECT_FLOAT_EQ(system_->clustering->angleDistanceProportion, 1.5f);
}

TEST_F(Clusters, WithoutOption0x80ThereIsNoRuntimeAndTheSourcesStillCluster) {
    Start({}, false);
    EXPECT_EQ(system_->clustering, nullptr);
    ClusterInstance* c = Play();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClusterDistance({0, 0, 0}, {1, 0, 0}), -1.0f);
    EXPECT_EQ(c->AddSource({0, 0, 0}, 4), 0);
    EXPECT_EQ(c->AddSource({50, 0, 0}, 4), 1);
    Frame();
    EXPECT_EQ(c->ClusterCount(), 1u);
}

// Reference at the origin looking along +y, banking +z.
TEST_F(Clusters, TheMetricMixesDistanceAndAngleAsTheReferenceSeesThem) {
    struct Case {
        uint8_t proportion;
        uint16_t maxDistance;
        mth::Vector3 a, b;
        float metric;
    };
    const Case cases[] = {
        {0, 400, {0, 10, 0}, {1, 10, 0}, 0.975f},   // |b - a| x (1 - 10 / 400)
        {0, 400, {0, 400, 0}, {1, 400, 0}, 0.0f},   // at the camera limit distance counts for nothing
        {0, 0, {0, 10, 0}, {1, 10, 0}, 0.0f},       // without a limit neither
        {100, 400, {0, 10, 0}, {10, 10, 0}, 33.75f},  // 45 degrees, weighted by 1 - 45 / 180
        {100, 400, {10, 10, 0}, {0, 10, 0}, 45.0f},   // the second point ahead: full weight
        {100, 400, {0, 10, 0}, {0, -10, 0}, 0.0f},    // the second point behind: none
        {50, 400, {0, 10, 0}, {10, 10, 0}, 0.5f * 10 * 0.975f + 0.5f * 33.75f},
    };
    for (const Case& k : cases) {
        Params p;
        p.proportion = k.proportion;
        p.maxDistance = k.maxDistance;
        Start(p);
        ClusterInstance* c = Play();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->ClusterDistance(k.a, k.b), -1.0f) << "no reference yet";
        Reference({0, 0, 0});
        EXPECT_NEAR(c->ClusterDistance(k.a, k.b), k.metric, 1e-3f)
            << "proportion " << int(k.proportion) << ", limit " << k.maxDistance << ", b " << k.b.x << " " << k.b.y;
        CloseSystem();
    }
}

TEST_F(Clusters, ASecondSourceJoinsTheFirstsClusterOnlyBelowTheGroupingThreshold) {
    for (const uint16_t g : {2, 1}) {
        Params p;
        p.maxWeight = g;
        Start(p);
        ClusterInstance* c = Play();
        ASSERT_NE(c, nullptr);
        Reference({0, 0, 0});
        EXPECT_EQ(c->AddSource({0, 0, 0}, 4), 0);
        EXPECT_EQ(c->AddSource({1, 0, 0}, 4), 1);  // metric 1
        EXPECT_EQ(c->ClusterCount(), g > 1 ? 1u : 2u) << "threshold " << g;
        Frame();
        EXPECT_EQ(c->ClusterCount(), g > 1 ? 1u : 2u) << "threshold " << g << ", after the update";
        CloseSystem();
    }
}

TEST_F(Clusters, WithoutAReferenceEachSourceOpensAClusterAndTheUpdateMergesThemAll) {
    Params p;
    p.small = true;
    Start(p);
    ClusterInstance* c = Play();
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->AddSource({100.0f * float(i), 0, 0}, 4), i);
    EXPECT_EQ(c->AddSource({0, 0, 0}, 4), -1) << "the table is full";
    EXPECT_EQ(c->ClusterCount(), 3u);
    Frame();
    ASSERT_EQ(c->ClusterCount(), 1u);
    uint32_t members = 0;
    for (uint32_t i = 0; i < 3; ++i)
        if (const SourceCluster* k = c->Cluster(i)) members = k->MemberCount();
    EXPECT_EQ(members, 3u);
}

TEST_F(Clusters, ValuesTheSwitchDoesNotListAreRefusedAndSmallMovesChangeOnlyTheRow) {
    Start({});
    ClusterInstance* c = Play();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->AddSource({0, 0, 0}, 5), -1);
    EXPECT_EQ(c->AddSource({0, 0, 0}, 256), -1);
    ASSERT_EQ(c->AddSource({1, 2, 3}, 4), 0);
    EXPECT_EQ(c->Source(0)->row, 0u);
    c->MoveSource(0, {1.0005f, 2, 3}, 9);
    EXPECT_FLOAT_EQ(c->Source(0)->position.x, 1.0f) << "within the tolerance";
    EXPECT_EQ(c->Source(0)->row, 1u) << "value 9 is row 1";
    const SourceCluster* k = c->Cluster(c->Source(0)->cluster);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->RowMembers(1), 1u);
    EXPECT_EQ(k->RowMembers(0), 0u);
    c->MoveSource(0, {3, 2, 3}, 7);
    EXPECT_FLOAT_EQ(c->Source(0)->position.x, 1.0f) << "an unknown value moves nothing";
    c->MoveSource(0, {3, 2, 3}, 9);
    EXPECT_FLOAT_EQ(c->Source(0)->position.x, 3.0f);
    c->MoveSource(5, {0, 0, 0}, 4);  // a free record: nothing
    EXPECT_EQ(c->SourceCount(), 1u);
}

TEST_F(Clusters, ASourceThatMovesAwayLeavesItsClusterAndTheLastOneToGoDeletesIt) {
    Start({});
    ClusterInstance* c = PlayAt({{0, 10, 0}, {1, 10, 0}});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ClusterCount(), 1u);
    c->MoveSource(1, {0, 200, 0}, 4);  // metric 190 x (1 - 10 / 400) from the centre
    EXPECT_EQ(c->ClusterCount(), 2u);
    EXPECT_NE(c->Source(0)->cluster, c->Source(1)->cluster);
    c->RemoveSource(1);
    EXPECT_EQ(c->ClusterCount(), 1u) << "at once";
    EXPECT_EQ(c->Source(1)->row, ClusterElement::kFree);
    EXPECT_EQ(c->AddSource({0, 10, 0}, 4), 1) << "the freed record is taken first";
}

// A member's own sound ends (released as at its end, which tells the
// cluster): the member still counts, and removing it empties the cluster.
TEST_F(Clusters, ASourceWhoseOwnSoundEndedStillLeavesItsClusterWhenRemoved) {
    Start({});
    ClusterInstance* c = PlayAt({{0, 10, 0}, {1, 10, 0}});
    ASSERT_NE(c, nullptr);
    Frame();
    ASSERT_EQ(c->ClusterCount(), 1u);
    SoundInstance* own = c->Source(1)->instance;
    ASSERT_NE(own, nullptr) << "level 0: the source plays tone A";
    own->Release();
    Frame();
    EXPECT_EQ(c->Source(1)->instance, nullptr);
    const SourceCluster* k = c->Cluster(c->Source(0)->cluster);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->MemberCount(), 2u);
    c->RemoveSource(1);
    EXPECT_EQ(k->MemberCount(), 1u);
    EXPECT_EQ(k->RowMembers(0), 1u);
    c->RemoveSource(0);
    EXPECT_EQ(c->ClusterCount(), 0u) << "no cluster outlives its sources";
}

// Two clusters 30 apart: a metric of 27.75, above the threshold of 25.
// Only a move of the reference by more than 0.1 makes them group again.
TEST_F(Clusters, OnlyAMoveOfTheReferenceOverATenthMakesTheClustersGroupAgain) {
    Start({});
    ClusterInstance* c = PlayAt({{0, 0, 0}, {30, 0, 0}});
    ASSERT_NE(c, nullptr);
    Frame();
    ASSERT_EQ(c->ClusterCount(), 2u);
    system_->clustering->SetParameters(0, 30, 400, 0, 1.25f);
    Frame();
    EXPECT_EQ(c->ClusterCount(), 2u) << "nothing marked them";
    Reference({0.1f, 0.05f, 0.1f});
    EXPECT_EQ(c->ClusterCount(), 2u) << "a move of a tenth";
    Reference({0.2f, 0, 0});
    EXPECT_EQ(c->ClusterCount(), 1u);
}

// A row at level 1 (up threshold 3) with 5 members and 1.5 dB a member:
// its sound gets +300 on every frame, not only on frames with a change.
TEST_F(Clusters, ARowsSoundGetsItsGainPerMemberOnEveryFrame) {
    Params p;
    p.gain = 1.5f;
    Start(p);
    ClusterInstance* c = Play();
    ASSERT_NE(c, nullptr);
    Reference({0, 0, 0});
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c->AddSource({float(i), 10, 0}, 4), i);
    ASSERT_EQ(c->ClusterCount(), 1u);
    const SourceCluster* k = c->Cluster(c->Source(0)->cluster);
    ASSERT_NE(k, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        ASSERT_EQ(k->RowLevel(0), 1u);
        SoundInstance* row = k->RowInstance(0);
        ASSERT_NE(row, nullptr) << "frame " << frame;
        EXPECT_EQ(static_cast<SoundData*>(row->data)->key, kToneB);
        EXPECT_EQ(row->frameGain, 300) << "frame " << frame;
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c->Source(i)->instance, nullptr) << "level 1: the members are silent";
    }
}

// One stopped sound leaves the runtime a tick; the other's stop request
// is taken by the system's own pass in that tick: it falls silent and,
// kept by its creation flags, stays.
TEST_F(Clusters, AStoppedClusteredSoundGoesOneATickAndBothFallSilent) {
    Start({});
    ClusterInstance* a = Play();
    ClusterInstance* b = Play();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->AddSource({0, 0, 0}, 4), 0);
    ASSERT_EQ(b->AddSource({0, 0, 0}, 4), 0);
    Frame();
    ASSERT_NE(a->Source(0)->instance, nullptr) << "level 0: the source plays tone A";
    ASSERT_NE(b->Source(0)->instance, nullptr);
    EXPECT_EQ(system_->MainCount(), 4u);
    EXPECT_EQ(system_->clustering->clusterCount, 2);
    a->RequestState(kStopRequest);
    b->RequestState(kStopRequest);
    Frame();
    EXPECT_EQ(system_->clustering->clusterCount, 1) << "one a tick";
    EXPECT_EQ(b->playState, kStopped);
    EXPECT_EQ(b->ClusterCount(), 0u);
    EXPECT_EQ(b->Source(0)->instance, nullptr);
    Frame();
    EXPECT_EQ(system_->MainCount(), 1u) << "the first and both tones are gone";
    EXPECT_TRUE(system_->InList(b));
    EXPECT_EQ(b->SourceCount(), 1u) << "the stop keeps the sources";
}

}  // namespace
