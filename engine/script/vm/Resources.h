#pragma once
// The script resources: models with their parts (functions, procedure
// blocks, rule sets, structure sets) and the variable layouts every part
// carries; their loaders and the linker that turns stored ids into registry
// positions and stored keys into loaded resources.
//
// Stored data is outside input: a reader takes no count, offset or index on
// trust, and the linker verifies each code block (every instruction within
// the block, jump targets on instructions of the block, known ids, sane
// operand sizes) and refuses a block that fails with a log line naming the
// resource key and the word offset.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"
#include "script/vm/ScriptTypes.h"

class StreamReader;
class ResourceHeader;
struct SCR_ProcBlock;
struct SCR_RuleSet;

// Head words of stored layouts.
constexpr uint32_t SCR_LayoutMarker = 0xC0DEC0DE;
constexpr uint32_t SCR_LayoutMarkerSub = 0xC0DEC0DF;
constexpr uint32_t SCR_NoNestedLayout = 0xABCD6666;
constexpr uint16_t SCR_RuleSetMarker = 0xC0DE;

// Element flags.
constexpr uint16_t SCR_VarWatched = 0x10;
constexpr uint16_t SCR_VarResetOnGame = 0x200;
constexpr uint16_t SCR_VarByRef = 0x2000;       // storage holds a pointer to the value
constexpr uint16_t SCR_VarByRefArray = 0x4000;  // storage holds a pointer to the elements

struct SCR_VarLayout;

struct SCR_VarElement {
    uint32_t position = 0;
    uint32_t typeId = 0;      // value type n as n << 16
    uint32_t attribute = 0x10000;
    uint32_t offset = 0;      // in the area the variable belongs to
    uint32_t size = 0;        // bytes of the whole variable
    uint32_t dims[3] = {0, 0, 0};
    uint16_t flags = 0;
    uint8_t bytes[2] = {0, 0};
    uint32_t word = 0;
    char* name = nullptr;
    SCR_VarLayout* nested = nullptr;        // types 47, and 77 from sub-version 2
    SCR_VarElement* modelVariable = nullptr;  // own variables: the model's element of that name

    uint32_t TypeNumber() const { return typeId >> 16; }
};

struct SCR_VarLayout {
    uint32_t baseOffset = 0;
    uint32_t count = 0;
    uint32_t subVersion = 0;
    SCR_VarElement* elements = nullptr;
    uint32_t byteSize = 0;
    uint8_t* initData = nullptr;  // byteSize bytes, or null
};

// A linked code block: N words and one end marker behind them.
struct SCR_Code {
    uint32_t* words = nullptr;
    bool linked = false;
    uint32_t count = 0;   // stored words, without the end marker added behind
    uint32_t key = 0;     // the resource it came from, for log lines
    bool refused = false;  // failed verification: never run
};

constexpr uint32_t SCR_FunctionNameSize = 64;
constexpr uint16_t SCR_FunctionLinked = 0x1;
constexpr uint16_t SCR_FunctionVirtual = 0x2;
constexpr uint16_t SCR_FunctionExitRun = 0x4;

struct SCR_Function : LiveRecord<SCR_Function> {
    SCR_VarLayout* locals = nullptr;
    SCR_Code code;
    char name[SCR_FunctionNameSize] = {};
    uint16_t localsSize = 0;
    uint16_t flags = 0;
    void* native = nullptr;
    uint32_t key = 0;
};

constexpr uint16_t SCR_ProcSharedData = 0x4;
constexpr uint16_t SCR_ProcSecondPass = 0x80;

struct SCR_Proc {
    SCR_VarLayout* locals = nullptr;
    SCR_Code code;
    uint16_t localsSize = 0;
    uint16_t flags = 0;
    char* name = nullptr;
    SCR_ProcBlock* block = nullptr;
};

// {initial, current} block data arrays, indexed by a block position.
struct SCR_BlockDataPair {
    uint8_t** init;
    uint8_t** current;
};

struct SCR_ProcBlock : LiveRecord<SCR_ProcBlock> {
    SCR_VarLayout* vars = nullptr;
    uint16_t procCount = 0;
    uint16_t flags = 0;  // bit 0 linked
    SCR_Proc* procs = nullptr;
    uint32_t key = 0;    // stored block key compared by calls
    uint32_t resourceKey = 0;
    // Shared data of a global-library block: one cell each, and their pair.
    uint8_t* sharedInit = nullptr;
    uint8_t* sharedCurrent = nullptr;
    SCR_BlockDataPair sharedPair{nullptr, nullptr};
};

constexpr uint16_t SCR_RulePausedAtReinit = 0x1;

struct SCR_Rule {
    SCR_VarLayout* locals = nullptr;
    char* name = nullptr;
    uint16_t localsSize = 0;
    uint16_t flags = 0;
    uint16_t group = 0xFFFF;
    uint16_t number = 0;
    uint32_t instanceIndex = 0;
    SCR_Code in, out, exec;
    SCR_RuleSet* set = nullptr;
    uint16_t sectorId = 0;
    void* inNative = nullptr;
    void* outNative = nullptr;
    void* execNative = nullptr;
};

struct SCR_RuleGroup {
    uint32_t ruleCount = 0;
    SCR_Rule** rules = nullptr;
    uint32_t mode = 0;       // low 4 bits: 1 sequence, 2 random, 3 random without repetition
    uint32_t stateIndex = 0;
    SCR_RuleGroup* link = nullptr;
};

struct SCR_RuleSet : LiveRecord<SCR_RuleSet> {
    uint16_t ruleCount = 0;
    uint16_t flags = 0;  // bit 0 linked
    SCR_Rule* rules = nullptr;
    uint32_t keptWord = 0;
    SCR_RuleGroup* groups = nullptr;
    uint32_t groupCount = 0;
    uint32_t key = 0;
};

struct SCR_StructEntry {
    char* secondName = nullptr;
    char* name = nullptr;
    SCR_VarLayout* layout = nullptr;
};

struct SCR_StructSet : LiveRecord<SCR_StructSet> {
    uint32_t count = 0;
    SCR_StructEntry* entries = nullptr;
};

// One list of the call cache: (call-site address, procedure) pairs.
struct SCR_CallCacheList {
    uintptr_t* pairs = nullptr;
    uint32_t used = 0;      // words
    uint32_t capacity = 0;  // words
};
constexpr uint32_t SCR_CallCacheLists = 63;
constexpr uint32_t SCR_MaxInitFunctions = 5;
constexpr uint32_t SCR_NativeNameSize = 128;

struct SCR_Model : LiveRecord<SCR_Model> {
    SCR_Model* base = nullptr;
    uint32_t initKeys[SCR_MaxInitFunctions] = {};
    SCR_Function* init[SCR_MaxInitFunctions] = {};
    SCR_Function** functions = nullptr;
    uint32_t functionCount = 0;
    SCR_ProcBlock** blocks = nullptr;
    uint32_t blockCount = 0;
    SCR_RuleSet** ruleSets = nullptr;
    uint32_t ruleSetCount = 0;
    SCR_VarLayout* vars = nullptr;
    uint32_t flags = 0;  // bit 0 linked
    int32_t words[2] = {-1, -1};
    uint32_t key = 0;
    uint32_t structSetCount = 0;
    SCR_StructSet** structSets = nullptr;
    char libraryName[SCR_NativeNameSize] = {};
    char className[SCR_NativeNameSize] = {};
    SCR_CallCacheList callCache[SCR_CallCacheLists];
    void* nativeModel = nullptr;
    int32_t blocksWithData = -1;  // procedure blocks whose layout has bytes; -1 until counted
    uint32_t areaOffset = 0;      // where the chain placed this model's variables
};

// ---- layouts ----
// Reads a layout; headWord -1 reads it from the stream (a top-level layout,
// which sets LOA_DamagedFlag when the head is no marker). Null for a layout
// that describes nothing. Requests the resources its initial data names.
SCR_VarLayout* SCR_ReadVarLayout(StreamReader& reader, const ResourceHeader* header, int64_t headWord);
void SCR_RequestLayoutResources(SCR_VarLayout* layout, uint8_t* data);
SCR_VarLayout* SCR_CopyVarLayout(const SCR_VarLayout* layout);
void SCR_FreeVarLayout(SCR_VarLayout* layout);
// Releases what a layout's stored initial data requested by key.
void SCR_ReleaseLayoutRefs(const SCR_VarLayout* layout);
// One more reference on / release of every resource a resolved area names.
void SCR_AddDataRefs(const SCR_VarLayout* layout, const uint8_t* data);
void SCR_ReleaseDataRefs(const SCR_VarLayout* layout, uint8_t* data);

// ---- loader callbacks (key in the request) ----
void* SCR_LoadModel(loa::LoadRequest* request);
void* SCR_LoadFunction(loa::LoadRequest* request);
void* SCR_LoadProcBlock(loa::LoadRequest* request);
void* SCR_LoadRuleSet(loa::LoadRequest* request);
void* SCR_LoadStructSet(loa::LoadRequest* request);

// Freeing one record with its layouts, texts and code.
void SCR_FreeFunction(SCR_Function* function);
void SCR_FreeProcBlock(SCR_ProcBlock* block);
void SCR_FreeRuleSet(SCR_RuleSet* set);
void SCR_FreeStructSet(SCR_StructSet* set);
// Releases the model chain's loader references, freeing records whose last
// reference goes.
void SCR_ReleaseModel(SCR_Model* model);

// ---- linking ----
// Links a model chain once (base models first). Refused blocks are marked
// and logged; the rest of the model stays usable.
void SCR_LinkModel(SCR_Model* model);
// Verifies and links one code block; false (logged, block marked refused)
// when verification fails. A linked block is never linked again.
bool SCR_LinkCode(SCR_Code& code, const SCR_VarLayout* locals);
// Words of the instruction at ip (linked or not: linked reads the id back
// from the registry record); 0 when the operand words needed are missing.
uint32_t SCR_InstructionLength(const uint32_t* ip, uint32_t id, uint32_t wordsLeft);
// Fused instructions (ids of library 0xFFFD, never valid in stored code):
// registered with the value types; the linker applies them to verified code.
bool SCR_IsInternalId(uint32_t id);
uint32_t SCR_InternalLength(uint32_t id);
void SCR_RegisterFusedInstructions();
void SCR_FuseCode(SCR_Code& code, const SCR_VarLayout* locals);
// Address of the instruction after a linked one.
uint32_t* SCR_NextInstruction(uint32_t* ip);
void SCR_ReplaceObjectInCode(SCR_Code& code, void* oldObject, void* newObject);

// Resolves the object and component keys of a stock in place.
void SCR_ResolveStock(SCR_Stock* stock);

// The script generation count: raised whenever code is reset or unloaded.
extern uint8_t SCR_Generation;
