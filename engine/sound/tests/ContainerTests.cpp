// Containers at run time and the switch variables they follow, from
// stored containers and switch sets written field by field.

#include <gtest/gtest.h>

#include <vector>

#include "sound/data/SoundLists.h"
#include "sound/system/Containers.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using sndtest::Frequency;

constexpr uint32_t kLow = 0x0E001190, kMid = 0x0E001191, kHigh = 0x0E001192, kShort = 0x0E001193;
constexpr uint32_t kSwitches = 0x0E0011A0;
constexpr uint32_t kBySwitch = 0x0E0011A1, kPerOwner = 0x0E0011A2, kAll = 0x0E0011A3, kNested = 0x0E0011A4;
constexpr uint16_t kGlobalSwitch = 7, kOwnerSwitch = 8;

class Containers : public sndtest::OutputTest {
protected:
    void SetUp() override {
        // The three one-second tones differ in pitch, so a measured frequency tells which entry is
        // playing. A second is also long enough that none of them runs out while a test measures.
        Add(kLow, "low.wav", wav::PcmFile(wav::Tone(500, 48000, 48000, 0.5), 1, 48000));
        Add(kMid, "mid.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.5), 1, 48000));
        Add(kHigh, "high.wav", wav::PcmFile(wav::Tone(1500, 48000, 48000, 0.5), 1, 48000));
        Add(kShort, "short.wav", wav::PcmFile(wav::Tone(1500, 48000, 2400, 0.5), 1, 48000));
        // The number after the variable is 1 for a global value and 0 for one per owner. The tests
        // below get the first listed value as the default: 2 for the global switch, 1 for the
        // per-owner one.
        Add(kSwitches, "vars.swv", sd::SwitchFile({{kGlobalSwitch, 1, {2, 3, 5}}, {kOwnerSwitch, 0, {1, 2}}}));
        // Kind 2 follows a variable, and the values at the end pair with the entries by position:
        // 2 plays kLow, 3 plays kMid, 5 plays kHigh. Kind 0, used further down, names no variable
        // and plays its entries together.
        Add(kBySwitch, "switch.ctn", sd::ContainerFile(2, {{kLow, 1}, {kMid, 1}, {kHigh, 1}}, kGlobalSwitch, {2, 3, 5}));
        Add(kPerOwner, "owner.ctn", sd::ContainerFile(2, {{kLow, 1}, {kMid, 1}}, kOwnerSwitch, {1, 2}));
        Add(kAll, "all.ctn", sd::ContainerFile(0, {{kShort, 1}, {kLow, 1}}));
        // The 7 marks the entry as a container, the same number StartContainer loads with; wave
        // entries carry 1.
        Add(kNested, "nested.ctn", sd::ContainerFile(0, {{kAll, 7}, {kMid, 1}}));
        Open();
        sndtest::UseManualPump();
    }
    // The switch table is filled from the set that the project settings name, so this runs before
    // a container that follows a variable is started.
    snd::SoundSystem* WithSwitches() {
        snd::SoundSystem* s = System();
        snd::SoundSettings r;
        r.switchVariablesKey = kSwitches;
        s->ApplyProjectSettings(r);
        return s;
    }
    // Loads the container, creates its instance and applies the pending request, so callers can
    // look at the children without playing first. It reports failure with EXPECT and a null return
    // because gtest's ASSERT macros need a void function; callers therefore assert the result
    // themselves.
    snd::ContainerInstance* StartContainer(snd::SoundSystem* s, uint32_t key, void* owner = nullptr) {
        auto* d = dynamic_cast<snd::SoundData*>(Load(key, 7));
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        auto* i = dynamic_cast<snd::ContainerInstance*>(s->CreatePlayingInstance(*d, 0x20));
        EXPECT_NE(i, nullptr);
        if (!i) return nullptr;
        i->Attach(owner, owner, SND_ChannelNone);
        i->ApplyRequest();
        return i;
    }
};

TEST_F(Containers, SwitchValuesAreGlobalOrPerOwnerAndFallBackToTheDefault) {
    snd::SoundSystem* s = WithSwitches();
    snd::SwitchTable* t = s->switchTable.get();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->HasVariable(kGlobalSwitch));
    EXPECT_FALSE(t->HasVariable(99));
    // Only the addresses of the two ints matter: they serve as owner identities.
    int a = 0, b = 0;
    struct Case {
        const char* name;
        uint16_t id;
        uint8_t set;
        uint8_t forA, forB;
    } cases[] = {
        {"global: both owners read it", kGlobalSwitch, 3, 3, 3},
        {"global: an unlisted value is the default", kGlobalSwitch, 4, 2, 2},
        {"per owner: the other keeps the default", kOwnerSwitch, 2, 2, 1},
        {"unknown variable: nothing", 99, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // The rows run in order on one table, each set made through owner a. Row two starts from
        // the global value 3, so reading 2 afterwards shows that the unlisted 4 brought the
        // default back instead of leaving 3 in place.
        t->SetValue(&a, c.id, c.set);
        EXPECT_EQ(t->GetValue(&a, c.id), c.forA) << c.name;
        EXPECT_EQ(t->GetValue(&b, c.id), c.forB) << c.name;
    }
    s->Reset();
    EXPECT_EQ(t->GetValue(&a, kOwnerSwitch), 1) << "the reset forgets the values";
}

TEST_F(Containers, ADynamicSwitchContainerFollowsItsVariable) {
    snd::SoundSystem* s = WithSwitches();
    snd::ContainerInstance* i = StartContainer(s, kBySwitch);
    ASSERT_NE(i, nullptr);
    ASSERT_EQ(i->children.size(), 1u);
    // The default value 2 is the first entry's.
    EXPECT_NEAR(Frequency(Play(s, 4800), 2, 0, 960), 500.0, 5.0);
    snd::SoundInstance* before = i->children[0];
    // The child is replaced inside SetValue itself: no Play runs between this call and the check.
    s->switchTable->SetValue(nullptr, kGlobalSwitch, 3);
    EXPECT_NE(i->children[0], before);
    EXPECT_NEAR(Frequency(Play(s, 4800), 2, 0, 960), 1000.0, 5.0);
    // The same value again restarts nothing.
    before = i->children[0];
    s->switchTable->SetValue(nullptr, kGlobalSwitch, 3);
    EXPECT_EQ(i->children[0], before);
    // A per-owner switch: another owner's value leaves this one alone.
    int owner = 0, other = 0;
    snd::ContainerInstance* j = StartContainer(s, kPerOwner, &owner);
    ASSERT_NE(j, nullptr);
    before = j->children[0];
    s->switchTable->SetValue(&other, kOwnerSwitch, 2);
    EXPECT_EQ(j->children[0], before);
    s->switchTable->SetValue(&owner, kOwnerSwitch, 2);
    EXPECT_NE(j->children[0], before);
    // Attached after it registered, it still leaves the variable it listens to.
    snd::ContainerInstance* k = StartContainer(s, kPerOwner);
    ASSERT_NE(k, nullptr);
    k->Attach(&other, &other, SND_ChannelNone);
    i->Release();
    j->Release();
    k->Release();
    // Release alone is not expected to empty the list; the count is read after the system has run
    // for a while.
    Play(s, 960);
    EXPECT_EQ(s->InstanceCount(), 0u);
    s->switchTable->SetValue(nullptr, kOwnerSwitch, 2);
    // Released containers no longer listen.
    s->switchTable->SetValue(nullptr, kGlobalSwitch, 5);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

TEST_F(Containers, AllEntriesPlayAndTheFirstEndsTheContainer) {
    snd::SoundSystem* s = WithSwitches();
    snd::ContainerInstance* i = StartContainer(s, kAll);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->priority, 0x3000);
    ASSERT_EQ(i->children.size(), 2u);
    ASSERT_TRUE(i->children[0] && i->children[1]);
    // 50 ms of the short entry, then both stop: the long one is cut.
    int passes = 0;
    // A pass is 480 frames, 10 ms, so the 50 ms entry should end after about five. The limit of
    // 100 keeps the loop finite, and the bound of 20 is far below the second the long tone would
    // need. InList is asked first because the instance may be gone once it has ended, so it is not
    // dereferenced after this loop.
    for (; passes < 100 && s->InList(i); ++passes) Play(s, 480);
    EXPECT_LT(passes, 20);
    Play(s, 960);
    EXPECT_EQ(s->InstanceCount(), 0u);
    snd::ContainerInstance* nested = StartContainer(s, kNested);
    ASSERT_NE(nested, nullptr);
    // The priority rises with the containers held beneath: kAll holds only waves and gets 0x3000,
    // kNested holds kAll and gets 0x3001.
    EXPECT_EQ(nested->priority, 0x3001) << "one container below";
    nested->Release();
    Play(s, 960 * 8);
    EXPECT_EQ(s->InstanceCount(), 0u);
}

}  // namespace
