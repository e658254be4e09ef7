// Text entries, text lists and the text-list engine type, read from bytes
// built from the stored formats.

#include <gtest/gtest.h>

#include <string>

#include "anim/animation/ObjectList.h"
#include "anim/animation/TrackList.h"
#include "testing/TrackListBuilder.h"
#include "sound/system/SoundData.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/TextList.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

// Each kind of resource has its own top byte, so the same small number can be used for all of
// them: entry 1 is 0x0A000001 and voice 1 is 0x0C000001.
constexpr uint32_t EntryKey(uint32_t n) { return 0x0A000000u + n; }
constexpr uint32_t TextListKey(uint32_t n) { return 0x0B000000u + n; }
constexpr uint32_t VoiceKey(uint32_t n) { return 0x0C000000u + n; }
constexpr uint32_t AnimKey(uint32_t n) { return 0x0D000000u + n; }

// Null and an empty string both come out empty here, so a test that cares about the difference has
// to compare the pointer as well.
std::u16string U16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

class TextData : public WorldDataTest {
protected:
    // Both languages are globals that outlive the fixture. Resetting them lets the next test start
    // in language 0.
    void TearDown() override {
        WorldDataTest::TearDown();
        TXT_RequestedLanguage = TXT_ActiveLanguage = 0;
    }
    void AddEntry(uint32_t key, const TextEntryLayout& l) { Add(key, Hex(key) + ".txe", TextEntryFile(l)); }
    void AddVoice(uint32_t key) { Add(key, Hex(key) + ".snd", Bytes(8, 0)); }
    // Loads one resource and gives null if the callback delivers none. The callback also tells
    // which type is behind the void pointer, and so which release function goes to Held; a
    // callback not listed here leaves the release to the caller.
    template <typename T>
    T* Load(uint32_t key, loa::LoadCallback callback, void* user = nullptr) {
        void* out = nullptr;
        wor::QueueLoad(key, user, &out, callback, "test");
        // Queueing alone loads nothing. The request holds the address of the local variable above,
        // so it has to be processed before this function returns.
        wor::ProcessRequests();
        if (callback == TXT_ReadEntry)
            Held(static_cast<TXT_Entry*>(out), TXT_ReleaseEntry);
        else if (callback == TXT_ReadTextList)
            Held(static_cast<TXT_TextList*>(out), ReleaseTextList);
        else if (callback == TXT_ReadComponent)
            Held(static_cast<TXT*>(out), UnregisterComponent);
        return static_cast<T*>(out);
    }
    TXT_Entry* Entry(uint32_t key) { return Load<TXT_Entry>(key, TXT_ReadEntry); }

    static void ReleaseTextList(TXT_TextList* list) {
        // Release reports whether the last reference is gone. A list still shared with a component
        // must not be destroyed here.
        if (wor::Release(list)) TXT_DestroyTextList(list);
    }
    static void UnregisterComponent(TXT* c) { c->Unregister(true); }
};

TEST_F(TextData, EntryKeepsEachLanguageWithItsVoiceAndAnimations) {
    AddVoice(VoiceKey(1));
    Add(AnimKey(1), "a.trl", anib::TrackListFile(anib::TrackListLayout{}));
    TextEntryLayout l;
    l.languages = {{u"Hello", VoiceKey(1), AnimKey(1), 0},
                   {u"NOT LOCALIZED", VoiceKey(1), 0, 0},
                   {u"", 0, 0, 0}};
    AddEntry(EntryKey(1), l);
    Open();
    TXT_Entry* e = Entry(EntryKey(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, EntryKey(1));
    // The test sets only the languages, so these three values are the defaults of the layout.
    EXPECT_EQ(e->textId, 0x1234u);
    EXPECT_EQ(e->subtitle, 2);
    EXPECT_EQ(e->priority, 3);
    EXPECT_EQ(U16(e->slots[0].text), u"Hello");
    EXPECT_STREQ(e->slots[0].narrow, "Hello");
    // The length counts the terminator: five letters and one more. A slot without text has length
    // 0, not 1.
    EXPECT_EQ(e->slots[0].length, 6u);
    ASSERT_NE(e->slots[0].voice, nullptr);
    ASSERT_NE(e->slots[0].voice, TXT_NoVoice());
    EXPECT_EQ(e->slots[0].voice->key, VoiceKey(1));
    EXPECT_EQ(e->slots[0].voice->kind, 3u) << "voices are sound data of kind 3";
    ASSERT_NE(e->slots[0].animations[0], nullptr);
    EXPECT_EQ(e->slots[0].animations[0]->key, AnimKey(1));
    EXPECT_EQ(e->slots[0].animations[1], nullptr);
    // A missing translation keeps no text but still asks for its voice.
    EXPECT_EQ(e->slots[1].text, nullptr);
    EXPECT_EQ(e->slots[1].length, 0u);
    EXPECT_EQ(e->slots[1].voice, e->slots[0].voice) << "shared by key";
    EXPECT_EQ(e->slots[2].voice, TXT_NoVoice()) << "voice key 0";
    // A slot that had no record keeps a null voice. That differs from slot 2, whose record was
    // read with voice key 0 and points to the shared no-voice object.
    for (uint32_t i = 3; i < TXT_LanguageCount; ++i) {
        EXPECT_EQ(e->slots[i].text, nullptr);
        EXPECT_EQ(e->slots[i].voice, nullptr);
    }
}

TEST_F(TextData, StringPairsShareOneBlockAndEmptyFirstStringsReadTheSecond) {
    TextEntryLayout l;
    l.pairs = {{u"name", u"value"}, {u"", u"only"}, {u"", u""}, {u"alone", u""}};
    AddEntry(EntryKey(1), l);
    Open();
    TXT_Entry* e = Entry(EntryKey(1));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->pairCount, 4);
    struct Case {
        const char16_t* first;
        // An empty first string takes the second one's text, so the second pair gives "only"
        // twice. The other way round nothing is filled in: "alone" keeps a null second string.
        const char16_t* second;
    } cases[] = {{u"name", u"value"}, {u"only", u"only"}, {nullptr, nullptr}, {u"alone", nullptr}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The pointers are compared apart from the text because U16 would let an empty string pass
        // for a null one.
        EXPECT_EQ(e->firstStrings[i] == nullptr, cases[i].first == nullptr);
        EXPECT_EQ(e->secondStrings[i] == nullptr, cases[i].second == nullptr);
        EXPECT_EQ(U16(e->firstStrings[i]), U16(cases[i].first));
        EXPECT_EQ(U16(e->secondStrings[i]), U16(cases[i].second));
    }
    // The first string has four characters and a terminator, so the second begins five units on.
    // It is not a block of its own and must not be freed separately.
    EXPECT_EQ(e->secondStrings[0], e->firstStrings[0] + 5) << "the second string follows the first in its block";
}

TEST_F(TextData, LongStringsAreCutAndTheRestSkipped) {
    TextEntryLayout l;
    // This string is read but not kept. It is longer than the limit too, so its tail also has to
    // be skipped for the language records to start in the right place.
    l.discarded = std::u16string(5000, u'd');
    // Of the 3000 characters 2048 are kept, which makes the length 2049 with the terminator. The
    // other 952 must still be read past, or the next record would start in the middle of this one.
    l.languages = {{std::u16string(3000, u'x'), 0, 0, 0}, {u"next", 0, 0, 0}};
    AddEntry(EntryKey(1), l);
    Open();
    TXT_Entry* e = Entry(EntryKey(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(U16(e->slots[0].text), std::u16string(2048, u'x'));
    EXPECT_EQ(e->slots[0].length, 2049u);
    EXPECT_EQ(U16(e->slots[1].text), u"next") << "the record after a cut string is read in place";
}

TEST_F(TextData, LanguageRecordsPastThirtyTwoAreReadAndDropped) {
    TextEntryLayout l;
    // The entry has 32 slots, so the last eight records have no place to go. Storing them anyway
    // would write over the fields behind the slots, which is what the checks on the pair count and
    // the two keys look for.
    for (int i = 0; i < 40; ++i) l.languages.push_back({u"L" + std::u16string(1, char16_t(u'A' + i)), 0, 0, 0});
    AddEntry(EntryKey(1), l);
    Open();
    TXT_Entry* e = Entry(EntryKey(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(U16(e->slots[31].text), u"L" + std::u16string(1, char16_t(u'A' + 31)));
    EXPECT_EQ(e->pairCount, 0) << "fields after the slots are left alone";
    EXPECT_EQ(e->ownerKey, 0u);
    EXPECT_EQ(e->targetKey, 0u);
}

TEST_F(TextData, DamagedEntriesKeepWhatWasReadOrAreRefused) {
    TextEntryLayout l;
    l.pairs = {{u"a", u"b"}};
    l.languages = {{u"one", 0, 0, 0}, {u"two", 0, 0, 0}};
    const Bytes whole = TextEntryFile(l);
    const size_t size = PayloadSize(whole);
    struct Case {
        size_t cut;
        bool created;
    };
    // Only an empty payload is refused. A single byte is enough for an entry to be created, and
    // whatever is missing after the cut stays at its default.
    std::vector<Case> cases = {{0, false}, {1, true}, {7, true}, {size / 2, true}, {size - 1, true}};
    for (size_t i = 0; i < cases.size(); ++i)
        Add(EntryKey(10 + uint32_t(i)), "cut" + std::to_string(i) + ".txe", CutPayload(whole, cases[i].cut));
    // A string length beyond the payload and a huge pair count.
    TextEntryLayout bad = l;
    // The file claims 255 pairs but holds one. The pair that is there must survive the failed
    // reads after it.
    bad.storedPairCount = 255;
    Add(EntryKey(1), "pairs.txe", TextEntryFile(bad));
    ResourceBuilder hugeString;
    // The last word is a string length of almost 4 GB with no characters behind it. The entry is
    // still created, so the length must not be used for an allocation or a skip unchecked.
    hugeString.U8(1).U32(0).U32(0xFFFFFFF0u);
    Add(EntryKey(2), "huge.txe", hugeString.Build());
    Open();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].cut);
        TXT_Entry* e = Entry(EntryKey(10 + uint32_t(i)));
        EXPECT_EQ(e != nullptr, cases[i].created);
    }
    TXT_Entry* p = Entry(EntryKey(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(U16(p->firstStrings[0]), u"a");
    EXPECT_NE(Entry(EntryKey(2)), nullptr);
}

TEST_F(TextData, TextListRequestsOnlyPresentUnflaggedEntries) {
    AddEntry(EntryKey(1), TextEntryLayout{});
    AddEntry(EntryKey(2), TextEntryLayout{});
    Add(TextListKey(1), "l.txl",
        TextListFile({{EntryKey(1), 0}, {0, 0}, {EntryKey(2), 0x10000000}, {EntryKey(9), 0}, {EntryKey(2), 0}}));
    Add(TextListKey(2), "empty.txl", TextListFile({}));
    Open();
    TXT_TextList* list = Load<TXT_TextList>(TextListKey(1), TXT_ReadTextList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->entryCount, 2u);
    // The array keeps room for all five records, with the used ones moved to the front. Loops over
    // it have to stop at entryCount.
    ASSERT_EQ(list->entries.size(), 5u);
    EXPECT_EQ(list->entries[0]->key, EntryKey(1));
    EXPECT_EQ(list->entries[1]->key, EntryKey(2));
    TXT_TextList* empty = Load<TXT_TextList>(TextListKey(2), TXT_ReadTextList);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->entryCount, 0u);
    EXPECT_EQ(Load<TXT_TextList>(TextListKey(3), TXT_ReadTextList), nullptr) << "cannot be opened";
}

TEST_F(TextData, DistinctFirstStringsAreKeptOnceAndClampedAt255) {
    TextEntryLayout a, b;
    // Only first strings are collected, in the order they are first met. "shared" occurs in both
    // entries but is kept once, and the empty pair adds nothing, which leaves two.
    a.pairs = {{u"shared", u"x"}, {u"only a", u"y"}};
    b.pairs = {{u"shared", u"z"}, {u"", u""}};
    AddEntry(EntryKey(1), a);
    AddEntry(EntryKey(2), b);
    // 300 distinct first strings over two entries.
    TextEntryLayout many1, many2;
    for (int i = 0; i < 150; ++i) {
        // The prefixes s and t keep the two entries from having a string in common, so all 300 are
        // distinct.
        many1.pairs.push_back({u"s" + std::u16string(1, char16_t(0x100 + i)), u""});
        many2.pairs.push_back({u"t" + std::u16string(1, char16_t(0x100 + i)), u""});
    }
    AddEntry(EntryKey(3), many1);
    AddEntry(EntryKey(4), many2);
    Add(TextListKey(1), "l.txl", TextListFile({{EntryKey(1), 0}, {EntryKey(2), 0}}));
    Add(TextListKey(2), "m.txl", TextListFile({{EntryKey(3), 0}, {EntryKey(4), 0}}));
    Open();
    TXT_TextList* l = Load<TXT_TextList>(TextListKey(1), TXT_ReadTextList);
    ASSERT_NE(l, nullptr);
    TXT_BuildDistinct(l);
    ASSERT_EQ(l->distinctCount, 2);
    EXPECT_EQ(U16(l->distinct[0]), u"shared");
    EXPECT_EQ(U16(l->distinct[1]), u"only a");
    TXT_TextList* m = Load<TXT_TextList>(TextListKey(2), TXT_ReadTextList);
    ASSERT_NE(m, nullptr);
    TXT_BuildDistinct(m);
    EXPECT_EQ(m->distinctCount, 255);
    ASSERT_EQ(m->distinct.size(), 255u);
    // The first entry fills places 0 to 149, so place 254 holds string 254 - 150 = 104 of the
    // second.
    EXPECT_EQ(U16(m->distinct[254]), u"t" + std::u16string(1, char16_t(0x100 + 104)));
}

// Keys from the data may name resources of other kinds that the loader has
// already: they are not taken for voices, animations, entries or lists, and
// object keys are not requested at all.
TEST_F(TextData, KeysNamingOtherKindsOfResourceAreNotUsed) {
    constexpr uint32_t kForeign = ListKey(1);  // a world list, loaded as one
    AddVoice(VoiceKey(1));
    AddObject(ObjectKey(1), ObjectFileLayout{});
    AddList(kForeign, {});
    TextEntryLayout l;
    l.pairs = {{u"p", u"q"}};
    l.languages = {{u"a", kForeign, VoiceKey(1), ObjectKey(1)}};
    AddEntry(EntryKey(1), l);
    Add(TextListKey(1), "l.txl", TextListFile({{EntryKey(1), 0}, {VoiceKey(1), 0}, {ObjectKey(1), 0}}));
    Add(ComponentKey(1), "c.txt", TextComponentFile({TextListKey(1), kForeign}, {}));
    Open();
    void* voice = nullptr;
    void* foreign = nullptr;
    // The voice and the object list are queued ahead of the component, so the loader already has
    // them as their own kinds when the component's data names their keys. All three requests are
    // processed in the Load below, and only then are the two pointers filled.
    wor::QueueLoad(VoiceKey(1), nullptr, &voice, SND_OnSoundDataLoaded, "test");
    wor::QueueLoad(kForeign, nullptr, &foreign, OBJ_ObjectListLoadKeys, "test");
    auto* c = Load<TXT>(ComponentKey(1), TXT_ReadComponent);
    Held(static_cast<SND_SoundData*>(voice), SND_ReleaseSoundData);
    Held(static_cast<OBJ_ObjectList*>(foreign), OBJ_ObjectListRelease);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(foreign, nullptr);
    c->OnLoaded();
    ASSERT_EQ(c->textLists.size(), 2u);
    ASSERT_NE(c->textLists[0], nullptr);
    EXPECT_EQ(c->textLists[1], nullptr) << "an object list is no text list";
    TXT_TextList* list = c->textLists[0];
    ASSERT_EQ(list->entryCount, 2u) << "the object key is not requested";
    ASSERT_NE(list->entries[0], nullptr);
    // The sound data was requested, so it counts as an entry, but its place stays null. Code that
    // walks the entries has to expect gaps below entryCount.
    EXPECT_EQ(list->entries[1], nullptr) << "sound data is no text entry";
    const TXT_LanguageSlot& s = list->entries[0]->slots[0];
    EXPECT_EQ(s.voice, nullptr) << "an object list is no voice";
    EXPECT_EQ(s.animations[0], nullptr) << "sound data is no animation";
    EXPECT_EQ(s.animations[1], nullptr);
    // Must step over the null entry and still collect the one first string of the real entry.
    TXT_BuildDistinct(list);
    EXPECT_EQ(list->distinctCount, 1);
}

TEST(TextLanguage, SelectionByIndexAndCode) {
    // The rows run in order and build on each other. An index of 32, an unknown code and a code of
    // one letter each leave the language of the row before, and codes match in either case.
    struct Case {
        const char* code;  // null: by index
        uint32_t index;
        uint32_t expected;
    } cases[] = {{nullptr, 5, 5}, {nullptr, 32, 5}, {"FR", 0, 1}, {"xx", 0, 1}, {"Vi", 0, 31}, {"e", 0, 31}};
    TXT_RequestedLanguage = 0;
    for (const Case& c : cases) {
        if (c.code)
            TXT_SetLanguageByCode(c.code);
        else
            TXT_SetLanguage(c.index);
        EXPECT_EQ(TXT_RequestedLanguage, c.expected) << (c.code ? c.code : "index");
    }
    // This test has no fixture to reset the globals for it.
    TXT_RequestedLanguage = TXT_ActiveLanguage = 0;
}

TEST_F(TextData, ComponentCountsBeyondItsTableAreCut) {
    Add(TextListKey(1), "l.txl", TextListFile({}));
    // One list key is stored, but the counts claim 1000000 and 7. What is there is kept, and
    // nothing is made up for the rest.
    Add(ComponentKey(1), "c.txt", TextComponentFile({TextListKey(1)}, {}, 0, 1000000, 7));
    Add(ComponentKey(2), "d.txt", TextComponentFile({}, {}, 1));
    ResourceBuilder damaged;
    // Two bytes are too few for a component, so this one is refused instead of being cut down like
    // the first.
    damaged.U16(1);
    Add(ComponentKey(3), "bad.txt", damaged.Build());
    Open();
    auto* c = Load<TXT>(ComponentKey(1), TXT_ReadComponent);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->textLists.size(), 1u);
    ASSERT_NE(c->textLists[0], nullptr);
    EXPECT_EQ(c->textLists[0]->key, TextListKey(1));
    EXPECT_TRUE(c->dialogGroups.empty());
    auto* d = Load<TXT>(ComponentKey(2), TXT_ReadComponent);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->textLists.empty());
    EXPECT_EQ(Load<TXT>(ComponentKey(3), TXT_ReadComponent), nullptr);
}

TEST_F(TextData, ReinitDestroysTheDialogContextsOfEveryComponent) {
    Open();
    TXT a, b;
    DIAL_CreateContext(&a);
    DIAL_CreateContext(&b);
    EXPECT_EQ(DIAL_ContextCount(), 3u) << "context 0 belongs to no component";
    // Contexts are shared by the whole system: reinitialising one component also removes the
    // context of the other and context 0.
    a.Reinit();
    EXPECT_EQ(DIAL_ContextCount(), 0u);
}

TEST_F(TextData, DialogTimersCountDownToZero) {
    Open();
    DIAL_SetTimer(7, 0.25f);
    DIAL_SetTimer(8, -1.0f);
    // The first step takes timer 7 from 0.25 to 0.15. The second would take it to -0.85, so it has
    // to stop at zero.
    DIAL_UpdateSystem(0.1f);
    EXPECT_FLOAT_EQ(DIAL_GetTimer(7), 0.15f);
    DIAL_UpdateSystem(1.0f);
    EXPECT_FLOAT_EQ(DIAL_GetTimer(7), 0.0f);
    EXPECT_FLOAT_EQ(DIAL_GetTimer(8), -1.0f) << "only positive timers run";
}

// A world whose object carries a text component and whose component list
// holds another: both load through the real readers, register with the
// world and are prepared in the language requested before the load.
TEST_F(TextData, WorldLoadPreparesTextsInTheRequestedLanguage) {
    AddVoice(VoiceKey(1));
    AddVoice(VoiceKey(2));
    TextEntryLayout l;
    l.pairs = {{u"who", u"me"}, {u"who", u"you"}};
    l.languages = {{u"Hi", VoiceKey(1), 0, 0}, {u"Salut", VoiceKey(2), 0, 0}};
    AddEntry(EntryKey(1), l);
    Add(TextListKey(1), "l.txl", TextListFile({{EntryKey(1), 0}}));
    // The object's component claims to be world-level: the claim is not kept.
    Add(ComponentKey(1), "c.txt", TextComponentFile({TextListKey(1)}, {}, 1, -1, -1, 0x40));
    Add(ComponentKey(2), "w.txt", TextComponentFile({TextListKey(1)}, {}, 0));
    ObjectFileLayout o;
    // The 8 is the type key of the text component, the same number the test later uses to fetch it
    // from the object and from the world.
    o.components = {{ComponentKey(1), 8}};
    o.storedComponentCount = 1;
    AddObject(ObjectKey(1), o);
    WorldFileLayout w;
    w.componentListKey = ComponentListKey(1);
    // The component list is named among the objects but flagged, so it is not loaded as one: the
    // world ends up with a single object.
    w.objects = {{ObjectKey(1), 0}, {ComponentListKey(1), 0x10000000}};
    AddWorld(WorldKey(1), w);
    Add(ComponentListKey(1), "c.wcl", ComponentListFile({{ComponentKey(2), 8}}));
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();

    // Only the requested language changes here. The world load makes it the active one before the
    // texts are prepared, so the voices fetched are already those of the new language.
    TXT_SetLanguageByCode("fr");
    EXPECT_EQ(TXT_ActiveLanguage, 0u) << "not before the next world load";
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(TXT_ActiveLanguage, 1u);
    World* world = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->objects.size(), 1u);
    ASSERT_NE(world->objects[0], nullptr);
    auto* c = static_cast<TXT*>(OBJ_GetNthComponent(world->objects[0], 8, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsWorldLevel());
    auto* wc = static_cast<TXT*>(WOR_GetNthObjectOfType(world, 8, 0));
    ASSERT_NE(wc, nullptr);
    EXPECT_TRUE(world->textComponents.empty()) << "emptied once prepared";
    ASSERT_EQ(c->textLists.size(), 1u);
    TXT_TextList* list = c->textLists[0];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(wc->textLists[0], list) << "one list shared by key";
    EXPECT_EQ(list->distinctCount, 1);
    TXT_Entry* e = list->entries[0];
    ASSERT_NE(e, nullptr);
    // Both components share the list and each prepares it, so the voice is prefetched twice. The
    // voice of a language that is not active must not be touched.
    EXPECT_EQ(e->slots[1].voice->prefetches, 2u) << "the French voice, once per component";
    EXPECT_EQ(e->slots[0].voice->prefetches, 0u);
    // The lookup goes by entry key and the active language, without the list or the component. A
    // key with no loaded entry gives null.
    EXPECT_EQ(U16(TXT_GetText(EntryKey(1))), u"Salut");
    EXPECT_STREQ(TXT_GetNarrowText(EntryKey(1)), "Salut");
    EXPECT_EQ(TXT_GetText(EntryKey(5)), nullptr);
}

}  // namespace
