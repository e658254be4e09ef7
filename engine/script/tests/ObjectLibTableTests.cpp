// The object library's registry records: id, kind, name, native, and the
// stack effect of every adapter, against the library's function tables.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kernel/Startup.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/Libraries.h"
#include "script/tests/LibraryTestKit.h"

namespace {

// One expected registry record. The first test compares the name and number with the registry; the
// second builds a call from the argument and result letters and measures what the adapter does to
// the stack.
struct Row {
    const char* name;
    // The number forms the upper 16 bits of the registry id, and the lower 16 bits name the
    // library.
    uint32_t index;
    // Each letter stands for one stack item. The test uses it only for its size, so "ov" is two
    // items of 4 + 12 = 16 bytes, and swapping an i for an o would go unnoticed.
    const char* args;  // in the script's order: i int/bool, f float, o object, k key, c component,
                       // r array reference, v vector (12 bytes), m matrix (64 bytes); "" none
    char result;       // '-' none, else the type letter (s: string)
};

// clang-format off
const Row kRows[] = {
    // state, flags, ranks, sectors, lists, identity
    {"OBJ_StatusGet", 6400, "", 'i'}, {"OBJ_ControlGet", 6401, "", 'i'}, {"OBJ_ControlApplySet", 6402, "i", '-'},
    {"OBJ_ControlRenderSet", 6403, "i", '-'}, {"OBJ_ControlOldPosSet", 6404, "i", '-'}, {"OBJ_IsRender", 6405, "", 'i'},
    {"OBJ_IsApply", 6406, "", 'i'}, {"OBJ_CustomBitsSet", 7000, "ii", '-'}, {"OBJ_CustomBitsGet", 7001, "", 'i'},
    {"OBJ_CustomBitsTest", 7002, "i", 'i'}, {"OBJ_CustomBitsNot", 7003, "i", '-'},
    {"OBJ_UpdateCullingDistance", 7114, "", '-'}, {"OBJ_DriveModeSet", 7117, "i", '-'}, {"DBG_ObjSetType", 7116, "i", '-'},
    {"OBJ_AnimTuningBlend", 7122, "i", '-'}, {"OBJ_ApplyRankSet", 7126, "i", '-'}, {"OBJ_RenderRankSet", 7127, "i", '-'},
    {"OBJ_ApplyRankGet", 7128, "", 'i'}, {"OBJ_RenderRankGet", 7129, "", 'i'}, {"OBJ_ControlSet", 7131, "ii", '-'},
    {"OBJ_ControlTest", 7134, "i", 'i'}, {"OBJ_SectoGet", 7136, "i", 'i'}, {"OBJ_WakeUpSet", 7143, "", '-'},
    {"OBJ_SectoSetMask", 7158, "i", '-'}, {"OBJ_SectoGetMask", 7160, "", 'i'}, {"OBJ_ListGet", 7164, "", 'i'},
    {"OBJ_ListSet", 7165, "i", '-'}, {"OBJ_KeyGet", 6321, "", 'k'}, {"OBJ_GetName", 7180, "", 's'},
    {"OBJ_OwnerGet", 7171, "", 'o'}, {"OBJ_WorldAssign", 7155, "k", '-'}, {"OBJ_SetViewportVisibility", 7181, "ii", '-'},
    // positions, axes, matrices, distances
    {"OBJ_PosGet", 6300, "", 'v'}, {"OBJ_PosInitGet", 6301, "", 'v'}, {"OBJ_OldPosGet", 7133, "", 'v'},
    {"OBJ_RestoreInitPos", 6302, "", '-'}, {"OBJ_PosSet", 6304, "v", '-'}, {"OBJ_PosSetCut", 6305, "v", '-'},
    {"OBJ_PosSetDyn", 6303, "v", '-'}, {"OBJ_local_PosGet", 7144, "", 'v'}, {"OBJ_local_PosSet", 7145, "v", '-'},
    {"OBJ_LocalPosGet", 7156, "o", 'v'}, {"OBJ_LocalPosSet", 7157, "ov", '-'}, {"OBJ_HorizonGet", 6306, "", 'v'},
    {"OBJ_SightGet", 6307, "", 'v'}, {"OBJ_BankingGet", 6308, "", 'v'}, {"OBJ_HorizonInitGet", 6309, "", 'v'},
    {"OBJ_SightInitGet", 6310, "", 'v'}, {"OBJ_BankingInitGet", 6311, "", 'v'}, {"OBJ_HorizonSet", 6312, "vv", '-'},
    {"OBJ_SightSet", 6313, "vv", '-'}, {"OBJ_BankingSet", 6314, "vv", '-'}, {"OBJ_MatrixGetM44", 7161, "", 'm'},
    {"OBJ_MatrixSetM44", 7162, "m", '-'}, {"OBJ_RotationGetM44", 7118, "", 'm'}, {"OBJ_RotationSetM44", 7119, "m", '-'},
    {"OBJ_ScaleGetM44", 7120, "", 'm'}, {"OBJ_ScaleSetM44", 7121, "m", '-'}, {"OBJ_VecLocalToGlobal", 6322, "v", 'v'},
    {"OBJ_VecGlobalToLocal", 6323, "v", 'v'}, {"OBJ_VecLocalToGlobalNoScale", 6324, "v", 'v'},
    {"OBJ_VecGlobalToLocalNoScale", 6325, "v", 'v'}, {"OBJ_Dist", 6350, "o", 'f'}, {"OBJ_SqrDist", 6351, "o", 'f'},
    {"OBJ_SqrHorzDist", 6352, "o", 'f'}, {"OBJ_Rejoin", 7104, "o", '-'}, {"OBJ_RejoinAndOrient", 7105, "o", '-'},
    // rotations, orientation, scale
    {"OBJ_RotateLocal", 7100, "fff", '-'}, {"OBJ_RotateGlobal", 7101, "fff", '-'}, {"OBJ_RotateLocalX", 7106, "f", '-'},
    {"OBJ_RotateLocalY", 7107, "f", '-'}, {"OBJ_RotateLocalZ", 7108, "f", '-'}, {"OBJ_RotateGlobalX", 7109, "f", '-'},
    {"OBJ_RotateGlobalY", 7110, "f", '-'}, {"OBJ_RotateGlobalZ", 7111, "f", '-'},
    {"OBJ_RotateAroundLocalAxis", 7102, "vf", '-'}, {"OBJ_OrientTo", 7103, "oiiv", '-'},
    {"OBJ_Rotate_FromTo", 7124, "vv", '-'}, {"OBJ_Rotate_FromToBlend", 7123, "vvf", '-'},
    {"OBJ_ScaleSet", 7112, "fff", '-'}, {"OBJ_ZoomSet", 7113, "f", '-'}, {"OBJ_ScaleGlobalSet", 7125, "vf", '-'},
    {"OBJ_ResetLocalScale", 7130, "", '-'},
    // hierarchy, duplication, destruction, identity
    {"OBJ_HieSetFather", 6315, "o", '-'}, {"OBJ_HieResetFather", 6316, "", '-'}, {"OBJ_HieGetFather", 6317, "", 'o'},
    {"OBJ_HieGetFatherInit", 7159, "", 'o'}, {"OBJ_ChildrenGet", 7132, "ri", 'i'}, {"OBJ_Duplicate", 6600, "", 'o'},
    {"OBJ_DuplicateID", 7146, "i", 'o'}, {"OBJ_DuplicatePosSet", 7203, "v", 'o'}, {"OBJ_Destroy", 6601, "", '-'},
    {"OBJ_DestroyRequest", 6610, "", '-'}, {"OBJ_DestroyWithDelay", 6605, "i", '-'}, {"OBJ_IsDying", 6606, "", 'i'},
    {"OBJ_Resurrect", 7151, "", '-'}, {"OBJ_IsDuplicated", 7152, "", 'i'}, {"OBJ_OriginalObjGet", 7170, "", 'o'},
    {"OBJ_DuplicatedRefGet", 7163, "", 'o'}, {"OBJ_DynIDGet", 7148, "i", 'o'}, {"OBJ_DynIDIsValid", 7147, "", 'i'},
    // components, bounds, lists
    {"OBJ_MdfMerge", 6602, "o", '-'}, {"OBJ_MdfMergeMdf", 6608, "c", '-'}, {"OBJ_MdfMergeById", 6607, "oii", '-'},
    {"OBJ_MdfMergeReplace", 6603, "o", '-'}, {"OBJ_MdfMergeReset", 6604, "", '-'},
    {"OBJ_MdfMergeRemoveById", 6609, "ii", '-'}, {"OBJ_SklMerge", 6650, "cc", 'i'}, {"OBJ_ActMerge", 6651, "c", 'i'},
    {"OBJ_MdfCreate", 7135, "i", 'o'}, {"OBJ_MdfByRankGet", 7153, "i", 'o'}, {"OBJ_MdfCountGet", 7154, "", 'i'},
    {"OBJ_MdfCountGetByType", 7204, "i", 'i'}, {"OBJ_ArrayFilter", 6500, "ri", 'i'}, {"OBJ_BVGet", 7142, "vvv", '-'},
    {"OBJ_BVMinGet", 7140, "", 'v'}, {"OBJ_BVMaxGet", 7139, "", 'v'}, {"OBJ_BVCenterGet", 7141, "", 'v'},
    {"OBJ_BVView3Dto2DRect", 7138, "ivv", 'i'}, {"LST_ObjectNbGet", 7166, "i", 'i'}, {"LST_ObjectGet", 7167, "ii", 'o'},
    {"LST_ObjectSearch", 7168, "i", 'i'},
};
// clang-format on

uint32_t SizeOf(char type) { return type == 'v' ? 12 : type == 'm' ? 64 : 4; }

using ObjectLibTable = scrtest::KernelOnlyTest;
using scrtest::EntryOf;

// Checks the table against the registry in both directions: every row must have its record, and
// every record of this library numbered 6300 to 7204 must have its row. A function added in that
// range needs a row here and both totals raised.
TEST_F(ObjectLibTable, EveryFunctionHasItsIdKindNameAndNative) {
    std::set<uint32_t> ids;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // insert reports false for a number already in the set, so a row pasted twice with the
        // same index fails here.
        EXPECT_TRUE(ids.insert(r.index).second);
        const SCR_FunctionEntry* e = EntryOf(SCR_EngineWideId(r.index));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->kind, uint32_t(SCR_KindFunction));
        EXPECT_EQ(e->extra, 0u);
        // eval is the adapter that works on the script stack, native the function behind it; a
        // record must have both.
        EXPECT_NE(e->eval, nullptr);
        EXPECT_NE(e->native, nullptr);
    }
    EXPECT_EQ(ids.size(), 122u);
    // Nothing else in the library's range.
    uint32_t inRange = 0;
    // The registry holds other libraries as well, so the whole of it is walked and filtered by the
    // two halves of the id.
    for (uint32_t i = 0; i < SCR_RegistryCount(); ++i) {
        const uint32_t id = SCR_EntryAt(i)->id;
        if ((id & 0xFFFF) == SCR_EngineWideLibrary && (id >> 16) >= 6300 && (id >> 16) <= 7204) {
            ++inRange;
            // A record with no row fails here under its own number, which tells more than a wrong
            // total would.
            EXPECT_TRUE(ids.count(id >> 16)) << (id >> 16);
        }
    }
    // The total also catches a second record with a number already in the table, which the lookup
    // above would let through.
    EXPECT_EQ(inRange, 122u);
    // Shared entry points.
    EXPECT_EQ(EntryOf(SCR_EngineWideId(6601))->eval, EntryOf(SCR_EngineWideId(6610))->eval);
    // The two destroy functions have the same stack effect and share an adapter, but their natives
    // must differ. The pair below, 7116 and 7117, is one function under two names, with adapter
    // and native both shared.
    EXPECT_NE(EntryOf(SCR_EngineWideId(6601))->native, EntryOf(SCR_EngineWideId(6610))->native);
    EXPECT_EQ(EntryOf(SCR_EngineWideId(7116))->eval, EntryOf(SCR_EngineWideId(7117))->eval);
    EXPECT_EQ(EntryOf(SCR_EngineWideId(7116))->native, EntryOf(SCR_EngineWideId(7117))->native);
    // The reference of an object belongs to the core library.
    const SCR_FunctionEntry* ref = EntryOf(8752u << 16);
    // The lower half of this id is 0, another library than the one walked above, and 8752 lies
    // outside the range too, so this record is not part of the 122.
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(ref->name, "OBJ_ObjRefGet");
    EXPECT_NE(ref->native, nullptr);
}

// Each row is called twice: once with zeroed arguments of the right sizes, to measure the stack
// before and after, and once on an empty stack if it takes arguments, to see it fault.
TEST_F(ObjectLibTable, AdaptersPopTheirArgumentsAndPushTheirResult) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // The row before may have ended in a deliberate fault, so stack and fault are both cleared
        // before anything is pushed.
        SCR_ResetVM(nullptr);
        SCR_ClearFault();
        // Two items below the arguments stay untouched.
        ASSERT_TRUE(SCR_PushInt(11));
        ASSERT_TRUE(SCR_PushInt(22));
        // The stack is measured in items and in bytes, because an adapter could pop the right
        // number of items and still be wrong about their size.
        const uint32_t baseCount = SCR_Stack.count, baseLength = SCR_Stack.length;
        // SCR_PushResult reserves an item of a given size, which serves here to push an argument
        // of 4, 12 or 64 bytes without a separate push for each type.
        for (const char* a = r.args; *a; ++a) {
            uint8_t* p = SCR_PushResult(SizeOf(*a));
            ASSERT_NE(p, nullptr);
            // With every byte zero, objects, components and array references are null and numbers
            // are 0, so the functions must get through a call with nothing to work on.
            std::memset(p, 0, SizeOf(*a));
        }
        const SCR_FunctionEntry* e = EntryOf(SCR_EngineWideId(r.index));
        ASSERT_NE(e, nullptr);
        uint32_t code[2] = {0, 0};
        const uintptr_t next = e->eval(code);
        // The adapter returns the address where the script continues. It is given the first word
        // and must step over exactly that one.
        EXPECT_EQ(next, reinterpret_cast<uintptr_t>(code + 1));
        EXPECT_EQ(SCR_VMFault(), nullptr);
        const uint32_t pushed = r.result == '-' ? 0 : SizeOf(r.result);
        // OBJ_VecLocalToGlobal, for example, takes a vector and returns one: 12 bytes go and 12
        // come, so the stack ends one item and 12 bytes above the base. OBJ_LocalPosSet pops its
        // 16 bytes and ends at the base.
        EXPECT_EQ(SCR_Stack.count, baseCount + (pushed ? 1 : 0));
        EXPECT_EQ(SCR_Stack.length, baseLength + pushed);
        if (pushed) {
            // The result must start where the first argument did, directly above the two items
            // pushed at the start.
            EXPECT_EQ(SCR_Stack.items[baseCount], SCR_Stack.buffer + baseLength);
        }
        // An object selected for the length of a call must not remain the current one afterwards.
        EXPECT_EQ(SCR_VM->currentObject, SCR_VM->keptObject);
        // An adapter given too few arguments faults instead of reading below the stack.
        if (*r.args) {
            // After this reset the stack is empty, so even a function with a single argument has
            // too few.
            SCR_ResetVM(nullptr);
            SCR_ClearFault();
            // The same return value that carries an address on success carries a status here,
            // hence the cast for the comparison.
            EXPECT_EQ(e->eval(code), uintptr_t(SCR_StatusEndInstance));
            EXPECT_NE(SCR_VMFault(), nullptr);
        }
    }
    // The last row takes an argument and so ends in a fault; clearing it leaves nothing behind for
    // the next test.
    SCR_ResetVM(nullptr);
    SCR_ClearFault();
}

}  // namespace
