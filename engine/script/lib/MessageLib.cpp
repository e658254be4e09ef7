/*
 * Keeps a mailbox of fixed-size messages on a world object and offers it to scripts. Script calls
 * enter through the Eval adapters, which find the target mailbox, pop the arguments from the
 * script stack, call the matching MSSG_ native and push its result. Messages wait in one of two
 * queues: reading, searching, popping and deleting work on the current queue, while the next-frame
 * queue is filled by MSSG_Push and emptied into the current one by MSSG_UpdateQueues. That update
 * runs once per call of the component's Update, and it also drops expired messages and those of
 * dying senders. MSSG_RegisterLibrary ties the adapters and natives to their script names and
 * numbers.
 */
#include "script/lib/MessageLib.h"

#include <cstring>
#include <iterator>

#include "core/Ptr32.h"
#include "kernel/Frame.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/Stubs.h"
#include "script/lib/TypeLibrary.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

using scr::Full;
using scr::Under;

constexpr uint32_t kSenderGone = OBJ_S_Dying;
constexpr uint32_t kValueTypeExtra = 0x10;

// Steps over the instruction word alone, for adapters with no data inline behind it.
uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }

// The pointer leads into the queue's own storage, so a message has to be copied out before it is
// removed. Callers that have not checked the index test the result for null.
MSSG_Message* At(GrowArray& q, uint32_t index) { return static_cast<MSSG_Message*>(q.At(index)); }

// The result may be null; the natives take that as a mailbox with nothing in it.
MSSG_Modifier* Target() { return SCR_TypeTarget<MSSG_Modifier>(MSSG_TypeKey); }

// A copy read by position: all zeros outside the queue.
MSSG_Message Copy(MSSG_Modifier* m, int32_t index) {
    // Zeroed first, so a missing mailbox and a bad position give the same empty message. A
    // negative index is covered too: -1 becomes 4294967295 as unsigned, beyond the queue's count.
    MSSG_Message out{};
    if (m != nullptr)
        if (const MSSG_Message* p = At(m->current, uint32_t(index))) out = *p;
    return out;
}

// The sender of a message without one: the script's current object, and
// the current-object word goes back to the script's own.
void FillSender(MSSG_Message& message) {
    // A sender already set by the script is kept. Without a running script machine the sender
    // stays 0.
    if (message.sender != 0 || SCR_VM == nullptr) return;
    message.sender = PTR32_Encode(SCR_TakeCurrentObject(), "message sender");
}

void Append(GrowArray& queue, const MSSG_Message& message) {
    // A queue that cannot grow leaves the message out.
    (void)queue.Push(&message);
}

using scr::Pop;
using scr::Push;

// ---- adapters ----
uintptr_t EvalMessageLiteral(uint32_t* ip) {
    // The message lies inline behind the instruction word. It takes 156 / 4 = 39 words, so
    // execution goes on 40 words further.
    if (!SCR_PushRef(ip + 1, MSSG_MessageSize)) return Full(ip);
    return scr::Next(ip, 1 + MSSG_MessageSize / 4);
}
uintptr_t EvalGetCount(uint32_t* ip) { return SCR_PushInt(MSSG_GetCount(Target())) ? Next(ip) : Full(ip); }
uintptr_t EvalClear(uint32_t* ip) {
    MSSG_Clear(Target());
    return Next(ip);
}
uintptr_t EvalPush(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    int32_t queue = 0;
    MSSG_Message message;
    // Arguments come off the stack last one first: scripts pass the message, then the queue
    // number. The order of these pops must match the script signature.
    if (!SCR_PopInt(queue) || !Pop(message)) return Under(ip);
    MSSG_Push(m, &message, queue);
    return Next(ip);
}
uintptr_t EvalPop(uint32_t* ip) {
    MSSG_Message out;
    MSSG_Pop(Target(), &out);
    // A message is pushed even when the queue was empty, all zeros then, so the script stack keeps
    // the same depth either way.
    return Push(out) ? Next(ip) : Full(ip);
}
uintptr_t EvalPopFirst(uint32_t* ip) {
    MSSG_Message out;
    MSSG_PopFirst(Target(), &out);
    return Push(out) ? Next(ip) : Full(ip);
}
uintptr_t EvalRead(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    int32_t index = 0;
    if (!SCR_PopInt(index)) return Under(ip);
    MSSG_Message out;
    MSSG_Read(m, index, &out);
    return Push(out) ? Next(ip) : Full(ip);
}
uintptr_t EvalSearchId(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    int32_t id = 0;
    if (!SCR_PopInt(id)) return Under(ip);
    return SCR_PushInt(MSSG_SearchId(m, id)) ? Next(ip) : Full(ip);
}
uintptr_t EvalSetNull(uint32_t* ip) {
    // The value is looked at but not popped: it is zeroed in place and stays on top of the stack
    // for the script to use.
    uint8_t* p = SCR_TopValue(MSSG_MessageSize);
    if (p == nullptr) return Under(ip);
    std::memset(p, 0, MSSG_MessageSize);
    return Next(ip);
}
uintptr_t EvalDelete(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    int32_t index = 0;
    if (!SCR_PopInt(index)) return Under(ip);
    // This only reports the bad index; MSSG_Delete makes its own range check and does nothing. A
    // missing mailbox is passed over without a warning.
    if (m != nullptr && uint32_t(index) >= m->current.Count()) scr::Warn(ip, "a message index outside the queue refused");
    MSSG_Delete(m, index);
    return Next(ip);
}
uintptr_t EvalWrite(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    MSSG_Message message;
    int32_t index = 0;
    // The message is on top and the index below it, the reverse of the order in EvalPush, where
    // the number is on top.
    if (!Pop(message) || !SCR_PopInt(index)) return Under(ip);
    if (m != nullptr && uint32_t(index) >= m->current.Count()) scr::Warn(ip, "a message index outside the queue refused");
    MSSG_Write(m, index, &message);
    return Next(ip);
}
uintptr_t EvalReadTo(uint32_t* ip) {
    MSSG_Modifier* m = Target();
    // The popped value serves as the destination. A position outside the queue overwrites it with
    // zeros instead of leaving its old content.
    uint8_t* variable = SCR_PopValue(MSSG_MessageSize);
    int32_t index = 0;
    if (variable == nullptr || !SCR_PopInt(index)) return Under(ip);
    MSSG_Message out;
    MSSG_ReadTo(m, index, &out);
    std::memcpy(variable, &out, sizeof out);
    return Next(ip);
}
uintptr_t EvalNetPushStatic(uint32_t* ip) {
    int32_t player = 0, index = 0, extra = 0;
    uint32_t key = 0;
    MSSG_Message message;
    // Five arguments, taken in reverse: extra, message, index, key, player. The chain stops at the
    // first pop that fails, and nothing is sent.
    if (!SCR_PopInt(extra) || !Pop(message) || !SCR_PopInt(index) || !SCR_PopWord(key) ||
        !SCR_PopInt(player))
        return Under(ip);
    MSSG_NetPushStatic(player, key, index, &message, extra);
    return Next(ip);
}
uintptr_t EvalNetPush(uint32_t* ip) {
    int32_t player = 0, index = 0, extra = 0;
    MSSG_Message message;
    if (!SCR_PopInt(extra) || !Pop(message) || !SCR_PopInt(index) || !SCR_PopInt(player)) return Under(ip);
    // The current object is the recipient here. Taking it puts the current-object word back to the
    // script's own, so when MSSG_NetPush then fills an empty sender it gets the script's own
    // object and not the recipient.
    OBJ* object = SCR_TakeCurrentObject();
    MSSG_NetPush(object, player, index, &message, extra);
    return Next(ip);
}
uintptr_t EvalCurFrameClear(uint32_t* ip) {
    MSSG_CurFrameClear(Target());
    return Next(ip);
}

// The field readers: one index, one part of the message there (zeros for a
// position outside the queue).
template <typename F>
uintptr_t ReadField(uint32_t* ip, F push) {
    // Shared by all field readers: push receives a copy of the message and returns false when the
    // script stack is full. Because it works on a copy, reading a field leaves the queue
    // unchanged.
    MSSG_Modifier* m = Target();
    int32_t index = 0;
    if (!SCR_PopInt(index)) return Under(ip);
    return push(Copy(m, index)) ? Next(ip) : Full(ip);
}
template <int N>
uintptr_t EvalReadVec(uint32_t* ip) {
    // N counts from 0 while the script names count from 1, so MSSG_ReadVec1 reads vectors[0]. The
    // other numbered readers follow the same rule.
    return ReadField(ip, [](const MSSG_Message& m) { return Push(m.stock.vectors[N]); });
}
template <int N>
uintptr_t EvalReadFloat(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushFloat(m.stock.floats[N]); });
}
template <int N>
uintptr_t EvalReadInt(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushInt(m.stock.ints[N]); });
}
template <int N>
uintptr_t EvalReadObj(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushWord(m.stock.objects[N]); });
}
template <int N>
uintptr_t EvalReadMdf(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushWord(m.stock.components[N]); });
}
uintptr_t EvalReadSender(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushWord(m.sender); });
}
uintptr_t EvalReadId(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushInt(m.id); });
}
uintptr_t EvalReadStation(uint32_t* ip) {
    return ReadField(ip, [](const MSSG_Message& m) { return SCR_PushInt(m.stationSource); });
}

// Natives of the field readers.
template <int N>
void ReadVecNative(MSSG_Modifier* m, int32_t index, float* out) {
    // Three floats of 4 bytes; out must have room for all 12 bytes.
    std::memcpy(out, Copy(m, index).stock.vectors[N], 12);
}
template <int N>
float ReadFloatNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).stock.floats[N]; }
template <int N>
int32_t ReadIntNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).stock.ints[N]; }
template <int N>
uint32_t ReadObjNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).stock.objects[N]; }
template <int N>
uint32_t ReadMdfNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).stock.components[N]; }
uint32_t ReadSenderNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).sender; }
int32_t ReadIdNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).id; }
int32_t ReadStationNative(MSSG_Modifier* m, int32_t index) { return Copy(m, index).stationSource; }

using Row = SCR_LibraryRow;

}  // namespace

// ---- the type ----
MSSG_Modifier::MSSG_Modifier() { typeKey = MSSG_TypeKey; }
// When Unregister deletes the component it has already freed both queues, so Free runs a second
// time on them here and has to accept that.
MSSG_Modifier::~MSSG_Modifier() {
    current.Free();
    nextFrame.Free();
}

// Returns null when memory runs out, since the allocation does not throw.
MDF* MSSG_CreatePrototype() { return new (std::nothrow) MSSG_Modifier; }

void MSSG_Modifier::Unregister(bool deleteSelf) {
    // As long as wor::Release returns false the component is left untouched, messages included.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    current.Free();
    nextFrame.Free();
    // Must stay last: no member may be touched after this.
    if (deleteSelf) delete this;
}

// Messages waiting in either queue are lost on a reinitialisation.
void MSSG_Modifier::Reinit() {
    MDF_ReinitBase(this);
    current.Clear();
    nextFrame.Clear();
}

void MSSG_Modifier::RegisterScriptLibrary() { MSSG_RegisterLibrary(); }

void MSSG_Modifier::Update() { MSSG_UpdateQueues(this, ENG_FrameTime()); }

MDF* MSSG_Modifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<MSSG_Modifier>(newOwner, existing);
}

// The copy takes over the base data but none of the messages, so one message is not handled by two
// objects. The duplication flags are not used.
MDF* MSSG_Modifier::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* copy = static_cast<MSSG_Modifier*>(NewInstance(newOwner, existing));
    if (copy == nullptr) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    // Both queues are cleared explicitly because the instance may be the existing one passed in,
    // with messages of its own.
    copy->current.Clear();
    copy->nextFrame.Clear();
    return copy;
}

// Queues the read and leaves the building of the component to MSSG_Load.
void MSSG_Modifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, MSSG_Load, "MSSG_Load");
}

void* MSSG_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* m = new (std::nothrow) MSSG_Modifier;
    if (m == nullptr) return nullptr;
    // Set before the header is loaded, so the component already has its owner when
    // MDF_LoadComponentHeader receives it.
    m->owner = wor::UserData<void>(request);
    if (!MDF_LoadComponentHeader(m, request->key, reader, header, "Message component")) {
        delete m;
        return nullptr;
    }
    // Nothing is read after the header: a loaded mailbox starts with both queues empty.
    MDF_LoadClose(reader);
    return m;
}

// Ages and filters the current queue first and only then adds the next frame's messages, so a new
// arrival keeps its full lifetime until the following update.
void MSSG_UpdateQueues(MSSG_Modifier* m, float frameTime) {
    if (m == nullptr) return;
    uint32_t kept = 0;
    // Compacts the queue in place. kept never passes i, so no unread message is overwritten, and
    // the order is preserved. With A, B, C and B expired, A stays at 0, C moves to 1, and one pop
    // removes the leftover tail.
    for (uint32_t i = 0; i < m->current.Count(); ++i) {
        MSSG_Message msg = *At(m->current, i);
        bool drop = false;
        // A lifetime of 0 is never aged. A message with 0.05 seconds and frames of 0.03 is kept
        // with 0.02, then dropped at -0.01. Reaching exactly 0 must also drop it, because a stored
        // 0 would make it stay for good.
        if (msg.lifetime != 0.0f) {
            msg.lifetime -= frameTime;
            drop = msg.lifetime <= 0.0f;
        }
        // Only a sender that is an object record is read: the word comes
        // from script data.
        const OBJ* sender = PTR32_Decode<const OBJ>(msg.sender);
        if (sender != nullptr && OBJ_IsPoolObject(sender) && (sender->status & kSenderGone)) drop = true;
        // msg is a copy, so this write is also what stores the reduced lifetime back in the queue.
        if (!drop) *At(m->current, kept++) = msg;
    }
    while (m->current.Count() > kept) m->current.Pop();
    for (uint32_t i = 0; i < m->nextFrame.Count(); ++i) Append(m->current, *At(m->nextFrame, i));
    m->nextFrame.Clear();
}

// ---- natives ----
int32_t MSSG_GetCount(MSSG_Modifier* m) { return m != nullptr ? int32_t(m->current.Count()) : 0; }
// Empties both queues, so messages already pushed for the next frame are lost too;
// MSSG_CurFrameClear spares those.
void MSSG_Clear(MSSG_Modifier* m) {
    if (m == nullptr) return;
    m->current.Clear();
    m->nextFrame.Clear();
}
void MSSG_Push(MSSG_Modifier* m, const MSSG_Message* message, int32_t queue) {
    // Works on a copy, so the caller's message does not get the filled-in sender.
    MSSG_Message copy = *message;
    // Done before the null check, so the current-object word is reset even when there is no
    // mailbox to receive the message.
    FillSender(copy);
    // Only the lowest bit counts: 1 and 3 go to the next frame, 0 and 2 to the current queue.
    if (m != nullptr) Append((queue & 1) ? m->nextFrame : m->current, copy);
}
// Takes the message at the last position, where MSSG_PopFirst takes the one at position 0. Neither
// looks at the next-frame queue.
void MSSG_Pop(MSSG_Modifier* m, MSSG_Message* out) {
    *out = MSSG_Message{};
    if (m == nullptr || m->current.Count() == 0) return;
    *out = *At(m->current, m->current.Count() - 1);
    // Removed after the copy above, which reads from the queue's storage.
    m->current.Pop();
}
void MSSG_PopFirst(MSSG_Modifier* m, MSSG_Message* out) {
    *out = MSSG_Message{};
    if (m == nullptr || m->current.Count() == 0) return;
    *out = *At(m->current, 0);
    m->current.RemoveAt(0);
}
void MSSG_Read(MSSG_Modifier* m, int32_t index, MSSG_Message* out) { *out = Copy(m, index); }
// Gives the lowest position with this id, or -1. Further messages with the same id are found only
// once this one has been removed.
int32_t MSSG_SearchId(MSSG_Modifier* m, int32_t id) {
    if (m == nullptr) return -1;
    for (uint32_t i = 0; i < m->current.Count(); ++i)
        if (At(m->current, i)->id == id) return int32_t(i);
    return -1;
}
void MSSG_SetNull(MSSG_Message* message) { std::memset(message, 0, sizeof *message); }
// An index outside the queue, negative ones included, is ignored. Positions obtained before a
// delete, for instance from MSSG_SearchId, have to be looked up again afterwards.
void MSSG_Delete(MSSG_Modifier* m, int32_t index) {
    if (m != nullptr && uint32_t(index) < m->current.Count()) m->current.RemoveSwap(uint32_t(index));
}
// Replaces a message that is already there and never extends the queue. The sender is stored as
// given, without the filling-in that the push functions do.
void MSSG_Write(MSSG_Modifier* m, int32_t index, const MSSG_Message* message) {
    if (m == nullptr) return;
    if (MSSG_Message* p = At(m->current, uint32_t(index))) *p = *message;
}
void MSSG_ReadTo(MSSG_Modifier* m, int32_t index, MSSG_Message* out) { *out = Copy(m, index); }
void MSSG_NetPushStatic(int32_t player, uint32_t objectKey, int32_t index, const MSSG_Message* message, int32_t) {
    // Delivery happens for player -1 alone; with another number the message goes nowhere and the
    // current-object word is left as it was.
    if (player != -1) return;
    OBJ* o = OBJ_FindByKey(objectKey);
    // index selects among several mailboxes on the same object. An unknown key or a missing
    // mailbox gives null, and the message is then dropped.
    MDF* c = o != nullptr ? OBJ_GetNthComponent(o, MSSG_TypeKey, index) : nullptr;
    MSSG_Message copy = *message;
    FillSender(copy);
    // Goes straight to the current queue, so the receiver can read it in this frame; there is no
    // choice of queue as in MSSG_Push.
    if (c != nullptr) Append(static_cast<MSSG_Modifier*>(c)->current, copy);
}
void MSSG_NetPush(OBJ* object, int32_t player, int32_t index, const MSSG_Message* message, int32_t) {
    // Both cases return before the sender is filled. Past this point the rules are those of
    // MSSG_NetPushStatic, with the object given directly instead of by key.
    if (player != -1 || object == nullptr) return;
    MSSG_Message copy = *message;
    FillSender(copy);
    if (MDF* c = OBJ_GetNthComponent(object, MSSG_TypeKey, index)) Append(static_cast<MSSG_Modifier*>(c)->current, copy);
}
void MSSG_CurFrameClear(MSSG_Modifier* m) {
    if (m != nullptr) m->current.Clear();
}

void MSSG_RegisterLibrary() {
    // Without the script system there is nothing to register with, so the call has no effect.
    if (!SCR_IsSystemUp()) return;
    const uint32_t library = MSSG_TypeKey;
    SCR_RegisterFunction(SCR_ValueTypeId(1) | library, &EvalMessageLiteral, nullptr, kValueTypeExtra,
                         SCR_KindValueType, "TYPE_message");
    // Each row joins a function number and script name to two entries: the adapter working on the
    // script stack and the native taking plain arguments. The two must agree on argument order and
    // on the template index.
    static const Row rows[] = {
        {100, "MSSG_GetCount", &EvalGetCount, SCR_NativeEntry(&MSSG_GetCount)},
        {101, "MSSG_Clear", &EvalClear, SCR_NativeEntry(&MSSG_Clear)},
        {102, "MSSG_Push", &EvalPush, SCR_NativeEntry(&MSSG_Push)},
        {103, "MSSG_Pop", &EvalPop, SCR_NativeEntry(&MSSG_Pop)},
        {104, "MSSG_Read", &EvalRead, SCR_NativeEntry(&MSSG_Read)},
        {105, "MSSG_SearchId", &EvalSearchId, SCR_NativeEntry(&MSSG_SearchId)},
        {106, "MSSG_SetNull", &EvalSetNull, SCR_NativeEntry(&MSSG_SetNull)},
        {107, "MSSG_Delete", &EvalDelete, SCR_NativeEntry(&MSSG_Delete)},
        {108, "MSSG_Write", &EvalWrite, SCR_NativeEntry(&MSSG_Write)},
        {109, "MSSG_ReadTo", &EvalReadTo, SCR_NativeEntry(&MSSG_ReadTo)},
        {110, "MSSG_NetPushStatic", &EvalNetPushStatic, SCR_NativeEntry(&MSSG_NetPushStatic)},
        {111, "MSSG_NetPushTo", &SCR_eval_Stub<SCR_StubPush::Nothing, 4, 4, 4, 4, 4>,
         SCR_NativeEntry(&SCR_NativeNothing)},
        {112, "MSSG_NetPush", &EvalNetPush, SCR_NativeEntry(&MSSG_NetPush)},
        {113, "MSSG_CurFrameClear", &EvalCurFrameClear, SCR_NativeEntry(&MSSG_CurFrameClear)},
        {114, "MSSG_PopFirst", &EvalPopFirst, SCR_NativeEntry(&MSSG_PopFirst)},
        {120, "MSSG_ReadVec1", &EvalReadVec<0>, SCR_NativeEntry(&ReadVecNative<0>)},
        {121, "MSSG_ReadVec2", &EvalReadVec<1>, SCR_NativeEntry(&ReadVecNative<1>)},
        {122, "MSSG_ReadVec3", &EvalReadVec<2>, SCR_NativeEntry(&ReadVecNative<2>)},
        {123, "MSSG_ReadVec4", &EvalReadVec<3>, SCR_NativeEntry(&ReadVecNative<3>)},
        {124, "MSSG_ReadVec5", &EvalReadVec<4>, SCR_NativeEntry(&ReadVecNative<4>)},
        {125, "MSSG_ReadFloat1", &EvalReadFloat<0>, SCR_NativeEntry(&ReadFloatNative<0>)},
        {126, "MSSG_ReadFloat2", &EvalReadFloat<1>, SCR_NativeEntry(&ReadFloatNative<1>)},
        {127, "MSSG_ReadFloat3", &EvalReadFloat<2>, SCR_NativeEntry(&ReadFloatNative<2>)},
        {128, "MSSG_ReadFloat4", &EvalReadFloat<3>, SCR_NativeEntry(&ReadFloatNative<3>)},
        {129, "MSSG_ReadFloat5", &EvalReadFloat<4>, SCR_NativeEntry(&ReadFloatNative<4>)},
        {130, "MSSG_ReadInt1", &EvalReadInt<0>, SCR_NativeEntry(&ReadIntNative<0>)},
        {131, "MSSG_ReadInt2", &EvalReadInt<1>, SCR_NativeEntry(&ReadIntNative<1>)},
        {132, "MSSG_ReadInt3", &EvalReadInt<2>, SCR_NativeEntry(&ReadIntNative<2>)},
        {133, "MSSG_ReadInt4", &EvalReadInt<3>, SCR_NativeEntry(&ReadIntNative<3>)},
        {134, "MSSG_ReadInt5", &EvalReadInt<4>, SCR_NativeEntry(&ReadIntNative<4>)},
        {135, "MSSG_ReadObj1", &EvalReadObj<0>, SCR_NativeEntry(&ReadObjNative<0>)},
        {136, "MSSG_ReadObj2", &EvalReadObj<1>, SCR_NativeEntry(&ReadObjNative<1>)},
        {137, "MSSG_ReadObj3", &EvalReadObj<2>, SCR_NativeEntry(&ReadObjNative<2>)},
        {138, "MSSG_ReadObj4", &EvalReadObj<3>, SCR_NativeEntry(&ReadObjNative<3>)},
        {139, "MSSG_ReadObj5", &EvalReadObj<4>, SCR_NativeEntry(&ReadObjNative<4>)},
        {140, "MSSG_ReadMdf1", &EvalReadMdf<0>, SCR_NativeEntry(&ReadMdfNative<0>)},
        {141, "MSSG_ReadMdf2", &EvalReadMdf<1>, SCR_NativeEntry(&ReadMdfNative<1>)},
        {142, "MSSG_ReadMdf3", &EvalReadMdf<2>, SCR_NativeEntry(&ReadMdfNative<2>)},
        {143, "MSSG_ReadMdf4", &EvalReadMdf<3>, SCR_NativeEntry(&ReadMdfNative<3>)},
        {144, "MSSG_ReadMdf5", &EvalReadMdf<4>, SCR_NativeEntry(&ReadMdfNative<4>)},
        {145, "MSSG_ReadSender", &EvalReadSender, SCR_NativeEntry(&ReadSenderNative)},
        {146, "MSSG_ReadId", &EvalReadId, SCR_NativeEntry(&ReadIdNative)},
        {147, "MSSG_ReadIdStationSource", &EvalReadStation, SCR_NativeEntry(&ReadStationNative)},
    };
    SCR_RegisterLibraryRows(rows, std::size(rows), library);
    // Five field entries share one adapter. The number sits above the low 16 bits and the library
    // number 2 below, so 200 gives 0x00C80002 and 204 gives 0x00CC0002.
    for (uint32_t i = 200; i <= 204; ++i)
        SCR_RegisterFunction((i << 16) | library, &SCR_eval_KEYWORD_field, nullptr, 0, SCR_KindField,
                             "SCR_eval_KEYWORD_field");
}
