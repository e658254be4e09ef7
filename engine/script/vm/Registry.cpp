/*
 * Keeps one record per script function id in a sorted array and, beside it, a flat array of
 * evaluators with the same positions, reached through SCR_Dispatch. Registration inserts the
 * record and rebuilds the flat array, unless append mode postpones that until the mode is switched
 * off. The value types come from a table whose rows each pick a class holding the evaluator,
 * literal length and value size. SCR_InitSystem must run before registrations and lookups, and
 * SCR_ShutdownSystem undoes it.
 */
#include "script/vm/Registry.h"

#include <cstring>
#include <vector>

#include "core/Ptr32.h"
#include "core/SortedArray.h"
#include "script/vm/Keywords.h"
#include "script/vm/Resources.h"
#include "script/vm/ScriptLibs.h"
#include "script/vm/Vm.h"

// Points into g_dispatch, whose storage can move at a rebuild, so a copy of this pointer must not
// be kept across a registration.
SCR_EvalFn* SCR_Dispatch = nullptr;
uint32_t SCR_DispatchCount = 0;

namespace {

SortedArray g_registry;
bool g_up = false;
std::vector<SCR_EvalFn> g_dispatch;

constexpr uint32_t kRegistryGrowth = 100;

void RebuildDispatch() {
    const uint32_t n = g_registry.Count();
    g_dispatch.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const auto* e = static_cast<const SCR_FunctionEntry*>(g_registry.GetPayload(i));
        // A record without an evaluator gets the void one, so that no slot holds null and dispatch
        // needs no test.
        g_dispatch[i] = e->eval ? e->eval : &SCR_eval_Void;
    }
    SCR_Dispatch = g_dispatch.data();
    SCR_DispatchCount = n;
}

// Literal evaluators: each pushes a reference to the literal inside the code
// and continues behind it.
template <uint32_t Words>
uintptr_t EvalLiteral(uint32_t* ip) {
    // One reference covers the whole literal: with 3 words it spans ip[1] to ip[3], 12 bytes, and
    // the code goes on at ip + 4.
    if (!SCR_PushRef(ip + 1, Words * 4)) return SCR_Fault(ip, "value stack full");
    return reinterpret_cast<uintptr_t>(ip + 1 + Words);
}
template <uint32_t Count>
uintptr_t EvalWords(uint32_t* ip) {
    // Unlike EvalLiteral, this pushes a separate 4-byte reference per word, in code order, so a
    // count of 3 makes three pushes.
    for (uint32_t i = 1; i <= Count; ++i)
        if (!SCR_PushRef(ip + i, 4)) return SCR_Fault(ip, "value stack full");
    return reinterpret_cast<uintptr_t>(ip + 1 + Count);
}
uintptr_t EvalString(uint32_t* ip) {
    const uint32_t n = ip[1];
    // ip[1] counts the words of text, so a text of 3 words is followed by code at ip + 5. The
    // pushed value is the text's address encoded in 32 bits, hence the size of 4 in the class
    // table.
    if (!SCR_PushWord(PTR32_Encode(ip + 2, "script text"))) return SCR_Fault(ip, "value stack full");
    return reinterpret_cast<uintptr_t>(ip + 2 + n);
}

// The values index kClasses, so both must keep the same order; a class inserted in one alone would
// give later classes the wrong evaluators and sizes.
enum Class : uint8_t { kVoid, kWord, kVector, kVector4, kString, kStock, kTrigger, kSignal, kRule, kComLink,
                       kBuffer, kMatrix, kDataSet, kDynArray, k4X2, k4X3, k4X4 };

struct ClassInfo {
    const char* name;
    SCR_EvalFn eval;
    uint32_t operandWords;  // -1: string
    uint32_t size;
};

const ClassInfo kClasses[] = {
    {"SCR_eval_Void", &SCR_eval_Void, 0, 0},
    {"SCR_eval_TYPE_4", &SCR_eval_TYPE_4, 1, 4},
    {"SCR_eval_TYPE_vector", &EvalLiteral<3>, 3, 12},
    {"SCR_eval_TYPE_vector4", &EvalLiteral<4>, 4, 16},
    {"SCR_eval_TYPE_string", &EvalString, 0xFFFFFFFF, 4},
    {"SCR_eval_TYPE_stock", &EvalLiteral<35>, 35, 140},
    {"SCR_eval_TYPE_trigger", &EvalLiteral<57>, 57, 228},
    {"SCR_eval_TYPE_signal", &EvalLiteral<22>, 22, 88},
    {"SCR_eval_TYPE_rule", &EvalLiteral<17>, 17, 68},
    {"SCR_eval_TYPE_comlinkid", &SCR_eval_TYPE_comlinkid, 2, 8},
    {"SCR_eval_TYPE_Buffer", &SCR_eval_TYPE_comlinkid, 2, 8},
    {"SCR_eval_TYPE_matrix44", &EvalLiteral<16>, 16, 64},
    {"SCR_eval_TYPE_datasetref", &EvalLiteral<16>, 16, 64},
    {"SCR_eval_TYPE_dynarray", &EvalLiteral<5>, 5, 20},
    {"SCR_eval_TYPE_4X2", &EvalWords<2>, 2, 4},
    {"SCR_eval_TYPE_4X3", &EvalWords<3>, 3, 4},
    {"SCR_eval_TYPE_4X4", &EvalWords<4>, 4, 4},
};

struct TypeRow {
    uint16_t number;
    Class cls;
    uint8_t extra;
};

// The 86 value types in ascending number.
constexpr TypeRow kTypes[] = {
    {1, kVoid, 0},    {2, kVoid, 4},    {3, kVoid, 4},    {9, kVoid, 0},     {10, kWord, 0},   {11, kVoid, 0},
    {20, kWord, 4},   {21, kWord, 0},   {22, kVector, 16}, {23, kString, 0}, {24, kWord, 2},   {25, kWord, 6},
    {26, kWord, 7},   {27, kWord, 0},   {28, kWord, 4},   {29, kStock, 16},  {30, kWord, 4},   {31, kWord, 2},
    {32, kWord, 0},   {33, kWord, 2},   {34, kVoid, 0},   {40, kVoid, 0},    {41, kVoid, 0},   {42, kVoid, 0},
    {43, kVoid, 0},   {44, kVoid, 0},   {45, kVoid, 0},   {46, kVoid, 0},    {47, kVoid, 0},   {48, kVoid, 0},
    {49, kTrigger, 16}, {51, kVoid, 0}, {52, kRule, 16},  {53, kVoid, 0},    {54, kVoid, 0},   {55, kWord, 2},
    {59, kComLink, 16}, {60, kSignal, 16}, {61, kWord, 4}, {62, kMatrix, 16}, {63, kVoid, 0},  {64, kVoid, 0},
    {65, kVoid, 0},   {67, k4X2, 0},    {68, k4X3, 0},    {69, k4X4, 0},     {70, kVector4, 16}, {71, kVoid, 0},
    {72, kVoid, 0},   {73, kVoid, 0},   {74, kWord, 2},   {75, kVoid, 0},    {76, kWord, 2},   {77, kDynArray, 16},
    {78, kVoid, 0},   {79, kVoid, 0},   {80, kVoid, 0},   {81, kVoid, 0},    {82, kVoid, 0},   {83, kVoid, 0},
    {84, kVoid, 0},   {85, kDataSet, 16}, {86, kWord, 0}, {87, kWord, 0},    {88, kWord, 0},   {89, kVoid, 0},
    {90, kWord, 4},   {91, kWord, 4},   {92, kVoid, 0},   {93, kVoid, 0},    {94, kVoid, 0},   {95, kString, 0},
    {96, kVoid, 0},   {97, kVoid, 0},   {98, kVoid, 0},   {99, kVoid, 0},    {100, kBuffer, 16}, {101, k4X2, 16},
    {102, kVoid, 0},  {103, kVoid, 0},  {104, kWord, 0},  {200, kWord, 4},   {201, kVoid, 0},  {202, kVector, 16},
    {203, kVector4, 16}, {204, kWord, 4},
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == 86);

const TypeRow* FindType(uint32_t number) {
    // The numbering has gaps: 50 and 66, for example, have no row and give null.
    for (const TypeRow& r : kTypes)
        if (r.number == number) return &r;
    return nullptr;
}

}  // namespace

SortedArray& SCR_FunctionRegistry() { return g_registry; }

void SCR_RegisterFunction(uint32_t id, SCR_EvalFn eval, void* native, uint32_t extra, uint32_t kind,
                          const char* name) {
    SCR_FunctionEntry e;
    e.eval = eval;
    e.native = native;
    e.id = id;
    e.extra = extra;
    e.kind = kind;
    e.name = name;
    g_registry.Insert(id, &e);
    // An insert in sorted mode can shift the positions of higher ids, so the evaluators are
    // realigned at once. In append mode they stay stale until the mode ends.
    if (!g_registry.IsUnsortedMode()) RebuildDispatch();
}

void SCR_SetRegistryAppendMode(bool on) {
    g_registry.SetUnsortedMode(on);
    if (!on) RebuildDispatch();
}

void SCR_RegisterValueTypes() {
    // One table rebuild for the whole batch.
    const bool wasAppend = g_registry.IsUnsortedMode();
    g_registry.SetUnsortedMode(true);
    for (const TypeRow& r : kTypes) {
        const ClassInfo& c = kClasses[r.cls];
        SCR_RegisterFunction(SCR_ValueTypeId(r.number), c.eval, nullptr, r.extra, SCR_KindValueType, c.name);
    }
    // A caller already in append mode keeps it, and the rebuild happens when that caller leaves
    // the mode.
    if (!wasAppend) SCR_SetRegistryAppendMode(false);
}

int32_t SCR_ValueTypeOperandWords(uint32_t typeNumber) {
    const TypeRow* r = FindType(typeNumber);
    if (!r) return -2;
    // Type 23 answers -1 here. Below, type 22 answers 3 and type 1 answers 0, as its class has no
    // operand; type 50 has already answered -2.
    if (r->cls == kString) return -1;
    return static_cast<int32_t>(kClasses[r->cls].operandWords);
}

uint32_t SCR_ValueTypeSize(uint32_t typeNumber) {
    const TypeRow* r = FindType(typeNumber);
    // The void class has size 0 in the table, yet its types answer 4 here, like unknown numbers.
    if (!r || r->cls == kVoid) return 4;
    return kClasses[r->cls].size;
}

uint32_t SCR_InitSystem() {
    SCR_AllocStackBuffers();
    g_registry.Init(sizeof(SCR_FunctionEntry), kRegistryGrowth, false);
    SCR_RegisterValueTypes();
    SCR_RegisterFusedInstructions();
    std::memset(SCR_VM, 0, sizeof(SCR_VMState));
    SCR_ScriptLibsInit();
    g_up = true;
    return 1;
}

void SCR_ShutdownSystem() {
    SCR_ScriptLibsShutdown();
    SCR_FreeAllDynArrayStorage();
    g_registry.Free();
    // Swapping with an empty vector gives the memory back, which clear() need not do. SCR_Dispatch
    // would dangle afterwards, so it is nulled next.
    std::vector<SCR_EvalFn>().swap(g_dispatch);
    SCR_Dispatch = nullptr;
    SCR_DispatchCount = 0;
    SCR_FreeStackBuffers();
    g_up = false;
}

bool SCR_IsSystemUp() { return g_up; }

uint32_t SCR_FindFunctionIndex(uint32_t id) {
    const int32_t i = SCR_FindFunctionIndexExact(id);
    // An unknown id looks the same as a hit at position 0; SCR_FindFunctionIndexExact tells them
    // apart.
    return i < 0 ? 0 : static_cast<uint32_t>(i);
}

int32_t SCR_FindFunctionIndexExact(uint32_t id) {
    int32_t index = -1;
    if (!g_registry.Find(id, &index)) return -1;
    return index;
}

uint32_t SCR_RegistryCount() { return g_registry.Count(); }

const SCR_FunctionEntry* SCR_EntryAt(uint32_t position) {
    if (position >= g_registry.Count()) return nullptr;
    return static_cast<const SCR_FunctionEntry*>(g_registry.GetPayload(position));
}
