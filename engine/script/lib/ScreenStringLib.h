#pragma once
// Natives of the screen-string functions: text and segments put on the
// screen through the screen-string module. 8-bit text is widened unit by
// unit.

#include <cstdint>

#include "core/math/Vector3.h"

struct OBJ;

int32_t STR_MaterialSet(const void* materialList);
int32_t STR_GroupOnOff(int32_t set, int32_t clear);
int32_t STR_GroupDebugOnOff(int32_t set, int32_t clear);
int32_t STR_Display(const char* text, const mth::Vector3* position, float size);
int32_t STR_DisplayGroup(const char* text, const mth::Vector3* position, float size, int32_t group);
int32_t STR_DisplayViewport(const char* text, const mth::Vector3* position, float size, int32_t viewport);
int32_t STR_Display_W(const char16_t* text, const mth::Vector3* position, float size);
int32_t STR_DisplayGroup_W(const char16_t* text, const mth::Vector3* position, float size, int32_t group);
int32_t STR_DisplayViewport_W(const char16_t* text, const mth::Vector3* position, float size, int32_t viewport);
void STR_InsText(int32_t slot, int32_t position, const char* text);
void STR_InsText_W(int32_t slot, int32_t position, const char16_t* text);
void STR_InsInt(int32_t slot, int32_t position, int32_t value);
void STR_InsHexa(int32_t slot, int32_t position, int32_t value);
// decimals -1: "%f"; any other value is held to 0..20 digits.
void STR_InsFloat(int32_t slot, int32_t position, float value, int32_t decimals);
void STR_InsVector(int32_t slot, int32_t position, const mth::Vector3* value);
void STR_InsGaoKey(int32_t slot, int32_t position, const OBJ* object);
void STR_InsKeyName(int32_t slot, int32_t position, uint32_t key);
void STR_InsStrID(int32_t slot, int32_t position, int32_t source);
void STR_Set3D(int32_t slot, OBJ* object, int32_t mode);
void STR_SetView(int32_t slot, int32_t viewport);
int32_t STR_Show(int32_t slot, int32_t mode);
void STR_Del(int32_t slot);
void STR_SetOrder(int32_t slot, int32_t order);
// A copy of the slot's text, kept until the next call; null for a slot
// without text.
const char16_t* STR_StringGet_W(int32_t slot);
int32_t STR_DisplaySegment(const mth::Vector3* from, const mth::Vector3* to, float width, int32_t colour, int32_t page,
                           int32_t glyph, float value);
int32_t STR_DisplaySegmentGroup(const mth::Vector3* from, const mth::Vector3* to, float width, int32_t colour,
                                int32_t page, int32_t glyph, float value, int32_t group);
