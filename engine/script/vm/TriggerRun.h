#pragma once
// Binding and running triggers: the named procedure of a procedure block
// on a target script component, with a stock as its argument.

#include <cstdint>

#include "script/vm/ScriptTypes.h"

// Target and function from the stored names (the function stays null when
// the block or the procedure is not found; the target stays null without a
// world key).
void SCR_TriggerBind(SCR_Trigger* trigger);
// The bind of a trigger or signal taken from script data (a code literal,
// a variable's initial data): the words where a bound one keeps its
// target, function and native flag hold the file's values, never
// addresses, and are cleared first.
void SCR_BindStoredSignal(SCR_Signal* signal);
// Object slots to loaded objects (placeholders for object keys), modifier
// slots to loaded resources.
void SCR_StockResolve(SCR_Stock* stock);
void SCR_TriggerResolve(SCR_Trigger* trigger);
// Runs the signal's procedure with the stock (pushed as its argument by the
// caller); answers the procedure's status, or the word after the call site
// when it ran elsewhere.
uintptr_t SCR_TriggerRun(const SCR_Signal* trigger, SCR_Stock* stock, uint32_t* code);
// The procedure's integer result (0 when it ended its track or instance,
// or has no function).
int32_t SCR_TriggerCallWithStock(const SCR_Trigger* trigger, SCR_Stock* stock, bool reset);
int32_t SCR_TriggerCall(SCR_Trigger* trigger, bool reset);

// A message handler record: its tag and the trigger it runs.
struct SCR_MessageRecord {
    int32_t id;
    uint32_t tag;
    SCR_Trigger trigger;
};
void SCR_MessageCallback(SCR_MessageRecord* message, const SCR_Stock* payload);
