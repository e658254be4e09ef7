// The universe instance and the global-library procedure blocks, both
// named by target-configuration keys.

#include "core/Config.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// Runs programs against the two engine-wide script objects, the global procedure blocks and the
// universe instance. The tests that need one add their resources, open the data, set the
// configuration key and then call the load function, which looks the key up at that moment.
// Blocks, universe and keys are shared by the whole process, so TearDown frees the objects and
// removes the keys before the base fixture goes down. Otherwise the test that expects nothing to
// be loaded would depend on which test ran before it.
class ScriptGlobals : public ScriptTest {
protected:
    void TearDown() override {
        SCR_FreeGlobalLibraries();
        SCR_FreeUniverse();
        CFG_RemoveValue("SCR_GlobalLibrary");
        CFG_RemoveValue("SCR_Universe");
        ScriptTest::TearDown();
    }
};

TEST_F(ScriptGlobals, CallsFallBackToTheGlobalLibrariesWithTheirSharedData) {
    // The global block's procedure "bump" adds 1 to its shared variable and
    // returns it; the shared current data starts at zero, the initial data
    // holds the stored value.
    ProcFile bump;
    bump.name = "bump";
    bump.locals = Ints(1);
    bump.code = Code().Op1(kw::FctVar, 0).Op(kw::IntIncAffect).Op1(kw::FctVar, 0).Op1(kw::ReturnPP, 4).Build();
    // The appended 0 is the end marker behind the last instruction.
    bump.code.push_back(0);
    ProcBlockFile b;
    b.vars = Ints(1);
    b.vars.init = std::vector<uint32_t>{40};
    b.procs = {bump};
    Add(BlockKey(7), "global.prc", ProcBlockResource(b));
    qeltest::ResourceBuilder table;
    // Block 8 has no resource behind it: its entry, the one with 0x10000000 set, must not count.
    table.U32(0).Ref(BlockKey(7), 0, 0xFFFFFFFFu).Ref(0, 0, 0xFFFFFFFFu).Ref(BlockKey(8), 0x10000000, 0xFFFFFFFFu);
    Add(0x0E000001, "libraries.gl", table.Build());
    Code c;
    // The program is given no block of its own. The first call raises the shared variable from 0
    // to 1, the second from 1 to 2.
    c.GlobalVar(0, 4).Op(kw::InProcStack).Named(kw::Call, "bump").Op(kw::Affect4);
    c.GlobalVar(4, 4).Op(kw::InProcStack).Named(kw::Call, "bump").Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    CFG_SetValue("SCR_GlobalLibrary", "0x0E000001");
    SCR_LoadGlobalLibraries();
    ASSERT_EQ(SCR_GlobalBlockCount(), 1u) << "the null key and the passed-over entry are not loaded";
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 2) << "both calls share the block's data";
    int32_t initial = 0;
    std::memcpy(&initial, SCR_GlobalBlock(0)->sharedInit, 4);
    EXPECT_EQ(initial, 40);
}

TEST_F(ScriptGlobals, TheUniversePrefixTargetsTheUniverse) {
    ModelFile u;
    u.vars = Ints(2);
    Add(ModelKey(9), "universe.mdl", ModelResource(u));
    // Byte offset 4 is word 1, hence the index in the last check.
    AddProgram(1, Code().Op(kw::UltraUniv).GlobalVar(4, 4).Op1(kw::Affect44, 5).Op(kw::ReturnTrack));
    Open();
    CFG_SetValue("SCR_Universe", "0x07000009");
    SCR_LoadUniverse();
    ASSERT_NE(SCR_Universe(), nullptr);
    ASSERT_NE(SCR_Universe()->model, nullptr);
    Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(SCR_Universe(), 1), 5);
}

TEST_F(ScriptGlobals, WithoutTheKeysNothingIsLoaded) {
    Open();
    SCR_LoadGlobalLibraries();
    SCR_LoadUniverse();
    EXPECT_EQ(SCR_GlobalBlockCount(), 0u);
    EXPECT_EQ(SCR_Universe(), nullptr);
}

}  // namespace
}  // namespace scrtest
