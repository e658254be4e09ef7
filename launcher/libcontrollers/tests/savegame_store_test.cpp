// The launcher's own savegame store, on a temporary folder. Files the store
// reads are built byte by byte here, as another writer would have left them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/LocalSavegameStore.h"
#include "launcher/controllers/Session.h"
#include "controllers_test_kit.h"
#include "log_capture.h"
#include "savegame_fixtures.h"
#include "temp_folder.h"

namespace launcher::controllers {
namespace {

using hv::common::SharedPtr;
using hv::common::String;
namespace fs = std::filesystem;

using namespace savegame_fixtures;

// Runs the store through a signed-in session, on product 17 unless a test says otherwise. Save
// goes through the store, while Put and Bytes go around it to the files, so reading and writing
// can each be checked against the raw format.
class SavegameStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
        configuration->trackInstalledFiles = true;
        installed->Open(String(folder / "Installed_files.txt"));
        SignIn("Player1");
    }

    void TearDown() override { hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo); }

    // The store takes the user's folder from the session's signal.
    void SignIn(const char* name)
    {
        session->LogIn("token", 1001);
        Session::UserInfo user;
        user.userName = name;
        session->SetUserInfo(user);
        // The folder reaches the store by a signal, so the test has to wait for it. On a second
        // sign-in the store may still hold the earlier user's folder; comparing with the session's
        // keeps the wait from ending on that one.
        ASSERT_TRUE(testing::WaitUntil([&] {
            return !store.UserFolder().IsEmpty() && store.UserFolder() == session->GetSavegameFolder();
        }));
    }

    // Writes a whole savegame as the game does it.
    void Save(uint32_t id, const std::vector<std::string>& chunks, const String& name, bool persist = true)
    {
        ASSERT_EQ(store.OpenSavegame(17, id, true), SavegameStore::kDone);
        for (const std::string& chunk : chunks)
            ASSERT_TRUE(store.Write(17, id, chunk));
        EXPECT_TRUE(store.CloseWriter(17, id, name, persist));
    }

    std::vector<SavegameStore::SavegameListEntry> List(uint32_t productId = 17)
    {
        std::vector<SavegameStore::SavegameListEntry> entries;
        EXPECT_TRUE(store.ListSavegames(productId, entries));
        return entries;
    }

    // Asks the store each time, so after another sign-in Put, Bytes and Has point into the new
    // user's folder as well. A test that needs the earlier folder must keep a copy of its path.
    std::string Product(uint32_t productId = 17) { return store.ProductFolder(productId).ToStdString(); }

    void Put(const std::string& name, const std::string& bytes, uint32_t productId = 17)
    {
        fs::create_directories(Product(productId));
        std::ofstream(Product(productId) + name, std::ios::binary).write(bytes.data(),
                                                                          static_cast<std::streamsize>(bytes.size()));
    }

    std::string Bytes(const std::string& name)
    {
        std::ifstream in(Product() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Has(const std::string& name) { return fs::exists(Product() + name); }

    hv::common::testing::TempFolder folder;
    SharedPtr<Session> session{new Session()};
    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<InstalledFiles> installed{new InstalledFiles(configuration)};
    // Declared last because it is built from the session and the installed files, and so it is
    // also the first to be destroyed.
    LocalSavegameStore store{session, installed, String(folder.Path()) + "savegame_storage/"};
};

TEST_F(SavegameStoreTest, KeptSavegameIsListedAndReadBackWithinItsSize)
{
    // No folder yet: nothing to list.
    std::vector<SavegameStore::SavegameListEntry> none;
    EXPECT_FALSE(store.ListSavegames(17, none));
    Save(3, {"harbour ", "at dawn"}, "Harbour");
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].savegameId, 3u);
    EXPECT_EQ(entries[0].size, 15u);
    EXPECT_EQ(entries[0].name, String("Harbour"));

    ASSERT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kDone);
    int mode = -1;
    ASSERT_TRUE(store.IsOpen(17, 3, mode));
    // Mode 0 stands for a slot open for reading.
    EXPECT_EQ(mode, 0);
    // The 15 bytes are "harbour at dawn". A read returns at most what is left: from 8 the
    // 4000000000 asked for shrink to 7 bytes, and from 14 only "n" remains. Starting at 15, the
    // end, is refused like starting beyond it.
    const struct {
        uint32_t offset, size;
        bool ok;
        const char* data;
    } reads[] = {
        {0, 7, true, "harbour"},
        {8, 4000000000u, true, "at dawn"},
        {14, 10, true, "n"},
        {15, 10, false, ""},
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

TEST_F(SavegameStoreTest, SaveFilesOfEitherHeaderFormAreReadAndOthersRefused)
{
    const std::u16string full256(256, u'A'), full512(512, u'B');
    // The accepted header lengths are 516 and 1028, and the file needs 4 bytes more: 520 and 1032
    // are the smallest whole files, and one byte less is refused. A name that fills its field is
    // cut to 255 units in the short form and 510 in the long one. An unpaired surrogate costs the
    // save its name, not its data.
    const struct {
        const char* what;
        SaveFileBytes file;
        bool readable;
        std::u16string name;
        std::string data;
    } cases[] = {
        {"short form", {516, 0, u"Autosave", "harbour at dawn"}, true, u"Autosave", "harbour at dawn"},
        {"short form, 520 bytes", {516, 0, u"Empty", ""}, true, u"Empty", ""},
        {"short form, 519 bytes", {516, 0, u"Cut", "", 519}, false, u"", ""},
        {"long form", {1028, 0, u"Long", "xyz"}, true, u"Long", "xyz"},
        {"long form, 1031 bytes", {1028, 0, u"Cut", "", 1031}, false, u"", ""},
        {"header length 520", {520, 0, u"Odd", "data"}, false, u"", ""},
        {"header length 4", {4, 0, u"", "data"}, false, u"", ""},
        {"reserved word 1", {516, 1, u"Flag", "data"}, false, u"", ""},
        {"only the length", {516, 0, u"", "", 4}, false, u"", ""},
        {"empty file", {516, 0, u"", "", 0}, false, u"", ""},
        {"unended short name", {516, 0, full256, "d"}, true, full256.substr(0, 255), "d"},
        {"unended long name", {1028, 0, full512, "d"}, true, full512.substr(0, 510), "d"},
        {"unpaired surrogate", {516, 0, u"a\xd800", "d"}, true, u"", "d"},
    };
    uint32_t id = 1;
    for (const auto& c : cases)
        Put(std::to_string(id++) + ".save", c.file.Build());
    const auto entries = List();
    id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t slot = id++;
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.savegameId == slot; });
        ASSERT_EQ(entry != entries.end(), c.readable);
        // A slot whose file is there but can't be parsed answers kFailed; kNotFound is the answer
        // for a slot without a save.
        ASSERT_EQ(store.OpenSavegame(17, slot, false), c.readable ? SavegameStore::kDone : SavegameStore::kFailed);
        if (!c.readable)
            continue;
        String name;
        name.FromUtf16(c.name.c_str());
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(entry->size, c.data.size());
        std::string data;
        // Nothing to read is no read.
        EXPECT_EQ(store.Read(17, slot, 0, 100, data), !c.data.empty());
        EXPECT_EQ(data, c.data);
        store.CloseReader(17, slot);
    }
}

TEST_F(SavegameStoreTest, WrittenSaveFileHasTheShortHeaderWithItsName)
{
    // The game's name is set at the close, after the data.
    ASSERT_EQ(store.OpenSavegame(17, 3, true), SavegameStore::kDone);
    ASSERT_TRUE(store.Write(17, 3, "harbour "));
    // The header is already on disk with an empty name, and the data follows it from byte 520, so
    // the name can be filled in at the close without moving anything.
    EXPECT_EQ(Bytes("3.save.tmp"), (SaveFileBytes{516, 0, u"", "harbour "}.Build()));
    ASSERT_TRUE(store.Write(17, 3, "at dawn"));
    EXPECT_FALSE(Has("3.save"));
    store.CloseWriter(17, 3, "Autosave", true);
    const std::string written = Bytes("3.save");
    // The first word is 516 = 0x0204, stored low byte first as 04 02 00 00; then come the zero
    // reserved word and 'A' and 'u' in two bytes each. The length 12 is passed because the text
    // holds zero bytes, at which a plain C string would stop.
    EXPECT_EQ(written.substr(0, 12), std::string("\x04\x02\0\0\0\0\0\0\x41\0\x75\0", 12));
    EXPECT_EQ(written, (SaveFileBytes{516, 0, u"Autosave", "harbour at dawn"}.Build()));
    EXPECT_FALSE(Has("3.save.tmp"));

    // At most 255 units of a name are kept, so that it stays ended.
    const std::u16string longName(300, u'n');
    String name;
    name.FromUtf16(longName.c_str());
    Save(4, {"x"}, name);
    EXPECT_EQ(Bytes("4.save"), (SaveFileBytes{516, 0, longName.substr(0, 255), "x"}.Build()));
}

TEST_F(SavegameStoreTest, UnkeptWriteLeavesTheEarlierSavegameAndNoTemporaryFile)
{
    Save(3, {"first"}, "One");
    // The second write is complete but closed with persist off, so its temporary file is dropped
    // and the slot keeps the size 5 and the name of the first.
    Save(3, {"second version"}, "Two", false);
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].name, String("One"));
    EXPECT_FALSE(Has("3.save.tmp"));
}

TEST_F(SavegameStoreTest, OpeningAWriterMarksTheSlotForUploadAndUndeletesIt)
{
    const uint64_t stamp = 0x01d9a1b2c3d4e5f6ull;
    const std::string save = SaveFileBytes{516, 0, u"Old", "old"}.Build();
    const std::string md5 = ExtendedMetadataBytes(32, kMd5);
    // Opening alone changes the metadata, before any data is written: the mark becomes 1 and a
    // readable timestamp is kept, while an 8-byte file counts as timestamp 0. The extended
    // metadata is rewritten from what could be read of it: lengths 0 and 33 leave no file, and
    // "abc" with a zero byte after it, declared as 8 long, comes back with length 3.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> before;
        uint64_t timestamp;
        std::string extended;  // the ".save.extendedmeta" bytes after, empty for none
    } cases[] = {
        {"new slot", {}, 0, ""},
        {"confirmed slot", {{".save", save}, {".save.metadata", MetadataBytes(stamp, 0)}}, stamp, ""},
        {"uploaded slot", {{".save", save}, {".save.metadata", MetadataBytes(0, 1)}, {".save.extendedmeta", md5}},
         0, md5},
        {"8-byte metadata", {{".save", save}, {".save.metadata", MetadataBytes(stamp, 0).substr(0, 8)}}, 0, ""},
        {"extended metadata of length 0",
         {{".save", save},
          {".save.metadata", MetadataBytes(stamp, 0)},
          {".save.extendedmeta", ExtendedMetadataBytes(0, "")}},
         stamp, ""},
        {"extended metadata of length 33",
         {{".save", save},
          {".save.metadata", MetadataBytes(stamp, 0)},
          {".save.extendedmeta", ExtendedMetadataBytes(33, std::string(kMd5) + "0")}},
         stamp, ""},
        {"extended metadata ended early",
         {{".save", save},
          {".save.metadata", MetadataBytes(stamp, 0)},
          {".save.extendedmeta", ExtendedMetadataBytes(8, std::string("abc\0defg", 8))}},
         stamp, ExtendedMetadataBytes(3, "abc")},
        // The deletion forms give the values of a removed slot.
        {"removed slot",
         {{".save.deleted", save},
          {".save.metadata.deleted", MetadataBytes(stamp, 0)},
          {".save.extendedmeta.deleted", md5}},
         stamp, md5},
        // A save with its metadata is live; a stale deletion form is ignored.
        {"live slot beside a deletion form",
         {{".save", save}, {".save.metadata", MetadataBytes(stamp, 0)}, {".save.deleted", save},
          {".save.metadata.deleted", MetadataBytes(1, 1)}},
         stamp, ""},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = std::to_string(id);
        for (const auto& [suffix, bytes] : c.before)
            Put(base + suffix, bytes);
        ASSERT_EQ(store.OpenSavegame(17, id, true), SavegameStore::kDone);
        EXPECT_EQ(Bytes(base + ".save.metadata"), MetadataBytes(c.timestamp, 1));
        EXPECT_EQ(Bytes(base + ".save.extendedmeta"), c.extended);
        // Bytes gives an empty string for a missing file as well as for an empty one, so presence
        // is checked apart.
        EXPECT_EQ(Has(base + ".save.extendedmeta"), !c.extended.empty());
        EXPECT_FALSE(Has(base + ".save.deleted"));
        EXPECT_FALSE(Has(base + ".save.metadata.deleted"));
        // The earlier save stays until the new one is kept.
        EXPECT_EQ(Has(base + ".save"), !c.before.empty() && std::string(c.before[0].first) == ".save");
        // No data was written, so the kept file is just the 520-byte header with its name: an
        // empty savegame can be kept and replaces the earlier one.
        store.CloseWriter(17, id, "New", true);
        EXPECT_EQ(Bytes(base + ".save"), (SaveFileBytes{516, 0, u"New", ""}.Build()));
        ++id;
    }
}

TEST_F(SavegameStoreTest, SlotIdsComeFromTheSecondPartOfFileNames)
{
    // The number must be followed by a part that fits: "save" and "deleted" do, "sav" and
    // "metadata" don't. Blanks around the number are let through, but not a minus sign, letters, 0
    // or values past 4294967295. The files hold only "noise", so the ids come from the names and
    // not from the content.
    const struct {
        const char* name;
        uint32_t id;  // 0: none
    } cases[] = {
        {"12.save.metadata", 12},
        {"12.save", 12},
        {"7.save.tmp", 7},
        {"8.save.extendedmeta.deleted", 8},
        {"5.deleted", 5},
        {" 9 .save", 9},
        {"4294967295.save", 4294967295u},
        {"0.save", 0},
        {"x.save", 0},
        {"12", 0},
        {"12.sav", 0},
        {"6x.save", 0},
        {"-3.save", 0},
        {"4294967296.save", 0},
        {"99999999999.save", 0},
        {".save", 0},
        {"3.metadata.save", 0},
    };
    uint32_t product = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a product of its own, from 101 on, so the list shows the result of that one
        // name.
        Put(c.name, "noise", ++product);
        std::vector<uint32_t> ids;
        ASSERT_TRUE(store.ListSavegameIds(product, ids));
        EXPECT_EQ(ids, c.id == 0 ? std::vector<uint32_t>() : std::vector<uint32_t>{c.id});
    }
    // A folder names no slot, and each slot is named once.
    fs::create_directories(Product() + "13.save");
    Put("12.save", "noise");
    Put("12.save.metadata", "noise");
    std::vector<uint32_t> ids;
    ASSERT_TRUE(store.ListSavegameIds(17, ids));
    EXPECT_EQ(ids, std::vector<uint32_t>{12});
    // A product without a folder is a failure, unlike one whose files name no slot, which gives
    // true and an empty list.
    EXPECT_FALSE(store.ListSavegameIds(99, ids));
}

TEST_F(SavegameStoreTest, OnlySlotsWithAReadableSaveFileAreListed)
{
    Save(5, {"abc"}, "Five");
    // Slot 7 is named by its temporary file but does not exist.
    for (const char* name : {"7.save.tmp", "8.save.metadata", "x.save", "99999999999.save", ".save", "9.sav"})
        Put(name, "noise");
    Put("10.save", "noise");
    const auto entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].savegameId, 5u);
    // Slot 7 has only a temporary file, so there is no save to open. Slot 10 has a save, but its 5
    // bytes are too few for a header. Neither is listed.
    EXPECT_EQ(store.OpenSavegame(17, 7, false), SavegameStore::kNotFound);
    EXPECT_EQ(store.OpenSavegame(17, 10, false), SavegameStore::kFailed);
}

TEST_F(SavegameStoreTest, OpenSlotsAreLockedAndMissingOnesNotFound)
{
    Save(3, {"x"}, "X");
    // The open reader holds the slot: a second open and a removal both answer kLocked until
    // CloseReader. CloseWriter in between changes nothing, as the slot isn't open for writing.
    ASSERT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kDone);
    EXPECT_EQ(store.OpenSavegame(17, 3, true), SavegameStore::kLocked);
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kLocked);
    // A reader's close does not end a write, nor the other way round.
    store.CloseWriter(17, 3, String("Y"), true);
    int mode = -1;
    EXPECT_TRUE(store.IsOpen(17, 3, mode));
    store.CloseReader(17, 3);
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kDone);
    // The first removal left only deletion forms, and to the store's callers these count as no
    // savegame.
    EXPECT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kNotFound);
    EXPECT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kNotFound);
    EXPECT_EQ(store.OpenSavegame(17, 4, false), SavegameStore::kNotFound);
    EXPECT_TRUE(List().empty());
}

TEST_F(SavegameStoreTest, DataGoesOnlyThroughASlotOpenForItInItsOpenersFolder)
{
    Save(3, {"kept"}, "Kept");
    std::string data;
    EXPECT_FALSE(store.Read(17, 3, 0, 10, data));
    EXPECT_FALSE(store.Write(17, 3, "stray"));
    ASSERT_EQ(store.OpenSavegame(17, 3, false), SavegameStore::kDone);
    // Being open isn't enough, the slot has to be open for writing. A refused write must not even
    // start a temporary file.
    EXPECT_FALSE(store.Write(17, 3, "stray"));
    store.CloseReader(17, 3);
    EXPECT_FALSE(Has("3.save.tmp"));

    // Another user signing in while the game writes does not send the rest
    // of the savegame into that user's folder.
    const std::string first = Product();
    ASSERT_EQ(store.OpenSavegame(17, 4, true), SavegameStore::kDone);
    ASSERT_TRUE(store.Write(17, 4, "part one, "));
    SignIn("Player2");
    // The open writer stays with the file it was opened on, so this part goes to the first user
    // although the store's folder has changed.
    ASSERT_TRUE(store.Write(17, 4, "part two"));
    store.CloseWriter(17, 4, "Split", true);
    // Product() now names the second user's folder, which must not even have been made. The result
    // is therefore read through the path kept in first.
    EXPECT_FALSE(fs::exists(Product()));
    std::ifstream in(first + "4.save", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              (SaveFileBytes{516, 0, u"Split", "part one, part two"}.Build()));
}

TEST_F(SavegameStoreTest, RemovalLeavesTheDeletionFormsOfTheSlotsFiles)
{
    const std::string save = SaveFileBytes{1028, 0, u"Kept", "payload"}.Build();
    const struct {
        const char* what;
        bool extended;
    } cases[] = {{"uploaded, unverified", true}, {"without extended metadata", false}};
    uint32_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = std::to_string(id);
        Put(base + ".save", save);
        Put(base + ".save.metadata", MetadataBytes(0, 1));
        if (c.extended)
            Put(base + ".save.extendedmeta", ExtendedMetadataBytes(32, kMd5));
        // An old deletion form must not outlive the removal.
        Put(base + ".save.extendedmeta.deleted", ExtendedMetadataBytes(32, "ffffffffffffffffffffffffffffffff"));
        // The planted old form holds a different MD5. If the slot has extended metadata, its own
        // takes that place; if not, the old form is removed, as it would otherwise describe a save
        // it doesn't belong to.
        ASSERT_EQ(store.RemoveSavegame(17, id), SavegameStore::kDone);
        EXPECT_FALSE(Has(base + ".save"));
        EXPECT_FALSE(Has(base + ".save.metadata"));
        EXPECT_FALSE(Has(base + ".save.extendedmeta"));
        // The save is carried over byte for byte, so its long 1028 header stays and isn't turned
        // into the short form.
        EXPECT_EQ(Bytes(base + ".save.deleted"), save);
        EXPECT_EQ(Bytes(base + ".save.metadata.deleted"), MetadataBytes(0, 1));
        EXPECT_EQ(Bytes(base + ".save.extendedmeta.deleted"), c.extended ? ExtendedMetadataBytes(32, kMd5) : "");
        EXPECT_EQ(Has(base + ".save.extendedmeta.deleted"), c.extended);
        EXPECT_EQ(store.RemoveSavegame(17, id), SavegameStore::kNotFound);
        ++id;
    }
    EXPECT_TRUE(List().empty());
}

TEST_F(SavegameStoreTest, EveryFileTheStoreMakesIsRecorded)
{
    Save(3, {"x"}, "X");
    Put("3.save.extendedmeta", ExtendedMetadataBytes(32, kMd5));
    ASSERT_EQ(store.RemoveSavegame(17, 3), SavegameStore::kDone);
    // Saving again brings the slot back from its deletion forms, so this time the store itself
    // makes ".save.extendedmeta"; the earlier one was planted by the test.
    Save(3, {"y"}, "Y");
    std::ifstream list(folder / "Installed_files.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(list, line);)
        lines.push_back(line);
    const std::string base = Product() + "3";
    for (const char* suffix : {".save.tmp", ".save.metadata", ".save", ".save.metadata.deleted", ".save.deleted",
                               ".save.extendedmeta.deleted", ".save.extendedmeta"}) {
        SCOPED_TRACE(suffix);
        // The temporary file and the save are made twice in this test, yet each path must be on
        // the list once: a path already recorded isn't added again.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), base + suffix), 1);
    }
}

TEST_F(SavegameStoreTest, EachUserHasOneFolderOfTheirOwnAndNobodyNone)
{
    const std::string storage = folder / "savegame_storage/";
    Save(1, {"mine"}, "Mine");
    const String first = store.UserFolder();
    EXPECT_EQ(store.ProductFolder(17), first + "17/");
    // Names that would climb out or nest, and one whose Base64 text holds a
    // '/' and a '+'.
    for (const char* name : {"../../elsewhere", "a/b", "?>?~~~"}) {
        SCOPED_TRACE(name);
        SignIn(name);
        const std::string user = store.UserFolder().ToStdString();
        ASSERT_GT(user.size(), storage.size());
        EXPECT_EQ(user.substr(0, storage.size()), storage);
        // What lies between the storage folder and the closing slash is the user's own folder
        // name. It has to be a single path segment, so neither '/' nor ".." may be in it, whatever
        // characters the user name has.
        const std::string own = user.substr(storage.size(), user.size() - storage.size() - 1);
        EXPECT_EQ(own.find('/'), std::string::npos) << own;
        EXPECT_EQ(own.find(".."), std::string::npos) << own;
        EXPECT_NE(store.UserFolder(), first);
        std::vector<SavegameStore::SavegameListEntry> none;
        EXPECT_FALSE(store.ListSavegames(17, none));
    }
    // The name's letter case does not make another user.
    SignIn("PLAYER1");
    EXPECT_EQ(store.UserFolder(), first);

    session->LogOut();
    std::vector<SavegameStore::SavegameListEntry> entries;
    EXPECT_FALSE(store.ListSavegames(17, entries));
    EXPECT_EQ(store.OpenSavegame(17, 1, true), SavegameStore::kFailed);
}

} // namespace
} // namespace launcher::controllers

namespace launcher::controllers {
namespace {

TEST_F(SavegameStoreTest, FailedPersistAnswersFailureAndKeepsTheWrittenBytes)
{
    // A folder where the save file should go: the rename cannot replace it.
    fs::create_directories(Product() + "3.save/inside");
    hv::common::testing::LogCapture log;
    ASSERT_EQ(store.OpenSavegame(17, 3, true), SavegameStore::kDone);
    ASSERT_TRUE(store.Write(17, 3, "precious"));
    // The rename fails, so the answer is false and the temporary file stays as the only copy of
    // the data. It already has its name, because the header is completed before the move is tried.
    EXPECT_FALSE(store.CloseWriter(17, 3, "Kept", true));
    EXPECT_EQ(Bytes("3.save.tmp"), (SaveFileBytes{516, 0, u"Kept", "precious"}.Build()));
    EXPECT_NE(log.All().find("Closing a savegame writer! prodid: 17 slotId: 3 persist: 1"), std::string::npos);
    EXPECT_NE(log.All().find("Failed to persist savegame, copy "), std::string::npos);
    int mode = -1;
    // The slot is released even though the save couldn't be put in place, so it doesn't stay
    // locked.
    EXPECT_FALSE(store.IsOpen(17, 3, mode));
    // Closing what is not open is refused, and said so.
    EXPECT_FALSE(store.CloseWriter(17, 3, "Again", true));
    EXPECT_NE(log.All().find("Failed to get IO Handler"), std::string::npos);
}

TEST_F(SavegameStoreTest, NothingIsServedWhileNobodyIsSignedIn)
{
    Save(1, {"mine"}, "Mine");
    ASSERT_EQ(store.OpenSavegame(17, 2, true), SavegameStore::kDone);
    ASSERT_TRUE(store.Write(17, 2, "half"));
    // Taken before the log-out, since Product() depends on the user's folder, which the log-out
    // empties.
    const std::string product = Product();
    session->LogOut();
    // Refused at once, before the emptied folder has reached the store.
    std::vector<SavegameStore::SavegameListEntry> entries;
    std::string data;
    EXPECT_FALSE(store.ListSavegames(17, entries));
    // The writer opened before the log-out gets no further, and its half-written data isn't kept:
    // neither a save nor a temporary file of slot 2 remains.
    EXPECT_FALSE(store.Write(17, 2, "rest"));
    EXPECT_FALSE(store.CloseWriter(17, 2, "Half", true));
    EXPECT_EQ(store.OpenSavegame(17, 1, false), SavegameStore::kFailed);
    EXPECT_EQ(store.RemoveSavegame(17, 1), SavegameStore::kFailed);
    EXPECT_FALSE(fs::exists(product + "2.save"));
    EXPECT_FALSE(fs::exists(product + "2.save.tmp"));
    EXPECT_TRUE(testing::WaitUntil([&] { return session->GetSavegameFolder().IsEmpty(); }));

    // A store whose session never signed in has no root to work under.
    SharedPtr<Session> nobody(new Session());
    LocalSavegameStore fresh{nobody, installed, String(folder.Path()) + "savegame_storage/"};
    EXPECT_EQ(fresh.OpenSavegame(17, 1, true), SavegameStore::kFailed);
    EXPECT_FALSE(fresh.ListSavegames(17, entries));
    EXPECT_TRUE(fresh.UserFolder().IsEmpty());

    SignIn("Player1");
    // Signing in again as the same user finds slot 1 still there: the log-out stopped access but
    // left the savegames already kept.
    EXPECT_EQ(store.OpenSavegame(17, 1, false), SavegameStore::kDone);
    store.CloseReader(17, 1);
}

} // namespace
} // namespace launcher::controllers
