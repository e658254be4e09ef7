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

// What the text type needs of a dialog group (the dialog library fills it).
struct DIAL_Group {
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
    void RegisterScriptLibrary() override {}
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

// ---- dialog system (kernel entry points) ----
struct DIAL_Context {
    TXT* owner = nullptr;
};
void DIAL_InitSystem();
void DIAL_UpdateSystem(float frameTime);
void DIAL_ShutdownSystem();
DIAL_Context* DIAL_CreateContext(TXT* owner);
uint32_t DIAL_ContextCount();
// Sets the timer of key (seconds); the frame update counts it down.
void DIAL_SetTimer(uint32_t key, float seconds);
float DIAL_GetTimer(uint32_t key);
