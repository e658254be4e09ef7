// The script library of the text-list type: texts, dialog values,
// contexts, valid entries and validation. Ids are (index << 16) | 8.
//
// Contexts reach scripts as addresses; one is used only while the registry
// holds it, so a destroyed context's handle does nothing. Arrays and
// buffers arrive by reference with their real size: counts from a script
// never pass them.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/Ptr32.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/Dialog.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "sound/system/SoundData.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldServices.h"

using scr::Full;
using scr::Under;

namespace {

// The value is used in two ways: AsText compares it with a component's typeKey, and the
// registration at the end puts it in the low half of the ids. Type index 1 therefore becomes (1 <<
// 16) | 8 = 65544.
constexpr uint16_t kTextType = 8;

// The success exit of the adapters, one code word further on. Under is returned when an argument
// is missing or too small, Full when the result can't be pushed. EvalLiteral doesn't use it,
// because data follows its word.
uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

// The fallback texts have static storage, because their addresses are handed to scripts and must
// stay valid after the call has returned.
const char kInvalidText[] = "INVALID TEXT";
const char16_t kInvalidWideText[] = u"INVALID TEXT";
const char16_t kInvalidDialog[] = u"INVALID DIALOG";
const char16_t kNoTextFound[] = u"NO TEXT FOUND";
const char16_t kNoLocalizedText[] = u"NO LOCALIZED TEXT";

// The typeKey test is what makes the downcast valid. Null and components of another type both come
// back as null, so callers have a single case to handle.
TXT* AsText(void* p) {
    auto* m = static_cast<MDF*>(p);
    return m != nullptr && m->typeKey == kTextType ? static_cast<TXT*>(m) : nullptr;
}
// The call target, consumed.
TXT* Target() { return AsText(SCR_TakeTargetComponent()); }

// Each context word a script passes goes through here before the owner is read. The decoded
// pointer must not be dereferenced until DIAL_IsContext has accepted it.
DIAL_Context* ContextOf(uint32_t word) {
    auto* c = PTR32_Decode<DIAL_Context>(word);
    return DIAL_IsContext(c) ? c : nullptr;
}

// Null when the key has no entry or the active language lies outside the slot array. A slot that
// is found may still lack its wide or narrow text, so callers test the field they need as well.
const TXT_LanguageSlot* Slot(uint32_t key) {
    const TXT_Entry* e = TXT_FindEntry(key);
    return e && TXT_ActiveLanguage < TXT_LanguageCount ? &e->slots[TXT_ActiveLanguage] : nullptr;
}
const char16_t* WideText(uint32_t key) {
    const TXT_LanguageSlot* s = Slot(key);
    return s ? s->text : nullptr;
}

bool PushAddress(const void* p) { return SCR_PushWord(PTR32_Encode(p, "dialog value")); }
// Fixes the stack layout of a dialog value: item in bytes 0 to 3, txd in bytes 4 to 7. PopDialog
// and the adapters that read a dialog reference rely on the same order.
bool PushDialog(uint32_t item, uint32_t txd) {
    uint8_t* p = SCR_PushResult(8);
    if (!p) return false;
    scr::Put(p, item);
    scr::Put(p + 4, txd);
    return true;
}
// A reference argument: the storage and its bytes.
uint8_t* PopRef(uint32_t atLeast, uint32_t* bytes = nullptr) {
    // The size is read from the stack before popping, so a value smaller than atLeast stays where
    // it is and null is returned. The optional byte count is the real size, which callers use to
    // limit counts given by the script.
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < atLeast) return nullptr;
    const uint32_t size = s.sizes[s.count - 1];
    if (bytes) *bytes = size;
    return SCR_PopValue(size);
}
// An object argument; false on an empty stack (a missing argument must not
// read as the null object).
bool PopComponent(TXT** out) {
    // True with a null *out means that an argument was present but is no text-list component.
    // False means there was no usable argument, and *out is left unset.
    if (SCR_Stack.count == 0 || SCR_Stack.sizes[SCR_Stack.count - 1] < 4) return false;
    *out = AsText(SCR_PopObjectRef());
    return true;
}
bool PopDialog(uint32_t* item, uint32_t* txd) {
    // On failure neither output is written, so the caller must leave with Under before using them.
    const uint8_t* p = SCR_PopValue(8);
    if (!p) return false;
    *item = scr::U32(p);
    *txd = scr::U32(p + 4);
    return true;
}

// ---- natives: the instance first, then the script's arguments; a dialog
// is passed as its two words, a dialog result written through a pointer ----
int32_t NativeTextIsNull(TXT*, uint32_t t) { return t == DIAL_NullKey ? 1 : 0; }
int32_t NativeLangGet(TXT*) { return int32_t(TXT_ActiveLanguage); }
// A negative value would wrap in the cast, -1 becoming 4294967295, so it is dropped and the
// language stays as it was. Slot checks the upper end whenever a text is looked up.
void NativeLangSet(TXT*, int32_t lang) {
    if (lang >= 0) TXT_SetLanguage(uint32_t(lang));
}
// The result is never null: an unknown key, a language out of range and a slot without narrow text
// all give the fallback string. NativeCwstr does the same for wide text.
const char* NativeCstr(TXT*, uint32_t t) {
    const TXT_LanguageSlot* s = Slot(t);
    return s && s->narrow ? s->narrow : kInvalidText;
}
const char16_t* NativeCwstr(TXT*, uint32_t t) {
    const char16_t* w = WideText(t);
    return w ? w : kInvalidWideText;
}
// Answers one less than the stored length, so a stored 6 gives 5. A stored 0 is caught first and
// gives 0 instead of -1.
int32_t NativeStrLenGet(TXT*, uint32_t t) {
    const TXT_LanguageSlot* s = Slot(t);
    return s && s->text && s->length ? int32_t(s->length - 1) : 0;
}
// The entry holds a key, not a pointer, and the key is resolved in the world on each call. An
// unknown text or a zero key gives 0. NativeTargetGet follows the same pattern.
uint32_t NativeOwnerGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e && e->ownerKey ? PTR32_Encode(wor::Find(e->ownerKey), "text owner") : 0u;
}
uint32_t NativeTargetGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e && e->targetKey ? PTR32_Encode(wor::Find(e->targetKey), "text target") : 0u;
}
// An unknown text answers DIAL_NullKey, which lets a script tell it from a stored value of 0. The
// facial, animation and subtitle getters below keep the same rule.
uint32_t NativePriorityGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e ? uint32_t(e->priority) : DIAL_NullKey;
}
uint32_t NativeFacialGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e ? uint32_t(e->facial) : DIAL_NullKey;
}
uint32_t NativeAnimGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e ? uint32_t(e->animation) : DIAL_NullKey;
}
uint32_t NativeSubtitleGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e ? uint32_t(e->subtitle) : DIAL_NullKey;
}
// Indexes the slots directly, so it repeats the language check that Slot makes. The voice must be
// set, must not be the TXT_NoVoice object and must pass SND_IsSoundData before its key is read.
uint32_t NativeSoundGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    if (!e || TXT_ActiveLanguage >= TXT_LanguageCount) return DIAL_NullKey;
    const SND_SoundData* v = e->slots[TXT_ActiveLanguage].voice;
    return v && v != TXT_NoVoice() && SND_IsSoundData(v) ? v->key : DIAL_NullKey;
}
float NativeDelayGet(TXT*, uint32_t t) {
    const TXT_Entry* e = TXT_FindEntry(t);
    return e ? e->delay : 0.0f;
}
void NativeTextSetNull(TXT*, uint32_t* t) { *t = DIAL_NullKey; }
// The parameters come as txd, item but are stored as item, txd, the layout PushDialog writes.
// Swapping either side would exchange the two keys.
void NativeDialogConstruct(TXT*, uint32_t txd, uint32_t item, uint32_t* out) {
    out[0] = item;
    out[1] = txd;
}
// Only the txd word decides. A dialog with a null item but a real txd counts as not null, as for a
// file without entries in NativeGetByRank.
int32_t NativeDialogIsNull(TXT*, uint32_t, uint32_t txd) { return txd == DIAL_NullKey ? 1 : 0; }
// Clears just the word that NativeDialogIsNull tests; the item in d[0] keeps its old value.
void NativeDialogSetNull(TXT*, uint32_t* d) { d[1] = DIAL_NullKey; }
uint32_t NativeTxdKeyGet(TXT*, uint32_t, uint32_t txd) { return txd; }
// The entry is searched in the target's list by item alone, and the txd word is ignored. -1 stands
// for "not found", here and in the two user value getters.
int32_t NativeCategoryGet(TXT* k, uint32_t item, uint32_t) {
    const DIAL_Entry* e = DIAL_FindEntry(k, item);
    return e ? int32_t(e->category) : -1;
}
int32_t NativeUser0Get(TXT* k, uint32_t item, uint32_t) {
    const DIAL_Entry* e = DIAL_FindEntry(k, item);
    return e ? int32_t(e->user0) : -1;
}
int32_t NativeUser1Get(TXT* k, uint32_t item, uint32_t) {
    const DIAL_Entry* e = DIAL_FindEntry(k, item);
    return e ? int32_t(e->user1) : -1;
}
int32_t NativeDialogsCountGet(TXT* k) { return k ? int32_t(k->dialogGroups.size()) : 0; }
DIAL_Context* NativeCreateCtxt(TXT*, TXT* component) { return DIAL_CreateContext(component); }
// A negative count becomes 0 before the cast; otherwise -1 would ask for over four billion keys.
DIAL_Context* NativeCreateCtxtFromDialogs(TXT*, TXT* component, const uint32_t* keys, int32_t count) {
    return DIAL_CreateContext(component, keys, count <= 0 ? 0u : uint32_t(count));
}
// The first non-zero result ends all three loops through their r == 0 conditions, so later objects
// holding the same item are not asked. The four output words are written in either case.
int32_t NativeGetTextList(TXT*, const uint32_t* dialog, uint32_t* out) {
    uint32_t list[4] = {0, 0, 0, 0};
    int32_t r = 0;
    // The objects of the loaded worlds in order, each one's text-list
    // components in slot order.
    for (int32_t w = 0; r == 0 && w < WOR_GetStartedWorldCount(); ++w) {
        const World* world = WOR_GetWorld(w);
        if (!world) continue;
        for (size_t i = 0; r == 0 && i < world->objects.size(); ++i) {
            OBJ* o = world->objects[i];
            for (int32_t n = 0; o && r == 0; ++n) {
                // AsText gives null once the object has no n-th component of this type, and that
                // is the only end of this loop apart from a result.
                TXT* k = AsText(OBJ_GetNthComponent(o, kTextType, n));
                if (!k) break;
                r = DIAL_GetEntryTextList(k, dialog[0], list);
            }
        }
    }
    std::memcpy(out, list, 16);
    return r;
}
// Validates the given dialog in the default context, then asks for at most one valid dialog of
// category -1. Without a default context or an owner the result stays 0, 0, which is not the same
// as DIAL_NullKey.
void NativeGetHelper(TXT*, const uint32_t* dialog, uint32_t* out) {
    out[0] = out[1] = 0;
    DIAL_Context* c = DIAL_DefaultContext();
    if (c && c->owner) {
        DIAL_ValidateEntry(c->owner, c, dialog[0], dialog[1]);
        // The registry is asked again because c is read once more after the validation call, and
        // its owner may only be read while the context still exists.
        if (DIAL_IsContext(c)) DIAL_ListValidDialogs(c->owner, c, -1, out, 1);
    }
}
// The buffer holds 4 x size bytes (room, never more than it really has).
void NarrowCopy(uint8_t* b, uint64_t room, uint32_t t) {
    // Without this exit there would be no byte for the terminator, and room - 1 below would wrap
    // to a huge length.
    if (room == 0) return;
    if (const char16_t* w = WideText(t)) {
        size_t n = 0;
        // Written as n + 2 < room because room - 2 would wrap for a room of 1. With room 8 at most
        // six characters are copied, the terminator goes to index 6 and the last byte is left
        // alone.
        while (n + 2 < room && w[n] != 0) {
            // Keeps only the low byte of each character, so 0x0141 comes out as 0x41, the letter
            // A.
            b[n] = uint8_t(w[n] & 0xFF);
            ++n;
        }
        b[n] = 0;
    } else {
        static const char kMessage[] = "INVALID TEXT\n";
        // Shortens the 13-character message to fit: a room of 8 takes "INVALID" and the
        // terminator.
        const size_t n = std::min<size_t>(sizeof kMessage - 1, size_t(room - 1));
        std::memcpy(b, kMessage, n);
        b[n] = 0;
    }
}
void NativeText2Unichar(TXT*, uint8_t* buffer, uint32_t t, int32_t size) {
    // The product is formed in 64 bits, since a size of 2^30 times 4 no longer fits in 32. Native
    // callers must really provide 4 x size bytes, as only the size is known here.
    NarrowCopy(buffer, size <= 0 ? 0 : uint64_t(size) * 4, t);
}
// Declared ahead because NativeEntryGetByRank uses it before its definition in the ranks section.
void EntryByNumber(const TXT* k, int32_t rank, int32_t number, int32_t variant, uint32_t* item, uint32_t* txd);
// A rank without a file gives two null keys. A file without entries still gives its own key as
// txd, with a null item.
void NativeGetByRank(TXT* k, int32_t rank, uint32_t* out) {
    out[0] = out[1] = DIAL_NullKey;
    if (const DIAL_DialogFile* f = DIAL_FileAt(k, rank)) {
        out[0] = f->all.empty() ? DIAL_NullKey : f->all[0]->key;
        out[1] = f->key;
    }
}
void NativeEntryGetByRank(TXT* k, int32_t rank, int32_t number, int32_t variant, uint32_t* out) {
    EntryByNumber(k, rank, number, variant, &out[0], &out[1]);
}

// ---- adapters: arguments popped last first, the native called ----
// A text's function: one text popped, a word pushed.
template <typename R, R (*F)(TXT*, uint32_t)>
uintptr_t TextFunction(uint32_t* ip) {
    // Text functions take no call target and pass a null instance, so a native used here must not
    // touch its first parameter.
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    const R r = F(nullptr, t);
    uint32_t w;
    // Pointers are encoded into a script word, while other results are copied bit by bit. A float
    // delay of 1.0 arrives as 0x3F800000, not as the integer 1. R must therefore be a pointer or 4
    // bytes wide.
    if constexpr (std::is_pointer_v<R>)
        w = PTR32_Encode(r, "dialog value");
    else
        std::memcpy(&w, &r, 4);
    return SCR_PushWord(w) ? Done(ip) : Full(ip);
}
uintptr_t EvalLangSet(uint32_t* ip) {
    int32_t lang;
    if (!SCR_PopInt(lang)) return Under(ip);
    NativeLangSet(nullptr, lang);
    return Done(ip);
}
uintptr_t EvalLangGet(uint32_t* ip) { return SCR_PushInt(NativeLangGet(nullptr)) ? Done(ip) : Full(ip); }
uintptr_t EvalText2Unichar(uint32_t* ip) {
    int32_t size;
    uint32_t t, bytes = 0;
    if (!SCR_PopInt(size) || !SCR_PopWord(t)) return Under(ip);
    uint8_t* b = PopRef(4, &bytes);
    if (!b) return Under(ip);
    // The smaller of the script's claim and the real storage wins: size 100 on a 64-byte variable
    // gives min(400, 64) = 64.
    NarrowCopy(b, size <= 0 ? 0 : std::min<uint64_t>(uint64_t(size) * 4, bytes), t);
    return Done(ip);
}
uintptr_t EvalTextSetNull(uint32_t* ip) {
    uint8_t* t = PopRef(4);
    if (!t) return Under(ip);
    scr::Put(t, DIAL_NullKey);
    return Done(ip);
}

// A dialog function: the target taken, one dialog value popped.
template <typename R, R (*F)(TXT*, uint32_t, uint32_t)>
uintptr_t DialogFunction(uint32_t* ip) {
    // The target is taken before the arguments. Adapters with no use for it still take it and drop
    // it, so that it is consumed by the call it belongs to.
    TXT* k = Target();
    uint32_t item, txd;
    if (!PopDialog(&item, &txd)) return Under(ip);
    const R r = F(k, item, txd);
    uint32_t w;
    std::memcpy(&w, &r, 4);
    return SCR_PushWord(w) ? Done(ip) : Full(ip);
}
// Gives the item getter the three-parameter shape that DialogFunction requires; the native entry
// in its row is the two-parameter DIAL_ItemKeyGetNative.
uint32_t NativeItemKey(TXT*, uint32_t item, uint32_t) { return item; }
uintptr_t EvalDialogConstruct(uint32_t* ip) {
    (void)Target();
    uint32_t txd, item, d[2];
    // The script passes txd first and item second, so item is on top of the stack.
    if (!SCR_PopWord(item) || !SCR_PopWord(txd)) return Under(ip);
    NativeDialogConstruct(nullptr, txd, item, d);
    return PushDialog(d[0], d[1]) ? Done(ip) : Full(ip);
}
uintptr_t EvalDialogSetNull(uint32_t* ip) {
    (void)Target();
    uint8_t* d = SCR_PopValue(8);
    if (!d) return Under(ip);
    scr::Put(d + 4, DIAL_NullKey);
    return Done(ip);
}

// ---- text lists ----
uintptr_t EvalGetTextList(uint32_t* ip) {
    (void)Target();
    uint8_t* out = PopRef(16);
    // The dialog is popped only if the output storage was there, so the single test of d below
    // covers both failures.
    const uint8_t* d = out ? PopRef(8) : nullptr;
    if (!d) return Under(ip);
    uint32_t dialog[2], list[4];
    // The storage is plain bytes while the native works on words, so input and output pass through
    // local arrays and memcpy.
    std::memcpy(dialog, d, 8);
    const int32_t r = NativeGetTextList(nullptr, dialog, list);
    std::memcpy(out, list, 16);
    return SCR_PushInt(r) ? Done(ip) : Full(ip);
}
uintptr_t EvalTextListGet(uint32_t* ip) {
    // Unlike EvalGetTextList, which searches every started world, this asks only the text list the
    // call was made on.
    TXT* k = Target();
    uint8_t* out = PopRef(16);
    const uint8_t* d = out ? PopRef(8) : nullptr;
    if (!d) return Under(ip);
    uint32_t list[4];
    const int32_t r = DIAL_GetEntryTextList(k, scr::U32(d), list);
    std::memcpy(out, list, 16);
    return SCR_PushInt(r) ? Done(ip) : Full(ip);
}

// ---- contexts ----
uintptr_t EvalCreateCtxt(uint32_t* ip) {
    (void)Target();
    TXT* k = nullptr;
    if (!PopComponent(&k)) return Under(ip);
    return PushAddress(NativeCreateCtxt(nullptr, k)) ? Done(ip) : Full(ip);
}
uintptr_t EvalCreateCtxtFromDialogs(uint32_t* ip) {
    (void)Target();
    int32_t count;
    uint32_t bytes = 0;
    if (!SCR_PopInt(count)) return Under(ip);
    const uint8_t* keys = PopRef(4, &bytes);
    TXT* k = nullptr;
    if (!keys || !PopComponent(&k)) return Under(ip);
    // Limits the count to the keys the array really holds: a count of 10 on a 24-byte array gives
    // 6, and a negative count gives 0.
    const uint32_t n = count <= 0 ? 0 : std::min<uint32_t>(uint32_t(count), bytes / 4);
    std::vector<uint32_t> list(n);
    // Skipped for an empty list, whose data() may be null.
    if (n) std::memcpy(list.data(), keys, 4 * size_t(n));
    return PushAddress(NativeCreateCtxtFromDialogs(nullptr, k, list.data(), int32_t(n))) ? Done(ip) : Full(ip);
}
uintptr_t EvalDestroyCtxt(uint32_t* ip) {
    (void)Target();
    uint32_t c;
    if (!SCR_PopWord(c)) return Under(ip);
    // A stale handle arrives as null, so DIAL_DestroyContext has to accept null.
    DIAL_DestroyContext(ContextOf(c));
    return Done(ip);
}
uintptr_t EvalRandomReset(uint32_t* ip) {
    (void)Target();
    const uint8_t* d = PopRef(8);
    uint32_t cw;
    if (!d || !SCR_PopWord(cw)) return Under(ip);
    // The owner is the text list the choice belongs to. With a stale context or no owner nothing
    // is reset, but the arguments are gone and the script goes on. EvalValidate behaves alike.
    if (DIAL_Context* c = ContextOf(cw); c && c->owner) DIAL_ResetEntryChoice(c->owner, c, scr::U32(d), scr::U32(d + 4));
    return Done(ip);
}
uintptr_t EvalGetValidableList(uint32_t* ip) {
    (void)Target();
    int32_t max, category;
    uint32_t cw, bytes = 0;
    if (!SCR_PopInt(max)) return Under(ip);
    uint8_t* array = PopRef(4, &bytes);
    if (!array || !SCR_PopInt(category) || !SCR_PopWord(cw)) return Under(ip);
    DIAL_Context* c = ContextOf(cw);
    int32_t n = 0;
    // A dialog takes 8 bytes, so max 50 on an 80-byte array leaves room for 10, with DIAL_MaxList
    // as a further limit. This also bounds the allocation below.
    const uint32_t room = max <= 0 ? 0 : std::min<uint32_t>({uint32_t(max), bytes / 8, DIAL_MaxList});
    if (c && c->owner && room) {
        std::vector<uint32_t> dialogs(2 * size_t(room));
        n = DIAL_ListValidDialogs(c->owner, c, category, dialogs.data(), room);
        // Copies back only the dialogs found; the rest of the script's array keeps its contents.
        if (n > 0) std::memcpy(array, dialogs.data(), 8 * size_t(n));
    }
    return SCR_PushInt(n) ? Done(ip) : Full(ip);
}
uintptr_t EvalValidate(uint32_t* ip) {
    (void)Target();
    const uint8_t* d = PopRef(8);
    uint32_t cw;
    if (!d || !SCR_PopWord(cw)) return Under(ip);
    const uint32_t item = scr::U32(d), txd = scr::U32(d + 4);
    // The result is dropped and nothing is pushed, so a script can't learn from this call whether
    // the validation succeeded.
    if (DIAL_Context* c = ContextOf(cw); c && c->owner) (void)DIAL_ValidateEntry(c->owner, c, item, txd);
    return Done(ip);
}
uintptr_t EvalGetHelper(uint32_t* ip) {
    (void)Target();
    const uint8_t* d = PopRef(8);
    if (!d) return Under(ip);
    uint32_t dialog[2], result[2];
    std::memcpy(dialog, d, 8);
    NativeGetHelper(nullptr, dialog, result);
    return PushDialog(result[0], result[1]) ? Done(ip) : Full(ip);
}

// ---- ranks ----
void EntryByNumber(const TXT* k, int32_t rank, int32_t number, int32_t variant, uint32_t* item, uint32_t* txd) {
    *item = *txd = DIAL_NullKey;
    const DIAL_DialogFile* f = DIAL_FileAt(k, rank);
    // -1 means no number and leaves both keys null. Any other number sets txd as soon as the file
    // is found, even if no entry matches.
    if (!f || number == -1) return;
    *txd = f->key;
    const DIAL_Entry* e = nullptr;
    // Only selectable entries are searched, and the first with the number wins over later
    // duplicates.
    for (const DIAL_Entry* s : f->selectable)
        if (s->number == uint32_t(number)) {
            e = s;
            break;
        }
    if (!e) return;
    // -1 selects the entry itself and 0 upwards one of its variants. Any other value leaves the
    // item null while txd stays set.
    if (variant == -1) {
        *item = e->key;
    } else if (variant >= 0 && uint32_t(variant) < e->variants.Count()) {
        // Where no entry pointer is available for the variant, its stored key is used, so the
        // caller still gets an item.
        const DIAL_Entry* v = e->variants.At(uint32_t(variant));
        *item = v ? v->key : e->variants.keys[size_t(variant)];
    }
}
uintptr_t EvalGetByRank(uint32_t* ip) {
    TXT* k = Target();
    int32_t rank;
    if (!SCR_PopInt(rank)) return Under(ip);
    uint32_t d[2];
    NativeGetByRank(k, rank, d);
    return PushDialog(d[0], d[1]) ? Done(ip) : Full(ip);
}
uintptr_t EvalEntryGetByRank(uint32_t* ip) {
    TXT* k = Target();
    int32_t rank, number, variant;
    if (!SCR_PopInt(variant) || !SCR_PopInt(number) || !SCR_PopInt(rank)) return Under(ip);
    uint32_t d[2];
    NativeEntryGetByRank(k, rank, number, variant, d);
    return PushDialog(d[0], d[1]) ? Done(ip) : Full(ip);
}
uintptr_t EvalDialogsCountGet(uint32_t* ip) {
    return SCR_PushInt(NativeDialogsCountGet(Target())) ? Done(ip) : Full(ip);
}
uintptr_t EvalLocalizedText(uint32_t* ip) {
    TXT* k = Target();
    int32_t rank, number;
    if (!SCR_PopInt(number) || !SCR_PopInt(rank)) return Under(ip);
    return PushAddress(DIAL_GetLocalizedText(k, rank, number)) ? Done(ip) : Full(ip);
}

// Value types: the literal stays in the code behind its word.
template <uint32_t Bytes>
uintptr_t EvalLiteral(uint32_t* ip) {
    if (!SCR_PushRef(ip + 1, Bytes)) return Full(ip);
    // Steps over the word and its literal: with 8 bytes the next instruction is at ip + 3. Bytes
    // must be a multiple of 4, or the division would land inside the literal.
    return reinterpret_cast<uintptr_t>(ip + 1 + Bytes / 4);
}

}  // namespace

// ---- natives ----
uint32_t DIAL_ItemKeyGetNative(TXT*, uint32_t value) { return value; }
int32_t TXT_ReturnZero(TXT*, uint32_t) { return 0; }

// Always returns a string, and each fallback names the stage that failed: no such dialog, no text
// in its list, or no wide text in the active language.
const char16_t* DIAL_GetLocalizedText(const TXT* k, int32_t rank, int32_t number) {
    uint32_t item, txd;
    EntryByNumber(k, rank, number, -1, &item, &txd);
    if (txd == DIAL_NullKey || item == DIAL_NullKey) return kInvalidDialog;
    uint32_t list[4];
    if (DIAL_GetEntryTextList(k, item, list) <= 0) return kNoTextFound;
    // Only the first text of the list is used, even if the entry has several.
    const char16_t* w = WideText(list[0]);
    return w ? w : kNoLocalizedText;
}

void DIAL_RegisterLibrary() {
    // Both hooks are set before the test for the script system, so they are in place even when no
    // script function can be registered.
    TXT_SetDialogGroupReader(&DIAL_ReadDialogFile);
    TXT_SetDialogResolver(&DIAL_ResolveComponent);
    if (!SCR_IsSystemUp()) return;
    // The literal sizes must match the values on the stack: 4 bytes for a text key, 8 for the item
    // and txd pair of a dialog.
    SCR_RegisterFunction((1u << 16) | kTextType, &EvalLiteral<4>, nullptr, 0x10, SCR_KindValueType, "TYPE_text");
    SCR_RegisterFunction((2u << 16) | kTextType, &EvalLiteral<8>, nullptr, 0x10, SCR_KindValueType, "TYPE_dialog");
    // Each row joins an index and a name to the adapter that works on the script stack and to the
    // native entry taking plain arguments. A changed signature has to be followed in both.
    static const SCR_LibraryRow rows[] = {
        {101, "TXT_Construct", &TextFunction<uint32_t, &DIAL_ItemKeyGetNative>,
         SCR_NativeEntry(&DIAL_ItemKeyGetNative)},
        {102, "TXT_IsNull", &TextFunction<int32_t, &NativeTextIsNull>, SCR_NativeEntry(&NativeTextIsNull)},
        {103, "TXT_LangSet", &EvalLangSet, SCR_NativeEntry(&NativeLangSet)},
        {104, "TXT_LangGet", &EvalLangGet, SCR_NativeEntry(&NativeLangGet)},
        {105, "TXT_cstr", &TextFunction<const char*, &NativeCstr>, SCR_NativeEntry(&NativeCstr)},
        {106, "DIAL_GetTextList", &EvalGetTextList, SCR_NativeEntry(&NativeGetTextList)},
        {107, "DIAL_CreateCtxt", &EvalCreateCtxt, SCR_NativeEntry(&NativeCreateCtxt)},
        {108, "DIAL_DestroyCtxt", &EvalDestroyCtxt, SCR_NativeEntry(&DIAL_DestroyContext)},
        {109, "TXT_StrLenGet", &TextFunction<int32_t, &NativeStrLenGet>, SCR_NativeEntry(&NativeStrLenGet)},
        {110, "DIAL_CreateCtxtFromDialogs", &EvalCreateCtxtFromDialogs, SCR_NativeEntry(&NativeCreateCtxtFromDialogs)},
        {111, "DIAL_TextListGet", &EvalTextListGet, SCR_NativeEntry(&DIAL_GetEntryTextList)},
        {112, "DIAL_Construct", &EvalDialogConstruct, SCR_NativeEntry(&NativeDialogConstruct)},
        {113, "DIAL_IsNull", &DialogFunction<int32_t, &NativeDialogIsNull>, SCR_NativeEntry(&NativeDialogIsNull)},
        {114, "DIAL_CategoryGet", &DialogFunction<int32_t, &NativeCategoryGet>, SCR_NativeEntry(&NativeCategoryGet)},
        {115, "DIAL_User0Get", &DialogFunction<int32_t, &NativeUser0Get>, SCR_NativeEntry(&NativeUser0Get)},
        {116, "DIAL_User1Get", &DialogFunction<int32_t, &NativeUser1Get>, SCR_NativeEntry(&NativeUser1Get)},
        {117, "DIAL_SetNull", &EvalDialogSetNull, SCR_NativeEntry(&NativeDialogSetNull)},
        {118, "DIAL_TxdKeyGet", &DialogFunction<uint32_t, &NativeTxdKeyGet>, SCR_NativeEntry(&NativeTxdKeyGet)},
        {119, "DIAL_ItemKeyGet", &DialogFunction<uint32_t, &NativeItemKey>, SCR_NativeEntry(&DIAL_ItemKeyGetNative)},
        {120, "DIAL_RandomReset", &EvalRandomReset, SCR_NativeEntry(&DIAL_ResetEntryChoice)},
        {121, "TXT_ItemKeyGet", &TextFunction<uint32_t, &DIAL_ItemKeyGetNative>,
         SCR_NativeEntry(&DIAL_ItemKeyGetNative)},
        {122, "TXT_TxgKeyGet", &SCR_eval_Stub<SCR_StubPush::Zero, 4>, SCR_NativeEntry(&TXT_ReturnZero)},
        {123, "TXT_cwstr", &TextFunction<const char16_t*, &NativeCwstr>, SCR_NativeEntry(&NativeCwstr)},
        {150, "DIAL_GetValidableList", &EvalGetValidableList, SCR_NativeEntry(&DIAL_ListValidDialogs)},
        {151, "DIAL_Validate", &EvalValidate, SCR_NativeEntry(&DIAL_ValidateEntry)},
        {152, "DIAL_GetHelper", &EvalGetHelper, SCR_NativeEntry(&NativeGetHelper)},
        {153, "DIAL_GetByRank", &EvalGetByRank, SCR_NativeEntry(&NativeGetByRank)},
        {154, "DIAL_EntryGetByRank", &EvalEntryGetByRank, SCR_NativeEntry(&NativeEntryGetByRank)},
        {160, "TXT_text2unichar", &EvalText2Unichar, SCR_NativeEntry(&NativeText2Unichar)},
        {200, "TXT_OwnerGet", &TextFunction<uint32_t, &NativeOwnerGet>, SCR_NativeEntry(&NativeOwnerGet)},
        {201, "TXT_TargetGet", &TextFunction<uint32_t, &NativeTargetGet>, SCR_NativeEntry(&NativeTargetGet)},
        {202, "TXT_PriorityGet", &TextFunction<uint32_t, &NativePriorityGet>, SCR_NativeEntry(&NativePriorityGet)},
        {203, "TXT_FacialGet", &TextFunction<uint32_t, &NativeFacialGet>, SCR_NativeEntry(&NativeFacialGet)},
        {204, "TXT_AnimGet", &TextFunction<uint32_t, &NativeAnimGet>, SCR_NativeEntry(&NativeAnimGet)},
        {205, "TXT_SoundGet", &TextFunction<uint32_t, &NativeSoundGet>, SCR_NativeEntry(&NativeSoundGet)},
        {206, "TXT_SetNull", &EvalTextSetNull, SCR_NativeEntry(&NativeTextSetNull)},
        {207, "TXT_DelayGet", &TextFunction<float, &NativeDelayGet>, SCR_NativeEntry(&NativeDelayGet)},
        {208, "TXT_SubtitleGet", &TextFunction<uint32_t, &NativeSubtitleGet>, SCR_NativeEntry(&NativeSubtitleGet)},
        {209, "DIAL_DialogsCountGet", &EvalDialogsCountGet, SCR_NativeEntry(&NativeDialogsCountGet)},
        {210, "GetLocalizedText_wstr", &EvalLocalizedText, SCR_NativeEntry(&DIAL_GetLocalizedText)},
    };
    SCR_RegisterLibraryRows(rows, kTextType);
}
