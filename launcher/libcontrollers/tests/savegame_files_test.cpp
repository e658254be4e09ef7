// The savegame store's file layer: save file reader and writer, slot items,
// the folder tree, timestamps, and what a crash mid-write leaves.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Base64.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameFs.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameItem.h"
#include "log_capture.h"
#include "savegame_fixtures.h"
#include "temp_folder.h"

namespace launcher::controllers {
namespace {

using hv::common::HybridArray;
using hv::common::SharedPtr;
using hv::common::String;
using namespace savegame_fixtures;
namespace fs = std::filesystem;

std::string Md5Hex(const std::string& bytes)
{
    hv::common::MD5 md5;
    md5.Compute(bytes.data(), bytes.size());
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return hex;
}

// Each test gets a store of its own in a temporary folder. Tests plant raw files with Put, run the
// store's classes on them and compare raw bytes with Bytes, so the formats are checked without
// relying on the reader to undo the writer.
class SavegameFilesTest : public ::testing::Test {
protected:
    // The logger is shared by the whole process, so the debug level would outlast the fixture if
    // TearDown didn't set it back. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        hv::common::Logger::Get(0).SetLevel(hv::common::kLogDebug);
        configuration->trackInstalledFiles = true;
        installed->Open(String(folder / "Installed_files.txt"));
        root = folder / "saves/";
        fs::create_directories(root + "7");
        saves.SetRoot(String(root));
    }
    void TearDown() override { hv::common::Logger::Get(0).SetLevel(hv::common::kLogInfo); }

    // Missing parent folders are made and an existing file is replaced whole. The stream is a
    // temporary that closes at the end of its statement, so the bytes are written before the next
    // line looks.
    void Put(const std::string& name, const std::string& bytes)
    {
        fs::create_directories(fs::path(root + name).parent_path());
        std::ofstream(root + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty string, the same as an empty one. Checks that must tell the
    // two apart also use Has.
    std::string Bytes(const std::string& name)
    {
        std::ifstream in(root + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Has(const std::string& name) { return fs::exists(root + name); }
    SharedPtr<SavegameItem> Item(uint32_t product, uint32_t slot)
    {
        return SharedPtr<SavegameItem>(new SavegameItem(installed, product, slot,
                                                        String(root) + product + "/" + slot));
    }

    // Members are built in this order and destroyed in reverse: configuration has to exist before
    // installed, installed before saves, and the folder outlives them all.
    hv::common::testing::TempFolder folder;
    SharedPtr<Configuration> configuration{new Configuration()};
    SharedPtr<InstalledFiles> installed{new InstalledFiles(configuration)};
    std::string root;
    KestoSavegameFs saves{installed};
};

// The result counts 100-nanosecond steps since 1601-01-01, so 1 ms gives 10000, and 1970 lies
// 134774 days of 864000000000 steps on, which is 116444736000000000. Refusal is also 0, so the
// first row alone can't show that the epoch is accepted; the row one millisecond later does.
TEST(SavegameTimestampTest, CalendarTimesBecomeWindowsFileTimes)
{
    const struct {
        uint16_t year, month, day, hour, minute, second, ms;
        uint64_t expected;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 0},
        {1601, 1, 1, 0, 0, 0, 1, 10000},
        {1970, 1, 1, 0, 0, 0, 0, 116444736000000000ull},
        {2000, 2, 29, 12, 34, 56, 789, 125963012967890000ull},
        {2023, 12, 31, 23, 59, 59, 999, 133485407999990000ull},
        // Refused by the conversion.
        {2001, 2, 29, 0, 0, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0, 0, 0},
        {1600, 12, 31, 23, 59, 59, 0, 0},
        {30828, 1, 1, 0, 0, 0, 0, 0},
        {2020, 13, 1, 0, 0, 0, 0, 0},
        {2020, 0, 1, 0, 0, 0, 0, 0},
        {2020, 4, 31, 0, 0, 0, 0, 0},
        {2020, 1, 0, 0, 0, 0, 0, 0},
        {2020, 1, 1, 24, 0, 0, 0, 0},
        {2020, 1, 1, 0, 60, 0, 0, 0},
        {2020, 1, 1, 0, 0, 60, 0, 0},
        {2020, 1, 1, 0, 0, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                        << c.minute << ":" << c.second << "." << c.ms);
        EXPECT_EQ(MakeSavegameTimestamp(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms), c.expected);
    }
    // The last day the conversion takes, and leap days of 2000 and 2400.
    EXPECT_NE(MakeSavegameTimestamp(30827, 12, 31, 23, 59, 59, 999), 0u);
    // Two days between 28 February and 1 March prove that the 29th is counted: 2000 and 2400
    // divide by 400, unlike 1900 in the table.
    EXPECT_EQ(MakeSavegameTimestamp(2000, 3, 1, 0, 0, 0, 0) - MakeSavegameTimestamp(2000, 2, 28, 0, 0, 0, 0),
              2 * 864000000000ull);
    EXPECT_EQ(MakeSavegameTimestamp(2400, 3, 1, 0, 0, 0, 0) - MakeSavegameTimestamp(2400, 2, 28, 0, 0, 0, 0),
              2 * 864000000000ull);
}

TEST_F(SavegameFilesTest, ReaderServesOnlyTheDataAfterEitherHeader)
{
    Put("7/1.save", SaveFileBytes{1028, 0, u"Long", "0123456789"}.Build());
    Put("7/2.save", SaveFileBytes{516, 0, u"Short", ""}.Build());
    const SharedPtr<SavegameDataReader> reader(new SavegameDataReader(String(root + "7/1.save")));
    ASSERT_FALSE(reader->IsClosed());
    // 4 bytes of length, 4 reserved, a name field of 1028 - 4 = 1024 and 10 bytes of data make
    // 1042.
    EXPECT_EQ(reader->GetFileSize(), 1042u);
    EXPECT_EQ(reader->GetSize(), 10u);
    char buffer[16] = {};
    uint32_t read = 99;
    ASSERT_TRUE(reader->Read(buffer, 7, 16, read));
    EXPECT_EQ(std::string(buffer, read), "789");
    // Offset 10 is the end of the data, which is a failure rather than a read of nothing. The
    // count still holds 3 from the read before, so the 0 shows that a refusal resets it.
    EXPECT_FALSE(reader->Read(buffer, 10, 1, read));
    EXPECT_EQ(read, 0u);
    String name;
    ASSERT_TRUE(reader->GetName(name));
    EXPECT_EQ(name, String("Long"));
    reader->Close();
    EXPECT_FALSE(reader->Read(buffer, 0, 1, read));
    EXPECT_EQ(reader->GetSize(), 0u);

    // A file of exactly 4 + 4 + 512 = 520 bytes is a complete save without data. Size 0 is
    // therefore no sign of failure; IsClosed is.
    const SharedPtr<SavegameDataReader> empty(new SavegameDataReader(String(root + "7/2.save")));
    EXPECT_FALSE(empty->IsClosed());
    EXPECT_EQ(empty->GetSize(), 0u);
    hv::common::testing::LogCapture log;
    const SharedPtr<SavegameDataReader> missing(new SavegameDataReader(String(root + "7/9.save")));
    EXPECT_TRUE(missing->IsClosed());
    EXPECT_NE(log.All().find("Failed to read header for save " + root + "7/9.save"), std::string::npos);
}

// The writer works on a ".tmp" file beside the save, and Close(true) moves it into place. The name
// has a fixed place in the header, so it can be set between two writes without disturbing the
// data.
TEST_F(SavegameFilesTest, WriterStampsTheNameInPlaceWhereverItIsSet)
{
    hv::common::testing::LogCapture log;
    const SharedPtr<SavegameDataWriter> writer(new SavegameDataWriter(installed, String(root + "7/1.save")));
    ASSERT_FALSE(writer->IsClosed());
    EXPECT_TRUE(writer->HasHeader());
    uint32_t written = 99;
    EXPECT_FALSE(writer->Write("x", 0, written));
    EXPECT_EQ(written, 0u);
    const std::string first(10000, 'a');
    ASSERT_TRUE(writer->Write(first.data(), 10000, written));
    EXPECT_EQ(written, 10000u);
    // The 255th unit opens a surrogate pair that the cut leaves unpaired.
    std::u16string units(254, u'n');
    units += u"\xD83D\xDE00";
    // Units 0 to 253 are 'n', units 254 and 255 are the pair. The field holds 256 units and the
    // last one stays zero as the end mark, so the pair's second half is dropped and the first half
    // is stored alone.
    ASSERT_TRUE(writer->SetName(String(units.c_str())));
    ASSERT_TRUE(writer->Write("bc", 2, written));
    ASSERT_TRUE(writer->Close(true));
    EXPECT_FALSE(Has("7/1.save.tmp"));
    std::u16string stored = units.substr(0, 255);
    EXPECT_EQ(Bytes("7/1.save"), (SaveFileBytes{516, 0, stored, first + "bc"}.Build()));
    const SharedPtr<SavegameDataReader> reader(new SavegameDataReader(String(root + "7/1.save")));
    String name("unset");
    // The lone half of the pair can't be converted, so GetName answers false and leaves the
    // caller's string as it was.
    EXPECT_FALSE(reader->GetName(name));
    EXPECT_EQ(name, String("unset"));

    EXPECT_FALSE(writer->Close(true));
    EXPECT_NE(log.All().find("Writer has no open file!"), std::string::npos);
    EXPECT_FALSE(writer->Write("x", 1, written));

    // An abandoned writer leaves the save as it was and no temporary file.
    {
        const SharedPtr<SavegameDataWriter> abandoned(new SavegameDataWriter(installed, String(root + "7/1.save")));
        ASSERT_TRUE(abandoned->Write("zz", 2, written));
    }
    EXPECT_FALSE(Has("7/1.save.tmp"));
    EXPECT_EQ(Bytes("7/1.save").size(), 10522u);
}

// Each row plants the files of one slot and compares what an item makes of them. Live files win
// over deletion forms: with both there, the timestamp comes from ".save.metadata" and not from the
// 5 in the deleted one.
TEST_F(SavegameFilesTest, RefreshReadsTheSlotStateFromItsFiles)
{
    const std::string save = SaveFileBytes{516, 0, u"S", "d"}.Build();
    const uint64_t stamp = 0x01d9000012345678ull;
    // Metadata takes 9 bytes, so a file of 8 yields neither timestamp nor mark, though it still
    // counts as present. A mark of 0x80 counts like 1. Extended metadata of length 33 is one over
    // the 32 digits of an MD5, and length 32 with 3 bytes behind it is incomplete, so both read as
    // empty.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files;
        bool hasSave, hasMetadata, deleted;
        uint64_t timestamp;
        bool mark;
        const char* extended;
    } cases[] = {
        {"save alone gets metadata", {{".save", save}}, true, true, false, 0, true, ""},
        {"live beside a stale deletion form",
         {{".save", save}, {".save.metadata", MetadataBytes(stamp, 0)}, {".save.deleted", save},
          {".save.metadata.deleted", MetadataBytes(5, 1)}},
         true, true, false, stamp, false, ""},
        {"deleted without metadata", {{".save.deleted", save}}, false, false, true, 0, false, ""},
        {"deleted with its forms",
         {{".save.deleted", save},
          {".save.metadata.deleted", MetadataBytes(stamp, 1)},
          {".save.extendedmeta.deleted", ExtendedMetadataBytes(32, kMd5)}},
         false, false, true, stamp, true, kMd5},
        {"metadata of 8 bytes", {{".save", save}, {".save.metadata", MetadataBytes(stamp, 1).substr(0, 8)}}, true,
         true, false, 0, false, ""},
        {"upload mark 0x80", {{".save", save}, {".save.metadata", MetadataBytes(stamp, 0x80)}}, true, true, false,
         stamp, true, ""},
        {"extended metadata of 33 bytes",
         {{".save", save},
          {".save.metadata", MetadataBytes(0, 1)},
          {".save.extendedmeta", ExtendedMetadataBytes(33, std::string(kMd5) + "f")}},
         true, true, false, 0, true, ""},
        {"extended metadata cut short",
         {{".save", save}, {".save.metadata", MetadataBytes(0, 1)}, {".save.extendedmeta", ExtendedMetadataBytes(32, "abc")}},
         true, true, false, 0, true, ""},
        {"only metadata and a temporary file",
         {{".save.metadata", MetadataBytes(stamp, 1)}, {".save.tmp", save}}, false, true, false, stamp, true, ""},
    };
    uint32_t slot = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [suffix, bytes] : c.files)
            Put("7/" + std::to_string(slot) + suffix, bytes);
        hv::common::testing::LogCapture log;
        const SharedPtr<SavegameItem> item = Item(7, slot);
        EXPECT_EQ(item->HasSave(), c.hasSave);
        EXPECT_EQ(item->HasMetadata(), c.hasMetadata);
        EXPECT_EQ(item->IsDeleted(), c.deleted);
        EXPECT_EQ(item->GetTimestamp(), c.timestamp);
        EXPECT_EQ(item->IsMarkedForUpload(), c.mark);
        EXPECT_EQ(item->GetExtendedMetadata(), String(c.extended));
        SharedPtr<SavegameItem> found;
        EXPECT_EQ(saves.GetSavegame(7, slot, found), c.hasSave || c.deleted);
        // Slot 1 is the first row, a save without metadata. The refresh writes a file with
        // timestamp 0 and mark 1, so the save counts as waiting for upload on disk too.
        if (slot == 1) {
            EXPECT_EQ(Bytes("7/1.save.metadata"), MetadataBytes(0, 1));
            EXPECT_NE(log.All().find("Save 7,1 is missing metadata, creating new meta"), std::string::npos);
        }
        ++slot;
    }
}

// A non-empty folder can neither be opened as a file nor be replaced by one, so the metadata write
// fails. The item then reports no metadata, mark or timestamp, since none is on disk, but still
// its save.
TEST_F(SavegameFilesTest, SaveWhoseMetadataCannotBeMadeComesOutOfTheRefresh)
{
    Put("7/4.save", SaveFileBytes{516, 0, u"S", "d"}.Build());
    // The metadata's temporary name is taken by a folder.
    fs::create_directories(root + "7/4.save.metadata.tmp/x");
    const SharedPtr<SavegameItem> item = Item(7, 4);
    EXPECT_TRUE(item->HasSave());
    EXPECT_FALSE(item->HasMetadata());
    EXPECT_FALSE(item->IsDeleted());
    EXPECT_EQ(item->GetTimestamp(), 0u);
    EXPECT_FALSE(item->IsMarkedForUpload());
    EXPECT_FALSE(Has("7/4.save.metadata"));
}

TEST_F(SavegameFilesTest, MarksRewriteTheMetadataFiles)
{
    const std::string save = SaveFileBytes{516, 0, u"Level 3", "the data"}.Build();
    Put("7/2.save", save);
    Put("7/2.save.metadata", MetadataBytes(77, 0));
    const SharedPtr<SavegameItem> item = Item(7, 2);

    // The old timestamp 77 gives way to 0 and the mark becomes 1, while the extended metadata
    // records an MD5. That sum covers the whole save file, header and name included, not just the
    // data.
    ASSERT_TRUE(item->MarkUploaded());
    EXPECT_EQ(Bytes("7/2.save.metadata"), MetadataBytes(0, 1));
    EXPECT_EQ(Bytes("7/2.save.extendedmeta"), ExtendedMetadataBytes(32, Md5Hex(save)));
    EXPECT_EQ(item->GetMd5Hex(), String(Md5Hex(save)));
    // Turns the 32 hex digits back into 16 raw bytes, so "a0" becomes the byte 160. The Base64
    // form encodes those bytes and not the hex text.
    std::string digest;
    for (size_t i = 0; i < 32; i += 2)
        digest += static_cast<char>(std::stoi(Md5Hex(save).substr(i, 2), nullptr, 16));
    EXPECT_EQ(item->GetMd5Base64(), hv::common::Base64::Encode(digest.data(), 16));

    Put("7/2.save.extendedmeta.deleted", ExtendedMetadataBytes(32, kMd5));
    // Being in sync stores the given timestamp, clears the mark and removes the recorded MD5 in
    // its live and its deleted form, so no old sum can be taken for a later save's.
    ASSERT_TRUE(item->MarkInSync(0x0102030405060708ull));
    EXPECT_EQ(Bytes("7/2.save.metadata"), MetadataBytes(0x0102030405060708ull, 0));
    EXPECT_FALSE(Has("7/2.save.extendedmeta"));
    EXPECT_FALSE(Has("7/2.save.extendedmeta.deleted"));

    item->MarkForUpload(true);
    EXPECT_EQ(Bytes("7/2.save.metadata"), MetadataBytes(0, 1));

    // A removal without extended metadata leaves no old deletion form of it.
    Put("7/2.save.extendedmeta.deleted", ExtendedMetadataBytes(32, kMd5));
    item->MarkDeleted();
    EXPECT_TRUE(item->IsDeleted());
    EXPECT_EQ(Bytes("7/2.save.deleted"), save);
    EXPECT_EQ(Bytes("7/2.save.metadata.deleted"), MetadataBytes(0, 1));
    EXPECT_FALSE(Has("7/2.save.extendedmeta.deleted"));
    EXPECT_FALSE(Has("7/2.save"));
    EXPECT_FALSE(Has("7/2.save.metadata"));
    EXPECT_EQ(item->GetMd5Hex(), String());
}

// The save is written anew, not patched: the long 1028 header comes out as the short 516 form,
// with the prefix before the old name and the same data. The timestamp 99 stays, and the mark goes
// from 0 to 1.
TEST_F(SavegameFilesTest, RestoredCopyKeepsItsDataUnderTheMarkedName)
{
    Put("7/2.save", SaveFileBytes{1028, 0, u"Level 3", "the data"}.Build());
    Put("7/2.save.metadata", MetadataBytes(99, 0));
    const SharedPtr<SavegameItem> item = Item(7, 2);
    item->MarkRestored();
    EXPECT_EQ(Bytes("7/2.save"), (SaveFileBytes{516, 0, u"KST_RESTORED Level 3", "the data"}.Build()));
    EXPECT_EQ(Bytes("7/2.save.metadata"), MetadataBytes(99, 1));

    // An empty save has nothing to carry over and is left alone.
    Put("7/3.save", SaveFileBytes{516, 0, u"Empty", ""}.Build());
    hv::common::testing::LogCapture log;
    Item(7, 3)->MarkRestored();
    EXPECT_EQ(Bytes("7/3.save"), (SaveFileBytes{516, 0, u"Empty", ""}.Build()));
    EXPECT_NE(log.All().find("Failed to read data from save when reslotting. product, save: 7, 3"),
              std::string::npos);
}

TEST_F(SavegameFilesTest, FolderFindsProductsSlotsAndTheNextFreeSlot)
{
    // A product folder's whole name has to be a nonzero 32-bit number: "12a" has a tail, and
    // 4294967296 is one past the largest value. Other names are passed over without an error.
    for (const char* name : {"12", "0", "12a", "History", "4294967296"})
        fs::create_directories(root + name);
    Put("13", "a file is no product");
    HybridArray<uint32_t> products;
    saves.ListProductIds(products);
    std::vector<uint32_t> found(products.Data(), products.Data() + products.Count());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<uint32_t>{7, 12}));

    for (const char* name : {"1.save", "2.save.deleted", "4.save.tmp"})
        Put(std::string("7/") + name, "x");
    // The answer is the lowest id neither on disk nor reserved. In product 7 a save, a deletion
    // form and a temporary file take 1, 2 and 4, so 3 is next; with 3 and 5 reserved it is 6. A
    // product without a folder is a failure.
    const struct {
        uint32_t product;
        std::vector<uint32_t> reserved;
        bool ok;
        uint32_t next;
    } cases[] = {
        {7, {3, 5}, true, 6},
        {7, {}, true, 3},
        {12, {}, true, 1},
        {12, {1}, true, 2},
        {99, {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        HybridArray<uint32_t> reserved;
        for (const uint32_t id : c.reserved)
            reserved.Add(id);
        uint32_t next = 0;
        EXPECT_EQ(saves.FindNextFreeSavegameId(c.product, reserved, next), c.ok);
        if (c.ok) {
            EXPECT_EQ(next, c.next);
        }
    }
}

TEST_F(SavegameFilesTest, AllSavegamesSkipSlotsNamedOnlyByAFirstWrite)
{
    const std::string save = SaveFileBytes{516, 0, u"S", "d"}.Build();
    Put("7/3.save", save);
    Put("7/3.save.metadata", MetadataBytes(1, 0));
    Put("7/3.save.deleted", save);
    Put("7/8.save.tmp", save);
    HybridArray<uint32_t> ids;
    ASSERT_TRUE(saves.ListSavegameIds(7, ids));
    std::vector<uint32_t> listed(ids.Data(), ids.Data() + ids.Count());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{3, 8}));
    hv::common::testing::LogCapture log;
    HybridArray<SharedPtr<SavegameItem>> all;
    saves.GetAllSavegames(all);
    // Slot 8 has neither a save nor a deletion form, so fetching it fails. The failure is logged
    // and costs the list only that slot.
    ASSERT_EQ(all.Count(), 1u);
    EXPECT_EQ(all.At(0)->GetSavegameId(), 3u);
    EXPECT_NE(log.All().find("Failed to get savegame prodid:7 savegameid:8"), std::string::npos);
}

TEST_F(SavegameFilesTest, ReslotCopiesAndHistoryMovesEverySlotFile)
{
    const std::string two = SaveFileBytes{516, 0, u"Two", "2"}.Build();
    Put("7/1.save", SaveFileBytes{516, 0, u"One", "1"}.Build());
    Put("7/2.save", two);
    Put("7/2.save.metadata", MetadataBytes(5, 0));
    Put("7/2.save.extendedmeta", ExtendedMetadataBytes(32, kMd5));
    HybridArray<uint32_t> none;
    uint32_t newId = 0;
    // Slots 1 and 2 are taken, so the copy goes to 3. The source keeps its files, and both kinds
    // of metadata are copied unchanged.
    ASSERT_TRUE(saves.ReslotSavegame(7, 2, none, newId));
    EXPECT_EQ(newId, 3u);
    for (const char* suffix : {".save", ".save.metadata", ".save.extendedmeta"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(Bytes(std::string("7/3") + suffix), Bytes(std::string("7/2") + suffix));
    }
    EXPECT_EQ(Bytes("7/2.save"), two);
    EXPECT_FALSE(saves.ReslotSavegame(7, 9, none, newId));

    // A second trip to the history replaces what the first left there.
    saves.MoveSavegameToHistory(7, 2);
    EXPECT_FALSE(Has("7/2.save"));
    EXPECT_EQ(Bytes("7/History/2.save"), two);
    EXPECT_EQ(Bytes("7/History/2.save.extendedmeta"), ExtendedMetadataBytes(32, kMd5));
    const std::string again = SaveFileBytes{516, 0, u"Again", "22"}.Build();
    Put("7/2.save", again);
    Put("7/2.save.metadata", MetadataBytes(6, 1));
    saves.MoveSavegameToHistory(7, 2);
    EXPECT_EQ(Bytes("7/History/2.save"), again);
    EXPECT_EQ(Bytes("7/History/2.save.metadata"), MetadataBytes(6, 1));
    HybridArray<uint32_t> ids;
    ASSERT_TRUE(saves.ListSavegameIds(7, ids));
    EXPECT_EQ(ids.IndexOf(2), HybridArray<uint32_t>::kNotFound);
}

// Without a root, a slot's path would be relative to the working folder, and files would appear
// wherever the tests run. Calls that return nothing are checked by what they leave behind.
TEST_F(SavegameFilesTest, EmptyRootRefusesEveryOperation)
{
    // An unlikely product id: nothing of it may appear in the current folder.
    constexpr uint32_t kProduct = 918273645;
    const std::string stray = std::to_string(kProduct);
    ASSERT_FALSE(fs::exists(stray));
    KestoSavegameFs empty{installed};
    SharedPtr<SavegameItem> item;
    HybridArray<uint32_t> ids, none;
    uint32_t id = 0;
    EXPECT_FALSE(empty.CreateSavegame(kProduct, 1, item));
    EXPECT_FALSE(empty.GetSavegame(kProduct, 1, item));
    EXPECT_FALSE(empty.ListSavegameIds(kProduct, ids));
    EXPECT_FALSE(empty.FindNextFreeSavegameId(kProduct, none, id));
    EXPECT_FALSE(empty.ReslotSavegame(kProduct, 1, none, id));
    empty.MoveSavegameToHistory(kProduct, 1);
    empty.ListProductIds(ids);
    EXPECT_EQ(ids.Count(), 0u);
    EXPECT_FALSE(item);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_FALSE(fs::exists("History"));
}

// Runs the work in a child process that is killed with SIGKILL right before
// the rename that would put its new file in place.
void KilledBeforeRename(const std::function<void()>& work)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook is set in the child's memory alone. SIGKILL can't be caught, so no destructor
        // or clean-up runs, as in a real crash.
        hv::common::File::SetCommitHookForTesting([](const String&) { ::raise(SIGKILL); });
        work();
        // Reached only if the work made no rename; the normal exit then fails the parent's check.
        // _exit skips destructors and exit handlers, so the child doesn't remove the folder the
        // parent still needs.
        _exit(0);
    }
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the loop has already collected the child, this call returns -1 and leaves status alone. A
    // 0 means it is still running, so it is killed and collected to leave no process behind.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child hung";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child got past the rename";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(SavegameFilesTest, WriterKilledBeforeItsRenameLeavesTheOldFiles)
{
    const std::string old = SaveFileBytes{516, 0, u"Old", "old data"}.Build();
    Put("7/5.save", old);
    Put("7/5.save.metadata", MetadataBytes(0, 1));
    Put("7/5.save.extendedmeta", ExtendedMetadataBytes(32, kMd5));
    const std::string savePath = root + "7/5.save";
    KilledBeforeRename([&] {
        const SharedPtr<SavegameDataWriter> writer(new SavegameDataWriter(installed, String(savePath)));
        uint32_t written = 0;
        const std::string data(100000, 'n');
        writer->Write(data.data(), static_cast<uint32_t>(data.size()), written);
        writer->SetName(String("New"));
        writer->Close(true);
    });
    EXPECT_EQ(Bytes("7/5.save"), old);

    // A slot awaiting upload stays marked, whatever the metadata write was.
    KilledBeforeRename([&] { Item(7, 5)->MarkInSync(123); });
    // MarkInSync also removes the extended metadata. That it is still here shows the order: the
    // new metadata goes into place first and the MD5 is dropped afterwards, so a crash before the
    // rename can't leave a marked slot without its sum.
    EXPECT_EQ(Bytes("7/5.save.metadata"), MetadataBytes(0, 1));
    EXPECT_EQ(Bytes("7/5.save.extendedmeta"), ExtendedMetadataBytes(32, kMd5));
    const SharedPtr<SavegameItem> item = Item(7, 5);
    EXPECT_TRUE(item->IsMarkedForUpload());
    EXPECT_EQ(item->GetExtendedMetadata(), String(kMd5));
}

} // namespace
} // namespace launcher::controllers
