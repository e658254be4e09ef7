/*
 * Binds script instructions to engine functions in pairs. An SCR_eval_ adapter takes the call
 * target and arguments from the script stack, calls a native with typed parameters and returns
 * through the small scrlib helpers, which choose between the next word and a stack error. Natives
 * can also be called directly from C++, so they have to check targets and indices themselves.
 * Handles, ids and 32-bit words stand in for pointers wherever a script has to hold on to
 * something between calls.
 */
#pragma once
// The script-control functions of the core library: tasks, communication
// links, callbacks, triggers, signals and rules, tracks, globals and models.
// Adapters pop with checked pops (a missing or too small item ends the
// instance); natives take the target component first.

#include <cstdint>
#include <cstring>

#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/ScriptTypes.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"

// Forward declarations keep this header light; the natives pass these types by pointer, and a
// source file that reads their fields includes the full definitions.
class MDF;
struct SCR_Component;
struct SCR_Function;
struct SCR_Task;

namespace scrlib {

using scr::Pop;
using scr::Push;
// Steps one word past ip. Right for adapters whose arguments come from the stack; one that reads
// further words inline would need a larger step.
inline uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }
// The pushed answer decides the return: the next word, or a full stack.
inline uintptr_t Answer(uint32_t* ip, bool pushed) { return pushed ? Done(ip) : scr::Full(ip); }
// The call target as a script component, or null (the target is consumed).
SCR_Component* TargetScript();

}  // namespace scrlib

// ---- tasks ----
uintptr_t SCR_eval_TaskReset(uint32_t* ip);
uintptr_t SCR_eval_HasTask(uint32_t* ip);
uintptr_t SCR_eval_TaskNbGet(uint32_t* ip);
uintptr_t SCR_eval_TaskCurGet(uint32_t* ip);
uintptr_t SCR_eval_TaskAddErrorGet(uint32_t* ip);
uintptr_t SCR_eval_TaskIDGet(uint32_t* ip);
uintptr_t SCR_eval_TaskComLinkGet(uint32_t* ip);
uintptr_t SCR_eval_TaskComLinkSet(uint32_t* ip);
uintptr_t SCR_eval_TaskHasChild(uint32_t* ip);
uintptr_t SCR_eval_TaskStockGet(uint32_t* ip);
uintptr_t SCR_eval_TaskStockSet(uint32_t* ip);
uintptr_t SCR_eval_TaskIsValid(uint32_t* ip);
uintptr_t SCR_eval_TaskPathIDGet(uint32_t* ip);
uintptr_t SCR_eval_TaskPathIDSet(uint32_t* ip);
uintptr_t SCR_eval_TaskDeleteAllChilds(uint32_t* ip);
uintptr_t SCR_eval_TaskSubTreeStateGet(uint32_t* ip);
uintptr_t SCR_eval_TaskIsChildOf(uint32_t* ip);
uintptr_t SCR_eval_TaskMotherGet(uint32_t* ip);
uintptr_t SCR_eval_TaskAddErrorTaskGet(uint32_t* ip);
uintptr_t SCR_eval_TaskEvalTimerSet(uint32_t* ip);
uintptr_t SCR_eval_TaskCommandSet(uint32_t* ip);
uintptr_t SCR_eval_TaskAdderMdfGet(uint32_t* ip);
uintptr_t SCR_eval_TaskChildMustMaintain(uint32_t* ip);
uintptr_t SCR_eval_TaskUserIntsMaxSet(uint32_t* ip);
uintptr_t SCR_eval_TaskUserIntsMaxGet(uint32_t* ip);
uintptr_t SCR_eval_TaskUserIntsSet(uint32_t* ip);
uintptr_t SCR_eval_TaskUserIntsGet(uint32_t* ip);

// The task natives ending in Of take the target alone; those below without the suffix also take
// the task they act on.
void SCR_TaskResetOf(SCR_Component* target);
int32_t SCR_HasTaskOf(SCR_Component* target);
int32_t SCR_TaskNbGetOf(SCR_Component* target);
SCR_Task* SCR_TaskCurGetOf(SCR_Component* target);
int32_t SCR_TaskAddErrorGetOf(SCR_Component* target);
SCR_Task* SCR_TaskAddErrorTaskGetOf(SCR_Component* target);
int32_t SCR_TaskIDGet(SCR_Component* target, SCR_Task* task);
// The link id is written through an untyped pointer that carries no size, so the caller must
// provide room for a whole SCR_ComLinkId.
void SCR_TaskComLinkGet(SCR_Component* target, SCR_Task* task, void* out);
void SCR_TaskComLinkSet(SCR_Component* target, SCR_Task* task, const void* id);
int32_t SCR_TaskHasChild(SCR_Component* target, SCR_Task* task);
void SCR_TaskStockGet(SCR_Component* target, SCR_Task* task, SCR_Stock* out);
void SCR_TaskStockSet(SCR_Component* target, SCR_Task* task, const SCR_Stock* stock);
int32_t SCR_TaskIsValid(SCR_Component* target, SCR_Task* task);
int32_t SCR_TaskPathIDGet(SCR_Component* target, SCR_Task* task);
void SCR_TaskPathIDSet(SCR_Component* target, SCR_Task* task, int32_t path);
void SCR_TaskDeleteAllChilds(SCR_Component* target, SCR_Task* task);
int32_t SCR_TaskSubTreeStateGet(SCR_Component* target, SCR_Task* task);
// Answers a task pointer in spite of its question-like name, so test it against null and do not
// compare it with 1.
SCR_Task* SCR_TaskIsChildOf(SCR_Component* target, SCR_Task* task, SCR_Task* ancestor);
SCR_Task* SCR_TaskMotherGet(SCR_Component* target, SCR_Task* task);
void SCR_TaskEvalTimerSet(SCR_Component* target, SCR_Task* task, float seconds);
void SCR_TaskCommandSet(SCR_Component* target, SCR_Task* task, int32_t command);
MDF* SCR_TaskAdderMdfGet(SCR_Component* target, SCR_Task* task);
void SCR_TaskChildMustMaintain(SCR_Component* target, SCR_Task* task);
void SCR_TaskUserIntsMaxSet(SCR_Component* target, SCR_Task* task, int32_t count);
int32_t SCR_TaskUserIntsMaxGet(SCR_Component* target, SCR_Task* task);
// The slot index comes before the value and both are int32_t, so swapped arguments compile without
// complaint.
void SCR_TaskUserIntsSet(SCR_Component* target, SCR_Task* task, int32_t index, int32_t value);
int32_t SCR_TaskUserIntsGet(SCR_Component* target, SCR_Task* task, int32_t index);

// ---- communication links ----
uintptr_t SCR_eval_ComGetReceiverMdf(uint32_t* ip);
uintptr_t SCR_eval_ComGetEmitterMdf(uint32_t* ip);
uintptr_t SCR_eval_ComInvalidateLink(uint32_t* ip);
uintptr_t SCR_eval_ComChannelDecideMax(uint32_t* ip);
uintptr_t SCR_eval_ComGetConcurrentMdf(uint32_t* ip);
uintptr_t SCR_eval_ComGetReceiverParam(uint32_t* ip);
uintptr_t SCR_eval_ComGetEmitterParam(uint32_t* ip);

// The id is read by copying its bytes, so it may sit at any address, but it must point at a
// complete SCR_ComLinkId. Null means the link has no entry at that end.
MDF* SCR_ComGetReceiverMdf(SCR_Component* target, const void* id);
MDF* SCR_ComGetEmitterMdf(SCR_Component* target, const void* id);
void SCR_ComInvalidateLink(SCR_Component* target, const void* id);
// Acts on the channel; the target is accepted to keep the common signature and is not used.
void SCR_ComChannelDecideMaxOf(SCR_Component* target, int32_t channel, int32_t threshold);
MDF* SCR_ComGetConcurrentMdf(SCR_Component* target, const void* id);
// 0 stands both for a parameter of 0 and for a link without a receiver. Ask for the receiver
// component when the difference matters.
int32_t SCR_ComGetReceiverParam(SCR_Component* target, const void* id);
int32_t SCR_ComGetEmitterParam(SCR_Component* target, const void* id);

// ---- callbacks, triggers, signals and rules ----
uintptr_t SCR_eval_CBAdd(uint32_t* ip);
uintptr_t SCR_eval_CBDel(uint32_t* ip);
uintptr_t SCR_eval_CBGlobalAdd(uint32_t* ip);
uintptr_t SCR_eval_CBGlobalDel(uint32_t* ip);
uintptr_t SCR_eval_CBGlobalCall(uint32_t* ip);
uintptr_t SCR_eval_CBTypeGet(uint32_t* ip);
uintptr_t SCR_eval_CBDllCall(uint32_t* ip);
uintptr_t SCR_eval_CallTrigger(uint32_t* ip);
uintptr_t SCR_eval_CallSignal(uint32_t* ip);
uintptr_t SCR_eval_TriggerSetSignal(uint32_t* ip);
uintptr_t SCR_eval_TriggerSetStock(uint32_t* ip);
uintptr_t SCR_eval_SignalInvalidSet(uint32_t* ip);
uintptr_t SCR_eval_ResetStock(uint32_t* ip);
uintptr_t SCR_eval_RulePause(uint32_t* ip);
uintptr_t SCR_eval_RuleUnPause(uint32_t* ip);
uintptr_t SCR_eval_RulePauseMe(uint32_t* ip);

// The event key of the listener or hook signal being run, 0 otherwise.
uint32_t SCR_CallbackKind();
// The returned handle is what SCR_CBDel takes to remove the callback, so a caller that wants to
// remove it must keep it.
uint32_t SCR_CBAdd(SCR_Component* target, int32_t key, const SCR_Signal* signal);
void SCR_CBDel(SCR_Component* target, uint32_t handle);
// Takes any MDF, not just a script component, and has no SCR_eval_ adapter of the same name above.
void SCR_CBCall(MDF* modifier, int32_t key, SCR_Stock* stock);
uint32_t SCR_CBGlobalAdd(SCR_Component* target, int32_t list, int32_t kind, const SCR_Signal* signal);
// Needs the handle alone, without the target that SCR_CBDel asks for.
void SCR_CBGlobalDel(uint32_t handle);
void SCR_CBGlobalCall(int32_t kind, SCR_Stock* stock);
int32_t SCR_CBTypeGet();
int32_t SCR_CBDllCall(SCR_Component* target, int32_t operation, SCR_Stock* stock);
int32_t SCR_CallTrigger(SCR_Trigger* trigger);
// The signal is const while the stock is not, so the callee may write results into the caller's
// stock.
int32_t SCR_CallSignal(const SCR_Signal* signal, SCR_Stock* stock);
void SCR_TriggerSetSignal(SCR_Trigger* destination, const SCR_Signal* source);
// Source first and destination second, the reverse of SCR_TriggerSetStock and
// SCR_TriggerSetSignal; const on the source lets the compiler catch a swap.
void SCR_TriggerGetStock(const SCR_Trigger* trigger, SCR_Stock* out);
void SCR_TriggerSetStock(SCR_Trigger* destination, const SCR_Stock* source);
void SCR_SignalInvalidSet(SCR_Signal* signal);
void SCR_ResetStock(SCR_Stock* stock);
void SCR_RulePause(SCR_Component* target, const uint8_t* rule);
void SCR_RuleUnPause(SCR_Component* target, const uint8_t* rule);
// Takes no rule pointer, unlike the two calls above, so the rule to pause has to come from what is
// running.
void SCR_RulePauseMe(SCR_Component* target);
// Hooks a script component added; released when it goes.
void SCR_RemoveScriptHooksOf(const SCR_Component* owner);

// ---- tracks, globals, main actors and models ----
uintptr_t SCR_eval_TrackChange(uint32_t* ip);
uintptr_t SCR_eval_TrackCurChange(uint32_t* ip);
// Of the track adapters, this one returns a run-again status in place of the next word.
uintptr_t SCR_eval_TrackCurChangeNow(uint32_t* ip);
uintptr_t SCR_eval_TrackStop(uint32_t* ip);
uintptr_t SCR_eval_TrackCurStop(uint32_t* ip);
uintptr_t SCR_eval_TrackCurGet(uint32_t* ip);
uintptr_t SCR_eval_TrackGet(uint32_t* ip);
uintptr_t SCR_eval_TrackTestTransition(uint32_t* ip);
uintptr_t SCR_eval_MainActorSet(uint32_t* ip);
uintptr_t SCR_eval_MainActorClear(uint32_t* ip);
uintptr_t SCR_eval_MainActorGet(uint32_t* ip);
uintptr_t SCR_eval_GlobalIntSet(uint32_t* ip);
uintptr_t SCR_eval_GlobalFloatSet(uint32_t* ip);
uintptr_t SCR_eval_GlobalIntGet(uint32_t* ip);
uintptr_t SCR_eval_GlobalFloatGet(uint32_t* ip);
uintptr_t SCR_eval_AddFilter(uint32_t* ip);
uintptr_t SCR_eval_ObjByKeyGet(uint32_t* ip);
uintptr_t SCR_eval_IsModel(uint32_t* ip);
uintptr_t SCR_eval_ModelKeyGet(uint32_t* ip);
uintptr_t SCR_eval_HasLib(uint32_t* ip);
uintptr_t SCR_eval_ReinitByFlag(uint32_t* ip);
uintptr_t SCR_eval_MdfSetValuesFrom(uint32_t* ip);
uintptr_t SCR_eval_ObjRefResolve(uint32_t* ip);
uintptr_t SCR_eval_MdfRefResolve(uint32_t* ip);

// Sizes the main-actor table and bounds its index. The adapter's warning spells the range out as
// 0..3, so a new count needs that text changed too.
constexpr uint32_t SCR_MainActorCount = 4;
// Works on the running component, not on a call target, and is a no-op when no script runs. The
// track may be replaced by an override from the component's model; null empties the column.
void SCR_TrackChange(int32_t column, SCR_Function* track);
void SCR_TrackCurChange(SCR_Function* track);
// Keeps the column's timer where SCR_TrackCurChange resets it, and returns the track that was
// really installed.
SCR_Function* SCR_TrackCurChangeNow(SCR_Function* track);
void SCR_TrackStop(int32_t column);
void SCR_TrackCurStop();
SCR_Function* SCR_TrackCurGet();
SCR_Function* SCR_TrackGet(int32_t column);
int32_t SCR_TrackTestTransition(int32_t mask);
// Answers the object as a 32-bit word, not a pointer, and 0 without a virtual machine; SCR_MdfMe
// does the same for the component.
uint32_t SCR_ObjMe();
uint32_t SCR_MdfMe();
void SCR_MainActorSet(int32_t index, uint32_t object);
void SCR_MainActorClear(int32_t index);
// 0 covers an empty slot and an index out of range alike.
uint32_t SCR_MainActorGet(int32_t index);
// Zeroes the table (the script system starts, is reset or stops).
void SCR_MainActorsReset();
// Index 0 to 3, within the target component; other indices are ignored, and the getters answer 0
// for them.
void SCR_GlobalIntSet(SCR_Component* target, int32_t index, int32_t value);
void SCR_GlobalFloatSet(SCR_Component* target, int32_t index, float value);
int32_t SCR_GlobalIntGet(SCR_Component* target, int32_t index);
float SCR_GlobalFloatGet(SCR_Component* target, int32_t index);
void SCR_AddFilter(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d);
void* SCR_ObjByKeyGet(uint32_t key);
int32_t SCR_IsModel(SCR_Component* target, uint32_t key);
// Answers 0xFFFFFFFF, not 0, when there is no model.
uint32_t SCR_ModelKeyGet(SCR_Component* target);
int32_t SCR_HasLib(SCR_Component* target, uint32_t key);
void SCR_ReinitByFlag(SCR_Component* target);
// Does nothing unless source is a script component with exactly the target's model.
void SCR_MdfSetValuesFrom(SCR_Component* target, MDF* source);
// Answers null for a reference that resolves to a modifier; SCR_MdfRefResolve is the counterpart
// for those.
void* SCR_ObjRefResolve(uint32_t ref);
void* SCR_MdfRefResolve(uint32_t ref);
