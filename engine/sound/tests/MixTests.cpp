/*
 * Builds group, send and microphone records word by word and loads them through the real readers,
 * then drives a GroupMixer by hand without any audio output. The record tests check which stored
 * versions are accepted, how old layouts map onto the current fields, and that malformed data is
 * refused. The mixer tests share one fixture holding a scene mix, a microphone set and a system. A
 * frame there is PrePass, then any snapshot definitions, then Resolve, and levels, sends and
 * member counts are read back afterwards. Levels are in millibels, so gains along a chain add up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "testing/BigFileBuilder.h"
#include "testing/SoundDataBuilder.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
namespace sd = qeltest::sounddata;

// Returns the object even when the load was refused, so a caller has to look at ok before trusting
// any field.
template <typename T>
std::unique_ptr<T> Read(const Bytes& bytes, bool* ok) {
    auto d = std::make_unique<T>();
    *ok = d->LoadFromBytes(0x0E001101, bytes.data(), uint32_t(bytes.size()));
    return d;
}

TEST(MixSets, GroupSetRecordsAndRefusals) {
    // Version 0x1000: a tag-0 group and a send stored as two words.
    ResourceBuilder old;
    // The head is the table size, then the version: two slots, of which only slot 1 gets a record,
    // so that slot 0 can be checked as absent below.
    old.U16(2).U16(0x1000);
    old.U32(0).U32(1).U32(7).U32(7).U32(uint32_t(-250)).U32(3);
    // Tag 1 attaches a send to a group already read: group 1, slot 2, then the flags and level
    // words.
    old.U32(1).U32(1).U32(2).U32(0x3).U32(uint32_t(-400));
    old.U32(0xFFFFFFFFu);
    bool ok = false;
    auto g = Read<snd::GroupSet>(old.Build(), &ok);
    ASSERT_TRUE(ok);
    // Bit 0x40 tells the versions apart here: it is set after loading this old layout and clear
    // after loading the current one below.
    EXPECT_EQ(g->dataFlags & 0x58, 0x58);
    const snd::GroupDef* def = g->GetGroup(1);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(g->GetGroup(0), nullptr);
    EXPECT_EQ(def->id, 7);
    EXPECT_EQ(def->level, -250);
    EXPECT_EQ(def->InsertCount(), 0);  // the stored count is not kept
    ASSERT_NE(def->sends[2], nullptr);
    EXPECT_EQ(def->sends[2]->flags, 0x3u);
    EXPECT_EQ(def->sends[2]->level, -400);

    // The current version: group records of tag 8 with their sends and option word.
    g = Read<snd::GroupSet>(sd::GroupSetFile({{0, 5, 5, -100, {{1, {0x1, -50}}}, 0x2}}, 1, 200), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g->GetPriority(), 200);
    EXPECT_EQ(g->dataFlags & 0x40, 0);
    ASSERT_NE(g->GetGroup(0), nullptr);
    EXPECT_EQ(g->GetGroup(0)->options, 0x2u);
    ASSERT_NE(g->GetGroup(0)->sends[1], nullptr);
    EXPECT_EQ(g->GetGroup(0)->sends[1]->level, -50);
    EXPECT_EQ(g->GetGroup(0)->sends[0], nullptr);

    struct Refused {
        const char* name;
        Bytes bytes;
    };
    // Takes a generic callable because each case passes its own lambda type; the result is the
    // finished resource's bytes.
    auto make = [](auto fill) {
        ResourceBuilder b;
        fill(b);
        return b.Build();
    };
    // Apart from the fault it is named for, a case is kept minimal. The version case, for example,
    // is one above the accepted 0x1004 and holds nothing but the end tag.
    const Refused refused[] = {
        {"newer", make([](ResourceBuilder& b) { b.U16(1).U16(0x1005).U32(0xFFFFFFFFu); })},
        {"tag 2", make([](ResourceBuilder& b) { b.U16(1).U16(0x1004).U32(2).U32(0xFFFFFFFFu); })},
        {"group past the table",
         make([](ResourceBuilder& b) { b.U16(1).U16(0x1004).U32(0).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFFu); })},
        {"send slot 4", make([](ResourceBuilder& b) {
             // Group 0 is defined validly first, so the refusal comes from the send's slot: a
             // group has slots 0 to 3.
             b.U16(1).U16(0x1000).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
             b.U32(1).U32(0).U32(4).U32(0).U32(0).U32(0xFFFFFFFFu);
         })},
        {"no end tag", make([](ResourceBuilder& b) { b.U16(1).U16(0x1004).U32(6).U32(1); })},
        {"skip past the end", make([](ResourceBuilder& b) { b.U16(1).U16(0x1004).U32(10).U32(0x10000).U32(0x10000); })},
    };
    for (const Refused& c : refused) {
        Read<snd::GroupSet>(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.name;
    }
}

TEST(MixSets, SendRecordVersions) {
    // In the first case 0x22 is bits 1 and 5, which load as bits 0 and 1, giving 0x3. Adding a
    // curve key gives 0x3 | 0x4 = 0x7.
    struct Case {
        uint32_t version, flags, curve;
        uint32_t wantFlags;
        uint32_t words;
    } cases[] = {
        {0, 0x22, 0, 0x3, 6},       // old bits 1 and 5 become 0 and 1
        {0, 0x22, 0x77, 0x7, 6},    // a curve key sets bit 2
        {2, 0x6, 0, 0x2, 4},        // a stored bit 2 without a curve is dropped
    };
    for (const Case& c : cases) {
        ResourceBuilder b;
        b.U32(c.version).U32(c.flags).U32(uint32_t(-300));
        // Versions 0 and 1 carry an extra word on either side of the curve key, making six words
        // instead of four. The values are recognisable junk that must not end up in a field.
        if (c.version <= 1) b.U32(0xDEAD);
        b.U32(c.curve);
        if (c.version <= 1) b.U32(0xBEEF);
        // A marker right after the record: reading it back intact proves that Load consumed
        // exactly the record's length, neither a word short nor a word over.
        b.U32(0x12345678);
        const Bytes p = b.Payload();
        MemoryStream s(p.data(), uint32_t(p.size()));
        StreamReader r(&s);
        snd::FileRef send;
        ASSERT_TRUE(send.Load(r));
        EXPECT_EQ(send.flags, c.wantFlags) << c.version;
        EXPECT_EQ(send.level, -300);
        uint32_t after = 0;
        ASSERT_TRUE(r.ReadU32(after));
        EXPECT_EQ(after, 0x12345678u) << "the record is " << c.words << " words";
    }
}

TEST(MixSets, MicroSetVersionsAndInserts) {
    // Version 0x1003: level, then inside[0], outside[0], inside[1], outside[1]; no flags.
    ResourceBuilder v3;
    // Unlike a group set's two 16-bit fields, the head is one word with the version in the high
    // half and the count in the low half.
    v3.U32((0x1003u << 16) | 2);
    v3.U32(0x10000).U32(1).U32(9).U32(uint32_t(-120)).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
    v3.U32(0x10005);
    bool ok = false;
    auto m = Read<snd::MicroSet>(v3.Build(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(m->Count(), 2u);
    const snd::MicroDef* d = m->GetMicroDef(1);
    EXPECT_EQ(d->number, 9);
    EXPECT_EQ(d->level, -120);
    EXPECT_FLOAT_EQ(d->panCosInside[0], 0.1f);
    EXPECT_FLOAT_EQ(d->panCosInside[1], 0.3f);
    EXPECT_FLOAT_EQ(d->panCosOutside[0], 0.2f);
    EXPECT_FLOAT_EQ(d->panCosOutside[1], 0.4f);
    EXPECT_TRUE(d->inserts.empty());
    EXPECT_EQ(m->dataFlags & 0x58, 0x58);
    EXPECT_FLOAT_EQ(m->GetMicroDef(0)->panCosInside[0], 0.04362f);  // defaults stay

    // Version 0x1007 with a range insert.
    ResourceBuilder v7;
    v7.U32((0x1007u << 16) | 1);
    v7.U32(0x10000).U32(0).U32(3).U32(uint32_t(-50)).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).U32(1);
    v7.U32(1).U32(2).U32(5).U32(1).F32(0.0f).F32(0.5f).F32(-1.0f).F32(1.0f);
    v7.U32(0x10005);
    m = Read<snd::MicroSet>(v7.Build(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m->dataFlags & 0x40, 0);
    EXPECT_EQ(m->GetMicroDef(0)->flags, 1u);
    const snd::MicroInsert* range = m->GetMicroDef(0)->FindInsert(2);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->value, 5u);
    // The insert's x range is 0 to 0.5, so 0.8 is cut to 0.5 rather than scaled.
    float x = 0.8f, y = 0.0f;
    range->Apply(x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    // A type 2 insert left at its defaults has to hand the pair back unchanged, even at the edge
    // value -1.
    snd::MicroInsert scaling;
    scaling.type = 2;
    x = -1.0f;
    y = 0.5f;
    scaling.Apply(x, y);
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(y, 0.5f);

    // One version above 0x1007 and one below 0x1000. The end tag follows at once, so only the
    // version can cause the refusal.
    for (const uint32_t head : {(0x1008u << 16) | 1, (0x0FFFu << 16) | 1}) {
        ResourceBuilder b;
        b.U32(head).U32(0x10005);
        Read<snd::MicroSet>(b.Build(), &ok);
        EXPECT_FALSE(ok) << std::hex << head;
    }
    // The record itself is complete; its insert is of type 3, which the reader does not know.
    ResourceBuilder unknown;
    unknown.U32((0x1007u << 16) | 1);
    unknown.U32(0x10000).U32(0).U32(0).U32(0).F32(0).F32(0).F32(0).F32(0).U32(0).U32(1).U32(3).U32(0x10005);
    Read<snd::MicroSet>(unknown.Build(), &ok);
    EXPECT_FALSE(ok);
    ResourceBuilder outside;
    outside.U32((0x1007u << 16) | 1).U32(0x10000).U32(1).U32(0).U32(0x10005);
    Read<snd::MicroSet>(outside.Build(), &ok);
    EXPECT_FALSE(ok);
}

// ---- the mixer ----

class StubInstance : public snd::SoundInstance {
public:
    // The overrides are inert because the snapshot test uses an instance only for its identity and
    // its playState.
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return 0; }
    const snd::SoundFile* GetFormat() const override { return nullptr; }
    uint32_t QueryActivity() const override { return 1; }
    uint32_t QueryPlaying() const override { return 1; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    bool Bind(snd::SoundSystem&, snd::SoundData&) override { return true; }
};

// Builds a definition without sends. An output with the top bit set is a mask of microphones,
// otherwise it is the id of another group.
std::unique_ptr<snd::GroupDef> Def(int32_t id, int32_t out, int32_t level, uint32_t word = 0) {
    auto d = std::make_unique<snd::GroupDef>();
    d->id = id;
    d->outputId = out;
    d->level = level;
    d->options = word;
    return d;
}

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        // 0 top; 1 under 0; 2 under 1; 3 to microphones 0 and 1; 4 to microphone 2 (absent).
        scene.groups.push_back(Def(0, 0, -100));
        scene.groups.push_back(Def(1, 0, -200));
        scene.groups.push_back(Def(2, 1, -300));
        scene.groups.push_back(Def(3, int32_t(0x80000003u), 0));
        scene.groups.push_back(Def(4, int32_t(0x80000004u), 0));
        // Microphone 0 is at full level and microphone 1 at -600, so a group heard by both shows
        // how the two are averaged.
        for (auto [id, level] : {std::pair{0, 0}, std::pair{1, -600}}) {
            snd::MicroDef m;
            m.number = id;
            m.level = level;
            micro.micros.push_back(std::move(m));
        }
        // The sets must be filled before this call: a later change to the scene needs LoadGroups
        // to reach the mixer.
        mixer.Use(&scene, &micro);
        system.frameTime = 1.0f / 60.0f;
        // Together with the frame time this limits a microphone's velocity change to 10/60, about
        // 0.167, a frame.
        system.micAccMax = 10.0f;
    }
    // Snapshot definitions belong between these two calls, so the tests that blend them make the
    // calls separately.
    void Tick() {
        mixer.PrePass(system);
        mixer.Resolve(system);
    }
    // Declared before the mixer and therefore destroyed after it, since the mixer keeps pointers
    // to the sets it was given.
    snd::GroupSet scene;
    snd::MicroSet micro;
    snd::GroupMixer mixer;
    snd::SoundSystem system;
};

TEST_F(Mixer, ChainsMasksAndOffsets) {
    EXPECT_EQ(mixer.MapMicro(2), 0);
    EXPECT_EQ(mixer.MapMicro(3), int32_t(0x80000003u));
    EXPECT_EQ(mixer.MapMicro(-5), -5);
    EXPECT_TRUE(mixer.IsAncestor(2, 0));
    EXPECT_TRUE(mixer.IsAncestor(2, 1));
    EXPECT_FALSE(mixer.IsAncestor(0, 2));
    EXPECT_FALSE(mixer.IsAncestor(2, -1));
    // -300 - 200 - 100: group 0 is counted once although its output names itself.
    EXPECT_EQ(mixer.GetEffectiveLevel(2), -600);
    // The average is taken on linear gains: -600 is about 0.501, the mean with 1 is about 0.751,
    // and that is about -249 rather than the -300 a mean of millibels would give.
    const int32_t both = SND_LinearToMillibels((1.0f + SND_MillibelsToLinear(-600)) / 2.0f);
    EXPECT_EQ(mixer.GetEffectiveLevel(3), both);
    // The only microphone in this group's mask does not exist, so it is silent, whereas an id
    // without a group, such as 70, reads as 0.
    EXPECT_EQ(mixer.GetEffectiveLevel(4), -10000);
    EXPECT_EQ(mixer.GetEffectiveLevel(70), 0);
    // Offsets are capped at 600, and one for an id past the table is dropped.
    mixer.SetGroupOffset(3, 1000);
    EXPECT_EQ(mixer.GetGroupOffset(3), 600);
    mixer.SetGroupOffset(64, -500);
    EXPECT_EQ(mixer.GetGroupOffset(64), 0);
    mixer.SetGroupOffset(1, -50);
    EXPECT_EQ(mixer.GetGroup(64), nullptr);
    // The top bit is ignored when looking up a group, so 0x80000002 finds group 2.
    EXPECT_EQ(mixer.GetGroup(0x80000002u), &mixer.groups[2]);

    mixer.CountMember(2);
    mixer.CountMember(0);
    mixer.CountMember(99);
    Tick();
    // The levels read by the instances are the effective ones, offsets included.
    EXPECT_EQ(mixer.groups[2].level, -650);
    EXPECT_EQ(mixer.groups[0].level, -100);
    // The count sums the members of a group and of those above it: 1 + 0 + 1 for group 2, 0 + 1
    // for group 1. It covers what was counted before the last tick, so it falls to 0 on the next
    // one.
    EXPECT_EQ(mixer.GetChainCount(2), 2);
    EXPECT_EQ(mixer.GetChainCount(1), 1);
    // The next tick starts again from the scene mix: nothing compounds.
    Tick();
    EXPECT_EQ(mixer.groups[2].level, -650);
    EXPECT_EQ(mixer.GetChainCount(2), 0);

    // Without a micro configuration nothing is resolved.
    mixer.Use(&scene, nullptr);
    // An arbitrary marker: if it survives the tick, neither pass touched the group.
    mixer.groups[2].level = 17;
    Tick();
    EXPECT_EQ(mixer.groups[2].level, 17);
}

// Groups 5 and 6 output to each other, so a walk without a step limit would never return.
TEST_F(Mixer, OutputLoopsEndTheWalks) {
    snd::GroupSet loop;
    loop.groups.push_back(Def(5, 6, -100));
    loop.groups.push_back(Def(6, 5, -100));
    mixer.Use(&loop, &micro);
    EXPECT_FALSE(mixer.IsAncestor(5, 9));
    EXPECT_LE(mixer.GetEffectiveLevel(5), -6400);
    Tick();
    // The group's own -100 plus 64 further steps of -100. The index is the group's id, not its
    // place in the set.
    EXPECT_EQ(mixer.groups[5].level, -6500);
}

TEST_F(Mixer, SnapshotsBlendByPriorityAndWeight) {
    StubInstance high, low;
    Tick();  // group 1's level before its resolution: the scene mix's -200
    const auto additive = Def(2, 1, -400);
    const auto absoluteHigh = Def(1, 0, -1000, snd::kGroupAbsolute);
    const auto absoluteLow = Def(1, 0, -2000, snd::kGroupAbsolute);

    mixer.PrePass(system);
    // An additive definition contributes its level times its weight, here -400 * 0.5 = -200, on
    // top of the scene's -300.
    mixer.ApplyGroupDefinition(*additive, 10, 0.5f, nullptr);
    mixer.ApplyGroupDefinition(*absoluteLow, 5, 1.0f, &low);
    // Priority 20 beats priority 5 although the other has full weight and was applied first.
    mixer.ApplyGroupDefinition(*absoluteHigh, 20, 0.5f, &high);
    mixer.Resolve(system);
    // The high one fades in from the level the group had when it took over.
    const int32_t g1 = SND_Nearest((-1000 - -200) * 0.5f + -200);
    // g1 is -800 * 0.5 - 200 = -600, so the group ends at -700 once group 0's -100 is added.
    EXPECT_EQ(mixer.groups[1].level, g1 - 100);
    EXPECT_EQ(mixer.groups[2].level, -300 - 200 + g1 - 100);

    // While it stops, the group falls back towards the runner-up.
    high.playState = snd::kStopping;
    // Definitions last a single frame, so both are applied again; the additive one is left out
    // this time.
    mixer.PrePass(system);
    mixer.ApplyGroupDefinition(*absoluteLow, 5, 1.0f, &low);
    mixer.ApplyGroupDefinition(*absoluteHigh, 20, 0.25f, &high);
    mixer.Resolve(system);
    const int32_t base = SND_Nearest((-2000 - -200) * 1.0f + -200);
    // The runner-up at full weight gives a base of -2000; a quarter of the way from there to -1000
    // is -1750, and group 0 makes it -1850.
    EXPECT_EQ(mixer.groups[1].level, SND_Nearest((-1000 - base) * 0.25f + base) - 100);
}

TEST_F(Mixer, SendsResolveAlongTheChain) {
    scene.groups[0]->sends[0] = std::make_unique<snd::FileRef>(snd::FileRef{0, -100, 0});
    scene.groups[2]->sends[0] = std::make_unique<snd::FileRef>(snd::FileRef{0, -200, 0});
    scene.groups[1]->sends[1] = std::make_unique<snd::FileRef>(snd::FileRef{snd::kSendReplacing, -50, 0});
    scene.groups[2]->sends[1] = std::make_unique<snd::FileRef>(snd::FileRef{0, -900, 0});
    // The sends were added after SetUp handed the scene over, so the mixer has to load its groups
    // again.
    mixer.LoadGroups();
    Tick();
    ASSERT_NE(mixer.groups[2].sends[0], nullptr);
    // Plain sends in the same slot add up along the chain: -200 from group 2 and -100 from group
    // 0, with group 1 contributing nothing.
    EXPECT_EQ(mixer.groups[2].sends[0]->level, -300);
    ASSERT_NE(mixer.groups[2].sends[1], nullptr);
    EXPECT_EQ(mixer.groups[2].sends[1]->level, -50);  // the replacing one above wins
    // A position no group of the chain sends on stays absent.
    EXPECT_EQ(mixer.groups[2].sends[3], nullptr);
    // Group 1 has no send in slot 0 and inherits the one from group 0.
    EXPECT_EQ(mixer.groups[1].sends[0]->level, -100);
}

TEST_F(Mixer, MicrophonesBlendSnapshotsAndLimitTheirVelocity) {
    Tick();
    // Without any snapshot the additive sum of nothing.
    EXPECT_EQ(mixer.GetMicro(1)->def.level, 0);
    // The cursor is advanced by each call and must start at 0; a null result ends the walk.
    int32_t cursor = 0;
    EXPECT_EQ(mixer.NextActiveMicro(cursor), mixer.GetMicro(0));
    EXPECT_EQ(mixer.NextActiveMicro(cursor), mixer.GetMicro(1));
    EXPECT_EQ(mixer.NextActiveMicro(cursor), nullptr);

    snd::MicroDef a, b, abs;
    a.number = b.number = abs.number = 1;
    a.level = -300;
    b.level = -200;
    abs.level = -700;
    abs.flags = 1;
    mixer.PrePass(system);
    mixer.ApplyMicroDefinition(a, 1.0f, 10);
    mixer.ApplyMicroDefinition(b, 1.0f, 10);
    mixer.Resolve(system);
    // Additive levels of equal priority sum: -300 - 200.
    EXPECT_EQ(mixer.GetMicro(1)->def.level, -500);
    // Equal priorities add their pan cosines, then divide by the weights.
    EXPECT_FLOAT_EQ(mixer.GetMicro(1)->def.panCosInside[0], 0.04362f);
    mixer.PrePass(system);
    mixer.ApplyMicroDefinition(a, 1.0f, 10);
    mixer.ApplyMicroDefinition(abs, 1.0f, 20);
    mixer.Resolve(system);
    // The absolute definition has the higher priority and replaces the additive -300 instead of
    // adding to it.
    EXPECT_EQ(mixer.GetMicro(1)->def.level, -700);

    // Ten units in one frame: the velocity rises by at most 10/60 a frame.
    mixer.SetMicroPosition(0, {10.0f, 0.0f, -10.0f});
    Tick();
    // The limit applies to each axis separately; limiting the vector's length would give about
    // 0.118 on both.
    EXPECT_NEAR(mixer.GetMicro(0)->workVelocity.x, 10.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(mixer.GetMicro(0)->workVelocity.z, -10.0f / 60.0f, 1e-5f);
    // The new position stays private to the mixer until Publish is called.
    EXPECT_EQ(mixer.GetMicro(0)->publishedPosition.x, 0.0f);
    mixer.Publish();
    EXPECT_EQ(mixer.GetMicro(0)->publishedPosition.x, 10.0f);
    // A frame time of 0 leaves the raw difference.
    system.frameTime = 0.0f;
    mixer.SetMicroPosition(0, {13.0f, 0.0f, -10.0f});
    Tick();
    // 13 - 10, with neither a division by the frame time nor the limit applied.
    EXPECT_FLOAT_EQ(mixer.GetMicro(0)->workVelocity.x, 3.0f);

    EXPECT_EQ(mixer.GetMicro(16), nullptr);
    EXPECT_EQ(mixer.GetMicro(-1), nullptr);
    // Microphones are numbered 0 to 15; setters given another number simply have to return.
    mixer.SetMicroPosition(16, {1, 1, 1});
    mixer.SetMicroListener(-1, nullptr);
}

}  // namespace
