// REP_: the replication type's library. Nothing replicates in this build:
// every function consumes its call target (unless stated) and its
// arguments and answers a fixed value.

#include "script/vm/CoreLibrary.h"
#include "script/vm/Registry.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "world/Replication.h"

namespace {

// Gives native callers the same -2 that the REP_SectorGet row pushes for scripts through
// P::MinusTwo; change both together.
int32_t NativeSectorGet() { return -2; }

using P = SCR_StubPush;

// Each row holds the function's number, its script name, the adapter that scripts run and the
// entry for native callers. The adapter's first template argument is the value it pushes, and the
// numbers after it are argument sizes in bytes: REP_UpdatePosDeadReckoning has 12, 12 for two
// three-float vectors, REP_EnableAutomaticReplication 4, 4 for two words. These sizes must match
// what a script pushes, or the stack is left out of step for the code that follows. A pushed value
// and its native must agree too: P::Zero goes with SCR_NativeZero, P::Nothing with
// SCR_NativeNothing. REP_SetObserver and REP_RefGet are the rows on SCR_eval_Stub instead of
// SCR_eval_TypeStub. The numbers run from 5500 to 5521 without a gap.
const SCR_LibraryRow kFunctions[] = {
    {5500, "REP_IsReplicationMaster", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5501, "REP_IsReplicationSlave", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5502, "REP_GetId", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5503, "REP_StopReplication", &SCR_eval_TypeStub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5504, "REP_IsReplicated", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5505, "REP_ReplicateVars", &SCR_eval_TypeStub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5506, "REP_SetObserver", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5507, "REP_IndicatePosContinuityBreak", &SCR_eval_TypeStub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5508, "REP_IndicateRotContinuityBreak", &SCR_eval_TypeStub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5509, "REP_AskMigration", &SCR_eval_TypeStub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5510, "REP_AttemptMigration", &SCR_eval_TypeStub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5511, "REP_IsMigrationInProgress", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5512, "REP_EnableAutomaticReplication", &SCR_eval_TypeStub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5513, "REP_GetMasterStationId", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5514, "REP_ReplicationMasterApplyIs", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5515, "REP_ReplicateVarsImmediately", &SCR_eval_TypeStub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5516, "REP_RefreshVarsImmediately", &SCR_eval_TypeStub<P::Nothing>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5517, "REP_AreVariablesReady", &SCR_eval_TypeStub<P::Zero>, SCR_NativeEntry(&SCR_NativeZero)},
    {5518, "REP_SectorChange", &SCR_eval_TypeStub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5519, "REP_SectorGet", &SCR_eval_TypeStub<P::MinusTwo>, SCR_NativeEntry(&NativeSectorGet)},
    {5520, "REP_UpdatePosDeadReckoning", &SCR_eval_TypeStub<P::Nothing, 12, 12>, SCR_NativeEntry(&SCR_NativeNothing)},
    {5521, "REP_RefGet", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
};

}  // namespace

// Hands the whole table over under the type key the caller chose; the key is not fixed here.
void REP_RegisterLibrary(uint16_t typeKey) { SCR_RegisterLibraryRows(kFunctions, typeKey); }
