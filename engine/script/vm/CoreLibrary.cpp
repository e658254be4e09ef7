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
#include "script/vm/AIDll.h"
#include "script/vm/ComLinks.h"
#include "script/vm/Component.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/MathLib.h"
#include "script/vm/MessageReceiver.h"
#include "script/vm/Photo.h"
#include "script/vm/Registry.h"
#include "script/lib/Tasks.h"
#include "script/lib/CameraLib.h"
#include "script/lib/PathGraphLib.h"
#include "script/vm/Trigger.h"
#include "script/lib/MathLibs.h"
#include "script/lib/NativeAdapter.h"
#include "script/lib/ScriptFlags.h"
#include "script/lib/Stubs.h"
#include "script/vm/TriggerRun.h"
#include "script/lib/DataSetLib.h"
#include "script/lib/StringLib.h"
#include "script/lib/ObjectLib.h"
#include "script/lib/ControlLib.h"
#include "script/lib/Adapters.h"
#include "script/lib/BlackboardLib.h"
#include "script/lib/CoreParts.h"
#include "script/lib/ScreenStringLib.h"
#include "world/Object.h"

uintptr_t SCR_KW_InProcStack(uint32_t* ip);

using mth::Matrix4;
using mth::Vector3;
using scr::Full;
using scr::Next;
using scr::Under;

SCR_Stock* BB_CurrentMessage = nullptr;

// ---- constant natives ----
void SCR_NativeNothing() {}
// The argument-free constants fit the table's native column, whose entries are plain function
// addresses.
int32_t SCR_NativeZero() { return 0; }
int32_t SCR_NativeOne() { return 1; }
int32_t SCR_NativeMinusOne() { return -1; }
// Picks out the last argument and ignores the other two, so a call with 7, 8, 9 gives 9.
int32_t SCR_NativeThird(int32_t, int32_t, int32_t third) { return third; }

// Reads the object chosen for one call and sets the choice back to the kept object, so a second
// call without a new choice gives the kept object. A word with its lowest bit set is not returned
// as an address: 0x1001, for example, also yields the kept object.
OBJ* SCR_TakeCurrentObject() {
    SCR_VMState* vm = SCR_VM;
    uintptr_t word = vm->currentObject;
    vm->currentObject = vm->keptObject;
    if (word & 1) word = vm->keptObject;
    return reinterpret_cast<OBJ*>(word);
}

// A null component or an index out of range gives a default vector instead of an error, so callers
// need no check of their own before pushing the result.
mth::Vector3 SCR_GlobalVectorGet(SCR_Component* c, int32_t index) {
    if (c == nullptr || index < 0 || index >= int32_t(SCR_GlobalVectorCount)) return {};
    return c->vectorParams[index];
}

// Writes nothing and returns false when the component or vector is null or the index is out of
// range. The count is cast to int32_t so that the comparison stays signed.
bool SCR_GlobalVectorSet(SCR_Component* c, int32_t index, const mth::Vector3* v) {
    if (c == nullptr || v == nullptr || index < 0 || index >= int32_t(SCR_GlobalVectorCount)) return false;
    c->vectorParams[index] = *v;
    return true;
}

namespace {

// A function pointer does not convert to void* implicitly, so table rows need this explicit cast.
template <typename T>
void* Native(T* f) {
    return reinterpret_cast<void*>(f);
}

// ---- stack helpers: values may lie unaligned in the byte buffer ----
using scrlib::Pop;
using scrlib::Push;
// The storage of a value the script holds (a reference argument).
uint8_t* PopStorage(uint32_t size) { return SCR_PopValue(size); }
// Null can mean an empty stack or a reference that decodes to null; a caller that must tell them
// apart has to pop the word itself.
template <typename T>
T* PopPointer() {
    uint32_t word = 0;
    return SCR_PopWord(word) ? PTR32_Decode<T>(word) : nullptr;
}
// Null means only that the stack ran out. A null reference becomes an empty text, so callers can
// treat a null result as underflow.
const char* PopText() {
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return nullptr;
    const char* text = PTR32_Decode<const char>(word);
    return text != nullptr ? text : "";
}
// The type key is checked before the downcast, because the target may be a component of another
// engine type. Callers get null in that case and must pass it only to functions that accept it.
SCR_Component* CurrentScript() {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}
uintptr_t Done(uint32_t* ip) { return Next(ip, 1); }

// ---- functions of libraries not built yet ----
uintptr_t EvalUnbuilt(uint32_t* ip) {
    // Kept across calls and keyed by the instruction word, so a script that hits the same function
    // every frame logs it once.
    static std::set<uint32_t> logged;
    const SCR_FunctionEntry* e = SCR_EntryAt(*ip);
    if (logged.insert(*ip).second)
        std::fprintf(stderr, "[Script] %s is not available in this build: the instance stops for the frame\n",
                     e != nullptr && e->name != nullptr ? e->name : "a library function");
    // Nothing has been popped at this point, so the stack is left just as the caller built it.
    return SCR_StatusEndInstance;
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
// ---- script control ----
uintptr_t EvalCallAINativeOperation(uint32_t* ip) {
    // Arguments come off in reverse order of pushing: the stock was pushed last, the name before
    // it.
    SCR_Stock* stock = reinterpret_cast<SCR_Stock*>(PopStorage(SCR_SizeStock));
    const char* name = PopText();
    if (stock == nullptr || name == nullptr) return Under(ip);
    // The object is taken only after both arguments are known to be there, so an underflow leaves
    // the choice untouched.
    OBJ* object = SCR_TakeCurrentObject();
    return SCR_PushInt(SCR_CallAINativeOperation(object, name, stock)) ? Done(ip) : Full(ip);
}
uintptr_t EvalCBCall(uint32_t* ip) {
    uint8_t* stock = PopStorage(SCR_SizeStock);
    int32_t key;
    // The object word is probed before it is popped, because a null from the pop is an ordinary
    // case below: nobody is notified and the script goes on.
    if (stock == nullptr || !SCR_PopInt(key) || SCR_TopValue(4) == nullptr) return Under(ip);
    MDF* m = static_cast<MDF*>(SCR_PopObjectRef());
    if (m != nullptr) MDF_NotifyListeners(m, uint32_t(key), PTR32_Encode(stock, "listener stock"));
    return Done(ip);
}
uintptr_t EvalGlobalVectorGet(uint32_t* ip) {
    int32_t i;
    if (!SCR_PopInt(i)) return Under(ip);
    // A bad index only warns. With index 5 a default vector is still pushed, since the script
    // expects a result on the stack.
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
uintptr_t EvalTriggerGetStock(uint32_t* ip) {
    SCR_Trigger t;
    if (!Pop(t)) return Under(ip);
    return Push(t.stock) ? Done(ip) : Full(ip);
}
uintptr_t EvalIsValidTrigger(uint32_t* ip) {
    SCR_Trigger t;
    if (!Pop(t)) return Under(ip);
    // The check takes the signal at the head of the trigger, the same check a bare signal gets
    // below.
    return SCR_PushInt(SCR_IsValidTrigger(&t.head) ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalIsValidSignal(uint32_t* ip) {
    SCR_Signal s;
    if (!Pop(s)) return Under(ip);
    return SCR_PushInt(SCR_IsValidTrigger(&s) ? 1 : 0) ? Done(ip) : Full(ip);
}
uintptr_t EvalObjMe(uint32_t* ip) {
    // Pushes the kept object rather than the current one, so an object chosen for a single call
    // does not change the answer.
    return SCR_PushWord(uint32_t(SCR_VM->keptObject)) ? Done(ip) : Full(ip);
}
uintptr_t EvalMdfMe(uint32_t* ip) {
    return SCR_PushWord(uint32_t(SCR_VM->keptComponent)) ? Done(ip) : Full(ip);
}
uintptr_t EvalReturnOne(uint32_t* ip) { return SCR_PushInt(1) ? Done(ip) : Full(ip); }
uintptr_t EvalReturnMinusOne(uint32_t* ip) { return SCR_PushInt(-1) ? Done(ip) : Full(ip); }
uintptr_t EvalConfigGetVector(uint32_t* ip) {
    Vector3 ignored;
    // The vector and both texts are popped though unused, to keep the stack balanced; the result
    // is a default vector, not the one passed in.
    if (!Pop(ignored) || PopText() == nullptr || PopText() == nullptr) return Under(ip);
    return Push(Vector3()) ? Done(ip) : Full(ip);
}
uintptr_t EvalConfigGetDefault(uint32_t* ip) {
    uint32_t value;
    // Here the value passed on top of the two texts is the result, handed back as a raw word
    // whatever its type.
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
    // The link id is an in-out argument. It is copied to an aligned local for the call and then
    // written back to the same storage, so changes reach the script.
    std::memcpy(&value, id, sizeof value);
    SCR_ComEmitter(CurrentScript(), &value, channel, uint32_t(parameter));
    std::memcpy(id, &value, sizeof value);
    return Done(ip);
}
// Both receiver forms share this body. The preferred form has one more argument, the emitter,
// which lies deepest on the stack and so is popped last.
uintptr_t ComReceive(uint32_t* ip, bool preferred) {
    int32_t channel, maxLinks, parameter;
    float hold;
    if (!SCR_PopInt(parameter) || !SCR_PopFloat(hold) || !SCR_PopInt(maxLinks) || !SCR_PopInt(channel))
        return Under(ip);
    uint8_t* id = PopStorage(sizeof(SCR_ComLinkId));
    if (id == nullptr || (preferred && SCR_TopValue(4) == nullptr)) return Under(ip);
    MDF* emitter = preferred ? static_cast<MDF*>(SCR_PopObjectRef()) : nullptr;
    SCR_ComLinkId value;
    std::memcpy(&value, id, sizeof value);
    SCR_ComReceiverTo(CurrentScript(), emitter, &value, channel, maxLinks, hold, uint32_t(parameter));
    std::memcpy(id, &value, sizeof value);
    return Done(ip);
}
uintptr_t EvalComReceiver(uint32_t* ip) { return ComReceive(ip, false); }
uintptr_t EvalComReceiverTo(uint32_t* ip) { return ComReceive(ip, true); }

// ---- tasks ----
uintptr_t EvalTaskAdd(uint32_t* ip) {
    int32_t flags;
    float period;
    SCR_Stock stock;
    SCR_Signal signal;
    int32_t key;
    uint32_t relatedWord = 0, parentWord = 0;
    // The order matters: the script pushes parent, related, key, signal, stock, period, flags, and
    // the pops run backwards, stopping at the first that fails.
    if (!SCR_PopInt(flags) || !SCR_PopFloat(period) || !Pop(stock) || !Pop(signal) || !SCR_PopInt(key) ||
        !SCR_PopWord(relatedWord) || !SCR_PopWord(parentWord))
        return Under(ip);
    SCR_Task* related = SCR_TaskFromWord(relatedWord);
    SCR_Task* parent = SCR_TaskFromWord(parentWord);
    SCR_Component* owner = CurrentScript();
    // The signal and stock are locals of this call, so their addresses are valid only until it
    // returns.
    SCR_Task* task = SCR_TaskAdd(owner, parent, related, key, &signal, &stock, period, uint32_t(flags));
    if (!SCR_PushWord(PTR32_Encode(task, "script task"))) return Full(ip);
    SCR_TaskListCheck(owner);
    return Done(ip);
}

// ---- blackboard messages ----
uintptr_t EvalBBGetCurrentMessageData(uint32_t* ip) {
    // Pushes a copy, or an empty stock when there is no current message, so the script gets a
    // value either way.
    return Push(BB_CurrentMessage != nullptr ? *BB_CurrentMessage : SCR_Stock{}) ? Done(ip) : Full(ip);
}

// The index is a keyword index, turned into the registered id by SCR_KeywordId. Table rows fill
// these members by position, so the order here must match them.
struct LibraryFunction {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    void* native;
};

const LibraryFunction kFunctions[] = {
#include "script/vm/CoreLibraryTable.inc"
};

// The structure-field ids: runs of indices.
constexpr uint32_t kFieldRuns[][2] = {{4050, 4064}, {4070, 4079}, {4100, 4106}, {4110, 4112}, {4114, 4124}};

}  // namespace

uint32_t SCR_CoreLibraryFunctionCount() { return uint32_t(sizeof kFunctions / sizeof kFunctions[0]); }

// Finds the first such row in table order, which need not be the lowest index; 0 stands for none.
uint32_t SCR_FirstUnbuiltCoreFunction() {
    for (const LibraryFunction& f : kFunctions)
        if (f.eval == &EvalUnbuilt) return f.index;
    return 0;
}

void SCR_RegisterCoreLibrary() {
    if (!SCR_IsSystemUp()) return;  // no registry to enter them in
    SCR_RegisterKeywords();
    // Both ends of a run are included: 4110 to 4112 gives three fields and 4113 is skipped. The
    // five runs make 46 entries, all sharing one callback and no native.
    for (const auto& run : kFieldRuns)
        for (uint32_t i = run[0]; i <= run[1]; ++i)
            SCR_RegisterFunction(SCR_KeywordId(i), &SCR_eval_KEYWORD_field, nullptr, 0, SCR_KindField,
                                 "SCR_eval_KEYWORD_field");
    for (const LibraryFunction& f : kFunctions)
        SCR_RegisterFunction(SCR_KeywordId(f.index), f.eval, f.native, 0, SCR_KindFunction, f.name);
}
