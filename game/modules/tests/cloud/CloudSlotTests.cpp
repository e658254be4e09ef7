// The cloud savegame slots over the real pipe: the client library against
// the launcher's own pipe servers and savegame store; and the slot names.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hv/kestoclient/KestoClient.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "modules/cloud/CloudSaveSlots.h"
#include "modules/io/FileService.h"
#include "temp_folder.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
namespace lc = launcher::controllers;

TEST(SlotNameTest, KindsAndNamePartsParseAsTheNamesWereBuilt)
{
    struct Case {
        std::u16string slot;
        int32_t kind;
        std::u16string part;
    } cases[] = {
        {u"CONFIG", kSlotNone, u""},
        {u"CONFIG_", kSlotConfig, u""},
        {u"CFGUSER_me", kSlotCfgUser, u"me"},
        {u"WORLD_Isle_LEVEL_3", kSlotWorld, u"Isle"},
        {u"WORLD_Isle", kSlotWorld, u"Isle"},
        {u"OPTIONS_MAC_x", kSlotOptionsMac, u"x"},
        {u"OPTIONS_PC_y", kSlotOptionsPc, u"y"},
        {u"PROFILE_Anna", kSlotProfile, u"Anna"},
        {u"profile_Anna", kSlotNone, u""},
    };
    for (const Case& c : cases) {
        int32_t kind = -1;
        std::u16string part;
        EXPECT_EQ(ParseSlotName(c.slot, kind, part), c.kind != kSlotNone);
        EXPECT_EQ(kind, c.kind);
        if (c.kind != kSlotNone) {
            EXPECT_EQ(part, c.part);
        }
    }
    EXPECT_EQ(MakeSlotName(u"x", 9).substr(0, 6), u"ERROR_");
    EXPECT_EQ(MakeSlotName(u"Anna", kSlotProfile), u"PROFILE_Anna");
    EXPECT_EQ(MakeWorldSlotName(u"Isle", "3"), u"WORLD_Isle_LEVEL_3");
    EXPECT_EQ(MakeWorldSlotName(u"Isle", "\xE9").back(), char16_t(0xFFE9));
}

class CloudSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        const std::string suffix = std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        lc::Configuration::Product product;
        product.productId = CloudSaveSlots::kProductId;
        configuration->SetProduct(product);
        session->LogIn("token", 1001);
        lc::Session::UserInfo user;
        user.userName = "player1";
        session->SetUserInfo(user);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store->UserFolder().IsEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(kestoGame->Open(String("cs_kesto_" + suffix)));
        ASSERT_TRUE(tarvoGame->Open(String("cs_tarvo_" + suffix)));
        ASSERT_TRUE(lc::GameCookie::Generate(cookie));
        kestoGame->SetCookie(cookie);
        tarvoGame->SetCookie(cookie);
        ASSERT_TRUE(client.Connect("cs_kesto_" + suffix, "cs_tarvo_" + suffix, cookie.ToHex(),
                                   CloudSaveSlots::kProductId, 5000));
    }
    void TearDown() override
    {
        kestoGame->Close();
        tarvoGame->Close();
    }

    // Puts a slot into the store as another game would have.
    void Keep(uint32_t id, const char* name, const std::string& bytes)
    {
        ASSERT_EQ(store->OpenSavegame(CloudSaveSlots::kProductId, id, true), lc::SavegameStore::kDone);
        if (!bytes.empty()) {
            ASSERT_TRUE(store->Write(CloudSaveSlots::kProductId, id, bytes));
        }
        ASSERT_TRUE(store->CloseWriter(CloudSaveSlots::kProductId, id, String(name), true));
    }
    std::vector<lc::SavegameStore::SavegameListEntry> Listed()
    {
        std::vector<lc::SavegameStore::SavegameListEntry> entries;
        store->ListSavegames(CloudSaveSlots::kProductId, entries);
        return entries;
    }
    // The writer's close reaches the store after the call returned: the
    // store is asked until it shows the slot (bounded).
    uint32_t IdOf(const char* name, uint32_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            for (const auto& e : Listed())
                if (e.name == String(name) && e.size == size)
                    return e.savegameId;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    hv::common::testing::TempFolder folder;
    SharedPtr<lc::Session> session{new lc::Session()};
    SharedPtr<lc::Configuration> configuration{new lc::Configuration()};
    SharedPtr<lc::InstalledFiles> installed{new lc::InstalledFiles(configuration)};
    SharedPtr<lc::LocalSavegameStore> store{
        new lc::LocalSavegameStore(session, installed, String(folder.Path()) + "savegame_storage/")};
    SharedPtr<lc::KestoGameFacade> kestoGame{new lc::KestoGameFacade(session, configuration, store)};
    SharedPtr<lc::TarvoGameFacade> tarvoGame{new lc::TarvoGameFacade(session, configuration)};
    lc::GameCookie cookie;
    hv::kestoclient::KestoClient client;
    CloudSaveSlots slots{&client, true};
};

TEST_F(CloudSlotTest, WorldSlotsWriteReadAndRemoveThroughTheStore)
{
    EXPECT_FALSE(slots.WorldSlotExists(u"Demo", "demo1"));
    std::string bytes(1500000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(slots.WriteWorldSlot(u"Demo", "demo1", bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_TRUE(slots.WorldSlotExists(u"Demo", "demo1"));
    uint32_t size = 0;
    ASSERT_TRUE(slots.GetWorldSlotSize(u"Demo", "demo1", &size));
    EXPECT_EQ(size, bytes.size());

    std::string back(bytes.size(), 'q');
    EXPECT_FALSE(slots.ReadWorldSlot(u"Demo", "demo1", back.data(), size + 1)) << "one byte off the listed size";
    EXPECT_EQ(back[0], 'q');
    ASSERT_TRUE(slots.ReadWorldSlot(u"Demo", "demo1", back.data(), size));
    EXPECT_TRUE(back == bytes);

    // Overwriting keeps the slot's id and replaces its bytes.
    const uint32_t id = IdOf("WORLD_Demo_LEVEL_demo1", static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(slots.WriteWorldSlot(u"Demo", "demo1", "ab", 2));
    EXPECT_EQ(IdOf("WORLD_Demo_LEVEL_demo1", 2), id);
    ASSERT_TRUE(slots.GetWorldSlotSize(u"Demo", "demo1", &size));
    EXPECT_EQ(size, 2u);

    EXPECT_TRUE(slots.RemoveWorldSlot(u"Demo", "demo1"));
    EXPECT_FALSE(slots.WorldSlotExists(u"Demo", "demo1"));
    EXPECT_FALSE(slots.RemoveWorldSlot(u"Demo", "demo1"));
}

TEST_F(CloudSlotTest, EmptySlotsAndFreeIds)
{
    Keep(1, "PROFILE_a", "x");
    Keep(2, "PROFILE_b", "y");
    Keep(4, "PROFILE_c", "z");
    // Writing 0 bytes makes the slot, under the first id nobody uses.
    ASSERT_TRUE(slots.WriteSlot(u"Anna", kSlotProfile, nullptr, 0));
    EXPECT_EQ(IdOf("PROFILE_Anna", 0), 3u);
    uint32_t size = 99;
    ASSERT_TRUE(slots.GetSlotSize(u"Anna", kSlotProfile, &size));
    EXPECT_EQ(size, 0u);
    char nothing = 'n';
    EXPECT_TRUE(slots.ReadSlot(u"Anna", kSlotProfile, &nothing, 0));
    EXPECT_FALSE(slots.GetSlotSize(u"Nobody", kSlotProfile, &size));
}

TEST_F(CloudSlotTest, RemovingByNameTakesEveryKindAndOnlyThatName)
{
    Keep(1, "PROFILE_Anna", "1");
    Keep(2, "CONFIG_Anna", "2");
    Keep(3, "WORLD_Anna_LEVEL_2", "3");
    Keep(5, "PROFILE_Annabel", "4");
    Keep(6, "Anna", "5");
    EXPECT_TRUE(slots.RemoveSlotsNamed(u"Anna"));
    std::vector<std::string> left;
    for (const auto& e : Listed())
        left.push_back(e.name.ToStdString());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Anna", "PROFILE_Annabel"}));
}

TEST_F(CloudSlotTest, TheFileServiceUploadsWholeGamesAndSaysWhenTheUploadFailed)
{
    TolmIO::FileServiceFolders folders;
    folders.documentsRoot = folder.Path() + "docs/";
    folders.dataFolder = folder.Path() + "TOLM/";
    TolmIO::TolmIOUtilsImplementation files(folders, &slots);
    files.SetCloudName(u"Demo");
    ASSERT_EQ(files.SaveGame("demo1", 1, 1, 0), TolmIO::kOk);
    EXPECT_TRUE(slots.WorldSlotExists(u"Demo", "demo1"));
    EXPECT_TRUE(files.CloudLevelExists("demo1"));
    ASSERT_EQ(files.LoadGame("demo1", 1, 0, 1, 0, 1), TolmIO::kOk) << "the world comes back from the slot";

    // The launcher now refuses the game's product: the upload fails, the
    // local copy is still written.
    const std::string local = folders.documentsRoot + "TolmSave/ingame/demo2.sav";
    lc::Configuration::Product other;
    other.productId = 31;
    configuration->SetProduct(other);
    EXPECT_EQ(files.SaveGame("demo2", 1, 1, 0), TolmIO::kCannotGrow);
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(files.LoadGame("demo2", 1, 0, 1, 0, 1), TolmIO::kReadPastEnd);
}

TEST_F(CloudSlotTest, NoUsableClientSendsNothing)
{
    CloudSaveSlots none(nullptr, false);
    CloudSaveSlots unusable(&client, false);
    for (CloudSaveSlots* s : {&none, &unusable}) {
        EXPECT_FALSE(s->WriteWorldSlot(u"Demo", "1", "x", 1));
        EXPECT_FALSE(s->WorldSlotExists(u"Demo", "1"));
        EXPECT_FALSE(s->RemoveSlotsNamed(u"Demo"));
    }
    EXPECT_TRUE(Listed().empty());
    // A pipe that went away answers false at once, not after the wait.
    kestoGame->Close();
    slots.SetWaitMs(60000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(slots.WriteWorldSlot(u"Demo", "1", "x", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
