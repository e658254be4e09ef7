// The registry records of the input, file, engine, online, debug, time and
// configuration functions, and the stack effect of each adapter: what it
// removes and what it leaves, run on arguments of the sizes the script
// code pushes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/RegisteredVariables.h"
#include "kernel/Startup.h"
#include "core/Ptr32.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/Libraries.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "script/tests/LibraryTestKit.h"
#include "world/WorldServices.h"

namespace {

// The low 16 bits of a function id name the library and the high 16 bits hold the index. Index 100
// of this library is therefore 0x0064FFFF.
constexpr uint32_t kEngineWide = 0xFFFF;
// With a library of 0 the id is just the index shifted up: 6001 (0x1771) becomes 0x17710000.
constexpr uint32_t kCore = 0;

// What a call leaves on the stack. Int and Float take the same 4 bytes, so the stack checks alone
// can't tell them apart; a row's fixed value is what pins an int down.
enum class Push { None, Int, Float, Vector, Stock };

// One expected function, filled in by position. Because target comes last, a row that sets it must
// also write out value, which is why many debug rows spell out -1000.
struct Row {
    uint32_t library;
    uint32_t index;
    const char* name;
    // The number of entries is the number of stack items the call must remove, and their sum is
    // the number of bytes: {4, 12, 4} stands for three items and 20 bytes.
    std::vector<uint32_t> args;  // sizes in the script's order
    Push result;
    // -1000 means that the result is not compared, so it can't serve as an expected answer. Rows
    // whose int isn't fixed leave it at the default and have just their size checked.
    int64_t value = -1000;  // the int pushed, when fixed
    // Checked both ways: a true row must leave currentComponent at zero, and a false row must
    // leave it non-zero.
    bool target = false;    // consumes the call target
};

// Bytes the result takes on the stack. None gives 0, which the adapter test also reads as "no item
// was pushed".
uint32_t Size(Push p) {
    switch (p) {
        case Push::None: return 0;
        case Push::Int:
        case Push::Float: return 4;
        case Push::Vector: return 12;
        case Push::Stock: return 140;
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new one here.
    return 0;
}

// The rows of the tables, grouped as the libraries state them.
std::vector<Row> Rows() {
    // The short names keep each row on one line; using enum lets the rows write Int or Vector
    // without the Push prefix, inside this function only.
    const uint32_t W = kEngineWide, C = kCore;
    using enum Push;
    // A fixed value is the answer to arguments that are all zero bytes, since that is what the
    // adapter test pushes. As an example, the DBG_StrCreate row removes four items of 12 + 4 + 4 +
    // 4 = 24 bytes, leaves a 4-byte -1 and uses up the call target.
    std::vector<Row> r = {
        // keyboard, pads, mouse
        {W, 100, "IO_KeyboardKeyPressed", {4}, Int, 0},
        {W, 101, "IO_KeyboardKeyJustPressed", {4}, Int, 0},
        {W, 102, "IO_KeyboardKeyJustReleased", {4}, Int, 0},
        {W, 110, "IO_JoystickButtonPressed", {4, 4}, Int, 0},
        {W, 111, "IO_JoystickButtonJustPressed", {4, 4}, Int, 0},
        {W, 112, "IO_JoystickButtonJustReleased", {4, 4}, Int, 0},
        {W, 113, "IO_JoystickMove", {4, 4}, Vector},
        {W, 114, "IO_JoystickSetButtonMask", {4, 4}, None},
        {W, 115, "IO_JoystickStickEnable", {4, 4, 4}, None},
        {W, 116, "IO_JoystickHere", {4}, Int, 0},
        {W, 117, "IO_JoystickEnableAimingMode", {4, 4}, None},
        {W, 120, "IO_MouseMove", {}, Vector},
        {W, 121, "IO_MouseSensitivityGet", {}, Float},
        {W, 122, "IO_MouseSensitivitySet", {4}, None},
        {W, 123, "IO_MouseButtonMaskSet", {4}, None},
        {W, 124, "IO_MouseButtonMaskGet", {}, Int},
        {W, 125, "IO_MouseEnable", {4}, None},
        {W, 126, "IO_MouseButtonPressed", {4}, Int, 0},
        {W, 127, "IO_MouseButtonJustPressed", {4}, Int, 0},
        {W, 128, "IO_MouseButtonJustReleased", {4}, Int, 0},
        {W, 129, "IO_MousePos", {}, Vector},
        {W, 130, "IO_JoystickIsAccelEnable", {4, 4}, Int, 0},
        {W, 131, "IO_JoystickGetAccelMax", {4, 4}, Vector},
        {W, 132, "IO_JoystickGetAccel", {4, 4}, Vector},
        {W, 133, "IO_JoystickGetPointer", {4}, Vector},
        {W, 134, "IO_JoystickGetPointerState", {4}, Int, -1},
        {W, 135, "IO_JoystickRumbleSet", {4, 4, 4, 4}, None},
        {W, 136, "IO_JoystickTypeGet", {4}, Int, 0},
        {W, 137, "IO_JoystickTypeEnableSet", {4, 4}, None},
        {W, 140, "IO_JoystickStickGet", {4, 4}, Vector},
        {W, 141, "IO_MousePosGet", {}, Vector},
        {W, 142, "IO_MouseMoveGet", {}, Vector},
        {W, 143, "IO_JoystickButtonMaskSet", {4, 4}, None},
        {W, 150, "IO_JoystickAccelMaxGet", {4, 4}, Vector},
        {W, 151, "IO_JoystickAccelGet", {4, 4}, Vector},
        {W, 152, "IO_JoystickPointerGet", {4}, Vector},
        {W, 153, "IO_JoystickPointerStateGet", {4}, Int, -1},
        {W, 155, "IO_JoystickSampleNumberGet", {4}, Int, 0},
        {W, 156, "IO_JoystickStickSampleGet", {4, 4, 4}, Vector},
        {W, 157, "IO_JoystickAccelSampleGet", {4, 4, 4}, Vector},
        {W, 158, "IO_JoystickPointerSampleGet", {4, 4}, Vector},
        {W, 159, "IO_JoystickPointerStateSampleGet", {4, 4}, Int, -1},
        {W, 160, "IO_JoystickRequired", {4, 4}, None},
        {W, 161, "IO_JoystickDisconnectionAlert", {4, 4}, None},
        {W, 162, "IO_JoystickExtensionRequired", {4, 4}, None},
        {W, 163, "IO_JoystickPointerStateSet", {4, 4}, None},
        {W, 164, "IO_JoystickEnableHomeButton", {4}, None},
        {W, 279, "IO_JoystickPeekLastConnectionEvent", {4}, Int, 0},
        {W, 280, "IO_JoystickPopLastConnectionEvent", {4}, Int, 0},
        // motion controller
        {W, 257, "IO_GemOrientationGet", {4, 64}, Int, 0},
        {W, 265, "IO_GemInit", {4}, Int, 1},
        {W, 267, "IO_GemRawAccelerometerDataGet", {4, 4, 12}, Int, 0},
        {W, 268, "IO_GemRawGyroDataGet", {4, 4, 12}, Int, 0},
        {W, 276, "IO_GemMaxYawSet", {4}, None},
        {W, 281, "IO_GemSphereForceColorSet", {4, 4}, None},
        // files
        {W, 180, "IO_FileOpenRead", {4}, Int, 0},
        {W, 181, "IO_FileClose", {4}, None},
        {W, 182, "IO_FileGetC", {4}, Int, -1},
        {W, 183, "IO_FileOpenWrite", {4}, Int, 0},
        {W, 184, "IO_FilePutC", {4, 4}, None},
        {W, 185, "IO_FilePutI", {4, 4}, None},
        {W, 186, "IO_FileGetI", {4}, Int, 0},
        {W, 187, "IO_FilePutF", {4, 4}, None},
        {W, 188, "IO_FileGetF", {4}, Float},
        {W, 189, "IO_FilePutS", {4, 4}, None},
        {W, 190, "IO_FilePutObj", {4, 4}, None},
        {W, 191, "IO_FileOpenWriteAppend", {4}, Int, 0},
        {W, 192, "IO_FileCreateDir", {4}, None},
        {W, 193, "IO_FileGetExePath", {}, Int},
        // engine and display
        {W, 304, "Z3D_LodOffsetSet", {4}, None},
        {W, 500, "Z3D_RatioSet", {4}, None},
        {W, 501, "Z3D_RatioGet", {}, Int},
        {W, 502, "Z3D_WidthGet", {}, Int},
        {W, 503, "Z3D_HeightGet", {}, Int},
        {W, 504, "Z3D_ClearUncoveredScreenSet", {4, 4}, None},
        {W, 505, "Z3D_AddTextureProjector", {4, 12, 4, 4, 4, 12, 4}, None},
        {W, 1800, "ViD_RegisterVariable", {4, 4, 4, 4}, None},
        {W, 1801, "ViD_UnregisterVariable", {4, 4, 4, 4}, None},
        {W, 1850, "ViD_ObjCountGet", {}, Int},
        {W, 1851, "ViD_ObjGetAt", {4}, Int, 0},
        {W, 1860, "ViD_EditorViewModeSet", {4}, None},
        {W, 1861, "ViD_CamLock", {4, 4}, None},
        {W, 1862, "ViD_SetViewportVisibility", {4, 4, 4}, None},
        {W, 1900, "ViD_SectoIsRender", {4}, Int, 0},
        {W, 1901, "ViD_SectoIsApply", {4}, Int, 0},
        {W, 1902, "ViD_SectoUpdateApply", {4, 12}, Int},
        {W, 1903, "ViD_SectoByPosGet", {12}, Int, 256},
        {W, 1904, "ViD_PlatformCurrentGet", {}, Int, 0},
        {W, 1905, "ViD_SectoAddApply", {4, 4}, None},
        {W, 1950, "SCR_int2string", {4}, Int, 0},
        {W, 1951, "SCR_string2int", {4}, Int, 0},
        // The display library's ViD_NoxModeGet shares its id with the render
        // parameters' RDP_DisplayDebugInfo, which registers after it (the
        // types' libraries come after the engine-wide ones) and holds it.
        {W, 2000, "RDP_DisplayDebugInfo", {4}, None},
        {W, 2231, "VID_ExitGame", {}, None},
        // online play
        {W, 5000, "ONL_IsSessionMaster", {}, Int, 0},
        {W, 5001, "ONL_GetLocalStationId", {}, Int, 0},
        {W, 5002, "ONL_GetSessionMasterStationId", {}, Int, 0},
        {W, 5003, "ONL_IsInSession", {}, Int, 0},
        {W, 5004, "ONL_IsWorldMaster", {}, Int, 0},
        {W, 5005, "ONL_SessionCreate", {4}, Int, 0},
        {W, 5006, "ONL_SessionJoin", {4}, Int, 0},
        {W, 5007, "ONL_SessionNameJoin", {4}, Int, 0},
        {W, 5008, "ONL_SessionQuit", {}, None},
        {W, 5009, "ONL_SessionListFill", {4, 4, 4, 4}, Int, 1},
        {W, 5010, "ONL_SessionList", {}, Int, 0},
        {W, 5011, "ONL_JoinSessionDisable", {}, None},
        {W, 5012, "ONL_JoinSessionEnable", {}, None},
        {W, 5013, "ONL_MaxPlayersNumberAllowedSet", {4}, None},
        {W, 5014, "ONL_PlayerNameSet", {4}, None},
        {W, 5015, "ONL_StationListFill", {4, 4, 4, 4}, Int, 0},
        {W, 5016, "ONL_StationList", {}, Int, 1},
        {W, 5017, "ONL_SessionTimeGet", {}, Int, 0},
        {W, 5018, "ONL_LagGet", {4}, Int, 250},
        {W, 5019, "ONL_ConnectedStationsGet", {4, 4}, Int, 0},
        {W, 5020, "ONL_PlayerNameStationGet", {4}, Int, 0},
        {W, 5021, "ONL_NetworkManagerSet", {4}, None},
        {W, 5022, "ONL_SectorAdd", {4}, None},
        {W, 5023, "ONL_SectorDel", {4}, None},
        {W, 5024, "ONL_SectorClear", {}, None},
        {W, 5025, "ONL_IsSectorActive", {4}, Int, 0},
        {W, 5026, "ONL_StationExist", {4}, Int, 0},
        {W, 5027, "ONL_SessionListClear", {4, 4}, None},
        {W, 5028, "ONL_StationListClear", {4, 4}, None},
        {W, 5029, "ONL_GetConsoleName", {}, Int},
        // debug
        {C, 6001, "DBG_TraceEOL", {4}, None, -1000, true},
        {C, 6002, "DBG_TraceInt", {4, 4}, None, -1000, true},
        {C, 6003, "DBG_TraceKey", {4, 4}, None, -1000, true},
        {C, 6004, "DBG_TraceFloat", {4, 4}, None, -1000, true},
        {C, 6005, "DBG_TraceVector", {4, 12}, None, -1000, true},
        {C, 6006, "DBG_TraceString", {4, 4}, None, -1000, true},
        {C, 6007, "DBG_TraceObj", {4, 4}, None, -1000, true},
        {C, 6008, "DBG_Error", {4}, None},
        {C, 6009, "DBG_Breakpoint", {}, None},
        {C, 6010, "DBG_RenderVector", {12, 12, 4}, None, -1000, true},
        {C, 6011, "DBG_RenderCircle", {12, 4, 12, 4}, None, -1000, true},
        {C, 6012, "DBG_Assert", {4, 4}, None},
        {C, 6013, "DBG_RenderSphere", {12, 4, 4}, None, -1000, true},
        {C, 6014, "DBG_RenderOOBBox", {12, 12, 4, 4}, None, -1000, true},
        {C, 6015, "DBG_RenderAABBox", {12, 12, 4}, None, -1000, true},
        {C, 6016, "DBG_TraceError", {4, 4}, None, -1000, true},
        {C, 6017, "DBG_RenderCone", {12, 12, 4, 4, 4}, None, -1000, true},
        {C, 6018, "DBG_RenderCylinder", {12, 12, 4, 4}, None, -1000, true},
        {C, 6019, "DBG_DeleteSpecialRender", {4}, None, -1000, true},
        {C, 6020, "DBG_RenderCapsule", {12, 12, 4, 4}, None, -1000, true},
        {C, 6021, "DBG_RasterStart", {4}, None, -1000, true},
        {C, 6022, "DBG_RasterStop", {4}, None, -1000, true},
        {C, 6023, "DBG_UpdateLogString", {4}, None},
        {C, 6024, "DBG_RenderDisc", {12, 12, 4, 4}, None, -1000, true},
        {C, 6025, "DBG_TraceMdf", {4, 4}, None, -1000, true},
        {C, 6026, "DBG_TraceClear", {4}, None},
        {C, 6027, "DBG_TraceColorSet", {4}, None},
        {C, 6028, "DBG_RenderTriangle", {12, 12, 12, 4}, None, -1000, true},
        {C, 6029, "DBG_CheckMemory", {}, None},
        {C, 6030, "DBG_TraceHexa", {4, 4}, None, -1000, true},
        {C, 6031, "DBG_SelectedObjectsGet", {4, 4}, Int, 0},
        {C, 6032, "DBG_TraceKeyName", {4, 4}, None, -1000, true},
        {C, 6033, "DBG_GlobalRenderVector", {12, 12, 4}, None, -1000, true},
        {C, 6034, "DBG_GlobalRenderSegments", {12, 12, 4, 4}, None, -1000, true},
        {C, 6035, "DBG_LogLineError", {4, 4}, None},
        {C, 6036, "DBG_GlobalRenderSpline", {12, 12, 12, 12, 4, 4}, None, -1000, true},
        {C, 6037, "DBG_TraceWString", {4, 4}, None, -1000, true},
        {C, 6038, "DBG_TraceMatrix", {4, 64}, None, -1000, true},
        {C, 6039, "DBG_TraceStringID", {4, 8}, None, -1000, true},
        {C, 6040, "DBG_CopyVarsCurrentToInit", {}, None, -1000, true},
        {C, 6041, "DBG_RenderBox", {64, 12, 12, 4}, None, -1000, true},
        {C, 6042, "DBG_RenderSegment", {12, 12, 4}, None, -1000, true},
        {C, 6043, "DBG_BreakpointDisable", {4}, None},
        {C, 6050, "DBG_StrCreate", {12, 4, 4, 4}, Int, -1, true},
        {C, 6051, "DBG_StrAppendText", {4, 4}, None},
        {C, 6052, "DBG_StrAppendInt", {4, 4}, None},
        {C, 6053, "DBG_StrAppendHexa", {4, 4}, None},
        {C, 6054, "DBG_StrAppendFloat", {4, 4, 4}, None},
        {C, 6055, "DBG_StrAppendVector", {4, 12}, None},
        {C, 6056, "DBG_StrAppendObj", {4, 4}, None},
        {C, 9100, "DBG_DisplayInt", {4, 4, 4, 4, 4}, Int, 1},
        {C, 9101, "DBG_DisplayStr", {4, 4, 4, 4, 4}, Int, 1},
        // screen strings
        {C, 6060, "STR_MaterialSet", {4}, Int, 0},
        {C, 6061, "STR_GroupOnOff", {4, 4}, Int},
        {C, 6062, "STR_GroupDebugOnOff", {4, 4}, Int},
        {C, 6070, "STR_Display", {4, 12, 4}, Int, -1},  // no text, no slot
        {C, 6071, "STR_DisplayGroup", {4, 12, 4, 4}, Int, -1},
        {C, 6072, "STR_DisplayViewport", {4, 12, 4, 4}, Int, -1},
        {C, 6073, "STR_InsText", {4, 4, 4}, None},
        {C, 6074, "STR_InsInt", {4, 4, 4}, None},
        {C, 6075, "STR_InsHexa", {4, 4, 4}, None},
        {C, 6076, "STR_InsFloat", {4, 4, 4, 4}, None},
        {C, 6077, "STR_InsVector", {4, 4, 12}, None},
        {C, 6078, "STR_InsGaoKey", {4, 4, 4}, None},
        {C, 6079, "STR_InsGaoName", {4, 4, 4}, None},
        {C, 6080, "STR_Set3D", {4, 4, 4}, None},
        {C, 6081, "STR_SetView", {4, 4}, None},
        {C, 6082, "STR_Show", {4, 4}, Int, 0},
        {C, 6083, "STR_Del", {4}, None},
        {C, 6084, "STR_InsStrID", {4, 4, 4}, None},
        {C, 6085, "STR_SetOrder", {4, 4}, None},
        {C, 6086, "STR_InsKeyName", {4, 4, 4}, None},
        {C, 6090, "STR_DisplaySegment", {12, 12, 4, 4, 4, 4, 4}, Int, 0},
        {C, 6091, "STR_DisplaySegmentGroup", {12, 12, 4, 4, 4, 4, 4, 4}, Int, 1},
        {C, 6092, "STR_Display_W", {4, 12, 4}, Int, -1},
        {C, 6093, "STR_DisplayGroup_W", {4, 12, 4, 4}, Int, -1},
        {C, 6094, "STR_DisplayViewport_W", {4, 12, 4, 4}, Int, -1},
        {C, 6095, "STR_InsText_W", {4, 4, 4}, None},
        {C, 6096, "STR_StringGet_W", {4}, Int},
        // blackboard (no router in this test: nothing is posted)
        {C, 8900, "BB_CreateAScriptUser", {}, Int, -1, true},
        {C, 8901, "BB_DeleteAScriptUser", {4}, None},
        {C, 8902, "BB_SubscribeToMessage", {4, 4, 4, 4}, None},
        {C, 8903, "BB_UnsubscribeToMessage", {4, 4, 4, 4}, None},
        {C, 8904, "BB_WriteMessage", {4, 4, 4, 4, 4, 140}, None},
        {C, 8906, "BB_DeclareMessageType", {4, 4}, Int, 1},
        {C, 8907, "BB_UndeclareMessageType", {4, 4}, Int, 1},
        {C, 8949, "BB_WriteScriptMessage", {4, 4, 4, 4, 140}, None},
        // time
        {C, 7150, "TIME_Get", {}, Float},
        {C, 7151, "TIME_GetDT", {}, Float},
        {C, 7152, "TIME_Elapsed", {4, 4}, Int, 1},
        {C, 7153, "TIME_Suspend", {4}, None},
        {C, 7154, "TIME_Set", {4}, None},
        {C, 7155, "TIME_SetFactor", {4}, None},
        {C, 7156, "TIME_GetFactor", {}, Float},
        {C, 7157, "TIME_FloatDtDiminution", {4}, None},
        {C, 7158, "TIME_FloatDtCoefDiminution", {4, 4}, None},
        {C, 7159, "TIME_RealGet", {}, Float},
        {C, 7160, "TIME_RealElapsed", {4, 4}, Int, 1},
        {C, 7161, "TIME_SetForceDT", {4}, None},
        // configuration files
        {C, 9000, "PXWConfig_SetDir", {4, 4}, Int, 0},
        {C, 9001, "PXWConfig_GetInt", {4, 4, 4}, Int, 0},
        {C, 9002, "PXWConfig_GetFloat", {4, 4, 4}, Float},
        {C, 9003, "PXWConfig_GetString", {4, 4, 4}, Int, 0},
        {C, 9004, "PXWConfig_GetVector", {4, 4, 12}, Vector},
        {C, 9005, "PXWConfig_AddConstantsInt", {4, 4}, Int, 0},
        {C, 9006, "PXWConfig_AddConstantsFloat", {4, 4}, Int, 0},
        {C, 9007, "PXWConfig_ListStart", {4, 4}, Int, 0},
        {C, 9008, "PXWConfig_ListNextElem", {4}, Int, 0},
        {C, 9009, "PXWConfig_ListBreak", {4}, Int, 0},
        {C, 9010, "PXWConfig_LoadFile", {4}, Int, 0},
        {C, 9011, "PXWConfig_AddConstantsCurve", {4, 4}, Int, 0},
        {C, 9012, "PXWConfig_GetCurve", {4, 4, 4}, Int, 0},
        {C, 9013, "PXWConfig_GetOptionalInt", {4, 4, 4}, Int, 0},
        {C, 9014, "PXWConfig_GetOptionalFloat", {4, 4, 4}, Float},
        {C, 9015, "PXWConfig_GetOptionalString", {4, 4, 4}, Int, 0},
        {C, 9016, "PXWConfig_GetOptionalVector", {4, 4, 12}, Vector},
        {C, 9017, "PXWConfig_GetOptionalCurve", {4, 4, 4}, Int, 0},
    };
    // The motion controller's other queries: (pad, one 4-byte value) or
    // (pad, vector), answering 0.
    for (uint32_t i : {250u, 261u, 270u, 272u, 273u, 274u, 275u})
        r.push_back({W, i, nullptr, {4, 4}, Int, 0});
    // These take 4 + 12 = 16 bytes and leave 4. The null name turns off the name comparison alone;
    // the id, the kind, the pointers and the stack effect are still checked.
    for (uint32_t i : {251u, 252u, 253u, 254u, 255u, 256u, 258u, 260u, 266u, 269u, 271u, 277u, 278u})
        r.push_back({W, i, nullptr, {4, 12}, Int, 0});
    // With these, each index from 250 to 281 has exactly one row. A row left out or stated twice
    // would upset the engine-wide count in the registration test.
    for (uint32_t i : {259u, 262u, 263u, 264u}) r.push_back({W, i, nullptr, {4}, Int, 0});
    // The table is built anew on each call, so a test that loops over it twice pays for it twice
    // but can't see changes made by another test.
    return r;
}

// Adds nothing but the lookup by library and index to the base fixture; the tests share the VM and
// the registry, not data members.
class LibraryTable : public scrtest::KernelOnlyTest {
protected:
    // Gives null for an id that isn't registered, because EntryOf turns a negative position into
    // null.
    static const SCR_FunctionEntry* Entry(uint32_t library, uint32_t index) {
        // The index has to fit in 16 bits, or its upper bits would be lost in the shift. Core
        // index 7150 (0x1BEE) gives 0x1BEE0000.
        return scrtest::EntryOf((index << 16) | library);
    }
};

// Works in two directions: the loop proves that each row has a record, and the count afterwards
// proves that no engine-wide record in the listed ranges lacks a row.
TEST_F(LibraryTable, EveryFunctionIsRegisteredUnderItsIdWithItsNameKindAndNative) {
    for (const Row& row : Rows()) {
        // All rows go through the same assertions, so the index is added to each failure message.
        // For rows without a name it is the one thing that identifies them.
        SCOPED_TRACE(row.index);
        const SCR_FunctionEntry* e = Entry(row.library, row.index);
        // An assertion rather than an expectation, since the next lines read through the pointer.
        // The checks after it let the loop go on, so one run can report several mismatches.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, (row.index << 16) | row.library);
        // EXPECT_STREQ treats a null and a non-null string as different, so the unnamed rows have
        // to skip it.
        if (row.name != nullptr) {
            EXPECT_STREQ(e->name, row.name);
        }
        EXPECT_EQ(e->kind, SCR_KindFunction);
        EXPECT_EQ(e->extra, 0u);
        // eval is the adapter that the other two table tests call directly. Here both pointers
        // merely have to be present.
        EXPECT_NE(e->eval, nullptr);
        EXPECT_NE(e->native, nullptr);
    }
    // The engine-wide ranges hold nothing else of these libraries.
    uint32_t engineWide = 0;
    // The whole registry is walked because a lookup by row can't notice an extra function: a
    // record at engine-wide index 290, which has no row, would make this count one higher than the
    // stated one.
    for (uint32_t i = 0; i < SCR_RegistryCount(); ++i) {
        const uint32_t id = SCR_EntryAt(i)->id, index = id >> 16;
        // The ranges must take in each engine-wide row. A row added outside them would be counted
        // as stated but not as found, so the ranges have to grow along with the table. Core
        // records aren't counted; their rows are checked by lookup alone.
        if ((id & 0xFFFF) == kEngineWide && ((index >= 100 && index <= 304) || (index >= 500 && index <= 505) ||
                                            (index >= 1800 && index <= 2231) || (index >= 5000 && index <= 5029)))
            ++engineWide;
    }
    uint32_t stated = 0;
    for (const Row& row : Rows()) stated += row.library == kEngineWide ? 1 : 0;
    // Equal totals are enough here because the loop above has already found a record for each row.
    EXPECT_EQ(engineWide, stated);
}

// Each adapter on arguments pushed as script code pushes them: it removes
// exactly their items and bytes, leaves its one result on top, and answers
// the next code word.
TEST_F(LibraryTable, EachAdapterRemovesItsArgumentsAndLeavesItsResult) {
    SCR_ResetVM(nullptr);
    // A marker below the arguments must survive every call.
    static uint8_t storage[512];
    // The rows run one after another in the same VM, so the fault, the stack, the call target and
    // the registered variables are set up or cleared for each of them.
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.index);
        const SCR_FunctionEntry* e = Entry(row.library, row.index);
        ASSERT_NE(e, nullptr);
        // A fault left by an earlier row would otherwise be blamed on this one.
        SCR_ClearFault();
        SCR_ResetVM(nullptr);
        ASSERT_TRUE(SCR_PushInt(0x5A5A5A5A));
        // A non-zero call target, taken when the function consumes it.
        SCR_VM->keptComponent = 0;
        // The check after the call only tells zero from non-zero, so the exact number doesn't
        // matter there.
        SCR_VM->currentComponent = 0x10;
        std::memset(storage, 0, sizeof storage);
        // Pushed in the script's order, which puts the last argument on top.
        for (uint32_t size : row.args) {
            uint8_t* p = SCR_PushResult(size);
            ASSERT_NE(p, nullptr);
            // Zero bytes read as a null reference, the int 0 or the float 0.0, whichever the
            // adapter expects. The fixed values in the table depend on this.
            std::memset(p, 0, size);
        }
        // Taken after the push and then reduced by the arguments. For BB_WriteMessage the count is
        // 7, less 6 arguments, which leaves 1 for the marker; the bytes to subtract are 5 * 4 +
        // 140 = 160.
        const uint32_t countBefore = SCR_Stack.count - uint32_t(row.args.size());
        uint32_t bytes = 0;
        for (uint32_t size : row.args) bytes += size;
        const uint32_t lengthBefore = SCR_Stack.length - bytes;
        // The adapter is handed a code address and must answer the address one word further on, so
        // a second word is provided for it to point at.
        uint32_t code[2] = {0, 0};
        // Called without the interpreter loop, so whatever changes on the stack is the work of
        // this one adapter.
        const uintptr_t next = e->eval(code);
        EXPECT_EQ(SCR_VMFault(), nullptr);
        // The return value is either an address in the code or a status such as
        // SCR_StatusEndInstance, hence the integer type. A status here would mean that the call
        // stopped the instance.
        EXPECT_EQ(next, reinterpret_cast<uintptr_t>(code + 1));
        const uint32_t pushed = Size(row.result);
        // A result is one item whatever its size. IO_JoystickMove takes two 4-byte items and
        // leaves one of 12 bytes, so the count falls by one while the length grows by 4.
        EXPECT_EQ(SCR_Stack.count, countBefore + (pushed > 0 ? 1 : 0));
        EXPECT_EQ(SCR_Stack.length, lengthBefore + pushed);
        EXPECT_EQ(SCR_VM->currentComponent == 0, row.target);
        // With no result the top item is the marker, whose size says nothing about the call.
        if (pushed > 0) {
            EXPECT_EQ(SCR_Stack.sizes[SCR_Stack.count - 1], pushed);
        }
        // The size test keeps the 4-byte copy below to results that really are 4 bytes long.
        if (row.value != -1000 && pushed == 4) {
            int32_t v;
            std::memcpy(&v, SCR_Stack.items[SCR_Stack.count - 1], 4);
            EXPECT_EQ(v, row.value);
        }
        // Each vector row is expected to answer zero for zero arguments. The comparison is exact,
        // though -0.0 also passes, as it equals 0.0f.
        if (row.result == Push::Vector) {
            float v[3];
            std::memcpy(v, SCR_Stack.items[SCR_Stack.count - 1], 12);
            EXPECT_EQ(v[0], 0.0f);
            EXPECT_EQ(v[1], 0.0f);
            EXPECT_EQ(v[2], 0.0f);
        }
        int32_t marker;
        // The count and the length could both be right even if the bottom word had been
        // overwritten, so its contents are compared as well.
        std::memcpy(&marker, SCR_Stack.items[0], 4);
        EXPECT_EQ(marker, 0x5A5A5A5A);
        // Run after each row so that variables registered by one call can't affect the next.
        ENG_ClearRegisteredVariables();
    }
    SCR_ResetVM(nullptr);
}

// Too few arguments fault the instance instead of reading below the stack.
TEST_F(LibraryTable, AnAdapterOnAnEmptyStackFaultsInsteadOfReadingBelowIt) {
    for (const Row& row : Rows()) {
        // A function without arguments has nothing to miss on an empty stack; it would succeed and
        // fail the checks below.
        if (row.args.empty()) continue;
        SCOPED_TRACE(row.index);
        // Each pass ends with a fault on purpose. Unless it is cleared, the fault check below
        // could pass on the one from the row before.
        SCR_ClearFault();
        // No marker is pushed this time: the stack has to be truly empty for the adapter to run
        // short of arguments.
        SCR_ResetVM(nullptr);
        uint32_t code[2] = {0, 0};
        const uintptr_t status = Entry(row.library, row.index)->eval(code);
        EXPECT_EQ(status, uintptr_t(SCR_StatusEndInstance));
        EXPECT_NE(SCR_VMFault(), nullptr);
        // A faulted call must not leave a result either. STR_Display, for one, pushes -1 when it
        // has its arguments, but here the stack stays empty.
        EXPECT_EQ(SCR_Stack.count, 0u);
    }
    // Clears the last row's fault, which would otherwise outlive this test.
    SCR_ClearFault();
    SCR_ResetVM(nullptr);
}

// Object arguments: an address stays as it is; an encoded reference names
// the n-th component of a type of the current object (bit 16 clear) or the
// n-th object of a type in the current world (bit 16 set).
TEST_F(LibraryTable, ObjectReferencesDecodeAgainstTheCurrentObject) {
    OBJ* o = OBJ_Create();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(OBJ_InitEmpty(o, 0), 1u);
    // The number itself is free, but kType + 1 must not belong to a component of the object,
    // because one case below relies on finding none.
    constexpr uint16_t kType = 13;
    MDF* first = new MDF;
    MDF* second = new MDF;
    // Both components share one type, so the type alone can't pick between them and the index has
    // to decide.
    first->typeKey = second->typeKey = kType;
    // The order of the two calls matters: first has to answer to index 0 and second to index 1.
    ASSERT_TRUE(OBJ_AddComponent(o, first));
    ASSERT_TRUE(OBJ_AddComponent(o, second));
    // Bit 0 marks an encoded reference, bits 1 to 15 hold the index, bit 16 selects the world and
    // bits 17 to 31 hold the type. Type 13 with index 1 on the object gives 1 + 2 + 0x1A0000 =
    // 0x1A0003.
    auto encoded = [](uint32_t key, uint32_t index, bool world) {
        return 1u | (index << 1) | (world ? 0x10000u : 0u) | (key << 17);
    };
    // A script word has 32 bits, so the pointer is pushed in its 32-bit form, and the pop has to
    // give back the same pointer.
    const uint32_t address = PTR32_Encode(first, "test component");
    // Null is expected for the zero word and for references that find nothing: index 2 is one past
    // the two components, and 0x7FFF is the largest index that fits, filling bits 1 to 15 without
    // touching the world bit.
    struct Case {
        uint32_t value;
        const void* expected;
    } cases[] = {
        {0, nullptr},
        {address, first},
        {encoded(kType, 0, false), first},
        {encoded(kType, 1, false), second},
        {encoded(kType, 2, false), nullptr},
        {encoded(kType, 0x7FFF, false), nullptr},
        {encoded(kType + 1, 0, false), nullptr},
        {encoded(kType, 0, true), nullptr},  // no current world
    };
    SCR_ResetVM(nullptr);
    // Set after the reset, so that the reset can't undo it. The references with bit 16 clear are
    // looked up among this object's components.
    SCR_VM->currentObject = reinterpret_cast<uintptr_t>(o);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(SCR_PushWord(c.value));
        EXPECT_EQ(SCR_PopObjectRef(), c.expected);
        // The word must be taken off the stack even when it decodes to null.
        EXPECT_EQ(SCR_Stack.count, 0u);
    }
    SCR_ResetVM(nullptr);
    // currentObject was pointed at this object, so the VM is reset before the object is destroyed.
    OBJ_Destroy(o, false, false);
}

}  // namespace
