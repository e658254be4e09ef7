// The online library: this game plays alone, so every function answers as
// a single station outside any session.

#include "script/lib/OnlineLib.h"

#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/CoreLibrary.h"
#include "script/lib/Adapters.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "world/WorldLog.h"

namespace {

using P = SCR_StubPush;

// Gives scripts fixed answers to online calls, so code written for several stations can run with
// one. The table kRows ties a function number and name to an evaluator, which works on SCR_Stack,
// and to a native entry with plain C++ arguments. Most rows share ready-made stubs; the lag, the
// console name and the station list have functions of their own here. Those functions keep no
// state between calls, and SCR_RegisterOnlineLibrary hands the whole table over for registration.
constexpr char kConsoleName[] = "NONE";

// The station index is ignored, so an index that names no station reads the same lag as a real
// one.
int32_t NativeLag(int32_t) { return ONL_NoStationLag; }
// The pointer refers to a constant with static lifetime: it stays valid for the whole run, and the
// caller must neither free nor write it.
const char* NativeConsoleName() { return kConsoleName; }

uintptr_t EvalConnectedStationsGet(uint32_t* ip) {
    int32_t count;
    // Arguments come off the stack last first, so the count is popped before the array it belongs
    // to.
    if (!SCR_PopInt(count)) return scr::Under(ip);
    const SCR_ValueStack& s = SCR_Stack;
    // The size has to be read while the array is still the top entry; after the pop below, the top
    // would describe another value. Sizes are in bytes, so an array of 12 bytes gives room for 3
    // stations.
    const uint32_t room = s.count > 0 ? s.sizes[s.count - 1] / 4 : 0;
    uint8_t* stations = SCR_PopValue(4);
    if (stations == nullptr) return scr::Under(ip);
    // The array's own size bounds what is written.
    if (count < 0 || uint32_t(count) > room) {
        scr::Warn(ip, "ONL_ConnectedStationsGet: station count outside the array, refused");
        // A refused count becomes 0 instead of ending the call: with room 3, a count of 4 writes
        // nothing, yet the script still gets its result and goes on.
        count = 0;
    }
    const int32_t none = -1;
    // Copying bytes avoids assuming that the script's array is aligned for int32_t.
    for (int32_t i = 0; i < count; ++i) std::memcpy(stations + 4 * i, &none, 4);
    return SCR_PushInt(0) ? scr::Next(ip, 1) : scr::Full(ip);
}

// Numbers run from 5000 to 5029 without a gap. The evaluator and the native entry of a row are
// separate functions, so a change to one does not reach the other.
const SCR_LibraryRow kRows[] = {
    {5000, "ONL_IsSessionMaster", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5001, "ONL_GetLocalStationId", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5002, "ONL_GetSessionMasterStationId", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5003, "ONL_IsInSession", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5004, "ONL_IsWorldMaster", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5005, "ONL_SessionCreate", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5006, "ONL_SessionJoin", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5007, "ONL_SessionNameJoin", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5008, "ONL_SessionQuit", &SCR_eval_Stub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5009, "ONL_SessionListFill", &SCR_eval_Stub<P::One, 4, 4, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5010, "ONL_SessionList", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5011, "ONL_JoinSessionDisable", &SCR_eval_Stub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5012, "ONL_JoinSessionEnable", &SCR_eval_Stub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5013, "ONL_MaxPlayersNumberAllowedSet", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5014, "ONL_PlayerNameSet", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5015, "ONL_StationListFill", &SCR_eval_Stub<P::Zero, 4, 4, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5016, "ONL_StationList", &SCR_eval_Stub<P::One>, SCR_NativeEntry(&SCR_NativeZero)},
    {5017, "ONL_SessionTimeGet", &SCR_eval_Stub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5018, "ONL_LagGet", &SCR_Adapt<&NativeLag>, SCR_NativeEntry(&NativeLag)},
    {5019, "ONL_ConnectedStationsGet", &EvalConnectedStationsGet, SCR_NativeEntry(&ONL_ConnectedStationsGet)},
    {5020, "ONL_PlayerNameStationGet", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5021, "ONL_NetworkManagerSet", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5022, "ONL_SectorAdd", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5023, "ONL_SectorDel", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5024, "ONL_SectorClear", &SCR_eval_Stub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5025, "ONL_IsSectorActive", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5026, "ONL_StationExist", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {5027, "ONL_SessionListClear", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5028, "ONL_StationListClear", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5029, "ONL_GetConsoleName", &SCR_Adapt<&NativeConsoleName>, SCR_NativeEntry(&NativeConsoleName)},
};

}  // namespace

// Unlike the evaluator, this has no array size to check against: the caller must provide at least
// count entries.
int32_t ONL_ConnectedStationsGet(int32_t* stations, int32_t count) {
    if (count < 0) {
        WOR_Log("[SCR] ONL_ConnectedStationsGet: negative station count %d refused\n", count);
        return 0;
    }
    // Tested after the count, so a negative count is logged even when the array is null.
    if (stations == nullptr) return 0;
    for (int32_t i = 0; i < count; ++i) stations[i] = -1;
    return 0;
}

void SCR_RegisterOnlineLibrary() { SCR_RegisterLibraryRows(kRows); }
