/*
 * Turns in-memory descriptions into container, resource and data-folder bytes, and writes them to
 * disk. A container builder only collects entries and settings; its Build then fixes every table's
 * position first, fills in the tables and appends the data behind them. Resource builders grow a
 * payload and a reference table separately and join them behind a header at the end. The folder
 * builder writes each piece at once and keeps one success flag over all writes. The little-endian
 * word helpers at the top serve the container and resource formats alike.
 */
#include "testing/BigFileBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qeltest {

void PutU32(Bytes& bytes, uint64_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Reads through at(), so a word that reaches past the end throws std::out_of_range instead of
// reading stray memory.
uint32_t GetU32(const Bytes& bytes, uint64_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// 0x11223344 is appended as 44 33 22 11, or as 11 22 33 44 with bigEndian.
void AppendU32(Bytes& bytes, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * (bigEndian ? 3 - i : i))));
}

namespace {

// The name, its terminator, then fill up to the field's 64 bytes.
void PutName(Bytes& bytes, uint64_t offset, const std::string& name, uint8_t fill) {
    const size_t n = std::min<size_t>(name.size(), 63);
    std::memcpy(bytes.data() + offset, name.data(), n);
    bytes[offset + n] = 0;
    std::memset(bytes.data() + offset + n + 1, fill, 63 - n);
}

// Covers from up to but not including to; both must lie inside the buffer.
void Fill(Bytes& bytes, uint64_t from, uint64_t to, uint8_t fill) {
    std::memset(bytes.data() + from, fill, size_t(to - from));
}

// The high word comes first, yet each word is little-endian: 0x100000002 is stored as the word 1,
// then the word 2.
void PutOffset(Bytes& bytes, uint64_t at, uint64_t value) {
    PutU32(bytes, at, uint32_t(value >> 32));
    PutU32(bytes, at + 4, uint32_t(value));
}

// Splits count items into blocks of perBlock (0: one block); at least one block.
std::vector<uint32_t> BlockSizes(size_t count, uint32_t perBlock) {
    std::vector<uint32_t> sizes;
    if (perBlock == 0 || count == 0) {
        sizes.push_back(uint32_t(count));
        return sizes;
    }
    for (size_t done = 0; done < count; done += perBlock) sizes.push_back(uint32_t(std::min<size_t>(perBlock, count - done)));
    return sizes;
}

}  // namespace

// Keys are not checked for duplicates; entries keep the order of the calls, which is also their
// index in the file table.
ContainerBuilder& ContainerBuilder::Add(uint32_t key, std::string name, Bytes data) {
    entries_.push_back({key, std::move(name), std::move(data), false});
    return *this;
}

std::vector<uint32_t> ContainerBuilder::Keys() const {
    std::vector<uint32_t> keys;
    for (const Entry& e : entries_)
        if (!e.free) keys.push_back(e.key);
    return keys;
}

ContainerBuilder& ContainerBuilder::AddText(uint32_t key, std::string name, std::string_view text) {
    return Add(key, std::move(name), Bytes(text.begin(), text.end()));
}

// Leaves the data empty, from which Build gets a stored size of 0.
ContainerBuilder& ContainerBuilder::AddFree(uint32_t key, std::string name) {
    entries_.push_back({key, std::move(name), {}, true});
    return *this;
}

// As soon as one directory is added, Build no longer makes its own root, and the caller's links
// are written as given.
ContainerBuilder& ContainerBuilder::AddDirectory(ContainerDir dir) {
    dirs_.push_back(std::move(dir));
    return *this;
}

// These setters only store values that Build reads, so they may come before or after the entries.
ContainerBuilder& ContainerBuilder::EntriesPerBlock(uint32_t n) { entriesPerBlock_ = n; return *this; }
ContainerBuilder& ContainerBuilder::DirsPerBlock(uint32_t n) { dirsPerBlock_ = n; return *this; }
ContainerBuilder& ContainerBuilder::ReverseBlocks(bool on) { reverse_ = on; return *this; }
ContainerBuilder& ContainerBuilder::Version(uint32_t v) { version_ = v; return *this; }
ContainerBuilder& ContainerBuilder::ConfigKey(uint32_t key) { configKey_ = key; return *this; }
ContainerBuilder& ContainerBuilder::FilesToRead(uint32_t n) { filesToRead_ = n; return *this; }
ContainerBuilder& ContainerBuilder::FileSlots(uint32_t n) { fileSlots_ = n; return *this; }
ContainerBuilder& ContainerBuilder::FillUninterpreted(bool on) { fill_ = on; return *this; }

Bytes ContainerBuilder::Build(ContainerLayout* layoutOut) const {
    using namespace abe;
    ContainerLayout layout;
    std::vector<ContainerDir> dirs = dirs_;
    if (dirs.empty()) {
        ContainerDir root;
        // The root points at entry 0, and the entries' next links lead through the rest; with no
        // entries it holds the end mark instead.
        root.firstFile = entries_.empty() ? 0xFFFFFFFF : 0;
        dirs.push_back(root);
    }

    const std::vector<uint32_t> fileSizes = BlockSizes(entries_.size(), entriesPerBlock_);
    const std::vector<uint32_t> dirSizes = BlockSizes(dirs.size(), dirsPerBlock_);

    // Disk order of the blocks: file blocks then directory blocks, each run
    // reversed on request; offsets are recorded in chain order.
    uint64_t at = kHeaderSize;
    // Sizes {2, 2, 1} of 200-byte records from 5184 on give offsets 5184, 5596 and 6008. Reversed,
    // the last block of the chain is placed first: the chain order then reads 5808, 5396, 5184.
    // Both ways the next free byte is 6220.
    auto place = [&](const std::vector<uint32_t>& sizes, uint32_t recordSize, std::vector<uint64_t>& out) {
        out.assign(sizes.size(), 0);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const size_t chainIndex = reverse_ ? sizes.size() - 1 - i : i;
            out[chainIndex] = at;
            at += kBlockRecordSize + uint64_t(sizes[chainIndex]) * recordSize;
        }
    };
    place(fileSizes, kFileEntrySize, layout.fileBlocks);
    place(dirSizes, kDirEntrySize, layout.dirBlocks);
    layout.dataStart = at;

    const uint8_t fill = fill_ ? kFillByte : 0;
    // Exactly as long as header and tables, so the first data appended below lands at dataStart.
    Bytes out(at, 0);
    if (fill_) {
        // Header bytes 8-11, 48-67 and 72-5183 are not interpreted.
        Fill(out, 8, 12, fill);
        // This range also covers the text field at 52, so the fill has to come before the text is
        // written.
        Fill(out, 48, 68, fill);
        Fill(out, 72, kHeaderSize, fill);
    }
    PutU32(out, kHdrMagic, kMagic);
    PutU32(out, kHdrVersion, version_);
    PutU32(out, kHdrFileBlocks, uint32_t(fileSizes.size()));
    PutU32(out, kHdrDirBlocks, uint32_t(dirSizes.size()));
    PutOffset(out, kHdrFileTableHigh, layout.fileBlocks.front());
    PutOffset(out, kHdrDirTableHigh, layout.dirBlocks.front());
    // A negative setting means unset and gives the entry count; an explicit 0 is kept, so a test
    // can store a count that disagrees with the table.
    PutU32(out, kHdrFileSlots, fileSlots_ >= 0 ? uint32_t(fileSlots_) : uint32_t(entries_.size()));
    PutU32(out, kHdrDirCount, uint32_t(dirs.size()));
    PutU32(out, kHdrFilesToRead, filesToRead_ >= 0 ? uint32_t(filesToRead_) : uint32_t(entries_.size()));
    std::memcpy(out.data() + kHdrText, "QelTest", 7);
    PutU32(out, kHdrConfigKey, configKey_);

    // The last block's next offset is not used.
    const uint64_t noNext = fill_ ? 0xA5A5A5A5A5A5A5A5ull : 0;
    auto writeChain = [&](const std::vector<uint32_t>& sizes, const std::vector<uint64_t>& blocks) {
        for (size_t b = 0; b < sizes.size(); ++b) {
            PutU32(out, blocks[b] + kBlkCount, sizes[b]);
            // Follows chain order, not disk order, so the links stay right when the blocks are
            // reversed.
            PutOffset(out, blocks[b] + kBlkNextHigh, b + 1 < sizes.size() ? blocks[b + 1] : noNext);
        }
    };
    writeChain(fileSizes, layout.fileBlocks);
    writeChain(dirSizes, layout.dirBlocks);

    size_t index = 0;
    for (size_t b = 0; b < fileSizes.size(); ++b) {
        for (uint32_t i = 0; i < fileSizes[b]; ++i, ++index) {
            const Entry& e = entries_[index];
            // Records are addressed by offset, never by pointer, because appending data below may
            // reallocate the buffer.
            const uint64_t rec = layout.fileBlocks[b] + kBlockRecordSize + uint64_t(i) * kFileEntrySize;
            layout.entryRecord.push_back(rec);
            PutName(out, rec + kFileName, e.name, fill);
            if (fill_) {
                // Bytes 64-79, 88-99, 112-115 and 120-199 are not interpreted.
                Fill(out, rec + 64, rec + 80, fill);
                Fill(out, rec + 88, rec + 100, fill);
                Fill(out, rec + 112, rec + 116, fill);
                Fill(out, rec + 120, rec + kFileEntrySize, fill);
            }
            // Only the low 24 bits of the word at 80 mark a free entry.
            const uint32_t high = uint32_t(fill) << 24;
            // Filled, a free entry reads 0xA5FFFFFF and a used one 0xA5A5A5A5; unfilled, they read
            // 0x00FFFFFF and 0.
            PutU32(out, rec + kFileFreeWord, e.free ? high | kFreeEntry : high | (fill_ ? 0x00A5A5A5u : 0));
            // One chain runs through all entries across block borders, free ones included,
            // whatever directories were added.
            PutU32(out, rec + kFileNext, index + 1 < entries_.size() ? uint32_t(index + 1) : 0xFFFFFFFF);
            PutU32(out, rec + kFileKey, e.key);
            // Taken before the data is appended, so it is where this entry's bytes will start. An
            // empty entry that is not free shares its offset with the data that follows.
            const uint64_t dataAt = e.free ? 0 : out.size();
            layout.entryData.push_back(dataAt);
            PutOffset(out, rec + kFileOffsetHigh, dataAt);
            PutU32(out, rec + kFileSize, uint32_t(e.data.size()));
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
    }

    index = 0;
    for (size_t b = 0; b < dirSizes.size(); ++b) {
        for (uint32_t i = 0; i < dirSizes[b]; ++i, ++index) {
            const ContainerDir& d = dirs[index];
            const uint64_t rec = layout.dirBlocks[b] + kBlockRecordSize + uint64_t(i) * kDirEntrySize;
            PutName(out, rec + kDirName, d.name, fill);
            if (fill_) Fill(out, rec + 80, rec + kDirEntrySize, fill);  // not interpreted
            PutU32(out, rec + kDirParent, d.parent);
            PutU32(out, rec + kDirFirstSub, d.firstSub);
            PutU32(out, rec + kDirNextSibling, d.nextSibling);
            PutU32(out, rec + kDirFirstFile, d.firstFile);
        }
    }

    // Moved out last, since the loops above still read the block offsets from it.
    if (layoutOut) *layoutOut = std::move(layout);
    return out;
}

bool ContainerBuilder::WriteTo(const std::string& path, ContainerLayout* layout) const {
    return WriteFile(path, Build(layout));
}

// Kind 0 with key 0x00100000 gives "Wor_00100000.kyv.bf", and key 0 gives "Wor_Common.kyv.bf". A
// kind outside the first four gets "Gen".
std::string ContainerFileName(uint32_t kind, uint32_t key) {
    const char* prefix = kind == kKindWorld     ? "Wor"
                         : kind == kKindTexture ? "Tex"
                         : kind == kKindSound   ? "Snd"
                         : kind == kKindText    ? "Text"
                                                : "Gen";
    char id[16];
    if (key == 0)
        std::snprintf(id, sizeof id, "Common");
    else
        std::snprintf(id, sizeof id, "%08X", key);
    return std::string(prefix) + "_" + id + ".kyv.bf";
}

// Replaces an existing file but creates no folders. If the file can't be opened, the write does
// nothing and the result is false.
bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

bool WriteTextFile(const std::string& path, std::string_view text) {
    return WriteFile(path, Bytes(text.begin(), text.end()));
}

// A folder that already exists is no error. A failure is only recorded in ok_, without an
// exception.
DataFolderBuilder::DataFolderBuilder(std::string folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ok_ = !ec;
}

// Name "QelDemo" and number 1 give the lines "QelDemo" and "0x1", then the flags.
DataFolderBuilder& DataFolderBuilder::DataInf(std::string_view name, uint32_t number,
                                              const std::vector<std::string>& flags) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%X", number);
    std::string text = std::string(name) + "\n" + line + "\n";
    for (const std::string& f : flags) text += f + "\n";
    return DataInfText(text);
}

DataFolderBuilder& DataFolderBuilder::DataInfText(std::string_view rawText) {
    // The write stands before ok_ so that it is still tried after an earlier failure; ok_ never
    // returns to true once false. The other writers below do the same.
    ok_ = WriteTextFile(folder_ + "/data.inf", rawText) && ok_;
    return *this;
}

DataFolderBuilder& DataFolderBuilder::Container(const std::string& fileName, const ContainerBuilder& container) {
    ok_ = container.WriteTo(folder_ + "/" + fileName) && ok_;
    return *this;
}

DataFolderBuilder& DataFolderBuilder::Container(uint32_t kind, uint32_t key, const ContainerBuilder& container) {
    return Container(ContainerFileName(kind, key), container);
}

DataFolderBuilder& DataFolderBuilder::File(const std::string& fileName, const Bytes& bytes) {
    ok_ = WriteFile(folder_ + "/" + fileName, bytes) && ok_;
    return *this;
}

ResourceBuilder& ResourceBuilder::Format(uint32_t word) { format_ = word; return *this; }

ResourceBuilder& ResourceBuilder::U8(uint8_t v) {
    payload_.push_back(v);
    return *this;
}

ResourceBuilder& ResourceBuilder::U16(uint16_t v) {
    if (bigEndian_) {
        payload_.push_back(uint8_t(v >> 8));
        payload_.push_back(uint8_t(v));
    } else {
        payload_.push_back(uint8_t(v));
        payload_.push_back(uint8_t(v >> 8));
    }
    return *this;
}

ResourceBuilder& ResourceBuilder::U32(uint32_t v) {
    AppendU32(payload_, v, bigEndian_);
    return *this;
}

// Goes through the integer bits so that floats follow the builder's byte order: 1.0f is written as
// the word 0x3F800000.
ResourceBuilder& ResourceBuilder::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

// Copied as they are; the builder's byte order does not apply to them.
ResourceBuilder& ResourceBuilder::Raw(const Bytes& bytes) {
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
    return *this;
}

ResourceBuilder& ResourceBuilder::String(std::string_view text) {
    U32(uint32_t(text.size()));
    payload_.insert(payload_.end(), text.begin(), text.end());
    return *this;
}

// Kept apart from the payload, so references may be added between payload values without shifting
// them.
ResourceBuilder& ResourceBuilder::Ref(uint32_t key, uint32_t flags, uint32_t third) {
    AppendU32(table_, key);
    AppendU32(table_, flags);
    AppendU32(table_, third);
    return *this;
}

// Sizes are known only now, so the header is made here. One U32 and one Ref give sizes 4 and 12
// and a file of 32 + 4 + 12 = 48 bytes. The builder is unchanged and can go on growing.
Bytes ResourceBuilder::Build() const {
    Bytes out;
    AppendU32(out, 0);
    AppendU32(out, uint32_t(payload_.size()));
    AppendU32(out, uint32_t(table_.size()));
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, format_);
    AppendU32(out, 0);
    out.insert(out.end(), payload_.begin(), payload_.end());
    out.insert(out.end(), table_.begin(), table_.end());
    return out;
}

Bytes LinkResource(uint32_t target, uint32_t second, uint32_t third) {
    return ResourceBuilder().U32(target).U32(second).U32(third).Build();
}

// No pair count is stored; at 8 bytes a pair it follows from the header's payload size. The pairs
// are payload, so the entry table stays empty.
Bytes SwapRefResource(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    ResourceBuilder b;
    for (const auto& [from, to] : pairs) b.U32(from).U32(to);
    return b.Build();
}

}  // namespace qeltest
