/*
 * Loads stocks and triggers from a stream and edits them in place. A load clears the whole record,
 * then fills it in stream order, so the fields after a failed read stay zero. Keys are stored as
 * read: a trigger's target and procedure words stay 0 until a bind fills them.
 */
#include "script/vm/Trigger.h"

#include <cstring>

#include "core/Ptr32.h"
#include "core/StreamReader.h"

void SCR_StockClear(SCR_Stock* stock) { *stock = SCR_Stock{}; }

void SCR_TriggerClear(SCR_Trigger* trigger) { *trigger = SCR_Trigger{}; }

namespace {
bool ReadFloats(StreamReader& reader, float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!reader.ReadF32(values[i])) return false;
    return true;
}
}  // namespace

bool SCR_StockLoad(SCR_Stock* stock, StreamReader& reader, const char*) {
    SCR_StockClear(stock);
    uint32_t first = 0, version = 0;
    if (!reader.ReadU32(first)) return false;
    // The marker selects the newer layout. The words C0DEC0DE, 1, 7 give version 1 and ints[0] =
    // 7; a stream that starts with 7 also gives ints[0] = 7, but has no version.
    if (first == SCR_StockMarker) {
        uint32_t integer = 0;
        if (!reader.ReadU32(version) || !reader.ReadU32(integer)) return false;
        stock->ints[0] = int32_t(integer);
    } else {
        stock->ints[0] = int32_t(first);
    }
    uint32_t words[4];
    if (!reader.ReadU32Array(words, 4)) return false;
    for (int i = 0; i < 4; ++i) stock->ints[i + 1] = int32_t(words[i]);
    if (!ReadFloats(reader, stock->floats, 5) || !reader.ReadU32Array(stock->objects, 5)) return false;
    // Without the marker, or at version 0, the vectors follow the objects directly and the
    // component slots keep the 0 from the clear.
    if (first == SCR_StockMarker && version > 0 && !reader.ReadU32Array(stock->components, 5)) return false;
    for (float* v : stock->vectors)
        if (!ReadFloats(reader, v, 3)) return false;
    return true;
}

bool SCR_TriggerLoad(SCR_Trigger* trigger, StreamReader& reader, const char* label) {
    SCR_TriggerClear(trigger);
    SCR_Signal& head = trigger->head;
    if (!reader.ReadU32(head.blockKey) || !reader.ReadExact(head.name, sizeof head.name)) return false;
    // Terminated whatever the data holds.
    head.name[sizeof head.name - 1] = '\0';
    if (!reader.ReadU32(head.targetKey) || !reader.ReadU32(head.targetIndex)) return false;
    return SCR_StockLoad(&trigger->stock, reader, label);
}

void SCR_StockReplaceObject(SCR_Stock* stock, const void* oldObject, const void* newObject) {
    const uint32_t from = PTR32_Encode(oldObject, "stock object"), to = PTR32_Encode(newObject, "stock object");
    for (uint32_t& slot : stock->objects)
        if (slot == from) slot = to;
}

bool SCR_IsValidTrigger(const SCR_Signal* trigger) { return trigger != nullptr && trigger->procedure != 0; }
