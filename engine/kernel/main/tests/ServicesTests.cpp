/*
 * Checks that the kernel's start-up services are published and withdrawn, and that configuration
 * values reach the parts they control. The fixture gives its tests the big-file service and the
 * loader; some then open a small data folder built in a temporary directory, and some set up a
 * kernel so that a setting can reach the loader, the renderer or the texture registry. They unwind
 * in reverse: kernel, data folder, services. Configuration values are global, so tests that set
 * one take it out again.
 */
#include <gtest/gtest.h>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Config.h"
#include "core/com/ClassManager.h"
#include "kernel/Startup.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

class ResourceServices : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // services; TearDown still runs.
    void SetUp() override { ASSERT_TRUE(ENG_CreateResourceServices()); }
    void TearDown() override { ENG_DestroyResourceServices(); }
};

TEST_F(ResourceServices, BothServicesArePublishedWithTheOpenFileTable) {
    com::ClassManager& classes = com::ClassManager::Get();
    auto* bigFile = dynamic_cast<big::ImplementationKyvFS*>(classes.FindService("big::Interface"));
    ASSERT_NE(bigFile, nullptr);
    EXPECT_EQ(big::GetInterface(), bigFile);
    // The open-file table is no object of its own: it is the file service seen through another
    // class.
    EXPECT_EQ(big::GetOpenFileTable(), static_cast<big::OpenFileTable*>(bigFile));
    EXPECT_EQ(classes.FindClass("big::ImplementationKyvFS")->instance, bigFile);

    auto* loader = dynamic_cast<loa::Implementation*>(classes.FindService("loa::Interface"));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loa::GetInterface(), loader);
    com::ClassRecord* preload = classes.FindClass("loa::ImplementationPreload");
    // Passes whether the preloading class is unregistered or registered without an instance.
    EXPECT_TRUE(preload == nullptr || preload->instance == nullptr) << "start-up creates only the plain loader";
}

// SetUp has made the first creation, so the call here is the second: it must report success and
// keep the object, or pointers already handed out would go stale.
TEST_F(ResourceServices, CreatingTwiceKeepsTheFirstServices) {
    big::Interface* first = big::GetInterface();
    ASSERT_TRUE(ENG_CreateResourceServices());
    EXPECT_EQ(big::GetInterface(), first);
}

// Runs without the fixture, so that the destroy under test is the only one. The class record must
// outlive the object: only its instance pointer goes back to null.
TEST(ResourceServicesShutdown, DestroyingUnpublishesAndClearsTheInstanceFields) {
    ASSERT_TRUE(ENG_CreateResourceServices());
    ENG_DestroyResourceServices();
    EXPECT_EQ(big::GetInterface(), nullptr);
    EXPECT_EQ(loa::GetInterface(), nullptr);
    EXPECT_EQ(big::GetOpenFileTable(), nullptr);
    com::ClassRecord* record = com::ClassManager::Get().FindClass("big::ImplementationKyvFS");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->instance, nullptr);
}

TEST_F(ResourceServices, DataFolderOpensByAbsolutePathAndFailsForAMissingOne) {
    qeltest::TempDir dir;
    qeltest::ContainerBuilder common;
    common.AddText(0x10, "a.txt", "x");
    qeltest::DataFolderBuilder data(dir / "Data");
    data.DataInf("Services").Container(qeltest::kKindGeneric, 0, common);
    ASSERT_TRUE(data.Ok());
    EXPECT_FALSE(ENG_OpenDataFolder(dir / "Missing"));
    // Starts again with fresh services, so that the second open owes nothing to the failed one.
    ENG_DestroyResourceServices();
    ASSERT_TRUE(ENG_CreateResourceServices());
    EXPECT_TRUE(ENG_OpenDataFolder(dir / "Data"));
    EXPECT_TRUE(big::GetInterface()->Exists(0x10));
    ENG_CloseDataFolder();
}

TEST_F(ResourceServices, TheSwapKeyOfTheConfigurationSelectsTheLoadersSwapTable) {
    constexpr uint32_t kSwap = 0x00010003, kFrom = 0x00010001, kTo = 0x00010004;
    qeltest::TempDir dir;
    qeltest::ContainerBuilder common;
    common.Add(kSwap, "demo.swapref", qeltest::SwapRefResource({{kFrom, kTo}}));
    qeltest::DataFolderBuilder data(dir / "Data");
    data.DataInf("Swap").Container(qeltest::kKindGeneric, 0, common);
    ASSERT_TRUE(data.Ok());
    ASSERT_TRUE(ENG_OpenDataFolder(dir / "Data"));
    ASSERT_TRUE(ENG_SetupKernel());

    CFG_RemoveValue("BIG_SwapKey");
    ENG_ApplyConfigVariables();
    EXPECT_EQ(LOA_MapSwapKey(kFrom), kFrom) << "no BIG_SwapKey: no swap table";

    // The value is the hexadecimal text of a resource key. Applying it selects resource
    // 0x00010003, whose one pair turns 0x00010001 into 0x00010004.
    CFG_SetValue("BIG_SwapKey", "0x00010003");
    ENG_ApplyConfigVariables();
    EXPECT_EQ(LOA_MapSwapKey(kFrom), kTo);
    CFG_RemoveValue("BIG_SwapKey");

    ENG_DestroyKernel();
    ENG_CloseDataFolder();
}

TEST_F(ResourceServices, TheScreenRatioVariableSetsTheRenderersRatioKind) {
    // The starting kind 3 differs from each value set, so a row passes only if its variable was
    // applied or, in the absent row, the kind was left alone.
    const struct {
        const char* value;  // null: the variable is absent, the kind stays
        uint32_t kind;
    } cases[] = {{nullptr, 3}, {"1", 1}, {"0", 0}, {"7", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        ASSERT_TRUE(ENG_SetupKernel());
        ASSERT_NE(Z3D_GetRenderer(), nullptr);
        Z3D_GetRenderer()->screenFit.ratioKind = 3;  // what an absent variable keeps
        if (c.value)
            CFG_SetValue("Z3D_ScreenRatio", c.value);
        else
            CFG_RemoveValue("Z3D_ScreenRatio");
        ENG_ApplyConfigVariables();
        EXPECT_EQ(Z3D_GetRenderer()->screenFit.ratioKind, c.kind);
        CFG_RemoveValue("Z3D_ScreenRatio");
        ENG_DestroyKernel();
    }
}

TEST_F(ResourceServices, TheTextureMemoryVariableSetsTheBudgetInKibibytes) {
    // Without the variable the budget is 0x40000 KiB, 262144 x 1024 = 268435456 bytes. The last
    // row, 4194304 KiB, is exactly 2^32 bytes: a product taken in 32 bits would wrap to 0.
    const struct {
        const char* value;  // null: the variable is absent
        uint64_t bytes;
    } cases[] = {{nullptr, 0x40000ull * 1024}, {"1024", 1024ull * 1024}, {"4194304", 4194304ull * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        ASSERT_TRUE(ENG_SetupKernel());
        ASSERT_NE(g_Z3D_TextureRegistry, nullptr);
        if (c.value)
            CFG_SetValue("Z3D_TextureMemorySize", c.value);
        else
            CFG_RemoveValue("Z3D_TextureMemorySize");
        ENG_ApplyConfigVariables();
        EXPECT_EQ(g_Z3D_TextureRegistry->memoryBudget, c.bytes);
        CFG_RemoveValue("Z3D_TextureMemorySize");
        ENG_DestroyKernel();
    }
}

constexpr uint32_t kConfigText = 0x00F00001;

// A later assignment replaces an earlier one. With PC defined, as it is by default, the swap key
// becomes 0x00010003; the block for target Tools then makes it 0x00010005, and with NOSWAP defined
// the last block makes it a text that is no number. The undef there comes after the ifdef PC
// block, so it cannot take that block's line back.
constexpr const char* kStartupText =
    "// start-up configuration\n"
    "CFG_Target = Game\n"
    "Sounds = <$currpath$>Sound\n"
    "ifdef PC\n"
    "BIG_SwapKey = 0x00010003\n"
    "endif\n"
    "begintarget Tools\n"
    "BIG_SwapKey = 0x00010005\n"
    "endtarget\n"
    "ifdef NOSWAP\n"
    "undef PC\n"
    "BIG_SwapKey = none\n"
    "endif\n";

TEST_F(ResourceServices, TheConfigurationTextThatTheContainerNamesIsReadWithTheCommandLinesTargetAndSymbols) {
    constexpr uint32_t kSwapA = 0x00010003, kSwapB = 0x00010005, kFrom = 0x00010001, kToA = 0x00010004,
                       kToB = 0x00010006;
    qeltest::TempDir dir;
    qeltest::ContainerBuilder common;
    common.AddText(kConfigText, "startup.cfg", kStartupText)
        .Add(kSwapA, "a.swapref", qeltest::SwapRefResource({{kFrom, kToA}}))
        .Add(kSwapB, "b.swapref", qeltest::SwapRefResource({{kFrom, kToB}}))
        .ConfigKey(kConfigText);
    qeltest::DataFolderBuilder data(dir / "Data");
    data.DataInf("Config").Container(qeltest::kKindGeneric, 0, common);
    ASSERT_TRUE(data.Ok());
    ASSERT_TRUE(ENG_OpenDataFolder(dir / "Data"));
    char folder[260] = {};
    big::GetInterface()->GetDirectory(folder, sizeof folder);

    // The command line wins over the text: "tools" replaces Game, keeps its own spelling and still
    // matches the block named Tools. An option's value may be the next argument or follow an
    // equals sign.
    const struct {
        std::vector<const char*> args;
        uint32_t swapKey;
        // Tells an absent variable (0) from one that is present but reads as 0: "none" gives key 0
        // with found 1.
        int swapKeyFound;
        const char* target;
        uint32_t mapped;
    } cases[] = {
        {{}, kSwapA, 1, "Game", kToA},
        {{"-cfg-target", "tools"}, kSwapB, 1, "tools", kToB},
        {{"-cfg-define", "NOSWAP"}, 0, 1, "Game", kFrom},
        {{"-cfg-undef", "PC"}, 0, 0, "Game", kFrom},
        {{"-cfg-undef", "PC", "-cfg-target=Tools"}, kSwapB, 1, "Tools", kToB},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"QelStandalone", "Data"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(argv));
        CFG_ClearValues();
        // A new kernel each time: its loader starts with an empty swap table.
        ASSERT_TRUE(ENG_SetupKernel());
        EXPECT_TRUE(ENG_ApplyTargetConfiguration(ENG_ParseCommandLine(int(argv.size()), argv.data())));
        int found = -1;
        EXPECT_EQ(CFG_GetHex("BIG_SwapKey", &found), c.swapKey);
        EXPECT_EQ(found, c.swapKeyFound);
        std::string value;
        EXPECT_TRUE(CFG_GetValue("CFG_Target", value));
        EXPECT_EQ(value, c.target);
        EXPECT_TRUE(CFG_GetValue("Sounds", value));
        // The path variable stands for the open folder's directory just as GetDirectory gives it,
        // with nothing put in between.
        EXPECT_EQ(value, std::string(folder) + "Sound");
        ENG_ApplyConfigVariables();
        EXPECT_EQ(LOA_MapSwapKey(kFrom), c.mapped);
        ENG_DestroyKernel();
    }
    CFG_ClearValues();
    ENG_CloseDataFolder();
}

TEST_F(ResourceServices, WithoutAConfigurationKeyNothingIsReadAndAMissingTextIsReported) {
    qeltest::TempDir dir;
    // Key 0 means that the container names no configuration, which counts as success; 0x00F00099
    // names a text it does not hold, which is a failure.
    const struct {
        const char* folder;
        uint32_t configKey;
        bool answer;
    } cases[] = {{"NoConfig", 0, true}, {"Missing", 0x00F00099, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        qeltest::ContainerBuilder common;
        // The text is in the container both times, so an undefined BIG_SwapKey shows that it is
        // read only through the configuration key.
        common.AddText(kConfigText, "startup.cfg", kStartupText).ConfigKey(c.configKey);
        qeltest::DataFolderBuilder data(dir / c.folder);
        data.DataInf(c.folder).Container(qeltest::kKindGeneric, 0, common);
        ASSERT_TRUE(data.Ok());
        ASSERT_TRUE(ENG_OpenDataFolder(dir / c.folder));
        CFG_ClearValues();
        // Set before the call to show that neither outcome clears earlier values.
        CFG_SetValue("Earlier", "kept");
        const char* argv[] = {"QelStandalone", c.folder};
        EXPECT_EQ(ENG_ApplyTargetConfiguration(ENG_ParseCommandLine(2, argv)), c.answer);
        EXPECT_TRUE(CFG_IsDefined("Earlier"));
        EXPECT_FALSE(CFG_IsDefined("BIG_SwapKey"));
        ENG_CloseDataFolder();
    }
    CFG_ClearValues();
}

TEST(ProjectId, TheConfigurationNamesTheProject) {
    // Only the exact names count: lower case and a bare number give 0. The argument 7 is no
    // fallback, as the unset row gives 0 too.
    const struct {
        const char* value;  // null: not set
        int32_t id;
    } cases[] = {{"TOLM", 1}, {"MERRITS", 3}, {"CALVEN", 7}, {"tolm", 0}, {"1", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        CFG_RemoveValue("ProjectID");
        if (c.value) CFG_SetValue("ProjectID", c.value);
        EXPECT_EQ(ENG_ProjectIdFromConfig(7), c.id) << (c.value ? c.value : "(none)");
    }
    CFG_RemoveValue("ProjectID");
}

}  // namespace
