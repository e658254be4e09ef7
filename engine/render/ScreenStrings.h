#pragma once
// The screen-string display: text slots placed on the screen (or anchored
// to a placement in 3-D) and line segments, kept for the render side. The
// text and segment operations hold the display's mutex, because the render
// side reads the slots. Text is wide (16-bit) and each slot holds at most
// STR_SlotCapacity units: longer text is cut.

#include <cstdint>
#include <mutex>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"

constexpr int32_t STR_TextSlotCount = 256;
constexpr int32_t STR_SegmentSlotCount = 128;
constexpr uint32_t STR_SlotCapacity = 255;

// Insert positions.
constexpr int32_t STR_AtEnd = -1;
constexpr int32_t STR_FromMarkFirst = 10001;
constexpr int32_t STR_FromMarkLast = 19999;
constexpr int32_t STR_Absolute = 20000;

struct STR_TextSlot {
    bool used = false;
    char16_t text[STR_SlotCapacity + 1] = {};
    uint32_t length = 0;
    uint32_t mark = 0;  // insertions counted from the mark start here
    mth::Vector3 position;
    float size = 0;
    uint8_t group = 0, value = 0, viewport = 0, order = 0, mode3d = 0;
    bool visible = true;
    const mth::Transform* anchor = nullptr;  // 3-D placement, or null
};

struct STR_Segment {
    bool used = false;
    mth::Vector3 from, to;
    float a = 0, e = 0;
    int32_t b = 0;
    uint8_t c = 0, d = 0, group = 0, value = 0, viewport = 0;
};

std::mutex& STR_DisplayMutex();
// The record of a text slot, null outside the table; the caller holds the
// mutex when the render side may run.
STR_TextSlot* STR_Slot(int32_t slot);
const STR_Segment* STR_SegmentAt(int32_t slot);

// A slot (-1: a free one) with the text (length -1: up to its terminator);
// the slot's index, or -1 when none is free or the slot is outside the table.
int32_t STR_SetText(int32_t slot, const char16_t* text, const mth::Vector3& position, int32_t length, float size,
                    uint8_t group, uint8_t value, uint8_t viewport);
// Inserts at a position (STR_AtEnd, from the mark, absolute); nothing for a
// free slot or a position past the slot's text.
void STR_InsertText(int32_t slot, int32_t position, const char16_t* text);
void STR_InsertSlotCopy(int32_t slot, int32_t position, int32_t source);
void STR_DeleteSlot(int32_t slot);
// Null for a free slot.
const char16_t* STR_GetSlotText(int32_t slot);
// 1 shows, 0 hides, other modes ask; the visibility (0 for a free slot).
int32_t STR_SetSlotVisibility(int32_t slot, int32_t mode);
uint32_t STR_SetGroupMask(uint32_t set, uint32_t clear);
uint32_t STR_SetDebugGroupMask(uint32_t set, uint32_t clear);
// 0 when the list already is the font, else the glyph pages it gives (one).
int32_t STR_SetFontMaterialList(const void* list);
int32_t STR_SetSegment(int32_t slot, const mth::Vector3& from, const mth::Vector3& to, float a, int32_t b, uint8_t c,
                       uint8_t d, float e, uint8_t group, uint8_t value, uint8_t viewport);
// Every slot and segment free, the masks and font back to their start.
void STR_ResetDisplay();
