// The category runtime: its instance lists, the chains it walks, and the
// playing limitation by category (rule 5) and by the descriptor's own key
// (rule 7) through a tree the settings load.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/Random.h"
#include "core/Sys.h"
#include "sound/data/SoundLists.h"
#include "sound/system/Categories.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/PollFor.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;

// Keys under which the fixture adds its test files, plus the key shared by the descriptors the
// tests make. A test applies settings naming the tree, starts two plays competing for one place,
// and then reads their fate, the audio or the room left in the category.
constexpr uint32_t kTone = 0x0E001180;
constexpr uint32_t kTree = 0x0E001181;
constexpr uint32_t kDescriptor = 0x0E001182;
constexpr uint32_t kShortTone = 0x0E001183;

// Roots 300 + i of one place each, with these behaviour words.
constexpr std::array<uint32_t, 3> kWords[] = {{4, 4, 4}, {4, 1, 4}, {4, 4, 1}, {4, 4, 0}, {0, 4, 4}};

// Root 100 (at most 1) over child 101 (at most 2) over grandchild 102;
// root 200 keeps one list per owner.
std::vector<sd::CategoryLayout> Roots() {
    std::vector<sd::CategoryLayout> r = {{100, 1, 0, {4, 4, 4}, {{101, 2, 0, {4, 4, 4}, {{102, 5, 0, {4, 4, 4}, {}}}}}},
                                 {200, 1, 1, {4, 4, 4}, {}}};
    // The row number in kWords becomes the category key, 300 to 304, and the rule 5 cases name
    // those keys, so new rows belong at the end.
    for (uint32_t i = 0; i < std::size(kWords); ++i) r.push_back({300 + i, 1, 0, kWords[i], {}});
    return r;
}

TEST(CategoryList, TheQuietestGivesWayToALouderNewcomer) {
    snd::CategoryNode node;
    // The second member is the number of places, so two instances fill the list.
    node.second = 2;
    auto at = [](int32_t level) {
        auto i = std::make_unique<snd::DescriptorInstance>();
        i->volume = level;
        return i;
    };
    // Volumes are in hundredths of a decibel: -600 is the louder, -1200 the quieter.
    auto loud = at(-600), quiet = at(-1200);
    struct Case {
        const char* name;
        int32_t level;
        bool newcomerIsVictim;  // else the -1200 one is, and the newcomer takes its place
    } cases[] = {
        {"louder than the quietest", -900, false},
        {"quieter than all", -1500, true},
        {"as loud as the quietest", -1200, true},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh list, because an admitted newcomer pushes the quiet instance
        // out.
        snd::CategoryInstanceList list;
        list.Add(quiet.get(), node);
        list.Add(loud.get(), node);
        auto newcomer = at(c.level);
        // Adding to a full list is ignored without an error, so the newcomer is still outside when
        // the victim is sought.
        list.Add(newcomer.get(), node);
        EXPECT_EQ(list.Count(), 2u) << "a full list takes nobody";
        snd::DescriptorInstance* admitted = nullptr;
        // The newcomer must be strictly louder than the quietest entry to get in. At -900 it beats
        // -1200 and is swapped in within this call; at -1200 the tie goes against it, it is
        // returned as its own victim, and admitted stays null.
        snd::DescriptorInstance* victim = list.FindVictim(newcomer.get(), node, true, &admitted);
        if (c.newcomerIsVictim) {
            EXPECT_EQ(victim, newcomer.get()) << c.name;
            EXPECT_EQ(admitted, nullptr) << c.name;
        } else {
            EXPECT_EQ(victim, quiet.get()) << c.name;
            EXPECT_EQ(admitted, newcomer.get()) << c.name;
            EXPECT_GE(list.IndexOf(newcomer.get()), 0) << c.name;
            EXPECT_EQ(list.IndexOf(quiet.get()), -1) << c.name;
        }
    }
    // Sorted adds keep one entry per instance, loudest first.
    snd::CategoryInstanceList sorted;
    // The quiet instance goes in first and twice, so finding the loud one at index 0 shows both
    // that the duplicate was dropped and that order follows volume, not insertion.
    sorted.AddSorted(quiet.get(), node);
    sorted.AddSorted(quiet.get(), node);
    sorted.AddSorted(loud.get(), node);
    ASSERT_EQ(sorted.Count(), 2u);
    EXPECT_EQ(sorted.At(0), loud.get());
    // A node without places has none to give.
    snd::CategoryNode none;
    snd::CategoryInstanceList empty;
    // With no places the newcomer is its own victim even though the list is empty, and the
    // admitted pointer may be null.
    EXPECT_EQ(empty.FindVictim(loud.get(), none, true, nullptr), loud.get());
}

// Fixture that supplies two tones and a category tree, and starts a system on that tree with
// emulation enabled. SetUp only adds the tree file; it takes effect when WithTree applies settings
// that carry its key, so a test calls WithTree before it touches the categories. Make then builds
// descriptors that differ in rule, category, priority, maximum and volume but share one key and
// one tone.
class Categories : public sndtest::OutputTest {
protected:
    void SetUp() override {
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(1000, 48000, 48000, 0.5), 1, 48000));
        // 2400 samples at 48000 a second make 50 ms; the energy expected of a single play is
        // worked out from this length.
        Add(kShortTone, "short.wav", wav::PcmFile(wav::Tone(1000, 48000, 2400, 0.5), 1, 48000));
        Add(kTree, "tree.cat", sd::CategoryTreeFile(Roots()));
        Open();
        sndtest::UseManualPump();
        // With every entry equal and the index reset, a draw from the table gives the same value
        // whatever ran before, so levels and timing repeat.
        std::fill(std::begin(MTH_RandTable), std::end(MTH_RandTable), 0.5f);
        MTH_RandTableIndex = 0;
    }
    snd::SoundSystem* WithTree() {
        snd::SoundSystem* s = System();
        snd::SoundSettings r;
        r.categoryKey = kTree;
        r.projectOptions = 1;  // emulation on
        s->ApplyProjectSettings(r);
        return s;
    }
    std::unique_ptr<snd::SoundDescriptor> Make(uint32_t rule, uint32_t category, uint16_t priority, uint16_t maximum = 0,
                                               int32_t volume = 0) {
        sd::DescriptorLayout l;
        l.files = {{kTone, 1}};
        l.limitation = rule;
        l.category = category;
        l.priority = priority;
        l.maximum = maximum;
        l.volume = volume;
        return sndtest::MakeDescriptor(kDescriptor, l);
    }
};

TEST_F(Categories, TheTreeGivesNodeStatesToRootsAndTheirChildrenOnly) {
    snd::SoundSystem* s = WithTree();
    snd::CategoryRuntime* c = s->categories.get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTreeKey(), kTree);
    for (uint32_t key : {100u, 101u, 200u, 300u}) EXPECT_TRUE(c->HasNode(key)) << key;
    EXPECT_FALSE(c->HasNode(102));
    auto a = std::make_unique<snd::DescriptorInstance>();
    auto b = std::make_unique<snd::DescriptorInstance>();
    // The chain of 101 ends at its root's single place.
    EXPECT_TRUE(c->HasRoom(101, nullptr));
    // The start is counted along the whole chain: 101 now holds 1 of 2 and its root 100 holds 1 of
    // 1. HasRoom looks at the named node alone, so 101 still reports room although its root is
    // full.
    c->Transition(snd::kCategoryStarted, 101, nullptr, a.get());
    EXPECT_TRUE(c->HasRoom(101, nullptr)) << "101 has a second place";
    EXPECT_FALSE(c->HasRoom(100, nullptr));
    uint32_t key = 101;
    void* used = nullptr;
    const uint32_t* words = nullptr;
    c->Transition(snd::kCategoryStarted, 101, nullptr, b.get());
    // The key goes in as the category to start from and comes back as the node where the walk
    // stopped. Here 101 is full with two instances and 100 with its one, so the words returned are
    // the root's.
    EXPECT_FALSE(c->FindRoom(key, used, &words));
    EXPECT_EQ(key, 100u) << "the walk ends at the root";
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[2], 4u);
    c->Transition(snd::kCategoryReleased, 101, nullptr, a.get());
    c->Transition(snd::kCategoryReleased, 101, nullptr, b.get());
    EXPECT_TRUE(c->HasRoom(100, nullptr));
    // A grandchild has no state: nothing is counted for it.
    c->Transition(snd::kCategoryStarted, 102, nullptr, a.get());
    EXPECT_TRUE(c->HasRoom(100, nullptr));
    // Per-owner lists give each owner the whole maximum.
    int owners[2];
    c->Transition(snd::kCategoryStarted, 200, &owners[0], a.get());
    EXPECT_FALSE(c->HasRoom(200, &owners[0]));
    EXPECT_TRUE(c->HasRoom(200, &owners[1]));
    // A stand-alone node for an existing key changes nothing.
    c->AddNode(100, 9);
    // The limit is still the tree's 1, not the 9 just passed.
    EXPECT_EQ(c->Find(100)->node.second, 1u);
    // The instance started for the first owner was not released, so only the reset can give its
    // place back.
    s->Reset();
    EXPECT_TRUE(c->HasRoom(200, &owners[0])) << "the reset empties the lists";
}

// How the priorities compare picks the behaviour word: word 1 for a weaker newcomer, word 2 for a
// stronger one, word 3 for equals; the higher number is the stronger. A word of 0 refuses the
// newcomer, 1 fades the victim, and 4 emulates the victim if the newcomer is stronger, else the
// newcomer. For category 304 with words 0 4 4, a newcomer of 50 against 100 takes word 1 and is
// refused.
TEST_F(Categories, RuleFiveLetsTheCategoryRefuseFadeOrEmulate) {
    using enum sndtest::Outcome;
    struct Case {
        const char* name;
        uint32_t category;  // 300 + the index of its words
        uint16_t victimPriority, newcomerPriority;
        sndtest::Outcome newcomer, victim;
    } cases[] = {
        {"equal, 4 4 4: the newcomer starts emulated", 300, 100, 100, kEmulated, kPlays},
        {"stronger newcomer, 4 4 4: the victim is emulated", 300, 50, 100, kPlays, kEmulated},
        {"stronger newcomer, word 2 = 1: the victim fades", 301, 50, 100, kPlays, kFaded},
        {"equal, word 3 = 1: the victim fades", 302, 100, 100, kPlays, kFaded},
        {"equal, word 3 = 0: refused", 303, 100, 100, kRefused, kPlays},
        {"weaker newcomer, word 1 = 0: refused", 304, 100, 50, kRefused, kPlays},
        {"weaker newcomer, 4 4 4: starts emulated", 300, 100, 50, kEmulated, kPlays},
        {"a category the tree lacks admits", 999, 100, 100, kPlays, kPlays},
    };
    snd::SoundSystem* s = WithTree();
    for (const Case& c : cases) {
        auto dv = Make(5, c.category, c.victimPriority);
        auto dn = Make(5, c.category, c.newcomerPriority);
        auto* victim = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*dv, 0));
        ASSERT_NE(victim, nullptr) << c.name;
        // Waiting over a millisecond past the victim's admission keeps the two plays from sharing
        // an admit time.
        ASSERT_TRUE(qeltest::PollFor([&] { return SYS_GetTime() > victim->admitTime + 0.001; }));
        auto* newcomer = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*dn, 0));
        ASSERT_NE(newcomer, nullptr) << c.name;
        EXPECT_EQ(sndtest::Fate(newcomer), c.newcomer) << c.name;
        EXPECT_EQ(sndtest::Fate(victim), c.victim) << c.name;
        if (c.newcomer == kEmulated) {
            // Once the victim is gone the newcomer has the place and sounds.
            victim->Release();
            Play(s, 960);
            EXPECT_EQ(newcomer->limitFlags & snd::kLimitCategory, 0u) << c.name;
        }
        // The list is asked first because a finished play may already be gone and its request must
        // not be read then. The second test skips a play whose release is already under way.
        for (snd::SoundInstance* i : {static_cast<snd::SoundInstance*>(victim), static_cast<snd::SoundInstance*>(newcomer)})
            if (s->InList(i) && i->request != snd::kReleaseRequest) i->Release();
        // 3840 frames, 80 ms, let fades and releases finish before the instances are counted.
        Play(s, 480 * 8);
        EXPECT_EQ(s->InstanceCount(), 0u) << c.name;
        // 999 has no node in the tree, so its answer is not held against it.
        EXPECT_TRUE(s->categories->HasRoom(c.category, nullptr) || c.category == 999)
            << c.name << ": every play gave its place back";
    }
}

// A refused play stays refused: two plays of a one-place category start in
// one frame, the first waiting 0.2 s before its 50 ms tone, and frames come
// at 4 a second until well after the first has ended. The tone sounds once.
TEST_F(Categories, ARefusedPlayIsNotStartedLaterWhenFramesAreSlow) {
    snd::SoundSystem* s = WithTree();
    sd::DescriptorLayout l;
    l.files = {{kShortTone, 1}};
    l.files[0].delay = 0.2f;
    l.limitation = 5;
    l.category = 303;  // equal priorities: refused
    // Both plays come from this one descriptor, so their priorities are equal and word 3 of
    // category 303, a 0, decides.
    auto d = sndtest::MakeDescriptor(kDescriptor, l);
    auto* first = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    auto* second = dynamic_cast<snd::DescriptorInstance*>(s->CreatePlayingInstance(*d, 0));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(sndtest::Fate(first), sndtest::kPlays);
    ASSERT_EQ(sndtest::Fate(second), sndtest::kRefused);
    double energy = 0;
    uint32_t framesAfterTheEnd = 0;
    // Four frames past the first play's end give a refused play time to start wrongly; the cap of
    // 40 ends the loop if the first never stops.
    for (int frame = 0; frame < 40 && framesAfterTheEnd < 4; ++frame) {
        // Each pass lets at least 250 ms of clock time go by but mixes only 2400 frames, 50 ms of
        // sound.
        const double due = SYS_GetTime() + 0.25;
        ASSERT_TRUE(qeltest::PollFor([&] { return SYS_GetTime() >= due; }));
        for (float v : Play(s, 2400)) energy += double(v) * v;
        if (s->InList(second)) {
            EXPECT_NE(second->playState, snd::kPlaying) << "frame " << frame;
            // An admit time of 0 means the play was not admitted.
            EXPECT_EQ(second->admitTime, 0.0) << "frame " << frame;
        }
        if (!s->InList(first) || first->playState == snd::kStopped) ++framesAfterTheEnd;
    }
    EXPECT_EQ(framesAfterTheEnd, 4u) << "the first play ends";
    // One play of 2400 frames at 0.5, centred: -301 on each of two speakers.
    const double amplitude = 0.5 * SND_MillibelsToLinear(-301);
    // A sine's mean square is half its squared amplitude. With an amplitude near 0.354, two
    // speakers over 2400 frames give about 300, and the tolerance is 75, so a second play, adding
    // another 300, or none at all would fail.
    EXPECT_NEAR(energy, 2.0 * 2400 * amplitude * amplitude / 2.0, 0.25 * 2400 * amplitude * amplitude) << "one play";
    for (snd::SoundInstance* i : {static_cast<snd::SoundInstance*>(first), static_cast<snd::SoundInstance*>(second)})
        if (s->InList(i) && i->request != snd::kReleaseRequest) i->Release();
    Play(s, 960);
    EXPECT_TRUE(s->categories->HasRoom(303, nullptr));
}

TEST_F(Categories, RuleSevenEmulatesTheQuieterPlayOfAFullKey) {
    // Both starting orders are tried, so the result must follow volume and not who came first.
    for (bool newcomerLouder : {false, true}) {
        snd::SoundSystem* s = WithTree();
        auto quiet = Make(7, 0, 128, 1, -1200);
        auto loud = Make(7, 0, 128, 1, -200);
        // Both plays are of one descriptor key, limited to one at a time.
        auto* first = dynamic_cast<snd::DescriptorInstance*>(
            s->CreatePlayingInstance(newcomerLouder ? *quiet : *loud, 0));
        auto* second = dynamic_cast<snd::DescriptorInstance*>(
            s->CreatePlayingInstance(newcomerLouder ? *loud : *quiet, 0));
        ASSERT_TRUE(first && second);
        // The tree has no entry for this key; rule 7 gets a node of its own for the descriptor.
        EXPECT_TRUE(s->categories->HasNode(kDescriptor));
        Play(s, 480 * 2);
        snd::DescriptorInstance* quieter = newcomerLouder ? first : second;
        snd::DescriptorInstance* louder = newcomerLouder ? second : first;
        EXPECT_EQ(quieter->limitFlags & snd::kLimitKey, snd::kLimitKey) << newcomerLouder;
        EXPECT_EQ(louder->limitFlags & snd::kLimitFlags, 0u) << newcomerLouder;
        // The emulated play is silent: only the louder one is heard.
        const std::vector<float> out = Play(s, 4800);
        // The levels add up to -500, a factor of about 0.562, so the peak is near 0.281. The
        // quieter play alone would reach only about 0.089.
        const double want = 0.5 * SND_MillibelsToLinear(-200 - 301 + 1);
        EXPECT_NEAR(sndtest::Peak(out, 2, 0, 960), want, 0.01) << newcomerLouder;
        first->Release();
        second->Release();
        Play(s, 960);
        EXPECT_EQ(s->InstanceCount(), 0u);
        // Destroying the system makes the next pass start without this pass's instances or key
        // node. It comes last because the system and instance pointers are not usable afterwards.
        snd::SND_DestroySoundSystem();
    }
}

}  // namespace
