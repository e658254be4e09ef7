/*
 * Checks that creating the resource services publishes a file service and a loader, that
 * destroying them withdraws both, and that a data folder can then be opened through them. The
 * fixture brackets its tests with create and destroy, and the bodies look at the result through
 * the class manager and the global accessors. The later tests build a small data folder on disk
 * first, because opening one needs the services to be up already.
 */
#include <gtest/gtest.h>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Config.h"
#include "core/com/ClassManager.h"
#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

// A failed ASSERT in SetUp keeps the test body from running, so the bodies may take the services
// for granted.
class ResourceServices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ENG_CreateResourceServices()); }
    void TearDown() override { ENG_DestroyResourceServices(); }
};

TEST_F(ResourceServices, BothServicesArePublishedWithTheOpenFileTable) {
    com::ClassManager& classes = com::ClassManager::Get();
    auto* bigFile = dynamic_cast<big::ImplementationKyvFS*>(classes.FindService("big::Interface"));
    ASSERT_NE(bigFile, nullptr);
    EXPECT_EQ(big::GetInterface(), bigFile);
    // The cast matters: the table is a base of the implementation, and a base part may lie at
    // another address than the whole object.
    EXPECT_EQ(big::GetOpenFileTable(), static_cast<big::OpenFileTable*>(bigFile));
    EXPECT_EQ(classes.FindClass("big::ImplementationKyvFS")->instance, bigFile);

    auto* loader = dynamic_cast<loa::Implementation*>(classes.FindService("loa::Interface"));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loa::GetInterface(), loader);
    com::ClassRecord* preload = classes.FindClass("loa::ImplementationPreload");
    EXPECT_TRUE(preload == nullptr || preload->instance == nullptr) << "start-up creates only the plain loader";
}

TEST_F(ResourceServices, CreatingTwiceKeepsTheFirstServices) {
    big::Interface* first = big::GetInterface();
    // The second call must report success yet leave the published pointer as it was.
    ASSERT_TRUE(ENG_CreateResourceServices());
    EXPECT_EQ(big::GetInterface(), first);
}

// Uses plain TEST because it destroys the services itself and looks at what remains. The class
// record outlives them, with only its instance cleared.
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
    // The services are made anew after the failed open, so the good folder is opened by fresh
    // ones.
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

    // Removed first so that a value left in the configuration cannot decide the outcome. With no
    // swap table a key maps to itself: 0x00010001 stays 0x00010001.
    CFG_RemoveValue("BIG_SwapKey");
    ENG_ApplyConfigVariables();
    EXPECT_EQ(LOA_MapSwapKey(kFrom), kFrom) << "no BIG_SwapKey: no swap table";

    // The text is kSwap's value, the key of the stored swap resource, whose one pair turns
    // 0x00010001 into 0x00010004.
    CFG_SetValue("BIG_SwapKey", "0x00010003");
    ENG_ApplyConfigVariables();
    EXPECT_EQ(LOA_MapSwapKey(kFrom), kTo);
    CFG_RemoveValue("BIG_SwapKey");

    ENG_DestroyKernel();
    ENG_CloseDataFolder();
}

}  // namespace
