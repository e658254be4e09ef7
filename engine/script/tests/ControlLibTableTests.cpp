// The script-control functions of the core library, the message library and
// the design-struct library as registered: ids, kinds, names, natives and
// what each adapter does to the value stack and to the call target.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/tests/LibraryTestKit.h"

namespace scrtest {
namespace {

// One row of the expected table. The first test below pushes args, calls the evaluator and
// compares what is left; the second leaves out the first argument and expects a fault.
struct Effect {
    uint32_t id;
    const char* name;
    std::vector<uint32_t> args;  // sizes, in the script's order
    uint32_t result;             // bytes pushed, 0 for none
    bool target;                 // consumes the call target
    // Zero stands for the usual outcome, in which the evaluator returns the address of the next
    // code word.
    uintptr_t status = 0;        // a status instead of the next word
};

// An id holds the function's index in its upper 16 bits and its library in the lower 16, which is
// 0 for the core library. Core(7100) is 0x1BBC0000.
constexpr uint32_t Core(uint32_t i) { return i << 16; }
// The message library has 2 in the low half, so Msg(100) is 0x00640002.
constexpr uint32_t Msg(uint32_t i) { return (i << 16) | 2; }
// The design-struct library has 1 in the low half, so Dst(1) is 0x00010001. The same index may
// thus occur in more than one library.
constexpr uint32_t Dst(uint32_t i) { return (i << 16) | 1; }

std::vector<Effect> Effects() {
    // Sizes that recur: 4 for an integer, float, key or reference, 8 for a link id, 12 for a
    // vector, 88 for a signal, 140 for a stock, 156 for a message. A trigger is 228 bytes, which
    // is 88 + 140, and has a setter for each of the two.
    std::vector<Effect> e = {
        {Core(7100), "SCR_TrackChange", {4, 4}, 0, false},
        {Core(7101), "SCR_TrackCurChange", {4}, 0, false},
        {Core(7102), "SCR_TrackCurChangeNow", {4}, 0, false, SCR_StatusRunAgain},
        {Core(7103), "SCR_TrackStop", {4}, 0, false},
        {Core(7104), "SCR_TrackCurStop", {}, 0, false},
        {Core(7105), "SCR_ObjMe", {}, 4, false},
        {Core(7106), "SCR_MdfMe", {}, 4, false},
        {Core(7109), "SCR_MainActorSet", {4, 4}, 0, false},
        {Core(7110), "SCR_MainActorClear", {4}, 0, false},
        {Core(7111), "SCR_MainActorGet", {4}, 4, false},
        {Core(7112), "SCR_CBAdd", {4, 88}, 4, true},
        {Core(7113), "SCR_CBDel", {4}, 0, true},
        {Core(7114), "SCR_GlobalIntSet", {4, 4}, 0, true},
        {Core(7115), "SCR_GlobalFloatSet", {4, 4}, 0, true},
        {Core(7116), "SCR_GlobalVectorSet", {4, 12}, 0, true},
        {Core(7117), "SCR_GlobalIntGet", {4}, 4, true},
        {Core(7118), "SCR_GlobalFloatGet", {4}, 4, true},
        {Core(7119), "SCR_GlobalVectorGet", {4}, 12, true},
        {Core(7120), "SCR_AddFilter", {4, 4, 4, 4, 4}, 0, false},
        {Core(7121), "SCR_ObjByKeyGet", {4}, 4, false},
        {Core(7130), "SCR_RuleUnPause", {68}, 0, true},
        {Core(7131), "SCR_RulePause", {68}, 0, true},
        {Core(7132), "SCR_IsModel", {4}, 4, true},
        {Core(7133), "SCR_HasLib", {4}, 4, true},
        // A trigger or signal without a function leaves the stock item that
        // a bound one's procedure takes.
        {Core(7134), "SCR_CallTrigger", {228}, 140, false},
        {Core(7135), "SCR_IsValidTrigger", {228}, 4, false},
        {Core(7136), "SCR_TrackCurGet", {}, 4, false},
        {Core(7137), "SCR_RulePauseMe", {}, 0, true},
        {Core(7138), "SCR_ReinitByFlag", {}, 0, true},
        {Core(7139), "SCR_TriggerSetSignal", {228, 88}, 0, false},
        {Core(7140), "SCR_TriggerSetStock", {228, 140}, 0, false},
        {Core(7141), "SCR_TriggerGetStock", {228}, 140, false},
        {Core(7142), "SCR_CBCall", {4, 4, 140}, 0, false},
        {Core(7143), "SCR_CallSignal", {88, 140}, 140, false},
        {Core(7144), "SCR_ResetStock", {140}, 0, false},
        {Core(7146), "SCR_ModelKeyGet", {}, 4, true},
        {Core(7147), "SCR_CBGlobalAdd", {4, 4, 88}, 4, true},
        {Core(7148), "SCR_TrackGet", {4}, 4, false},
        {Core(7149), "SCR_CBGlobalDel", {4}, 0, false},
        {Core(7170), "SCR_IsValidSignal", {88}, 4, false},
        {Core(7171), "SCR_SignalInvalidSet", {88}, 0, false},
        {Core(7172), "SCR_CBGlobalCall", {4, 140}, 0, false},
        {Core(7196), "SCR_TrackTestTransition", {4}, 4, false},
        {Core(7197), "SCR_IsUnivActive", {}, 4, false},
        {Core(7198), "SCR_CBTypeGet", {}, 4, false},
        {Core(7199), "SCR_CBDllCall", {4, 140}, 4, true},
        {Core(7800), "SCR_ComEmitter", {8, 4, 4}, 0, true},
        {Core(7801), "SCR_ComReceiver", {8, 4, 4, 4, 4}, 0, true},
        {Core(7802), "SCR_ComGetReceiverMdf", {8}, 4, true},
        {Core(7803), "SCR_ComGetEmitterMdf", {8}, 4, true},
        {Core(7804), "SCR_ComInvalidateLink", {8}, 0, true},
        {Core(7806), "SCR_ComChannelDecideMax", {4, 4}, 0, true},
        {Core(7807), "SCR_ComReceiverTo", {4, 8, 4, 4, 4, 4}, 0, true},
        {Core(7808), "SCR_ComGetConcurrentMdf", {8}, 4, true},
        {Core(7809), "SCR_ComGetReceiverParam", {8}, 4, true},
        {Core(7810), "SCR_ComGetEmitterParam", {8}, 4, true},
        {Core(7850), "SCR_TaskAdd", {4, 4, 4, 88, 140, 4, 4}, 4, true},
        {Core(7851), "SCR_TaskReset", {}, 0, true},
        {Core(7852), "SCR_HasTask", {}, 4, true},
        {Core(7853), "SCR_TaskNbGet", {}, 4, true},
        {Core(7855), "SCR_TaskCurGet", {}, 4, true},
        {Core(7856), "SCR_TaskAddErrorGet", {}, 4, true},
        {Core(7857), "SCR_TaskIDGet", {4}, 4, true},
        {Core(7858), "SCR_TaskComLinkGet", {4}, 8, true},
        {Core(7859), "SCR_TaskComLinkSet", {4, 8}, 0, true},
        {Core(7860), "SCR_TaskDBGNameSet", {4, 4}, 0, true},
        {Core(7861), "SCR_TaskHasChild", {4}, 4, true},
        {Core(7862), "SCR_TaskStockGet", {4}, 140, true},
        {Core(7863), "SCR_TaskStockSet", {4, 140}, 0, true},
        {Core(7864), "SCR_TaskIsValid", {4}, 4, true},
        {Core(7865), "SCR_TaskPathIDGet", {4}, 4, true},
        {Core(7866), "SCR_TaskPathIDSet", {4, 4}, 0, true},
        {Core(7867), "SCR_TaskDeleteAllChilds", {4}, 0, true},
        {Core(7868), "SCR_TaskSubTreeStateGet", {4}, 4, true},
        {Core(7869), "SCR_TaskIsChildOf", {4, 4}, 4, true},
        {Core(7870), "SCR_TaskMotherGet", {4}, 4, true},
        {Core(7871), "SCR_TaskAddErrorTaskGet", {}, 4, true},
        {Core(7872), "SCR_TaskEvalTimerSet", {4, 4}, 0, true},
        {Core(7873), "SCR_TaskCommandSet", {4, 4}, 0, true},
        {Core(7874), "SCR_TaskAdderMdfGet", {4}, 4, true},
        {Core(7875), "SCR_TaskChildMustMaintain", {4}, 0, true},
        {Core(7876), "SCR_TaskUserIntsMaxSet", {4, 4}, 0, true},
        {Core(7877), "SCR_TaskUserIntsMaxGet", {4}, 4, true},
        {Core(7878), "SCR_TaskUserIntsSet", {4, 4, 4}, 0, true},
        {Core(7879), "SCR_TaskUserIntsGet", {4, 4}, 4, true},
        {Core(8750), "SCR_ObjRefResolve", {4}, 4, false},
        {Core(8751), "SCR_MdfRefResolve", {4}, 4, false},
        {Core(8753), "SCR_MdfSetValuesFrom", {4}, 0, true},
        {Msg(100), "MSSG_GetCount", {}, 4, true},
        {Msg(101), "MSSG_Clear", {}, 0, true},
        {Msg(102), "MSSG_Push", {156, 4}, 0, true},
        {Msg(103), "MSSG_Pop", {}, 156, true},
        {Msg(104), "MSSG_Read", {4}, 156, true},
        {Msg(105), "MSSG_SearchId", {4}, 4, true},
        {Msg(107), "MSSG_Delete", {4}, 0, true},
        {Msg(108), "MSSG_Write", {4, 156}, 0, true},
        {Msg(109), "MSSG_ReadTo", {4, 156}, 0, true},
        {Msg(110), "MSSG_NetPushStatic", {4, 4, 4, 156, 4}, 0, false},
        {Msg(111), "MSSG_NetPushTo", {4, 4, 4, 4, 4}, 0, false},
        {Msg(112), "MSSG_NetPush", {4, 4, 156, 4}, 0, false},
        {Msg(113), "MSSG_CurFrameClear", {}, 0, true},
        {Msg(114), "MSSG_PopFirst", {}, 156, true},
        {Msg(145), "MSSG_ReadSender", {4}, 4, true},
        {Msg(146), "MSSG_ReadId", {4}, 4, true},
        {Msg(147), "MSSG_ReadIdStationSource", {4}, 4, true},
        {Dst(1), "DST_GetStock", {}, 140, true},
        {Dst(2), "DST_SetStock", {140}, 0, true},
    };
    // The order fixes the ids, five for each kind starting at 120: MSSG_ReadVec1 is 120,
    // MSSG_ReadFloat1 is 125 and MSSG_ReadMdf5 is 120 + 5 * 4 + 4 = 144, just below
    // MSSG_ReadSender at 145.
    const char* parts[] = {"Vec", "Float", "Int", "Obj", "Mdf"};
    // Rows keep only a const char*, so the strings must outlive this call; hence static.
    static std::vector<std::string> names;
    // The list must not reallocate while rows point into it, since a short string keeps its
    // characters inside the object and would move with it. One call adds 25 + 50 = 75 names and
    // the list is not cleared, so 1000 leaves room for 13 calls.
    names.reserve(1000);
    for (uint32_t p = 0; p < 5; ++p)
        for (uint32_t n = 0; n < 5; ++n) {
            names.push_back(std::string("MSSG_Read") + parts[p] + std::to_string(n + 1));
            e.push_back({Msg(120 + 5 * p + n), names.back().c_str(), {4}, p == 0 ? 12u : 4u, true});
        }
    // This order differs from the one above: Vec is third here, not first. Setters take 10 to 34
    // and getters 110 to 134, so DST_SetVec3 is 10 + 5 * 2 + 2 = 22.
    const char* kinds[] = {"Int", "Float", "Vec", "Mdf", "Obj"};
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t n = 0; n < 5; ++n) {
            const uint32_t size = k == 2 ? 12u : 4u;
            names.push_back(std::string("DST_Set") + kinds[k] + std::to_string(n + 1));
            e.push_back({Dst(10 + 5 * k + n), names.back().c_str(), {size}, 0, true});
            names.push_back(std::string("DST_Get") + kinds[k] + std::to_string(n + 1));
            e.push_back({Dst(110 + 5 * k + n), names.back().c_str(), {}, size, true});
        }
    return e;
}

class ControlTable : public ScriptTest {};

TEST_F(ControlTable, EveryFunctionHasItsIdNameNativeAndStackEffect) {
    // The program does nothing. It is there to provide a component on whose behalf the functions
    // can be called.
    AddProgram(1, Code().Op(kw::ReturnTrack));
    Open();
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    for (const Effect& f : Effects()) {
        SCOPED_TRACE(f.name);
        const SCR_FunctionEntry* e = EntryOf(f.id);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, f.name);
        EXPECT_EQ(e->kind, uint32_t(SCR_KindFunction));
        EXPECT_NE(e->native, nullptr);
        // Starting over for each row keeps a wrong stack effect or fault in one function from
        // showing up under the next one's name.
        SCR_ResetVM(s);
        SCR_ClearFault();
        // An encoded target naming nothing: a function that takes the
        // target puts the default one back.
        SCR_VM->currentComponent = 0x3;
        // A value below the arguments shows that nothing under them is read.
        ASSERT_TRUE(SCR_PushInt(0x5EED));
        // Taken after the extra value is pushed and before the arguments, so the later differences
        // show the result alone.
        const uint32_t count = SCR_Stack.count, length = SCR_Stack.length;
        // Arguments go on in script order, which leaves the last one on top. They are zeroed, so
        // keys, indices and references among them are 0, and the functions have to cope with that.
        for (uint32_t size : f.args) {
            uint8_t* p = SCR_PushResult(size);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0, size);
        }
        // The arguments come from the stack, so the instruction is a single word and the evaluator
        // should return code + 1. The second word gives that address something to point at.
        uint32_t code[2] = {f.id, 0};
        const uintptr_t r = e->eval(code);
        EXPECT_EQ(SCR_VMFault(), nullptr);
        EXPECT_EQ(r, f.status != 0 ? f.status : reinterpret_cast<uintptr_t>(code + 1));
        // The arguments must be gone and at most one item added, however large. SCR_CBAdd takes 4
        // + 88 bytes and returns 4, so the count ends 1 higher and the length 4 higher than before
        // the arguments.
        EXPECT_EQ(SCR_Stack.count, count + (f.result != 0 ? 1u : 0u));
        EXPECT_EQ(SCR_Stack.length, length + f.result);
        if (f.result != 0) {
            EXPECT_GE(SCR_Stack.sizes[SCR_Stack.count - 1], f.result);
        }
        // Checked in both directions: a function that does not use the target must leave it alone,
        // because it may be meant for a later call in the same statement.
        EXPECT_EQ(SCR_VM->currentComponent == SCR_VM->keptComponent, f.target);
        int32_t below = 0;
        std::memcpy(&below, SCR_Stack.items[count - 1], 4);
        EXPECT_EQ(below, 0x5EED);
    }
    // A row that does not take the target leaves 0x3 there, so the default is put back by hand
    // before the test ends.
    SCR_VM->currentComponent = SCR_VM->keptComponent;
}

TEST_F(ControlTable, TooFewArgumentsEndTheInstanceInsteadOfReadingPastTheStack) {
    AddProgram(1, Code().Op(kw::ReturnTrack));
    Open();
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    for (const Effect& f : Effects()) {
        // A function without arguments cannot be given too few.
        if (f.args.empty()) continue;
        SCOPED_TRACE(f.name);
        SCR_ResetVM(s);
        SCR_ClearFault();
        // The fault is kept on the component as well as in the VM. Both are cleared, so that each
        // row has to raise its own.
        s->faulted = 0;
        // Every argument but the first, each its right size.
        for (size_t i = 1; i < f.args.size(); ++i) ASSERT_NE(SCR_PushResult(f.args[i]), nullptr);
        uint32_t code[2] = {f.id, 0};
        // The evaluator returns this status in place of a code address, so execution does not go
        // on with a missing value.
        EXPECT_EQ(EntryOf(f.id)->eval(code), uintptr_t(SCR_StatusEndInstance));
        EXPECT_NE(SCR_VMFault(), nullptr);
    }
    s->faulted = 0;
}

TEST_F(ControlTable, UnusedIndicesValueTypesAndFieldsOfTheLibraries) {
    Open();
    // These are gaps between used indices, such as 7805 between 7804 and 7806, and the first index
    // after a block: 148 after the last message reader, 35 after the last setter and 135 after the
    // last getter.
    for (uint32_t id : {Core(7805), Core(7854), Msg(115), Msg(119), Msg(148), Dst(3), Dst(35), Dst(135)})
        EXPECT_EQ(EntryOf(id), nullptr) << std::hex << id;
    // Value types follow the same pattern as functions: the low half, 2, names the message
    // library.
    const SCR_FunctionEntry* message = EntryOf(SCR_ValueTypeId(1) | 2);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, uint32_t(SCR_KindValueType));
    EXPECT_EQ(message->extra, 0x10u);
    // The fields have separate ids but share one evaluator, which is also the one used by the core
    // library's fields.
    for (uint32_t i = 200; i <= 204; ++i) {
        const SCR_FunctionEntry* e = EntryOf(Msg(i));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->kind, uint32_t(SCR_KindField));
        EXPECT_EQ(e->eval, &SCR_eval_KEYWORD_field);
    }
    // One native serves both validity tests.
    EXPECT_EQ(EntryOf(Core(7135))->native, EntryOf(Core(7170))->native);
}

TEST_F(ControlTable, AMessageLiteralStaysInTheCodeAndItsLengthIsSkipped) {
    Open();
    // One word for the id, 39 for the message (39 * 4 = 156 bytes) and one more, so that the
    // address after the literal, code + 40, still lies within the array.
    std::vector<uint32_t> code(1 + 39 + 1, 0);
    code[0] = SCR_ValueTypeId(1) | 2;
    code[1] = 77;  // the message id
    // No component is needed here: the literal is read from the code alone.
    SCR_ResetVM(nullptr);
    const uint32_t length = SCR_Stack.length;
    const uintptr_t r = EntryOf(code[0])->eval(code.data());
    EXPECT_EQ(r, reinterpret_cast<uintptr_t>(code.data() + 40));
    EXPECT_EQ(SCR_Stack.length, length + 156);
    // The stack item points into the code and is not a copy. The code must therefore stay in place
    // while the item is in use, and a write through the item would change the literal itself.
    EXPECT_EQ(SCR_Stack.items[SCR_Stack.count - 1], reinterpret_cast<uint8_t*>(code.data() + 1));
    // The length is also computed without running the instruction. It has to agree with the
    // evaluator, 1 + 39 = 40 words, or a walk over the code would lose its place after a message
    // literal.
    EXPECT_EQ(SCR_InstructionLength(code.data(), code[0], uint32_t(code.size())), 40u);
}

}  // namespace
}  // namespace scrtest
