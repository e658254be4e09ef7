// Savegame documents and the file service: path splitting, sections, the
// whole-game sequences over a game manager of the C interface, listings,
// refusals and read-only targets.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/GameAbi.h"
#include "modules/io/BinaryArchive.h"
#include "modules/io/Documents.h"
#include "modules/io/FileService.h"
#include "temp_folder.h"

namespace TolmIO {
namespace {

namespace fs = std::filesystem;

TEST(SplitPathTest, FolderNameAndExtension)
{
    // With askKind set, a path without an extension counts as a folder, so "saves/world1" gives
    // the folder "saves/world1/"; without it the same path gives "saves/". Backslashes come back
    // as slashes, and a dot in a parent folder, as in "dir.v2/file", starts no extension.
    struct Case {
        const char* path;
        bool askKind;
        const char* folder;
        const char* name;
        const char* extension;
        int32_t isSav, isFolder;
    } cases[] = {
        {"saves/world1.sav", true, "saves/", "world1", "sav", 1, 0},
        {"saves\\World.SAV", true, "saves/", "World", "SAV", 1, 0},
        {"a.b/c\\d.xml", true, "a.b/c/", "d", "xml", 0, 0},
        {"saves/world1", true, "saves/world1/", "world1", "", 0, 1},
        {"saves/world1/", true, "saves/world1/", "world1", "", 0, 1},
        {"saves/world1", false, "saves/", "world1", "", -1, -1},
        {"plain", false, "", "plain", "", -1, -1},
        {"dir.v2/file", false, "dir.v2/", "file", "", -1, -1},
    };
    for (const Case& c : cases) {
        std::string folder, name, extension;
        // When askKind is false null pointers are passed, so these keep their -1, which is what
        // the table expects for those rows.
        int32_t isSav = -1, isFolder = -1;
        ASSERT_EQ(SplitPath(c.path, folder, name, &extension, c.askKind ? &isSav : nullptr,
                            c.askKind ? &isFolder : nullptr),
                  0)
            << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(isSav, c.isSav) << c.path;
        EXPECT_EQ(isFolder, c.isFolder) << c.path;
    }
    std::string f, n;
    // A null path answers 1, here with the optional outputs left out as well.
    EXPECT_EQ(SplitPath(nullptr, f, n, nullptr, nullptr, nullptr), 1);
}

// A game manager of the C interface that records what it is asked for and
// keeps two values as its game data.
struct Manager {
    // Static because the callbacks are plain function pointers and kManager supplies no object to
    // hold state. The log therefore outlives a test and SetUp has to empty it.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static int32_t& Value()
    {
        static int32_t value = 0;
        return value;
    }
    // The fields and their order must match Read, which asks for Value and then Name inside the
    // same "Game" object.
    static int32_t Write(void*, void* document)
    {
        Calls().push_back("write");
        const QelArchiveOps* a = GetArchiveOps();
        a->beginObject(document, "Game");
        a->writeInt(document, "Value", Value());
        // The second character lies outside ASCII, so the round trip also shows that 16-bit text
        // survives.
        a->writeWideString(document, "Name", reinterpret_cast<const uint16_t*>(u"h\u00e9"));
        return a->endObject(document);
    }
    // The first failing step sets r, the later steps are skipped and that code is returned, so a
    // load reports the archive's own error.
    static int32_t Read(void*, void* document)
    {
        Calls().push_back("read");
        const QelArchiveOps* a = GetArchiveOps();
        int32_t r = a->beginObject(document, "Game");
        if (r == 0)
            r = a->readInt(document, "Value", &Value());
        // Zero-filled with room for 8 units, so the two-character name is followed by a terminator
        // when it is compared below.
        uint16_t name[8] = {};
        if (r == 0)
            r = a->readWideString(document, "Name", name, 8);
        // 99 marks a name that was read without an error but with the wrong text.
        if (r == 0 && std::u16string(reinterpret_cast<char16_t*>(name)) != u"h\u00e9")
            r = 99;
        return r == 0 ? a->endObject(document) : r;
    }
    // Logs "alone" and then "read", since it hands on to Read; a load that logs just "read" did
    // not come through here.
    static int32_t ReadAlone(void* self, void* document)
    {
        Calls().push_back("alone");
        return Read(self, document);
    }
    static int32_t After(void*, void*)
    {
        Calls().push_back("after");
        return 0;
    }
    static int32_t Events(void*, void*) { return 0; }
};

// Filled by position, so the order must follow the declaration of QelGameManagerOps. The last
// three entries are null.
const QelGameManagerOps kOps = {&Manager::After, &Manager::Read,   &Manager::Write, &Manager::ReadAlone,
                                &Manager::Events, nullptr,         nullptr,         nullptr};
const QelGameManager kManager = {&kOps, nullptr};

class FileServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        Manager::Calls().clear();
        // The documents reach the manager through this shared pointer, so it must be set before a
        // test saves or loads.
        GetDocumentServices().manager = &kManager;
        folders.documentsRoot = folder.Path() + "docs/";
        folders.dataFolder = folder.Path() + "TOLM/";
        service.reset(new TolmIOUtilsImplementation(folders, nullptr));
    }
    void TearDown() override
    {
        // The service goes first, while the manager is still installed; then the shared pointer is
        // cleared so that nothing carries over to the next test.
        service.reset();
        GetDocumentServices().manager = nullptr;
    }
    // Creates the parent folders first, since opening a stream does not. The single byte is no
    // valid container, so such files serve for listing and permission checks, not for loading.
    void Touch(const std::string& path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }

    hv::common::testing::TempFolder folder;
    FileServiceFolders folders;
    std::unique_ptr<TolmIOUtilsImplementation> service;
};

TEST_F(FileServiceTest, AWholeGameSavesAndLoadsBackThroughTheManager)
{
    Manager::Value() = 4711;
    ASSERT_EQ(service->SaveGame("world1", 1, 1, 0), kOk);
    // The manager is told "after" once its data has been written; the load further down logs no
    // such call.
    EXPECT_EQ((Manager::Calls()), (std::vector<std::string>{"write", "after"}));
    const std::string saved = folders.documentsRoot + "TolmSave/ingame/world1.sav";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_FALSE(service->IsBusy());

    // The stored file is the container: version 249, compressed.
    std::ifstream in(saved, std::ios::binary);
    // The header is made of big-endian 32-bit words: index 3 is the low byte of the version and
    // index 11 the low byte of the compression flag.
    uint8_t head[12] = {};
    in.read(reinterpret_cast<char*>(head), 12);
    EXPECT_EQ(head[3], 249);
    EXPECT_EQ(head[11], 1);

    // Zeroed so that 4711 can only come back out of the file.
    Manager::Value() = 0;
    Manager::Calls().clear();
    ASSERT_EQ(service->LoadGame("world1", 1, 0, 1, 0, 0), kOk);
    EXPECT_EQ(Manager::Value(), 4711);
    EXPECT_EQ((Manager::Calls()), (std::vector<std::string>{"read"}));

    Manager::Value() = 0;
    ASSERT_EQ(service->LoadGame("world1", 1, 1, 1, 0, 0), kOk);
    EXPECT_EQ(Manager::Value(), 4711) << "the manager's data alone";
    EXPECT_EQ(service->GetLastResult(), kOk);
}

TEST_F(FileServiceTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten)
{
    // The control character is written as two literals because "\x01b" would be read as one longer
    // hex escape. The other names climb out of the folder, are absolute, or are empty.
    const char* names[] = {"../escape", "ingame/../../x", "/etc/passwd", "\\\\server\\share", "C:\\game",
                           "a\x01" "b",  "",               "..",          "x/.."};
    for (const char* name : names) {
        EXPECT_EQ(service->SaveGame(name, 1, 1, 0), kNoFileName) << name;
        EXPECT_EQ(service->LoadGame(name, 1, 0, 1, 0, 0), kNoFileName) << name;
        SaveDocument* document = nullptr;
        EXPECT_EQ(service->OpenSaveDocument(name, 0, &document, 0, 0), kNoFileName) << name;
        EXPECT_EQ(document, nullptr);
    }
    EXPECT_TRUE(Manager::Calls().empty());
    EXPECT_FALSE(fs::exists(folder.Path() + "escape.sav"));
    // Names with dots inside stay names.
    EXPECT_TRUE(TolmIOUtilsImplementation::IsSafeName("a..b/c.sav"));
}

TEST_F(FileServiceTest, ListingsNumberNewNamesPastTheTakenOnes)
{
    // Two plain folders, a dot folder, one .sav and one other file: the dot folder and the .txt
    // must not show up in any list.
    const std::string ingame = folders.documentsRoot + "TolmSave/ingame/";
    fs::create_directories(ingame + "a");
    fs::create_directories(ingame + "a0");
    fs::create_directories(ingame + ".hidden");
    Touch(ingame + "save.sav");
    Touch(ingame + "other.txt");

    // A new name that is taken gets a number from 0 upwards: "a" and "a0" exist, so "a1" is added.
    // A null name adds nothing.
    struct Case {
        const char* newName;
        int32_t files;
        std::vector<std::string> expected;
    } cases[] = {
        {"a", 0, {"a", "a0", "a1"}},
        {"b", 0, {"a", "a0", "b"}},
        {"save", 1, {"save.sav", "save0.sav"}},
        {nullptr, 1, {"save.sav"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        const int32_t added = service->ListSavegames(list, 1, c.newName, c.files);
        EXPECT_EQ(list, c.expected) << (c.newName != nullptr ? c.newName : "(none)");
        // The return value counts the whole list, the proposed name included.
        EXPECT_EQ(added, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(FileServiceTest, DocumentsAnswerTheirCodes)
{
    EXPECT_EQ(service->CloseSaveDocument(nullptr), kNoDocument);
    EXPECT_EQ(service->GetLastResult(), kNoDocument);
    EXPECT_EQ(service->CloseLoadDocument(nullptr), kNoDocument);

    SaveDocument* document = nullptr;
    ASSERT_EQ(service->OpenSaveDocument("opts.SAV", 0, &document, 0, 0), kOk);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->IsBinaryDocument()) << "the extension test ignores case";
    EXPECT_EQ(document->OpenSection("Blackboard.xml", 2, 0, 0), 0) << "a binary document has one section";
    EXPECT_EQ(document->OpenSection("x", 1, 2, 0), -1);
    EXPECT_EQ(document->GetResult(), kNoFileName);
    // Puts back the kOk that the refused section replaced, before the save is tested.
    document->SetResult(kOk);
    document->GetCurrentSection()->WriteInt("v", 5);

    // A read-only target blocks the whole save before anything is written.
    const std::string path = folders.documentsRoot + "TolmSave/opts.SAV";
    // The file has to exist before its mode can be made read-only.
    Touch(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(document->SaveAll(1), kReadOnly);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(service->CloseSaveDocument(document), kOk);
    EXPECT_EQ(service->GetWriteError(), kOk);

    // A memory load document over a raw stream.
    const uint8_t stream[] = {0, 0, 0, 7};
    std::unique_ptr<LoadDocument> memory(service->OpenMemoryLoadDocument(stream, 4, false));
    ASSERT_TRUE(memory);
    int32_t value = 0;
    ASSERT_EQ(memory->GetCurrentSection()->ReadInt("v", &value), kOk);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(memory->GetCurrentSection()->GetVersion(), kFormatVersion);
}

TEST_F(FileServiceTest, ALoadMissingFromTheProfileComesFromTheDataFolder)
{
    // The game's own in-game save, shipped in its data folder.
    Manager::Value() = 31;
    {
        SaveDocument document(0);
        ASSERT_EQ(document.OpenMain((folders.dataFolder + "TolmSave/Ingame/shipped.sav").c_str(), 0), kOk);
        ASSERT_EQ(document.SaveGame(), kOk);
        // OpenMain succeeded without this folder, but it must exist by the time SaveAll writes the
        // file.
        fs::create_directories(folders.dataFolder + "TolmSave/Ingame");
        ASSERT_EQ(document.SaveAll(1), kOk);
    }
    service.reset(new TolmIOUtilsImplementation(folders, nullptr));
    Manager::Value() = 0;
    EXPECT_EQ(service->LoadGame("shipped.sav", 1, 0, 1, 0, 0), kOk);
    EXPECT_EQ(Manager::Value(), 31);
    // Found under neither root, so the load ends with kCannotOpen.
    EXPECT_EQ(service->LoadGame("absent.sav", 1, 0, 1, 0, 0), kCannotOpen);
}

TEST_F(FileServiceTest, ALoadOfAnOldVersionReadsTheTemperatureMapToo)
{
    // Game data, then the maps as an old install laid them out: 238 reads
    // the Temperature map as well, so a stream without it runs short.
    Manager::Value() = 5;
    SaveDocument document(0);
    ASSERT_EQ(document.OpenMemorySection(), kOk);
    ASSERT_EQ(document.SaveGame(), kOk);
    // The raw content is reachable through the binary writer, not through the section type the
    // document returns.
    auto* writer = dynamic_cast<BinaryArchiveWriter*>(document.GetCurrentSection());
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> file;
    ASSERT_EQ(BuildContainer(writer->GetContent().data(), static_cast<uint32_t>(writer->GetContent().size()), true,
                             kStagingBytes, file),
              kOk);
    for (const uint32_t version : {249u, 238u}) {
        // Only the version's low byte is patched, which is enough as both values fit in it. The
        // content stays the same, so a different result comes from the version alone.
        file[3] = static_cast<uint8_t>(version);
        const std::string path = folder.Path() + "v" + std::to_string(version) + ".sav";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the load opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
        LoadDocument load(0);
        EXPECT_EQ(load.LoadGame(path.c_str(), 0, 0), version == 249u ? kOk : kReadPastEnd) << version;
    }
}

} // namespace
} // namespace TolmIO
