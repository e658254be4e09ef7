// A bank's entry table merged with another's: fill and override modes,
// merges that never stack, and the loader references they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bigfile/Loader.h"
#include "sound/system/BankTable.h"
#include "sound/system/System.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kFirst = 0x0E0011B0;  // five tones

// Sounds are named by their index in sounds_, so a table's expected contents can be written as a
// list of small numbers.
class BankTables : public sndtest::OutputTest {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 5; ++i)
            Add(kFirst + i, "entry.wav", wav::PcmFile(wav::Tone(500.0 * (i + 1), 48000, 480, 0.5), 1, 48000));
        Open();
        sndtest::UseManualPump();
        System();
        for (uint32_t i = 0; i < 5; ++i) sounds_.push_back(Load(kFirst + i, 1));
    }
    // A table of the sounds by index (-1: empty), each taking a reference.
    snd::BankTable* Table(const std::vector<int>& picks) {
        std::vector<SND_SoundData*> e;
        for (int p : picks) {
            // The table gets one reference per filled entry, apart from the one the fixture's load
            // holds. A sound picked twice is counted twice, and ReleaseBankTable has to give back
            // the same number.
            SND_SoundData* d = p < 0 ? nullptr : sounds_[size_t(p)];
            if (d) loa::GetInterface()->AddRef(d);
            e.push_back(d);
        }
        return new snd::BankTable(std::move(e));
    }
    std::vector<int32_t> References() const {
        std::vector<int32_t> r;
        // Counts stay in the order of sounds_, so comparing two snapshots checks each sound by
        // itself: one leaked reference can't be hidden by another released too often.
        for (SND_SoundData* d : sounds_) r.push_back(loa::GetInterface()->GetRefCount(d));
        return r;
    }
    std::vector<int> Picks(const snd::BankTable& t) const {
        std::vector<int> p;
        for (SND_SoundData* d : t.entries) {
            auto it = std::find(sounds_.begin(), sounds_.end(), d);
            // A null entry becomes -1, as in Table's input, so the result compares directly with a
            // pick list. A pointer that is not in sounds_ would give 5, which no case expects.
            p.push_back(d ? int(it - sounds_.begin()) : -1);
        }
        return p;
    }
    std::vector<SND_SoundData*> sounds_;
};

TEST_F(BankTables, MergesFillOrOverrideAndUnmergeGivesBackEveryReference) {
    struct Case {
        const char* name;
        std::vector<int> own, other;
        uint32_t mode;
        bool merges;
        std::vector<int> merged;
    } cases[] = {
        {"fill: only empty entries take the other's", {0, -1, 2}, {3, 4}, 0, true, {0, 4, 2}},
        {"override: a null entry of the other replaces nothing", {0, 1, 2}, {-1, 4}, snd::kMergeOverride, true, {0, 4, 2}},
        {"a longer table is refused", {0, 1}, {2, 3, 4}, snd::kMergeOverride, false, {0, 1}},
    };
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    for (const Case& c : cases) {
        // Taken before either table exists, so the final comparison covers the tables' own
        // references as well as the merge's.
        const std::vector<int32_t> before = References();
        snd::BankTable* own = Table(c.own);
        snd::BankTable* other = Table(c.other);
        EXPECT_EQ(own->Merge(*other, c.mode), c.merges) << c.name;
        EXPECT_EQ(Picks(*own), c.merged) << c.name;
        // A second merge undoes the first before it applies.
        if (c.merges) {
            EXPECT_TRUE(own->Merge(*other, c.mode)) << c.name;
            EXPECT_EQ(Picks(*own), c.merged) << c.name;
        }
        // The other bank goes while the merge holds its sounds.
        s->ReleaseBankTable(other);
        // One Unmerge must restore the original entries even after two merges. For the refused
        // case nothing is merged, and the call must leave the table as it was.
        own->Unmerge();
        EXPECT_EQ(Picks(*own), c.own) << c.name;
        EXPECT_EQ(own->mergeFlags, 0u) << c.name;
        s->ReleaseBankTable(own);
        EXPECT_EQ(References(), before) << c.name;
    }
}

TEST_F(BankTables, AnAutomaticUnmergeKeepsAMergeThatAsksForIt) {
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    const std::vector<int32_t> before = References();
    snd::BankTable* own = Table({-1, -1});
    snd::BankTable* other = Table({1, 2});
    ASSERT_TRUE(own->Merge(*other, snd::kMergeKeepOnAutoUnmerge));
    own->AutoUnmerge();
    EXPECT_EQ(Picks(*own), (std::vector<int>{1, 2}));
    // Merging again without the keep flag replaces the kept merge, flag included, so the next
    // AutoUnmerge does empty both entries.
    ASSERT_TRUE(own->Merge(*other, 0));
    own->AutoUnmerge();
    EXPECT_EQ(Picks(*own), (std::vector<int>{-1, -1}));
    // Released while merged: the merge's references go too.
    ASSERT_TRUE(own->Merge(*other, 0));
    s->ReleaseBankTable(own);
    s->ReleaseBankTable(other);
    EXPECT_EQ(References(), before);
}

}  // namespace
