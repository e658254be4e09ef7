/*
 * Turns the stored keys and procedure name of a trigger into a component and a procedure, and runs
 * that procedure with a stock. Binding looks only at what the loader already holds, so it has to
 * come after the target and the procedure block are loaded. A script call pushes the stock as its
 * argument, switches to the target's context if there is one, runs, switches back and pops an
 * integer result. Message callbacks take the same path with a stock of their own.
 */
#include "script/vm/TriggerRun.h"

#include <cstring>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "script/vm/AIDll.h"
#include "script/vm/Component.h"
#include "script/vm/Resources.h"
#include "script/vm/Vm.h"
#include "world/Object.h"
#include "world/World.h"

uintptr_t SCR_KW_InProcStack(uint32_t* ip);

namespace {

void* FindLoaded(uint32_t key) {
    loa::Interface* loader = loa::GetInterface();
    return key != 0 && loader != nullptr ? loader->Find(key) : nullptr;
}

SCR_Component* ScriptComponentOf(MDF* m) {
    return m != nullptr && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}

}  // namespace

namespace {

void BindSignal(SCR_Signal& t) {
    // In native mode, or with the native flag set, SCR_TriggerRun calls this word as a function
    // address, so it is not cleared here.
    if (!SCR_NativeMode() && t.nativeFlag == 0) t.procedure = 0;
    // Only the world key gives a target: whatever the word held before is
    // dropped, so an unbound trigger has none.
    t.target = 0;
    if (t.blockKey == 0) return;
    if (t.targetKey != 0) {
        MDF* target = nullptr;
        if (void* loaded = FindLoaded(t.targetKey)) {
            uint32_t first;
            std::memcpy(&first, loaded, sizeof first);
            // A world record starts with its key; the key may name neither.
            if (first == t.targetKey)
                target = WOR_GetNthObjectOfType(static_cast<World*>(loaded), SCR_EngineType, int32_t(t.targetIndex));
            else if (OBJ_IsPoolObject(loaded))
                target = OBJ_GetNthComponent(static_cast<OBJ*>(loaded), SCR_EngineType, int32_t(t.targetIndex));
        }
        t.target = PTR32_Encode(ScriptComponentOf(target), "trigger target");
    }
    const auto* block = static_cast<const SCR_ProcBlock*>(FindLoaded(t.blockKey));
    if (!SCR_ProcBlock::IsLive(block) || block->procs == nullptr) return;
    // The strcmp below reads up to a terminator, and a signal from script data may hold a name
    // without one.
    t.name[sizeof t.name - 1] = '\0';
    // The first procedure with a matching name wins; one with neither of its two low flag bits set
    // is passed over.
    for (uint16_t i = 0; i < block->procCount; ++i) {
        const SCR_Proc& p = block->procs[i];
        if ((p.flags & 0x3) != 0 && p.name != nullptr && std::strcmp(p.name, t.name) == 0) {
            t.procedure = PTR32_Encode(&p, "trigger procedure");
            return;
        }
    }
}

}  // namespace

void SCR_TriggerBind(SCR_Trigger* trigger) { BindSignal(trigger->head); }

void SCR_BindStoredSignal(SCR_Signal* signal) {
    signal->target = 0;
    signal->procedure = 0;
    // A nonzero flag left from the file would make SCR_TriggerRun call the procedure word as a
    // native address.
    signal->nativeFlag = 0;
    BindSignal(*signal);
}

void SCR_StockResolve(SCR_Stock* stock) {
    for (uint32_t& slot : stock->objects) ENG_ResolveKeyRef(ENG_GetKernel(), &slot, 0, "stock object");
    // The slot holds a key before this and a pointer word after it, so a stock is to be resolved
    // once per load.
    for (uint32_t& slot : stock->components)
        if (slot != 0) slot = PTR32_Encode(FindLoaded(slot), "stock modifier");
}

void SCR_TriggerResolve(SCR_Trigger* trigger) {
    SCR_TriggerBind(trigger);
    SCR_StockResolve(&trigger->stock);
}

uintptr_t SCR_TriggerRun(const SCR_Signal* trigger, SCR_Stock* stock, uint32_t* code) {
    SCR_Component* target = PTR32_Decode<SCR_Component>(trigger->target);
    const bool elsewhere = target != nullptr && reinterpret_cast<uintptr_t>(target) != SCR_VM->keptComponent;
    SCR_SavedContext saved{};
    if (target != nullptr) SCR_SaveContext(&saved, target);
    const bool native = SCR_NativeMode() || trigger->nativeFlag != 0;
    uintptr_t result = 0;
    if (!native) {
        SCR_Proc* proc = PTR32_Decode<SCR_Proc>(trigger->procedure);
        // With no procedure, or with refused code, nothing runs and the result stays 0, which is
        // SCR_StatusContinue.
        uint32_t* start = proc != nullptr && !proc->code.refused ? proc->code.words : nullptr;
        if (start != nullptr) result = SCR_CallInNewFrame(nullptr, proc, &start, code);
    } else if (trigger->procedure != 0) {
        using NativeProc = intptr_t (*)(void*, SCR_Stock*);
        NativeProc f = reinterpret_cast<NativeProc>(uintptr_t(trigger->procedure));
        void* self = nullptr;
        // A flagged native gets the instance of the target's binding, other natives get the
        // target's native data, and without a target self is null.
        if (target != nullptr)
            self = trigger->nativeFlag != 0 && target->binding != nullptr ? static_cast<void*>(target->binding->instance)
                                                                         : target->nativeData;
        result = uintptr_t(f(self, stock));
    }
    if (target != nullptr) SCR_RestoreContext(&saved);
    if (native) return result;
    // An end status passes to the caller only when the procedure ran on the caller's own
    // component; one that ended elsewhere must not end the caller. Otherwise the caller goes on at
    // the next word: a call site at 0x1000 answers 0x1004. Engine code passes no call site and
    // gets 0.
    if (elsewhere || (result != SCR_StatusEndInstance && result != SCR_StatusEndTrack))
        return code != nullptr ? reinterpret_cast<uintptr_t>(code + 1) : 0;
    return result;
}

int32_t SCR_TriggerCallWithStock(const SCR_Trigger* trigger, SCR_Stock* stock, bool reset) {
    if (trigger == nullptr || stock == nullptr || SCR_VM == nullptr) return 0;
    if (reset) SCR_EndStatement();
    if (SCR_NativeMode()) return int32_t(SCR_TriggerRun(&trigger->head, stock, nullptr));
    if (trigger->head.procedure == 0) return 0;
    if (SCR_KW_InProcStack(nullptr) == SCR_StatusEndInstance || !SCR_PushRef(stock, SCR_SizeStock)) return 0;
    // The pushed stock is one stack entry. With 3 entries before the push the count is now 4 and
    // countBefore is 3, so a run that leaves 3 entries has no value to pop and answers 0.
    const uint32_t countBefore = SCR_Stack.count - 1;
    const uintptr_t r = SCR_TriggerRun(&trigger->head, stock, nullptr);
    if (r == SCR_StatusEndInstance || r == SCR_StatusEndTrack) return 0;
    int32_t value = 0;
    if (SCR_Stack.count > countBefore) SCR_PopInt(value);
    return value;
}

int32_t SCR_TriggerCall(SCR_Trigger* trigger, bool reset) {
    return trigger != nullptr ? SCR_TriggerCallWithStock(trigger, &trigger->stock, reset) : 0;
}

void SCR_MessageCallback(SCR_MessageRecord* message, const SCR_Stock* payload) {
    if (message == nullptr || SCR_VM == nullptr) return;
    SCR_VM->messageWord = message->tag;
    // The procedure works on this copy, so its writes do not reach the sender's payload; without a
    // payload it gets a zeroed stock.
    SCR_Stock stock = payload != nullptr ? *payload : SCR_Stock{};
    SCR_TriggerCallWithStock(&message->trigger, &stock, false);
    SCR_VM->savedWord = 0;
    SCR_VM->messageWord = 0;
}
