// The launcher's own savegame store, on a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "temp_folder.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;

class SavegameStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        SignIn("Player1");
    }

    void SignIn(const char* name)
    {
        session->LogIn("token", 1001);
        Session::UserInfo user;
        user.userName = name;
        session->SetUserInfo(user);
    }

    // Writes a whole savegame as the game does it.
    void Save(uint32_t id, const std::vector<std::string>& chunks, const char* name, bool persist = true)
    {
        ASSERT_EQ(store.OpenSavegame(17, id, true), SavegameStore::kDone);
        for (const std::string& chunk : chunks)
            ASSERT_TRUE(store.Write(17, id, chunk));
        store.CloseWriter(17, id, String(name), persist);
    }

    std::vector<SavegameStore::SavegameListEntry> List()
    {
        std::vector<SavegameStore::SavegameListEntry> entries;
        EXPECT_TRUE(store.ListSavegames(17, entries));
        return entries;
    }

    hv::common::testing::TempFolder folder;
    SharedPtr<Session> session{new Session()};
    LocalSavegameStore store{session, String(folder.Path()) + "savegames/"};
};

TEST_F(SavegameStoreTest, KeptSavegameIsListedAndReadBackWithinItsSize)
{
    EXPECT_TRUE(List().empty());
    Save(3, {"harbour ", "at dawn"}, "Harbour");
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].savegameId, 3u);
    EXPECT_EQ(entries[0].size, 15u);
    EXPECT_EQ(entries[0].name, String("Harbour"));

    ASSERT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kDone);
    int mode = -1;
    ASSERT_TRUE(store.IsOpen(17, 3, mode));
    EXPECT_EQ(mode, 0);
    const struct {
        uint32_t offset, size;
        bool ok;
        const char* data;
    } reads[] = {
        {0, 7, true, "harbour"},
        {8, 4000000000u, true, "at dawn"},
        {15, 10, true, ""},
        {16, 1, false, ""},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        std::string data;
        EXPECT_EQ(store.Read(17, 3, r.offset, r.size, data), r.ok);
        if (r.ok) {
            EXPECT_EQ(data, r.data);
        }
    }
    store.CloseReader(17, 3);
    EXPECT_FALSE(store.IsOpen(17, 3, mode));
}

TEST_F(SavegameStoreTest, UnkeptWriteLeavesTheEarlierSavegameAndNoPartialFile)
{
    Save(3, {"first"}, "One");
    Save(3, {"second version"}, "Two", false);
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].name, String("One"));
    EXPECT_FALSE(std::filesystem::exists(store.ProductFolder(17).ToStdString() + "3.save.partial"));
}

TEST_F(SavegameStoreTest, OpenSlotsAreLockedAndMissingOnesNotFound)
{
    Save(3, {"x"}, "X");
    ASSERT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kDone);
    EXPECT_EQ(store.OpenSavegame(17, 3, true), SavegameStore::kLocked);
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kLocked);
    // A reader's close does not end a write, nor the other way round.
    store.CloseWriter(17, 3, String("Y"), true);
    int mode = -1;
    EXPECT_TRUE(store.IsOpen(17, 3, mode));
    store.CloseReader(17, 3);
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kDone);
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kNotFound);
    EXPECT_EQ(store.OpenSavegame(17, 4, false), SavegameStore::kNotFound);
    EXPECT_TRUE(List().empty());
}

TEST_F(SavegameStoreTest, OnlySavegameFilesAreListed)
{
    Save(5, {"abc"}, "Five");
    const std::string product = store.ProductFolder(17).ToStdString();
    for (const char* name : {"x.save", "99999999999.save", "7.save.partial", "8.save.metadata", ".save", "9.sav"})
        std::ofstream(product + name) << "noise";
    std::filesystem::create_directory(product + "12.save");
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].savegameId, 5u);
}

TEST_F(SavegameStoreTest, EachUserHasAFolderOfTheirOwnAndNobodyNone)
{
    Save(1, {"mine"}, "Mine");
    const String first = store.ProductFolder(17);
    SignIn("../../elsewhere");
    const String second = store.ProductFolder(17);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.Find(String("..")), -1);
    EXPECT_TRUE(List().empty());
    // The name's letter case does not make another user.
    SignIn("PLAYER1");
    EXPECT_EQ(store.ProductFolder(17), first);

    session->LogOut();
    std::vector<SavegameStore::SavegameListEntry> entries;
    EXPECT_FALSE(store.ListSavegames(17, entries));
    EXPECT_EQ(store.OpenSavegame(17, 1, true), SavegameStore::kFailed);
}

} // namespace
} // namespace launcher::controllers
