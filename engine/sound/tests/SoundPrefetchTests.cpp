// The sound prefetch type: its stored form in both target forms, the bank
// list it loads, and the prefetch requests its distances give.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "sound/system/BankTable.h"
#include "sound/system/SoundPrefetch.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/BigFileBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;
using qeltest::ResourceBuilder;

// Builds a prefetch component and its bank list as resource bytes, loads them through the real
// loader and checks what the component does as a microphone moves. Resources must be added before
// Open, and the sound system must run before a component with a bank list is read. The tests then
// set an owner object, move a microphone's published position and call Update, which changes
// active and the requests in the sound system's prefetch cache. The fixture keeps the loaded
// component and the objects so that TearDown can release them.
constexpr uint32_t kSdp = 0x06001101;
constexpr uint32_t kList = 0x0E001102;
constexpr uint32_t kFirstSound = 0x0E001110;  // two streamed tones
constexpr uint32_t kStreamKind = 2;

// The common header (flags, the version word, the type), then the fields.
struct SdpLayout {
    // The version decides the size of target: version 0 stores one word of 4 bytes, versions 1 and
    // 2 a kind byte and a word, 5 bytes. Nothing checks that the two agree, so a test has to set
    // them together.
    uint16_t version = 1;
    // The null key stands for a component without a bank list, and soundTable then stays null.
    uint32_t tableKey = SND_NullKey;
    std::vector<uint8_t> target;  // the bytes of either target form
    float nearDistance = 0, farDistance = 0;
};

qeltest::Bytes SdpFile(const SdpLayout& l) {
    ResourceBuilder b;
    b.U32(0x5).U16(l.version).U16(SDP_TypeKey).U32(l.tableKey);
    for (uint8_t v : l.target) b.U8(v);
    // The distances follow the target directly, so a target of the wrong length would shift both
    // of them.
    return b.F32(l.nearDistance).F32(l.farDistance).Build();
}

// Lowest byte first: 0x02000077 becomes 77 00 00 02, and Record with kind 0 puts a 00 in front.
std::vector<uint8_t> Word(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> Record(uint8_t kind, uint32_t v) {
    std::vector<uint8_t> r{kind};
    for (uint8_t b : Word(v)) r.push_back(b);
    return r;
}

// A bank list: one referenced key per entry (the kind in the third word),
// the payload's word, a 128-byte block per entry.
qeltest::Bytes BankList(const std::vector<std::pair<uint32_t, uint32_t>>& keysAndFlags, uint32_t word) {
    ResourceBuilder b;
    b.U32(word);
    for (const auto& [key, flags] : keysAndFlags) {
        b.Ref(key, flags, kStreamKind);
        for (int i = 0; i < 32; ++i) b.U32(0xA5A5A5A5u);
    }
    return b.Build();
}

class SoundPrefetch : public sndtest::OutputTest {
protected:
    void AddSounds() {
        for (uint32_t i = 0; i < 2; ++i)
            Add(kFirstSound + i, "prefetched.wav",
                wav::PcmFile(wav::Tone(400.0 * (i + 1), 48000, 30000, 0.5), 1, 48000));
    }
    // Opens the resources itself, so sounds and bank lists have to be added before this call. The
    // manual pump is chosen before System starts the sound system.
    SoundPrefetchMdf* LoadSdp(const SdpLayout& l) {
        Add(kSdp, "area.sdp", SdpFile(l));
        Open();
        sndtest::UseManualPump();
        System();
        return Read();
    }
    SoundPrefetchMdf* Read() {
        MDF* m = nullptr;
        // The queue gets the address of the local m, so the requests must be processed before Read
        // returns. If m is still null afterwards, the reader gave no component and the steps after
        // loading are skipped.
        wor::QueueLoad(kSdp, nullptr, reinterpret_cast<void**>(&m), SDP_Read, "SDP_Read");
        wor::ProcessRequests();
        if (m) {
            m->OnLoaded();
            m->Reinit();
            loadedSdp_ = m;
        }
        return static_cast<SoundPrefetchMdf*>(m);
    }
    void TearDown() override {
        // The component goes first because its owner and target can point at the objects destroyed
        // next.
        if (loadedSdp_) loadedSdp_->Unregister(true);
        for (OBJ* o : objects_) OBJ_Destroy(o, false, false);
        sndtest::OutputTest::TearDown();
    }
    OBJ* Object(const mth::Vector3& p) {
        OBJ* o = OBJ_Create();
        // EXPECT is used because a gtest ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        OBJ_SetPosition(o, p, true, false);
        objects_.push_back(o);
        return o;
    }
    // Which of the two sounds the cache holds a request of 128 for.
    std::vector<bool> Requested() const {
        std::vector<bool> r;
        auto& entries = snd::SND_GetSoundSystem()->prefetch.entries;
        for (uint32_t i = 0; i < 2; ++i) {
            auto it = entries.find(kFirstSound + i);
            // A missing entry and an entry with another request both count as not requested.
            r.push_back(it != entries.end() && it->second->request == 128);
        }
        return r;
    }
    MDF* loadedSdp_ = nullptr;
    std::vector<OBJ*> objects_;
};

struct ReadCase {
    const char* what;
    SdpLayout layout;
    uint32_t kind, microphone, objectKey;
    float nearDistance, farDistance;
    int32_t mode, active;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }
};

class SoundPrefetchRead : public SoundPrefetch, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SoundPrefetchRead, ReadsTheTargetOfItsFormAndChoosesTheModeByItsDistances) {
    const ReadCase& c = GetParam();
    SoundPrefetchMdf* p = LoadSdp(c.layout);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typeKey, SDP_TypeKey);
    // Kind 0 resolves at load: no such object here, so kind 2 without one.
    EXPECT_EQ(p->target->kind, c.kind);
    // The object rows carry 0 here only to fill the field; it is not compared.
    if (c.kind == SND_LocalizerMicrophone) {
        EXPECT_EQ(p->target->microphone, c.microphone);
    }
    EXPECT_EQ(p->target->objectKey, c.objectKey);
    EXPECT_EQ(p->target->GetObject(), nullptr);
    EXPECT_EQ(p->nearDistance, c.nearDistance);
    EXPECT_EQ(p->farDistance, c.farDistance);
    EXPECT_EQ(p->mode, c.mode);
    EXPECT_EQ(p->active, c.active);
    EXPECT_EQ(p->soundTable, nullptr);
}

SdpLayout Layout(uint16_t version, std::vector<uint8_t> target, float nearDistance, float farDistance) {
    SdpLayout l;
    l.version = version;
    l.target = std::move(target);
    l.nearDistance = nearDistance;
    l.farDistance = farDistance;
    return l;
}

// The mode follows from which distances are not zero: 5 and 10 give near and far, 4 and 0 near
// only, 0 and 8 far only, 0 and 0 inactive. In version 0 the value of the single word picks the
// kind: 105 and 200 are microphones, while 99 and 201 on either side of that range are object
// keys.
INSTANTIATE_TEST_SUITE_P(
    Forms, SoundPrefetchRead,
    ::testing::Values(
        ReadCase{"record, a microphone; near beyond far is swapped", Layout(1, Record(1, 103), 10, 5),
                 SND_LocalizerMicrophone, 103, SND_NullKey, 5, 10, SDP_NearAndFar, 0},
        ReadCase{"record, an object key; no distance", Layout(2, Record(0, 0x02000077), 0, 0), SND_LocalizerObject, 0,
                 0x02000077, 0, 0, SDP_Inactive, 0},
        ReadCase{"old word 105 is microphone 105; near only", Layout(0, Word(105), 4, 0), SND_LocalizerMicrophone, 105,
                 SND_NullKey, 4, 0, SDP_NearOnly, 0},
        ReadCase{"old word 99 is an object key; far only starts active", Layout(0, Word(99), 0, 8),
                 SND_LocalizerObject, 0, 99, 0, 8, SDP_FarOnly, 1},
        ReadCase{"old word 201 is an object key", Layout(0, Word(201), 3, 9), SND_LocalizerObject, 0, 201, 3, 9,
                 SDP_NearAndFar, 0},
        ReadCase{"old words 100 and 200 bound the microphones", Layout(0, Word(200), 0, 0), SND_LocalizerMicrophone,
                 200, SND_NullKey, 0, 0, SDP_Inactive, 0}));

TEST_F(SoundPrefetch, AnEmptyPayloadGivesNoComponent) {
    ResourceBuilder empty;
    Add(kSdp, "area.sdp", empty.Build());
    Open();
    // Since Read returns null, loadedSdp_ stays null too and TearDown has no component to
    // unregister.
    EXPECT_EQ(Read(), nullptr);
}

TEST_F(SoundPrefetch, LoadsItsBankListWithAnEmptyEntryForAKeyPassedOver) {
    AddSounds();
    // The second key appears twice, first passed over and then normal. The skipped one keeps its
    // place as a null entry, so table indices still match the stored list.
    Add(kList, "area.sbl",
        BankList({{kFirstSound, 0}, {kFirstSound + 1, ResourceEntry::kPassOver}, {kFirstSound + 1, 0}}, 0));
    SdpLayout l = Layout(1, Record(1, 100), 5, 10);
    l.tableKey = kList;
    SoundPrefetchMdf* p = LoadSdp(l);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->soundTable, nullptr);
    ASSERT_EQ(p->soundTable->Count(), 3u);
    auto* s = snd::SND_GetSoundSystem();
    EXPECT_EQ(p->soundTable->Entry(0), s->FindSoundData(kFirstSound));
    EXPECT_EQ(p->soundTable->Entry(1), nullptr);
    EXPECT_EQ(p->soundTable->Entry(2), s->FindSoundData(kFirstSound + 1));
    // FindSoundData gives null for a sound that is not loaded, so the comparisons above would also
    // hold for two nulls. These checks rule that out.
    EXPECT_NE(p->soundTable->Entry(0), nullptr);
    EXPECT_NE(p->soundTable->Entry(2), nullptr);
}

TEST_F(SoundPrefetch, ABankListWhoseWordIsNotZeroIsRefusedBeforeItAsksForItsSounds) {
    AddSounds();
    Add(kList, "area.sbl", BankList({{kFirstSound, 0}, {kFirstSound + 1, 0}}, 1));
    SdpLayout l = Layout(1, Record(1, 100), 5, 10);
    l.tableKey = kList;
    SoundPrefetchMdf* p = LoadSdp(l);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->soundTable, nullptr);
    // The component itself loads; only its table is refused. A null here shows that the list did
    // not load its sounds first.
    EXPECT_EQ(snd::SND_GetSoundSystem()->FindSoundData(kFirstSound), nullptr);
}

TEST_F(SoundPrefetch, AKeyNamingAnotherKindIsNoTable) {
    AddSounds();
    SdpLayout l = Layout(1, Record(1, 100), 5, 10);
    l.tableKey = kFirstSound;
    // The steps of LoadSdp are written out because the sound has to be loaded between starting the
    // system and reading the component.
    Add(kSdp, "area.sdp", SdpFile(l));
    Open();
    sndtest::UseManualPump();
    System();
    Load(kFirstSound, kStreamKind);  // the loader holds the key as sound data
    SoundPrefetchMdf* p = Read();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->soundTable, nullptr);
    p->owner = Object({0, 0, 0});
    // Stored microphone 100 is the mixer's number 0. At distance 1, inside the near distance of 5,
    // the component would become active if it had a table.
    snd::SND_GetSoundSystem()->GetMixer()->GetMicro(0)->publishedPosition = {1, 0, 0};
    p->Update();  // nothing to walk
    EXPECT_EQ(p->active, 0);
}

struct StepCase {
    const char* what;
    float nearDistance, farDistance;
    std::vector<float> distances;
    // Runs in parallel with distances and is indexed by the same step, so both lists need the same
    // length.
    std::vector<int32_t> active;  // after each step
    friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.what; }
};

class SoundPrefetchSteps : public SoundPrefetch, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SoundPrefetchSteps, RequestsAndReleasesTheSoundsAsTheMicrophoneCrossesItsDistances) {
    const StepCase& c = GetParam();
    AddSounds();
    Add(kList, "area.sbl", BankList({{kFirstSound, 0}, {kFirstSound + 1, ResourceEntry::kPassOver},
                                     {kFirstSound + 1, 0}}, 0));
    SdpLayout l = Layout(0, Word(105), c.nearDistance, c.farDistance);
    l.tableKey = kList;
    SoundPrefetchMdf* p = LoadSdp(l);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->soundTable, nullptr);
    p->owner = Object({3, 0, 4});
    snd::Microphone* m = snd::SND_GetSoundSystem()->GetMixer()->GetMicro(5);
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < c.distances.size(); ++i) {
        // The microphone shares x and z with the owner at 3, 0, 4, so its y is the distance
        // between them.
        m->publishedPosition = {3, c.distances[i], 4};
        p->Update();
        EXPECT_EQ(p->active, c.active[i]) << c.what << " step " << i;
        // Far only starts active without a request: only coming nearer
        // than near requests.
        if (c.nearDistance != 0) {
            EXPECT_EQ(Requested(), std::vector<bool>(2, c.active[i] != 0)) << c.what << " step " << i;
        }
    }
}

// With near 5 and far 10, distance 7 changes nothing, 4 activates, 7 keeps that, 12 releases, and
// the last 7 stays released. Far only works the other way round: it starts at 1, keeps it at 20,
// drops to 0 at 4 and does not return at 20.
INSTANTIATE_TEST_SUITE_P(
    Modes, SoundPrefetchSteps,
    ::testing::Values(StepCase{"near only activates once and never lets go", 5, 0, {20, 4, 40}, {0, 1, 1}},
                      StepCase{"near and far keep their state between the two", 5, 10, {7, 4, 7, 12, 7}, {0, 1, 1, 0, 0}},
                      StepCase{"far only starts active and lets go within far", 0, 10, {20, 4, 20}, {1, 0, 0}}));

TEST_F(SoundPrefetch, FarOnlyReleasesWhatANearRequestHeld) {
    AddSounds();
    Add(kList, "area.sbl", BankList({{kFirstSound, 0}, {kFirstSound + 1, 0}}, 0));
    SdpLayout l = Layout(0, Word(105), 0, 10);
    l.tableKey = kList;
    SoundPrefetchMdf* p = LoadSdp(l);
    ASSERT_NE(p, nullptr);
    // Far only makes no request from distances, so the test calls Activate directly to have
    // something to release. The microphone at distance 2 then lies within far 10.
    p->Activate();
    EXPECT_EQ(Requested(), std::vector<bool>(2, true));
    p->owner = Object({0, 0, 0});
    snd::SND_GetSoundSystem()->GetMixer()->GetMicro(5)->publishedPosition = {0, 2, 0};
    p->Update();
    EXPECT_EQ(p->active, 0);
    EXPECT_EQ(Requested(), std::vector<bool>(2, false));
}

TEST_F(SoundPrefetch, AnObjectTargetFollowsTheObjectThatReplacesIt) {
    SoundPrefetchMdf* p = LoadSdp(Layout(0, Word(99), 5, 10));
    ASSERT_NE(p, nullptr);
    OBJ* a = Object({1, 0, 0});
    OBJ* b = Object({2, 0, 0});
    p->target->SetObject(a);
    // The first argument is the object being replaced. The target holds a, so replacing b must
    // leave it alone; the next call moves the target, its key and its position to b.
    p->OnFatherChanged(b, a);  // not its object: unchanged
    EXPECT_EQ(p->target->GetObject(), a);
    p->OnFatherChanged(a, b);
    EXPECT_EQ(p->target->GetObject(), b);
    EXPECT_EQ(p->target->objectKey, b->key);
    mth::Vector3 v;
    ASSERT_TRUE(p->target->PosGet(v));
    EXPECT_EQ(v.x, 2.0f);
}

TEST_F(SoundPrefetch, ACopySharesTheTableAndStartsInactive) {
    AddSounds();
    Add(kList, "area.sbl", BankList({{kFirstSound, 0}}, 0));
    SdpLayout l = Layout(1, Record(1, 104), 5, 10);
    l.tableKey = kList;
    SoundPrefetchMdf* p = LoadSdp(l);
    ASSERT_NE(p, nullptr);
    // Set by hand so that the 0 in the copy proves the state is reset, not carried over.
    p->active = 1;
    const int32_t before = loa::GetInterface()->GetRefCount(p->soundTable);
    auto* copy = static_cast<SoundPrefetchMdf*>(p->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->soundTable, p->soundTable);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(p->soundTable), before + 1);
    EXPECT_EQ(copy->target->microphone, 104u);
    // The table is shared and counted, but the copy has a target of its own, so changing one
    // target leaves the other as it was.
    EXPECT_NE(copy->target, p->target);
    EXPECT_EQ(copy->nearDistance, 5.0f);
    EXPECT_EQ(copy->active, 0);
    // The copy was never the loader's: it hands its table back itself.
    snd::SND_GetSoundSystem()->ReleaseBankTable(copy->soundTable);
    // The copy has given up its reference, so it must not keep pointing at the table when it is
    // deleted. The count then returns to what it was before Clone.
    copy->soundTable = nullptr;
    delete copy;
    EXPECT_EQ(loa::GetInterface()->GetRefCount(p->soundTable), before);
}

}  // namespace
