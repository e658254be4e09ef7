// The script library of the text-list type: texts, dialog values,
// contexts, valid entries and validation. Ids are (index << 16) | 8.
//
// Contexts reach scripts as addresses; one is used only while the registry
// holds it, so a destroyed context's handle does nothing. Arrays and
// buffers arrive by reference with their real size: counts from a script
// never pass them.

#include <algorithm>
#include <cstring>

#include "core/Ptr32.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/Registry.h"
#include "script/Vm.h"
#include "script/lib/Dialog.h"
#include "script/lib/Stubs.h"
#include "sound/SoundData.h"
#include "world/World.h"
#include "world/WorldServices.h"

using scr::Full;
using scr::Under;

namespace {

constexpr uint16_t kTextType = 8;
constexpr uint32_t kMaxList = 4096;

uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

const char kInvalidText[] = "INVALID TEXT";
const char16_t kInvalidWideText[] = u"INVALID TEXT";
const char16_t kInvalidDialog[] = u"INVALID DIALOG";
const char16_t kNoTextFound[] = u"NO TEXT FOUND";
const char16_t kNoLocalizedText[] = u"NO LOCALIZED TEXT";

TXT* AsText(void* p) {
    auto* m = static_cast<MDF*>(p);
    return m != nullptr && m->typeKey == kTextType ? static_cast<TXT*>(m) : nullptr;
}
// The call target, consumed.
TXT* Target() { return AsText(SCR_TakeTargetComponent()); }

DIAL_Context* ContextOf(uint32_t word) {
    auto* c = PTR32_Decode<DIAL_Context>(word);
    return DIAL_IsContext(c) ? c : nullptr;
}

const TXT_LanguageSlot* Slot(uint32_t key) {
    const TXT_Entry* e = TXT_FindEntry(key);
    return e && TXT_ActiveLanguage < TXT_LanguageCount ? &e->slots[TXT_ActiveLanguage] : nullptr;
}
const char16_t* WideText(uint32_t key) {
    const TXT_LanguageSlot* s = Slot(key);
    return s ? s->text : nullptr;
}

bool PushAddress(const void* p) { return SCR_PushWord(PTR32_Encode(p, "dialog value")); }
bool PushDialog(uint32_t item, uint32_t txd) {
    uint8_t* p = SCR_PushResult(8);
    if (!p) return false;
    scr::Put(p, item);
    scr::Put(p + 4, txd);
    return true;
}
// A reference argument: the storage and its bytes.
uint8_t* PopRef(uint32_t atLeast, uint32_t* bytes = nullptr) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < atLeast) return nullptr;
    const uint32_t size = s.sizes[s.count - 1];
    if (bytes) *bytes = size;
    return SCR_PopValue(size);
}
// An object argument; false on an empty stack (a missing argument must not
// read as the null object).
bool PopComponent(TXT** out) {
    if (SCR_Stack.count == 0 || SCR_Stack.sizes[SCR_Stack.count - 1] < 4) return false;
    *out = AsText(SCR_PopObjectRef());
    return true;
}
bool PopDialog(uint32_t* item, uint32_t* txd) {
    const uint8_t* p = SCR_PopValue(8);
    if (!p) return false;
    *item = scr::U32(p);
    *txd = scr::U32(p + 4);
    return true;
}

// ---- texts ----
uintptr_t EvalTextConstruct(uint32_t* ip) {
    uint32_t k;
    if (!SCR_PopWord(k)) return Under(ip);
    return SCR_PushWord(k) ? Done(ip) : Full(ip);
}
uintptr_t EvalTextIsNull(uint32_t* ip) {
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    return SCR_PushInt(t == DIAL_NullKey ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalLangSet(uint32_t* ip) {
    int32_t lang;
    if (!SCR_PopInt(lang)) return Under(ip);
    if (lang >= 0) TXT_SetLanguage(uint32_t(lang));
    return Done(ip);
}
uintptr_t EvalLangGet(uint32_t* ip) { return SCR_PushInt(int32_t(TXT_ActiveLanguage)) ? Done(ip) : Full(ip); }
uintptr_t EvalCstr(uint32_t* ip) {
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    const TXT_LanguageSlot* s = Slot(t);
    return PushAddress(s && s->narrow ? s->narrow : kInvalidText) ? Done(ip) : Full(ip);
}
uintptr_t EvalCwstr(uint32_t* ip) {
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    const char16_t* w = WideText(t);
    return PushAddress(w ? w : kInvalidWideText) ? Done(ip) : Full(ip);
}
uintptr_t EvalStrLenGet(uint32_t* ip) {
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    const TXT_LanguageSlot* s = Slot(t);
    const int32_t n = s && s->text && s->length ? int32_t(s->length - 1) : 0;
    return SCR_PushInt(n) ? Done(ip) : Full(ip);
}
uintptr_t EvalText2Unichar(uint32_t* ip) {
    int32_t size;
    uint32_t t, bytes = 0;
    if (!SCR_PopInt(size) || !SCR_PopWord(t)) return Under(ip);
    uint8_t* b = PopRef(4, &bytes);
    if (!b) return Under(ip);
    const uint64_t room = size <= 0 ? 0 : std::min<uint64_t>(uint64_t(size) * 4, bytes);
    if (room == 0) return Done(ip);
    if (const char16_t* w = WideText(t)) {
        size_t n = 0;
        while (n + 2 < room && w[n] != 0) {
            b[n] = uint8_t(w[n] & 0xFF);
            ++n;
        }
        b[n] = 0;
    } else {
        static const char kMessage[] = "INVALID TEXT\n";
        const size_t n = std::min<size_t>(sizeof kMessage - 1, size_t(room - 1));
        std::memcpy(b, kMessage, n);
        b[n] = 0;
    }
    return Done(ip);
}
template <typename F>
uintptr_t EntryField(uint32_t* ip, F&& field) {
    uint32_t t;
    if (!SCR_PopWord(t)) return Under(ip);
    const TXT_Entry* e = TXT_FindEntry(t);
    return SCR_PushWord(field(e)) ? Done(ip) : Full(ip);
}
uintptr_t EvalOwnerGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) {
        return e && e->ownerKey ? PTR32_Encode(wor::Find(e->ownerKey), "text owner") : 0u;
    });
}
uintptr_t EvalTargetGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) {
        return e && e->targetKey ? PTR32_Encode(wor::Find(e->targetKey), "text target") : 0u;
    });
}
uintptr_t EvalPriorityGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) { return e ? uint32_t(e->priority) : DIAL_NullKey; });
}
uintptr_t EvalFacialGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) { return e ? uint32_t(e->facial) : DIAL_NullKey; });
}
uintptr_t EvalAnimGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) { return e ? uint32_t(e->animation) : DIAL_NullKey; });
}
uintptr_t EvalSubtitleGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) { return e ? uint32_t(e->subtitle) : DIAL_NullKey; });
}
uintptr_t EvalSoundGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) {
        if (!e || TXT_ActiveLanguage >= TXT_LanguageCount) return DIAL_NullKey;
        const SND_SoundData* v = e->slots[TXT_ActiveLanguage].voice;
        return v && v != TXT_NoVoice() && SND_IsSoundData(v) ? v->key : DIAL_NullKey;
    });
}
uintptr_t EvalDelayGet(uint32_t* ip) {
    return EntryField(ip, [](const TXT_Entry* e) {
        uint32_t w = 0;
        if (e) std::memcpy(&w, &e->delay, 4);
        return w;
    });
}
uintptr_t EvalTextSetNull(uint32_t* ip) {
    uint8_t* t = PopRef(4);
    if (!t) return Under(ip);
    scr::Put(t, DIAL_NullKey);
    return Done(ip);
}
uintptr_t EvalPassWord(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    return SCR_PushWord(v) ? Done(ip) : Full(ip);
}

// ---- dialog values ----
uintptr_t EvalDialogConstruct(uint32_t* ip) {
    (void)Target();
    uint32_t txd, item;
    if (!SCR_PopWord(item) || !SCR_PopWord(txd)) return Under(ip);
    return PushDialog(item, txd) ? Done(ip) : Full(ip);
}
uintptr_t EvalDialogIsNull(uint32_t* ip) {
    (void)Target();
    uint32_t item, txd;
    if (!PopDialog(&item, &txd)) return Under(ip);
    return SCR_PushInt(txd == DIAL_NullKey ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalDialogSetNull(uint32_t* ip) {
    (void)Target();
    uint8_t* d = SCR_PopValue(8);
    if (!d) return Under(ip);
    scr::Put(d + 4, DIAL_NullKey);
    return Done(ip);
}
uintptr_t DialogWord(uint32_t* ip, int word) {
    (void)Target();
    uint32_t item, txd;
    if (!PopDialog(&item, &txd)) return Under(ip);
    return SCR_PushWord(word == 0 ? item : txd) ? Done(ip) : Full(ip);
}
uintptr_t EvalTxdKeyGet(uint32_t* ip) { return DialogWord(ip, 1); }
uintptr_t EvalItemKeyGet(uint32_t* ip) { return DialogWord(ip, 0); }
template <typename F>
uintptr_t EntryOfDialog(uint32_t* ip, F&& field) {
    TXT* k = Target();
    uint32_t item, txd;
    if (!PopDialog(&item, &txd)) return Under(ip);
    const DIAL_Entry* e = DIAL_FindEntry(k, item);
    return SCR_PushInt(e ? field(e) : -1) ? Done(ip) : Full(ip);
}
uintptr_t EvalCategoryGet(uint32_t* ip) { return EntryOfDialog(ip, [](const DIAL_Entry* e) { return int32_t(e->category); }); }
uintptr_t EvalUser0Get(uint32_t* ip) { return EntryOfDialog(ip, [](const DIAL_Entry* e) { return int32_t(e->user0); }); }
uintptr_t EvalUser1Get(uint32_t* ip) { return EntryOfDialog(ip, [](const DIAL_Entry* e) { return int32_t(e->user1); }); }

// ---- text lists ----
uintptr_t EvalGetTextList(uint32_t* ip) {
    (void)Target();
    uint8_t* out = PopRef(16);
    const uint8_t* d = out ? PopRef(8) : nullptr;
    if (!d) return Under(ip);
    const uint32_t item = scr::U32(d);
    uint32_t list[4] = {0, 0, 0, 0};
    int32_t r = 0;
    for (int32_t w = 0; r == 0 && w < WOR_GetStartedWorldCount(); ++w) {
        const World* world = WOR_GetWorld(w);
        if (!world) continue;
        const std::vector<MDF*> components = world->textComponents;
        for (MDF* m : components) {
            if (TXT* k = AsText(m)) r = DIAL_GetEntryTextList(k, item, list);
            if (r != 0) break;
        }
    }
    std::memcpy(out, list, 16);
    return SCR_PushInt(r) ? Done(ip) : Full(ip);
}
uintptr_t EvalTextListGet(uint32_t* ip) {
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
    return PushAddress(DIAL_CreateContext(k)) ? Done(ip) : Full(ip);
}
uintptr_t EvalCreateCtxtFromDialogs(uint32_t* ip) {
    (void)Target();
    int32_t count;
    uint32_t bytes = 0;
    if (!SCR_PopInt(count)) return Under(ip);
    const uint8_t* keys = PopRef(4, &bytes);
    TXT* k = nullptr;
    if (!keys || !PopComponent(&k)) return Under(ip);
    const uint32_t n = count <= 0 ? 0 : std::min<uint32_t>(uint32_t(count), bytes / 4);
    std::vector<uint32_t> list(n);
    if (n) std::memcpy(list.data(), keys, 4 * size_t(n));
    return PushAddress(DIAL_CreateContext(k, list.data(), n)) ? Done(ip) : Full(ip);
}
uintptr_t EvalDestroyCtxt(uint32_t* ip) {
    (void)Target();
    uint32_t c;
    if (!SCR_PopWord(c)) return Under(ip);
    DIAL_DestroyContext(ContextOf(c));
    return Done(ip);
}
uintptr_t EvalRandomReset(uint32_t* ip) {
    (void)Target();
    const uint8_t* d = PopRef(8);
    uint32_t cw;
    if (!d || !SCR_PopWord(cw)) return Under(ip);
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
    const uint32_t room = max <= 0 ? 0 : std::min<uint32_t>({uint32_t(max), bytes / 8, kMaxList});
    if (c && c->owner && room) {
        std::vector<uint32_t> dialogs(2 * size_t(room));
        n = DIAL_ListValidDialogs(c->owner, c, category, dialogs.data(), room);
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
    if (DIAL_Context* c = ContextOf(cw); c && c->owner) (void)DIAL_ValidateEntry(c->owner, c, item, txd);
    return Done(ip);
}
uintptr_t EvalGetHelper(uint32_t* ip) {
    (void)Target();
    const uint8_t* d = PopRef(8);
    if (!d) return Under(ip);
    uint32_t result[2] = {0, 0};
    DIAL_Context* c = DIAL_DefaultContext();
    if (c && c->owner) {
        DIAL_ValidateEntry(c->owner, c, scr::U32(d), scr::U32(d + 4));
        if (DIAL_IsContext(c)) DIAL_ListValidDialogs(c->owner, c, -1, result, 1);
    }
    return PushDialog(result[0], result[1]) ? Done(ip) : Full(ip);
}

// ---- ranks ----
void EntryByNumber(const TXT* k, int32_t rank, int32_t number, int32_t variant, uint32_t* item, uint32_t* txd) {
    *item = *txd = DIAL_NullKey;
    const DIAL_DialogFile* f = DIAL_FileAt(k, rank);
    if (!f || number == -1) return;
    *txd = f->key;
    const DIAL_Entry* e = nullptr;
    for (const DIAL_Entry* s : f->selectable)
        if (s->number == uint32_t(number)) {
            e = s;
            break;
        }
    if (!e) return;
    if (variant == -1) {
        *item = e->key;
    } else if (variant >= 0 && uint32_t(variant) < e->variants.Count()) {
        const DIAL_Entry* v = e->variants.At(uint32_t(variant));
        *item = v ? v->key : e->variants.keys[size_t(variant)];
    }
}
uintptr_t EvalGetByRank(uint32_t* ip) {
    TXT* k = Target();
    int32_t rank;
    if (!SCR_PopInt(rank)) return Under(ip);
    uint32_t item = DIAL_NullKey, txd = DIAL_NullKey;
    if (const DIAL_DialogFile* f = DIAL_FileAt(k, rank)) {
        item = f->all.empty() ? DIAL_NullKey : f->all[0]->key;
        txd = f->key;
    }
    return PushDialog(item, txd) ? Done(ip) : Full(ip);
}
uintptr_t EvalEntryGetByRank(uint32_t* ip) {
    TXT* k = Target();
    int32_t rank, number, variant;
    if (!SCR_PopInt(variant) || !SCR_PopInt(number) || !SCR_PopInt(rank)) return Under(ip);
    uint32_t item, txd;
    EntryByNumber(k, rank, number, variant, &item, &txd);
    return PushDialog(item, txd) ? Done(ip) : Full(ip);
}
uintptr_t EvalDialogsCountGet(uint32_t* ip) {
    TXT* k = Target();
    return SCR_PushInt(k ? int32_t(k->dialogGroups.size()) : 0) ? Done(ip) : Full(ip);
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
    return reinterpret_cast<uintptr_t>(ip + 1 + Bytes / 4);
}

template <typename T>
void* Native(T* f) {
    return reinterpret_cast<void*>(f);
}

struct Row {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    void* native;
};

}  // namespace

// ---- natives ----
uint32_t DIAL_ItemKeyGetNative(uint32_t value) { return value; }
int32_t TXT_ReturnZero(uint32_t) { return 0; }

const char16_t* DIAL_GetLocalizedText(const TXT* k, int32_t rank, int32_t number) {
    uint32_t item, txd;
    EntryByNumber(k, rank, number, -1, &item, &txd);
    if (txd == DIAL_NullKey || item == DIAL_NullKey) return kInvalidDialog;
    uint32_t list[4];
    if (DIAL_GetEntryTextList(k, item, list) <= 0) return kNoTextFound;
    const char16_t* w = WideText(list[0]);
    return w ? w : kNoLocalizedText;
}

void DIAL_RegisterLibrary() {
    TXT_SetDialogGroupReader(&DIAL_ReadDialogFile);
    TXT_SetDialogResolver(&DIAL_ResolveComponent);
    if (!SCR_IsSystemUp()) return;
    SCR_RegisterFunction((1u << 16) | kTextType, &EvalLiteral<4>, nullptr, 0x10, SCR_KindValueType, "TYPE_text");
    SCR_RegisterFunction((2u << 16) | kTextType, &EvalLiteral<8>, nullptr, 0x10, SCR_KindValueType, "TYPE_dialog");
    static const Row rows[] = {
        {101, "TXT_Construct", &EvalTextConstruct, Native(&DIAL_ItemKeyGetNative)},
        {102, "TXT_IsNull", &EvalTextIsNull, nullptr},
        {103, "TXT_LangSet", &EvalLangSet, Native(&TXT_SetLanguage)},
        {104, "TXT_LangGet", &EvalLangGet, nullptr},
        {105, "TXT_cstr", &EvalCstr, nullptr},
        {106, "DIAL_GetTextList", &EvalGetTextList, nullptr},
        {107, "DIAL_CreateCtxt", &EvalCreateCtxt, nullptr},
        {108, "DIAL_DestroyCtxt", &EvalDestroyCtxt, Native(&DIAL_DestroyContext)},
        {109, "TXT_StrLenGet", &EvalStrLenGet, nullptr},
        {110, "DIAL_CreateCtxtFromDialogs", &EvalCreateCtxtFromDialogs, nullptr},
        {111, "DIAL_TextListGet", &EvalTextListGet, Native(&DIAL_GetEntryTextList)},
        {112, "DIAL_Construct", &EvalDialogConstruct, nullptr},
        {113, "DIAL_IsNull", &EvalDialogIsNull, nullptr},
        {114, "DIAL_CategoryGet", &EvalCategoryGet, nullptr},
        {115, "DIAL_User0Get", &EvalUser0Get, nullptr},
        {116, "DIAL_User1Get", &EvalUser1Get, nullptr},
        {117, "DIAL_SetNull", &EvalDialogSetNull, nullptr},
        {118, "DIAL_TxdKeyGet", &EvalTxdKeyGet, nullptr},
        {119, "DIAL_ItemKeyGet", &EvalItemKeyGet, Native(&DIAL_ItemKeyGetNative)},
        {120, "DIAL_RandomReset", &EvalRandomReset, Native(&DIAL_ResetEntryChoice)},
        {121, "TXT_ItemKeyGet", &EvalPassWord, Native(&DIAL_ItemKeyGetNative)},
        {122, "TXT_TxgKeyGet", &SCR_eval_Stub<SCR_StubPush::Zero, 4>, Native(&TXT_ReturnZero)},
        {123, "TXT_cwstr", &EvalCwstr, nullptr},
        {150, "DIAL_GetValidableList", &EvalGetValidableList, Native(&DIAL_ListValidDialogs)},
        {151, "DIAL_Validate", &EvalValidate, Native(&DIAL_ValidateEntry)},
        {152, "DIAL_GetHelper", &EvalGetHelper, nullptr},
        {153, "DIAL_GetByRank", &EvalGetByRank, nullptr},
        {154, "DIAL_EntryGetByRank", &EvalEntryGetByRank, nullptr},
        {160, "TXT_text2unichar", &EvalText2Unichar, nullptr},
        {200, "TXT_OwnerGet", &EvalOwnerGet, nullptr},
        {201, "TXT_TargetGet", &EvalTargetGet, nullptr},
        {202, "TXT_PriorityGet", &EvalPriorityGet, nullptr},
        {203, "TXT_FacialGet", &EvalFacialGet, nullptr},
        {204, "TXT_AnimGet", &EvalAnimGet, nullptr},
        {205, "TXT_SoundGet", &EvalSoundGet, nullptr},
        {206, "TXT_SetNull", &EvalTextSetNull, nullptr},
        {207, "TXT_DelayGet", &EvalDelayGet, nullptr},
        {208, "TXT_SubtitleGet", &EvalSubtitleGet, nullptr},
        {209, "DIAL_DialogsCountGet", &EvalDialogsCountGet, nullptr},
        {210, "GetLocalizedText_wstr", &EvalLocalizedText, Native(&DIAL_GetLocalizedText)},
    };
    for (const Row& r : rows)
        SCR_RegisterFunction((r.index << 16) | kTextType, r.eval, r.native, 0, SCR_KindFunction, r.name);
}
