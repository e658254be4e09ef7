// Curve references of sound data: the curves a descriptor, its sends and
// modifiers and a group set name by key arrive through the loader, are
// shared between holders of one key and go with the data; the clamped
// curve evaluators.

#include <gtest/gtest.h>

#include <cstring>

#include "core/math/Curve.h"
#include "sound/data/ResourceRef.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/CurveBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/WorldServices.h"

namespace {

namespace sd = qeltest::sounddata;
namespace wav = qeltest::wav;

constexpr uint32_t kTone = 0x0E001201;
constexpr uint32_t kDescriptor = 0x0E001202;
constexpr uint32_t kGroupSet = 0x0E001203;
constexpr uint32_t kFadeCurve = 0x0E001210;
constexpr uint32_t kSendCurve = 0x0E001211;
constexpr uint32_t kGroupCurve = 0x0E001212;

// The loader's count of references held on a key. Plain pointers taken with Get() do not add to
// it, so it equals the number of holders in the loaded data.
int32_t Refs(uint32_t key) { return loa::GetInterface()->GetRefCountByKey(key); }

class SoundCurves : public sndtest::OutputTest {
protected:
    // Each curve is a straight line given as first x, last x, first y, last y. The values expected
    // below are midpoints: the fade curve gives -15 at 0.5, the send curve -10 at 50, the group
    // curve 0.5 at 1. Call this before Open, like the other Add calls.
    void AddCurves() {
        Add(kFadeCurve, "fade.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -30, 0)));
        Add(kSendCurve, "send.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 100, 0, -20)));
        Add(kGroupCurve, "group.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 2, 0, 1)));
    }
};

// One key named by the cross-fade tag and a fade-in modifier: one curve.
TEST_F(SoundCurves, ADescriptorsCurvesArriveSharedAndGoWithIt) {
    AddCurves();
    Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(440, 48000, 8000, 0.1), 1, 48000));
    sd::DescriptorLayout d;
    d.files = {{kTone, 1}};
    d.crossFadeCurve = kFadeCurve;
    d.slots = {{1, sd::SendRecord{0, -100, kSendCurve}}};
    // The modifier's payload is a list of 32-bit words, so the float 0.5 is passed as its bit
    // pattern beside the curve key.
    d.modifiers = {{3u | (1u << 16), {kFadeCurve, qeltest::CurveFloatBits(0.5f)}}};
    Add(kDescriptor, "fade.snd", sd::Descriptor(d));
    Open();
    System();
    auto* desc = dynamic_cast<snd::SoundDescriptor*>(SND_LoadSoundDataNow(kDescriptor, 3, "test"));
    ASSERT_NE(desc, nullptr);
    const mth::Curve* fade = desc->crossFadeCurve.Get();
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(fade, 0.5f), -15.0f, 1e-5f);
    // The cast is to a reference, so a modifier of another type throws and fails the test here; no
    // null check is needed.
    const auto& envelope = dynamic_cast<const snd::EnvelopeModifier&>(*desc->modifiers[0]);
    EXPECT_EQ(envelope.curveRef.Get(), fade) << "both holders of the key share one curve";
    // One reference belongs to the descriptor's cross-fade curve and one to the envelope modifier;
    // the local pointer fade holds none.
    EXPECT_EQ(Refs(kFadeCurve), 2);
    ASSERT_TRUE(desc->slots[1]);
    ASSERT_NE(desc->slots[1]->curve.Get(), nullptr);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(desc->slots[1]->curve.Get(), 50.0f), -10.0f, 1e-5f);
    // A curve counts as 36 bytes plus its ten 4-byte key words, 76 in all. The equality is exact,
    // so the curves of the send and the modifier must not show up in this difference.
    EXPECT_EQ(desc->GetMemorySize(true) - desc->GetMemorySize(false),
              desc->File(0)->GetMemorySize(true) + 36u + 4u * 10u)
        << "the cross-fade curve counts with the referenced data";

    // A clone of the modifier holds one more reference; it goes with the clone.
    std::unique_ptr<snd::ModifierDesc> copy = envelope.Clone();
    EXPECT_EQ(Refs(kFadeCurve), 3);
    copy.reset();
    EXPECT_EQ(Refs(kFadeCurve), 2);

    // The descriptor was the last holder of both curves, so fade and envelope point at nothing
    // valid after this line.
    SND_ReleaseSoundData(desc);
    EXPECT_EQ(wor::Find(kFadeCurve), nullptr);
    EXPECT_EQ(wor::Find(kSendCurve), nullptr);
}

// A child without its own cross-fade curve shares its parent's.
TEST_F(SoundCurves, AChildDescriptorInheritsItsParentsCrossFadeCurve) {
    constexpr uint32_t kParent = 0x0E001204, kChild = 0x0E001205;
    AddCurves();
    Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(440, 48000, 8000, 0.1), 1, 48000));
    sd::DescriptorLayout parent;
    parent.files = {{kTone, 1}};
    parent.crossFadeCurve = kFadeCurve;
    Add(kParent, "parent.snd", sd::Descriptor(parent));
    sd::DescriptorLayout child;
    child.files = {{kTone, 1}};
    child.parent = kParent;
    Add(kChild, "child.snd", sd::Descriptor(child));
    Open();
    System();
    // Loading the child brings its parent in as well, but the inherited curve is filled in only by
    // Finalize.
    auto* c = dynamic_cast<snd::SoundDescriptor*>(SND_LoadSoundDataNow(kChild, 3, "test"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->parent, nullptr);
    EXPECT_EQ(c->crossFadeCurve.Get(), nullptr) << "not before the child is resolved";
    c->Finalize();
    const auto* p = dynamic_cast<const snd::SoundDescriptor*>(c->parent);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->crossFadeCurve.Get(), nullptr);
    EXPECT_EQ(c->crossFadeCurve.Get(), p->crossFadeCurve.Get());
    EXPECT_EQ(c->crossFadeCurveKey, kFadeCurve);
    // Sharing still means one reference each: one for the parent, one for the child.
    EXPECT_EQ(Refs(kFadeCurve), 2);
    // The test never loaded the parent itself, so the child's reference is what kept it alive.
    SND_ReleaseSoundData(c);
    EXPECT_EQ(wor::Find(kFadeCurve), nullptr) << "the child's release lets go of the parent and its curve";
}

TEST_F(SoundCurves, AGroupSetsCurvesAndSendCurvesArrive) {
    AddCurves();
    sd::GroupRecord g;
    g.index = 0;
    g.id = 7;
    g.sends = {{2, sd::SendRecord{0, 0, kSendCurve}}};
    sd::GroupSetEffects e;
    // The keys keep their positions here: the 0 leaves curve 1 empty and the third key still lands
    // in curve 2. A micro's curve insert, tested below, closes such gaps instead.
    e.curves = {kGroupCurve, 0, kGroupCurve};
    Add(kGroupSet, "mix.gst", sd::GroupSetFile({g}, 1, 128, e));
    Open();
    System();
    auto* set = dynamic_cast<snd::GroupSet*>(SND_LoadSoundDataNow(kGroupSet, 5, "test"));
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->curves[0].Get(), nullptr);
    EXPECT_EQ(set->curves[1].Get(), nullptr) << "key 0 names no curve";
    EXPECT_EQ(set->curves[2].Get(), set->curves[0].Get());
    ASSERT_NE(set->GetGroup(0), nullptr);
    ASSERT_TRUE(set->GetGroup(0)->sends[2]);
    EXPECT_NE(set->GetGroup(0)->sends[2]->curve.Get(), nullptr);
    // A copy of the set shares its curves.
    snd::GroupSet copy;
    // The copy takes references of its own: two for the set's curves 0 and 2 and two for the
    // copy's make 4.
    copy.CopyFrom(*set);
    EXPECT_EQ(copy.curves[0].Get(), set->curves[0].Get());
    EXPECT_EQ(Refs(kGroupCurve), 4);
    // The copy lives until the end of the test, so without this its two references would keep the
    // group curve loaded past the set's release and the Find checks below would fail.
    copy.Clear();
    EXPECT_EQ(Refs(kGroupCurve), 2);
    SND_ReleaseSoundData(set);
    EXPECT_EQ(wor::Find(kGroupCurve), nullptr);
    EXPECT_EQ(wor::Find(kSendCurve), nullptr);
}

// A curve insert's keys fill its curves in order, zeros passed over.
TEST_F(SoundCurves, AMicroSetsCurvesAndItsCurveInsertsArrive) {
    constexpr uint32_t kMicroSet = 0x0E001206;
    AddCurves();
    sd::MicroRecord m;
    m.number = 100;
    m.curveInsert = {kSendCurve, 0, kGroupCurve, 0};
    Add(kMicroSet, "micros.msm", sd::MicroSetFile({m}, 1, 128, {kFadeCurve, 0}));
    Open();
    System();
    auto* set = dynamic_cast<snd::MicroSet*>(SND_LoadSoundDataNow(kMicroSet, 6, "test"));
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->curves[0].Get(), nullptr);
    EXPECT_EQ(set->curves[1].Get(), nullptr);
    // The definition is fetched by its index in the set, 0, and not by its number, 100. A missing
    // definition turns into a null insert, which the next line reports.
    const snd::MicroInsert* in = set->GetMicroDef(0) ? set->GetMicroDef(0)->FindInsert(1) : nullptr;
    ASSERT_NE(in, nullptr);
    ASSERT_NE(in->curves[0].Get(), nullptr);
    ASSERT_NE(in->curves[1].Get(), nullptr);
    EXPECT_NEAR(mth::MTH_CurveEvaluate(in->curves[0].Get(), 50.0f), -10.0f, 1e-5f) << "the send curve first";
    EXPECT_NEAR(mth::MTH_CurveEvaluate(in->curves[1].Get(), 1.0f), 0.5f, 1e-5f) << "then the group curve";
    EXPECT_EQ(in->curves[2].Get(), nullptr);
    SND_ReleaseSoundData(set);
    // Releasing the set must let go of both its own curve and those held inside the micro's
    // insert.
    for (uint32_t k : {kFadeCurve, kSendCurve, kGroupCurve}) EXPECT_EQ(wor::Find(k), nullptr);
}

// Linear from (x 10, -40) to (x 20, 0).
TEST(SoundCurveEvaluation, PositionsMapOntoTheRangeAndHoldAtItsEnds) {
    // Linear keys: the shape word holds shape 1 and the more-keys flag.
    const uint32_t words[10] = {0, 0, 0, 0, 0x00010001u, qeltest::CurveFloatBits(1), qeltest::CurveFloatBits(1), 0, 0, 1};
    float keys[10];
    // The shape word is an integer kept in a float array. Copying the bytes preserves its bits,
    // whereas assigning the words one by one would convert them to float values.
    std::memcpy(keys, words, sizeof keys);
    // The keys run from 0 to 1 on both axes and the first four arguments stretch them: input 10 to
    // 20, output -40 to 0. Input 15 lies halfway and gives -20.
    mth::Curve* c = mth::MTH_CurveCreate(10, 20, -40, 0, keys, 10);
    ASSERT_NE(c, nullptr);
    struct Row {
        float position, duration, value;
        bool ended;
    };
    // With a duration, the position is first scaled onto the input range: 1 over 2 becomes 10 +
    // 0.5 x 10 = 15, hence -20. The ended flag turns true exactly at the input maximum, not just
    // beyond it.
    const Row rows[] = {
        {15, 0, -20, false},  // no duration: the position is x
        {5, 0, -40, false},   // below the range: the first key
        {20, 0, 0, true},     // exactly at the end
        {25, 0, 0, true},     // past it: held at the last key
        {1, 2, -20, false},   // half the duration: half the range
        {2, 2, 0, true},      // the duration reaches the input maximum
        {3, 2, 0, true},
    };
    for (const Row& r : rows) {
        // Starting from the opposite of the expected answer proves that the call writes the flag
        // in both cases.
        bool ended = !r.ended;
        EXPECT_NEAR(snd::SND_EvalCurveToEnd(c, r.position, r.duration, ended), r.value, 1e-4f)
            << r.position << " over " << r.duration;
        EXPECT_EQ(ended, r.ended) << r.position << " over " << r.duration;
        EXPECT_NEAR(snd::SND_EvalCurveClamped(c, r.position, r.duration), r.value, 1e-4f);
    }
    bool ended = true;
    // Without a curve the value is 0 and the flag is cleared, so a caller waiting for the end will
    // not see one.
    EXPECT_EQ(snd::SND_EvalCurveToEnd(nullptr, 1, 1, ended), 0.0f);
    EXPECT_FALSE(ended);
    EXPECT_EQ(snd::SND_CountedRecordSize(c), 36u + 40u);
    EXPECT_EQ(snd::SND_CountedRecordSize(nullptr), 0u);
    // This curve was made directly and not through the loader, so the test has to release it.
    mth::MTH_CurveRelease(c);
}

}  // namespace
