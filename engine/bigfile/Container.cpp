/*
 * Reads a container's bytes in one bounds-checked pass and turns the result into either a key
 * table of entry locations or a complete in-memory file table and directory tree.
 * ContainerScan::Run parses the header, walks both block chains through WalkChain and holds each
 * used entry against the ranges gathered in Regions. BIG_ReadContainerTable and
 * ContainerReader::Load both start with that scan and take its results only when it succeeds.
 * Bytes arrive through a ByteSource, so a file and a buffer follow the same path. The reader's
 * queries then work on what Load stored and do no reading themselves.
 */
#include "bigfile/Container.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/ByteOrder.h"

namespace big {

namespace {

// Does no bounds check: four bytes from p + at must belong to the caller's buffer.
uint32_t Word(const uint8_t* p, uint32_t at) { return LE_ReadU32(p + at); }

// The high word comes first, although each word by itself is little-endian: words 1 and 0x10 give
// 0x100000010.
uint64_t Offset64(const uint8_t* p, uint32_t highAt) {
    return (uint64_t(Word(p, highAt)) << 32) | Word(p, highAt + 4);
}

std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Byte ranges of the header and the blocks; none may overlap another, and
// no entry's data may lie inside one.
class Regions {
public:
    // Ranges are half-open, so a block may start exactly where another ends. An empty range is
    // accepted without being stored, and a refused one leaves the map unchanged.
    bool Add(uint64_t start, uint64_t end) {
        if (start == end) return true;
        if (Overlaps(start, end)) return false;
        ranges_[start] = end;
        return true;
    }
    bool Overlaps(uint64_t start, uint64_t end) const {
        if (start == end) return false;
        // With [0,5184) and [6000,6212) stored, a query for [5184,6000) steps back from 6000 to
        // the range at 0, whose end 5184 is not above the start, so it is free. Looking at one
        // neighbour is enough only because stored ranges are disjoint: the last one starting
        // before end also reaches furthest.
        auto next = ranges_.lower_bound(end);  // first range starting at or after end
        if (next == ranges_.begin()) return false;
        --next;  // last range starting before end
        return next->second > start;
    }

private:
    // Start to exclusive end. Add keeps the ranges disjoint, which Overlaps depends on.
    std::map<uint64_t, uint64_t> ranges_;
};

// raw must hold a full 200-byte entry; the last word read ends exactly there.
void ReadRecord(const uint8_t* raw, FileRecord& r) {
    std::memcpy(r.name, raw, 64);
    // A stored name may fill all 64 bytes. Giving up the last one guarantees the terminator that
    // the string functions need.
    r.name[63] = 0;
    r.word80 = Word(raw, 80);
    r.next = Word(raw, 84);
    r.word88 = Word(raw, 88);
    r.key = Word(raw, 100);
    r.offsetHigh = Word(raw, 104);
    r.offsetLow = Word(raw, 108);
    r.size = Word(raw, 116);
    r.word196 = Word(raw, 196);
}

// Walks one block chain. perEntry is the record size of the table; take
// gives how many entries of a block are read (the rest are not checked).
template <typename Take, typename Visit>
bool WalkChain(ByteSource& src, Regions& regions, uint32_t blocks, uint64_t first, uint32_t perEntry,
               std::string& error, const char* what, Take take, Visit visit) {
    const uint64_t size = src.Size();
    uint64_t position = first;
    std::vector<uint8_t> buffer;
    // The block count bounds the walk, and a chain that links back to an earlier block is refused
    // sooner, because that block's range is already registered.
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t record[kBlockRecordSize];
        // position > size is tested first so that the subtraction cannot wrap.
        if (position > size || size - position < kBlockRecordSize || !src.ReadAt(position, record, sizeof record)) {
            error = std::string(what) + " block " + std::to_string(b) + " at " + Hex(position) + " lies past the end of the file";
            return false;
        }
        const uint32_t count = Word(record, 0);
        const uint32_t e = take(count);
        // Widened before multiplying, as a damaged count times 200 can exceed 32 bits.
        const uint64_t bytes = uint64_t(e) * perEntry;
        const uint64_t body = position + kBlockRecordSize;
        // The record was read in full, so body is at most size and this difference cannot wrap.
        if (size - body < bytes) {
            error = std::string(what) + " block " + std::to_string(b) + " holds " + std::to_string(count) +
                    " entries, more than the file has room for";
            return false;
        }
        // Only the record and the entries taken are claimed: a file block at 5184 with 3 entries
        // taken covers [5184,5796). Entries of the block that are not taken stay outside the
        // range.
        if (!regions.Add(position, body + bytes)) {
            error = std::string(what) + " block " + std::to_string(b) + " at " + Hex(position) +
                    " overlaps the header or another block";
            return false;
        }
        if (e) {
            // The room check above limits this allocation to the size of the file, whatever the
            // count says.
            buffer.resize(size_t(bytes));
            if (!src.ReadAt(body, buffer.data(), buffer.size())) {
                error = std::string("short read in ") + what + " block " + std::to_string(b);
                return false;
            }
            // A visitor that returns false must have set the error text itself, since nothing is
            // added here.
            if (!visit(count, e, buffer.data())) return false;
        } else if (!visit(count, 0u, nullptr)) {
            return false;
        }
        // The last block's link is read too but never followed, so it may hold anything.
        position = Offset64(record, 4);
    }
    return true;
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* dst, size_t n) {
    if (offset > size_ || size_ - offset < n) return false;
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (n) std::memcpy(dst, data_ + offset, n);
    return true;
}

// When a later piece fails, dst already holds the earlier ones; its contents count only on true.
// Zero bytes succeed without a system call.
bool BIG_ReadFileAt(SYS_Handle handle, uint64_t offset, void* dst, size_t n) {
    if (handle == SYS_InvalidHandle || offset > uint64_t(INT64_MAX)) return false;
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (n) {
        // The system call takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 2.5
        // GiB becomes 1, 1 and 0.5.
        const uint32_t piece = uint32_t(std::min<size_t>(n, 1u << 30));
        if (!SYS_ReadFileAt(handle, int64_t(offset), out, piece)) return false;
        out += piece;
        offset += piece;
        n -= piece;
    }
    return true;
}

// The size is taken once, and ReadAt is limited to it even if the file grows later. valid_ tells a
// failed size query apart from an empty file.
FileSource::FileSource(SYS_Handle handle) : handle_(handle) {
    const int64_t size = handle == SYS_InvalidHandle ? -1 : SYS_GetFileSize(handle);
    if (size >= 0) {
        size_ = uint64_t(size);
        valid_ = true;
    }
}

bool FileSource::ReadAt(uint64_t offset, void* dst, size_t n) {
    if (!valid_ || offset > size_ || size_ - offset < n) return false;
    return BIG_ReadFileAt(handle_, offset, dst, n);
}

uint32_t ExtensionList::Intern(const std::string& text) {
    auto found = index_.find(text);
    // The lookup comes before the limit, so known texts still resolve when the list is full. Texts
    // differing only in case get separate indices.
    if (found != index_.end()) return found->second;
    // The limit is 2 to the 18th, the number of values that fit in the extension bits of
    // EntryLocation::packed.
    if (texts_.size() >= kMaxExtensions) return kNoExtension;
    const uint32_t index = uint32_t(texts_.size());
    texts_.push_back(text);
    index_.emplace(text, index);
    return index;
}

// Both containers go together because index_ holds positions in texts_. Indices handed out earlier
// lose their meaning.
void ExtensionList::Clear() {
    texts_.clear();
    index_.clear();
}

std::string FileRecord::Extension() const {
    // Relies on the terminator set by ReadRecord. "a.tar.gz" gives "gz", and a name ending in a
    // dot gives the same empty text as one without a dot.
    const char* dot = std::strrchr(name, '.');
    if (!dot) return {};
    while (*dot == '.') ++dot;
    return dot;
}

// Results are cleared first, so a scan object can be reused. After false the vectors may be partly
// filled and only error should be used.
bool ContainerScan::Run(ByteSource& src, bool wantDirectories) {
    files.clear();
    fileIndex.clear();
    dirs.clear();
    error.clear();
    notes.clear();

    const uint64_t size = src.Size();
    if (size < kContainerHeaderSize || !src.ReadAt(0, rawHeader, kContainerHeaderSize)) {
        error = "truncated header (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (Word(rawHeader, 0) != kContainerMagic) {
        error = "not a container (magic " + Hex(Word(rawHeader, 0)) + ")";
        return false;
    }
    header.version = Word(rawHeader, 4);
    header.fileBlocks = Word(rawHeader, 12);
    header.dirBlocks = Word(rawHeader, 16);
    header.fileTable = Offset64(rawHeader, 20);
    header.dirTable = Offset64(rawHeader, 28);
    header.fileSlots = Word(rawHeader, 36);
    header.dirCount = Word(rawHeader, 40);
    header.filesToRead = Word(rawHeader, 44);
    header.configKey = Word(rawHeader, 68);

    // Every block needs its own 12 bytes behind the header.
    const uint64_t room = size - kContainerHeaderSize;
    // Summed in 64 bits so that two large counts cannot wrap. One file block and one directory
    // block need 24 bytes behind the header, hence a file of at least 5208.
    const bool dirsFit = (uint64_t(header.fileBlocks) + header.dirBlocks) * kBlockRecordSize <= room;
    if (uint64_t(header.fileBlocks) * kBlockRecordSize > room || (wantDirectories && !dirsFit)) {
        error = "block counts (" + std::to_string(header.fileBlocks) + " file, " + std::to_string(header.dirBlocks) +
                " directory) exceed the file";
        return false;
    }

    Regions regions;
    // Registered first, so that a block pointing into the header is refused like any other
    // overlap.
    regions.Add(0, kContainerHeaderSize);

    // With 5 files to read and blocks of 3 and 4 entries, the walk takes 3 and then 2, giving
    // indices 0 to 4. Later blocks contribute nothing, but their records are still checked.
    uint32_t remaining = header.filesToRead;
    uint64_t indexBase = 0;
    const bool fileOk = WalkChain(
        src, regions, header.fileBlocks, header.fileTable, kFileEntrySize, error, "file-table",
        [&](uint32_t count) { return std::min(count, remaining); },
        [&](uint32_t count, uint32_t e, const uint8_t* raw) {
            // Indices past 32 bits cannot name a file entry.
            if (e && indexBase + e > 0x100000000ull) {
                error = "file-table indices overflow";
                return false;
            }
            for (uint32_t i = 0; i < e; ++i) {
                FileRecord r;
                ReadRecord(raw + size_t(i) * kFileEntrySize, r);
                files.push_back(r);
                fileIndex.push_back(uint32_t(indexBase + i));
            }
            remaining -= e;
            // Advances by the block's whole count, not by the entries taken, because an index
            // names a place in the full table.
            indexBase += count;
            return true;
        });
    if (!fileOk) return false;

    // Without directories (the key-table read) the directory chain is only
    // checked and its faults noted: its blocks then take no part in the
    // checks of the entries that are read.
    Regions withDirs = regions;
    Regions& dirRegions = wantDirectories ? regions : withDirs;
    std::string dirError;
    uint64_t dirsRead = 0;
    // dirsFit can be false here only without directories; otherwise the check above has already
    // refused the container.
    const bool dirOk =
        dirsFit &&
        WalkChain(
            src, dirRegions, header.dirBlocks, header.dirTable, kDirEntrySize, dirError, "directory-table",
            [](uint32_t count) { return count; },
            [&](uint32_t, uint32_t e, const uint8_t* raw) {
                // Summed in 64 bits and compared before anything is stored, so dirs never exceeds
                // the header's count. A chain holding fewer directories is accepted.
                dirsRead += e;
                if (dirsRead > header.dirCount) {
                    dirError = "directory chain holds more than the header's " + std::to_string(header.dirCount) +
                               " directories";
                    return false;
                }
                if (wantDirectories && e) dirs.insert(dirs.end(), raw, raw + size_t(e) * kDirEntrySize);
                return true;
            });
    if (!dirsFit)
        dirError = std::to_string(header.dirBlocks) + " directory blocks exceed the file";
    if (!dirOk) {
        if (wantDirectories) {
            error = dirError;
            return false;
        }
        notes.push_back(dirError + " (the directories are not used here)");
    }

    // Entries without a key are never entered in a key table: without
    // directories their faults are noted, not refused. A damaged container
    // may hold many: one note per kind of fault, naming the first.
    struct Tally {
        uint32_t count = 0;
        std::string first;
        void Add(std::string what) {
            if (count++ == 0) first = std::move(what);
        }
    };
    Tally unkeyed, overDirs;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileRecord& r = files[i];
        // The offset and size of a free entry are not looked at, so leftovers in them cannot
        // refuse the container.
        if (r.IsFree()) continue;
        const uint64_t at = r.Offset();
        const std::string entry = "entry " + std::to_string(fileIndex[i]) + " (key " + Hex(r.key) + ")";
        std::string fault;
        // Passing this test also means that at + r.size stays within size, so the overlap checks
        // below cannot wrap. An entry of size 0 overlaps nothing but must still start within the
        // file.
        if (at > size || size - at < r.size)
            fault = "lies past the end of the file";
        else if (regions.Overlaps(at, at + r.size))
            fault = "overlaps the container's tables";
        else if (!wantDirectories && withDirs.Overlaps(at, at + r.size))
            overDirs.Add(entry);
        // An entry that only overlaps the directory table was tallied without setting fault, so it
        // passes here even when it has a key.
        if (fault.empty()) continue;
        if (wantDirectories || r.key != 0) {
            error = entry + " " + fault;
            return false;
        }
        unkeyed.Add(entry + " " + fault);
    }
    if (unkeyed.count)
        notes.push_back(std::to_string(unkeyed.count) + " entries without a key are damaged, first " + unkeyed.first +
                        " (never read by key)");
    if (overDirs.count)
        notes.push_back(std::to_string(overDirs.count) + " entries overlap the directory table, first " +
                        overDirs.first);
    return true;
}

bool BIG_ReadContainerTable(ByteSource& src, uint32_t fileIndex, ContainerTable& table, ExtensionList& extensions,
                            uint32_t* configKey, bool sizing, std::string* error, std::vector<std::string>* notes) {
    // Undoes the table only when sizing. Otherwise entries inserted before the failure stay, as do
    // interned extensions and a configKey already written.
    auto fail = [&](const std::string& why) {
        if (sizing) table.Reset(2);
        if (error) *error = why;
        return false;
    };
    // Emptied before the scan, so that sizing never adds to old contents.
    if (sizing && !table.Reset(2)) return fail("out of memory");
    ContainerScan scan;
    if (!scan.Run(src, false)) return fail(scan.error);
    if (notes) *notes = std::move(scan.notes);
    if (configKey) *configKey = scan.header.configKey;

    if (sizing) {
        // Sized by the header's count, but never beyond what the file holds.
        const uint64_t n = std::min<uint64_t>(scan.header.filesToRead, src.Size() / kFileEntrySize);
        // Finds the largest power of two not above n: 1000 entries give log2 = 9, a table of 512
        // slots. The minimum is 16 slots, and InsertGrowing makes room for what does not fit.
        uint32_t log2 = 0;
        while (log2 < 31 && (uint64_t(2) << log2) <= n) ++log2;
        if (!table.Reset(std::max(4u, log2))) return fail("out of memory");
    }
    for (const FileRecord& r : scan.files) {
        // Key 0 marks the table's free slots: such an entry can never be
        // found, and is not counted either, so that the used count stays the
        // number of occupied slots.
        if (r.IsFree() || r.key == 0) continue;
        // A location keeps 36 offset bits; a farther entry would be read
        // from the wrong place.
        if (r.Offset() >> 36) return fail("entry with key " + Hex(r.key) + " lies beyond 64 GiB");
        // A full list gives kNoExtension and the entry is stored all the same. fileIndex must stay
        // below 1024, as Make keeps only ten bits of it.
        const uint32_t ext = extensions.Intern(r.Extension());
        if (table.InsertGrowing(r.key, EntryLocation::Make(r.size, r.Offset(), fileIndex, ext)) < 0)
            return fail("out of memory");
    }
    return true;
}

ContainerReader::ContainerReader() = default;

ContainerReader::~ContainerReader() { CloseAll(); }

// CloseAll leaves error_ alone, so LastError still gives the reason after everything else is
// emptied. The path prefix is left out when there is no path, as after OpenFrom.
bool ContainerReader::Fail(std::string reason) {
    error_ = path_.empty() ? std::move(reason) : path_ + ": " + reason;
    const std::string keep = path_;
    CloseAll();
    path_ = keep;
    return false;
}

// Closes whatever was open before. On success handle_ stays open for later data reads through
// Handle(); the two extra parameters are ignored.
bool ContainerReader::Open(const char* path, uint32_t, uint32_t) {
    CloseAll();
    path_ = path ? path : "";
    if (path_.size() > 1023) return Fail("path too long");
    handle_ = SYS_OpenFileForRead(path_.c_str());
    if (handle_ == SYS_InvalidHandle) return Fail(std::string("cannot open: ") + SYS_GetLastErrorText());
    // Borrows the handle for the scan only; the reader remains its owner and closes it in
    // CloseAll.
    FileSource src(handle_);
    if (!src.Valid()) return Fail("cannot read the file size");
    return Load(src);
}

// The source is needed only during this call, as Load copies what it keeps.
bool ContainerReader::OpenFrom(ByteSource& src) {
    CloseAll();
    path_.clear();
    return Load(src);
}

bool ContainerReader::Load(ByteSource& src) {
    ContainerScan scan;
    // With directories wanted, the scan refuses any fault it finds, so no notes arise here.
    if (!scan.Run(src, true)) return Fail(scan.error);
    const uint64_t size = src.Size();
    // The tables are allocated from the header's counts: counts that the
    // file could not even hold are damage, not a request for memory.
    if (uint64_t(scan.header.fileSlots) * kFileEntrySize > size)
        return Fail(std::to_string(scan.header.fileSlots) + " file-entry slots exceed the file");
    if (uint64_t(scan.header.dirCount) * kDirEntrySize > size)
        return Fail(std::to_string(scan.header.dirCount) + " directory entries exceed the file");
    // The scan does not compare indices with fileSlots. Without this loop, the copy into files_
    // below could write past its end.
    for (uint32_t index : scan.fileIndex)
        if (index >= scan.header.fileSlots)
            return Fail("file entry " + std::to_string(index) + " lies beyond the header's " +
                        std::to_string(scan.header.fileSlots) + " slots");

    header_ = scan.header;
    rawHeader_.assign(scan.rawHeader, scan.rawHeader + kContainerHeaderSize);
    // The kept copy differs from the file: bytes 8 to 11 and everything from 588 on are zeroed,
    // and byte 59 ends any text running up to it. header_ was parsed beforehand and is not
    // affected.
    std::memset(&rawHeader_[8], 0, 4);
    std::memset(&rawHeader_[588], 0, kContainerHeaderSize - 588);
    rawHeader_[59] = 0;

    FileRecord empty{};
    // Slots that receive no record stay zero: empty name, key 0, size 0. IsFree is false for them,
    // since word80 is 0 rather than all ones.
    files_.assign(header_.fileSlots, empty);
    for (size_t i = 0; i < scan.files.size(); ++i) files_[scan.fileIndex[i]] = scan.files[i];
    dirs_ = std::move(scan.dirs);
    // Terminates the name of each 100-byte entry, at bytes 63, 163, 263 and so on.
    for (size_t at = 63; at < dirs_.size(); at += kDirEntrySize) dirs_[at] = 0;

    if (!keyToIndex_.Reset(12)) return Fail("out of memory");
    for (size_t i = 0; i < scan.files.size(); ++i) {
        const FileRecord& r = scan.files[i];
        // Free and unkeyed entries remain reachable by index but are not entered for lookup by
        // key.
        if (r.IsFree() || r.key == 0) continue;
        if (keyToIndex_.InsertGrowing(r.key, scan.fileIndex[i]) < 0) return Fail("out of memory");
    }
    error_.clear();
    return true;
}

// May be called repeatedly, as the handle is reset once closed. path_ and error_ survive; pointers
// obtained from Entry, EntryName, DirName or RawHeader do not.
void ContainerReader::CloseAll() {
    if (handle_ != SYS_InvalidHandle) SYS_CloseFile(handle_);
    handle_ = SYS_InvalidHandle;
    rawHeader_.clear();
    header_ = ContainerHeader{};
    files_.clear();
    dirs_.clear();
    keyToIndex_.Free();
}

const FileRecord* ContainerReader::Entry(uint32_t index) const {
    return index < files_.size() ? &files_[index] : nullptr;
}
const char* ContainerReader::EntryName(uint32_t index) const {
    const FileRecord* r = Entry(index);
    return r ? r->name : nullptr;
}
uint32_t ContainerReader::EntryKey(uint32_t index) const {
    const FileRecord* r = Entry(index);
    return r ? r->key : 0;
}
uint32_t ContainerReader::EntrySize(uint32_t index) const {
    const FileRecord* r = Entry(index);
    return r ? r->size : 0;
}
uint32_t ContainerReader::EntryNext(uint32_t index) const {
    const FileRecord* r = Entry(index);
    return r ? r->next : 0xFFFFFFFF;
}

bool ContainerReader::OffsetByKey(uint32_t key, uint64_t* offset) const {
    const auto* slot = keyToIndex_.Find(key);
    if (!slot) return false;
    // Needs no range check, because Load entered only indices it had compared with the slot count.
    // On a miss *offset is left untouched.
    if (offset) *offset = files_[slot->value].Offset();
    return true;
}

int32_t ContainerReader::IndexByKey(uint32_t key) const {
    const auto* slot = keyToIndex_.Find(key);
    return slot ? int32_t(slot->value) : -1;
}

// field is a byte offset within the entry. The value for a bad index, 0xFFFFFF, passes unchanged
// through the 24-bit masks of the callers.
uint32_t ContainerReader::DirWord(uint32_t dir, uint32_t field) const {
    if (dir >= DirCount()) return kNoDirectory;
    return Word(&dirs_[size_t(dir) * kDirEntrySize], field);
}

const char* ContainerReader::DirName(uint32_t dir) const {
    if (dir >= DirCount()) return nullptr;
    // Load terminated every name at byte 63.
    return reinterpret_cast<const char*>(&dirs_[size_t(dir) * kDirEntrySize]);
}

// Links use the low 24 bits, so a stored 0xFFFFFFFF reads as kNoDirectory. The result may still
// lie past the table, and whoever follows it must check.
uint32_t ContainerReader::DirParent(uint32_t dir) const { return DirWord(dir, 64) & 0xFFFFFF; }
uint32_t ContainerReader::DirFirstSub(uint32_t dir) const { return DirWord(dir, 68) & 0xFFFFFF; }
uint32_t ContainerReader::DirNextSibling(uint32_t dir) const { return DirWord(dir, 72) & 0xFFFFFF; }
uint32_t ContainerReader::DirFirstFile(uint32_t dir) const {
    // File links use all 32 bits, so DirWord's 0xFFFFFF would look like a real file index; hence
    // the separate check.
    return dir < DirCount() ? DirWord(dir, 76) : 0xFFFFFFFF;
}

// Matches one component at a time without regard to case, starting with directory 0 and its
// siblings. For "data/sound", a match on "data" descends to its first subdirectory, and the
// siblings there are compared with "sound".
uint32_t ContainerReader::DirByPath(const char* path) const {
    if (!path || std::strlen(path) >= 256 || DirCount() == 0) return kNoDirectory;
    uint32_t dir = 0;
    const char* component = path;
    // A damaged tree may loop; no walk needs more steps than there are
    // directories per path component.
    uint64_t steps = 0;
    // A path under 256 characters has at most 256 components, so a sound tree never reaches this
    // limit.
    const uint64_t maxSteps = uint64_t(DirCount()) * 257;
    while (dir < DirCount() && steps++ < maxSteps) {
        const char* name = DirName(dir);
        size_t i = 0;
        while (i < 63 && name[i] && component[i] && component[i] != '/' &&
               std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(component[i])))
            ++i;
        // Both sides must end together: name "sounds" against "sound" has not ended, and name "so"
        // has ended but the component goes on, so both move to the next sibling.
        const bool nameEnded = i == 63 || name[i] == 0;
        if (nameEnded && component[i] == '/') {
            // A link past the table ends the loop, and the path counts as not found.
            dir = DirFirstSub(dir);
            component += i + 1;
            continue;
        }
        if (nameEnded && component[i] == 0) return dir;
        dir = DirNextSibling(dir);
    }
    return kNoDirectory;
}

}  // namespace big
