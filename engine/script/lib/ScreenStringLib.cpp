// STR_: text slots and segments on the screen, as scripts put them there.

#include "script/lib/ScreenStringLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/math/Transform.h"
#include "render/strings/StringModule.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/CoreParts.h"
#include "world/Object.h"

using mth::Vector3;

namespace {

// Handed to the module for texts and segments alike, so both kinds are made with the same value.
constexpr uint8_t kValue = 255;

str::Module& M() { return str::GlobalModule(); }

// Text widened unit by unit, never longer than the module's buffer.
std::u16string Widen(const char* narrow) {
    // A null text gives an empty string. Each byte goes through unsigned char, so 0xE9 becomes
    // unit 0x00E9; a signed char would be sign-extended to 0xFFE9.
    std::u16string wide;
    for (size_t n = 0; narrow != nullptr && n < str::MaxText && narrow[n] != '\0'; ++n)
        wide.push_back(char16_t(static_cast<unsigned char>(narrow[n])));
    return wide;
}

void InsertFormatted(int32_t slot, int32_t position, const char* narrow) {
    // The widened string is a temporary that lives until the call returns, so the pointer is good
    // only for the duration of InsertText.
    M().InsertText(slot, position, Widen(narrow).c_str());
}

// The common end of the display functions. A null position is replaced by a default Vector3, so
// callers may leave it out; group and viewport are already cut to 8 bits here.
int32_t Display(const char16_t* text, const Vector3* position, float size, uint8_t group, uint8_t viewport) {
    return M().SetText(-1, text, position != nullptr ? *position : Vector3(), -1, size, group, kValue, viewport);
}

}  // namespace

int32_t STR_MaterialSet(const void* materialList) {
    return str::STR_SetFontMaterialList(static_cast<const Z3D_MaterialList*>(materialList));
}
int32_t STR_GroupOnOff(int32_t set, int32_t clear) { return int32_t(M().SetGroupMask(uint32_t(set), uint32_t(clear))); }
int32_t STR_GroupDebugOnOff(int32_t set, int32_t clear) {
    return int32_t(M().SetDebugGroupMask(uint32_t(set), uint32_t(clear)));
}
int32_t STR_Display_W(const char16_t* text, const Vector3* position, float size) {
    return Display(text, position, size, 0, 0);
}
int32_t STR_DisplayGroup_W(const char16_t* text, const Vector3* position, float size, int32_t group) {
    // Only the low 8 bits of the group survive the cast: 256 would arrive as 0.
    return Display(text, position, size, uint8_t(group), 0);
}
int32_t STR_DisplayViewport_W(const char16_t* text, const Vector3* position, float size, int32_t viewport) {
    return Display(text, position, size, 0, uint8_t(viewport));
}
int32_t STR_Display(const char* text, const Vector3* position, float size) {
    // A null text is answered with -1 before the module is reached. The other 8-bit display
    // functions do the same, then hand a widened temporary to their _W form.
    return text != nullptr ? STR_Display_W(Widen(text).c_str(), position, size) : -1;
}
int32_t STR_DisplayGroup(const char* text, const Vector3* position, float size, int32_t group) {
    return text != nullptr ? STR_DisplayGroup_W(Widen(text).c_str(), position, size, group) : -1;
}
int32_t STR_DisplayViewport(const char* text, const Vector3* position, float size, int32_t viewport) {
    return text != nullptr ? STR_DisplayViewport_W(Widen(text).c_str(), position, size, viewport) : -1;
}
void STR_InsText(int32_t slot, int32_t position, const char* text) {
    if (text != nullptr) InsertFormatted(slot, position, text);
}
void STR_InsText_W(int32_t slot, int32_t position, const char16_t* text) { M().InsertText(slot, position, text); }
void STR_InsInt(int32_t slot, int32_t position, int32_t value) {
    char text[128];
    std::snprintf(text, sizeof text, "%d", value);
    InsertFormatted(slot, position, text);
}
void STR_InsHexa(int32_t slot, int32_t position, int32_t value) {
    char text[128];
    // Printed as unsigned, so a negative value shows its 32-bit pattern: -1 gives FFFFFFFF.
    std::snprintf(text, sizeof text, "%X", uint32_t(value));
    InsertFormatted(slot, position, text);
}
void STR_InsFloat(int32_t slot, int32_t position, float value, int32_t decimals) {
    // Enough for the longest case: a sign, 39 digits before the point, the point and 20 decimals
    // make 61 characters.
    char text[128];
    // Script numbers are outside input: a width beyond 20 digits would only
    // overflow the buffer's room.
    if (decimals == -1)
        std::snprintf(text, sizeof text, "%f", double(value));
    else
        std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 20), double(value));
    InsertFormatted(slot, position, text);
}
void STR_InsVector(int32_t slot, int32_t position, const Vector3* value) {
    // A null vector inserts nothing, whereas a null object in STR_InsGaoKey inserts a visible
    // word.
    if (value == nullptr) return;
    char text[128];
    // Three very large components can need more than 128 characters; snprintf then cuts the text
    // and still terminates it.
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", double(value->x), double(value->y), double(value->z));
    InsertFormatted(slot, position, text);
}
void STR_InsGaoKey(int32_t slot, int32_t position, const OBJ* object) {
    char text[128];
    // The null case must be split off first, because the other branch reads the object's key.
    if (object == nullptr)
        std::snprintf(text, sizeof text, "NULL");
    else
        std::snprintf(text, sizeof text, "%X", object->key);
    InsertFormatted(slot, position, text);
}
// The key is ignored: every call inserts the same fixed text.
void STR_InsKeyName(int32_t slot, int32_t position, uint32_t) {
    InsertFormatted(slot, position, "<Not Engine Available>");
}
void STR_InsStrID(int32_t slot, int32_t position, int32_t source) { M().InsertSlotCopy(slot, position, source); }
void STR_Set3D(int32_t slot, OBJ* object, int32_t mode) {
    // Stays null for a missing object or one without transforms, and the module is still called,
    // so the mode is passed on in either case.
    const mth::Transform* followed = nullptr;
    if (object != nullptr && object->transforms != nullptr) {
        // Brings the transform up to date before its address is handed to the module.
        OBJ_UpdateTransform(object);
        followed = object->transforms;
    }
    M().Set3D(slot, followed, uint8_t(mode));
}
void STR_SetView(int32_t slot, int32_t viewport) { M().SetView(slot, uint8_t(viewport)); }
int32_t STR_Show(int32_t slot, int32_t mode) { return M().SetSlotVisibility(slot, mode); }
void STR_Del(int32_t slot) { M().DeleteSlot(slot); }
void STR_SetOrder(int32_t slot, int32_t order) { M().SetOrder(slot, uint8_t(order)); }
const char16_t* STR_StringGet_W(int32_t slot) {
    // The module hands out copies (its buffer moves as it grows); this one
    // lasts until the next call and, static, fits a script's 32-bit word.
    static char16_t got[str::MaxText + 1];
    std::u16string copy;
    // A slot without text returns before the static buffer is touched, so the text of the previous
    // call stays intact.
    if (!M().GetSlotText(slot, copy)) return nullptr;
    // The buffer has MaxText + 1 units, so after this limit there is room for the terminator even
    // for the longest text.
    const size_t n = std::min<size_t>(copy.size(), str::MaxText);
    std::copy(copy.begin(), copy.begin() + long(n), got);
    got[n] = 0;
    return got;
}
int32_t STR_DisplaySegmentGroup(const Vector3* from, const Vector3* to, float width, int32_t colour, int32_t page,
                                int32_t glyph, float value, int32_t group) {
    // Both end points are dereferenced below, so a null one is answered with -1, as the display
    // functions do for a null text.
    if (from == nullptr || to == nullptr) return -1;
    return M().SetSegment(-1, *from, *to, width, uint32_t(colour), uint8_t(page), uint16_t(glyph), value,
                          uint8_t(group), kValue, 0);
}
int32_t STR_DisplaySegment(const Vector3* from, const Vector3* to, float width, int32_t colour, int32_t page,
                           int32_t glyph, float value) {
    // The ungrouped form is group 0 of the grouped one, so the null check is made there.
    return STR_DisplaySegmentGroup(from, to, width, colour, page, glyph, value, 0);
}

// The material list is an object argument.
uintptr_t STR_eval_MaterialSet(uint32_t* ip) {
    // The count is tested before the pop so that an empty stack ends in the stack-underflow fault.
    // The object is popped first and the result pushed after it.
    if (SCR_Stack.count < 1) return scr::Under(ip);
    return SCR_PushInt(STR_MaterialSet(SCR_PopObjectRef())) ? scr::Next(ip, 1) : scr::Full(ip);
}
