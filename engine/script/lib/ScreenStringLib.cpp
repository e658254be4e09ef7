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

// ---- adapters ----
namespace {

using scr::Full;
using scr::Next;
using scr::Under;

template <typename T>
bool Pop(T& out) {
    uint8_t* p = SCR_PopValue(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}
template <typename T>
bool PopPointer(const T*& out) {
    uint32_t word;
    if (!SCR_PopWord(word)) return false;
    out = PTR32_Decode<const T>(word);
    return true;
}
uintptr_t PushInt(uint32_t* ip, int32_t v) { return SCR_PushInt(v) ? Next(ip, 1) : Full(ip); }

// Wide text from a script: read up to a slot's worth, then cut.
struct ScriptWide {
    char16_t text[STR_SlotCapacity + 1] = {};
    explicit ScriptWide(const char16_t* from) {
        uint32_t n = 0;
        for (; from != nullptr && n < STR_SlotCapacity && from[n] != 0; ++n) text[n] = from[n];
        text[n] = 0;
    }
};

template <typename Char, int32_t (*F)(const Char*, const Vector3*, float)>
uintptr_t EvalDisplay(uint32_t* ip) {
    float size;
    Vector3 position;
    const Char* text;
    if (!SCR_PopFloat(size) || !Pop(position) || !PopPointer(text)) return Under(ip);
    return PushInt(ip, F(text, &position, size));
}
template <typename Char, int32_t (*F)(const Char*, const Vector3*, float, int32_t)>
uintptr_t EvalDisplayWith(uint32_t* ip) {
    int32_t extra;
    float size;
    Vector3 position;
    const Char* text;
    if (!SCR_PopInt(extra) || !SCR_PopFloat(size) || !Pop(position) || !PopPointer(text)) return Under(ip);
    return PushInt(ip, F(text, &position, size, extra));
}
int32_t DisplayWide(const char16_t* text, const Vector3* p, float size) {
    return STR_Display_W(ScriptWide(text).text, p, size);
}
int32_t DisplayGroupWide(const char16_t* text, const Vector3* p, float size, int32_t g) {
    return STR_DisplayGroup_W(ScriptWide(text).text, p, size, g);
}
int32_t DisplayViewportWide(const char16_t* text, const Vector3* p, float size, int32_t v) {
    return STR_DisplayViewport_W(ScriptWide(text).text, p, size, v);
}
void InsWide(int32_t slot, int32_t position, const char16_t* text) {
    if (text != nullptr) STR_InsText_W(slot, position, ScriptWide(text).text);
}

// (slot, position, value) insertions.
template <typename T, void (*F)(int32_t, int32_t, T)>
uintptr_t EvalInsert(uint32_t* ip) {
    T value;
    int32_t slot, position;
    if (!Pop(value) || !SCR_PopInt(position) || !SCR_PopInt(slot)) return Under(ip);
    F(slot, position, value);
    return Next(ip, 1);
}
template <typename Char, void (*F)(int32_t, int32_t, const Char*)>
uintptr_t EvalInsertText(uint32_t* ip) {
    const Char* text;
    int32_t slot, position;
    if (!PopPointer(text) || !SCR_PopInt(position) || !SCR_PopInt(slot)) return Under(ip);
    F(slot, position, text);
    return Next(ip, 1);
}
uintptr_t EvalInsFloat(uint32_t* ip) {
    int32_t slot, position, decimals;
    float value;
    if (!SCR_PopInt(decimals) || !SCR_PopFloat(value) || !SCR_PopInt(position) || !SCR_PopInt(slot))
        return Under(ip);
    STR_InsFloat(slot, position, value, decimals);
    return Next(ip, 1);
}
uintptr_t EvalInsVector(uint32_t* ip) {
    Vector3 value;
    int32_t slot, position;
    if (!Pop(value) || !SCR_PopInt(position) || !SCR_PopInt(slot)) return Under(ip);
    STR_InsVector(slot, position, &value);
    return Next(ip, 1);
}
uintptr_t EvalInsGaoKey(uint32_t* ip) {
    if (SCR_Stack.count < 3) return Under(ip);
    const OBJ* object = static_cast<const OBJ*>(SCR_PopObjectRef());
    int32_t slot, position;
    if (!SCR_PopInt(position) || !SCR_PopInt(slot)) return Under(ip);
    STR_InsGaoKey(slot, position, object);
    return Next(ip, 1);
}
uintptr_t EvalMaterialSet(uint32_t* ip) {
    if (SCR_Stack.count < 1) return Under(ip);
    return PushInt(ip, STR_MaterialSet(SCR_PopObjectRef()));
}
template <int32_t (*F)(int32_t, int32_t)>
uintptr_t EvalTwoToInt(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    return PushInt(ip, F(a, b));
}
template <void (*F)(int32_t, int32_t)>
uintptr_t EvalTwo(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    F(a, b);
    return Next(ip, 1);
}
uintptr_t EvalSet3D(uint32_t* ip) {
    int32_t slot, mode;
    if (!SCR_PopInt(mode) || SCR_Stack.count < 2) return Under(ip);
    OBJ* object = static_cast<OBJ*>(SCR_PopObjectRef());
    if (!SCR_PopInt(slot)) return Under(ip);
    STR_Set3D(slot, object, mode);
    return Next(ip, 1);
}
uintptr_t EvalDel(uint32_t* ip) {
    int32_t slot;
    if (!SCR_PopInt(slot)) return Under(ip);
    STR_Del(slot);
    return Next(ip, 1);
}
uintptr_t EvalStringGet(uint32_t* ip) {
    int32_t slot;
    if (!SCR_PopInt(slot)) return Under(ip);
    return SCR_PushWord(PTR32_Encode(STR_StringGet_W(slot), "slot text")) ? Next(ip, 1) : Full(ip);
}
template <bool Grouped>
uintptr_t EvalSegment(uint32_t* ip) {
    int32_t group = 0, b, c, d;
    float a, e;
    Vector3 from, to;
    if (Grouped && !SCR_PopInt(group)) return Under(ip);
    if (!SCR_PopFloat(e) || !SCR_PopInt(d) || !SCR_PopInt(c) || !SCR_PopInt(b) || !SCR_PopFloat(a) || !Pop(to) ||
        !Pop(from))
        return Under(ip);
    return PushInt(ip, STR_DisplaySegmentGroup(&from, &to, a, b, c, d, e, group));
}

}  // namespace

uintptr_t STR_eval_MaterialSet(uint32_t* ip) { return EvalMaterialSet(ip); }
uintptr_t STR_eval_GroupOnOff(uint32_t* ip) { return EvalTwoToInt<&STR_GroupOnOff>(ip); }
uintptr_t STR_eval_GroupDebugOnOff(uint32_t* ip) { return EvalTwoToInt<&STR_GroupDebugOnOff>(ip); }
uintptr_t STR_eval_Display(uint32_t* ip) { return EvalDisplay<char, &STR_Display>(ip); }
uintptr_t STR_eval_DisplayGroup(uint32_t* ip) { return EvalDisplayWith<char, &STR_DisplayGroup>(ip); }
uintptr_t STR_eval_DisplayViewport(uint32_t* ip) { return EvalDisplayWith<char, &STR_DisplayViewport>(ip); }
uintptr_t STR_eval_Display_W(uint32_t* ip) { return EvalDisplay<char16_t, &DisplayWide>(ip); }
uintptr_t STR_eval_DisplayGroup_W(uint32_t* ip) { return EvalDisplayWith<char16_t, &DisplayGroupWide>(ip); }
uintptr_t STR_eval_DisplayViewport_W(uint32_t* ip) { return EvalDisplayWith<char16_t, &DisplayViewportWide>(ip); }
uintptr_t STR_eval_InsText(uint32_t* ip) { return EvalInsertText<char, &STR_InsText>(ip); }
uintptr_t STR_eval_InsText_W(uint32_t* ip) { return EvalInsertText<char16_t, &InsWide>(ip); }
uintptr_t STR_eval_InsInt(uint32_t* ip) { return EvalInsert<int32_t, &STR_InsInt>(ip); }
uintptr_t STR_eval_InsHexa(uint32_t* ip) { return EvalInsert<int32_t, &STR_InsHexa>(ip); }
uintptr_t STR_eval_InsFloat(uint32_t* ip) { return EvalInsFloat(ip); }
uintptr_t STR_eval_InsVector(uint32_t* ip) { return EvalInsVector(ip); }
uintptr_t STR_eval_InsGaoKey(uint32_t* ip) { return EvalInsGaoKey(ip); }
uintptr_t STR_eval_InsKeyName(uint32_t* ip) { return EvalInsert<uint32_t, &STR_InsKeyName>(ip); }
uintptr_t STR_eval_InsStrID(uint32_t* ip) { return EvalInsert<int32_t, &STR_InsStrID>(ip); }
uintptr_t STR_eval_Set3D(uint32_t* ip) { return EvalSet3D(ip); }
uintptr_t STR_eval_SetView(uint32_t* ip) { return EvalTwo<&STR_SetView>(ip); }
uintptr_t STR_eval_Show(uint32_t* ip) { return EvalTwoToInt<&STR_Show>(ip); }
uintptr_t STR_eval_Del(uint32_t* ip) { return EvalDel(ip); }
uintptr_t STR_eval_SetOrder(uint32_t* ip) { return EvalTwo<&STR_SetOrder>(ip); }
uintptr_t STR_eval_StringGet_W(uint32_t* ip) { return EvalStringGet(ip); }
uintptr_t STR_eval_DisplaySegment(uint32_t* ip) { return EvalSegment<false>(ip); }
uintptr_t STR_eval_DisplaySegmentGroup(uint32_t* ip) { return EvalSegment<true>(ip); }
