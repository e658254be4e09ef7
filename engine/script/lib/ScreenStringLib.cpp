// STR_: text slots and segments on the screen, as scripts put them there.

#include "script/lib/ScreenStringLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Ptr32.h"
#include "core/math/Transform.h"
#include "render/ScreenStrings.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/Vm.h"
#include "script/lib/CoreParts.h"
#include "world/Object.h"

using mth::Vector3;

namespace {

constexpr uint8_t kValue = 255;

// Text widened unit by unit, cut to what a slot holds.
struct Wide {
    char16_t text[STR_SlotCapacity + 1] = {};
    explicit Wide(const char* narrow) {
        size_t n = 0;
        for (; narrow != nullptr && n < STR_SlotCapacity && narrow[n] != '\0'; ++n)
            text[n] = char16_t(static_cast<unsigned char>(narrow[n]));
        text[n] = 0;
    }
};

void InsertFormatted(int32_t slot, int32_t position, const char* narrow) {
    const Wide w(narrow);
    STR_InsertText(slot, position, w.text);
}

const mth::Transform& Identity() {
    static const mth::Transform identity = [] {
        mth::Transform t;
        mth::MTH_TransformSetIdentity(t);
        return t;
    }();
    return identity;
}

}  // namespace

int32_t STR_MaterialSet(const void* materialList) { return STR_SetFontMaterialList(materialList); }
int32_t STR_GroupOnOff(int32_t set, int32_t clear) { return int32_t(STR_SetGroupMask(uint32_t(set), uint32_t(clear))); }
int32_t STR_GroupDebugOnOff(int32_t set, int32_t clear) {
    return int32_t(STR_SetDebugGroupMask(uint32_t(set), uint32_t(clear)));
}
int32_t STR_Display_W(const char16_t* text, const Vector3* position, float size) {
    return STR_SetText(-1, text, position != nullptr ? *position : Vector3(), -1, size, 0, kValue, 0);
}
int32_t STR_DisplayGroup_W(const char16_t* text, const Vector3* position, float size, int32_t group) {
    return STR_SetText(-1, text, position != nullptr ? *position : Vector3(), -1, size, uint8_t(group), kValue, 0);
}
int32_t STR_DisplayViewport_W(const char16_t* text, const Vector3* position, float size, int32_t viewport) {
    return STR_SetText(-1, text, position != nullptr ? *position : Vector3(), -1, size, 0, kValue, uint8_t(viewport));
}
int32_t STR_Display(const char* text, const Vector3* position, float size) {
    return STR_Display_W(Wide(text).text, position, size);
}
int32_t STR_DisplayGroup(const char* text, const Vector3* position, float size, int32_t group) {
    return STR_DisplayGroup_W(Wide(text).text, position, size, group);
}
int32_t STR_DisplayViewport(const char* text, const Vector3* position, float size, int32_t viewport) {
    return STR_DisplayViewport_W(Wide(text).text, position, size, viewport);
}
void STR_InsText(int32_t slot, int32_t position, const char* text) { InsertFormatted(slot, position, text); }
void STR_InsText_W(int32_t slot, int32_t position, const char16_t* text) { STR_InsertText(slot, position, text); }
void STR_InsInt(int32_t slot, int32_t position, int32_t value) {
    char text[128];
    std::snprintf(text, sizeof text, "%d", value);
    InsertFormatted(slot, position, text);
}
void STR_InsHexa(int32_t slot, int32_t position, int32_t value) {
    char text[128];
    std::snprintf(text, sizeof text, "%X", uint32_t(value));
    InsertFormatted(slot, position, text);
}
void STR_InsFloat(int32_t slot, int32_t position, float value, int32_t decimals) {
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
    if (value == nullptr) return;
    char text[128];
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", double(value->x), double(value->y), double(value->z));
    InsertFormatted(slot, position, text);
}
void STR_InsGaoKey(int32_t slot, int32_t position, const OBJ* object) {
    char text[128];
    if (object == nullptr)
        std::snprintf(text, sizeof text, "NULL");
    else
        std::snprintf(text, sizeof text, "%X", object->key);
    InsertFormatted(slot, position, text);
}
void STR_InsKeyName(int32_t slot, int32_t position, uint32_t) {
    InsertFormatted(slot, position, "<Not Engine Available>");
}
void STR_InsStrID(int32_t slot, int32_t position, int32_t source) { STR_InsertSlotCopy(slot, position, source); }
void STR_Set3D(int32_t slot, OBJ* object, int32_t mode) {
    std::lock_guard lock(STR_DisplayMutex());
    STR_TextSlot* s = STR_Slot(slot);
    if (s == nullptr) return;
    if (object != nullptr && object->transforms != nullptr) {
        OBJ_UpdateTransform(object);
        s->anchor = object->transforms;
    } else {
        s->anchor = &Identity();
    }
    s->mode3d = uint8_t(mode);
}
void STR_SetView(int32_t slot, int32_t viewport) {
    if (STR_TextSlot* s = STR_Slot(slot)) s->viewport = uint8_t(viewport);
}
int32_t STR_Show(int32_t slot, int32_t mode) { return STR_SetSlotVisibility(slot, mode); }
void STR_Del(int32_t slot) { STR_DeleteSlot(slot); }
void STR_SetOrder(int32_t slot, int32_t order) {
    if (STR_TextSlot* s = STR_Slot(slot)) s->order = uint8_t(order);
}
const char16_t* STR_StringGet_W(int32_t slot) { return STR_GetSlotText(slot); }
int32_t STR_DisplaySegmentGroup(const Vector3* from, const Vector3* to, float a, int32_t b, int32_t c, int32_t d,
                                float e, int32_t group) {
    if (from == nullptr || to == nullptr) return -1;
    return STR_SetSegment(-1, *from, *to, a, b, uint8_t(c), uint8_t(d), e, uint8_t(group), kValue, 0);
}
int32_t STR_DisplaySegment(const Vector3* from, const Vector3* to, float a, int32_t b, int32_t c, int32_t d,
                           float e) {
    return STR_DisplaySegmentGroup(from, to, a, b, c, d, e, 0);
}

// The material list is an object argument.
uintptr_t STR_eval_MaterialSet(uint32_t* ip) {
    if (SCR_Stack.count < 1) return scr::Under(ip);
    return SCR_PushInt(STR_MaterialSet(SCR_PopObjectRef())) ? scr::Next(ip, 1) : scr::Full(ip);
}
