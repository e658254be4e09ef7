// Sound areas at run time: a local area binding its slots to the region
// under the listener or to a transition, cross-fading and placing the two
// sounds; global areas joining the sounds of two areas across one
// transition; the levels from curves and directions; and the occlusion
// answers with their cache.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "core/math/Curve.h"
#include "sound/data/SoundArea.h"
#include "sound/system/Instance.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "sound/system/XAudio2Output.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
using mth::Vector3;
using namespace snd;

// Flat ground in strips along x (world space), each naming a region per slot.
struct Strip {
    float x0, x1, height;
    uint16_t region0, region1;
};

struct FakeArea : SoundArea {
    bool ListenerPosition(Vector3* out) const override {
        *out = at;
        return true;
    }
    bool ListenerMatrix(mth::Matrix4*) const override { return false; }
    bool RayTest(const Vector3& from, const Vector3& dir, float length, SoundAreaHit* hit) const override {
        ++rays;
        for (const Strip& s : ground)
            if (dir.z < 0 && from.x >= s.x0 && from.x < s.x1 && from.z >= s.height && from.z - length <= s.height) {
                hit->height = s.height;
                hit->region[0] = s.region0;
                hit->region[1] = s.region1;
                return true;
            }
        return false;
    }
    bool GlobalDisabled() const override { return disabled; }
    Vector3 at{};
    std::vector<Strip> ground;
    bool disabled = false;
    mutable int rays = 0;
};

// The slab 0 <= x <= 4 between the edges x = 0 (towards A) and x = 4
// (towards B), bands of width 2 outside them.
SoundAreaTransition Portal(uint32_t flags = 0) {
    SoundAreaTransition t;
    t.type = SoundAreaTransition::kPortal;
    t.flags = flags;
    t.points = {{0, 0, 0}, {0, 10, 0}, {4, 0, 0}, {4, 10, 0}};
    t.widths = {2, 2, 2, 2};
    const float q = float(M_PI / 2);
    t.angles = {q, q, q, q};
    t.boxMin = {-30, -30, -5};
    t.boxMax = {30, 30, 5};
    return t;
}

class Areas : public sndtest::OutputTest {
protected:
    static constexpr uint32_t kOne = 0x0E001221, kTwo = 0x0E001222, kStereo = 0x0E001223;
    void SetUp() override {
        Add(kOne, "one.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000));
        Add(kTwo, "two.wav", wav::PcmFile(wav::Tone(700, 48000, 48000, 0.5), 1, 48000));
        Add(kStereo, "stereo.wav", wav::PcmFile(wav::Tone(700, 48000, 96000, 0.5), 2, 48000));
        Open();
        sndtest::UseManualPump();
        system_ = System();
        one_ = dynamic_cast<SoundData*>(Load(kOne, 1));
        two_ = dynamic_cast<SoundData*>(Load(kTwo, 1));
        stereo_ = dynamic_cast<SoundData*>(Load(kStereo, 1));
        ASSERT_TRUE(one_ && two_ && stereo_);
        SND_InitSoundAreas();
    }
    void TearDown() override {
        SND_ShutdownSoundAreas();
        sndtest::OutputTest::TearDown();
    }
    SoundSystem* system_ = nullptr;
    SoundData *one_ = nullptr, *two_ = nullptr, *stereo_ = nullptr;
};

TEST_F(Areas, ALocalAreaPlaysTheRegionUnderTheListenerAtItsPlace) {
    SoundAreaData data;
    data.hasGround = true;
    data.slots[0].targets = {{1}, {2}};
    FakeArea area, stopping;
    for (FakeArea* a : {&area, &stopping}) {
        a->data = &data;
        a->ground = {{-100, 0, 0, 1, 0}, {0, 100, 0, 2, 0}};
        a->slots[0].soundList = {nullptr, one_, two_};
    }
    stopping.flags = SoundArea::kStopWhenUnbound;

    area.at = {-5, 3, 0};
    area.LocalUpdate(*system_);
    const SoundAreaSlot& s = area.slots[0];
    EXPECT_EQ(s.bindType, SoundAreaSlot::kRegion);
    EXPECT_EQ(s.bindId, 1);
    ASSERT_NE(s.instanceA, nullptr);
    EXPECT_EQ(s.instanceA->data, one_);
    EXPECT_EQ(s.instanceB, nullptr);
    EXPECT_EQ(s.gainA, 0);
    EXPECT_FLOAT_EQ(s.instanceA->position.x, -5);
    EXPECT_FLOAT_EQ(s.instanceA->position.y, 3);
    EXPECT_FLOAT_EQ(s.instanceA->position.z, 0) << "at the listener's own height, not the raised one";
    EXPECT_EQ(area.slots[1].instanceA, nullptr) << "slot 1's region 0 has no target";

    // Into region 2: its sound replaces the first.
    SoundInstance* first = s.instanceA;
    area.at = {5, 0, 0};
    area.LocalUpdate(*system_);
    EXPECT_EQ(s.bindId, 2);
    ASSERT_NE(s.instanceA, nullptr);
    EXPECT_EQ(s.instanceA->data, two_);
    EXPECT_TRUE(first->flags & kReleaseWhenFinished);

    // Off the ground: unbound; the sound stays unless the area stops it.
    stopping.at = {5, 0, 0};
    stopping.LocalUpdate(*system_);
    ASSERT_NE(stopping.slots[0].instanceA, nullptr);
    for (FakeArea* a : {&area, &stopping}) {
        a->at = {500, 0, 0};
        a->LocalUpdate(*system_);
        EXPECT_EQ(a->slots[0].bindType, SoundAreaSlot::kUnbound);
        EXPECT_EQ(a->slots[0].bindId, 0xFFFF);
    }
    EXPECT_NE(area.slots[0].instanceA, nullptr);
    EXPECT_EQ(stopping.slots[0].instanceA, nullptr);
}

TEST_F(Areas, ALocalTransitionCrossFadesTheSoundsOfItsTwoSides) {
    SoundAreaData data;
    data.hasGround = true;
    data.transform.position = {100, 0, 0};
    data.slots[0].targets = {{1}, {2}};
    data.slots[0].areas.push_back({9, {}});
    data.slots[0].areas[0].transitions.push_back(Portal());
    FakeArea area;
    area.data = &data;
    area.ground = {{0, 102, -10, 1, 0}, {102, 300, -10, 2, 0}};
    area.slots[0].soundList = {nullptr, one_, two_};

    area.at = {99, 5, 0};  // band 1, half way out: r = 0.25
    area.LocalUpdate(*system_);
    const SoundAreaSlot& s = area.slots[0];
    EXPECT_EQ(s.bindType, SoundAreaSlot::kTransition);
    EXPECT_EQ(s.bindId, 9);
    EXPECT_NEAR(s.progression, 0.25f, 1e-5f);
    ASSERT_TRUE(s.targetA && s.targetB);
    EXPECT_EQ(s.targetA->regionId, 1u) << "side 0 lies beyond the edge towards A";
    EXPECT_EQ(s.targetB->regionId, 2u);
    ASSERT_TRUE(s.instanceA && s.instanceB);
    EXPECT_EQ(s.instanceA->data, one_);
    EXPECT_EQ(s.instanceB->data, two_);
    EXPECT_EQ(s.gainA, SND_LinearToMillibels(0.75f));
    EXPECT_EQ(s.gainB, SND_LinearToMillibels(0.25f));
    EXPECT_EQ(s.frequencyA, 0) << "only corridors filter";
    // B sounds on the edge at the listener's parameter, in the world.
    EXPECT_NEAR(s.instanceB->position.x, 100, 1e-4);
    EXPECT_NEAR(s.instanceB->position.y, 5, 1e-4);
    EXPECT_NEAR(s.instanceA->position.x, 99, 1e-4);

    // The same targets next frame: no new instances.
    SoundInstance* a = s.instanceA;
    area.at = {98.5f, 5, 0};
    area.LocalUpdate(*system_);
    EXPECT_EQ(s.instanceA, a);
    EXPECT_NEAR(s.progression, 0.125f, 1e-5f);

    // A floor above the transition's top hides it: the region is used.
    area.ground.insert(area.ground.begin(), Strip{90, 110, 6, 2, 0});
    area.at = {99, 5, 7};
    area.LocalUpdate(*system_);
    EXPECT_EQ(s.bindType, SoundAreaSlot::kRegion);
    EXPECT_EQ(s.bindId, 2);
    ASSERT_NE(s.instanceA, nullptr);
    EXPECT_EQ(s.instanceA->data, two_) << "B's sound taken over as the region's";
    EXPECT_EQ(s.instanceB, nullptr);
}

// An area's own instance ending clears its pointer; a region bind whose
// id equals a transition's area id still rebinds.
TEST_F(Areas, BindsOfBothKindsAreTellApartAndAnEndedSoundIsForgotten) {
    SoundAreaData data;
    data.hasGround = true;
    data.slots[0].targets = {{1}, {2}};
    data.slots[0].areas.push_back({1, {}});
    data.slots[0].areas[0].transitions.push_back(Portal());
    FakeArea area;
    area.data = &data;
    area.ground = {{-100, 2, -10, 1, 0}, {2, 100, -10, 2, 0}};
    area.slots[0].soundList = {nullptr, one_, two_};
    area.at = {-1, 5, 0};
    area.LocalUpdate(*system_);
    ASSERT_EQ(area.slots[0].bindType, SoundAreaSlot::kTransition);
    area.at = {-20, 5, 0};  // out of the transition over region 1
    area.LocalUpdate(*system_);
    EXPECT_EQ(area.slots[0].bindType, SoundAreaSlot::kRegion);
    EXPECT_EQ(area.slots[0].bindId, 1);
    ASSERT_NE(area.slots[0].instanceA, nullptr);
    SoundInstance* i = area.slots[0].instanceA;
    ASSERT_NE(i->endCallback, nullptr);
    i->endCallback(i, i->endCallbackData);
    EXPECT_EQ(area.slots[0].instanceA, nullptr);
}

// A corridor filters each side's sound by its own cut-off; once the
// listener is past it the sound it keeps plays unfiltered.
TEST_F(Areas, ACorridorsCutOffReachesTheVoicesFilter) {
    ASSERT_NE(dynamic_cast<SoundSystemXAudio2*>(system_), nullptr);
    const float flat[] = {0, 1, 0, 0, std::bit_cast<float>(1u | 1u << 16), 1, 1, 0, 0, std::bit_cast<float>(1u)};
    mth::Curve* hzA = mth::MTH_CurveCreate(0, 1, 0, 3000, flat, 10);
    mth::Curve* hzB = mth::MTH_CurveCreate(0, 1, 0, 6000, flat, 10);
    ASSERT_TRUE(hzA && hzB);
    SoundAreaTransition corridor;
    corridor.type = SoundAreaTransition::kCorridor;
    corridor.points = {{0, 0, 0}, {0, 10, 0}, {4, 10, 0}, {4, 0, 0}};
    corridor.widths = {3, 6, 3, 6};
    corridor.angles = {1, 1, 1, 1};
    corridor.boxMin = {-30, -30, -5};
    corridor.boxMax = {30, 30, 5};
    corridor.curves[SoundAreaTransition::kFrequencyA] = hzA;
    corridor.curves[SoundAreaTransition::kFrequencyB] = hzB;
    SoundAreaData data;
    data.hasGround = true;
    data.slots[0].targets = {{1}, {2}};
    data.slots[0].areas.push_back({9, {}});
    data.slots[0].areas[0].transitions.push_back(std::move(corridor));
    FakeArea area;
    area.data = &data;
    area.ground = {{-100, 2, -10, 1, 0}, {2, 300, -10, 2, 0}};
    area.slots[0].soundList = {nullptr, one_, two_};
    auto frame = [&](Vector3 at) {
        area.at = at;
        system_->BeginFrame(1);
        area.LocalUpdate(*system_);
        system_->Update(1);
    };
    auto filter = [](SoundInstance* i) {
        auto* x = dynamic_cast<XA2WaveInstanceBase*>(i);
        xa::XAUDIO2_FILTER_PARAMETERS p{0, -1.0f, 0};
        if (x && x->Voice()) x->Voice()->GetFilterParameters(&p);
        return p.Frequency;
    };
    const SoundAreaSlot& s = area.slots[0];
    frame({2, 5, 0});
    frame({2, 5, 0});
    ASSERT_EQ(s.bindType, SoundAreaSlot::kTransition);
    ASSERT_TRUE(s.instanceA && s.instanceB);
    EXPECT_NEAR(filter(s.instanceA), 2 * std::sin(float(M_PI) * 3000 / 48000), 1e-5f);
    EXPECT_NEAR(filter(s.instanceB), 2 * std::sin(float(M_PI) * 6000 / 48000), 1e-5f);

    frame({60, 5, 0});
    frame({60, 5, 0});
    ASSERT_EQ(s.bindType, SoundAreaSlot::kRegion);
    ASSERT_NE(s.instanceA, nullptr);
    EXPECT_EQ(s.instanceA->data, two_);
    EXPECT_FLOAT_EQ(filter(s.instanceA), 1.0f) << "no cut-off this frame: open, not silent";
    mth::MTH_CurveRelease(hzA);
    mth::MTH_CurveRelease(hzB);
}

TEST(AreaLevels, CurvesDirectionsAndTheirDefaults) {
    EXPECT_EQ(SND_AreaFrequencyFromCurve(nullptr, 0.75f), 20000);
    EXPECT_EQ(SND_AreaFrequencyFromCurve(nullptr, 0.25f), SND_LerpRound(50, 20000, 0.5f));
    EXPECT_EQ(SND_AreaFrequencyFromCurve(nullptr, 0.0f), 50);
    EXPECT_EQ(SND_AreaGainFromCurve(nullptr, 0.0f), -10000);
    EXPECT_EQ(SND_AreaGainFromCurve(nullptr, 1.0f), 0);
    // A straight curve from 0 to 10 dB and from 0 to 30000 Hz: clamped.
    const float keys[] = {0, 0, 0, 0, std::bit_cast<float>(1u | 1u << 16), 1, 1, 0, 0, std::bit_cast<float>(1u)};
    mth::Curve* c = mth::MTH_CurveCreate(0, 1, 0, 10, keys, 10);
    mth::Curve* hz = mth::MTH_CurveCreate(0, 1, 0, 30000, keys, 10);
    ASSERT_TRUE(c && hz);
    EXPECT_EQ(SND_AreaGainFromCurve(c, 0.5f), 500);
    EXPECT_EQ(SND_AreaGainFromCurve(c, 1.0f), 600);
    EXPECT_EQ(SND_AreaFrequencyFromCurve(hz, 1.0f), 20000);
    mth::MTH_CurveRelease(c);
    mth::MTH_CurveRelease(hz);

    struct Row {
        float angle, p;
        int32_t want[4];
    };
    const Row rows[] = {
        {0, 1, {-10000, -10000, 0, 0}},
        {135, 1, {-5000, 0, -10000, -5000}},  // out[2] is 405 brought to 45, out[3] 315
        {-225, 1, {-5000, 0, -10000, -5000}},
        {135, 0.75f, {-2500, 0, -5000, -2500}},
        {135, 0.4f, {0, 0, 0, 0}},  // below 0.5 without a weight curve
    };
    for (const Row& r : rows) {
        int32_t out[4];
        SND_SampleDirections(out, nullptr, r.angle, nullptr, r.p);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], r.want[k]) << r.angle << " at " << r.p << ", " << k;
    }
    // Rounding halves away from zero; what no 32-bit level holds (a value
    // from stored data, a curve's wild output) stops at the range's end.
    struct Near {
        float v;
        int32_t want;
    };
    for (const Near n : {Near{2.5f, 3}, Near{-2.5f, -3}, Near{6.4e9f, INT32_MAX}, Near{-6.4e9f, INT32_MIN},
                         Near{std::nanf(""), 0}, Near{2147483520.0f, 2147483520}})
        EXPECT_EQ(SND_Nearest(n.v), n.want) << n.v;
    EXPECT_EQ(SND_AreaGainFromCurve(nullptr, 1e30f), 600);
    EXPECT_EQ(SND_DefaultDirectionalGain(360), -10000);
    EXPECT_EQ(SND_DefaultDirectionalGain(300), -3333);
}

// Directional transitions pan by channel: a stereo sound takes the
// direction levels on its channels, and the Part's 4-channel branch is
// not reached by a sound of another count.
TEST_F(Areas, ADirectionalTransitionGivesAStereoSoundItsChannelLevels) {
    SoundAreaData data;
    data.hasGround = true;
    data.slots[0].targets = {{1}, {2}};
    data.slots[0].areas.push_back({9, {}});
    data.slots[0].areas[0].transitions.push_back(Portal(1));
    FakeArea area;
    area.data = &data;
    area.ground = {{-100, 2, -10, 1, 0}, {2, 100, -10, 2, 0}};
    area.slots[0].soundList = {nullptr, one_, stereo_};
    area.at = {5, 5, 0};  // band 2, half way out: r = 0.75
    area.LocalUpdate(*system_);
    const SoundAreaSlot& s = area.slots[0];
    ASSERT_TRUE(s.instanceA && s.instanceB);
    ASSERT_EQ(s.instanceB->channelCount, 2);
    EXPECT_NEAR(s.progression, 0.75f, 1e-5f);
    const SoundChannel* c0 = s.instanceB->FindChannel(0);
    const SoundChannel* c1 = s.instanceB->FindChannel(1);
    ASSERT_TRUE(c0 && c1);
    EXPECT_EQ(c0->gain, SND_ClampLevel(s.directionalB[0] + s.gainB));
    EXPECT_EQ(c1->gain, SND_ClampLevel(s.directionalB[1] + s.gainB));
    // The one-channel sound A takes none and its directions are zeroed.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.directionalA[k], 0) << k;
    EXPECT_TRUE(s.instanceA->channels.empty());
    // p = 1 - 0.75 for B is below 0.5: its directional levels weigh 0.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.directionalB[k], 0) << k;
}

// Two global areas: X holds the transition, Y's ground lies under the
// transition's far side. Y follows X: it plays B's sound, X plays A's.
TEST_F(Areas, GlobalAreasJoinTheirSoundsAcrossOneTransition) {
    SoundAreaData dx, dy;
    dx.hasGround = dy.hasGround = true;
    dx.slots[0].targets = {{1}};
    dx.slots[0].areas.push_back({9, {}});
    dx.slots[0].areas[0].transitions.push_back(Portal());
    dy.slots[0].targets = {{2}};
    FakeArea x, y, off;
    x.data = &dx;
    y.data = &dy;
    off.data = &dy;
    for (FakeArea* a : {&x, &y, &off}) {
        a->flags = SoundArea::kGlobal;
        a->at = {-1, 5, 0};
    }
    off.disabled = true;
    x.ground = {{-100, 2, 0, 1, 0}};
    y.ground = {{2, 100, -0.5f, 2, 0}};
    off.ground = y.ground;
    x.slots[0].soundList = {nullptr, one_};
    y.slots[0].soundList = {nullptr, nullptr, two_};
    for (FakeArea* a : {&x, &y, &off}) a->Update(*system_);
    EXPECT_EQ(x.slots[0].instanceA, nullptr) << "a global area waits for the frame step";
    SND_UpdateSoundAreas(*system_);
    EXPECT_EQ(SND_CurrentArea(0), &x);
    EXPECT_EQ(x.slots[0].bindType, SoundAreaSlot::kTransition);
    EXPECT_EQ(y.slots[0].bindType, SoundAreaSlot::kFollower);
    EXPECT_EQ(y.slots[0].bindId, 9);
    EXPECT_EQ(off.slots[0].bindType, SoundAreaSlot::kUnbound);
    ASSERT_NE(x.slots[0].instanceA, nullptr);
    EXPECT_EQ(x.slots[0].instanceA->data, one_);
    EXPECT_EQ(x.slots[0].instanceB, nullptr);
    ASSERT_NE(y.slots[0].instanceB, nullptr);
    EXPECT_EQ(y.slots[0].instanceB->data, two_);
    EXPECT_EQ(y.slots[0].instanceA, nullptr);
    EXPECT_NEAR(y.slots[0].progression, 0.25f, 1e-5f);
    EXPECT_EQ(y.slots[0].gainB, SND_LinearToMillibels(0.25f));
    EXPECT_NEAR(y.slots[0].instanceB->position.x, 0, 1e-4) << "at the current area's place for B";

    // An area that does not register is not seen the next frame: X alone
    // keeps the transition, Y is unbound.
    x.Update(*system_);
    SND_UpdateSoundAreas(*system_);
    EXPECT_EQ(y.slots[0].bindType, SoundAreaSlot::kFollower) << "not collected, not touched";
    EXPECT_EQ(SND_CurrentArea(0), &x);
}

TEST_F(Areas, OcclusionMufflesSoundsByTheirRegionAndCachesTheAnswer) {
    SND_SetOcclusionFrequency(10);
    EXPECT_EQ(SND_GetOcclusionFrequency(), 50);
    SND_SetOcclusionFrequency(30000);
    EXPECT_EQ(SND_GetOcclusionFrequency(), 20000);
    SND_SetOcclusionFrequency(800);
    int32_t v = 1234;
    EXPECT_EQ(SND_OcclusionSettings(7, &v), -1);
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(SND_GetOcclusionFrequency(), 800);
    v = 0;
    EXPECT_EQ(SND_OcclusionSettings(2, &v), 0);
    EXPECT_EQ(SND_GetOcclusionUpdatePeriod(), 1) << "a period below one frame would keep entries for ever";
    v = 20;
    SND_OcclusionSettings(2, &v);
    EXPECT_EQ(SoundSystem::occlusionFrequency, &SND_OcclusionFrequencyFor);

    SoundAreaData data;
    data.hasGround = true;
    data.slots[0].targets = {{2}, {3}};
    FakeArea area;
    area.data = &data;
    area.flags = SoundArea::kOccludeSlot0;
    area.ground = {{0, 10, 0, 2, 0}, {10, 20, 0, 3, 0}, {20, 30, 0, 7, 0}};
    area.Activate();
    SoundAreaSlot& s = area.slots[0];
    s.bindType = SoundAreaSlot::kTransition;
    s.bindId = 3;  // the area id: numbered apart from the regions
    s.targetA = &data.slots[0].targets[0];
    s.targetB = &data.slots[0].targets[1];
    s.progression = 0.3f;
    auto make = [&](float x) {
        SoundInstance* i = system_->CreatePlayingInstance(*one_, 0);
        EXPECT_NE(i, nullptr);
        i->position = {x, 0, 1};
        return i;
    };
    s.instanceA = make(500);
    s.instanceB = make(500);
    SoundInstance* over2 = make(5);
    SoundInstance* over3 = make(15);
    SoundInstance* over7 = make(25);
    SoundInstance* nowhere = make(-50);
    const uint32_t towardsB = uint32_t(SND_LerpRound(800, 20000, 0.3f));
    const uint32_t towardsA = uint32_t(SND_LerpRound(800, 20000, 0.7f));
    EXPECT_EQ(SND_OcclusionFrequencyFor(s.instanceB), towardsB);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over3), towardsB);
    EXPECT_EQ(SND_OcclusionFrequencyFor(s.instanceA), towardsA);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over2), towardsA);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over7), 800u);
    EXPECT_EQ(SND_OcclusionFrequencyFor(nowhere), 0u);

    // The answer is kept for the period: moving the sound changes nothing
    // until the twentieth ageing takes the entry away.
    const int rays = area.rays;
    over3->position.x = 25;
    for (int k = 0; k < 19; ++k) SND_AgeOcclusionCache();
    EXPECT_EQ(SND_OcclusionFrequencyFor(over3), towardsB);
    EXPECT_EQ(area.rays, rays) << "no ray while the entry lives";
    SND_AgeOcclusionCache();
    EXPECT_EQ(SND_OcclusionCacheSize(), 0u);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over3), 800u);

    // An entry goes with its instance: a new sound at the same address
    // (a new handle) is looked up afresh.
    over2->position.x = 25;
    over2->handle ^= 0x10000;
    EXPECT_EQ(SND_OcclusionFrequencyFor(over2), 800u);

    // A region bind: only sounds over other regions are muffled.
    s.bindType = SoundAreaSlot::kRegion;
    s.bindId = 7;
    for (int k = 0; k < 20; ++k) SND_AgeOcclusionCache();
    SoundInstance* alsoOver2 = make(5);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over7), 0u);
    EXPECT_EQ(SND_OcclusionFrequencyFor(alsoOver2), 800u);
    // The area leaves the registry: its entries and answers go.
    SND_UnregisterOcclusionArea(&area);
    EXPECT_EQ(SND_OcclusionCacheSize(), 0u);
    EXPECT_EQ(SND_OcclusionFrequencyFor(over2), 0u);
    s.instanceA = s.instanceB = nullptr;
}

}  // namespace
