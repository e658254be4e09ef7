#include "bigfile/Container.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::Bytes;
using qeltest::ContainerBuilder;
using qeltest::ContainerLayout;
using qeltest::PutU32;
namespace abe = qeltest::abe;

Bytes Payload(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

struct ReadResult {
    bool ok;
    big::ContainerTable table;
    big::ExtensionList extensions;
    uint32_t configKey = 0;
    std::string error;
};

ReadResult ReadTable(const Bytes& bytes, uint32_t fileIndex = 3) {
    ReadResult r{};
    big::MemorySource src(bytes.data(), bytes.size());
    r.ok = big::BIG_ReadContainerTable(src, fileIndex, r.table, r.extensions, &r.configKey, true, &r.error);
    return r;
}

TEST(ContainerTable, EveryEntryIsFoundWhereItsDataLies) {
    ContainerBuilder b;
    for (uint32_t i = 0; i < 10; ++i) b.Add(0x100 + i, "e" + std::to_string(i) + (i % 2 ? ".tga" : ".wav"), Payload(30 + i, uint8_t(i)));
    b.EntriesPerBlock(3).ReverseBlocks().ConfigKey(0xC0FF);
    ContainerLayout layout;
    const Bytes bytes = b.Build(&layout);

    ReadResult r = ReadTable(bytes, 5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.configKey, 0xC0FFu);
    ASSERT_EQ(r.extensions.Count(), 2u);
    EXPECT_EQ(*r.extensions.At(0), "wav");
    EXPECT_EQ(*r.extensions.At(1), "tga");
    for (uint32_t i = 0; i < 10; ++i) {
        const auto* slot = r.table.Find(0x100 + i);
        ASSERT_NE(slot, nullptr) << i;
        EXPECT_EQ(slot->value.size, 30 + i);
        EXPECT_EQ(slot->value.Offset(), layout.entryData[i]);
        EXPECT_EQ(slot->value.FileIndex(), 5u);
        EXPECT_EQ(slot->value.Extension(), i % 2 ? 1u : 0u);
        const Bytes expected = Payload(30 + i, uint8_t(i));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + long(slot->value.Offset())));
    }
}

TEST(ContainerTable, OnlyTheHeadersCountOfEntriesIsRead) {
    ContainerBuilder b;
    for (uint32_t i = 0; i < 6; ++i) b.Add(10 + i, "x", Payload(4, 0));
    b.EntriesPerBlock(2).FilesToRead(3);
    ReadResult r = ReadTable(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(r.table.Find(10 + i) != nullptr, i < 3) << i;
}

TEST(ContainerTable, FreeKeyZeroAndDuplicateEntries) {
    ContainerBuilder b;
    b.Add(1, "first.a", Payload(5, 1));
    b.AddFree(2, "free.a");
    b.Add(0, "nokey.a", Payload(5, 2));
    b.Add(1, "second.b", Payload(9, 3));
    ReadResult r = ReadTable(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.table.Find(2), nullptr);
    EXPECT_EQ(r.table.Find(0), nullptr);
    ASSERT_NE(r.table.Find(1), nullptr);
    EXPECT_EQ(r.table.Find(1)->value.size, 9u);  // the later entry wins
    EXPECT_EQ(*r.extensions.At(r.table.Find(1)->value.Extension()), "b");
}

TEST(ContainerTable, ExtensionIsTheTextAfterTheLastDot) {
    struct Case { const char* name; const char* extension; };
    const Case cases[] = {{"plain", ""}, {"a.b.tga", "tga"}, {"shot.TGA", "TGA"}, {"x.", ""}};
    for (const Case& c : cases) {
        ReadResult r = ReadTable(ContainerBuilder().Add(7, c.name, Payload(1, 0)).Build());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(*r.extensions.At(r.table.Find(7)->value.Extension()), c.extension) << c.name;
    }
}

TEST(ContainerTable, TableIsSizedFromTheHeaderAndGrows) {
    ContainerBuilder b;
    for (uint32_t i = 1; i <= 1000; ++i) b.Add(i, "k", {});
    ReadResult r = ReadTable(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.table.SlotCount(), 2048u);  // 512, then 1,024, then 2,048
    EXPECT_EQ(r.table.UsedCount(), 1000u);

    ReadResult empty = ReadTable(ContainerBuilder().Build());
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.table.SlotCount(), 16u);
}

TEST(ContainerTable, WrongMagicLeavesAnEmptyTable) {
    Bytes bytes = ContainerBuilder().Add(1, "a", Payload(3, 0)).Build();
    bytes[3] = 1;  // "ABE" followed by a non-zero byte
    ReadResult r = ReadTable(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.table.SlotCount(), 4u);
    EXPECT_EQ(r.table.Find(1), nullptr);
}

// Damaged containers: both the key-table read and the container reader refuse them.
struct Damage {
    const char* name;
    std::function<void(Bytes&, const ContainerLayout&)> apply;
};

Bytes GoodContainer(ContainerLayout& layout) {
    ContainerBuilder b;
    for (uint32_t i = 0; i < 5; ++i) b.Add(0x40 + i, "d" + std::to_string(i) + ".bin", Payload(64, uint8_t(i)));
    b.EntriesPerBlock(2).AddDirectory({"", abe::kNoDir, abe::kNoDir, abe::kNoDir, 0});
    return b.Build(&layout);
}

const Damage kDamages[] = {
    {"truncated header", [](Bytes& b, const ContainerLayout&) { b.resize(abe::kHeaderSize - 1); }},
    {"empty file", [](Bytes& b, const ContainerLayout&) { b.clear(); }},
    {"first file block past the end",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrFileTableLow, uint32_t(b.size())); }},
    {"file block offset above 4 GiB", [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrFileTableHigh, 1); }},
    {"file block inside the header", [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrFileTableLow, 100); }},
    {"block count beyond the file",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrFileBlocks, 0x7FFFFFFF); }},
    {"block chain loops",
     [](Bytes& b, const ContainerLayout& l) {
         PutU32(b, l.fileBlocks[0] + abe::kBlkNextLow, uint32_t(l.fileBlocks[0]));
     }},
    {"block entry count beyond the file",
     [](Bytes& b, const ContainerLayout& l) {
         PutU32(b, abe::kHdrFilesToRead, 0xFFFFFFFF);
         PutU32(b, l.fileBlocks.back() + abe::kBlkCount, 0x10000000);
     }},
    {"truncated inside the file table", [](Bytes& b, const ContainerLayout& l) { b.resize(l.entryRecord[3] + 50); }},
    {"entry data past the end",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, l.entryRecord[4] + abe::kFileSize, 0x10000); }},
    {"entry offset past the end",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, l.entryRecord[1] + abe::kFileOffsetHigh, 2); }},
    {"entry data inside the header",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, l.entryRecord[0] + abe::kFileOffsetLow, 16); }},
    {"entry data over a file-table block",
     [](Bytes& b, const ContainerLayout& l) {
         PutU32(b, l.entryRecord[2] + abe::kFileOffsetLow, uint32_t(l.fileBlocks[1]) + 4);
     }},
    {"entry data over the directory block",
     [](Bytes& b, const ContainerLayout& l) {
         PutU32(b, l.entryRecord[2] + abe::kFileOffsetLow, uint32_t(l.dirBlocks[0]));
     }},
    {"directory block past the end",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrDirTableLow, 0xFFFFFFF0); }},
    {"directory chain longer than the header says",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrDirCount, 0); }},
};

TEST(ContainerDamage, TheKeyTableReadRefusesDamagedContainers) {
    for (const Damage& d : kDamages) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        ASSERT_TRUE(ReadTable(bytes).ok) << "undamaged";
        d.apply(bytes, layout);
        ReadResult r = ReadTable(bytes);
        EXPECT_FALSE(r.ok) << d.name;
        EXPECT_FALSE(r.error.empty()) << d.name;
        EXPECT_EQ(r.table.SlotCount(), 4u) << d.name;
        EXPECT_EQ(r.table.UsedCount(), 0u) << d.name;
    }
}

TEST(ContainerDamage, TheContainerReaderRefusesDamagedContainers) {
    for (const Damage& d : kDamages) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        d.apply(bytes, layout);
        big::MemorySource src(bytes.data(), bytes.size());
        big::ContainerReader reader;
        EXPECT_FALSE(reader.OpenFrom(src)) << d.name;
        EXPECT_FALSE(reader.LastError().empty()) << d.name;
        EXPECT_EQ(reader.FileSlots(), 0u) << d.name;
        EXPECT_EQ(reader.IndexByKey(0x40), -1) << d.name;
    }
}

TEST(ContainerDamage, ReaderRefusesTablesItCouldNotHold) {
    struct Case {
        const char* name;
        uint32_t field, value;
    };
    const Case cases[] = {
        {"fewer slots than entries", abe::kHdrFileSlots, 3},
        {"slots far beyond the file", abe::kHdrFileSlots, 0xFFFFFFFF},
        {"directories far beyond the file", abe::kHdrDirCount, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        PutU32(bytes, c.field, c.value);
        big::MemorySource src(bytes.data(), bytes.size());
        big::ContainerReader reader;
        EXPECT_FALSE(reader.OpenFrom(src)) << c.name;
    }
}

class ContainerReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ContainerBuilder b;
        b.Add(0x11, "readme.txt", Payload(10, 1));  // index 0
        b.AddFree(0x12, "gone.txt");                // index 1
        b.Add(0x13, "map.wor", Payload(20, 2));     // index 2
        b.Add(0x14, "tex.tga", Payload(30, 3));     // index 3
        b.EntriesPerBlock(3).ReverseBlocks().Version(5).ConfigKey(0x99);
        // root "" -> { "Worlds" -> { "Forest" }, "Textures" }
        b.AddDirectory({"", abe::kNoDir, 1, abe::kNoDir, 0});
        b.AddDirectory({"Worlds", 0, 3, 2, 2});
        b.AddDirectory({"Textures", 0, abe::kNoDir, abe::kNoDir, 3});
        b.AddDirectory({"Forest", 1, abe::kNoDir, abe::kNoDir, 0xFFFFFFFF});
        b.DirsPerBlock(3);
        bytes = b.Build(&layout);
    }
    Bytes bytes;
    ContainerLayout layout;
};

TEST_F(ContainerReaderTest, KeepsEntriesDirectoriesAndKeys) {
    qeltest::TempDir dir;
    ASSERT_TRUE(qeltest::WriteFile(dir / "c.kyv.bf", bytes));
    big::ContainerReader reader;
    ASSERT_TRUE(reader.Open((dir / "c.kyv.bf").c_str())) << reader.LastError();
    EXPECT_EQ(reader.Version(), 5u);
    EXPECT_EQ(reader.ConfigKey(), 0x99u);
    EXPECT_EQ(reader.FilesToRead(), 4u);
    EXPECT_STREQ(reader.EntryName(2), "map.wor");
    EXPECT_EQ(reader.EntryKey(3), 0x14u);
    EXPECT_EQ(reader.EntrySize(3), 30u);
    EXPECT_EQ(reader.EntryNext(0), 1u);
    EXPECT_EQ(reader.EntryName(4), nullptr);
    EXPECT_EQ(reader.IndexByKey(0x13), 2);
    EXPECT_EQ(reader.IndexByKey(0x12), -1);  // free
    EXPECT_EQ(reader.IndexByKey(0), -1);
    uint64_t offset = 0;
    ASSERT_TRUE(reader.OffsetByKey(0x14, &offset));
    EXPECT_EQ(offset, layout.entryData[3]);

    EXPECT_EQ(reader.DirCount(), 4u);
    EXPECT_STREQ(reader.DirName(2), "Textures");
    EXPECT_EQ(reader.DirParent(3), 1u);
    EXPECT_EQ(reader.DirFirstFile(2), 3u);
    EXPECT_EQ(reader.DirParent(0), big::kNoDirectory);
    EXPECT_EQ(reader.DirParent(99), big::kNoDirectory);

    // The reader clears the words it does not keep.
    EXPECT_EQ(reader.RawHeader()[59], 0);
    reader.CloseAll();
    EXPECT_EQ(reader.FileSlots(), 0u);
    EXPECT_EQ(reader.IndexByKey(0x13), -1);
}

TEST_F(ContainerReaderTest, DirectoryByPathIgnoresCase) {
    big::MemorySource src(bytes.data(), bytes.size());
    big::ContainerReader reader;
    ASSERT_TRUE(reader.OpenFrom(src)) << reader.LastError();
    struct Case { const char* path; uint32_t dir; };
    const Case cases[] = {
        {"", 0}, {"/worlds", 1}, {"/WORLDS/forest", 3}, {"/Textures", 2},
        {"/Worlds/Nope", big::kNoDirectory}, {"/Forest", big::kNoDirectory}, {"Worlds", big::kNoDirectory},
    };
    for (const Case& c : cases) EXPECT_EQ(reader.DirByPath(c.path), c.dir) << c.path;
    EXPECT_EQ(reader.DirByPath(std::string(300, 'a').c_str()), big::kNoDirectory);
}

TEST_F(ContainerReaderTest, LoopingDirectoryTreeEndsTheWalk) {
    // Textures' sibling points back at Worlds: a path that matches neither loops.
    PutU32(bytes, layout.dirBlocks[0] + abe::kBlockRecordSize + 2 * abe::kDirEntrySize + abe::kDirNextSibling, 1);
    big::MemorySource src(bytes.data(), bytes.size());
    big::ContainerReader reader;
    ASSERT_TRUE(reader.OpenFrom(src));
    EXPECT_EQ(reader.DirByPath("/Sounds"), big::kNoDirectory);
}

TEST(ContainerReader, MissingFileFails) {
    big::ContainerReader reader;
    EXPECT_FALSE(reader.Open("/nonexistent/qel/Gen_Common.kyv.bf"));
    EXPECT_FALSE(reader.LastError().empty());
}

}  // namespace
