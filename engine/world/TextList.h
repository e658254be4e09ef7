#pragma once

// Localised texts: text entries (one line in up to 32 languages, each with
// its voice and two animations), text lists of entries, and the text-list
// engine type that attaches lists and dialog groups to a world.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/SortedArray.h"
#include "world/Mdf.h"

struct ANI_TrackList;
struct SND_SoundData;

constexpr uint32_t TXT_LanguageCount = 32;
constexpr uint32_t TXT_MaxDistinctStrings = 255;
// Characters of a stored string that are kept; the rest is skipped.
constexpr uint32_t TXT_MaxStringLength = 2048;
// The voice of a language record that names none.
inline SND_SoundData* TXT_NoVoice() { return reinterpret_cast<SND_SoundData*>(~uintptr_t(0)); }

struct TXT_LanguageSlot {
    uint32_t length = 0;  // characters + 1; 0 without text
    char16_t* text = nullptr;
    char* narrow = nullptr;  // in the same block as text
    SND_SoundData* voice = nullptr;
    ANI_TrackList* animations[2] = {nullptr, nullptr};
};

struct TXT_Entry {
    uint32_t key = 0;
    uint32_t textId = 0;
    uint8_t subtitle = 0;
    TXT_LanguageSlot slots[TXT_LanguageCount];
    float delay = 0.0f;
    uint8_t priority = 0;
    uint8_t animation = 0;
    uint8_t facial = 0;
    uint32_t ownerKey = 0;
    uint32_t targetKey = 0;
    uint8_t pairCount = 0;
    char16_t** firstStrings = nullptr;   // pairCount pointers, then the second strings
    char16_t** secondStrings = nullptr;
    uint32_t checked = 0;  // its voices and animations are known to be what they claim
};

struct TXT_TextList {
    uint32_t key = 0;
    std::vector<TXT_Entry*> entries;  // one slot per requested entry
    uint32_t entryCount = 0;
    uint8_t distinctCount = 0;
    std::vector<const char16_t*> distinct;
    uint32_t checked = 0;  // its entries are known to be text entries
};

// What the text type needs of a dialog group (the dialog library fills it
// and derives its dialog file from it; the last release deletes it).
struct DIAL_Group {
    DIAL_Group();
    virtual ~DIAL_Group();
    DIAL_Group(const DIAL_Group&) = delete;
    DIAL_Group& operator=(const DIAL_Group&) = delete;
    uint32_t key = 0;
    std::vector<std::pair<uint32_t, void*>> entries;  // entry key, dialog entry
    std::vector<TXT_Entry*> texts;                    // the text entries it holds
};

// ---- language ----
extern uint32_t TXT_RequestedLanguage;
extern uint32_t TXT_ActiveLanguage;
extern const char* const TXT_LanguageCodes[TXT_LanguageCount];
void TXT_SetLanguage(uint32_t index);
void TXT_SetLanguageByCode(const char* code);
// At the start of every world load: the requested language becomes active.
void TXT_BeginWorldLoad();

// ---- lookups ----
const char16_t* TXT_GetText(uint32_t key);
const char* TXT_GetNarrowText(uint32_t key);

// ---- loader callbacks (user data of the component reader: the owner) ----
void* TXT_ReadComponent(loa::LoadRequest* request);
void* TXT_ReadTextList(loa::LoadRequest* request);
void* TXT_ReadEntry(loa::LoadRequest* request);
// The dialog library installs its group reader; without one no group loads.
void TXT_SetDialogGroupReader(loa::LoadCallback reader);
// Whether a loaded object is a dialog group: a key may name something else.
bool DIAL_IsGroup(const void* object);

// The entry when the object is a text entry; otherwise the holder's
// reference goes back to the loader and null comes back.
TXT_Entry* TXT_CheckedEntry(void* object);
// The loaded text entry of a key, or null.
const TXT_Entry* TXT_FindEntry(uint32_t key);
void TXT_DestroyEntry(TXT_Entry* entry);
void TXT_ReleaseEntry(TXT_Entry* entry);
void TXT_DestroyTextList(TXT_TextList* list);
void TXT_BuildDistinct(TXT_TextList* list);

class TXT : public MDF {
public:
    TXT();
    ~TXT() override;

    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    // The dialog and text library (DIAL_, TXT_) of this type.
    void RegisterScriptLibrary() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    void RebuildKeyMaps();

    std::vector<TXT_TextList*> textLists;
    std::vector<DIAL_Group*> dialogGroups;
    SortedArray entriesByKey;  // entry key -> dialog entry
    SortedArray groupByKey;    // entry key -> group key
};

MDF* TXT_NewPrototype();

// ---- world-load preparation ----
void TXT_PrefetchVoices(TXT* component);
void TXT_BuildDistinctStrings(TXT* component);

// The dialog library resolves a component's groups once they are loaded
// (entry lists, texts, triggers); the component's tables are built first.
using TXT_DialogResolver = void (*)(TXT* component);
void TXT_SetDialogResolver(TXT_DialogResolver resolver);

// ---- dialog system (kernel entry points) ----
// A dialog context: the entries it enabled or disabled and the entry whose
// answers come next, over some or all of its component's groups.
struct DIAL_Context {
    DIAL_Context();
    TXT* owner = nullptr;
    SortedArray enables;   // entry key -> int32_t, 1 enabled, 0 disabled
    uint32_t current = 0;  // entry key, 0 none
    bool all = true;       // every group of the owner, as it has them now
    std::vector<DIAL_Group*> files;  // the groups chosen when not all
    const std::vector<DIAL_Group*>& Files() const;
};
void DIAL_InitSystem();
void DIAL_UpdateSystem(float frameTime);
void DIAL_ShutdownSystem();
// A context over all the owner's groups; a null owner gives the default
// context (registry slot 0) once there is one.
DIAL_Context* DIAL_CreateContext(TXT* owner);
// A context over the owner's groups whose keys are listed, in list order.
DIAL_Context* DIAL_CreateContext(TXT* owner, const uint32_t* keys, uint32_t count);
// Contexts without a component are never destroyed here; the last context
// of the registry takes the slot of the destroyed one.
void DIAL_DestroyContext(DIAL_Context* context);
// Whether p is a registered context (script handles are checked with it).
bool DIAL_IsContext(const void* p);
DIAL_Context* DIAL_DefaultContext();
uint32_t DIAL_ContextCount();
// Sets the timer of key (seconds); the frame update counts it down.
void DIAL_SetTimer(uint32_t key, float seconds);
float DIAL_GetTimer(uint32_t key);
// Entry states: a timer and a word of choice bits per entry key; an entry
// without a state has timer 0 and bits -1.
struct DIAL_EntryState {
    float timer = 0.0f;
    int32_t bits = -1;
};
DIAL_EntryState DIAL_GetEntryState(uint32_t key, bool* exists = nullptr);
void DIAL_SetEntryState(uint32_t key, const DIAL_EntryState& state);
int32_t DIAL_GetEntryStateBits(uint32_t key);
void DIAL_SetEntryStateBits(uint32_t key, int32_t bits);
// The global entry table: entries every component finds.
void DIAL_AddGlobalEntry(uint32_t key, void* entry);
void DIAL_RemoveGlobalEntry(uint32_t key, const void* entry);
void* DIAL_FindGlobalEntry(uint32_t key);
uint32_t DIAL_GlobalEntryCount();
void* DIAL_GlobalEntryAt(uint32_t index);
