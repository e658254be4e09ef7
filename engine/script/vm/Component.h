#pragma once
// The script engine type (type number 0, ".ins"): one script instance on a
// world object with its model chain, variable areas, track slots and rule
// states; the universe instance and the global-library blocks.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "core/SortedArray.h"
#include "core/math/Vector3.h"
#include "script/vm/Resources.h"
#include "world/Mdf.h"

struct SCR_AIDll_Binding;

constexpr uint32_t SCR_TrackSlots = 5;
constexpr uint16_t SCR_EngineType = 0;

// Rule instance flags.
enum SCR_RuleInstanceFlags : uint32_t {
    SCR_RuleActive = 0x1,
    SCR_RulePaused = 0x2,
    SCR_RuleCandidate = 0x4,
    SCR_RuleRanInCycle = 0x8,
};

struct SCR_RuleInstance {
    uint32_t flags = 0;
    SCR_Rule* rule = nullptr;
    uint32_t* resume = nullptr;
    float timer = 0.0f;
    uint32_t index = 0;
    SCR_RuleInstance* link = nullptr;
};

struct SCR_GroupState {
    SCR_RuleGroup* group = nullptr;
    int32_t current = -1;
};

// A watched variable and the area it lives in.
struct SCR_WatchedVariable {
    SCR_VarElement* element;
    uint8_t* area;
};

struct SCR_Component : public MDF {
    SCR_Component();
    ~SCR_Component() override;

    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override;
    void RegisterScriptLibrary() override;
    void Update() override;
    void PostUpdate() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    uint32_t ScriptQuery(uint32_t word) override;
    // Writes variable bytes: (key, offset, source address word, length).
    void ScriptCommand(uint32_t key, uint32_t offset, uint32_t source, uint32_t length) override;
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    void OnRenderChanged(uint32_t active) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    // The script part of Reinit: tracks from the init functions, variables
    // from their initial values, rules and groups reset.
    void StartTracks();

    // ---- instance data, in the order of the stored record ----
    SCR_AIDll_Binding* binding = nullptr;
    SCR_Model* model = nullptr;  // head of the chain

    // Track slots.
    SCR_Function* current[SCR_TrackSlots] = {};
    uint32_t* resume[SCR_TrackSlots] = {};
    float timer[SCR_TrackSlots] = {};
    uint32_t changed[SCR_TrackSlots] = {};
    SCR_Function* previous[SCR_TrackSlots] = {};
    uint32_t* exitResume[SCR_TrackSlots] = {};
    float exitTimer[SCR_TrackSlots] = {};
    float entered[SCR_TrackSlots] = {};

    SCR_VarLayout* ownVars = nullptr;
    uint8_t* initArea = nullptr;
    uint8_t* currentArea = nullptr;
    uint32_t areaSize = 0;

    // Block data of the procedure blocks with variables.
    uint8_t** blockInit = nullptr;
    uint8_t** blockCurrent = nullptr;
    uint32_t* blockSizes = nullptr;
    uint32_t blockCount = 0;
    SCR_BlockDataPair blockPair{nullptr, nullptr};
    SortedArray blockIndex;  // block address word -> position

    SCR_RuleInstance* rules = nullptr;
    uint32_t ruleCount = 0;
    SCR_RuleInstance* selectedRules = nullptr;
    SCR_GroupState* groups = nullptr;
    uint32_t groupCount = 0;

    int32_t intParams[4] = {};
    float floatParams[4] = {};
    mth::Vector3 vectorParams[4] = {};

    uint32_t resourceKey = 0;

    void* taskList = nullptr;
    uint32_t taskWord = 0;
    uint32_t taskCount = 0;
    uint32_t taskWord2 = 0;

    GrowArray watched;  // SCR_WatchedVariable, filled once

    uint32_t dataRecordCount = 0;
    void* dataRecords = nullptr;
    uint32_t dataWord = 0;
    void* dataBuffer = nullptr;

    void* nativeData = nullptr;

    // The instance's path graphs and path slots (script/lib/PathGraphLib.h).
    struct PPF_Storage* pathGraphs = nullptr;

    // Dynamic arrays registered by the variable reset, freed with the data.
    GrowArray dynArrays;  // SCR_DynArray* words
    // Set when a run broke a bound: the instance does no more script work.
    uint32_t faulted = 0;
};

MDF* SCR_CreatePrototype();
// Installs the script type's factory and key resolver (before the kernel
// registers the engine types).
void SCR_InstallEngineType();

void* SCR_LoadComponent(loa::LoadRequest* request);
void SCR_SetupInstance(SCR_Component* component);
void SCR_StartInstance(SCR_Component* component);
void SCR_FreeInstanceData(SCR_Component* component);

// Element of that name (ignoring case) over the chain from the head; null
// when none has it.
SCR_VarElement* SCR_FindVariable(SCR_Component* component, const char* name);
void SCR_ResetVariables(SCR_Component* component, bool onlyFlagged);
void SCR_CopyVariables(SCR_Component* destination, MDF* source);
// Stored keys of an area become live references; elements outside the
// area's bytes are left alone.
void SCR_ResolveVariables(const SCR_VarLayout* layout, uint8_t* area, uint32_t areaSize);
// The core library's registration: the instruction set and the functions.
void SCR_RegisterCoreLibrary();
void SCR_ReplaceObjectInVariables(SCR_Component* component, OBJ* oldObject, OBJ* newObject);
// Position of a procedure block in the component's block data, or -1.
int32_t SCR_BlockPosition(SCR_Component* component, const SCR_ProcBlock* block);

// One frame of the instance: the track slots run from their resume
// positions (the fuller update with exit runs, rules and tasks builds on
// this).
void SCR_UpdateInstance(SCR_Component* component);

// ---- the universe and the global libraries ----
SCR_Component* SCR_Universe();
void SCR_LoadUniverse();
// The universe's frame update; nothing while its flag 0x10000 is set or it has no model.
void SCR_UpdateUniverse();
void SCR_FreeUniverse();
void SCR_LoadGlobalLibraries();
void SCR_FreeGlobalLibraries();
void SCR_ReloadGlobalLibraries();
uint32_t SCR_GlobalBlockCount();
SCR_ProcBlock* SCR_GlobalBlock(uint32_t index);
void SCR_ResetForNewGame();
