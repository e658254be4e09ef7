// The sound-bank component: its stored record over the version gates (both
// byte orders, a record cut short), its entries played and stopped through
// a real output, the parameter ids of its player's instances, and the SND_
// functions through their evaluation callbacks with dead handles.
#include <gtest/gtest.h>

#include "modifiers/tests/library_test_support.h"
#include "modifiers/tests/sound_component_support.h"

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "core/math/Matrix4.h"
#include "modifiers/sound/SoundBank.h"
#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "sound/system/BankTable.h"
#include "sound/system/EventActions.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/Settings.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/SoundBankBuilder.h"
#include "testing/SoundDataBuilder.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
namespace wav = qeltest::wav;
using namespace qeltest::soundbank;

constexpr uint32_t kTone = 0x0B001801, kOther = 0x0B001802, kList = 0x0B001803;
constexpr uint32_t kScene = 0x0B001804, kMicro = 0x0B001805;
// Keys are handed out upwards from one base, so a table-driven test can give row n the bank
// kBank(n). The version-gate test uses the longest run: 14 rows, 0x06001810 to 0x0600181D. A
// vorbis test also stores a plain sound file under kBank(1), so these numbers are just resource
// keys here and need not name banks.
constexpr uint32_t kBank(uint32_t n) { return 0x06001810u + n; }

// Common ground for the tests. A test stores its resources with Add, then calls Start, and after
// that loads banks with Load, which runs the component's real loader. A bank made this way has no
// owner and does not apply, so a test that wants PlayFromBank to start something must raise
// MDF_ApplyActive itself.
class SoundBanks : public SoundComponentTest<SNK_SoundBank> {
protected:
    void SetUp() override {
        AddMix(kScene, kMicro);
        // 48000 samples at 48000 Hz last 1.0 s, and the other tone's 24000 samples last 0.5 s. The
        // duration checks rely on these two lengths, and the different pitches let a test hear
        // which tone sounds.
        Add(kTone, "tone.wav", wav::PcmFile(wav::Tone(660, 48000, 48000, 0.5), 1, 48000));
        Add(kOther, "other.wav", wav::PcmFile(wav::Tone(880, 48000, 24000, 0.5), 1, 48000));
        // The null key in the middle keeps its place in the list, so kOther is entry 2 and not
        // entry 1, and the list counts three entries. Tests use entry 1 as the one that plays
        // nothing.
        Add(kList, "list.skl", ListFile({kTone, 0, kOther}));
    }
    SNK_SoundBank* Load(uint32_t key) { return LoadWith(key, SNK_Load); }
};

// All records are stored before Start, then loaded one by one in table order. That order matters
// twice: the running number n rebuilds each row's key, and made_ is read further down by row
// number, so a new row must go at the end or the indices 10, 11 and 12 have to move with it.
TEST_F(SoundBanks, TheRecordIsReadByItsVersionGatesInBothByteOrders) {
    // One record to build and the state its load should leave. The fields are filled by position,
    // so the order of the members is part of the table. The upper fields go into BankFile and the
    // lower ones are compared with the loaded bank.
    struct Case {
        const char* what;
        uint16_t headerVersion;
        uint32_t version;
        uint32_t listKey, fileKey, kind;
        Player p;
        bool big;
        // What the bank holds afterwards.
        uint32_t dataKey;
        // These three tell which of singleData, bankList and playerData must exist. The four
        // fields after them describe the player and are compared only when it is expected, so in
        // rows without one their zeros carry no meaning.
        bool single, list, player;
        uint16_t localizerMode;
        uint32_t maxInstance;
        bool playEvent, stopEvent;
    };
    Player none;
    // A play word of 0 means that the bank plays nothing by itself. The loader then keeps no
    // player data, which is what the rows built with this record check.
    none.playWord = 0;
    Player zoned;
    zoned.playWord = 1;
    zoned.playParam = 2;
    // The same target word is read in two ways, depending on the version. With version 14 the
    // value 100 comes back as microphone 100. With version 15 the copy below, holding 0x02001234,
    // comes back as an object key.
    zoned.target = 100;
    Player keyed = zoned;
    keyed.target = 0x02001234;
    Player old;  // version 11: one 32-bit localizer mode word
    old.localizerMode = 4;
    old.localizerCount = 1;
    // A localizer is a pair of words: the object key, then a volume stored as a signed number in
    // an unsigned word. The loader splits them, so 0x02000777 must end up in localizerKeys[0] and
    // -600 in localizerValues[0].
    old.localizers = {0x02000777, uint32_t(-600)};
    Player events = old;
    // Based on the player with localizers, so the row using it also shows that mode 4 is still
    // read correctly at version 12 when both triggers are present in the record.
    events.playEvent = true;
    events.stopEvent = true;
    // Several rows pass both a list key and a file key on purpose, because the kind decides which
    // one counts: kinds 1 and 4 get the same two keys, and kind 1 must end with kTone as its data
    // while kind 4 ends with kList. The version 4 and version 12 rows share Player{}, so their
    // different triggers and instance maximum come from the version alone.
    const Case cases[] = {
        {"version 3: nothing after the header", 0, 3, 0, 0, 0, {}, false, SND_NullKey, false, false, false, 0, 0,
         false, false},
        {"a single file of kind 1", 9, 9, kList, kTone, 1, none, false, kTone, true, false, false, 0, 0, false, false},
        {"kind 4 names the list, not the file", 9, 9, kList, kTone, 4, none, false, kList, false, true, false, 0, 0,
         false, false},
        {"kind 2 with no file key asks for nothing", 9, 9, kList, 0, 2, none, false, 0, false, false, false, 0, 0,
         false, false},
        {"big-endian single file", 9, 9, kList, kTone, 1, none, true, kTone, true, false, false, 0, 0, false, false},
        {"an always-player", 12, 12, 0, kTone, 1, Player{}, false, kTone, true, false, true, 0, 2, false, false},
        {"big-endian always-player", 12, 12, 0, kTone, 1, Player{}, true, kTone, true, false, true, 0, 2, false,
         false},
        {"version 7, play mode 0: read whole, then dropped", 7, 7, 0, kTone, 1, none, false, kTone, true, false,
         false, 0, 0, false, false},
        {"version 4: both event triggers, no maximum, no localizers", 4, 4, 0, kTone, 1, Player{}, false, kTone, true,
         false, true, 0, 1, true, true},
        {"uVersion word after a zero header version", 0, 12, 0, kTone, 1, Player{}, false, kTone, true, false, true,
         0, 2, false, false},
        {"version 11 localizer word", 11, 11, 0, kTone, 1, old, false, kTone, true, false, true, 4, 2, false, false},
        {"version 14 microphone id", 14, 14, 0, kTone, 1, zoned, false, kTone, true, false, true, 0, 2, false, false},
        {"version 15 object target", 15, 15, 0, kTone, 1, keyed, false, kTone, true, false, true, 0, 2, false, false},
        {"event triggers by presence byte", 12, 12, 0, kTone, 1, events, false, kTone, true, false, true, 4, 2, true,
         true},
    };
    uint32_t n = 0;
    for (const Case& c : cases) Add(kBank(n++), "b.skm", BankFile(c.headerVersion, c.version, c.listKey, c.fileKey, c.kind, c.p, c.big));
    Start();
    n = 0;
    for (const Case& c : cases) {
        // The swap setting is global to the loader's reads, so it is on only around this one load.
        // It goes back to false before the first assertion, since a failing ASSERT leaves the test
        // at once and would otherwise let the setting leak into later tests.
        wor::SetDataSwap(c.big);
        SNK_SoundBank* b = Load(kBank(n++));
        wor::SetDataSwap(false);
        ASSERT_NE(b, nullptr) << c.what;
        EXPECT_EQ(b->dataKey, c.dataKey) << c.what;
        EXPECT_EQ(b->singleData != nullptr, c.single) << c.what;
        EXPECT_EQ(b->bankList != nullptr, c.list) << c.what;
        ASSERT_EQ(b->playerData != nullptr, c.player) << c.what;
        // Nothing below can be checked without player data. The assertion above has already
        // confirmed that its absence is what the row expects.
        if (!b->playerData) continue;
        const SND_PlayerData& p = *b->playerData;
        EXPECT_EQ(p.run.placementMode, c.localizerMode) << c.what;
        EXPECT_EQ(p.run.maxInstances, c.maxInstance) << c.what;
        EXPECT_FLOAT_EQ(p.run.playLatency, c.p.latency) << c.what;
        EXPECT_EQ(p.run.playLimit, c.p.playLimit) << c.what;
        // The player remembers the key of the bank it came from. n was already advanced by the
        // load, so the current row's key is kBank(n - 1).
        EXPECT_EQ(p.resourceKey, kBank(n - 1)) << c.what;
        EXPECT_EQ(p.playEvent != nullptr, c.playEvent) << c.what;
        EXPECT_EQ(p.stopEvent != nullptr, c.stopEvent) << c.what;
    }
    // What the localizer words became.
    const SND_PlayerData* micro = made_[11]->playerData.get();
    EXPECT_EQ(micro->playTarget.kind, uint32_t(SND_LocalizerMicrophone));
    EXPECT_EQ(micro->playTarget.microphone, 100u);
    EXPECT_EQ(micro->run.playParam, 2u) << "the zone number";
    const SND_PlayerData* object = made_[12]->playerData.get();
    EXPECT_EQ(object->playTarget.objectKey, 0x02001234u);
    const SND_PlayerData* weighted = made_[10]->playerData.get();
    ASSERT_EQ(weighted->localizerKeys.size(), 1u);
    EXPECT_EQ(weighted->localizerKeys[0], 0x02000777u);
    EXPECT_EQ(weighted->run.localizerValues[0], -600);
}

// Covers the variable-length end of the player record, where the counts in the data decide how
// much is read. Records that end too early must give a null bank and not a half-filled one.
TEST_F(SoundBanks, ChannelLocalizersReadTheirOwnPairsAndARecordCutShortFailsTheLoad) {
    Player six;
    six.localizerMode = 6;
    // Mode 6 stores, for each channel, an output number and a pair count, followed by that many
    // key and volume pairs.
    six.localizerCount = 2;
    // Channel 0: output 1, no localizers; channel 1: output 2, three pairs.
    six.localizers = {1, 0, 2, 3, 0x02000001, 0, 0x02000002, uint32_t(-300), 0x02000003, uint32_t(-600)};
    Player two;
    two.localizerMode = 2;
    two.localizerCount = 5;  // mode 2 keeps no arrays whatever the count
    // Keeps localizerCount at 2 but supplies just the first channel's header. 0x7FFFFFFF pairs of
    // eight bytes need about 16 GiB, and that size does not fit into 32 bits, so the count has to
    // be held against the bytes left without the product wrapping round.
    Player huge = six;
    huge.localizers = {1, 0x7FFFFFFF};  // a channel claiming more pairs than the record holds
    Add(kBank(0), "six.skm", BankFile(12, 12, 0, kTone, 1, six));
    Add(kBank(1), "two.skm", BankFile(12, 12, 0, kTone, 1, two));
    // The last argument shortens the record, so this one has the same contents as the first bank
    // but ends before its final pairs are complete.
    Add(kBank(2), "cut.skm", BankFile(12, 12, 0, kTone, 1, six, false, 6));
    Add(kBank(3), "huge.skm", BankFile(12, 12, 0, kTone, 1, huge));
    // Ends inside the play-condition trigger's stock.
    Add(kBank(4), "trig.skm", BankFile(8, 8, 0, kTone, 1, Plain(2), false, 120));
    Start();
    SNK_SoundBank* b = Load(kBank(0));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->playerData->channels.size(), 2u);
    EXPECT_TRUE(b->playerData->channels[0].keys.empty());
    EXPECT_EQ(b->playerData->channels[1].keys, (std::vector<uint32_t>{0x02000001, 0x02000002, 0x02000003}));
    EXPECT_EQ(b->playerData->channels[1].volumes, (std::vector<int32_t>{0, -300, -600}));
    // In this mode localizerValues holds the output number of each channel, 1 and 2, and not
    // volumes. The volumes stand in the channel entries, in step with their keys.
    EXPECT_EQ(b->playerData->run.localizerValues, (std::vector<int32_t>{1, 2}));
    // The player that places the channels holds them too.
    const auto& placed = b->playerData->run.channelLocalizers;
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_TRUE(placed[0].objects.empty());
    EXPECT_EQ(placed[1].objects, b->playerData->channels[1].keys);
    EXPECT_EQ(placed[1].volumes, b->playerData->channels[1].volumes);
    SNK_SoundBank* m2 = Load(kBank(1));
    ASSERT_NE(m2, nullptr);
    EXPECT_TRUE(m2->playerData->localizerKeys.empty());
    for (uint32_t k : {kBank(2), kBank(3), kBank(4)}) EXPECT_EQ(Load(k), nullptr) << std::hex << k;
}

// Goes through PlayFromBank and StopFromBank directly. No audio pass runs in between, so the
// checks see the handles and the requests exactly as the calls left them.
TEST_F(SoundBanks, EntriesPlayOnlyWhileApplyingAndStopByEntryAndSource) {
    Add(kBank(0), "list.skm", BankFile(9, 9, kList, 0, 4, Plain(0)));
    Add(kBank(1), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Start();
    SNK_SoundBank* list = Load(kBank(0));
    SNK_SoundBank* one = Load(kBank(1));
    ASSERT_TRUE(list && one && list->bankList);
    ASSERT_EQ(list->bankList->Count(), 3u);
    // PlayFromBank refuses to start anything while this flag is down, as the check after the table
    // shows. The banks have no owner here that would raise it.
    list->flags |= MDF_ApplyActive;
    one->flags |= MDF_ApplyActive;
    // plays and valid are separate because they differ for a bank with a single file: it plays
    // that file for whatever entry number is asked, 0 or 9, yet IsValidIndex is false, as that
    // question is about the bank list.
    struct Case {
        const char* what;
        SNK_SoundBank* bank;
        uint32_t entry;
        bool plays;
        bool valid;
    };
    const Case cases[] = {
        {"the first entry", list, 0, true, true},        {"a null entry", list, 1, false, false},
        {"the last entry", list, 2, true, true},         {"the entry count", list, 3, false, false},
        {"a single file for entry 0", one, 0, true, false}, {"a single file for entry 9", one, 9, true, false},
    };
    for (const Case& c : cases) {
        const SND_Handle h = c.bank->PlayFromBank(c.entry, nullptr, 0);
        EXPECT_EQ(h != 0, c.plays) << c.what;
        EXPECT_EQ(c.bank->IsValidIndex(c.entry), c.valid) << c.what;
    }
    // Entry 2 is the other tone, 24000 / 48000 = 0.5 s. For the bank with a single file the entry
    // number is ignored, so entry 7 gives the length of its one tone, 48000 / 48000 = 1.0 s. A
    // null entry has the length 0.
    EXPECT_NEAR(list->BankItemDurationGet(2), 0.5f, 1e-6f);
    EXPECT_NEAR(one->BankItemDurationGet(7), 1.0f, 1e-6f);
    EXPECT_EQ(list->BankItemDurationGet(1), 0.0f);

    list->flags &= ~MDF_ApplyActive;
    EXPECT_EQ(list->PlayFromBank(0, nullptr, 0), 0u) << "a bank that does not apply plays nothing";
    list->flags |= MDF_ApplyActive;

    // Two sources of one entry: a stop names one of them; a null source
    // stops only the instances without one.
    OBJ a, b;
    const SND_Handle ha = one->PlayFromBank(0, &a, 0), hb = one->PlayFromBank(0, &b, 0);
    ASSERT_TRUE(ha && hb);
    // A stop only leaves a request on the instance, and the sound ends in a later pass. Reading
    // the request right after the call therefore shows precisely which instances the stop matched.
    auto request = [](SND_Handle h) { return static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h))->request; };
    one->StopFromBank(0, &a);
    EXPECT_EQ(request(ha), snd::kStopRequest);
    EXPECT_NE(request(hb), snd::kStopRequest);
    // The single-file rows of the table started instances with a null source, and those are what
    // this call addresses. hb is bound to an object and must not be caught by it.
    one->StopFromBank(0, nullptr);
    EXPECT_NE(request(hb), snd::kStopRequest) << "a null source leaves a bound instance";
    one->StopFromBank(0, &b);
    EXPECT_EQ(request(hb), snd::kStopRequest);
    // Sources go before the objects do.
    for (uint32_t i = 0; i < system_->MainCount(); ++i) system_->MainAt(i)->Attach(nullptr, nullptr, SND_ChannelNone);
}

// What animation events and actions call: the sound system's bank entry
// points reach the component's own play and stop once its engine type is
// installed; anything that is not a bank, or no installed calls, plays
// nothing.
TEST_F(SoundBanks, TheSoundSystemsBankCallsPlayAndStopTheComponentsEntries) {
    Add(kBank(0), "list.skm", BankFile(9, 9, kList, 0, 4, Plain(0)));
    Start();
    SNK_SoundBank* list = Load(kBank(0));
    ASSERT_TRUE(list && list->bankList);
    list->flags |= MDF_ApplyActive;
    // The sound system's entry points take the general component pointer, so the call has to find
    // out for itself that this component is a bank.
    MDF* asComponent = list;
    OBJ a, b;
    // Registers the component's play and stop with the sound system. The calls are shared state
    // that outlives this test, which is why they are installed again at the end after having been
    // taken away.
    SNK_InstallEngineType();
    auto made = [](SND_Handle h) { return static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h)); };
    // Same entry, two sources, so the stop that follows has a second instance it must leave alone.
    const SND_Handle ha = SND_PlayFromBank(asComponent, 2, &a, 4), hb = SND_PlayFromBank(asComponent, 2, &b, 4);
    ASSERT_TRUE(made(ha) && made(hb));
    EXPECT_EQ(made(ha)->dataKey, kOther) << "entry 2 of the list";
    EXPECT_EQ(made(ha)->source, &a);
    EXPECT_EQ(SND_PlayFromBank(asComponent, 1, &a, 4), 0u) << "a null entry";
    SND_StopFromBank(asComponent, 2, &a, 4);
    EXPECT_EQ(made(ha)->request, snd::kStopRequest);
    EXPECT_NE(made(hb)->request, snd::kStopRequest) << "another source plays on";

    // A plain component of another type. The stop below uses the very entry and source that hb was
    // started with, so hb going on shows that the component's type was checked first.
    MDF notABank;
    EXPECT_EQ(SND_PlayFromBank(&notABank, 0, &a, 4), 0u);
    SND_StopFromBank(&notABank, 2, &b, 4);
    EXPECT_NE(made(hb)->request, snd::kStopRequest);
    SND_SetBankCalls(nullptr);
    EXPECT_EQ(SND_PlayFromBank(asComponent, 0, &a, 4), 0u) << "without the component's calls";
    // ha and hb are still listed, as no pass has run to take the stopped one out. A count of 2
    // means that none of the refused plays left an instance behind.
    const uint32_t count = system_->MainCount();
    EXPECT_EQ(count, 2u) << "nothing bare was made";
    SNK_InstallEngineType();
    for (uint32_t i = 0; i < system_->MainCount(); ++i) system_->MainAt(i)->Attach(nullptr, nullptr, SND_ChannelNone);
}

// An event's bank action on an object with two banks and a skeleton: flag
// 1 starts the numbered bank's entry (on the bone's channel of the
// skeleton's owner when the skeleton maps the bone, else on the object),
// and only starts with flags 3; flag 2 alone stops; no flag or no such bank
// does nothing.
// The system keeps each listed instance's key and source in rows of their
// own for the stop: a random run of makes, rebinds, unbinds, objects going,
// releases and removals must leave every stop hitting exactly what a plain
// look at each instance finds. Two banks share a tone: the stop goes by the
// data's key, not by the bank that made the instance.
TEST_F(SoundBanks, AStopFindsWhatAPlainLookAtEachInstanceFindsAfterAnyRunOfChanges) {
    // Holds the system's quick search for matching instances against a full walk over all of them.
    // Entry 0 is the same tone in both banks, so a stop through the list bank must also reach
    // instances that the single-file bank started.
    Add(kBank(0), "list.skm", BankFile(9, 9, kList, 0, 4, Plain(0)));
    Add(kBank(1), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Start();
    SNK_SoundBank* banks[] = {Load(kBank(0)), Load(kBank(1))};
    ASSERT_TRUE(banks[0] && banks[1] && banks[0]->bankList);
    for (SNK_SoundBank* b : banks) b->flags |= MDF_ApplyActive;
    // Entry 1 of the list is null; entry 2 is the other tone.
    const uint32_t entries[] = {0, 2};
    OBJ objects[3];
    OBJ* sources[] = {&objects[0], &objects[1], &objects[2], nullptr};
    // With a fixed seed a build repeats the same run every time, so the step number in a failure
    // message leads back to the same state.
    std::mt19937 rng(49);
    auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
    auto listed = [this](uint32_t i) { return system_->MainAt(i); };
    uint32_t checks = 0, hits = 0;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t count = system_->MainCount();
        // Null while the list is empty, which is why the steps that need an instance test it
        // first. It may also be an instance already released and still waiting for its removal, so
        // rebinds and second releases of such instances are part of the run.
        snd::SoundInstance* some = count ? listed(pick(count)) : nullptr;
        switch (pick(8)) {
            case 0:
            case 1:
                // Two of the eight numbers start sounds, so the list tends to grow. The cap of 400
                // keeps each full walk short.
                if (count < 400) banks[pick(2)]->PlayFromBank(entries[pick(2)], sources[pick(4)], 0);
                break;
            case 2:
                // Source and orientation object are drawn separately and often differ. A stop
                // compares only the source, so an instance that merely takes its axes from the
                // named object must stay untouched.
                if (some) some->Attach(sources[pick(4)], sources[pick(4)], SND_ChannelNone);
                break;
            case 3:
                if (some) some->SetPosition({1, 2, 3});
                break;
            case 4:
                // Only announces the end of the object, since the three objects live until the end
                // of the test and can be bound again in later steps. pick(3) leaves out the null
                // entry, because there is no object whose end could be announced.
                system_->OnObjectEvent(SND_EventObjectDestroyed, sources[pick(3)]);
                break;
            case 5:
                if (some) system_->ReleaseInstance(some);
                break;
            case 6:
                system_->FlushDeferredReleases(true);
                break;
            default: {
                // The check step, drawn about once in eight, or some 375 times in 3000 steps. It
                // puts the requests back to a known state, makes one stop, and then works out for
                // each listed instance what the request must be.
                const uint32_t entry = entries[pick(2)];
                const OBJ* source = sources[pick(4)];
                const uint32_t key = entry == 0 ? kTone : kOther;
                for (uint32_t i = 0; i < count; ++i)
                    if (listed(i)->request != snd::kReleaseRequest) listed(i)->request = snd::kNoRequest;
                // The stop goes through the list bank, since it can name both tones. Entry 0
                // stands for kTone and entry 2 for kOther, matching the key worked out above.
                banks[0]->StopFromBank(entry, source);
                ++checks;
                for (uint32_t i = 0; i < count; ++i) {
                    const snd::SoundInstance* inst = listed(i);
                    const bool released = inst->request == snd::kReleaseRequest;
                    const bool expected = !released && inst->dataKey == key && inst->source == source;
                    hits += expected;
                    // Three outcomes are possible: a matching instance has the stop request, a
                    // released one still has its release, and the others have no request. The last
                    // one catches stops that hit too much, for example through a row left behind
                    // by an earlier binding.
                    ASSERT_EQ(inst->request, expected ? snd::kStopRequest : released ? snd::kReleaseRequest : snd::kNoRequest)
                        << "step " << step << ", instance " << i << " of " << count;
                }
            }
        }
    }
    // These lower bounds keep the test from passing emptily. If plays stopped working or the
    // bindings no longer matched, each comparison would still hold, but hardly anything would have
    // been stopped.
    EXPECT_GT(checks, 100u);
    EXPECT_GT(hits, 100u) << "the run must stop something";
    // The objects are locals, and instances may still point to them. Clearing both bindings here
    // means that the system holds no pointer to them when they go out of scope.
    for (uint32_t i = 0; i < system_->MainCount(); ++i) listed(i)->Attach(nullptr, nullptr, SND_ChannelNone);
}

// A released instance waits in the list for its removal; a stop that
// matches it must not take the release back, or a second release of it
// would queue it twice for deletion.
TEST_F(SoundBanks, AStopLeavesAReleasedInstanceToItsRelease) {
    Add(kBank(1), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Start();
    SNK_SoundBank* one = Load(kBank(1));
    ASSERT_NE(one, nullptr);
    one->flags |= MDF_ApplyActive;
    // Both instances come from the same entry with a null source, so the stop below matches either
    // one and only the earlier release tells them apart.
    auto* released = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(one->PlayFromBank(0, nullptr, 0)));
    auto* kept = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(one->PlayFromBank(0, nullptr, 0)));
    ASSERT_TRUE(released && kept);
    system_->ReleaseInstance(released);
    one->StopFromBank(0, nullptr);
    EXPECT_EQ(released->request, snd::kReleaseRequest);
    EXPECT_EQ(kept->request, snd::kStopRequest);
    // A release takes effect for lookups at once, while the instance itself stays listed until the
    // flush.
    EXPECT_FALSE(system_->IsRegistered(released));
    system_->ReleaseInstance(released);
    // Carries out the waiting deletions. Exactly one instance may disappear although the release
    // was asked for twice.
    system_->FlushDeferredReleases(true);
    ASSERT_EQ(system_->MainCount(), 1u);
    EXPECT_EQ(system_->MainAt(0), kept);
}

// Runs ANI_SoundBankAction against an object holding a skeleton and two banks. The rows of the
// table build on each other: instances are not removed in between, so the last row can count how
// many of them a stop reaches.
TEST_F(SoundBanks, ASoundBankActionStartsOnItsBonesChannelOrTheObjectAndStopsByFlag) {
    Add(kBank(0), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Add(kBank(1), "two.skm", BankFile(9, 9, 0, kOther, 1, Plain(0)));
    Start();
    SNK_InstallEngineType();
    SNK_SoundBank* first = Load(kBank(0));
    SNK_SoundBank* second = Load(kBank(1));
    ASSERT_TRUE(first && second);
    OBJ owner;
    SKL_Data data;
    data.bones.resize(3);
    data.bones[1].channel = 5;  // bones 0 and 2 have no channel
    SKL skeleton;
    skeleton.owner = &owner;
    skeleton.data = &data;
    // The skeleton goes in before the banks, yet bank 0 of an action is still the first bank. The
    // number counts only the sound banks among the object's components, in the order they were
    // added.
    ASSERT_TRUE(OBJ_AddComponent(&owner, &skeleton));
    for (SNK_SoundBank* b : {first, second}) {
        b->owner = &owner;
        b->flags |= MDF_ApplyActive;
        ASSERT_TRUE(OBJ_AddComponent(&owner, b));
    }
    // Counts the stop requests over the whole list, so a start that also stops something, or a
    // stop that reaches the other bank, shows up as a wrong number.
    auto stopping = [&] {
        uint32_t n = 0;
        for (uint32_t k = 0; k < system_->MainCount(); ++k) n += system_->MainAt(k)->request == snd::kStopRequest;
        return n;
    };
    struct Case {
        const char* what;
        uint32_t flags, bank, bone;
        uint32_t key;  // 0: nothing starts
        int32_t channel;
        uint32_t stopping;  // instances asked to stop afterwards
    };
    // The four stopped at the end are the instances from the rows with key kTone: bone 1, bone 0,
    // bone 255 and the start with flags 3. The second bank's instance makes five in the list but
    // has another data key. In rows that start nothing the channel is not looked at.
    const Case cases[] = {
        {"a bone with a channel", 1, 0, 1, kTone, 5, 0},
        {"a bone without one", 1, 0, 0, kTone, SND_ChannelNone, 0},
        {"no bone", 1, 0, 255, kTone, SND_ChannelNone, 0},
        {"bank 1 is the second bank", 1, 1, 1, kOther, 5, 0},
        {"flags 3 start and do not stop", 3, 0, 2, kTone, SND_ChannelNone, 0},
        {"flags 0 do nothing", 0, 0, 1, 0, 0, 0},
        {"no third bank", 1, 2, 1, 0, 0, 0},
        {"flag 2 stops the first bank's four", 2, 0, 1, 0, 0, 4},
    };
    for (const Case& c : cases) {
        ANI_SoundBankAction action;
        action.bank = c.bank;
        action.entry = 0;
        action.bone = c.bone;
        const uint32_t before = system_->MainCount();
        action.Apply(c.flags, &owner);
        EXPECT_EQ(stopping(), c.stopping) << c.what;
        if (!c.key) {
            EXPECT_EQ(system_->MainCount(), before) << c.what;
            continue;
        }
        ASSERT_EQ(system_->MainCount(), before + 1) << c.what;
        // A new instance is added at the end of the list, so its index is the count taken before
        // the action.
        const snd::SoundInstance* i = system_->MainAt(before);
        EXPECT_EQ(i->dataKey, c.key) << c.what;
        EXPECT_EQ(i->source, &owner) << c.what;
        EXPECT_EQ(i->channel, c.channel) << c.what;
    }
    // Taken apart from the outside in: first the instances drop the owner, then the components
    // leave it, and last the skeleton drops data, a local that it only borrowed.
    for (uint32_t k = 0; k < system_->MainCount(); ++k) system_->MainAt(k)->Attach(nullptr, nullptr, SND_ChannelNone);
    for (SNK_SoundBank* b : {first, second}) OBJ_RemoveComponent(&owner, b);
    OBJ_RemoveComponent(&owner, &skeleton);
    skeleton.data = nullptr;
}

// Drives a bank through Update, where the player starts its sound, and uses the numbered
// parameters of GetFloat, SetFloat and GetVector before, during and after playing.
TEST_F(SoundBanks, AnAlwaysPlayerSoundsItsToneAndItsParametersAddressItsInstances) {
    Player always;
    always.latency = 0.0f;
    always.playLimit = 1;
    always.playWord = 0x00010004;  // always, limit kind 1
    Add(kBank(0), "always.skm", BankFile(12, 12, 0, kTone, 1, always));
    Start();
    SNK_SoundBank* b = Load(kBank(0));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->playerData, nullptr);
    EXPECT_EQ(b->GetFloat(10), SNK_NoValue) << "no instance yet";
    // Even a global variable is out of reach through the bank while its player has no instance.
    // The script function with a dead handle behaves differently and does write it, as the library
    // test shows.
    b->SetFloat(150, 2.5f);
    EXPECT_EQ(SND_GlobalVariables()[0], 0.0f) << "nothing addressed, nothing written";
    std::vector<float> heard;
    // Each round stands for one frame: 480 samples at 48000 Hz are 0.01 s, the same as the frame
    // time set here. Update comes before the pass so that a sound started in a frame is part of
    // that frame's audio. Twelve rounds give 0.12 s.
    for (int f = 0; f < 12; ++f) {
        system_->frameTime = 0.01f;
        b->Update();
        const std::vector<float> pass = Play(system_, 480);
        heard.insert(heard.end(), pass.begin(), pass.end());
    }
    // Update ran twelve times, but the play limit of 1 lets the player start just once.
    EXPECT_EQ(b->playerData->run.playCount, 1u);
    EXPECT_NEAR(sndtest::Frequency(heard, 2, 0, 48000 / 20), 660.0, 10.0);
    EXPECT_EQ(b->GetFloat(10), 0.0f) << "the level word of a fresh instance";
    EXPECT_EQ(b->GetFloat(20), 1.0f) << "the first control";
    EXPECT_NEAR(b->GetFloat(45), 1.0f, 1e-6f);
    // The number is packed: the parameter id in the low 16 bits and the bank entry in the high
    // ones, here 110 and 5, or 0x0005006E. This bank has no list for the entry to choose from, so
    // the value also arrives where the plain id 110 reads it.
    b->SetFloat(110 | (5u << 16), 0.75f);  // entry 5 of no list: every instance
    EXPECT_EQ(b->GetFloat(110), 0.75f);
    b->SetFloat(150, 2.5f);
    EXPECT_EQ(SND_GlobalVariables()[0], 2.5f);
    // An id that is not known gives the same SNK_NoValue as a missing instance, so the caller
    // cannot tell the two apart by the value.
    EXPECT_EQ(b->GetFloat(999), SNK_NoValue);
    b->SetVector(50, {1, 2, 3});
    ASSERT_NE(b->GetVector(50), nullptr);
    EXPECT_EQ(b->GetVector(50)->y, 2.0f);
    // Orientation rows one at a time: the others stay.
    b->SetVector(61, {0, 0, 1});
    const mth::Vector3 rows[3] = {*b->GetVector(60), *b->GetVector(61), *b->GetVector(62)};
    EXPECT_EQ(rows[0].x, 1.0f);
    EXPECT_EQ(rows[1].z, 1.0f);
    EXPECT_EQ(rows[2].z, 1.0f);
    // The global variables are not part of the fixture, so the value written above is cleared for
    // the tests that follow.
    SND_GlobalVariables()[0] = 0.0f;
    // Reinit releases the player's instances; scope 1 keeps the count.
    b->Reinit();
    EXPECT_EQ(b->playerData->Player().PlayingCount(), 0u);
    EXPECT_EQ(b->playerData->run.playCount, 1u);
}

TEST_F(SoundBanks, AVorbisEntrySoundsAsTheReferenceDecoderReadsItToItsEnd) {
    // Three seconds of tone: 3 * 48000 samples at 48000 Hz.
    const std::vector<int16_t> tone = wav::Tone(660, 48000, 3 * 48000, 0.5);
    const Bytes stream = qeltest::vorbis::EncodeMono(tone, 48000);
    Add(kBank(1), "vorbis.wav",
        wav::Riff({wav::Fmt(0x3156, 1, 48000), wav::Chunk("data", qeltest::vorbis::Layout({stream}, 4096))}));
    Add(kBank(0), "vorbis.skm", BankFile(9, 9, 0, kBank(1), 2, Plain(0)));
    Start();
    SNK_SoundBank* b = Load(kBank(0));
    ASSERT_NE(b, nullptr);
    b->flags |= MDF_ApplyActive;
    EXPECT_NEAR(b->BankItemDurationGet(0), 3.0f, 0.01f);
    ASSERT_NE(b->PlayFromBank(0, nullptr, 0), 0u);
    std::vector<float> heard;
    // 400 passes of 480 samples make 4.0 s, one second more than the tone lasts, so the silence
    // after its end is recorded as well.
    for (int f = 0; f < 400; ++f) {
        system_->frameTime = 0.01f;
        const std::vector<float> pass = Play(system_, 480);
        heard.insert(heard.end(), pass.begin(), pass.end());
    }
    // 0.1 s windows: the tone's peak in each.
    std::vector<double> peaks;
    // The output has two interleaved channels, so frame positions are doubled to get indices. 4800
    // frames are 0.1 s, and the 4.0 s of output give 40 windows.
    for (size_t at = 0; at + 4800 <= heard.size() / 2; at += 4800) peaks.push_back(sndtest::Peak(
        std::vector<float>(heard.begin() + std::ptrdiff_t(at * 2), heard.begin() + std::ptrdiff_t((at + 4800) * 2)), 2, 0, 0));
    size_t sounding = 0;
    for (double p : peaks) sounding += p > 0.1 ? 1 : 0;
    // 3.0 s of tone fill 30 windows of 0.1 s. One window more or less is allowed, because the
    // start and the end need not fall on a window's edge. A stream broken off early or repeated
    // would miss this by far more.
    EXPECT_NEAR(double(sounding), 30.0, 1.0);
}

// ---- the library ----

constexpr uint32_t Snd(uint32_t i) { return (i << 16) | SNK_TypeKey; }

// Adds the script system and the registered sound functions to the bank fixture. Tests call a
// function by number through Snd, which puts the number into the high 16 bits above the
// component's type key, and Call runs it against a target component or null.
class SoundLibrary : public SoundBanks {
protected:
    void SetUp() override {
        SoundBanks::SetUp();
        // Another test may have brought the script system up already. Only a system started here
        // is shut down again in TearDown, so the fixture leaves it as it was found.
        ownsSystem_ = !SCR_IsSystemUp();
        if (ownsSystem_) {
            ASSERT_EQ(SCR_InitSystem(), 1u);
        }
        SND_RegisterLibrary();
    }
    void TearDown() override {
        // The sound system is told about each object before it is destroyed, so that instances and
        // microphones drop their pointers first. The base fixture comes last because system_ is
        // still needed here. It is tested for null as a test can end before Start has run.
        for (OBJ* o : objects_) {
            if (system_) system_->ObjectRemoved(o);
            OBJ_Destroy(o, false, true);
        }
        objects_.clear();
        if (ownsSystem_) SCR_ShutdownSystem();
        SoundBanks::TearDown();
    }
    template <typename R, typename... A>
    R Call(MDF* target, uint32_t id, const A&... args) {
        return modtest::CallScriptFunction<R>(target, id, args...);
    }
    // A world object the loader knows by its key, as a script names one.
    OBJ* LoadedObject(uint32_t key, const mth::Vector3& at) {
        // A function that returns a value cannot use ASSERT, so failures are recorded with EXPECT
        // and null is returned. The object is listed in objects_ and TearDown destroys it, so a
        // test must not do that itself.
        OBJ* o = OBJ_Create();
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        EXPECT_EQ(OBJ_InitEmpty(o, key), 1u);
        o->Current().position = at;
        loa::GetInterface()->Register(key, o);
        objects_.push_back(o);
        return o;
    }
    // A bank of one entry, loaded, applying, and the entry played.
    uint32_t PlayedBank(uint32_t bankKey, uint32_t dataKey, uint32_t kind) {
        // Only stores the record and hands back its key, so it belongs before Start. Loading the
        // bank, raising the flag and playing entry 0 is done by PlayOf afterwards.
        Add(bankKey, "bank.skm", BankFile(9, 9, 0, dataKey, kind, Plain(0)));
        return bankKey;
    }
    uint32_t PlayOf(uint32_t bankKey) {
        SNK_SoundBank* b = Load(bankKey);
        EXPECT_NE(b, nullptr);
        if (!b) return 0;
        b->flags |= MDF_ApplyActive;
        // Calls function 1 with entry 0, a null source and no flags. The result is the handle, or
        // 0 if nothing was started.
        return Call<uint32_t>(b, Snd(1), 0u, uint32_t(0), 0u);
    }
    bool ownsSystem_ = false;
    std::vector<OBJ*> objects_;
};

// Script arguments are 32-bit words, so a pointer has to be encoded before it can be passed as an
// object reference.
uint32_t Word(const void* p) { return PTR32_Encode(p); }

void ExpectNear(const mth::Vector3& got, const mth::Vector3& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// Walks through the functions that take a handle, first with a living instance and then with dead
// ones, and after that through the functions whose target or key does not exist.
TEST_F(SoundLibrary, HandlesAnswerTheirFixedValuesOnceDeadAndTheDynamicStackOnlyPops) {
    Add(kBank(0), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Start();
    SNK_SoundBank* b = Load(kBank(0));
    ASSERT_NE(b, nullptr);
    b->flags |= MDF_ApplyActive;
    const uint32_t h = Call<uint32_t>(b, Snd(1), 0u, uint32_t(0), 0u);
    ASSERT_NE(h, 0u);
    // No pass has run since the play, so the sound has not really started. Function 63 gives 1 for
    // playing, 4 for paused and 0 for a dead handle.
    EXPECT_EQ(Call<uint32_t>(b, Snd(63), h), 1u) << "a deferred start counts as playing";
    Call<std::nullptr_t>(nullptr, Snd(86), h);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(63), h), 4u) << "paused";
    Call<std::nullptr_t>(nullptr, Snd(87), h);
    Call<std::nullptr_t>(nullptr, Snd(65), h, 112u, 0.5f);
    EXPECT_EQ(Call<float>(nullptr, Snd(66), h, 112u), 0.5f);
    EXPECT_EQ(Call<float>(nullptr, Snd(66), h, 46u), 0.0f) << "only user and global ids read here";
    Call<std::nullptr_t>(nullptr, Snd(70), h, mth::Vector3{4, 5, 6});
    EXPECT_EQ(Call<mth::Vector3>(nullptr, Snd(69), h).z, 6.0f);
    EXPECT_EQ(Call<uint32_t>(b, Snd(9), 0u), 0u) << "no bank list";
    EXPECT_NEAR(Call<float>(b, Snd(10), 0u), 1.0f, 1e-6f);
    EXPECT_NEAR(Call<float>(nullptr, Snd(5), kTone), 1.0f, 1e-6f);
    EXPECT_EQ(Call<float>(nullptr, Snd(5), 0x0B00FFFFu), 0.0f);

    // The instance goes: every handle function answers its fixed value.
    system_->ReleaseInstance(SND_GetInstanceFromHandle(h));
    // The pass lets the system remove the released instance, so that h below is a stale handle and
    // not just one marked for release.
    Play(system_, 480);
    // Three sorts of dead handle: one that was valid before, the zero that a refused play returns,
    // and a value with all bits set.
    const uint32_t dead[] = {h, 0u, 0xFFFFFFFFu};
    for (uint32_t d : dead) {
        EXPECT_EQ(Call<uint32_t>(nullptr, Snd(64), d), 0u);
        EXPECT_EQ(Call<uint32_t>(nullptr, Snd(63), d), 0u);
        EXPECT_EQ(Call<float>(nullptr, Snd(66), d, 112u), 0.0f);
        EXPECT_EQ(Call<float>(nullptr, Snd(88), d), 0.0f);
        EXPECT_EQ(Call<mth::Vector3>(nullptr, Snd(69), d).x, 0.0f);
        // Id 150 is a global variable and belongs to no instance, so the write works even through
        // a dead handle. The read after the loop proves it, using handle 0.
        Call<std::nullptr_t>(nullptr, Snd(65), d, 150u, 2.5f);
    }
    EXPECT_EQ(Call<float>(nullptr, Snd(66), 0u, 150u), 2.5f) << "a global variable is written without an instance";
    SND_GlobalVariables()[0] = 0.0f;

    // Functions on a bank with another target do nothing and answer 0.
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(1), 0u, uint32_t(0), 0u), 0u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(61), 0u), 0u);
    EXPECT_EQ(Call<uint32_t>(b, Snd(163), uint32_t(0)), uint32_t(-1)) << "no player in mode 7";
    // Prefetching by key: a key with no loaded sound data is refused.
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(150), kTone), 0u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(150), 0x0B00FFFFu), uint32_t(-1));
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(151), 0x0B00FFFFu), 0u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(152), kTone), 0u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(152), 0x0B00FFFFu), uint32_t(-1));
    // Without switch variables loaded no switch is known.
    Call<std::nullptr_t>(nullptr, Snd(160), uint32_t(0), 5, 300);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(161), uint32_t(0), 5), 0u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(162), 5), 0u);
    Call<std::nullptr_t>(nullptr, Snd(81), 1u, 2u, 3u);
    Call<std::nullptr_t>(nullptr, Snd(82), 1u);
    Call<std::nullptr_t>(nullptr, Snd(83), 1u, 2u);
    EXPECT_EQ(Call<uint32_t>(nullptr, Snd(84), 1u), 0u);
}

// On a skeleton: the owner's bank by number, the bone's channel from the
// skeleton's bones (past them, or without a channel, the object itself).
TEST_F(SoundLibrary, PlaysOnABoneFollowTheBonesChannelOfTheSkeletonsOwner) {
    Add(kBank(0), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Add(kBank(1), "two.skm", BankFile(9, 9, 0, kOther, 1, Plain(0)));
    Start();
    SNK_SoundBank* first = Load(kBank(0));
    SNK_SoundBank* second = Load(kBank(1));
    ASSERT_TRUE(first && second);
    OBJ owner;
    for (SNK_SoundBank* b : {first, second}) {
        b->owner = &owner;
        b->flags |= MDF_ApplyActive;
        ASSERT_TRUE(OBJ_AddComponent(&owner, b));
    }
    SKL_Data data;
    data.bones.resize(2);
    data.bones[1].channel = 5;
    SKL skeleton;
    skeleton.owner = &owner;
    skeleton.data = &data;
    struct Case {
        const char* what;
        uint32_t bone;
        int32_t bank;  // -1: SND_PlayOnBone
        uint32_t key;
        int32_t channel;
    };
    const Case cases[] = {
        {"a bone with a channel", 1, -1, kTone, 5},
        {"a bone without one", 0, -1, kTone, SND_ChannelNone},
        {"past the bones", 7, -1, kTone, SND_ChannelNone},
        {"the second bank", 1, 1, kOther, 5},
    };
    for (const Case& c : cases) {
        // Function 3 uses the owner's first bank and has no bank argument, while function 7 takes
        // the bank number after the bone. A bank of -1 in the table picks the shorter form.
        const uint32_t h = c.bank < 0 ? Call<uint32_t>(&skeleton, Snd(3), c.bone, 0u, 0u)
                                      : Call<uint32_t>(&skeleton, Snd(7), c.bone, c.bank, 0u, 0u);
        auto* i = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h));
        ASSERT_NE(i, nullptr) << c.what;
        EXPECT_EQ(i->dataKey, c.key) << c.what;
        EXPECT_EQ(i->source, &owner) << c.what;
        EXPECT_EQ(i->channel, c.channel) << c.what;
    }
    EXPECT_EQ(Call<uint32_t>(&skeleton, Snd(7), 1u, 2, 0u, 0u), 0u) << "no third bank";
    EXPECT_EQ(Call<uint32_t>(first, Snd(3), 1u, 0u, 0u), 0u) << "a bank is no skeleton";
    // The stop names the owner as the source: the owner's instances of the
    // entry stop.
    EXPECT_EQ(Call<uint32_t>(&skeleton, Snd(4), 0u, 0u), 0u) << "a null reference";
    uint32_t stopping = 0;
    for (uint32_t k = 0; k < system_->MainCount(); ++k)
        stopping += system_->MainAt(k)->request == snd::kStopRequest ? 1 : 0;
    // The first three rows started kTone from the first bank and the fourth kOther from the
    // second. The stop names entry 0 of the first bank, so 3 of the 4 instances are asked to stop,
    // whichever channel they play on.
    EXPECT_EQ(stopping, 3u) << "the first bank's three";
    for (uint32_t k = 0; k < system_->MainCount(); ++k) system_->MainAt(k)->Attach(nullptr, nullptr, SND_ChannelNone);
    for (SNK_SoundBank* b : {first, second}) OBJ_RemoveComponent(&owner, b);
    skeleton.data = nullptr;
    skeleton.owner = nullptr;
}

// Three separate checks on how number arguments are brought into range: the priority limit, the
// microphone number and the group offset in decibels.
TEST_F(SoundLibrary, StopUnderPriorityTakesItsLimitAsUnsignedAndGroupOffsetsRoundAndClamp) {
    Add(kBank(0), "one.skm", BankFile(9, 9, 0, kTone, 1, Plain(0)));
    Start();
    SNK_SoundBank* b = Load(kBank(0));
    ASSERT_NE(b, nullptr);
    b->flags |= MDF_ApplyActive;
    struct Case {
        const char* what;
        int16_t priority;
        int32_t limit;
        bool stopped;
    };
    // The limit is read as unsigned and held to at most 255, and only priorities strictly below it
    // stop. -1 becomes a huge number and then 255, so priority 200 stops and 255 does not. 300
    // also becomes 255, which still stops 254.
    const Case cases[] = {
        {"below the limit", 10, 20, true},  {"at the limit", 20, 20, false},
        {"-1 is 255", 200, -1, true},       {"300 is 255", 254, 300, true},
        {"255 itself stays", 255, -1, false},
    };
    for (const Case& c : cases) {
        const SND_Handle h = b->PlayFromBank(0, nullptr, 0);
        auto* i = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h));
        ASSERT_NE(i, nullptr) << c.what;
        i->priority = c.priority;
        // A pass is needed first, because the check compares with kPlaying and a fresh instance
        // only waits for its start. After the call the state is read without another pass, so the
        // stop must take effect at once.
        Play(system_, 480);
        ASSERT_EQ(i->playState, snd::kPlaying) << c.what;
        Call<std::nullptr_t>(nullptr, Snd(98), c.limit);
        EXPECT_EQ(i->playState != snd::kPlaying, c.stopped) << c.what;
        // Ends the sound if this row let it live, so that it does not play on into the next row.
        i->Stop();
        Play(system_, 480);
    }
    // Microphones of the micro configuration: set then read; outside it the
    // getters answer their default axes.
    Call<std::nullptr_t>(nullptr, Snd(101), 0, mth::Vector3{1, 2, 3});
    EXPECT_EQ(Call<mth::Vector3>(nullptr, Snd(102), 0).z, 3.0f);
    // Number 99 names no microphone, and the three getters then answer unit vectors: x for 104, y
    // for 106 and z for 108. This differs from the instance getters, which give the y axis for
    // each row when the handle is dead.
    for (const auto& [id, row, axis] : {std::tuple{104u, 0, 0}, std::tuple{106u, 1, 1}, std::tuple{108u, 2, 2}}) {
        const mth::Vector3 v = Call<mth::Vector3>(nullptr, Snd(id), 99);
        const float xyz[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) EXPECT_EQ(xyz[k], k == axis ? 1.0f : 0.0f) << id << " " << row;
    }
    Call<std::nullptr_t>(nullptr, Snd(101), 99, mth::Vector3{1, 2, 3});
    EXPECT_EQ(Call<mth::Vector3>(nullptr, Snd(102), 99).z, 0.0f);
    // An offset is rounded to hundredths and held between -100 and 6. So 0.004 becomes 0, 2.345
    // becomes 235 hundredths and reads back as 2.35, 9 becomes 6 and -150 becomes -100.
    const struct {
        float db;
        float back;
    } offsets[] = {{-1.5f, -1.5f}, {-150.0f, -100.0f}, {9.0f, 6.0f}, {0.004f, 0.0f}, {2.345f, 2.35f}};
    for (const auto& o : offsets) {
        Call<std::nullptr_t>(nullptr, Snd(180), 3, o.db);
        EXPECT_FLOAT_EQ(Call<float>(nullptr, Snd(181), 3), o.back) << o.db;
    }
    // Group 64 does not exist, so the write is dropped and the read answers 0.
    Call<std::nullptr_t>(nullptr, Snd(180), 64, 1.0f);
    EXPECT_EQ(Call<float>(nullptr, Snd(181), 64), 0.0f);
}


// The orientation setters keep the first axis they name and fix the plane
// with the second; the instance then neither turns nor moves with the
// object it followed. Dead handles read the sight axis for every row.
TEST_F(SoundLibrary, InstanceAxesAreSetByTwoVectorsAndReadBackAsRows) {
    PlayedBank(kBank(0), kTone, 1);
    Start();
    const uint32_t h = PlayOf(kBank(0));
    ASSERT_NE(h, 0u);
    auto* i = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h));
    ASSERT_NE(i, nullptr);
    // One over the square root of two: the vector (3, 3, 0) scaled to length 1 is (s, s, 0).
    const float s = 0.70710678f;
    struct Case {
        const char* what;
        uint32_t setter;
        mth::Vector3 first, second;
        mth::Vector3 horizon, sight, banking;
    };
    // In the second row banking is kept and scaled to (0, 1, 0). The sight (0, 1, -2) loses its
    // part along banking, which leaves (0, 0, -2), or (0, 0, -1) at length 1. Their cross product
    // gives the horizon (1, 0, 0). The inputs have various lengths, so missing scaling would show
    // as well.
    const Case cases[] = {
        // Horizon = sight x banking.
        {"sight, banking", 71, {3, 3, 0}, {0, 0, 5}, {s, -s, 0}, {s, s, 0}, {0, 0, 1}},
        {"banking kept, sight straightened", 72, {0, 4, 0}, {0, 1, -2}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"horizon, banking", 73, {0, 0, 2}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    };
    OBJ* owner = LoadedObject(0x0A001801, {7, 8, 9});
    ASSERT_NE(owner, nullptr);
    for (const Case& c : cases) {
        // Following the object in place and axes, then set.
        Call<std::nullptr_t>(nullptr, Snd(67), h, Word(owner), 1u, 1u);
        ASSERT_EQ(i->orient, owner) << c.what;
        // The object counts twice, once as the source of the place and once as the source of the
        // axes. The setter must give back both, or the count would not be 0 below.
        ASSERT_EQ(system_->SourceRefCount(owner), 2) << c.what;
        // The instance takes over the object's place (7, 8, 9) in this pass. Without it there
        // would be no followed place to keep once the binding is gone.
        Play(system_, 480);
        Call<std::nullptr_t>(nullptr, Snd(c.setter), h, c.first, c.second);
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(76), h), c.horizon, std::string(c.what) + ": horizon");
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(74), h), c.sight, std::string(c.what) + ": sight");
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(75), h), c.banking, std::string(c.what) + ": banking");
        EXPECT_EQ(i->source, nullptr) << c.what;
        EXPECT_EQ(i->orient, nullptr) << c.what;
        EXPECT_EQ(system_->SourceRefCount(owner), 0) << c.what << ": the object is let go";
        // Moving the object and running another pass shows that the binding is really gone: an
        // instance still following would now be at (1, 1, 1). The object goes back afterwards
        // because each row starts from the same place.
        owner->Current().position = {1, 1, 1};
        Play(system_, 480);
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(69), h), {7, 8, 9}, std::string(c.what) + ": stays where it was");
        owner->Current().position = {7, 8, 9};
    }
    // A position set lets the object go as well.
    Call<std::nullptr_t>(nullptr, Snd(67), h, Word(owner), 1u, 0u);
    Call<std::nullptr_t>(nullptr, Snd(70), h, mth::Vector3{4, 5, 6});
    EXPECT_EQ(i->source, nullptr);
    EXPECT_EQ(system_->SourceRefCount(owner), 0);

    system_->ReleaseInstance(i);
    Play(system_, 480);
    for (uint32_t dead : {h, 0u}) {
        for (uint32_t getter : {74u, 75u, 76u})
            ExpectNear(Call<mth::Vector3>(nullptr, Snd(getter), dead), {0, 1, 0}, "dead, row of " + std::to_string(getter));
        for (uint32_t setter : {71u, 72u, 73u})
            Call<std::nullptr_t>(nullptr, Snd(setter), dead, mth::Vector3{1, 0, 0}, mth::Vector3{0, 0, 1});
        // Dead handles only take their arguments.
        Call<std::nullptr_t>(nullptr, Snd(77), dead, 1, 1);
        Call<std::nullptr_t>(nullptr, Snd(78), dead, 1, 1);
        EXPECT_EQ(Call<int32_t>(nullptr, Snd(80), dead, -1, -1), -1);
    }
}

// Marker tracking switched by bits 0 and 30 of the flag row; the marker
// row answers through the script's variables the first cue its voice's
// play position passed in the last frame, in the frame it passed it.
TEST_F(SoundLibrary, TrackedMarkersAreReadInTheFrameTheVoicePassesThem) {
    // Plays a file with three named cues and asks for markers in each frame, through the callback
    // that Play runs per pass.
    constexpr uint32_t kMarked = 0x0B001806;
    Add(kMarked, "marked.wav",
        wav::MarkedPcmFile(wav::Tone(660, 48000, 48000, 0.5), 1, 48000, {{4000, "beat2"}, {2400, "beat1"}, {24000, "bar3"}}));
    // The cues are stored out of order, 4000 before 2400, while the expected order further down is
    // that of the play position.
    PlayedBank(kBank(0), kMarked, 1);
    Start();
    const uint32_t h = PlayOf(kBank(0));
    ASSERT_NE(h, 0u);
    int32_t label = -1, number = -1;
    const auto markers = [&] {
        // Both variables are reset before each call, so a value other than -1 was written by this
        // call and is not left over from an earlier frame.
        label = number = -1;
        return Call<int32_t>(nullptr, Snd(80), h, modtest::Variable{&label, 4}, modtest::Variable{&number, 4});
    };
    // Seen per frame: the frame, the count and the first cue's number.
    struct Seen {
        uint32_t frame;
        int32_t count, label, number;
    };
    std::vector<Seen> seen;
    uint32_t frame = 0;
    const auto watch = [&] {
        if (const int32_t n = markers()) seen.push_back({frame, n, label, number});
        ++frame;
    };
    // Short of the first cue: switched on, the first scan starts at the
    // file's beginning.
    Call<std::nullptr_t>(nullptr, Snd(78), h, 2, 1);
    // 960 samples are two passes and stay short of the first cue at 2400, so no cue has been
    // missed when tracking is switched on.
    Play(system_, 960, watch);
    EXPECT_TRUE(seen.empty()) << "only bits 0 and 30 switch the tracking";
    Call<std::nullptr_t>(nullptr, Snd(78), h, 0x40000000, 0x40000000);
    frame = 0;
    // The voice has already moved, so the frames in which the cues are due are counted from its
    // position at this moment.
    const int64_t start = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h))->GetPositionSamples(false);
    Play(system_, 48000 / 2, watch);
    // A marker's name is split into a label and the number at its end. Up to four letters are
    // packed with the first one in the lowest byte, so \"beat2\" gives the word of \"beat\" and 2,
    // while \"bar3\" leaves the top byte 0.
    const int32_t beat = int32_t('b' | 'e' << 8 | 'a' << 16 | 't' << 24), bar = int32_t('b' | 'a' << 8 | 'r' << 16);
    ASSERT_EQ(seen.size(), 3u);
    const int32_t want[3][2] = {{beat, 1}, {beat, 2}, {bar, 3}};
    const int64_t at[3] = {2400, 4000, 24000};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(seen[k].count, 1) << k;
        EXPECT_EQ(seen[k].label, want[k][0]) << k;
        EXPECT_EQ(seen[k].number, want[k][1]) << k;
        // Read at the start of the frame after the one that passed it.
        const double due = double(at[k] - start) / 480.0;
        EXPECT_GE(double(seen[k].frame), due) << k;
        EXPECT_LE(double(seen[k].frame), due + 3.0) << k;
    }
    label = -1;
    number = 3;
    Call<std::nullptr_t>(nullptr, Snd(78), h, 1, 0);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(80), h, modtest::Variable{&label, 4}, modtest::Variable{&number, 4}), 0)
        << "tracking off";
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(80), h, -1, -1), 0) << "plain values are taken too";
}

// Microphone 0 of the micro configuration takes its axes as an instance
// does; its place stays; numbers outside 0..15 change nothing.
TEST_F(SoundLibrary, MicrophoneAxesAreSetByTwoVectorsAndKeepThePlace) {
    Start();
    Play(system_, 480);
    // The pointer is used to look at the microphone directly, next to what the script functions
    // report about it.
    snd::Microphone* m = system_->GetMixer()->GetMicro(0);
    ASSERT_NE(m, nullptr);
    m->workOrientation.SetTranslation({2, 3, 4});
    const float s = 0.70710678f;
    struct Case {
        uint32_t setter;
        mth::Vector3 first, second;
        mth::Vector3 horizon, sight, banking;
    };
    // The vectors and results are those of the instance test, with 105, 107 and 103 in place of
    // 71, 72 and 73, so both kinds of setter must build their axes by the same rules.
    const Case cases[] = {
        {105, {3, 3, 0}, {0, 0, 5}, {s, -s, 0}, {s, s, 0}, {0, 0, 1}},
        {107, {0, 4, 0}, {0, 1, -2}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {103, {0, 0, 2}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    };
    OBJ* listener = LoadedObject(0x0A001802, {0, 0, 0});
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.setter);
        // Binds the microphone to an object first, so that the setter has a binding to release.
        Call<std::nullptr_t>(nullptr, Snd(100), 0, Word(listener));
        ASSERT_EQ(m->orientationSource, listener);
        Call<std::nullptr_t>(nullptr, Snd(c.setter), 0, c.first, c.second);
        EXPECT_EQ(m->orientationSource, nullptr) << what;
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(104), 0), c.horizon, what + ": horizon");
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(106), 0), c.sight, what + ": sight");
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(108), 0), c.banking, what + ": banking");
        // The place is put back and the axes are set once more, now with no object bound, so the
        // check that follows sees only what the setter itself does to the place row.
        m->workOrientation.SetTranslation({2, 3, 4});
        Call<std::nullptr_t>(nullptr, Snd(c.setter), 0, c.first, c.second);
        ExpectNear(m->workOrientation.Translation(), {2, 3, 4}, what + ": the place row");
        // 16 and -1 are the nearest numbers outside the valid range. Microphone 0 is read
        // afterwards to show that neither call ended up there.
        Call<std::nullptr_t>(nullptr, Snd(c.setter), 16, mth::Vector3{1, 0, 0}, mth::Vector3{0, 1, 0});
        Call<std::nullptr_t>(nullptr, Snd(c.setter), -1, mth::Vector3{1, 0, 0}, mth::Vector3{0, 1, 0});
        ExpectNear(Call<mth::Vector3>(nullptr, Snd(106), 0), c.sight, what + ": other numbers change nothing");
    }
}

// Only slot 0 of a descriptor carries the multi-source lists: the queries
// tell a handle without a descriptor (-2) from a descriptor without the
// lists (-3, the position query -1), and the other functions do nothing.
TEST_F(SoundLibrary, MultiSourceListsAddFindRemoveAndClear) {
    namespace sdb = qeltest::sounddata;
    constexpr uint32_t kMulti = 0x0B001806, kVolumeFirst = 0x0B001807;
    sdb::DescriptorLayout multi;
    multi.files = {{kTone, 1}};
    // Modifier 28 carries the lists. In this descriptor it is in slot 0, while the second one has
    // modifier 7 before it and so moves it to slot 1, where the functions do not look for it.
    multi.modifiers = {{28, {0}}};
    Add(kMulti, "multi.snd", sdb::Descriptor(multi));
    sdb::DescriptorLayout second = multi;
    second.modifiers = {{7, {0}}, {28, {0}}};
    Add(kVolumeFirst, "second.snd", sdb::Descriptor(second));
    PlayedBank(kBank(0), kTone, 1);
    PlayedBank(kBank(1), kMulti, 3);
    PlayedBank(kBank(2), kVolumeFirst, 3);
    Start();
    // The bank's kind decides what an instance has: kind 1 plays the wave file directly, without a
    // descriptor, and kind 3 goes through one. This gives one handle for each way a query can fail
    // and one that works.
    const uint32_t wave = PlayOf(kBank(0)), h = PlayOf(kBank(1)), notMulti = PlayOf(kBank(2));
    ASSERT_TRUE(wave && h && notMulti);
    OBJ* a = LoadedObject(0x0A001803, {1, 0, 0});
    OBJ* b = LoadedObject(0x0A001804, {2, 0, 0});
    const mth::Vector3 p{1, 2, 3}, q{4, 5, 6};

    struct Missing {
        const char* what;
        uint32_t handle;
        int32_t object, position;
    };
    const Missing missing[] = {
        {"a wave instance", wave, -2, -2},
        {"a dead handle", 0u, -2, -2},
        {"the lists in slot 1", notMulti, -3, -1},
    };
    // Each handle gets the full round of add, find, remove and clear. A reference count of 0 at
    // the end shows that a refused add did not count the object.
    for (const Missing& c : missing) {
        Call<std::nullptr_t>(nullptr, Snd(91), c.handle, Word(a));
        Call<std::nullptr_t>(nullptr, Snd(94), c.handle, p);
        EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), c.handle, Word(a)), c.object) << c.what;
        EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), c.handle, p), c.position) << c.what;
        Call<std::nullptr_t>(nullptr, Snd(92), c.handle, Word(a));
        Call<std::nullptr_t>(nullptr, Snd(95), c.handle, p);
        Call<std::nullptr_t>(nullptr, Snd(97), c.handle);
        EXPECT_EQ(system_->SourceRefCount(a), 0) << c.what;
    }

    // Objects: no repeats, no null, counted while listed.
    for (OBJ* o : {a, a, b, static_cast<OBJ*>(nullptr)}) Call<std::nullptr_t>(nullptr, Snd(91), h, Word(o));
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, Word(a)), 0);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, Word(b)), 1);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, uint32_t(0)), -1);
    EXPECT_EQ(system_->SourceRefCount(a), 1);
    Call<std::nullptr_t>(nullptr, Snd(92), h, Word(a));
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, Word(a)), -1);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, Word(b)), 0) << "moved down";
    EXPECT_EQ(system_->SourceRefCount(a), 0);
    // Removing an object twice must neither take out b, which has moved to place 0, nor lower a
    // count again.
    Call<std::nullptr_t>(nullptr, Snd(92), h, Word(a));  // no longer listed
    EXPECT_EQ(system_->SourceRefCount(b), 1);

    // Positions: repeats kept, found only when exactly equal.
    for (const mth::Vector3& v : {p, q, p}) Call<std::nullptr_t>(nullptr, Snd(94), h, v);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, p), 0);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, q), 1);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, mth::Vector3{1, 2, 3.00001f}), -1);
    // Takes out only the first match. The list p, q, p becomes q, p, so q is now at 0 and the
    // second p at 1.
    Call<std::nullptr_t>(nullptr, Snd(95), h, p);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, q), 0);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, p), 1) << "the repeat is left";

    // The lists place the sound: the centre of b, q and p weighed by their
    // inverse square distance to the microphone at the origin.
    Play(system_, 1440);
    auto* i = static_cast<snd::SoundInstance*>(SND_GetInstanceFromHandle(h));
    ASSERT_NE(i, nullptr);
    // The weights are one over the squared distance from the origin: b at (2, 0, 0) gives 4, q
    // gives 16 + 25 + 36 = 77 and p gives 1 + 4 + 9 = 14. The centre comes out near (1.864, 0.621,
    // 0.874), close to b because it is the nearest.
    const float wb = 1.0f / 4, wq = 1.0f / 77, wp = 1.0f / 14;
    ExpectNear(i->position, (mth::Vector3{2, 0, 0} * wb + q * wq + p * wp) * (1.0f / (wb + wq + wp)), "the centre");

    Call<std::nullptr_t>(nullptr, Snd(97), h);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(93), h, Word(b)), -1);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, p), -1);
    EXPECT_EQ(Call<int32_t>(nullptr, Snd(96), h, q), -1);
    // Clearing the lists also gives back the object's reference, as removing it singly does.
    EXPECT_EQ(system_->SourceRefCount(b), 0);
}

}  // namespace
