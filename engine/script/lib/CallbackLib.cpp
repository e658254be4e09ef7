// Callbacks, triggers, signals and rules: scripts register their signals on
// components' listener lists and in the kernel's hook lists, call triggers
// and signals directly, and pause their rules.

#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/Ptr32.h"
#include "kernel/Hooks.h"
#include "script/vm/AIDll.h"
#include "script/vm/Component.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/lib/ControlLib.h"
#include "world/Object.h"

// Stores copies of script signals and runs them when their event fires, by two routes: listener
// records on one component, and kernel hooks kept in g_hooks. Both routes end in RunSignal, which
// publishes the event's key in g_callbackKind for the length of the call. The natives do the work
// on plain C++ arguments. The adapters pop script values in reverse order of pushing, call a
// native or start a trigger, and push the answer. Rules are addressed by a 1-based position that
// is cached inside the script's own rule value.
uintptr_t SCR_KW_InProcStack(uint32_t* ip);

using scrlib::Answer;
using scrlib::Done;
using scrlib::Pop;
using scrlib::Push;
using scrlib::TargetScript;

namespace {

// Key or kind of the event whose signal is running now, 0 outside any. RunSignal sets and restores
// it, and scripts read it through SCR_CBTypeGet.
uint32_t g_callbackKind = 0;
SCR_Stock g_scratch;  // the stock of events raised without one

// A kernel hook a script added: its own signal copy and owner.
struct ScriptHook {
    // Held by value, so the hook keeps working after the caller's signal is gone.
    SCR_Signal signal;
    SCR_Component* owner;
    int32_t list;
    uint32_t kind;
    // Null until ENG_AddHook has answered; Forget needs it to take the hook out of the kernel
    // list.
    ENG_Hook* hook;
};
// Owns the hooks, and membership doubles as the test of whether a hook still exists: HookRunSignal
// and FindHook look here before they read a ScriptHook.
std::vector<ScriptHook*> g_hooks;

// Runs a registered signal on the raiser's stock (its address: the
// handler's answers reach the raiser).
void RunSignal(const SCR_Signal* signal, uint32_t key, SCR_Stock* stock) {
    if (SCR_VM == nullptr || signal == nullptr) return;
    // Signals can raise further events, so the outer key is kept and put back. If an event of key
    // 5 raises one of key 9, the handler reads 9 inside the inner call and 5 again after it.
    const uint32_t outer = g_callbackKind;
    g_callbackKind = key;
    // Only the stock's address reaches script values; the head may be local.
    SCR_Trigger call;
    call.head = *signal;
    SCR_TriggerCallWithStock(&call, stock != nullptr ? stock : &g_scratch, false);
    g_callbackKind = outer;
}

void ListenerRunSignal(MDF_Listener* record, uint32_t argument) {
    // payload[1] is the signal copy made by SCR_CBAdd, and the argument is the stock address that
    // SCR_CBCall encoded.
    RunSignal(PTR32_Decode<const SCR_Signal>(record->payload[1]), record->eventKey,
              PTR32_Decode<SCR_Stock>(argument));
}

// Undoes SCR_CBGlobalAdd. The hook leaves g_hooks first, so from then on HookRunSignal ignores it,
// and h is deleted last because its list and hook fields are still needed for the kernel call.
void Forget(ScriptHook* h) {
    g_hooks.erase(std::remove(g_hooks.begin(), g_hooks.end(), h), g_hooks.end());
    ENG_RemoveHook(h->list, h->hook);
    delete h;
}

// An owner without an object counts as running as long as its own active flag is set; with an
// object, the object must not be deactivated either.
bool OwnerRunning(const SCR_Component* owner) {
    if (owner == nullptr || !(owner->flags & MDF_ApplyActive)) return false;
    const OBJ* o = owner->OwnerObject();
    return o == nullptr || !(o->status & OBJ_S_Deactivated);
}

void HookRunSignal(ENG_Hook* hook, SCR_Stock* stock) {
    auto* h = static_cast<ScriptHook*>(hook->data);
    // Only the pointer is compared here. A hook already forgotten must not be read, so this test
    // has to stay ahead of every use of h.
    if (std::find(g_hooks.begin(), g_hooks.end(), h) == g_hooks.end()) return;
    // Kinds 1 and 2 are skipped while the owner is not running but stay registered. Other kinds
    // run whatever the owner's state.
    if ((h->kind == 1 || h->kind == 2) && !OwnerRunning(h->owner)) return;
    RunSignal(&h->signal, h->kind, stock);
    // The signal may have removed the hook itself.
    if ((h->kind == 3 || h->kind == 4) && std::find(g_hooks.begin(), g_hooks.end(), h) != g_hooks.end()) Forget(h);
}

// The handle is matched against the encoded live hooks and never decoded, so a handle whose hook
// is gone finds nothing.
ScriptHook* FindHook(uint32_t handle) {
    for (ScriptHook* h : g_hooks)
        if (PTR32_Encode(h, "script hook") == handle) return h;
    return nullptr;
}

// A storage of n bytes the callee may be handed: a value computed on the
// value stack is moved into a pushed result, for the callee's own pushes
// would overwrite it in place.
uint8_t* PushArgument(uint8_t* storage, uint32_t n) {
    const uint8_t* buffer = SCR_Stack.buffer;
    // A value just popped still lies in the stack's buffer, above the new top. The result pushed
    // for it can overlap the old place, hence memmove. Storage outside the buffer is pushed by
    // reference instead, so the callee works on the original.
    if (storage >= buffer && storage < buffer + SCR_StackBytes) {
        uint8_t* copy = SCR_PushResult(n);
        if (copy != nullptr) std::memmove(copy, storage, n);
        return copy;
    }
    return SCR_PushRef(storage, n) ? storage : nullptr;
}

// A rule value is 64 bytes of name followed by a 4-byte position, where 0 means not yet looked up.
// The first lookup compares names without regard to case and writes the position back into the
// value: a match at index 2 stores 3, and later calls return 3 without searching. A name that
// isn't found leaves 0, so it is searched again next time.
int32_t RulePosition(SCR_Component* target, uint8_t* rule) {
    uint32_t cache = 0;
    std::memcpy(&cache, rule + 64, 4);
    if (cache != 0 || target == nullptr) return int32_t(cache);
    // The name may fill all 64 bytes with no terminator, so the copy has one byte more.
    char name[65];
    std::memcpy(name, rule, 64);
    name[64] = '\0';
    for (uint32_t i = 0; i < target->ruleCount; ++i) {
        const SCR_Rule* r = target->rules[i].rule;
        if (r != nullptr && r->name != nullptr && strcasecmp(r->name, name) == 0) {
            cache = i + 1;
            std::memcpy(rule + 64, &cache, 4);
            break;
        }
    }
    return int32_t(cache);
}

// The rule record a cached position names on the target; a position from
// another component's table may lie beyond this one's.
SCR_RuleInstance* RuleAt(SCR_Component* target, uint32_t position) {
    // Position 1 is rules[0]. As the position is unsigned, a negative cached value turns into a
    // huge one and fails the range test too.
    if (target == nullptr || position == 0 || position > target->ruleCount) return nullptr;
    return &target->rules[position - 1];
}

// Pausing also clears the active flag. Unpausing clears only the paused flag and does not make the
// rule active again.
void Pause(SCR_RuleInstance* r) {
    if (r == nullptr || (r->flags & SCR_RulePaused)) return;
    r->flags = (r->flags | SCR_RulePaused) & ~uint32_t(SCR_RuleActive);
}

}  // namespace

// ---- natives ----
uint32_t SCR_CallbackKind() { return g_callbackKind; }

uint32_t SCR_CBAdd(SCR_Component* target, int32_t key, const SCR_Signal* signal) {
    if (target == nullptr || signal == nullptr) return 0;
    // The listener outlives the call, while the signal passed in may be a local of the adapter, so
    // the record gets a heap copy.
    auto* copy = static_cast<SCR_Signal*>(::operator new(sizeof(SCR_Signal)));
    *copy = *signal;
    const uint32_t running = SCR_VM != nullptr ? uint32_t(SCR_VM->keptComponent) : 0;
    MDF_Listener* l = MDF_AddListener(target, &ListenerRunSignal, uint32_t(key), running,
                                      PTR32_Encode(copy, "listener signal"), PTR32_Encode(target, "listener target"),
                                      0, 0x2);
    if (l == nullptr) {
        ::operator delete(copy);
        return 0;
    }
    // From here the copy belongs to the listener record; before this point a failure must free it
    // here.
    l->ownedPayload[1] = copy;
    return PTR32_Encode(l, "listener");
}

void SCR_CBDel(SCR_Component* target, uint32_t handle) {
    if (target == nullptr) return;
    // Only this target's list is searched, so a handle from another component does nothing. The
    // loop must end with the removal, since l->next can't be read from a removed record.
    for (MDF_Listener* l = target->listeners; l != nullptr; l = l->next)
        if (PTR32_Encode(l, "listener") == handle) {
            MDF_RemoveListener(target, l);
            return;
        }
}

void SCR_CBCall(MDF* modifier, int32_t key, SCR_Stock* stock) {
    if (modifier != nullptr) MDF_NotifyListeners(modifier, uint32_t(key), PTR32_Encode(stock, "listener stock"));
}

uint32_t SCR_CBGlobalAdd(SCR_Component* target, int32_t list, int32_t kind, const SCR_Signal* signal) {
    if (target == nullptr || signal == nullptr) return 0;
    auto* h = new ScriptHook{*signal, target, list, uint32_t(kind), nullptr};
    // The kernel hook carries h as its data, which is how HookRunSignal finds the signal again. h
    // joins g_hooks only once the kernel has accepted it.
    h->hook = ENG_AddHook(list, &HookRunSignal, h, uint32_t(kind), PTR32_Encode(target, "hook owner"));
    if (h->hook == nullptr) {
        delete h;
        return 0;
    }
    g_hooks.push_back(h);
    return PTR32_Encode(h, "script hook");
}

void SCR_CBGlobalDel(uint32_t handle) {
    if (ScriptHook* h = FindHook(handle)) Forget(h);
}

void SCR_CBGlobalCall(int32_t kind, SCR_Stock* stock) { ENG_RunHooks(kind, stock); }

void SCR_RemoveScriptHooksOf(const SCR_Component* owner) {
    // Collected first, because Forget erases from g_hooks and would invalidate the loop over it.
    std::vector<ScriptHook*> mine;
    for (ScriptHook* h : g_hooks)
        if (h->owner == owner) mine.push_back(h);
    for (ScriptHook* h : mine) Forget(h);
}

int32_t SCR_CBTypeGet() { return int32_t(g_callbackKind); }

int32_t SCR_CBDllCall(SCR_Component* target, int32_t operation, SCR_Stock* stock) {
    // Answers -3 when there is no target or no binding to call; otherwise the stock travels as its
    // 32-bit address in an int.
    if (target == nullptr || target->binding == nullptr) return -3;
    return SCR_AIDll_CallInstance(target->binding, operation, int32_t(PTR32_Encode(stock, "native call stock")));
}

int32_t SCR_CallTrigger(SCR_Trigger* trigger) {
    // The trigger's own stock is passed by address, so what the handler writes there stays in the
    // trigger.
    return trigger != nullptr ? int32_t(SCR_TriggerRun(&trigger->head, &trigger->stock, nullptr)) : 0;
}
int32_t SCR_CallSignal(const SCR_Signal* signal, SCR_Stock* stock) {
    return signal != nullptr ? int32_t(SCR_TriggerRun(signal, stock, nullptr)) : 0;
}
void SCR_TriggerSetSignal(SCR_Trigger* destination, const SCR_Signal* source) { destination->head = *source; }
void SCR_TriggerGetStock(const SCR_Trigger* trigger, SCR_Stock* out) { *out = trigger->stock; }
void SCR_TriggerSetStock(SCR_Trigger* destination, const SCR_Stock* source) { destination->stock = *source; }
void SCR_SignalInvalidSet(SCR_Signal* signal) { std::memset(signal, 0, sizeof *signal); }
void SCR_ResetStock(SCR_Stock* stock) { std::memset(stock, 0, sizeof *stock); }

// Reads only the cached position and never looks up the name. A rule value that RulePosition has
// not resolved holds 0, and the call then does nothing.
void SCR_RulePause(SCR_Component* target, const uint8_t* rule) {
    uint32_t cache = 0;
    std::memcpy(&cache, rule + 64, 4);
    Pause(RuleAt(target, cache));
}
void SCR_RuleUnPause(SCR_Component* target, const uint8_t* rule) {
    uint32_t cache = 0;
    std::memcpy(&cache, rule + 64, 4);
    if (SCR_RuleInstance* r = RuleAt(target, cache)) r->flags &= ~uint32_t(SCR_RulePaused);
}
void SCR_RulePauseMe(SCR_Component* target) {
    if (target == nullptr || SCR_VM == nullptr) return;
    const int32_t index = SCR_CurrentFrame()->ruleInstance;
    // The frame holds a 0-based index, negative when no rule is running, while RuleAt takes
    // 1-based positions.
    if (index >= 0) Pause(RuleAt(target, uint32_t(index) + 1));
}

// ---- adapters ----
uintptr_t SCR_eval_CBAdd(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    SCR_Signal signal;
    int32_t key = 0;
    if (!Pop(signal) || !SCR_PopInt(key)) return scr::Under(ip);
    return Answer(ip, SCR_PushWord(SCR_CBAdd(target, key, &signal)));
}
uintptr_t SCR_eval_CBDel(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    uint32_t handle = 0;
    if (!SCR_PopWord(handle)) return scr::Under(ip);
    SCR_CBDel(target, handle);
    return Done(ip);
}
uintptr_t SCR_eval_CBGlobalAdd(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    SCR_Signal signal;
    int32_t list = 0, kind = 0;
    if (!Pop(signal) || !SCR_PopInt(kind) || !SCR_PopInt(list)) return scr::Under(ip);
    // This only reports; the call goes on, and the script gets whatever SCR_CBGlobalAdd answers.
    if (list < 0 || list >= ENG_HookLists::ListCount) scr::Warn(ip, "a hook list outside 0..63 refused");
    return Answer(ip, SCR_PushWord(SCR_CBGlobalAdd(target, list, kind, &signal)));
}
uintptr_t SCR_eval_CBGlobalDel(uint32_t* ip) {
    uint32_t handle = 0;
    if (!SCR_PopWord(handle)) return scr::Under(ip);
    SCR_CBGlobalDel(handle);
    return Done(ip);
}
uintptr_t SCR_eval_CBGlobalCall(uint32_t* ip) {
    auto* stock = reinterpret_cast<SCR_Stock*>(SCR_PopValue(SCR_SizeStock));
    int32_t kind = 0;
    if (stock == nullptr || !SCR_PopInt(kind)) return scr::Under(ip);
    SCR_CBGlobalCall(kind, stock);
    return Done(ip);
}
uintptr_t SCR_eval_CBTypeGet(uint32_t* ip) { return Answer(ip, SCR_PushInt(SCR_CBTypeGet())); }
uintptr_t SCR_eval_CBDllCall(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    // The second argument is a stock; code built for the native call
    // operation's two ints passes an int there, handed on as it is.
    int32_t operation = 0, second = 0;
    // The size of the top item decides which form was called, and it is tested without popping so
    // that the two-int form still finds its arguments in place.
    if (SCR_TopValue(SCR_SizeStock) != nullptr) {
        auto* stock = reinterpret_cast<SCR_Stock*>(SCR_PopValue(SCR_SizeStock));
        if (!SCR_PopInt(operation)) return scr::Under(ip);
        return Answer(ip, SCR_PushInt(SCR_CBDllCall(target, operation, stock)));
    }
    if (!SCR_PopInt(second) || !SCR_PopInt(operation)) return scr::Under(ip);
    const int32_t r = target == nullptr || target->binding == nullptr
                          ? -3
                          : SCR_AIDll_CallInstance(target->binding, operation, second);
    return Answer(ip, SCR_PushInt(r));
}
uintptr_t SCR_eval_CallTrigger(uint32_t* ip) {
    uint8_t* trigger = SCR_PopValue(SCR_SizeTrigger);
    if (trigger == nullptr) return scr::Under(ip);
    const uintptr_t mark = SCR_KW_InProcStack(ip);
    if (mark == SCR_StatusEndInstance) return mark;
    // The head is read before the callee's pushes can reach it.
    SCR_Signal head;
    std::memcpy(&head, trigger, sizeof head);
    // The stock lies directly behind the head within a trigger.
    uint8_t* stock = PushArgument(trigger + SCR_SizeSignal, SCR_SizeStock);
    if (stock == nullptr) return scr::Full(ip);
    return SCR_TriggerRun(&head, reinterpret_cast<SCR_Stock*>(stock), ip);
}
uintptr_t SCR_eval_CallSignal(uint32_t* ip) {
    uint8_t* stock = SCR_PopValue(SCR_SizeStock);
    SCR_Signal signal;
    if (stock == nullptr || !Pop(signal)) return scr::Under(ip);
    const uintptr_t mark = SCR_KW_InProcStack(nullptr);
    if (mark == SCR_StatusEndInstance) return mark;
    uint8_t* pushed = PushArgument(stock, SCR_SizeStock);
    if (pushed == nullptr) return scr::Full(ip);
    return SCR_TriggerRun(&signal, reinterpret_cast<SCR_Stock*>(pushed), ip);
}
uintptr_t SCR_eval_TriggerSetSignal(uint32_t* ip) {
    SCR_Signal signal;
    if (!Pop(signal)) return scr::Under(ip);
    // The pop yields the trigger's storage, not a copy, so the new head is written in place and
    // the stock behind it stays as it was.
    auto* trigger = reinterpret_cast<SCR_Trigger*>(SCR_PopValue(SCR_SizeTrigger));
    if (trigger == nullptr) return scr::Under(ip);
    std::memcpy(&trigger->head, &signal, sizeof signal);
    return Done(ip);
}
uintptr_t SCR_eval_TriggerSetStock(uint32_t* ip) {
    SCR_Stock stock;
    if (!Pop(stock)) return scr::Under(ip);
    uint8_t* trigger = SCR_PopValue(SCR_SizeTrigger);
    if (trigger == nullptr) return scr::Under(ip);
    std::memcpy(trigger + SCR_SizeSignal, &stock, sizeof stock);
    return Done(ip);
}
uintptr_t SCR_eval_SignalInvalidSet(uint32_t* ip) {
    uint8_t* signal = SCR_PopValue(SCR_SizeSignal);
    if (signal == nullptr) return scr::Under(ip);
    std::memset(signal, 0, SCR_SizeSignal);
    return Done(ip);
}
uintptr_t SCR_eval_ResetStock(uint32_t* ip) {
    uint8_t* stock = SCR_PopValue(SCR_SizeStock);
    if (stock == nullptr) return scr::Under(ip);
    std::memset(stock, 0, SCR_SizeStock);
    return Done(ip);
}
uintptr_t SCR_eval_RulePause(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    uint8_t* rule = SCR_PopValue(SCR_SizeRule);
    if (rule == nullptr) return scr::Under(ip);
    Pause(RuleAt(target, uint32_t(RulePosition(target, rule))));
    return Done(ip);
}
uintptr_t SCR_eval_RuleUnPause(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    uint8_t* rule = SCR_PopValue(SCR_SizeRule);
    if (rule == nullptr) return scr::Under(ip);
    // Called for its side effect: it fills the position cached in the rule value, which
    // SCR_RuleUnPause then reads.
    RulePosition(target, rule);
    SCR_RuleUnPause(target, rule);
    return Done(ip);
}
uintptr_t SCR_eval_RulePauseMe(uint32_t* ip) {
    SCR_RulePauseMe(TargetScript());
    return Done(ip);
}
