// Native script libraries end to end: the sample library "Sample_f.so" is
// built beside this test program and loaded through the engine's C calling
// interface.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Config.h"
#include "kernel/AiEngine.h"
#include "kernel/SharedLibraries.h"
#include "script/vm/AIDll.h"
#include "script/vm/Messages.h"

namespace {

// What the tests let stand for a script component: its binding and its
// current variables.
struct FakeComponent {
    SCR_AIDll_Binding binding;
    int32_t variables[4] = {};
};

// Both accessors get back the pointer that Bind passes as the component, so it has to be a
// FakeComponent; the cast cannot check that.
SCR_AIDll_Binding* BindingOf(void* c) { return &static_cast<FakeComponent*>(c)->binding; }
void* VariablesOf(void* c) { return static_cast<FakeComponent*>(c)->variables; }

enum { CallStarts = 1, CallUpdates = 2, CallAlive = 3, CallWriteVariable = 4, CallLastMessage = 5,
       CallEngineHeap = 6, CallSelfThroughSingleton = 7 };

class NativeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFG_SetValue("AI_LibrariesList", "Other, Sample");
        // VariablesOf fills both variable slots, so whichever of the two is asked for ends in the
        // same four words.
        SCR_AIDll_SetComponentAccess({&BindingOf, &VariablesOf, &VariablesOf});
        // Without a table the sample does not allocate through the engine. The test that needs a
        // table sets one itself and clears it again.
        slib::SetBootCallbacks(nullptr, 0);
    }
    void TearDown() override {
        // The tests count records from an empty list, as the expected size of 1 below shows, so
        // what one test loaded must not reach the next.
        SCR_AIDll_ResetAll();
        CFG_RemoveValue("AI_LibrariesList");
    }
    void Bind(FakeComponent& c, const char* library = "Sample", const char* cls = "SampleBrain") {
        SCR_AIDll_BindNamed(&c.binding, &c, library, cls);
    }
};

TEST_F(NativeLibraryTest, BindsStartsUpdatesAndCallsAnInstanceOfTheModelsClass) {
    FakeComponent c;
    Bind(c);
    ASSERT_EQ(c.binding.attached, 1u);
    ASSERT_NE(c.binding.instance, nullptr);
    EXPECT_EQ(c.binding.instance->component, &c);
    EXPECT_EQ(c.binding.instance->singleton, SCR_AIDll_GetModelSingleton());
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallStarts, 0), 1);
    SCR_AIDll_UpdateInstance(&c.binding, 0.1f);
    SCR_AIDll_UpdateInstance(&c.binding, 0.1f);
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallUpdates, 0), 2);
    // The library reaches the component back through the model singleton.
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallWriteVariable, 77), 1);
    EXPECT_EQ(c.variables[0], 77);
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallSelfThroughSingleton, 0), 1);
    // A second bind (a reinit) only starts the instance again.
    QelNativeInstance* first = c.binding.instance;
    Bind(c);
    EXPECT_EQ(c.binding.instance, first);
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallStarts, 0), 2);
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallAlive, 0), 1);
    SCR_AIDll_Unbind(&c.binding);
    EXPECT_EQ(c.binding.instance, nullptr);
    EXPECT_EQ(c.binding.attached, 0u);
    // A binding without an instance can still be called: the answer is -2 and no library code is
    // reached.
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallStarts, 0), -2);
}

TEST_F(NativeLibraryTest, ComponentsOfOneLibraryShareItsRecordAndItUnloadsAfterTheLastDetach) {
    FakeComponent a, b;
    Bind(a);
    Bind(b, "SAMPLE");  // another case, the same record
    SCR_AIDll_LibraryList* list = SCR_AIDll_GetLibraryList();
    ASSERT_EQ(list->records.size(), 1u);
    // The reference stays good through both detaches: the record remains in the list at use count
    // 0 with its module number, and a new bind takes it up again.
    SCR_AIDll_Library& record = list->records.front();
    EXPECT_EQ(record.userCount, 2);
    EXPECT_EQ(record.loadState, slib::LoadedWithClasses);
    // This counts the instances of the whole library, not those of the binding asked: 2 now, 1
    // after a is unbound.
    EXPECT_EQ(SCR_AIDll_CallInstance(&a.binding, CallAlive, 0), 2);
    const int32_t module = record.moduleNumber;

    SCR_AIDll_Unbind(&a.binding);
    EXPECT_EQ(record.userCount, 1);
    EXPECT_EQ(record.loadState, slib::LoadedWithClasses);
    EXPECT_EQ(SCR_AIDll_CallInstance(&b.binding, CallAlive, 0), 1);
    SCR_AIDll_Unbind(&b.binding);
    EXPECT_EQ(record.userCount, 0);
    EXPECT_EQ(record.loadState, 0);
    EXPECT_EQ(slib::ClassTable(module), nullptr);

    // A new bind loads the library again under the same module number.
    FakeComponent c;
    Bind(c);
    EXPECT_EQ(list->records.size(), 1u);
    EXPECT_EQ(record.moduleNumber, module);
    EXPECT_EQ(record.loadState, slib::LoadedWithClasses);
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallStarts, 0), 1);
    SCR_AIDll_Unbind(&c.binding);
}

// Records never move: a binding keeps pointing at its own record however
// many libraries are added after it.
TEST_F(NativeLibraryTest, RecordsStayInPlaceWhenTheListGrows) {
    std::string names = "Sample";
    for (int i = 0; i < 40; ++i) names += ",Lib" + std::to_string(i);
    // Every name used below has to be in the setting before it is loaded, because names that are
    // not listed are refused.
    CFG_SetValue("AI_LibrariesList", names.c_str());
    FakeComponent c;
    Bind(c);
    SCR_AIDll_Library* before = c.binding.library;
    ASSERT_NE(before, nullptr);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Lib" + std::to_string(i);
        // A record comes back even when the library file cannot be loaded, and the growth of the
        // list is what this loop is after.
        ASSERT_NE(SCR_AIDll_LoadLibrary(SCR_AIDll_GetLibraryList(), name.c_str(), nullptr, "x", 1, false), nullptr);
    }
    EXPECT_EQ(c.binding.library, before);
    EXPECT_EQ(SCR_AIDll_FindLibraryOfUser(SCR_AIDll_GetLibraryList(), &c.binding), before);
    // A null user is answered with the first record, which here is also the one c is bound to.
    EXPECT_EQ(SCR_AIDll_FindLibraryOfUser(SCR_AIDll_GetLibraryList(), nullptr), &SCR_AIDll_GetLibraryList()->records.front());
    SCR_AIDll_Unbind(&c.binding);
    EXPECT_EQ(before->userCount, 0);
}

TEST_F(NativeLibraryTest, NamesThatAreNotPlainListedTokensAreRefused) {
    const char* refused[] = {"../Sample", "Sample/..", "/tmp/Sample", "Sam ple", "Sample.so", "", "Unlisted",
                             "Sample\\x"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        FakeComponent c;
        Bind(c, name);
        EXPECT_EQ(c.binding.library, nullptr);
        EXPECT_EQ(c.binding.instance, nullptr);
        char path[260];
        EXPECT_FALSE(SCR_AIDll_MakePath(name, path, sizeof path));
    }
    EXPECT_TRUE(SCR_AIDll_GetLibraryList()->records.empty());
    // Being listed is not enough: 64 letters are refused although the setting holds exactly that
    // name.
    std::string longName(64, 'a');
    CFG_SetValue("AI_LibrariesList", longName.c_str());
    EXPECT_FALSE(SCR_AIDll_IsAllowedName(longName.c_str()));
}

TEST_F(NativeLibraryTest, AMissingFileOrClassLeavesTheComponentWithoutInstance) {
    FakeComponent missing;
    Bind(missing, "Other");  // listed, but there is no Other_f.so
    ASSERT_NE(missing.binding.library, nullptr);
    // A failed load still has a record, which keeps the failure in loadState, but the component
    // does not count as attached to it.
    EXPECT_EQ(missing.binding.attached, 0u);
    EXPECT_EQ(missing.binding.library->loadState, slib::LoadFailed);
    EXPECT_EQ(SCR_AIDll_CallInstance(&missing.binding, CallStarts, 0), -2);

    FakeComponent noClass;
    Bind(noClass, "Sample", "NoSuchClass");
    // Here the library did load, so the component is attached without an instance and has to be
    // unbound to give up its use.
    EXPECT_EQ(noClass.binding.attached, 1u);
    EXPECT_EQ(noClass.binding.instance, nullptr);
    SCR_AIDll_Unbind(&noClass.binding);
}

// A library that loads but has no boot entry is refused with a log line
// naming it and the entry, and is not kept open.
TEST_F(NativeLibraryTest, ALibraryWithoutTheBootEntryIsRefusedAndClosed) {
    CFG_SetValue("AI_LibrariesList", "NoBoot");
    char path[260];
    ASSERT_TRUE(SCR_AIDll_MakePath("NoBoot", path, sizeof path));
    FakeComponent c;
    testing::internal::CaptureStderr();
    Bind(c, "NoBoot");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(c.binding.library, nullptr);
    EXPECT_EQ(c.binding.library->loadState, slib::LoadedNoBoot);
    EXPECT_EQ(c.binding.attached, 0u);
    EXPECT_EQ(c.binding.instance, nullptr);
    EXPECT_NE(log.find(std::string(path) + " has no boot entry " QEL_NATIVE_BOOT_ENTRY), std::string::npos) << log;
    // With RTLD_NOLOAD dlopen returns a handle just for a library already present in the process,
    // so null proves that the refused one was closed.
    EXPECT_EQ(dlopen(path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    // A second component is refused by the record, without loading again.
    FakeComponent d;
    testing::internal::CaptureStderr();
    Bind(d, "NoBoot");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d.binding.attached, 0u);
}

TEST_F(NativeLibraryTest, TheMessageHandlerGoesOnlyWithTheLastAttachedLibrary) {
    FakeComponent a, b;
    Bind(a);
    ASSERT_NE(SCR_AIDll_MessageHandler(), nullptr);
    // The sample's handler answers 7 and remembers the message, which CallLastMessage reads back.
    // The same 7 from SCR_DispatchMessage below shows that the router passes the handler's result
    // on.
    EXPECT_EQ(SCR_AIDll_MessageHandler()(nullptr, 1000000001, 0, 0, 0, nullptr), 7);
    EXPECT_EQ(SCR_AIDll_CallInstance(&a.binding, CallLastMessage, 0), 1000000001);
    // Messages above 1,000,000,000 reach it through the router.
    struct Receiver : GameMessageReceiver {
        void Connect(SCR_Subscription* s) override { s->connection = 1; }
        void Disconnect(SCR_Subscription*) override {}
        void Post(const SCR_MessageEvent&) override {}
    } receiver;
    SCR_MessageRouter* router = SCR_CreateMessageRouter(&receiver);
    SCR_Subscribe(router, &a);
    EXPECT_EQ(SCR_DispatchMessage(router, 1, 1000000005, 0, 0, 0, nullptr), 7);
    EXPECT_EQ(SCR_AIDll_CallInstance(&a.binding, CallLastMessage, 0), 1000000005);
    Bind(b);
    SCR_AIDll_Unbind(&a.binding);
    EXPECT_NE(SCR_AIDll_MessageHandler(), nullptr);
    SCR_AIDll_Unbind(&b.binding);
    EXPECT_EQ(SCR_AIDll_MessageHandler(), nullptr);
    // The subscription is still there, but the same message now gives 0, so the router does not
    // hold on to a handler of the library that went.
    EXPECT_EQ(SCR_DispatchMessage(router, 1, 1000000005, 0, 0, 0, nullptr), 0);
    SCR_DestroyMessageRouter();
}

// ---- the engine-callback table ----

void* FixedAllocate(uint32_t size) { return ::operator new(size); }
void FixedFree(void* p) { ::operator delete(p); }
// The two results differ, so a call through the table tells which function sits in a slot.
int32_t MappedNative() { return 42; }
int32_t ReplacingNative() { return 43; }

QelEngineCallback NativeByName(const char* name) {
    const std::string n = name;
    if (n == "MTH_IntMin") return reinterpret_cast<QelEngineCallback>(&MappedNative);
    if (n == "MTH_IntMax") return reinterpret_cast<QelEngineCallback>(&ReplacingNative);
    return nullptr;
}

// The table of the mapping text over the test's fixed entries, or over
// none.
void Build(ai::Engine& engine, const char* mapping, bool withFixed = true) {
    ai::Mapping m;
    ai::ParseMappingText(mapping, m);
    // Entries other than the two set below stay null. The engine puts its logging stub in such
    // slots, so they can be called without a null check.
    QelEngineCallback fixed[QEL_CB_FIXED_COUNT] = {};
    fixed[QEL_CB_ALLOCATE] = reinterpret_cast<QelEngineCallback>(&FixedAllocate);
    fixed[QEL_CB_FREE] = reinterpret_cast<QelEngineCallback>(&FixedFree);
    engine.Build(m, withFixed ? fixed : nullptr, &NativeByName);
}

TEST(EngineCallbackTable, MappingLinesAreReadAsIndexAndName) {
    // The largest index is -1 when no line was accepted. Blank lines and lines that start with an
    // apostrophe are neither entries nor refusals. 4294967296 is 2 to the power of 32 and would
    // wrap to index 0 in 32 bits, so it has to be refused, not cut down.
    struct Case {
        const char* text;
        int32_t largest;
        size_t entries;
        uint32_t refused;
    } cases[] = {
        {"30 MTH_IntMin\n", 30, 1, 0},
        {"' a comment\n\n   \n30 MTH_IntMin\r\n", 30, 1, 0},
        {"'30 MTH_IntMin\n", -1, 0, 0},
        {"\t7\tMTH_IntMax extra words\n", 7, 1, 0},
        {"-1 MTH_IntMin\n", -1, 0, 1},
        {"99999999 MTH_IntMin\n", -1, 0, 1},
        {"4294967296 MTH_IntMin\n", -1, 0, 1},
        {"12abc MTH_IntMin\n", -1, 0, 1},
        {"12\n", -1, 0, 1},
        {"3 MTH_IntMin\n40 MTH_IntMax", 40, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ai::Mapping m;
        ai::ParseMappingText(c.text, m);
        EXPECT_EQ(m.largestIndex, c.largest);
        EXPECT_EQ(m.entries.size(), c.entries);
        EXPECT_EQ(m.refusedLines, c.refused);
    }
}

TEST(EngineCallbackTable, FixedEntriesThenMappedNativesAndUnfilledSlotsLog) {
    ai::Engine engine;
    Build(engine, "30 MTH_IntMin\n1 MTH_IntMax\n28 NoSuchFunction\n");
    // The table has one slot more than the largest index: 30 gives 31.
    ASSERT_EQ(engine.TableSize(), 31u);
    EXPECT_EQ(engine.LargestIndex(), 30);
    const QelEngineCallback* t = engine.Table();
    EXPECT_EQ(t[QEL_CB_ALLOCATE], reinterpret_cast<QelEngineCallback>(&FixedAllocate));
    // A mapped index within the fixed range replaces that entry.
    EXPECT_EQ(t[QEL_CB_FREE], reinterpret_cast<QelEngineCallback>(&ReplacingNative));
    // The table holds one common pointer type, so the slot is cast back to the function's own
    // signature before the call.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(t[30])(), 42);
    // Slots 2, 3, 25..29 and the unknown name hold the logging stub.
    const uint32_t before = ai::UnmappedCallCount();
    for (int slot : {2, 3, 25, 28, 29}) t[slot]();
    // The counter runs on across tests, so the five calls are measured against the value taken
    // before them.
    EXPECT_EQ(ai::UnmappedCallCount(), before + 5);
}

TEST(EngineCallbackTable, EveryIndexPastTheFixedEntriesIsTheMappingsToGive) {
    ai::Engine engine;
    Build(engine, "25 MTH_IntMin\n");
    ASSERT_EQ(engine.TableSize(), 26u);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(engine.Table()[25])(), 42);
}

TEST(EngineCallbackTable, ASmallMappingStillHasTheFixedEntries) {
    ai::Engine engine;
    Build(engine, "3 MTH_IntMin\n", false);
    // Index 3 alone would need 4 slots. The fixed entries set the least size of the table, while
    // LargestIndex still tells the mapping's own.
    EXPECT_EQ(engine.TableSize(), uint32_t(QEL_CB_FIXED_COUNT));
    EXPECT_EQ(engine.LargestIndex(), 3);
}

TEST_F(NativeLibraryTest, TheLibraryReceivesTheCallbackTableAtBoot) {
    ai::Engine engine;
    Build(engine, "30 MTH_IntMin\n");
    // The table has to be set before Bind, since the library receives it when it boots during that
    // call.
    slib::SetBootCallbacks(engine.Table(), engine.TableSize());
    FakeComponent c;
    Bind(c);
    // The sample allocates its instances through entry 0 when it has a table.
    EXPECT_EQ(SCR_AIDll_CallInstance(&c.binding, CallEngineHeap, 0), 1);
    // The order matters: the instance goes while the table is still set, and the table is
    // withdrawn before the local engine that owns it is destroyed.
    SCR_AIDll_Unbind(&c.binding);
    slib::SetBootCallbacks(nullptr, 0);
}

}  // namespace

// ---- a script component whose model names the sample library ----

#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

class NativeScriptTest : public ScriptTest {
protected:
    void AddNative(const Code& code) {
        ModelFile m;
        m.libraryName = "Sample";
        m.className = "SampleBrain";
        AddProgram(1, code, Ints(8), Ints(16), {}, m);
    }
    void TearDown() override {
        // The script components go first, as they may still hold bindings to the library records
        // that ResetAll clears.
        ScriptTest::TearDown();
        SCR_AIDll_ResetAll();
        CFG_RemoveValue("AI_LibrariesList");
    }
};

TEST_F(NativeScriptTest, AModelsNativeLibraryServesItsComponentFromScriptCode) {
    CFG_SetValue("AI_LibrariesList", "Sample");
    // The library writes v0 through the model singleton; v1 = its
    // frame-update count; v2 = its start count.
    AddNative(Then(Then(Code().Int(CallWriteVariable).Int(55).Op(7199), Assign(1, Code().Int(CallUpdates).Int(0).Op(7199))),
                   Assign(2, Code().Int(CallStarts).Int(0).Op(7199))));
    Open();
    SCR_Component* s = Run(1, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->binding, nullptr);
    EXPECT_EQ(s->binding->attached, 1u);
    // The script assigns nothing to v0 itself, so 55 can have come there just through the
    // library's write.
    EXPECT_EQ(IntVar(s, 0), 55);
    EXPECT_EQ(IntVar(s, 1), 2);
    // Every reinit starts the one instance again.
    const int32_t starts = IntVar(s, 2);
    // The number of starts depends on how the run brought the component up, so it is taken as a
    // base and the step of one is checked.
    EXPECT_GE(starts, 1);
    QelNativeInstance* instance = s->binding->instance;
    s->Reinit();
    EXPECT_EQ(s->binding->instance, instance);
    EXPECT_EQ(SCR_AIDll_CallInstance(s->binding, CallStarts, 0), starts + 1);
    EXPECT_EQ(SCR_AIDll_CallInstance(s->binding, CallAlive, 0), 1);
}

TEST_F(NativeScriptTest, ALibraryTheConfigurationDoesNotListIsNotLoaded) {
    CFG_SetValue("AI_LibrariesList", "Other");
    AddNative(Assign(0, Code().Int(CallStarts).Int(0).Op(7199)));
    Open();
    SCR_Component* s = Run(1);
    // The script runs on and gets the same -2 as a direct call without an instance. Unlike a
    // listed library whose file is absent, an unlisted one gets no record at all.
    EXPECT_EQ(IntVar(s, 0), -2);
    EXPECT_TRUE(SCR_AIDll_GetLibraryList()->records.empty());
}

}  // namespace
}  // namespace scrtest
