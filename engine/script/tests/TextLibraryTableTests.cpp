// Every function of the string, dataset, dialog and text libraries: its id,
// name and kind in the registry, and its stack effect when its evaluation
// adapter runs on arguments of the stated sizes (values popped last first,
// result pushed where the arguments were).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/Startup.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/tests/ScriptTestKit.h"

namespace {

// Argument kinds: a value of n bytes, or a variable passed by reference
// whose storage holds n bytes.
struct Arg {
    // Selects how the argument is pushed: a reference goes through SCR_PushRef to a row of the
    // test's storage, a value through SCR_PushResult followed by zeroing.
    bool ref;
    // For a reference this is the size of the variable behind it, which must fit a 64-byte storage
    // row; SCR_DataSetNameGet uses the full 64.
    uint32_t bytes;
};
constexpr Arg V4{false, 4}, V8{false, 8}, V12{false, 12};
constexpr Arg R(uint32_t n) { return Arg{true, n}; }

// One expected registry row. The id is built as (index << 16) | library, so SCR_strcpy gives
// 0x21980000 and TXT_Construct, index 101 of library 8, gives 0x00650008.
struct Function {
    uint32_t library;
    uint32_t index;
    const char* name;
    std::vector<Arg> args;
    uint32_t result;  // bytes pushed
};

// Arguments stand in the order a script pushes them, so the last one listed is popped first. Both
// tests walk this table, so a new row gets the stack effect check and, if it takes arguments, the
// missing argument check too.
const Function kFunctions[] = {
    // strings (library 0)
    {0, 8600, "SCR_strcpy", {R(16), R(16), V4}, 0},
    {0, 8601, "SCR_strcat", {R(16), R(16), V4}, 0},
    {0, 8602, "SCR_strlen", {R(16)}, 4},
    {0, 8603, "SCR_string2unichar", {R(16), V4, V4}, 0},
    {0, 8604, "SCR_strformat_i", {R(16), R(16), V4, V4}, 0},
    {0, 8605, "SCR_strformat_f", {R(16), R(16), V4, V4}, 0},
    {0, 8606, "SCR_unichar2string", {R(16)}, 4},
    {0, 8607, "SCR_strappend_i", {R(16), V4, V4}, 0},
    {0, 8608, "SCR_strappend_f", {R(16), V4, V4}, 0},
    {0, 8609, "SCR_strappend_s", {R(16), V4, V4}, 0},
    {0, 8610, "SCR_IntToString", {R(4)}, 4},
    {0, 8611, "SCR_StringToInt", {V4, V4}, 4},
    {0, 7145, "SCR_ArrayToString", {R(16)}, 4},
    {0, 8650, "SCR_wcscpy", {R(16), R(16), V4}, 0},
    {0, 8651, "SCR_wcscat", {R(16), R(16), V4}, 0},
    {0, 8652, "SCR_wcslen", {R(16)}, 4},
    {0, 8653, "SCR_wstring2widechar", {R(16), V4, V4}, 0},
    {0, 8654, "SCR_wcsformat_i", {R(16), R(16), V4, V4}, 0},
    {0, 8655, "SCR_wcsformat_f", {R(16), R(16), V4, V4}, 0},
    {0, 8656, "SCR_widechar2wstring", {R(16)}, 4},
    {0, 8657, "SCR_wcsappend_i", {R(16), V4, V4}, 0},
    {0, 8658, "SCR_wcsappend_f", {R(16), V4, V4}, 0},
    {0, 8659, "SCR_wcsappend_ws", {R(16), V4, V4}, 0},
    {0, 8660, "SCR_IntToWString", {R(4)}, 4},
    {0, 8661, "SCR_WStringToInt", {V4, V4}, 4},
    {0, 8662, "SCR_string2wstring", {V4}, 4},
    {0, 8663, "SCR_wstring2string", {V4}, 4},
    {0, 8800, "SCR_stringdbg2string", {V4}, 4},
    {0, 8802, "SCR_stringdbg2wstring", {V4}, 4},
    {0, 8810, "SCR_vector2stringID", {V12, R(8)}, 0},
    {0, 8811, "SCR_StringIDIsEqual", {V8, V8}, 4},
    {0, 8812, "SCR_StringIDIsValid", {V8}, 4},
    // datasets (library 0)
    {0, 8700, "SCR_DataSetIdGet", {V4}, 4},
    {0, 8701, "SCR_DataSetFloatGet", {V4, V4, V4, R(4)}, 4},
    {0, 8702, "SCR_DataSetIntGet", {V4, V4, V4, R(4)}, 4},
    {0, 8703, "SCR_DataSetVectorGet", {V4, V4, V4, R(4)}, 12},
    {0, 8704, "SCR_DataSetNameGet", {R(64)}, 4},
    {0, 8705, "SCR_DataSetCurveGet", {V4, V4, V4, R(4)}, 4},
    {0, 8706, "SCR_DataSetIsValid", {R(64)}, 4},
    // texts and dialogs (the text-list type, 8)
    {8, 101, "TXT_Construct", {V4}, 4},
    {8, 102, "TXT_IsNull", {V4}, 4},
    {8, 103, "TXT_LangSet", {V4}, 0},
    {8, 104, "TXT_LangGet", {}, 4},
    {8, 105, "TXT_cstr", {V4}, 4},
    {8, 106, "DIAL_GetTextList", {R(8), R(16)}, 4},
    {8, 107, "DIAL_CreateCtxt", {V4}, 4},
    {8, 108, "DIAL_DestroyCtxt", {V4}, 0},
    {8, 109, "TXT_StrLenGet", {V4}, 4},
    {8, 110, "DIAL_CreateCtxtFromDialogs", {V4, R(16), V4}, 4},
    {8, 111, "DIAL_TextListGet", {R(8), R(16)}, 4},
    {8, 112, "DIAL_Construct", {V4, V4}, 8},
    {8, 113, "DIAL_IsNull", {V8}, 4},
    {8, 114, "DIAL_CategoryGet", {V8}, 4},
    {8, 115, "DIAL_User0Get", {V8}, 4},
    {8, 116, "DIAL_User1Get", {V8}, 4},
    {8, 117, "DIAL_SetNull", {R(8)}, 0},
    {8, 118, "DIAL_TxdKeyGet", {V8}, 4},
    {8, 119, "DIAL_ItemKeyGet", {V8}, 4},
    {8, 120, "DIAL_RandomReset", {V4, R(8)}, 0},
    {8, 121, "TXT_ItemKeyGet", {V4}, 4},
    {8, 122, "TXT_TxgKeyGet", {V4}, 4},
    {8, 123, "TXT_cwstr", {V4}, 4},
    {8, 150, "DIAL_GetValidableList", {V4, V4, R(32), V4}, 4},
    {8, 151, "DIAL_Validate", {V4, R(8)}, 0},
    {8, 152, "DIAL_GetHelper", {R(8)}, 8},
    {8, 153, "DIAL_GetByRank", {V4}, 8},
    {8, 154, "DIAL_EntryGetByRank", {V4, V4, V4}, 8},
    {8, 160, "TXT_text2unichar", {R(16), V4, V4}, 0},
    {8, 200, "TXT_OwnerGet", {V4}, 4},
    {8, 201, "TXT_TargetGet", {V4}, 4},
    {8, 202, "TXT_PriorityGet", {V4}, 4},
    {8, 203, "TXT_FacialGet", {V4}, 4},
    {8, 204, "TXT_AnimGet", {V4}, 4},
    {8, 205, "TXT_SoundGet", {V4}, 4},
    {8, 206, "TXT_SetNull", {R(4)}, 0},
    {8, 207, "TXT_DelayGet", {V4}, 4},
    {8, 208, "TXT_SubtitleGet", {V4}, 4},
    {8, 209, "DIAL_DialogsCountGet", {}, 4},
    {8, 210, "GetLocalizedText_wstr", {V4, V4}, 4},
};

using TextLibraryTable = scrtest::KernelOnlyTest;

TEST_F(TextLibraryTable, IdsNamesKindsAndStackEffects) {
    // Row i backs argument i when that argument is a reference, which limits a function to 16
    // arguments. The 64-byte rows keep the 8-byte alignment of the whole array.
    alignas(8) uint8_t storage[16][64];
    for (const Function& f : kFunctions) {
        SCOPED_TRACE(f.name);
        const uint32_t id = (f.index << 16) | f.library;
        const int32_t at = SCR_FindFunctionIndexExact(id);
        // A negative position means the id is not registered. The test must stop here, because the
        // position is converted to unsigned and used for the entry lookup next.
        ASSERT_GE(at, 0);
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(at));
        EXPECT_STREQ(e->name, f.name);
        EXPECT_EQ(e->kind, SCR_KindFunction);
        ASSERT_NE(e->eval, nullptr);
        // Below the arguments, one value that must survive the call.
        SCR_ResetVM(nullptr);
        ASSERT_TRUE(SCR_PushInt(0x5A5A5A5A));
        // The baseline is taken after the sentinel is pushed, so the first argument becomes item
        // count and the sentinel stays at count - 1.
        const uint32_t count = SCR_Stack.count, length = SCR_Stack.length;
        std::memset(storage, 0, sizeof storage);
        for (size_t i = 0; i < f.args.size(); ++i) {
            if (f.args[i].ref)
                ASSERT_TRUE(SCR_PushRef(storage[i], f.args[i].bytes));
            else
                ASSERT_NE(SCR_PushResult(f.args[i].bytes), nullptr);
        }
        // Value arguments are filled in a second pass, where argument i is item count + i.
        // References are left out because their storage was cleared before the pushes.
        for (size_t i = 0; i < f.args.size(); ++i)
            if (!f.args[i].ref) std::memset(SCR_Stack.items[count + i], 0, f.args[i].bytes);
        // The code word carries the function's table position. The second word only gives the
        // adapter a following address to return, which shows that it consumed exactly one word.
        uint32_t code[2] = {uint32_t(at), 0};
        // Clearing here keeps a fault raised by an earlier row from being charged to this
        // function.
        SCR_ClearFault();
        const uintptr_t next = e->eval(code);
        EXPECT_EQ(SCR_VMFault(), nullptr);
        EXPECT_EQ(next, reinterpret_cast<uintptr_t>(code + 1));
        // SCR_StringIDIsEqual, for example, takes two 8-byte values and answers 4 bytes: count
        // ends one above the baseline and length 4 above it. A function without a result must
        // return to the baseline exactly.
        EXPECT_EQ(SCR_Stack.count, count + (f.result ? 1 : 0));
        EXPECT_EQ(SCR_Stack.length, length + f.result);
        if (f.result) {
            // The result must sit in the slot the first argument had, so its recorded size is read
            // at the baseline index.
            EXPECT_EQ(SCR_Stack.sizes[count], f.result);
        }
        int32_t under = 0;
        std::memcpy(&under, SCR_Stack.items[count - 1], 4);
        EXPECT_EQ(under, 0x5A5A5A5A);
    }
}

TEST_F(TextLibraryTable, TooFewArgumentsFaultTheInstanceInsteadOfReadingBelowTheStack) {
    // One argument short: the adapter meets the empty stack.
    for (const Function& f : kFunctions) {
        // A function without arguments cannot be called one short, so it has no case here.
        if (f.args.empty()) continue;
        SCOPED_TRACE(f.name);
        const int32_t at = SCR_FindFunctionIndexExact((f.index << 16) | f.library);
        ASSERT_GE(at, 0);
        SCR_ResetVM(nullptr);
        alignas(8) uint8_t storage[16][64] = {};
        // Starting at 1 leaves out the first argument, which is popped last. For SCR_strcpy the
        // size and the source are present, and only the pop of the destination meets the empty
        // stack.
        for (size_t i = 1; i < f.args.size(); ++i) {
            if (f.args[i].ref)
                ASSERT_TRUE(SCR_PushRef(storage[i], f.args[i].bytes));
            else
                std::memset(SCR_PushResult(f.args[i].bytes), 0, f.args[i].bytes);
        }
        uint32_t code[2] = {uint32_t(at), 0};
        SCR_ClearFault();
        const uintptr_t status = SCR_EntryAt(uint32_t(at))->eval(code);
        // On a fault the adapter returns a status value in place of the next code address, so the
        // two checks together show that the call was abandoned with a recorded reason.
        EXPECT_EQ(status, uintptr_t(SCR_StatusEndInstance));
        EXPECT_NE(SCR_VMFault(), nullptr);
    }
}

}  // namespace
