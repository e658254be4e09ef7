#pragma once
// Dialogs: trees of entries that scripts walk through. A dialog file holds
// entries that name up to four texts or a list of variants, the entries they
// enable, disable and offer as answers, the script flags they need and set,
// and two triggers. Dialog contexts (world/TextList.h) remember what was
// enabled and whose answers come next; entry states make entries usable
// once, after a delay, in sequence or at random without repeats.
//
// Lists in the files are keys; a key that finds no entry leaves a null
// member, which every rule here skips. Choice bits are a 32-bit word: an
// entry's children or variants past the 32nd have no bit of their own
// (their bit is 0), so such a child is never recorded as used.

#include <cstdint>
#include <vector>

#include "script/vm/ScriptTypes.h"
#include "world/TextList.h"

struct TXT_Entry;

// Entry flag bits.
enum : uint32_t {
    DIAL_Global = 0x1,
    DIAL_OnceOnly = 0x2,
    DIAL_EnabledByDefault = 0x4,
    DIAL_ListsResolved = 0x8,
    DIAL_Sequence = 0x10,
    DIAL_RandomChild = 0x20,
    DIAL_RandomNotLast = 0x40,
    DIAL_RandomUnused = 0x80,
    DIAL_ConditionResolved = 0x100,
    DIAL_ActionResolved = 0x200,
    DIAL_RandomUnusedOnce = 0x400,
    DIAL_Sticky = 0x800,
    DIAL_TextsFromVariant = 0x1000,
    DIAL_NotSelectable = 0x2000,
    DIAL_VariantRandom = 0x8000,
    DIAL_VariantNotLast = 0x10000,
    DIAL_VariantUnused = 0x20000,
};
constexpr uint32_t DIAL_FileUnresolved = 0x10000;
constexpr uint32_t DIAL_NullKey = 0xFFFFFFFFu;
constexpr int32_t DIAL_NoFlag = -1;
// The most entries one listing writes.
constexpr uint32_t DIAL_MaxList = 4096;

struct DIAL_Entry;
// A list of the file: keys as stored, entries once resolved.
struct DIAL_EntryList {
    std::vector<uint32_t> keys;
    std::vector<DIAL_Entry*> entries;
    uint32_t Count() const { return static_cast<uint32_t>(keys.size()); }
    DIAL_Entry* At(uint32_t i) const { return i < entries.size() ? entries[i] : nullptr; }
};

struct DIAL_Entry {
    uint32_t key = 0;
    uint32_t flags = 0;
    uint8_t category = 0;
    float delay = 0.0f;
    uint32_t texts[4] = {0, 0, 0, 0};
    DIAL_EntryList children, enables, disables, variants;
    int32_t forbiddenFlag = DIAL_NoFlag;
    int32_t requiredFlag = DIAL_NoFlag;
    int32_t flagsToClear[8];
    int32_t flagsToSet[8];
    uint32_t spare = 0;
    SCR_Trigger condition;
    SCR_Trigger action;
    uint16_t user0 = 0, user1 = 0;
    uint32_t number = 0;
    DIAL_Entry();
};

struct DIAL_DialogFile : DIAL_Group {
    ~DIAL_DialogFile() override;
    uint32_t flags = 0;
    uint32_t version = 0;
    std::vector<DIAL_Entry*> all;         // file order
    std::vector<DIAL_Entry*> selectable;  // without flag 0x2000
};

// ---- files (the text-list type's group reader and resolver) ----
// Reads a dialog file by key; null when its data cannot be read. An empty
// payload gives a file without entries.
void* DIAL_ReadDialogFile(loa::LoadRequest* request);
bool DIAL_IsDialogFile(const void* object);
// The resolution of a component's dialogs: entry lists to entries, texts,
// selectable lists, triggers, the global table.
void DIAL_ResolveComponent(TXT* component);
void DIAL_ResolveDialogFile(DIAL_DialogFile* file);
// Table E, then the global table; the entry's key must be key.
DIAL_Entry* DIAL_FindEntry(const TXT* component, uint32_t key);
// The dialog file of a component by rank, or null.
DIAL_DialogFile* DIAL_FileAt(const TXT* component, int32_t rank);

// ---- contexts, validity, choice ----
bool DIAL_Covers(const DIAL_Context* c, uint32_t txdKey);
bool DIAL_IsEntryValid(DIAL_Context* c, const DIAL_Entry* e, bool withChildren);
int32_t DIAL_ChooseEntry(TXT* k, DIAL_Context* c, const DIAL_Entry* e, int32_t category, uint32_t* out,
                         uint32_t max);
bool DIAL_ValidateEntry(TXT* k, DIAL_Context* c, uint32_t itemKey, uint32_t txdKey);
int32_t DIAL_CollectValidEntries(TXT* k, DIAL_Context* c, int32_t category, uint32_t* out, uint32_t max);
// Dialogs are (item key, TXD key) pairs: out holds 2 x max words (max is
// cut to DIAL_MaxList).
int32_t DIAL_ListValidDialogs(TXT* k, DIAL_Context* c, int32_t category, uint32_t* out, uint32_t max);
int32_t DIAL_GetEntryTextList(const TXT* k, uint32_t itemKey, uint32_t out[4]);
// The chosen variant's key, or the entry's own when nothing is chosen.
uint32_t DIAL_ChooseVariant(const DIAL_Entry* q);
void DIAL_ResetEntryChoice(TXT* k, DIAL_Context* c, uint32_t itemKey, uint32_t txdKey);
// Bit i of a choice word; none past the word's 32 bits.
constexpr uint32_t DIAL_Bit(uint32_t i) { return i < 32 ? (1u << i) : 0u; }
// The full set of n bits.
constexpr uint32_t DIAL_FullSet(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

// ---- the script library of the text-list type ----
void DIAL_RegisterLibrary();
// The wide text of entry `number` of the component's file `rank`, or one
// of the static messages "INVALID DIALOG", "NO TEXT FOUND", "NO LOCALIZED TEXT".
const char16_t* DIAL_GetLocalizedText(const TXT* component, int32_t rank, int32_t number);
// Natives shared by several functions (instance first): the value
// unchanged, and 0.
uint32_t DIAL_ItemKeyGetNative(TXT* instance, uint32_t value);
int32_t TXT_ReturnZero(TXT* instance, uint32_t value);
