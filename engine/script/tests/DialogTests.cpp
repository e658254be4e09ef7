// Dialog files read from bytes built from their stored layout in every
// version, resolved with the text components that hold them, and the rules
// of contexts, validity, choice and validation over them.

#include <algorithm>
#include <cstring>

#include "core/Random.h"
#include "script/lib/Dialog.h"
#include "script/tests/LibraryTestKit.h"
#include "testing/DialogFileBuilder.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldBuilder.h"
#include "world/WorldLoad.h"
#include "world/TextList.h"

namespace {

using namespace qeltest;
using scrtest::ScriptTest;

// Each kind of resource has its own key range, so files, texts, components and entries with the
// same small number never clash.
constexpr uint32_t FileKey(uint32_t n) { return 0x0E000000u + n; }
constexpr uint32_t TextKey(uint32_t n) { return 0x0F000000u + n; }
// Even: a component operand with bit 0 set is an encoded reference.
constexpr uint32_t TextComponentKey(uint32_t n) { return 0x06100000u + 2 * n; }
constexpr uint32_t ItemKey(uint32_t n) { return 0x10000000u + n; }

// An entry is enabled unless the caller passes other flags, and those replace the default: passing
// only DIAL_Sequence, for instance, would leave it disabled.
DialogEntryLayout Entry(uint32_t n, uint32_t flags = DIAL_EnabledByDefault) {
    DialogEntryLayout e;
    e.key = ItemKey(n);
    e.number = n;
    e.flags = flags;
    return e;
}

// The Add helpers only register resources and belong before Open(); LoadComponent and Read need
// the opened data and come after it. What the last two return is handed to Held with its way of
// release, so tests do not free it themselves.
class Dialogs : public ScriptTest {
protected:
    void AddFile(uint32_t n, const DialogFileLayout& l) { Add(FileKey(n), Hex(FileKey(n)) + ".txd", DialogFile(l)); }
    void AddFile(uint32_t n, const std::vector<DialogEntryLayout>& entries) {
        DialogFileLayout l;
        l.entries = entries;
        AddFile(n, l);
    }
    // The empty first list means the component holds no texts of its own and reaches them through
    // its dialog files.
    void AddComponent(uint32_t n, const std::vector<uint32_t>& files) {
        Add(TextComponentKey(n), Hex(TextComponentKey(n)) + ".txt", TextComponentFile({}, files));
    }
    void AddText(uint32_t n, const std::u16string& text) {
        TextEntryLayout l;
        l.languages = {{text, 0, 0, 0}};
        Add(TextKey(n), Hex(TextKey(n)) + ".txe", TextEntryFile(l));
    }
    // Loaded, resolved and released at the end.
    TXT* LoadComponent(uint32_t n) {
        // The queued load writes its result here only when the requests are processed, so the
        // variable has to outlive that call.
        void* out = nullptr;
        wor::QueueLoad(TextComponentKey(n), nullptr, &out, TXT_ReadComponent, "test");
        wor::ProcessRequests();
        auto* c = static_cast<TXT*>(out);
        if (!c) return nullptr;
        c->OnLoaded();
        Held(c, +[](TXT* t) { t->Unregister(true); });
        return c;
    }
    // A file read directly (its texts must not be requested: no loader run).
    DIAL_DialogFile* Read(uint32_t n) {
        // Calls the reader itself with a hand-made request. The keys in the file stay unresolved,
        // which lets the version cases compare them as stored.
        loa::LoadRequest request{FileKey(n), 0, nullptr, nullptr, 0};
        auto* f = static_cast<DIAL_DialogFile*>(DIAL_ReadDialogFile(&request));
        if (f) Held(f, +[](DIAL_DialogFile* d) { delete d; });
        return f;
    }
    // One component n over one file n of these entries.
    TXT* Single(const std::vector<DialogEntryLayout>& entries) {
        // Opens the data itself, so anything else a test needs has to be added before this call.
        AddFile(1, entries);
        AddComponent(1, {FileKey(1)});
        Open();
        return LoadComponent(1);
    }
    // Looks the entry up anew on each call, so a test can ask again after any change without
    // keeping pointers.
    static bool Valid(DIAL_Context* c, TXT* k, uint32_t n) {
        return DIAL_IsEntryValid(c, DIAL_FindEntry(k, ItemKey(n)), true);
    }
    // Names file 1 in each call and therefore fits only entries of that file, the one Single()
    // builds.
    static bool Validate(DIAL_Context* c, TXT* k, uint32_t n) {
        return DIAL_ValidateEntry(k, c, ItemKey(n), FileKey(1));
    }
};

// ---------------------------------------------------------------- reading

TEST_F(Dialogs, EveryVersionReadsItsFieldsAndSkipsWhatItStores) {
    // The reader drops 0x8, 0x100 and 0x200, which describe the state of loading, and keeps
    // 0x2000, 0x1 and 0x20.
    DialogEntryLayout full = Entry(1, 0x2000 | 0x1 | 0x8 | 0x100 | 0x200 | 0x20);
    full.number = 42;
    full.category = 5;
    full.delay = 2.5f;
    full.texts[0] = TextKey(1);
    full.texts[1] = TextKey(2);
    full.enables = {ItemKey(2)};
    full.disables = {ItemKey(3)};
    full.children = {ItemKey(2), ItemKey(3)};
    full.variants = {ItemKey(3)};
    full.forbidden = 10;
    full.required = 11;
    full.clear[0] = 1;
    full.clear[1] = 2;
    full.set[0] = 3;
    full.spare = 0x5151;
    full.condition = {0x09000077, "cond", 0x02000001, 2, 6};
    full.action = {0x09000078, "act", 0, 0, 0};
    full.user0 = 7;
    full.user1 = 9;
    // Follows the full entry to show where reading resumed: a field of the wrong length in the
    // first would shift this key and its flags.
    const DialogEntryLayout second = Entry(2, 0x4);
    const uint32_t versions[] = {2, 3, 4, 5, 6, 7, 8, 9};
    for (uint32_t v : versions) {
        DialogFileLayout l;
        l.version = v;
        l.entries = {full, second};
        l.textGroups = 3;
        AddFile(v, l);
    }
    Open();
    // Conditions and actions are read from version 4 on, the further flags to clear and the two
    // user values from 5, variants from 6 and the number from 8. An older file gives 0, an empty
    // list or -1 in their place.
    for (uint32_t v : versions) {
        SCOPED_TRACE(v);
        DIAL_DialogFile* f = Read(v);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->flags, DIAL_FileUnresolved);
        ASSERT_EQ(f->all.size(), 2u);
        const DIAL_Entry* e = f->all[0];
        EXPECT_EQ(e->key, ItemKey(1));
        EXPECT_EQ(e->number, v > 7 ? 42u : 0u);
        EXPECT_EQ(e->flags, 0x2000u | 0x1u | 0x20u) << "the load-state bits are cleared";
        EXPECT_EQ(e->category, 5);
        EXPECT_EQ(e->delay, 2.5f);
        EXPECT_EQ(e->texts[0], TextKey(1));
        // A text slot that was not set reads as the null key, which is the mark for no text.
        EXPECT_EQ(e->texts[2], kDialogNullKey);
        EXPECT_EQ(e->enables.keys, std::vector<uint32_t>{ItemKey(2)});
        EXPECT_EQ(e->disables.keys, std::vector<uint32_t>{ItemKey(3)});
        EXPECT_EQ(e->children.keys, (std::vector<uint32_t>{ItemKey(2), ItemKey(3)}));
        EXPECT_EQ(e->variants.keys, v > 5 ? std::vector<uint32_t>{ItemKey(3)} : std::vector<uint32_t>{});
        EXPECT_EQ(e->forbiddenFlag, 10);
        EXPECT_EQ(e->requiredFlag, 11);
        EXPECT_EQ(e->flagsToClear[0], 1);
        EXPECT_EQ(e->flagsToClear[1], v > 4 ? 2 : -1) << "before version 5 only the first flag is stored";
        EXPECT_EQ(e->flagsToSet[0], 3);
        EXPECT_EQ(e->flagsToSet[7], -1);
        EXPECT_EQ(e->spare, 0x5151u);
        EXPECT_EQ(e->condition.head.blockKey, v >= 4 ? 0x09000077u : 0u);
        EXPECT_STREQ(e->condition.head.name, v >= 4 ? "cond" : "");
        EXPECT_EQ(e->condition.stock.ints[0], v >= 4 ? 6 : 0);
        EXPECT_STREQ(e->action.head.name, v >= 4 ? "act" : "");
        EXPECT_EQ(e->user0, v > 4 ? 7 : 0);
        EXPECT_EQ(e->user1, v > 4 ? 9 : 0);
        // The second entry starts where the first one's skipped bytes end.
        EXPECT_EQ(f->all[1]->key, ItemKey(2));
        EXPECT_EQ(f->all[1]->flags, 0x4u);
        EXPECT_EQ(f->entries.size(), 2u);
    }
}

TEST_F(Dialogs, EmptyMissingAndCutFiles) {
    // An empty payload still gives a file object, without entries, whereas a key that leads to no
    // resource gives null.
    DialogFileLayout empty;
    empty.emptyPayload = true;
    AddFile(1, empty);
    DialogFileLayout lying;  // claims a million entries, holds two
    lying.entries = {Entry(1), Entry(2)};
    // The stored count is no more than an upper limit: reading ends with the data, and two entries
    // come out.
    lying.storedCount = 1000000;
    AddFile(2, lying);
    DialogFileLayout l;
    l.entries = {Entry(1), Entry(2)};
    // Shortens the payload before wrapping it, so the resource itself is intact and only the
    // second entry runs out of bytes.
    Bytes cut = DialogPayload(l);
    cut.resize(cut.size() - 30);  // the second entry loses its end
    ResourceBuilder shortened;
    shortened.Raw(cut);
    Add(FileKey(3), Hex(FileKey(3)) + ".txd", shortened.Build());
    Open();
    DIAL_DialogFile* f = Read(1);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->all.empty());
    EXPECT_EQ(f->flags, DIAL_FileUnresolved);
    loa::LoadRequest missing{FileKey(9), 0, nullptr, nullptr, 0};
    EXPECT_EQ(DIAL_ReadDialogFile(&missing), nullptr);
    f = Read(2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->all.size(), 2u);
    f = Read(3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->all.size(), 1u) << "only whole entries are kept";
}

// ---------------------------------------------------------------- resolution

TEST_F(Dialogs, ResolutionTurnsKeysIntoEntriesAndFindsGlobalEntriesEverywhere) {
    DialogEntryLayout g = Entry(9, DIAL_EnabledByDefault | DIAL_Global);
    AddFile(2, {g});
    AddComponent(2, {FileKey(2)});
    DialogEntryLayout a = Entry(1);
    // The second key matches nothing. Its place in the list must stay, as null, because choices
    // refer to children by index.
    a.children = {ItemKey(2), 0x12345678};
    a.enables = {ItemKey(9)};
    // Not selectable, so only entry 1 may appear in the selectable list. The same text in two
    // slots must give one reference.
    DialogEntryLayout b = Entry(2, DIAL_NotSelectable);
    b.texts[0] = TextKey(1);
    b.texts[1] = TextKey(1);
    AddText(1, u"Hi");
    AddFile(1, {a, b});
    AddComponent(1, {FileKey(1)});
    Open();
    // The component with the global entry goes first; otherwise entry 1 would find nothing for key
    // 9 when it is resolved.
    TXT* other = LoadComponent(2);
    TXT* k = LoadComponent(1);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(k, nullptr);
    DIAL_Entry* e = DIAL_FindEntry(k, ItemKey(1));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->children.entries.size(), 2u);
    EXPECT_EQ(e->children.entries[0], DIAL_FindEntry(k, ItemKey(2)));
    EXPECT_EQ(e->children.entries[1], nullptr) << "a key that finds no entry leaves a null member";
    ASSERT_NE(e->enables.At(0), nullptr) << "the global entry of another component's file";
    EXPECT_EQ(e->enables.At(0)->key, ItemKey(9));
    // Both lookups give the same object: a global entry is found where it lives, not copied.
    EXPECT_EQ(DIAL_FindEntry(k, ItemKey(9)), DIAL_FindEntry(other, ItemKey(9)));
    EXPECT_EQ(DIAL_FindEntry(other, ItemKey(1)), nullptr) << "not global: only its own component finds it";
    auto* f = static_cast<DIAL_DialogFile*>(k->dialogGroups[0]);
    EXPECT_EQ(f->flags, 0u);
    ASSERT_EQ(f->selectable.size(), 1u);
    EXPECT_EQ(f->selectable[0]->key, ItemKey(1));
    ASSERT_EQ(f->texts.size(), 1u) << "each text once";
    ASSERT_NE(f->texts[0], nullptr);
    EXPECT_EQ(f->texts[0]->key, TextKey(1));
    // Resolving again keeps the texts and the entries' lists.
    TXT_Entry* text = f->texts[0];
    DIAL_ResolveComponent(k);
    EXPECT_EQ(f->texts[0], text);
    EXPECT_EQ(e->children.entries[0], DIAL_FindEntry(k, ItemKey(2)));
    EXPECT_EQ(DIAL_FindEntry(k, ItemKey(2))->flags & DIAL_ConditionResolved, DIAL_ConditionResolved);
}

TEST_F(Dialogs, AFileKeyNamingAnotherKindIsNotTakenForADialogFile) {
    AddText(1, u"not a dialog");
    // Puts a text key in the list where a dialog file key belongs.
    Add(TextComponentKey(1), "c.txt", TextComponentFile({}, {TextKey(1)}));
    Open();
    // The text entry is loaded first, so the component's request gets it.
    void* text = nullptr;
    wor::QueueLoad(TextKey(1), nullptr, &text, TXT_ReadEntry, "test");
    wor::ProcessRequests();
    ASSERT_NE(text, nullptr);
    Held(static_cast<TXT_Entry*>(text), TXT_ReleaseEntry);
    TXT* k = LoadComponent(1);
    ASSERT_NE(k, nullptr);
    // The list keeps a null in that place instead of closing the gap, so file indexes stay as
    // stored.
    ASSERT_EQ(k->dialogGroups.size(), 1u);
    EXPECT_EQ(k->dialogGroups[0], nullptr);
    EXPECT_EQ(DIAL_FileAt(k, 0), nullptr);
}

// ---------------------------------------------------------------- validity and validation

TEST_F(Dialogs, OnceOnlyAndDelayedEntries) {
    DialogEntryLayout once = Entry(1, DIAL_EnabledByDefault | DIAL_OnceOnly);
    DialogEntryLayout delayed = Entry(2);
    delayed.delay = 2.0f;
    TXT* k = Single({once, delayed});
    ASSERT_NE(k, nullptr);
    // Validity is asked per context, so the wait and the single use are looked at through this
    // one.
    DIAL_Context* c = DIAL_CreateContext(k);
    EXPECT_TRUE(Valid(c, k, 1));
    EXPECT_TRUE(Validate(c, k, 1));
    EXPECT_TRUE(Validate(c, k, 2));
    // The checks come before each update, at 0, 0.75 and 1.5 seconds, all short of the delay of 2.
    // The third update brings the sum to 2.25.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(Valid(c, k, 1)) << frame;
        EXPECT_FALSE(Valid(c, k, 2)) << frame;
        DIAL_UpdateSystem(0.75f);
    }
    EXPECT_TRUE(Valid(c, k, 2)) << "2.25 seconds later";
    EXPECT_FALSE(Valid(c, k, 1)) << "never again";
}

TEST_F(Dialogs, EnablingIsPerContextAndFlagsGate) {
    DialogEntryLayout opener = Entry(1);
    opener.enables = {ItemKey(2)};
    opener.disables = {ItemKey(3)};
    // Without flags an entry is not valid until another one enables it, as the opener does.
    DialogEntryLayout hidden = Entry(2, 0);
    DialogEntryLayout shown = Entry(3);
    DialogEntryLayout needsFlag = Entry(4);
    needsFlag.required = 9990;  // no script sets it
    DialogEntryLayout forbidsFlag = Entry(5);
    forbidsFlag.forbidden = 9991;
    TXT* k = Single({opener, hidden, shown, needsFlag, forbidsFlag});
    ASSERT_NE(k, nullptr);
    // Two contexts over one component: validating in a must not show in b.
    DIAL_Context* a = DIAL_CreateContext(k);
    DIAL_Context* b = DIAL_CreateContext(k);
    EXPECT_FALSE(Valid(a, k, 2));
    EXPECT_TRUE(Valid(a, k, 3));
    EXPECT_TRUE(Validate(a, k, 1));
    EXPECT_TRUE(Valid(a, k, 2));
    EXPECT_FALSE(Valid(a, k, 3)) << "disabled beats enabled by default";
    EXPECT_FALSE(Valid(b, k, 2)) << "another context stays as it was";
    EXPECT_TRUE(Valid(b, k, 3));
    EXPECT_FALSE(Valid(a, k, 4));
    EXPECT_TRUE(Valid(a, k, 5));
    // A context over no file covers nothing.
    DIAL_Context* none = DIAL_CreateContext(k, nullptr, 0);
    EXPECT_FALSE(Validate(none, k, 1));
    uint32_t keys[8];
    EXPECT_EQ(DIAL_CollectValidEntries(k, none, -1, keys, 8), 0);
    // Afterwards the pointer is only compared with the registered contexts, so asking about a
    // destroyed one does no harm.
    DIAL_DestroyContext(none);
    EXPECT_FALSE(DIAL_IsContext(none));
}

TEST_F(Dialogs, SequencesWalkTheirChildrenInOrder) {
    DialogEntryLayout r = Entry(1, DIAL_EnabledByDefault | DIAL_Sequence);
    // The sequence keeps the index of the child last validated. Validating the parent stores 0, so
    // index 1, entry 3, is next; then index 2, entry 4; then (2 + 1) mod 3 = 0, entry 2; then
    // entry 3 again, which leaves 1.
    r.children = {ItemKey(2), ItemKey(3), ItemKey(4)};
    TXT* k = Single({r, Entry(2), Entry(3), Entry(4)});
    ASSERT_NE(k, nullptr);
    DIAL_Context* c = DIAL_CreateContext(k);
    uint32_t out[4] = {};
    ASSERT_TRUE(Validate(c, k, 1));
    EXPECT_EQ(c->current, ItemKey(1));
    // Validating r itself left its bits at 0, so child 1 comes first; then
    // each validated child's index decides, and after child 2 comes child 0.
    const uint32_t expected[] = {3, 4, 2, 3};
    for (uint32_t next : expected) {
        ASSERT_EQ(DIAL_CollectValidEntries(k, c, -1, out, 4), 1);
        EXPECT_EQ(out[0], ItemKey(next));
        ASSERT_TRUE(Validate(c, k, next));
        EXPECT_EQ(c->current, 0u) << "a child without children ends the walk";
        // Validating a child cleared the current entry. Without setting it back, the next
        // collection would not come from the sequence.
        c->current = ItemKey(1);
    }
    EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(1)), 1);
    // With no state at all the first child is next.
    DIAL_SetEntryStateBits(ItemKey(1), -1);
    ASSERT_EQ(DIAL_CollectValidEntries(k, c, -1, out, 4), 1);
    EXPECT_EQ(out[0], ItemKey(2));
}

TEST_F(Dialogs, RandomChoicesWithoutRepeats) {
    DialogEntryLayout once = Entry(1, DIAL_EnabledByDefault | DIAL_RandomUnusedOnce);
    once.children = {ItemKey(3), ItemKey(4), ItemKey(5)};
    DialogEntryLayout again = Entry(2, DIAL_EnabledByDefault | DIAL_RandomUnused);
    // Both parents share the children, but used children are recorded with the parent, so the
    // second begins with all three.
    again.children = once.children;
    TXT* k = Single({once, again, Entry(3), Entry(4), Entry(5)});
    ASSERT_NE(k, nullptr);
    DIAL_Context* c = DIAL_CreateContext(k);
    for (uint32_t parent : {1u, 2u}) {
        SCOPED_TRACE(parent);
        std::vector<uint32_t> seen;
        for (int i = 0; i < 3; ++i) {
            // Set again in each round because validating a child without children ends the walk.
            c->current = ItemKey(parent);
            uint32_t out[4] = {};
            ASSERT_EQ(DIAL_CollectValidEntries(k, c, -1, out, 4), 1);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), out[0]), 0) << "no child twice";
            seen.push_back(out[0]);
            ASSERT_TRUE(Validate(c, k, out[0] - ItemKey(0)));
        }
        // One bit for each child, by its index in the list: three children used give 0b111.
        EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(parent)), 0b111);
        c->current = ItemKey(parent);
        uint32_t out[4] = {};
        EXPECT_EQ(DIAL_CollectValidEntries(k, c, -1, out, 4), parent == 1 ? 0 : 1)
            << "used up: the once-only kind offers none, the other starts again";
    }
}

TEST_F(Dialogs, TheFirstRandomDrawAfterStartUpTakesIndexZero) {
    DialogEntryLayout r = Entry(1, DIAL_EnabledByDefault | DIAL_RandomChild);
    r.children = {ItemKey(2), ItemKey(3), ItemKey(4)};
    TXT* k = Single({r, Entry(2), Entry(3), Entry(4)});
    ASSERT_NE(k, nullptr);
    DIAL_Context* c = DIAL_CreateContext(k);
    // Puts the shared seed back to its first value right before the choice; any draw in between
    // would change the outcome.
    ENG_RandomSeed = ENG_RandomSeedStart;
    uint32_t out[1] = {};
    ASSERT_EQ(DIAL_ChooseEntry(k, c, DIAL_FindEntry(k, ItemKey(1)), -1, out, 1), 1);
    // Exactly one draw was made: a second would have moved the seed on.
    EXPECT_EQ(ENG_RandomSeed, 61335u);
    EXPECT_EQ(out[0], ItemKey(2)) << "61335 mod 3 = 0";
}

TEST_F(Dialogs, VariantsWithoutRepeatsStoreOnlyTheLastBitOnceAllWereUsed) {
    DialogEntryLayout q = Entry(1, DIAL_EnabledByDefault | DIAL_TextsFromVariant | DIAL_VariantUnused);
    q.variants = {ItemKey(2), ItemKey(3), ItemKey(4)};
    DialogEntryLayout v[3] = {Entry(2), Entry(3), Entry(4)};
    // These text keys have no resource behind them. The case compares keys and never needs the
    // texts loaded.
    for (uint32_t i = 0; i < 3; ++i) v[i].texts[0] = TextKey(10 + i);
    TXT* k = Single({q, v[0], v[1], v[2]});
    ASSERT_NE(k, nullptr);
    // Variants 0 and 1 count as used, so only index 2 is left and the text has to be TextKey(12).
    DIAL_SetEntryStateBits(ItemKey(1), 0b011);
    uint32_t list[4];
    ASSERT_EQ(DIAL_GetEntryTextList(k, ItemKey(1), list), 1);
    EXPECT_EQ(list[0], TextKey(12));
    // The third choice would make 0b111. With all used, just the last bit is stored, so two
    // variants are open again and the one just taken is not.
    EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(1)), 0b100);
}

TEST_F(Dialogs, ChoiceBitsOfChildrenPastTheWordAreDefined) {
    // 40 children: the ones past the 32nd have no bit, so validating one
    // records nothing, and none of them is ever taken as used.
    DialogEntryLayout r = Entry(1, DIAL_EnabledByDefault | DIAL_RandomUnused);
    DialogEntryLayout notLast = Entry(2, DIAL_EnabledByDefault | DIAL_RandomNotLast);
    std::vector<DialogEntryLayout> entries = {r, notLast};
    // Writes to the copies in the vector through their index: r and notLast were copied in
    // already, and push_back may move the elements, which would leave references dangling. Child i
    // has key 100 + i, so the key gives its bit.
    for (uint32_t i = 0; i < 40; ++i) {
        entries[0].children.push_back(ItemKey(100 + i));
        entries[1].children.push_back(ItemKey(100 + i));
        entries.push_back(Entry(100 + i));
    }
    TXT* k = Single(entries);
    ASSERT_NE(k, nullptr);
    DIAL_Context* c = DIAL_CreateContext(k);
    c->current = ItemKey(1);
    // Child 35. Shifting a 32-bit one by 35 is undefined in C++, so such a child must be left out
    // of the bits.
    ASSERT_TRUE(Validate(c, k, 135));
    EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(1)), 0);
    c->current = ItemKey(2);
    ASSERT_TRUE(Validate(c, k, 136));
    EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(2)), 0);
    c->current = ItemKey(2);
    // Child 5 lies within the word, so its bit is stored: 1 << 5.
    ASSERT_TRUE(Validate(c, k, 105));
    EXPECT_EQ(DIAL_GetEntryStateBits(ItemKey(2)), 1 << 5);
    EXPECT_TRUE(Valid(c, k, 1));
    EXPECT_TRUE(Valid(c, k, 2));
}

TEST_F(Dialogs, ContextsLeaveTheRegistryByTheLastSlot) {
    TXT* k = Single({Entry(1)});
    ASSERT_NE(k, nullptr);
    // Without a component no new context is made; the call hands out the shared default one.
    DIAL_Context* d = DIAL_CreateContext(nullptr);
    EXPECT_EQ(d, DIAL_DefaultContext());
    // Counted after the default context exists, so the difference at the end comes from a and b
    // alone.
    const uint32_t before = DIAL_ContextCount();
    DIAL_Context* a = DIAL_CreateContext(k);
    DIAL_Context* b = DIAL_CreateContext(k);
    // Removes the earlier of the two. The last context moves into the free slot, and b must still
    // be found there.
    DIAL_DestroyContext(a);
    EXPECT_FALSE(DIAL_IsContext(a));
    EXPECT_TRUE(DIAL_IsContext(b));
    DIAL_DestroyContext(d);
    EXPECT_TRUE(DIAL_IsContext(d)) << "the default context is never destroyed";
    EXPECT_EQ(DIAL_ContextCount(), before + 1);
}

}  // namespace

// ---------------------------------------------------------------- the script library

namespace {

using qeltest::script::Code;
using qeltest::script::kw::AffectX;
using qeltest::script::vt::ComponentRef;
using scrtest::Assign;
using scrtest::Then;

// The function's index goes into the upper 16 bits of the call word, the library's 8 into the
// lower ones.
constexpr uint32_t Fn(uint32_t index) { return (index << 16) | 8; }

// Makes the component the target of the call that follows; without it the script component itself
// is asked.
Code Target(uint32_t component) {
    Code c;
    c.Op1(ComponentRef, component).Op(qeltest::script::kw::UltraMdf);
    return c;
}
// Pushes the file key first and the item key second. In memory the finished value has them the
// other way round, the item in the first word, as the ranks and the literals below show.
Code Dialog(uint32_t txd, uint32_t item) { return Code().Int(int32_t(txd)).Int(int32_t(item)).Raw(Fn(112)); }
// Pushes the address of a variable by its byte offset, so offset 64 is the word read as variable
// 16.
Code Var(uint32_t offset, uint32_t size) {
    Code c;
    c.GlobalVar(offset, size);
    return c;
}

// A test fills programs_ before it calls World(), since programs cannot join once the data is
// open. The program at index i runs as number i + 1.
class DialogLibrary : public Dialogs {
protected:
    // Component 1 over file 1: entry 1 (three variants), 2 to 4 its
    // variants, 5 with the text "Hello world".
    TXT* World() {
        DialogEntryLayout e1 = Entry(1);
        // The numbers 5 and 6 differ from the item keys 1 and 5, so a lookup by number cannot pass
        // by mixing up the two.
        e1.number = 5;
        e1.variants = {ItemKey(2), ItemKey(3), ItemKey(4)};
        e1.category = 4;
        e1.user0 = 65535;
        DialogEntryLayout e5 = Entry(5);
        e5.number = 6;
        e5.texts[0] = TextKey(1);
        AddText(1, u"Hello world");
        AddFile(1, {e1, Entry(2), Entry(3), Entry(4), e5});
        AddComponent(1, {FileKey(1)});
        // Registers what the test has collected so far, just ahead of Open().
        for (uint32_t i = 0; i < programs_.size(); ++i)
            AddProgram(i + 1, programs_[i], qeltest::script::Ints(8), qeltest::script::Ints(32));
        Open();
        return LoadComponent(1);
    }
    std::vector<Code> programs_;
};

TEST_F(DialogLibrary, ValuesTextsRanksAndContextsFromScripts) {
    // Program 0 reads the two keys of a dialog value, stores it at byte 64, sets it to null there
    // and then asks for its null state and its item key.
    const uint32_t component = TextComponentKey(1);
    // 0: dialog values.
    programs_.push_back(Then(Then(Then(Assign(0, Then(Dialog(0x11, 0x22), Code().Raw(Fn(119)))),
                                       Assign(1, Then(Dialog(0x11, 0x22), Code().Raw(Fn(118))))),
                                  Then(Var(64, 8), Then(Dialog(0x11, 0x22), Code().Op1(AffectX, 8)))),
                             Then(Then(Var(64, 8), Code().Raw(Fn(117))),
                                  Then(Assign(2, Then(Var(64, 8), Code().Raw(Fn(113)))),
                                       Assign(3, Then(Var(64, 8), Code().Raw(Fn(119))))))));
    // 1: languages.
    programs_.push_back(Then(Then(Code().Int(40).Raw(Fn(103)), Assign(0, Code().Raw(Fn(104)))),
                             Then(Code().Int(3).Raw(Fn(103)), Assign(1, Code().Raw(Fn(104))))));
    // 2: texts.
    const int32_t t = int32_t(TextKey(1));
    // 0x777 is the key of no text. Its queries show what the functions answer then: the null key
    // for the priority, a fixed string for the text.
    programs_.push_back(Then(Then(Then(Assign(0, Code().Int(t).Raw(Fn(202))), Assign(1, Code().Int(t).Raw(Fn(207)))),
                                  Then(Assign(2, Code().Int(0x777).Raw(Fn(202))), Assign(3, Code().Int(t).Raw(Fn(109))))),
                             Then(Then(Var(64, 16), Code().Int(t).Int(2).Raw(Fn(160))),
                                  Then(Assign(4, Code().Int(t).Raw(Fn(122))), Assign(5, Code().Int(0x777).Raw(Fn(105)))))));
    // 3: ranks, with the component as call target.
    programs_.push_back(Then(
        Then(Then(Var(64, 8), Then(Target(component), Code().Int(1).Raw(Fn(153)).Op1(AffectX, 8))),
             Then(Var(72, 8), Then(Target(component), Code().Int(0).Int(-1).Int(-1).Raw(Fn(154)).Op1(AffectX, 8)))),
        Then(Then(Var(80, 8), Then(Target(component), Code().Int(0).Int(5).Int(9).Raw(Fn(154)).Op1(AffectX, 8))),
             Then(Then(Var(88, 8), Then(Target(component), Code().Int(0).Int(5).Int(1).Raw(Fn(154)).Op1(AffectX, 8))),
                  Then(Assign(0, Then(Target(component), Code().Raw(Fn(209)))),
                       Then(Assign(1, Then(Target(component), Code().Int(7).Int(0).Raw(Fn(210)))),
                            Assign(2, Then(Target(component), Code().Int(0).Int(6).Raw(Fn(210))))))))));
    // 4: contexts: create, list, validate, destroy, list again.
    Code ctx = Assign(0, Code().Op1(ComponentRef, component).Raw(Fn(107)));
    // Lists the valid entries into 32 bytes at byte 64, room for four dialogs of 8 bytes, which is
    // also the capacity passed. The count goes to v1.
    ctx = Then(ctx, Assign(1, Then(Var(0, 4), Then(Code().Int(-1), Then(Var(64, 32), Code().Int(4).Raw(Fn(150)))))));
    // Validates the first dialog of the list just made, so the order of these two steps matters.
    ctx = Then(ctx, Then(Var(0, 4), Then(Var(64, 8), Code().Raw(Fn(151)))));
    // The second list goes to byte 96, so the first one at 64 stays for the checks.
    ctx = Then(ctx, Assign(2, Then(Var(0, 4), Then(Code().Int(-1), Then(Var(96, 32), Code().Int(4).Raw(Fn(150)))))));
    ctx = Then(ctx, Then(Var(0, 4), Code().Raw(Fn(108))));
    // Uses the handle after the context was destroyed on purpose: it must be recognised as dead,
    // list nothing and raise no fault.
    ctx = Then(ctx, Assign(3, Then(Var(0, 4), Then(Code().Int(-1), Then(Var(96, 32), Code().Int(4).Raw(Fn(150)))))));
    ctx = Then(ctx, Then(Var(16, 8), Then(Var(64, 8), Code().Raw(Fn(152)).Op1(AffectX, 8))));
    programs_.push_back(ctx);
    // 5: the text-group key leaves the call target for the next call; a
    // dialog function takes it.
    using qeltest::script::kw::IntPlus;
    // Both sums add a component's dialog count to the result of an earlier call. Function 122
    // leaves the target, giving 0 + 1. In the second line a dialog function uses it up, so the
    // count asks the script component and adds 0.
    programs_.push_back(Then(Assign(0, Then(Target(component), Code().Int(t).Raw(Fn(122)).Raw(Fn(209)).Op(IntPlus))),
                             Assign(1, Then(Target(component), Dialog(1, 2).Raw(Fn(113)).Raw(Fn(209)).Op(IntPlus)))));
    // 6: the two value types as literals in the code.
    programs_.push_back(Then(Then(Assign(0, Code().Raw(Fn(2)).Raw(0x33).Raw(0x44).Raw(Fn(119))),
                                  Assign(1, Code().Raw(Fn(2)).Raw(0x33).Raw(0x44).Raw(Fn(118)))),
                             Assign(2, Code().Raw(Fn(1)).Raw(kDialogNullKey).Raw(Fn(102)))));
    TXT* k = World();
    ASSERT_NE(k, nullptr);
    std::vector<SCR_Component*> s;
    for (uint32_t i = 0; i < programs_.size(); ++i) {
        // The fault is shared by all programs, so one left behind would be reported for the next.
        SCR_ClearFault();
        s.push_back(Run(i + 1));
        ASSERT_NE(s.back(), nullptr) << i;
        EXPECT_EQ(SCR_VMFault(), nullptr) << i << ": " << SCR_VMFault();
    }
    // Takes the index in programs_ and a word number, not a byte offset.
    auto words = [&](uint32_t program, uint32_t var) { return WordVar(s[program], var); };
    // Values.
    EXPECT_EQ(words(0, 0), 0x22u);
    EXPECT_EQ(words(0, 1), 0x11u);
    EXPECT_EQ(words(0, 2), 1u) << "null after SetNull";
    EXPECT_EQ(words(0, 3), 0x22u) << "the item key stays";
    // Languages: 40 changes nothing, 3 waits for the next text update.
    EXPECT_EQ(words(1, 0), 0u);
    EXPECT_EQ(words(1, 1), 0u);
    // The choice is only noted: the current language still reads 0 in the line before.
    EXPECT_EQ(TXT_RequestedLanguage, 3u);
    // Global state that outlives the test, so it is set back for those that follow.
    TXT_RequestedLanguage = 0;
    // Texts.
    EXPECT_EQ(words(2, 0), 3u) << "priority of a loaded text";
    EXPECT_EQ(words(2, 1), 0u) << "delay 0";
    EXPECT_EQ(words(2, 2), kDialogNullKey) << "not loaded";
    // "Hello world" has 11 characters, without the terminator.
    EXPECT_EQ(words(2, 3), 11u);
    // Compares seven bytes with an explicit length so that the terminator is checked too; a plain
    // literal would end before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s[2]->currentArea + 64), 7), std::string("Hello \0", 7));
    EXPECT_EQ(words(2, 4), 0u);
    EXPECT_STREQ(PTR32_Decode<const char>(words(2, 5)), "INVALID TEXT");
    // Ranks.
    EXPECT_EQ(words(3, 16), kDialogNullKey);
    EXPECT_EQ(words(3, 17), kDialogNullKey) << "rank past the count";
    EXPECT_EQ(words(3, 18), kDialogNullKey);
    EXPECT_EQ(words(3, 19), kDialogNullKey) << "number -1";
    EXPECT_EQ(words(3, 20), kDialogNullKey);
    // Number 5 finds entry 1, so the file key is given even though there is no variant 9. A
    // missing variant and a missing number therefore differ in the second word.
    EXPECT_EQ(words(3, 21), FileKey(1)) << "variant 9 of three";
    // Variants count from 0: index 1 of entries 2, 3 and 4 is entry 3.
    EXPECT_EQ(words(3, 22), ItemKey(3));
    EXPECT_EQ(words(3, 23), FileKey(1));
    EXPECT_EQ(words(3, 0), 1u);
    // (7, 0) leads to no dialog and gives a fixed text rather than null; (0, 6) finds entry 5,
    // whose number is 6.
    EXPECT_EQ(std::u16string(PTR32_Decode<const char16_t>(words(3, 1))), u"INVALID DIALOG");
    EXPECT_EQ(std::u16string(PTR32_Decode<const char16_t>(words(3, 2))), u"Hello world");
    // Contexts: two valid entries (1 and 5; 2 to 4 too: all enabled), then
    // after validating the first, the destroyed context lists nothing.
    EXPECT_EQ(words(4, 1), 4u);
    EXPECT_EQ(words(4, 16), ItemKey(1));
    EXPECT_EQ(words(4, 17), FileKey(1));
    // Entry 1 has no children, so validating it starts no walk that would narrow the second list.
    EXPECT_EQ(words(4, 2), 4u);
    EXPECT_EQ(words(4, 3), 0u) << "a destroyed context's handle does nothing";
    EXPECT_EQ(words(4, 4), 0u);
    EXPECT_EQ(words(4, 5), 0u) << "the helper's dialog is (0, 0)";
    // Targets.
    EXPECT_EQ(words(5, 0), 1u) << "the text-group key left the target for the count";
    EXPECT_EQ(words(5, 1), 0u) << "the dialog function took it";
    // Literals: the item points at the words behind the type's code word.
    EXPECT_EQ(words(6, 0), 0x33u);
    EXPECT_EQ(words(6, 1), 0x44u);
    EXPECT_EQ(words(6, 2), 1u);
}

TEST_F(DialogLibrary, TheLibraryIsRegisteredUnderTheTypeKey) {
    TXT* k = World();
    ASSERT_NE(k, nullptr);
    // Index, name and kind as scripts depend on them; changing an index would break compiled code
    // that carries it.
    struct Row {
        uint32_t index;
        const char* name;
        uint32_t kind;
    } rows[] = {
        {1, "TYPE_text", SCR_KindValueType},        {2, "TYPE_dialog", SCR_KindValueType},
        {101, "TXT_Construct", SCR_KindFunction},   {105, "TXT_cstr", SCR_KindFunction},
        {106, "DIAL_GetTextList", SCR_KindFunction}, {110, "DIAL_CreateCtxtFromDialogs", SCR_KindFunction},
        {121, "TXT_ItemKeyGet", SCR_KindFunction},  {122, "TXT_TxgKeyGet", SCR_KindFunction},
        {123, "TXT_cwstr", SCR_KindFunction},       {150, "DIAL_GetValidableList", SCR_KindFunction},
        {154, "DIAL_EntryGetByRank", SCR_KindFunction}, {160, "TXT_text2unichar", SCR_KindFunction},
        {208, "TXT_SubtitleGet", SCR_KindFunction}, {209, "DIAL_DialogsCountGet", SCR_KindFunction},
        {210, "GetLocalizedText_wstr", SCR_KindFunction},
    };
    for (const Row& r : rows) {
        const int32_t at = SCR_FindFunctionIndexExact(Fn(r.index));
        ASSERT_GE(at, 0) << r.name;
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(at));
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->kind, r.kind);
        // Value types carry 0x10 as their extra word and functions 0.
        EXPECT_EQ(e->extra, r.kind == SCR_KindValueType ? 0x10u : 0u) << r.name;
    }
    // Indexes next to the ones in use. An exact lookup must report them as absent and not settle
    // for a neighbour.
    for (uint32_t free : {100u, 124u, 149u, 155u, 159u, 161u, 199u, 211u})
        EXPECT_LT(SCR_FindFunctionIndexExact(Fn(free)), 0) << free;
    // TXT_ItemKeyGet shares DIAL_ItemKeyGet's native.
    EXPECT_EQ(scrtest::EntryOf(Fn(121))->native, scrtest::EntryOf(Fn(119))->native);
}

}  // namespace

namespace {

TEST_F(DialogLibrary, TextListsAreFoundOnTheObjectsOfTheLoadedWorlds) {
    // An object of a loaded world carries component 2 over file 2 whose
    // entry 7 names two texts; a script asks for them without a target.
    DialogEntryLayout e = Entry(7);
    e.texts[0] = TextKey(1);
    e.texts[1] = TextKey(2);
    AddText(1, u"one");
    AddText(2, u"two");
    // Goes into a file and component of its own, so that the component loaded by World() does not
    // know entry 7 and the search has to reach the object.
    AddFile(2, {e});
    AddComponent(2, {FileKey(2)});
    ObjectFileLayout o;
    o.components = {{TextComponentKey(2), 8}};
    o.storedComponentCount = 1;
    // The chain of list, world, object and component has to be complete before World(), which
    // opens the data.
    AddObject(ObjectKey(1), o);
    WorldFileLayout w;
    w.objects = {{ObjectKey(1), 0}};
    AddWorld(WorldKey(1), w);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Code c;
    // Without a target the function has to search the loaded objects. It gets the dialog at byte
    // 64 and 16 bytes at 80, room for four keys, and its count goes to v0.
    c.GlobalVar(0, 4).GlobalVar(64, 8).GlobalVar(80, 16).Raw(Fn(106)).Op(qeltest::script::kw::Affect4);
    Code store;
    // No file has the key 0x1234, yet the texts are found: the search goes by the item key.
    store.GlobalVar(64, 8).Int(0x1234).Int(int32_t(ItemKey(7))).Raw(Fn(112)).Op1(AffectX, 8);
    programs_.push_back(Then(store, c));
    programs_.push_back(Then(Then(Code().GlobalVar(64, 8).Int(1).Int(int32_t(ItemKey(8))).Raw(Fn(112)).Op1(AffectX, 8),
                                  Code()),
                             c));
    TXT* k = World();
    ASSERT_NE(k, nullptr);
    // Has to come before the programs run, since only objects of loaded worlds are searched.
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    SCR_Component* found = Run(1);
    SCR_Component* missing = Run(2);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(WordVar(found, 0), 2u);
    EXPECT_EQ(WordVar(found, 20), TextKey(1));
    EXPECT_EQ(WordVar(found, 21), TextKey(2));
    // The null key behind the two texts closes the list, so a script can also walk it without the
    // count.
    EXPECT_EQ(WordVar(found, 22), kDialogNullKey);
    EXPECT_EQ(WordVar(missing, 0), 0u) << "no component knows entry 8";
    EXPECT_EQ(WordVar(missing, 20), 0u);
}

}  // namespace
