/*
 * Builds container images in memory, or in a temporary file, and runs two readers over them:
 * BIG_ReadContainerTable, which fills a key table, and ContainerReader, which also keeps
 * directories and free entries. Builder layouts carry the offsets of blocks, records and data from
 * the build to the checks and to the code that damages the bytes. The builder is first held
 * against literal offsets, since the later tests trust what it writes. The damage tests share one
 * good container and two lists of faults, split by whether the key-table read has to refuse the
 * fault or only note it.
 */
#include "bigfile/Container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::Bytes;
using qeltest::ContainerBuilder;
using qeltest::ContainerLayout;
using qeltest::PutU32;
namespace abe = qeltest::abe;

// Byte i is seed + 7i modulo 256, so Payload(3, 1) is 1, 8, 15. Neighbouring bytes differ and
// entries get their own seeds, so data taken from a wrong offset seldom compares equal.
Bytes Payload(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Keeps the table, extensions and error text together even when ok is false, because the damage
// tests look at what a refused read leaves behind.
struct ReadResult {
    bool ok;
    big::ContainerTable table;
    big::ExtensionList extensions;
    uint32_t configKey = 0;
    std::string error;
};

// The data offset a file entry's record holds.
uint64_t GetEntryOffset(const Bytes& bytes, const ContainerLayout& layout, uint32_t entry) {
    const uint64_t record = layout.entryRecord[entry];
    return (uint64_t(qeltest::GetU32(bytes, record + abe::kFileOffsetHigh)) << 32) |
           qeltest::GetU32(bytes, record + abe::kFileOffsetLow);
}

// The source lives only for this call, so callers examine what the table and extension list hold
// on their own. The default index of 3 is arbitrary for most tests; the one that checks
// FileIndex() passes its own.
ReadResult ReadTable(const Bytes& bytes, uint32_t fileIndex = 3) {
    ReadResult r{};
    big::MemorySource src(bytes.data(), bytes.size());
    r.ok = big::BIG_ReadContainerTable(src, fileIndex, r.table, r.extensions, &r.configKey, true, &r.error);
    return r;
}

// The builder itself, checked against the stored layout with literal
// offsets, so that a misreading shared by builder and readers shows here.
TEST(ContainerBuilderLayout, OneEntryGivesTheDocumentedBytes) {
    // The sizes add up in file order: a 5184-byte header, a 12-byte block record, a 200-byte file
    // entry, another 12-byte block record, a 100-byte directory entry and 3 bytes of data. The
    // data therefore starts at 5508 and the image ends at 5511.
    const Bytes b = ContainerBuilder().Add(0x1234, "a.txt", {7, 8, 9}).ConfigKey(0x55).Build();
    // Assembles a little-endian word by hand, without the helper the builder side uses, so that a
    // byte-order mistake there can't cancel itself out. at() throws on an image that is too short
    // instead of reading past it.
    auto word = [&](size_t at) {
        return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
    };
    ASSERT_EQ(b.size(), 5184u + 12 + 200 + 12 + 100 + 3);
    // The length of 4 is given because the fourth magic byte is zero, and a plain C string
    // comparison would stop before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 4), std::string("ABE\0", 4));
    struct Field { size_t at; uint32_t value; const char* what; };
    // The bases follow from the sizes above: the first file entry is at 5184 + 12 = 5196, the
    // directory block at 5196 + 200 = 5396, and the root directory's entry at 5396 + 12 = 5408.
    // The small added numbers are positions inside an entry.
    const Field fields[] = {
        {4, 4, "version"}, {12, 1, "file blocks"}, {16, 1, "directory blocks"},
        {20, 0, "file table high"}, {24, 5184, "file table low"},
        {28, 0, "directory table high"}, {32, 5184 + 12 + 200, "directory table low"},
        {36, 1, "file slots"}, {40, 1, "directories"}, {44, 1, "files to read"}, {68, 0x55, "configuration key"},
        {5184, 1, "file block count"}, {5188, 0, "next block high"}, {5192, 0, "next block low"},
        {5196 + 80, 0, "entry in use"}, {5196 + 84, 0xFFFFFFFF, "next file"}, {5196 + 100, 0x1234, "key"},
        {5196 + 104, 0, "data offset high"}, {5196 + 108, 5508, "data offset low"}, {5196 + 116, 3, "size"},
        {5396, 1, "directory block count"}, {5408 + 64, 0xFFFFFF, "root's parent"},
        {5408 + 68, 0xFFFFFF, "root's first subdirectory"}, {5408 + 72, 0xFFFFFF, "root's next sibling"},
        {5408 + 76, 0, "root's first file"},
    };
    for (const Field& f : fields) EXPECT_EQ(word(f.at), f.value) << f.what;
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 5196), "a.txt");
    EXPECT_EQ(b[5508], 7);
    EXPECT_EQ(b[5510], 9);
}

TEST(ContainerTable, EveryEntryIsFoundWhereItsDataLies) {
    ContainerBuilder b;
    // Entry 3, for instance, has key 0x103, the name "e3.tga" and 33 bytes. Sizes, seeds and keys
    // all differ from entry to entry, so mixing up two entries fails at least one check below.
    for (uint32_t i = 0; i < 10; ++i) b.Add(0x100 + i, "e" + std::to_string(i) + (i % 2 ? ".tga" : ".wav"), Payload(30 + i, uint8_t(i)));
    // Ten entries at three to a block take four blocks, the last holding a single entry. With the
    // blocks reversed, a reader that ran straight on through the file instead of following the
    // links would go wrong.
    b.EntriesPerBlock(3).ReverseBlocks().ConfigKey(0xC0FF).FillUninterpreted();
    ContainerLayout layout;
    const Bytes bytes = b.Build(&layout);

    ReadResult r = ReadTable(bytes, 5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.configKey, 0xC0FFu);
    ASSERT_EQ(r.extensions.Count(), 2u);
    // Extensions are numbered in the order they are first met: entry 0 brings "wav" as 0 and entry
    // 1 brings "tga" as 1. The other eight entries reuse those two numbers, which is why the count
    // stays at 2.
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
        // Compares the image itself at the offset found, so an offset that agreed with the layout
        // but not with the stored data would still fail.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + long(slot->value.Offset())));
    }
}

TEST(ContainerTable, OnlyTheHeadersCountOfEntriesIsRead) {
    ContainerBuilder b;
    for (uint32_t i = 0; i < 6; ++i) b.Add(10 + i, "x", Payload(4, 0));
    // The limit of 3 falls in the middle of the second two-entry block, so the read has to stop
    // inside a block and not just between blocks. Keys 10 to 12 are found and 13 to 15 are not.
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
    b.FillUninterpreted();  // the free entry's word at 80 is then 0xA5FFFFFF
    ReadResult r = ReadTable(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.table.Find(2), nullptr);
    // An entry stored with key 0 is never entered in the table, so looking up 0 finds nothing
    // although "nokey.a" has data.
    EXPECT_EQ(r.table.Find(0), nullptr);
    ASSERT_NE(r.table.Find(1), nullptr);
    EXPECT_EQ(r.table.Find(1)->value.size, 9u);  // the later entry wins
    // The whole value is replaced, not just the size: the extension is also that of "second.b".
    EXPECT_EQ(*r.extensions.At(r.table.Find(1)->value.Extension()), "b");
}

TEST(ContainerTable, ExtensionIsTheTextAfterTheLastDot) {
    struct Case { const char* name; const char* extension; };
    // A name without a dot and a name ending in one both give the empty text, which is still a
    // stored extension with its own number and not kNoExtension. Letter case is kept as written.
    const Case cases[] = {{"plain", ""}, {"a.b.tga", "tga"}, {"shot.TGA", "TGA"}, {"x.", ""}};
    for (const Case& c : cases) {
        ReadResult r = ReadTable(ContainerBuilder().Add(7, c.name, Payload(1, 0)).Build());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(*r.extensions.At(r.table.Find(7)->value.Extension()), c.extension) << c.name;
    }
}

TEST(ContainerTable, AFullExtensionListGivesNoExtension) {
    big::ExtensionList list;
    // Fills the list with kNoExtension different texts, numbered 0 to kNoExtension - 1. The next
    // number would be kNoExtension itself, which has to go on meaning "none", so every new text
    // from there on gets that answer.
    for (uint32_t i = 0; i < big::kNoExtension; ++i) ASSERT_EQ(list.Intern(std::to_string(i)), i);
    EXPECT_EQ(list.Intern("last"), big::kNoExtension);  // the 262,144th text
    EXPECT_EQ(list.Intern("beyond"), big::kNoExtension);
    // Texts already in the list are still found once it is full.
    EXPECT_EQ(list.Intern("7"), 7u);
    EXPECT_EQ(list.At(big::kNoExtension), nullptr);  // "none", not "last"
    ASSERT_NE(list.At(big::kNoExtension - 1), nullptr);
    EXPECT_EQ(*list.At(big::kNoExtension - 1), std::to_string(big::kNoExtension - 1));
}

TEST(ContainerTable, TableIsSizedFromTheHeaderAndGrows) {
    ContainerBuilder b;
    // Keys start at 1 because key 0 is never entered. Names repeat and the entries carry no data,
    // so the table's size depends on the number of keys alone.
    for (uint32_t i = 1; i <= 1000; ++i) b.Add(i, "k", {});
    ReadResult r = ReadTable(b.Build());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.table.SlotCount(), 2048u);  // 512, then 1,024, then 2,048
    EXPECT_EQ(r.table.UsedCount(), 1000u);

    ReadResult empty = ReadTable(ContainerBuilder().Build());
    ASSERT_TRUE(empty.ok) << empty.error;
    // A valid container without entries gets 16 slots, which tells it apart from the 4 slots a
    // refused read leaves.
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

// A container file larger than entry locations can address: the bytes
// given, then zeros up to the claimed size.
class HugeSource final : public big::ByteSource {
public:
    // Only a reference to the bytes is kept, so they must outlive the source.
    HugeSource(const Bytes& bytes, uint64_t size) : bytes_(bytes), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        // The first test has to come first: with offset no greater than size_, the subtraction
        // can't wrap. With a size of 10, a read of 3 bytes at 8 leaves 10 - 8 = 2 and is refused,
        // while offset + n could overflow for huge values.
        if (offset > size_ || size_ - offset < n) return false;
        auto* out = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) out[i] = offset + i < bytes_.size() ? bytes_[size_t(offset + i)] : 0;
        return true;
    }

private:
    const Bytes& bytes_;
    uint64_t size_;
};

TEST(ContainerTable, EntriesBeyond64GiBAreRefused) {
    ContainerLayout layout;
    Bytes bytes = ContainerBuilder().Add(1, "near", Payload(3, 0)).Add(2, "far", Payload(3, 0)).Build(&layout);
    // Adding 2^36 changes only the high word, which becomes 16, so one write is enough to move the
    // entry. An offset cut to 36 bits would land on the real data of "far" and look valid.
    const uint64_t far = (uint64_t(1) << 36) + layout.entryData[1];  // the same low 36 bits plus 64 GiB
    PutU32(bytes, layout.entryRecord[1] + abe::kFileOffsetHigh, uint32_t(far >> 32));
    // The claimed size ends exactly after the three bytes at far, so the entry lies inside the
    // file and the refusal can't come from the end-of-file check. The error text is tested for the
    // same reason.
    HugeSource src(bytes, far + 3);
    big::ContainerTable table;
    big::ExtensionList extensions;
    std::string error;
    EXPECT_FALSE(big::BIG_ReadContainerTable(src, 0, table, extensions, nullptr, true, &error));
    EXPECT_NE(error.find("64 GiB"), std::string::npos) << error;
    EXPECT_EQ(table.Find(2), nullptr);
    // The first entry is fine in itself, yet it must not be found either: a refusal leaves no
    // partly filled table.
    EXPECT_EQ(table.Find(1), nullptr);
}

// Damaged containers. Faults in what the key-table read uses refuse the
// container for both readers; faults in the directory chain or in entries
// without a key refuse it only for the container reader, which keeps them.
struct Damage {
    const char* name;
    std::function<void(Bytes&, const ContainerLayout&)> apply;
};

// Has to match the order of Add calls in GoodContainer, where five entries with keys come first,
// at indices 0 to 4.
constexpr uint32_t kUnkeyed = 5;  // the index of the entry without a key

// Six entries at two to a block give three file blocks: 0 and 1, 2 and 3, then 4 and 5. The faults
// below rely on this, for example on fileBlocks[1] existing and on entry 5 having no key.
Bytes GoodContainer(ContainerLayout& layout) {
    ContainerBuilder b;
    for (uint32_t i = 0; i < 5; ++i) b.Add(0x40 + i, "d" + std::to_string(i) + ".bin", Payload(64, uint8_t(i)));
    b.Add(0, "nokey.bin", Payload(64, 9));
    b.EntriesPerBlock(2).AddDirectory({"", abe::kNoDir, abe::kNoDir, abe::kNoDir, 0});
    return b.Build(&layout);
}

// Each of these touches the header, a file block or a keyed entry, all of which the key-table read
// depends on.
const Damage kDamagesInWhatIsRead[] = {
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
         // The first block names itself as its successor. Writing the low word is enough, as the
         // block lies below 4 GiB and its high word is already zero.
         PutU32(b, l.fileBlocks[0] + abe::kBlkNextLow, uint32_t(l.fileBlocks[0]));
     }},
    {"block entry count beyond the file",
     [](Bytes& b, const ContainerLayout& l) {
         // The header's limit is raised too. With the limit left at 6, a read could stop there and
         // never depend on the block's inflated count.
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
         // Starts 4 bytes into the block, so the overlap has to be found by comparing ranges;
         // looking for equal start offsets would miss it.
         PutU32(b, l.entryRecord[2] + abe::kFileOffsetLow, uint32_t(l.fileBlocks[1]) + 4);
     }},
};

const Damage kDamagesInWhatIsNotRead[] = {
    {"entry data over the directory block",
     [](Bytes& b, const ContainerLayout& l) {
         // Entry 2 has a key, so the table still takes it with its new offset. The clash is with
         // the directory block, which the key-table read doesn't need, so it is only noted.
         PutU32(b, l.entryRecord[2] + abe::kFileOffsetLow, uint32_t(l.dirBlocks[0]));
     }},
    {"directory block past the end",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrDirTableLow, 0xFFFFFFF0); }},
    {"directory block count beyond the file",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrDirBlocks, 0x7FFFFFFF); }},
    {"directory block over a file-table block",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, abe::kHdrDirTableLow, uint32_t(l.fileBlocks[1])); }},
    {"directory chain longer than the header says",
     [](Bytes& b, const ContainerLayout&) { PutU32(b, abe::kHdrDirCount, 0); }},
    {"unkeyed entry data past the end",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, l.entryRecord[kUnkeyed] + abe::kFileSize, 0x10000); }},
    {"unkeyed entry data inside the header",
     [](Bytes& b, const ContainerLayout& l) { PutU32(b, l.entryRecord[kUnkeyed] + abe::kFileOffsetLow, 16); }},
};

TEST(ContainerDamage, TheKeyTableReadRefusesFaultsInWhatItReads) {
    for (const Damage& d : kDamagesInWhatIsRead) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        // The same container must read well before the damage, or a refusal afterwards would prove
        // nothing about the fault. It is rebuilt for each fault, so faults don't add up.
        ASSERT_TRUE(ReadTable(bytes).ok) << "undamaged";
        d.apply(bytes, layout);
        ReadResult r = ReadTable(bytes);
        EXPECT_FALSE(r.ok) << d.name;
        EXPECT_FALSE(r.error.empty()) << d.name;
        // Four slots with none used is the state of an empty table, the same as after a wrong
        // magic.
        EXPECT_EQ(r.table.SlotCount(), 4u) << d.name;
        EXPECT_EQ(r.table.UsedCount(), 0u) << d.name;
    }
}

TEST(ContainerDamage, TheKeyTableReadNotesFaultsInWhatItNeverReads) {
    for (const Damage& d : kDamagesInWhatIsNotRead) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        std::vector<std::string> notes;
        {
            big::MemorySource src(bytes.data(), bytes.size());
            big::ContainerTable table;
            big::ExtensionList extensions;
            ASSERT_TRUE(big::BIG_ReadContainerTable(src, 0, table, extensions, nullptr, true, nullptr, &notes));
            // The message is evaluated only when the expectation fails, so front() isn't called on
            // an empty vector. The same vector goes to the second read, so it must be empty here
            // for the later check to mean anything.
            EXPECT_TRUE(notes.empty()) << "undamaged: " << notes.front();
        }
        d.apply(bytes, layout);
        big::MemorySource src(bytes.data(), bytes.size());
        big::ContainerTable table;
        big::ExtensionList extensions;
        std::string error;
        EXPECT_TRUE(big::BIG_ReadContainerTable(src, 0, table, extensions, nullptr, true, &error, &notes))
            << d.name << ": " << error;
        EXPECT_FALSE(notes.empty()) << d.name;
        for (uint32_t i = 0; i < 5; ++i) {
            const auto* slot = table.Find(0x40 + i);
            ASSERT_NE(slot, nullptr) << d.name << " " << i;
            // The expected offset comes from the damaged bytes and not from layout.entryData,
            // because one of the faults moves entry 2.
            EXPECT_EQ(slot->value.Offset(), GetEntryOffset(bytes, layout, i)) << d.name << " " << i;
        }
    }
}

TEST(ContainerDamage, TheContainerReaderRefusesDamagedContainers) {
    // Both lists together: ContainerReader keeps directories and entries without a key as well, so
    // faults the key-table read merely notes are refusals here.
    std::vector<Damage> all(std::begin(kDamagesInWhatIsRead), std::end(kDamagesInWhatIsRead));
    all.insert(all.end(), std::begin(kDamagesInWhatIsNotRead), std::end(kDamagesInWhatIsNotRead));
    for (const Damage& d : all) {
        ContainerLayout layout;
        Bytes bytes = GoodContainer(layout);
        d.apply(bytes, layout);
        big::MemorySource src(bytes.data(), bytes.size());
        big::ContainerReader reader;
        EXPECT_FALSE(reader.OpenFrom(src)) << d.name;
        EXPECT_FALSE(reader.LastError().empty()) << d.name;
        // After a failed open the reader answers as if nothing were open: no slots, and -1 for a
        // key the good container holds.
        EXPECT_EQ(reader.FileSlots(), 0u) << d.name;
        EXPECT_EQ(reader.IndexByKey(0x40), -1) << d.name;
    }
}

TEST(ContainerDamage, ReaderRefusesTablesItCouldNotHold) {
    struct Case {
        const char* name;
        uint32_t field, value;
    };
    // The container has six entries, so three slots can't hold them. The two counts of 0xFFFFFFFF
    // claim far more records than the file has bytes for.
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
    // Runs before each test, so a test may change bytes without affecting the others. Three
    // entries and three directories to a block put index 3 of both kinds in a second block, which
    // makes the reader follow both chains.
    void SetUp() override {
        ContainerBuilder b;
        b.Add(0x11, "readme.txt", Payload(10, 1));  // index 0
        b.AddFree(0x12, "gone.txt");                // index 1
        b.Add(0x13, "map.wor", Payload(20, 2));     // index 2
        b.Add(0x14, "tex.tga", Payload(30, 3));     // index 3
        b.EntriesPerBlock(3).ReverseBlocks().Version(5).ConfigKey(0x99).FillUninterpreted();
        // root "" -> { "Worlds" -> { "Forest" }, "Textures" }
        b.AddDirectory({"", abe::kNoDir, 1, abe::kNoDir, 0});
        // After the name come the parent, the first subdirectory, the next sibling and the first
        // file. "Worlds" thus has parent 0, child 3 ("Forest"), sibling 2 ("Textures") and first
        // file 2 ("map.wor").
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
    // Four entries make 3 the last index; one past it gives null.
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
    // An index past the end answers the same as the root, which has no parent, so callers can't
    // tell the two apart from this value.
    EXPECT_EQ(reader.DirParent(99), big::kNoDirectory);

    // The reader clears the word at 8, the reserved area and the text's
    // last byte, and keeps the rest of the header as it was.
    const uint8_t* header = reader.RawHeader();
    // GetU32 takes Bytes, so the first 12 header bytes are copied into one before the word at 8 is
    // read.
    EXPECT_EQ(qeltest::GetU32(Bytes(header, header + 12), 8), 0u);
    EXPECT_EQ(std::count(header + 588, header + abe::kHeaderSize, 0), long(abe::kHeaderSize - 588));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header) + 52), "QelTest");
    EXPECT_EQ(header[100], ContainerBuilder::kFillByte);
    // The words kept from each file entry.
    ASSERT_NE(reader.Entry(2), nullptr);
    EXPECT_EQ(reader.Entry(2)->word88, 0xA5A5A5A5u);
    EXPECT_EQ(reader.Entry(2)->word196, 0xA5A5A5A5u);
    EXPECT_EQ(reader.Entry(2)->word80, 0xA5A5A5A5u);
    EXPECT_TRUE(reader.Entry(1)->IsFree());
    reader.CloseAll();
    EXPECT_EQ(reader.FileSlots(), 0u);
    EXPECT_EQ(reader.IndexByKey(0x13), -1);
}

TEST_F(ContainerReaderTest, DirectoryByPathIgnoresCase) {
    big::MemorySource src(bytes.data(), bytes.size());
    big::ContainerReader reader;
    ASSERT_TRUE(reader.OpenFrom(src)) << reader.LastError();
    struct Case { const char* path; uint32_t dir; };
    // A path is matched from the root, one level at a time, and needs its leading slash: "/Forest"
    // fails because that directory lies under Worlds, and "Worlds" fails for want of the slash.
    // The empty path is the root itself.
    const Case cases[] = {
        {"", 0}, {"/worlds", 1}, {"/WORLDS/forest", 3}, {"/Textures", 2},
        {"/Worlds/Nope", big::kNoDirectory}, {"/Forest", big::kNoDirectory}, {"Worlds", big::kNoDirectory},
    };
    for (const Case& c : cases) EXPECT_EQ(reader.DirByPath(c.path), c.dir) << c.path;
    EXPECT_EQ(reader.DirByPath(std::string(300, 'a').c_str()), big::kNoDirectory);
}

// Opening accepts the loop, so the walk itself has to end. Textures is the third record of the
// first directory block, hence two entry sizes past the block record; from Worlds the siblings
// then run to Textures and back to Worlds.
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
