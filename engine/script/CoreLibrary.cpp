// The core library's registration: the instruction set, the structure
// fields and the 459 library functions with their ids, evaluation callbacks
// and natives. Functions whose behaviour belongs to libraries not built yet
// end the instance's work for the frame (logged once each): their stack
// effects are unknown, and a guess would corrupt the caller's stack.

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/Ptr32.h"
#include "core/math/Curve.h"
#include "materials/PhotoStore.h"
#include "script/AIDll.h"
#include "script/ComLinks.h"
#include "script/Component.h"
#include "script/CoreLibrary.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/MathLib.h"
#include "script/MessageReceiver.h"
#include "script/Photo.h"
#include "script/Registry.h"
#include "script/Tasks.h"
#include "script/Trigger.h"
#include "script/TriggerRun.h"
#include "script/lib/Adapters.h"
#include "script/lib/BlackboardLib.h"
#include "script/lib/CoreParts.h"
#include "script/lib/ScreenStringLib.h"
#include "script/lib/Stubs.h"
#include "world/Object.h"

// EvalCallSignal calls this directly with a null instruction pointer.
uintptr_t SCR_KW_InProcStack(uint32_t* ip);

using mth::Matrix4;
using mth::Vector3;
using scr::Full;
using scr::Next;
using scr::Under;

// While this is null, EvalBBGetCurrentMessageData pushes a value-initialised stock.
SCR_Stock* BB_CurrentMessage = nullptr;

// ---- constant natives ----
void SCR_NativeNothing() {}
int32_t SCR_NativeZero() { return 0; }
int32_t SCR_NativeOne() { return 1; }
int32_t SCR_NativeMinusOne() { return -1; }
int32_t SCR_NativeThird(int32_t, int32_t, int32_t third) { return third; }

int32_t SCR_CallAINativeOperation(OBJ* object, const char*, SCR_Stock*) {
    // The method call goes through the reflection service's class
    // registrator, which this build does not publish.
    if (object == nullptr || OBJ_GetNthComponent(object, SCR_NativeObjectType, 0) == nullptr) return -1;
    return -1;
}

// Reading the current object also resets it to the kept one, so an object chosen for one call does
// not carry over to the next. A word with its lowest bit set is not used as an object pointer; the
// kept object is returned in its place.
OBJ* SCR_TakeCurrentObject() {
    SCR_VMState* vm = SCR_VM;
    uintptr_t word = vm->currentObject;
    vm->currentObject = vm->keptObject;
    if (word & 1) word = vm->keptObject;
    return reinterpret_cast<OBJ*>(word);
}

mth::Vector3 SCR_GlobalVectorGet(SCR_Component* c, int32_t index) {
    // The count is cast to signed so that a negative index is compared as negative; valid indices
    // run from 0 to the count minus 1.
    if (c == nullptr || index < 0 || index >= int32_t(SCR_GlobalVectorCount)) return {};
    return c->vectorParams[index];
}

// Returns false, with nothing written, for a null component or vector as well as for an index out
// of range.
bool SCR_GlobalVectorSet(SCR_Component* c, int32_t index, const mth::Vector3* v) {
    if (c == nullptr || v == nullptr || index < 0 || index >= int32_t(SCR_GlobalVectorCount)) return false;
    c->vectorParams[index] = *v;
    return true;
}

namespace {

// Erases the signature so that natives of different types fit one table column. Whoever calls
// through the pointer must cast it back to the exact function type.
template <typename T>
void* Native(T* f) {
    return reinterpret_cast<void*>(f);
}

// ---- stack helpers: values may lie unaligned in the byte buffer ----
template <typename T>
bool Pop(T& out) {
    // Null means the pop failed: out stays unwritten and the caller answers with Under(ip). T is
    // copied byte by byte, so it must be trivially copyable and have the size the script pushed.
    // Once copied, the value no longer depends on the stack's bytes.
    uint8_t* p = SCR_PopValue(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}
// The storage of a value the script holds (a reference argument).
uint8_t* PopStorage(uint32_t size) { return SCR_PopValue(size); }
// Writes the raw bytes of T, so the type deduced from the argument decides how much the script
// receives. False means there was no room, which callers report with Full(ip).
template <typename T>
bool Push(const T& value) {
    uint8_t* p = SCR_PushResult(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
}
// Pointers travel on the stack as 32-bit words. A failed pop shows only as null, so callers have
// to accept null as an ordinary value.
template <typename T>
T* PopPointer() {
    uint32_t word = 0;
    return SCR_PopWord(word) ? PTR32_Decode<T>(word) : nullptr;
}
// Null is kept for a failed pop; a null text becomes an empty one. Callers can therefore test for
// null to detect a short stack.
const char* PopText() {
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return nullptr;
    const char* text = PTR32_Decode<const char>(word);
    return text != nullptr ? text : "";
}
// The type key is checked before the downcast, so a target of another component type gives null,
// just as a missing target does.
SCR_Component* CurrentScript() {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}
// The usual success result, one step past the current instruction; Under and Full are the answers
// to a failed pop and a failed push.
uintptr_t Done(uint32_t* ip) { return Next(ip, 1); }

// ---- functions of libraries not built yet ----
uintptr_t EvalUnbuilt(uint32_t* ip) {
    // Keyed by the instruction word and kept for the whole run, so a function that many instances
    // call each frame still prints a single line.
    static std::set<uint32_t> logged;
    const SCR_FunctionEntry* e = SCR_EntryAt(*ip);
    if (logged.insert(*ip).second)
        std::fprintf(stderr, "[Script] %s is not available in this build: the instance stops for the frame\n",
                     e != nullptr && e->name != nullptr ? e->name : "a library function");
    return SCR_StatusEndInstance;
}

// ---- mathematics ----
uintptr_t EvalIntMin(uint32_t* ip) {
    int32_t a, b;
    // Arguments come off in reverse order, the last one first. The functions below rely on the
    // same order, and on || evaluating left to right and stopping at the first failed pop.
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    return SCR_PushInt(MTH_IntMin(a, b)) ? Done(ip) : Full(ip);
}
uintptr_t EvalIntMax(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    return SCR_PushInt(MTH_IntMax(a, b)) ? Done(ip) : Full(ip);
}
uintptr_t EvalCurvePointGet(uint32_t* ip) {
    int32_t i;
    if (!SCR_PopInt(i)) return Under(ip);
    const mth::Curve* curve = PopPointer<const mth::Curve>();
    return Push(MTH_FloatCurvePointGet(curve, i)) ? Done(ip) : Full(ip);
}
uintptr_t EvalM44SetIdentity(uint32_t* ip) {
    // The pointer leads to the matrix the script holds, so the identity is written into it
    // directly and nothing is pushed.
    uint8_t* m = PopStorage(SCR_SizeMatrix44);
    if (m == nullptr) return Under(ip);
    const Matrix4 identity = Matrix4::Identity();
    std::memcpy(m, &identity, sizeof identity);
    return Done(ip);
}
// Shared by the four getters below: row 0 is horizon, 1 sight, 2 banking and 3 position. The
// setters must use the same numbers.
uintptr_t MatrixRowGet(uint32_t* ip, int row) {
    Matrix4 m;
    if (!Pop(m)) return Under(ip);
    return Push(m.Row(row)) ? Done(ip) : Full(ip);
}
uintptr_t EvalM44PositionGet(uint32_t* ip) { return MatrixRowGet(ip, 3); }
uintptr_t EvalM44HorizonGet(uint32_t* ip) { return MatrixRowGet(ip, 0); }
uintptr_t EvalM44SightGet(uint32_t* ip) { return MatrixRowGet(ip, 1); }
uintptr_t EvalM44BankingGet(uint32_t* ip) { return MatrixRowGet(ip, 2); }
// The vector lies above the matrix reference and is popped first. The matrix is copied to an
// aligned local, one row is replaced and the whole is copied back, so the other three rows keep
// their values.
uintptr_t MatrixRowSet(uint32_t* ip, int row) {
    Vector3 v;
    if (!Pop(v)) return Under(ip);
    uint8_t* storage = PopStorage(SCR_SizeMatrix44);
    if (storage == nullptr) return Under(ip);
    Matrix4 m;
    std::memcpy(&m, storage, sizeof m);
    m.SetRow(row, v);
    std::memcpy(storage, &m, sizeof m);
    return Done(ip);
}
uintptr_t EvalM44PositionSet(uint32_t* ip) { return MatrixRowSet(ip, 3); }
uintptr_t EvalM44HorizonSet(uint32_t* ip) { return MatrixRowSet(ip, 0); }
uintptr_t EvalM44SightSet(uint32_t* ip) { return MatrixRowSet(ip, 1); }
uintptr_t EvalM44BankingSet(uint32_t* ip) { return MatrixRowSet(ip, 2); }
uintptr_t EvalM44EulerAnglesGet(uint32_t* ip) {
    Matrix4 m;
    if (!Pop(m)) return Under(ip);
    return Push(MTH_M44EulerAnglesGet(&m)) ? Done(ip) : Full(ip);
}
uintptr_t EvalM44Blend(uint32_t* ip) {
    float t;
    Matrix4 a, b;
    if (!SCR_PopFloat(t) || !Pop(b) || !Pop(a)) return Under(ip);
    return Push(MTH_M44Blend(&a, &b, t)) ? Done(ip) : Full(ip);
}
uintptr_t EvalM44TransformVector(uint32_t* ip) {
    Vector3 v;
    Matrix4 m;
    if (!Pop(v) || !Pop(m)) return Under(ip);
    return Push(MTH_M44TransformVector(&m, &v)) ? Done(ip) : Full(ip);
}
uintptr_t EvalM44TransformVertex(uint32_t* ip) {
    Vector3 v;
    Matrix4 m;
    if (!Pop(v) || !Pop(m)) return Under(ip);
    return Push(MTH_M44TransformVertex(&m, &v)) ? Done(ip) : Full(ip);
}
uintptr_t EvalAvgVecInit(uint32_t* ip) {
    Vector3 v;
    if (!Pop(v)) return Under(ip);
    uint8_t* storage = PopStorage(sizeof(MTH_AverageRecord));
    if (storage == nullptr) return Under(ip);
    MTH_AverageRecord r;
    // Loaded before the initialisation, so any field that MTH_AvgVecInit leaves alone keeps its
    // old value when the record is copied back.
    std::memcpy(&r, storage, sizeof r);
    MTH_AvgVecInit(&r, &v);
    std::memcpy(storage, &r, sizeof r);
    return Done(ip);
}
uintptr_t EvalAvgVecUpdate(uint32_t* ip) {
    float w, dt;
    Vector3 v;
    if (!SCR_PopFloat(w) || !Pop(v) || !SCR_PopFloat(dt)) return Under(ip);
    uint8_t* storage = PopStorage(sizeof(MTH_AverageRecord));
    if (storage == nullptr) return Under(ip);
    MTH_AverageRecord r;
    std::memcpy(&r, storage, sizeof r);
    const Vector3 out = MTH_AvgVecUpdate(&r, dt, &v, w);
    // The record is stored before the result is pushed, so the average has advanced even when the
    // push finds the stack full.
    std::memcpy(storage, &r, sizeof r);
    return Push(out) ? Done(ip) : Full(ip);
}

// ---- photos ----
uintptr_t EvalPhotoTake(uint32_t* ip) {
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    PHOTO_Take(id);
    return Done(ip);
}
uintptr_t EvalPhotoViewpointSet(uint32_t* ip) {
    PHOTO_ViewpointSet(SCR_PopObjectRef());
    return Done(ip);
}
uintptr_t EvalPhotoViewpointReset(uint32_t* ip) {
    PHOTO_ViewpointReset(SCR_PopObjectRef());
    return Done(ip);
}
uintptr_t EvalPhotoTextureMosaicSet(uint32_t* ip) {
    int32_t enable, columns, rows;
    if (!SCR_PopInt(rows) || !SCR_PopInt(columns) || !SCR_PopInt(enable)) return Under(ip);
    // The texture lies below the three ints, so it can be popped only once they are off the stack.
    PHOTO_TextureMosaicSet(PopPointer<PhotoTexture>(), enable, columns, rows);
    return Done(ip);
}

// ---- script control ----
uintptr_t EvalCallAINativeOperation(uint32_t* ip) {
    SCR_Stock* stock = reinterpret_cast<SCR_Stock*>(PopStorage(SCR_SizeStock));
    const char* name = PopText();
    if (stock == nullptr || name == nullptr) return Under(ip);
    // Taken only after the pops succeeded, because taking it resets the current object; a short
    // stack leaves that object in place.
    OBJ* object = SCR_TakeCurrentObject();
    return SCR_PushInt(SCR_CallAINativeOperation(object, name, stock)) ? Done(ip) : Full(ip);
}
uintptr_t EvalCBCall(uint32_t* ip) {
    uint8_t* stock = PopStorage(SCR_SizeStock);
    int32_t key;
    if (stock == nullptr || !SCR_PopInt(key)) return Under(ip);
    MDF* m = static_cast<MDF*>(SCR_PopObjectRef());
    // Listeners receive the address of the stock and not a copy, so whatever they write there
    // stays in the script's stock. A null component is passed over and the script goes on.
    if (m != nullptr) MDF_NotifyListeners(m, uint32_t(key), PTR32_Encode(stock, "listener stock"));
    return Done(ip);
}
uintptr_t EvalGlobalVectorGet(uint32_t* ip) {
    int32_t i;
    if (!SCR_PopInt(i)) return Under(ip);
    // Only a warning: index 4, for example, is reported here, then SCR_GlobalVectorGet returns a
    // default vector, which is still pushed. The script gets its result slot either way.
    if (i < 0 || i >= int32_t(SCR_GlobalVectorCount)) scr::Warn(ip, "global vector index outside 0..3");
    return Push(SCR_GlobalVectorGet(CurrentScript(), i)) ? Done(ip) : Full(ip);
}
uintptr_t EvalGlobalVectorSet(uint32_t* ip) {
    Vector3 v;
    int32_t i;
    if (!Pop(v) || !SCR_PopInt(i)) return Under(ip);
    if (!SCR_GlobalVectorSet(CurrentScript(), i, &v)) scr::Warn(ip, "global vector index outside 0..3");
    return Done(ip);
}
uintptr_t EvalCallSignal(uint32_t* ip) {
    uint8_t* stock = PopStorage(SCR_SizeStock);
    SCR_Signal signal;
    if (stock == nullptr || !Pop(signal)) return Under(ip);
    // Runs before the stock reference is pushed, so the reference lands on top of whatever this
    // call sets up. If it ends the instance, nothing more is pushed and the signal does not run.
    if (SCR_KW_InProcStack(nullptr) == SCR_StatusEndInstance) return SCR_StatusEndInstance;
    if (!SCR_PushRef(stock, SCR_SizeStock)) return Full(ip);
    // The trigger run decides where execution continues, so its result is returned in place of
    // Done(ip).
    return SCR_TriggerRun(&signal, reinterpret_cast<SCR_Stock*>(stock), ip);
}
uintptr_t EvalTriggerGetStock(uint32_t* ip) {
    SCR_Trigger t;
    if (!Pop(t)) return Under(ip);
    return Push(t.stock) ? Done(ip) : Full(ip);
}
uintptr_t EvalIsValidTrigger(uint32_t* ip) {
    SCR_Trigger t;
    if (!Pop(t)) return Under(ip);
    // The check works on the signal at the head of the trigger, which is why EvalIsValidSignal can
    // use it for a bare signal.
    return SCR_PushInt(SCR_IsValidTrigger(&t.head) ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalIsValidSignal(uint32_t* ip) {
    SCR_Signal s;
    if (!Pop(s)) return Under(ip);
    return SCR_PushInt(SCR_IsValidTrigger(&s) ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalCallTrigger(uint32_t* ip) {
    SCR_Trigger* t = reinterpret_cast<SCR_Trigger*>(PopStorage(SCR_SizeTrigger));
    if (t == nullptr) return Under(ip);
    // The call works on a copy, so changes made to the stock during it do not reach the trigger
    // the script holds. The copy is also properly aligned for member access.
    SCR_Trigger copy;
    std::memcpy(&copy, t, sizeof copy);
    const int32_t result = SCR_TriggerCallWithStock(&copy, &copy.stock, false);
    return SCR_PushInt(result) ? Done(ip) : Full(ip);
}
uintptr_t EvalCBDllCall(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    SCR_Component* c = CurrentScript();
    return SCR_PushInt(SCR_AIDll_CallInstance(c != nullptr ? c->binding : nullptr, a, b)) ? Done(ip) : Full(ip);
}
uintptr_t EvalObjMe(uint32_t* ip) {
    return SCR_PushWord(uint32_t(SCR_VM->keptObject)) ? Done(ip) : Full(ip);
}
uintptr_t EvalMdfMe(uint32_t* ip) {
    return SCR_PushWord(uint32_t(SCR_VM->keptComponent)) ? Done(ip) : Full(ip);
}
// Neither this nor EvalReturnMinusOne pops anything, so an entry that takes stack arguments would
// leave them behind.
uintptr_t EvalReturnOne(uint32_t* ip) { return SCR_PushInt(1) ? Done(ip) : Full(ip); }
uintptr_t EvalReturnMinusOne(uint32_t* ip) { return SCR_PushInt(-1) ? Done(ip) : Full(ip); }
uintptr_t EvalDataSetVectorGet(uint32_t* ip) {
    // Data sets belong to a library not built yet: no vector is found.
    uint32_t reference, index;
    // The arguments are popped although unused, because the caller's stack must end up holding
    // only the result.
    if (!SCR_PopWord(reference) || !SCR_PopWord(index) || PopText() == nullptr || PopStorage(64) == nullptr)
        return Under(ip);
    return Push(Vector3()) ? Done(ip) : Full(ip);
}
uintptr_t EvalMdfSetValuesFrom(uint32_t* ip) {
    MDF* source = static_cast<MDF*>(SCR_PopObjectRef());
    SCR_Component* target = CurrentScript();
    // With either side missing nothing is copied and the script still continues.
    if (target != nullptr && source != nullptr) SCR_CopyVariables(target, source);
    return Done(ip);
}
uintptr_t EvalConfigGetVector(uint32_t* ip) {
    Vector3 ignored;
    if (!Pop(ignored) || PopText() == nullptr || PopText() == nullptr) return Under(ip);
    return Push(Vector3()) ? Done(ip) : Full(ip);
}
uintptr_t EvalConfigGetDefault(uint32_t* ip) {
    // Handled as a raw 32-bit word, so its type does not matter: the default the script passed
    // comes back bit for bit, and the two texts beneath it are dropped.
    uint32_t value;
    if (!SCR_PopWord(value) || PopText() == nullptr || PopText() == nullptr) return Under(ip);
    return SCR_PushWord(value) ? Done(ip) : Full(ip);
}

// ---- communication links ----
uintptr_t EvalComEmitter(uint32_t* ip) {
    int32_t channel, parameter;
    if (!SCR_PopInt(parameter) || !SCR_PopInt(channel)) return Under(ip);
    uint8_t* id = PopStorage(sizeof(SCR_ComLinkId));
    if (id == nullptr) return Under(ip);
    SCR_ComLinkId value;
    // The link id goes in and out: it is read from the script's storage, handed over by address
    // and stored back below, so the script's next call passes the updated id.
    std::memcpy(&value, id, sizeof value);
    SCR_ComEmitter(CurrentScript(), &value, channel, uint32_t(parameter));
    std::memcpy(id, &value, sizeof value);
    return Done(ip);
}
uintptr_t ComReceive(uint32_t* ip, bool preferred) {
    int32_t channel, maxLinks, parameter;
    float hold;
    if (!SCR_PopInt(parameter) || !SCR_PopFloat(hold) || !SCR_PopInt(maxLinks) || !SCR_PopInt(channel))
        return Under(ip);
    uint8_t* id = PopStorage(sizeof(SCR_ComLinkId));
    if (id == nullptr) return Under(ip);
    // Only the preferred form has an emitter on the stack, beneath the link id. Popping it for the
    // plain form would take a value that belongs to the caller.
    MDF* emitter = preferred ? static_cast<MDF*>(SCR_PopObjectRef()) : nullptr;
    SCR_ComLinkId value;
    std::memcpy(&value, id, sizeof value);
    SCR_ComReceiverTo(CurrentScript(), emitter, &value, channel, maxLinks, hold, uint32_t(parameter));
    std::memcpy(id, &value, sizeof value);
    return Done(ip);
}
uintptr_t EvalComReceiver(uint32_t* ip) { return ComReceive(ip, false); }
uintptr_t EvalComReceiverTo(uint32_t* ip) { return ComReceive(ip, true); }
uintptr_t EvalComChannelDecideMax(uint32_t* ip) {
    int32_t channel, maximum;
    if (!SCR_PopInt(maximum) || !SCR_PopInt(channel)) return Under(ip);
    // Negative limits become 0 before the cast; -1 would otherwise turn into 4294967295, in effect
    // no limit.
    SCR_ComChannelDecideMax(channel, uint32_t(maximum < 0 ? 0 : maximum));
    return Done(ip);
}
uintptr_t EvalComGetLinkedMdf(uint32_t* ip) {
    SCR_ComLinkId id;
    if (!Pop(id)) return Under(ip);
    return SCR_PushWord(PTR32_Encode(SCR_ComLinkedOwner(id), "linked component")) ? Done(ip) : Full(ip);
}

// ---- tasks ----
uintptr_t EvalTaskAdd(uint32_t* ip) {
    int32_t flags;
    float period;
    SCR_Stock stock;
    SCR_Signal signal;
    int32_t key;
    if (!SCR_PopInt(flags) || !SCR_PopFloat(period) || !Pop(stock) || !Pop(signal) || !SCR_PopInt(key))
        return Under(ip);
    // The related task lies above the parent, so it is popped first although SCR_TaskAdd takes the
    // parent first. Either may be null.
    SCR_Task* related = PopPointer<SCR_Task>();
    SCR_Task* parent = PopPointer<SCR_Task>();
    SCR_Component* owner = CurrentScript();
    SCR_Task* task = SCR_TaskAdd(owner, parent, related, key, &signal, &stock, period, uint32_t(flags));
    if (!SCR_PushWord(PTR32_Encode(task, "script task"))) return Full(ip);
    // Comes after the push, so the new task's handle is already on the script's stack when the
    // list is checked.
    SCR_TaskListCheck(owner);
    return Done(ip);
}
uintptr_t EvalTaskComLinkGet(uint32_t* ip) {
    SCR_Task* t = PopPointer<SCR_Task>();
    // A null task yields a value-initialised link id, so the script gets a result of the same size
    // either way.
    return Push(t != nullptr ? t->link : SCR_ComLinkId{}) ? Done(ip) : Full(ip);
}
uintptr_t EvalTaskStockGet(uint32_t* ip) {
    SCR_Task* t = PopPointer<SCR_Task>();
    return Push(t != nullptr ? t->stock : SCR_Stock{}) ? Done(ip) : Full(ip);
}
uintptr_t EvalTaskAddErrorGet(uint32_t* ip) {
    // Describes the latest add, so a script has to read the code, and the task from the function
    // below, before another task is added.
    return SCR_PushInt(SCR_TaskLastAddResult().code) ? Done(ip) : Full(ip);
}
uintptr_t EvalTaskAddErrorTaskGet(uint32_t* ip) {
    return SCR_PushWord(PTR32_Encode(SCR_TaskLastAddResult().task, "script task")) ? Done(ip) : Full(ip);
}
uintptr_t EvalTaskNbGet(uint32_t* ip) {
    SCR_Component* c = CurrentScript();
    return SCR_PushInt(c != nullptr ? int32_t(c->taskCount) : 0) ? Done(ip) : Full(ip);
}

// ---- blackboard messages ----
uintptr_t EvalBBGetCurrentMessageData(uint32_t* ip) {
    return Push(BB_CurrentMessage != nullptr ? *BB_CurrentMessage : SCR_Stock{}) ? Done(ip) : Full(ip);
}

// One row of the library table. The index is not the function's id: SCR_KeywordId turns it into
// one at registration.
struct LibraryFunction {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    void* native;
};

// The included rows fill the members by position, so reordering LibraryFunction means changing the
// table with it.
const LibraryFunction kFunctions[] = {
#include "script/CoreLibraryTable.inc"
};

// The structure-field ids: runs of indices.
constexpr uint32_t kFieldRuns[][2] = {{4050, 4064}, {4070, 4079}, {4100, 4106}, {4110, 4112}, {4114, 4124}};

}  // namespace

// Computed from the table itself, so it follows when rows are added or removed.
uint32_t SCR_CoreLibraryFunctionCount() { return uint32_t(sizeof kFunctions / sizeof kFunctions[0]); }

void SCR_RegisterCoreLibrary() {
    if (!SCR_IsSystemUp()) return;  // no registry to enter them in
    SCR_RegisterKeywords();
    // Both ends of a run are included: {4110, 4112} registers three fields and 4113 is left out.
    // The five runs give 15 + 10 + 7 + 3 + 11 = 46 fields, all served by the same callback and
    // without a native.
    for (const auto& run : kFieldRuns)
        for (uint32_t i = run[0]; i <= run[1]; ++i)
            SCR_RegisterFunction(SCR_KeywordId(i), &SCR_eval_KEYWORD_field, nullptr, 0, SCR_KindField,
                                 "SCR_eval_KEYWORD_field");
    for (const LibraryFunction& f : kFunctions)
        SCR_RegisterFunction(SCR_KeywordId(f.index), f.eval, f.native, 0, SCR_KindFunction, f.name);
}
