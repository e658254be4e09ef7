// TOLGDM_: the grid manager's script library. Scripts switch the simulated
// world's features through the world viewer's two flag words and paint
// decals on the grid; without a world viewer the calls do nothing and the
// getters answer 0.

#include "kernel/main/GridManagerHost.h"

#include "core/math/Vector3.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "worldviewer/WorldViewer.h"

namespace {

using scr::Full;
using scr::Next;
using scr::Pop;
using scr::Under;

WorldViewerState* State() { return g_worldViewer ? &g_worldViewer->State() : nullptr; }

}  // namespace

// The answer depends on the libraries alone; a missing viewer only skips the marking.
int32_t SIM_GridManagerInit() {
    const bool loaded = g_meridanInterface && g_meridanInterface->IsLoaded();
    if (loaded && g_worldViewer) g_worldViewer->MarkParametersDirty();
    return loaded ? 1 : 0;
}

void SIM_SetSimulatorFlags(uint32_t value, uint32_t mask, bool extended) {
    if (WorldViewerState* s = State()) {
        // A reference, so that the merged result is written back into the chosen word of the
        // viewer's state.
        uint32_t& word = extended ? s->simulatorExtendedFlags : s->simulatorFlags;
        // By the rule in the header, old 1100, mask 0100 and value 0001 (binary) give 0001 | 1000
        // = 1001. Bits of value outside the mask are set too.
        word = WorldViewerState::MergeFlags(word, value, mask);
    }
}

uint32_t SIM_GetSimulatorFlags(bool extended) {
    const WorldViewerState* s = State();
    return s ? (extended ? s->simulatorExtendedFlags : s->simulatorFlags) : 0;
}

void SIM_AddDecalCircle(float x, float y, float inner, float outer, uint32_t colour, uint32_t list) {
    if (g_worldViewer) g_worldViewer->AddDecalCircle(x, y, inner, outer, colour, list);
}

void SIM_AddDecalLine(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float width,
                      uint32_t colour) {
    if (g_worldViewer) g_worldViewer->AddDecalLine(p0, p1, p2, p3, width, colour);
}

namespace {

uintptr_t Init(uint32_t* ip) { return SCR_PushInt(SIM_GridManagerInit()) ? Next(ip, 1) : Full(ip); }

// One body serves both flag words: the template argument picks the word, and the library table
// names each variant as its own function.
template <bool Extended>
uintptr_t SetFlags(uint32_t* ip) {
    int32_t value, mask;
    // Arguments come off the stack last first, so mask is popped before value. If either pop
    // fails, the flags stay unchanged.
    if (!SCR_PopInt(mask) || !SCR_PopInt(value)) return Under(ip);
    SIM_SetSimulatorFlags(uint32_t(value), uint32_t(mask), Extended);
    return Next(ip, 1);
}

template <bool Extended>
uintptr_t GetFlags(uint32_t* ip) {
    // The script stack takes a signed integer, so a word with bit 31 set is pushed as a negative
    // number; SetFlags casts it back to the same bits.
    return SCR_PushInt(int32_t(SIM_GetSimulatorFlags(Extended))) ? Next(ip, 1) : Full(ip);
}

// The list is fixed at compile time, 0 for AddCircle and 1 for AddMergedCircle, so a script does
// not pass it.
template <uint32_t List>
uintptr_t AddCircle(uint32_t* ip) {
    float x, y, inner, outer;
    int32_t colour;
    // Popped in reverse of the parameter order, colour first and x last; the first failed pop ends
    // the chain before anything is drawn.
    if (!SCR_PopInt(colour) || !SCR_PopFloat(outer) || !SCR_PopFloat(inner) || !SCR_PopFloat(y) || !SCR_PopFloat(x))
        return Under(ip);
    SIM_AddDecalCircle(x, y, inner, outer, uint32_t(colour), List);
    return Next(ip, 1);
}

uintptr_t AddLine(uint32_t* ip) {
    mth::Vector3 p[4];
    float width;
    int32_t colour;
    // The points also come off in reverse, which leaves p[0] as the first point the script pushed.
    if (!SCR_PopInt(colour) || !SCR_PopFloat(width) || !Pop(p[3]) || !Pop(p[2]) || !Pop(p[1]) || !Pop(p[0]))
        return Under(ip);
    float xy[4][2];
    // Only x and y are passed on; the z of each point is dropped.
    for (int i = 0; i < 4; ++i) {
        xy[i][0] = p[i].x;
        xy[i][1] = p[i].y;
    }
    SIM_AddDecalLine(xy[0], xy[1], xy[2], xy[3], width, uint32_t(colour));
    return Next(ip, 1);
}

// These natives fix the extended or list argument, so their parameters match what the script
// function of the same row takes.
void SetFlagsNative(uint32_t value, uint32_t mask) { SIM_SetSimulatorFlags(value, mask, false); }
void SetExtendedNative(uint32_t value, uint32_t mask) { SIM_SetSimulatorFlags(value, mask, true); }
uint32_t GetFlagsNative() { return SIM_GetSimulatorFlags(false); }
uint32_t GetExtendedNative() { return SIM_GetSimulatorFlags(true); }
void AddCircleNative(float x, float y, float inner, float outer, uint32_t colour) {
    SIM_AddDecalCircle(x, y, inner, outer, colour, 0);
}
void AddMergedCircleNative(float x, float y, float inner, float outer, uint32_t colour) {
    SIM_AddDecalCircle(x, y, inner, outer, colour, 1);
}

}  // namespace

void SIM_RegisterGridManagerLibrary() {
    // Each row pairs a function number and name with a stack-based wrapper and a directly callable
    // native; both lead to the same SIM_ function. AddLine needs no adapter, as SIM_AddDecalLine
    // has no extra argument to fix. The table is static, so it outlives this call.
    static const SCR_LibraryRow rows[] = {
        {1, "TOLGDM_i32_Init", &Init, SCR_NativeEntry(&SIM_GridManagerInit)},
        {2, "TOLGDM_SetSimulatorFlags", &SetFlags<false>, SCR_NativeEntry(&SetFlagsNative)},
        {3, "TOLGDM_GetSimulatorFlags", &GetFlags<false>, SCR_NativeEntry(&GetFlagsNative)},
        {4, "TOLGDM_SetSimulatorExtendedFlags", &SetFlags<true>, SCR_NativeEntry(&SetExtendedNative)},
        {5, "TOLGDM_GetSimulatorExtendedFlags", &GetFlags<true>, SCR_NativeEntry(&GetExtendedNative)},
        {6, "TOLGDM_AddCircle", &AddCircle<0>, SCR_NativeEntry(&AddCircleNative)},
        {7, "TOLGDM_AddMergedCircle", &AddCircle<1>, SCR_NativeEntry(&AddMergedCircleNative)},
        {8, "TOLGDM_AddLine", &AddLine, SCR_NativeEntry(&SIM_AddDecalLine)},
    };
    // The key is the one SIM_InstallGridManagerType gives the factory, which ties the library to
    // the same engine type.
    SCR_RegisterLibraryRows(rows, TOLGDM_TypeKey);
}

void SIM_GridManager::RegisterScriptLibrary() { SIM_RegisterGridManagerLibrary(); }
