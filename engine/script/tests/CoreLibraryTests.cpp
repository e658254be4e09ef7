// The core library's registry table after the kernel's set-up, and a few of
// its functions run from assembled code.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/tests/LibraryTestKit.h"

namespace scrtest {
namespace {

// Takes the plain index of a core function; the library half of the id is 0 after the shift. Gives
// null for an index that is not registered, which the gap tests rely on.
const SCR_FunctionEntry* Entry(uint32_t index) { return EntryOf(index << 16); }

using CoreTableTest = KernelOnlyTest;

TEST_F(CoreTableTest, HoldsTheInstructionSetFieldsAndFunctionsOfTheScriptType) {
    std::map<uint32_t, uint32_t> kinds;
    for (uint32_t i = 0; i < SCR_RegistryCount(); ++i) {
        const SCR_FunctionEntry* e = SCR_EntryAt(i);
        // Picks out core entries, whose low half is 0, and skips indices below 2000. A kind seen
        // for the first time starts from 0 in the map.
        if ((e->id & 0xFFFF) == 0 && (e->id >> 16) >= 2000) ++kinds[e->kind];
    }
    EXPECT_EQ(kinds[SCR_KindKeyword], 206u);
    EXPECT_EQ(kinds[SCR_KindField], 46u);
    EXPECT_EQ(kinds[SCR_KindFunction], 459u);
    // The library's own count has to match what was found by walking the registry. A function
    // added to or removed from the table changes both this number and the one above.
    EXPECT_EQ(SCR_CoreLibraryFunctionCount(), 459u);
    // Value type 1 holds the first place in the registry, ahead of the core entries counted above.
    EXPECT_EQ(SCR_EntryAt(0)->id, SCR_ValueTypeId(1));
}

TEST_F(CoreTableTest, EntriesByIdCarryTheirKindNameAndNative) {
    struct Case {
        uint32_t index;
        uint32_t kind;
        const char* name;
        // Tells whether a native function pointer is expected. In these cases only functions have
        // one; keywords and fields work through their evaluator alone.
        bool native;
    } cases[] = {
        {2003, SCR_KindKeyword, "SCR_eval_KEYWORD_switch", false},
        {2000, SCR_KindKeyword, "SCR_eval_Void", false},
        {4050, SCR_KindField, "SCR_eval_KEYWORD_field", false},
        {4124, SCR_KindField, "SCR_eval_KEYWORD_field", false},
        {8252, SCR_KindFunction, "MTH_IntMin", true},
        {6001, SCR_KindFunction, "DBG_TraceEOL", true},
        {8400, SCR_KindFunction, "PHOTO_Take", true},
        {8801, SCR_KindFunction, "MTH_Triangulate", true},
        {9101, SCR_KindFunction, "DBG_DisplayStr", true},
        {7307, SCR_KindFunction, "DBG_CamViewFlagsGet", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const SCR_FunctionEntry* e = Entry(c.index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->native != nullptr, c.native);
        EXPECT_EQ(e->extra, 0u);
        EXPECT_NE(e->eval, nullptr);
    }
}

TEST_F(CoreTableTest, FieldIdsHaveTheirGapsAndTwinKeywordsShareTheirEvaluator) {
    uint32_t fields = 0;
    // The range spans 75 indices, of which 46 are in use, so 29 are gaps that must be passed over.
    // 4065 and 4113, checked below, are two of them.
    for (uint32_t i = 4050; i <= 4124; ++i) {
        const SCR_FunctionEntry* e = Entry(i);
        if (e == nullptr) continue;
        ++fields;
        EXPECT_EQ(e->kind, SCR_KindField) << i;
        EXPECT_STREQ(e->name, "SCR_eval_KEYWORD_field") << i;
    }
    EXPECT_EQ(fields, 46u);
    EXPECT_EQ(Entry(4065), nullptr);
    EXPECT_EQ(Entry(4113), nullptr);
    // Two ids lead to the same code here, so a change to one evaluator changes the behaviour of
    // both keywords.
    EXPECT_EQ(Entry(2061)->eval, Entry(2062)->eval);
    EXPECT_EQ(Entry(2064)->eval, Entry(2065)->eval);
}

TEST_F(CoreTableTest, SharedAndConstantNatives) {
    // One native for every name of a group.
    const uint32_t groups[][2] = {{7135, 7170}, {8353, 8371}, {8361, 8187}, {8354, 8372}, {6002, 6042},
                                  {9004, 9016}, {7161, 7319}};
    // Functions that share a native stay separate entries with their own ids, so a change to the
    // native affects both members of a pair.
    for (const auto& g : groups) EXPECT_EQ(Entry(g[0])->native, Entry(g[1])->native) << g[0] << " " << g[1];
    EXPECT_EQ(Entry(8353)->eval, Entry(8371)->eval);
    EXPECT_EQ(Entry(8361)->eval, Entry(8187)->eval);
    // The constant natives called as a native library would.
    reinterpret_cast<void (*)(int32_t)>(Entry(6002)->native)(5);  // DBG_TraceInt: nothing
    // The table keeps natives without their signature, so the cast has to name the real parameter
    // and result types. Calling through a wrong type is undefined behaviour in C++.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(Entry(7197)->native)(), 1);             // SCR_IsUnivActive
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(Entry(7206)->native)(), -1);            // COLOR_White
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(Entry(9000)->native)(), 0);             // PXWConfig_SetDir
    // The third argument comes back unchanged. 77 differs from the other two arguments, so the
    // result cannot have come from them.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(Entry(9001)->native)(1, 2, 77), 77);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t)>(Entry(8252)->native)(-1, 1), -1);
}

// ---- functions run from assembled code ----

TEST_F(ScriptTest, IntMinAndMaxFromCode) {
    // The operands show that the comparison is signed. Taken as unsigned, -1 would be 0xFFFFFFFF
    // and 1 would be the minimum, and INT32_MIN would be 0x80000000 and beat 0 as the maximum.
    AddProgram(1, Then(Assign(0, Code().Int(-1).Int(1).Op(8252)), Assign(1, Code().Int(INT32_MIN).Int(0).Op(8253))));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 0), -1);
    EXPECT_EQ(IntVar(s, 1), 0);
}

TEST_F(ScriptTest, GlobalVectorsOutsideTheFourEntriesReadZeroAndWriteNothing) {
    // Set entry 1 and entry -1 and 4, then read entry 1 and entry -7.
    Code c;
    // The index goes on the stack before the vector. Entries run from 0 to 3, so -1 and 4 below
    // are the nearest indices outside on either side.
    c.Int(1).Vec(1, 2, 3).Op(7116);
    c.Int(-1).Vec(9, 9, 9).Op(7116);
    c.Int(4).Vec(9, 9, 9).Op(7116);
    // The destination is pushed first, then the value, and VecAffect stores one into the other.
    // Offset 0 with size 12 covers v0 to v2, and offset 12 covers v3 to v5.
    c.GlobalVar(0, 12).Int(1).Op(7119).Op(kw::VecAffect);
    c.GlobalVar(12, 12).Int(-7).Op(7119).Op(kw::VecAffect);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_FALSE(s->faulted);
    EXPECT_EQ(FloatOf(WordVar(s, 0)), 1.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 2)), 3.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 0.0f);
    EXPECT_EQ(s->vectorParams[1], mth::Vector3(1, 2, 3));
    // The refused writes must not be clamped to the nearest entry: -1 would then have put 9s in
    // entry 0 and 4 would have put them in entry 3.
    for (int i : {0, 2, 3}) EXPECT_EQ(s->vectorParams[i], mth::Vector3()) << i;
}

TEST_F(ScriptTest, ConfigurationVectorsIgnoreTheirDefault) {
    // v0..v2 start non-zero, so only a zero vector that was stored passes;
    // v3 = 1 behind it shows the stack stayed sound.
    Code c = Code().GlobalVar(0, 12).Vec(9, 9, 9).Op(kw::VecAffect);
    // The last vector, (4, 5, 6), is the default handed to the function. The stored result has to
    // be zero, so both the earlier 9s and the default would show up as a failure.
    c.GlobalVar(0, 12).Text("section").Text("key").Vec(4, 5, 6).Op(9004).Op(kw::VecAffect);
    // The value 1 is part of the instruction and not taken from the stack; only the destination,
    // v3 at offset 12, is pushed.
    c.GlobalVar(12, 4).Op1(kw::Affect44, 1);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_FALSE(s->faulted);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FloatOf(WordVar(s, i)), 0.0f) << i;
    EXPECT_EQ(IntVar(s, 3), 1);
}

TEST_F(ScriptTest, AFunctionOfALibraryNotBuiltEndsTheFrameWithoutTouchingTheStack) {
    // The instance stops at such a function each frame.
    const uint32_t unbuilt = SCR_FirstUnbuiltCoreFunction();
    if (unbuilt == 0) GTEST_SKIP() << "every core library function is built";
    // v0 is raised before the unbuilt function and v1 after it, so the two counters show how far
    // each frame got.
    AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect).Op(unbuilt).GlobalVar(4, 4).Op(kw::IntIncAffect));
    Open();
    // Two frames are run. v0 reaching 2 shows that the instance starts again in the next frame,
    // and v1 staying 0 that neither frame got past the call.
    SCR_Component* s = Run(1, 2);
    EXPECT_EQ(IntVar(s, 0), 2);
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_FALSE(s->faulted);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

TEST_F(CoreTableTest, TheGroupTableAndEventsTypesRegisterTheirFunctions) {
    struct Case {
        uint32_t id;
        const char* name;
    } cases[] = {{(1u << 16) | 4, "GRP_ObjGetByRank"}, {(13u << 16) | 4, "GRP_OwnerGet"},
                 {(17u << 16) | 4, "OBJ_GRPOwnerGet"}, {(18u << 16) | 4, "GRP_OwnerChildMoveToInit"},
                 {(1u << 16) | 7, "TBL_SetShape"},     {(15u << 16) | 7, "TBL_ObjGetById"},
                 {(15u << 16) | 13, "EVE_EffectAdd"}, {(19u << 16) | 13, "EVE_GetCurrentFrameNumber"}};
    for (const Case& c : cases) {
        // The result is signed and negative when the id is unknown, so it is checked before being
        // turned into an unsigned index.
        const int32_t at = SCR_FindFunctionIndexExact(c.id);
        ASSERT_GE(at, 0) << c.name;
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(at));
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->kind, SCR_KindFunction);
        EXPECT_NE(e->native, nullptr);
    }
    // Two names of the group library lead to the same evaluator, so they cannot differ in what
    // they do.
    EXPECT_EQ(EntryOf((13u << 16) | 4)->eval, EntryOf((17u << 16) | 4)->eval);
    // Index 19 exists in library 13 but not in library 4. The exact search compares the whole id,
    // so a match in the upper half alone is not enough.
    EXPECT_LT(SCR_FindFunctionIndexExact((19u << 16) | 4), 0);
}

TEST_F(ScriptTest, GroupFunctionsAddressedToAnotherTypeDoNothing) {
    // Addressed to the script component itself: no group, count 0, rank 5 none.
    AddProgram(1, Then(Assign(0, Code().Raw((2u << 16) | 4)), Assign(1, Code().Int(5).Raw((1u << 16) | 4))));
    Open();
    SCR_Component* s = Run(1);
    // Having no group is not an error. Both functions still push a zero, otherwise the assignments
    // around them would find no value to store.
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 0);
    EXPECT_EQ(IntVar(s, 1), 0);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// The generic modifier ids carry 0xFFFF in the low half and count up from 0x3A9A in the upper:
// MdfId(0) is 0x3A9AFFFF and MdfId(27) is 0x3AB5FFFF.
constexpr uint32_t MdfId(uint32_t n) { return ((0x3A9Au + n) << 16) | 0xFFFFu; }

TEST_F(CoreTableTest, TheGenericModifierLibraryFillsItsIdRange) {
    uint32_t found = 0;
    for (uint32_t n = 0; n < 28; ++n) {
        const int32_t at = SCR_FindFunctionIndexExact(MdfId(n));
        // The index is tested first, because a negative one must not reach SCR_EntryAt.
        if (at >= 0 && SCR_EntryAt(uint32_t(at))->kind == SCR_KindFunction) ++found;
    }
    EXPECT_EQ(found, 28u);
    EXPECT_STREQ(EntryOf(MdfId(0))->name, "MDF_ControlApplySet");
    EXPECT_STREQ(EntryOf(MdfId(27))->name, "MDF_ControlApplySetCinematicRestore");
    // One past the last function. Together with the count of 28 this pins both ends of the range,
    // so a function added at the end has to be reflected here.
    EXPECT_LT(SCR_FindFunctionIndexExact(MdfId(28)), 0);
}

TEST_F(ScriptTest, GenericModifierFunctionsActOnTheAddressedComponent) {
    // On the script component itself: id set and read back, its type, its
    // apply switch.
    Code c;
    // The argument is pushed before the call. As no target is named in front of it, the function
    // acts on the component that runs the script.
    c.Int(321).Raw(MdfId(21));                    // MDF_IDSet
    c = Then(c, Assign(0, Code().Raw(MdfId(18))));  // MDF_IDGet
    c = Then(c, Assign(1, Code().Raw(MdfId(10))));  // MDF_GetType
    c.Int(0).Raw(MdfId(0));                       // MDF_ControlApplySet 0
    c = Then(c, Assign(2, Code().Raw(MdfId(15))));  // MDF_IsApply
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_FALSE(s->faulted);
    // The id is checked on the component itself as well as through the script's getter, so a
    // setter and getter that agreed on some other place would not pass.
    EXPECT_EQ(s->id, 321u);
    EXPECT_EQ(IntVar(s, 0), 321);
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(IntVar(s, 2), 0);
    // The switch is a bit in the component's flags, so setting it to 0 from the script has to show
    // here too.
    EXPECT_EQ(s->flags & MDF_ApplyActive, 0u);
}

}  // namespace
}  // namespace scrtest
