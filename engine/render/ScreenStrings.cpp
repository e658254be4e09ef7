/*
 * Keeps the text slots, line segments, group masks and font of the screen display in one static
 * table guarded by one mutex. The operations that change the table lock the mutex for their whole
 * run, while the two record lookups leave locking to their caller. Inserting first turns the
 * position code into an index within the text, then shifts the tail and copies the new units in.
 * Text is cut to the slot's capacity, so the terminator has room.
 */
#include "render/ScreenStrings.h"

#include <algorithm>

namespace {

struct Display {
    STR_TextSlot slots[STR_TextSlotCount];
    STR_Segment segments[STR_SegmentSlotCount];
    // At the start every ordinary group bit is set and every debug group bit is clear.
    uint32_t groupMask = 0xFFFFFFFFu;
    uint32_t debugGroupMask = 0;
    const void* font = nullptr;
};
Display g_display;
std::mutex g_mutex;

bool InTable(int32_t slot, int32_t count) { return slot >= 0 && slot < count; }

// Stops at the limit, so a text of at least that many units needs no terminator.
uint32_t Length(const char16_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

// Where an insert position lands in a text of that length; -1 past it.
int64_t InsertIndex(const STR_TextSlot& s, int32_t position) {
    // With the mark at 5, position 10003 means index 8, and 20004 means index 4 whatever the mark
    // is. Codes outside the known ranges, such as 10000, are refused. The 64-bit sum cannot wrap
    // for a large mark.
    int64_t at;
    if (position == STR_AtEnd)
        at = s.length;
    else if (position >= STR_FromMarkFirst && position <= STR_FromMarkLast)
        at = int64_t(s.mark) + (position - 10000);
    else if (position >= STR_Absolute)
        at = int64_t(position) - STR_Absolute;
    else
        return -1;
    return at <= int64_t(s.length) ? at : -1;
}

void Insert(STR_TextSlot& s, int64_t at, const char16_t* text, uint32_t n) {
    const uint32_t room = STR_SlotCapacity - s.length;
    // With 250 units in the slot, an insert of 10 keeps its first 5; the text already there is
    // never pushed out.
    n = std::min(n, room);
    // The tail moves right over itself, so it is copied from its end; a forward copy could
    // overwrite units not yet moved.
    std::copy_backward(s.text + at, s.text + s.length, s.text + s.length + n);
    std::copy(text, text + n, s.text + at);
    s.length += n;
    s.text[s.length] = 0;
}

}  // namespace

// A std::mutex is not recursive: a thread holding it must not call the operations below that lock
// it themselves.
std::mutex& STR_DisplayMutex() { return g_mutex; }

STR_TextSlot* STR_Slot(int32_t slot) { return InTable(slot, STR_TextSlotCount) ? &g_display.slots[slot] : nullptr; }
const STR_Segment* STR_SegmentAt(int32_t slot) {
    return InTable(slot, STR_SegmentSlotCount) ? &g_display.segments[slot] : nullptr;
}

int32_t STR_SetText(int32_t slot, const char16_t* text, const mth::Vector3& position, int32_t length, float size,
                    uint8_t group, uint8_t value, uint8_t viewport) {
    std::lock_guard lock(g_mutex);
    if (slot == -1) {
        slot = 0;
        while (slot < STR_TextSlotCount && g_display.slots[slot].used) ++slot;
    }
    // A search that found no free slot ends at the table's count and is refused here, like any bad
    // index.
    if (!InTable(slot, STR_TextSlotCount)) return -1;
    STR_TextSlot& s = g_display.slots[slot];
    // A used slot named by its index is overwritten, and its mark, anchor and hidden state go back
    // to their defaults.
    s = STR_TextSlot();
    s.used = true;
    // Null text makes a used but empty slot. A given length is only an upper bound: a terminator
    // before it ends the text, and 300 is cut to 255.
    const uint32_t n = text == nullptr ? 0
                       : length < 0    ? Length(text, STR_SlotCapacity)
                                       : Length(text, std::min(uint32_t(length), STR_SlotCapacity));
    if (text != nullptr) std::copy(text, text + n, s.text);
    s.length = n;
    s.text[n] = 0;
    s.position = position;
    s.size = size;
    s.group = group;
    s.value = value;
    s.viewport = viewport;
    return slot;
}

void STR_InsertText(int32_t slot, int32_t position, const char16_t* text) {
    if (text == nullptr) return;
    std::lock_guard lock(g_mutex);
    if (!InTable(slot, STR_TextSlotCount) || !g_display.slots[slot].used) return;
    STR_TextSlot& s = g_display.slots[slot];
    const int64_t at = InsertIndex(s, position);
    if (at >= 0) Insert(s, at, text, Length(text, STR_SlotCapacity));
}

void STR_InsertSlotCopy(int32_t slot, int32_t position, int32_t source) {
    std::lock_guard lock(g_mutex);
    if (!InTable(slot, STR_TextSlotCount) || !InTable(source, STR_TextSlotCount)) return;
    STR_TextSlot& s = g_display.slots[slot];
    const STR_TextSlot& from = g_display.slots[source];
    if (!s.used || !from.used) return;
    const int64_t at = InsertIndex(s, position);
    // A slot copied into itself reads its text before it changes.
    char16_t copy[STR_SlotCapacity + 1];
    std::copy(from.text, from.text + from.length, copy);
    if (at >= 0) Insert(s, at, copy, from.length);
}

void STR_DeleteSlot(int32_t slot) {
    std::lock_guard lock(g_mutex);
    if (InTable(slot, STR_TextSlotCount)) g_display.slots[slot] = STR_TextSlot();
}

const char16_t* STR_GetSlotText(int32_t slot) {
    std::lock_guard lock(g_mutex);
    if (!InTable(slot, STR_TextSlotCount) || !g_display.slots[slot].used) return nullptr;
    // This points into the slot itself, so later changes to the slot show through it.
    return g_display.slots[slot].text;
}

int32_t STR_SetSlotVisibility(int32_t slot, int32_t mode) {
    std::lock_guard lock(g_mutex);
    if (!InTable(slot, STR_TextSlotCount) || !g_display.slots[slot].used) return 0;
    STR_TextSlot& s = g_display.slots[slot];
    if (mode == 0 || mode == 1) s.visible = mode == 1;
    return s.visible ? 1 : 0;
}

uint32_t STR_SetGroupMask(uint32_t set, uint32_t clear) {
    std::lock_guard lock(g_mutex);
    // A bit in both arguments ends up clear: mask 1 with set 6 and clear 2 gives 5.
    g_display.groupMask = (g_display.groupMask | set) & ~clear;
    return g_display.groupMask;
}
uint32_t STR_SetDebugGroupMask(uint32_t set, uint32_t clear) {
    std::lock_guard lock(g_mutex);
    g_display.debugGroupMask = (g_display.debugGroupMask | set) & ~clear;
    return g_display.debugGroupMask;
}

int32_t STR_SetFontMaterialList(const void* list) {
    std::lock_guard lock(g_mutex);
    if (list == g_display.font) return 0;
    g_display.font = list;
    // Removing the font with null also returns 0.
    return list != nullptr ? 1 : 0;
}

int32_t STR_SetSegment(int32_t slot, const mth::Vector3& from, const mth::Vector3& to, float a, int32_t b, uint8_t c,
                       uint8_t d, float e, uint8_t group, uint8_t value, uint8_t viewport) {
    std::lock_guard lock(g_mutex);
    if (slot == -1) {
        slot = 0;
        while (slot < STR_SegmentSlotCount && g_display.segments[slot].used) ++slot;
    }
    if (!InTable(slot, STR_SegmentSlotCount)) return -1;
    // The values follow the member order of STR_Segment, where e stands before b, not the order of
    // the parameters.
    g_display.segments[slot] = {true, from, to, a, e, b, c, d, group, value, viewport};
    return slot;
}

void STR_ResetDisplay() {
    std::lock_guard lock(g_mutex);
    // Slot by slot: the whole table is too large for a temporary.
    for (STR_TextSlot& s : g_display.slots) s = STR_TextSlot();
    for (STR_Segment& s : g_display.segments) s = STR_Segment();
    g_display.groupMask = 0xFFFFFFFFu;
    g_display.debugGroupMask = 0;
    g_display.font = nullptr;
}
