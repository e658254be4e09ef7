#pragma once
// Words of script code, the records of the function registry and the
// fixed-size values that script code and engine code exchange.
//
// Script values are 32-bit words; pointers stored in them fit because the
// engine heap and static data lie in the low 2 GiB (core/Ptr32.h).

#include <cstdint>

// Code word callback: takes the address of the instruction word, answers the
// address of the next one or a status below SCR_StatusLimit.
using SCR_EvalFn = uintptr_t (*)(uint32_t* ip);

enum SCR_Status : uintptr_t {
    SCR_StatusContinue = 0,
    SCR_StatusWait = 1,         // resume later at the position stored for the context
    SCR_StatusReturn = 2,       // a function returned with a value
    SCR_StatusEndInstance = 3,  // no more work for the instance this frame
    SCR_StatusEndTrack = 4,
    SCR_StatusRunAgain = 5,     // run the track slot again
    SCR_StatusLimit = 7,        // values below this are statuses
};

inline bool SCR_IsStatus(uintptr_t value) { return value < SCR_StatusLimit; }

enum SCR_EntryKind : uint32_t {
    SCR_KindValueType = 1,
    SCR_KindKeyword = 2,
    SCR_KindField = 3,
    SCR_KindFunction = 4,
};

// Bit of SCR_FunctionEntry::extra: the one operand is a resource key that
// linking resolves.
constexpr uint32_t SCR_ExtraKeyOperand = 0x2;

// One registry record; the registry keys it by id.
struct SCR_FunctionEntry {
    SCR_EvalFn eval = nullptr;
    void* native = nullptr;  // native of a library function, else null
    uint32_t id = 0;
    uint32_t extra = 0;
    uint32_t kind = 0;
    const char* name = nullptr;
};

// Ids: (function number << 16) | library number; value type n is n << 16.
constexpr uint32_t SCR_ValueTypeId(uint32_t n) { return n << 16; }
constexpr uint32_t SCR_KeywordId(uint32_t index) { return index << 16; }
constexpr uint32_t SCR_LibraryEngineWide = 0xFFFF;

// Value-type numbers other code names.
enum SCR_TypeNumber : uint32_t {
    SCR_TypeVoid = 1,
    SCR_TypeInt = 20,
    SCR_TypeFloat = 21,
    SCR_TypeVector = 22,
    SCR_TypeString = 23,
    SCR_TypeObjectRef = 25,
    SCR_TypeComponentRef = 26,
    SCR_TypeStock = 29,
    SCR_TypeCurve = 33,
    SCR_TypeStruct = 47,
    SCR_TypeTrigger = 49,
    SCR_TypeRule = 52,
    SCR_TypeTrackList = 55,
    SCR_TypeComLinkId = 59,
    SCR_TypeSignal = 60,
    SCR_TypeMatrix44 = 62,
    SCR_TypeTrackList2 = 74,
    SCR_TypeImage = 76,
    SCR_TypeDynArray = 77,
    SCR_TypeDataSetRef = 85,
    SCR_TypeString2 = 95,
};

// Value sizes in bytes.
constexpr uint32_t SCR_SizeWord = 4;
constexpr uint32_t SCR_SizeVector = 12;
constexpr uint32_t SCR_SizeVector4 = 16;
constexpr uint32_t SCR_SizeDynArray = 20;
constexpr uint32_t SCR_SizeMatrix44 = 64;
constexpr uint32_t SCR_SizeRule = 68;
constexpr uint32_t SCR_SizeSignal = 88;
constexpr uint32_t SCR_SizeStock = 140;
constexpr uint32_t SCR_SizeTrigger = 228;

// The script parameter block; object and component slots are 32-bit
// pointer words.
struct SCR_Stock {
    int32_t ints[5];
    float floats[5];
    uint32_t objects[5];
    uint32_t components[5];
    float vectors[5][3];
};
static_assert(sizeof(SCR_Stock) == SCR_SizeStock);

// The head of a trigger: the procedure it names and its target. A signal
// value is this head alone.
struct SCR_Signal {
    uint32_t blockKey;   // resource key of the procedure block
    char name[64];       // procedure name, terminated
    uint32_t targetKey;  // object key, or the world's key for a world-level component
    uint32_t targetIndex;
    uint32_t target;     // SCR_Component* once resolved
    uint32_t procedure;  // SCR_Proc* once resolved
    uint32_t nativeFlag;
};
static_assert(sizeof(SCR_Signal) == SCR_SizeSignal);

struct SCR_Trigger {
    SCR_Signal head;
    SCR_Stock stock;
};
static_assert(sizeof(SCR_Trigger) == SCR_SizeTrigger);

// A dynamic array value; the element size travels in each instruction.
struct SCR_DynArray {
    int32_t granularity;  // elements added per growth; 0 means 100
    uint32_t count;
    uint32_t capacity;    // bytes
    uint32_t storage;     // engine-heap pointer word
    uint32_t spare;
};
static_assert(sizeof(SCR_DynArray) == SCR_SizeDynArray);

// Encoded object or component reference (a 32-bit value with bit 0 set).
constexpr uint32_t SCR_RefEncoded = 0x1;
constexpr uint32_t SCR_RefWorldLevel = 0x10000;
inline uint32_t SCR_RefTypeKey(uint32_t ref) { return ref >> 17; }
inline uint32_t SCR_RefIndex(uint32_t ref) { return (ref >> 1) & 0x7FFF; }
