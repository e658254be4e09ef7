#pragma once
// Triggers and stocks: engine types call into scripts through triggers
// loaded with their resources, resolved once loaded, and run with a stock.

#include <cstdint>

#include "script/vm/ScriptTypes.h"

class StreamReader;

constexpr uint32_t SCR_StockMarker = 0xC0DEC0DEu;

void SCR_StockClear(SCR_Stock* stock);
void SCR_TriggerClear(SCR_Trigger* trigger);
// The stored forms; false when the stream ends first (what was read stays).
bool SCR_StockLoad(SCR_Stock* stock, StreamReader& reader, const char* label = nullptr);
bool SCR_TriggerLoad(SCR_Trigger* trigger, StreamReader& reader, const char* label = nullptr);
// Each object slot equal to the old object becomes the new one.
void SCR_StockReplaceObject(SCR_Stock* stock, const void* oldObject, const void* newObject);
// True when the trigger's function has been bound.
bool SCR_IsValidTrigger(const SCR_Signal* trigger);
