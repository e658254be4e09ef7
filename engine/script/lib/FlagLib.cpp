/*
 * Keeps one program-wide bit set of script flags. SF_CreateFlags gives the set its size, and the
 * calls that take a flag number check its range through Valid first, so a bad number is reported
 * and changes nothing.
 */
#include "core/BitSet.h"
#include "script/lib/ScriptFlags.h"
#include "script/lib/NativeAdapter.h"

namespace {

BitSet& Flags() {
    static BitSet flags;
    return flags;
}

bool Valid(int32_t flag, const char* function) {
    if (flag >= 0 && flag < SF_FlagCount) return true;
    scr::LibRefuse("%s: flag %d outside 0..%d ignored", function, flag, SF_FlagCount - 1);
    return false;
}

}  // namespace

void SF_CreateFlags() {
    // A second call finds the set already sized and leaves the flags as they are.
    if (Flags().WordCount() == 0) Flags().Resize(uint32_t(SF_FlagCount));
}
void SF_ClearFlags() { Flags().ClearAll(); }
void SF_FreeFlags() { Flags().Free(); }

void SF_Set(int32_t flag) {
    if (Valid(flag, "SF_Set")) Flags().Set(uint32_t(flag));
}
void SF_Reset(int32_t flag) {
    if (Valid(flag, "SF_Reset")) Flags().Clear(uint32_t(flag));
}
void SF_Swap(int32_t flag) {
    if (!Valid(flag, "SF_Swap")) return;
    Flags().Assign(uint32_t(flag), !Flags().Test(uint32_t(flag)));
}
int32_t SF_Test(int32_t flag) { return Valid(flag, "SF_Test") && Flags().Test(uint32_t(flag)) ? 1 : 0; }
// Both 0 and -1 count as null.
int32_t SF_IsNull(int32_t value) { return value == 0 || value == -1 ? 1 : 0; }
