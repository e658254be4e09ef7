/*
 * Answers file-system queries for one container, using table indices of a ContainerReader as file
 * and directory ids. The constructor opens the container once; if it is refused, reader_ stays
 * null and later calls answer with none, zero or false. Directory ids pass through Dir, which
 * reduces and range-checks them before the reader is asked. Names, sizes and links come from
 * memory, and only ReadFile goes to the file, through the handle the reader keeps open.
 */
#include "bigfile/ContainerFileSys.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

namespace big {

ContainerFileSys::ContainerFileSys(const char* path) : reader_(std::make_unique<ContainerReader>()), path_(path ? path : "") {
    if (!reader_->Open(path_.c_str()) || reader_->Version() < 4) {
        // A successful Open clears the error, so an empty LastError here means that the version
        // was too low.
        std::fprintf(stderr, "[FileSys] %s: refused (%s)\n", path_.c_str(),
                     reader_->LastError().empty() ? "version below 4" : reader_->LastError().c_str());
        reader_->CloseAll();
        reader_.reset();
    }
}

ContainerFileSys::~ContainerFileSys() {
    if (reader_) reader_->CloseAll();
}

uint32_t ContainerFileSys::Dir(DirId dir) const {
    if (!reader_) return kNoDirectory;
    // Only the low 24 bits count: 0x01000002 means directory 2.
    const uint32_t index = uint32_t(dir) & 0xFFFFFF;
    return index < reader_->DirCount() ? index : kNoDirectory;
}

uint32_t ContainerFileSys::GetFileKey(FileId file) const { return reader_ ? reader_->EntryKey(file) : 0; }

FileId ContainerFileSys::FindFileByKey(uint32_t key) const {
    // Key 0 belongs to entries without a key, so it is never looked up.
    if (!reader_ || key == 0) return kNoFile;
    const int32_t index = reader_->IndexByKey(key);
    return index < 0 ? kNoFile : FileId(index);
}

uint32_t ContainerFileSys::ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) {
    if (!reader_ || !buffer || !reader_->Entry(file)) return 0;
    const uint64_t size = reader_->EntrySize(file);
    const uint64_t start = std::min<uint64_t>(offset, size);
    // Added in 64 bits so that the sum cannot wrap. For a 100-byte file, offset 90 with count 20
    // gives 90 to 100, so 10 bytes; offset 150 gives none.
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + count, size);
    const uint32_t n = end > start ? uint32_t(end - start) : 0;
    uint64_t at = 0;
    // The position comes from the key table, not from the entry found by index, so the read
    // depends on the key having been entered there.
    if (!reader_->OffsetByKey(reader_->EntryKey(file), &at)) return 0;
    // A failed read and a read at the end of the file both return 0.
    return BIG_ReadFileAt(reader_->Handle(), at + start, buffer, n) ? n : 0;
}

uint32_t ContainerFileSys::GetFileSize(FileId file) { return reader_ ? reader_->EntrySize(file) : 0; }

bool ContainerFileSys::GetFileName(FileId file, char* name) const {
    // "&& false" keeps the copy but fixes the result: the caller gets a placeholder text together
    // with false.
    if (!reader_ || file == kNoFile) return FS_CopyName(name, "???") && false;
    if (reader_->FileSlots() == 0) return FS_CopyName(name, "No FAT") && false;
    const char* text = reader_->EntryName(file);
    if (!text) return FS_CopyName(name, "???") && false;
    return FS_CopyName(name, text);
}

bool ContainerFileSys::HasExtension(FileId file, const char* extension) const {
    const char* name = reader_ ? reader_->EntryName(file) : nullptr;
    return name && FS_NameHasExtension(name, extension);
}

bool ContainerFileSys::GetExtension(FileId file, char* buffer) const {
    const char* name = reader_ ? reader_->EntryName(file) : nullptr;
    if (!name) return false;
    FS_NameExtension(name, buffer);
    return true;
}

FileId ContainerFileSys::GetNextFile(FileId file) const {
    if (!reader_ || !reader_->Entry(file)) return kNoFile;
    const uint32_t next = reader_->EntryNext(file);
    // Both limits matter: with 3 files to read and 10 slots, a link to 5 lands on a slot that was
    // not filled from the chain and ends the list.
    return next < reader_->FilesToRead() && next < reader_->FileSlots() ? next : kNoFile;
}

DirId ContainerFileSys::FindDir(const char* path) const {
    return reader_ ? DirId(reader_->DirByPath(path) & 0xFFFFFF) : kContainerNoDir;
}

bool ContainerFileSys::GetDirName(DirId dir, char* name) const {
    if (reader_ && reader_->DirCount() == 0) return FS_CopyName(name, "No FAT") && false;
    const uint32_t d = Dir(dir);
    if (d == kNoDirectory) return FS_CopyName(name, "???") && false;
    return FS_CopyName(name, reader_->DirName(d));
}

int32_t ContainerFileSys::CountSubDirs(DirId dir) const {
    if (Dir(dir) == kNoDirectory) return 0;
    // A damaged chain may loop: no chain is longer than the table.
    int32_t n = 0;
    // Counts direct children only. A sibling link pointing to itself stops at DirCount. reader_ is
    // not null here, since Dir would have returned kNoDirectory.
    for (uint32_t d = reader_->DirFirstSub(Dir(dir)); d < reader_->DirCount() && uint32_t(n) < reader_->DirCount();
         d = reader_->DirNextSibling(d))
        ++n;
    return n;
}

DirId ContainerFileSys::GetParentDir(DirId dir) const {
    const uint32_t d = Dir(dir);
    // The link is not compared with the table size; a bad one is caught by Dir when the id is
    // passed back in.
    return d == kNoDirectory ? kContainerNoDir : DirId(reader_->DirParent(d));
}

DirId ContainerFileSys::GetFirstSubDir(DirId dir) const {
    const uint32_t d = Dir(dir);
    return d == kNoDirectory ? kContainerNoDir : DirId(reader_->DirFirstSub(d));
}

DirId ContainerFileSys::GetNextDir(DirId dir) const {
    const uint32_t d = Dir(dir);
    return d == kNoDirectory ? kContainerNoDir : DirId(reader_->DirNextSibling(d));
}

DirId ContainerFileSys::FindSubDir(DirId dir, const char* name) const {
    if (!name || Dir(dir) == kNoDirectory) return kContainerNoDir;
    uint32_t steps = 0;
    // A link may point past the table: that ends the chain.
    for (uint32_t d = reader_->DirFirstSub(Dir(dir)); d < reader_->DirCount() && steps++ < reader_->DirCount();
         d = reader_->DirNextSibling(d))
        if (strcasecmp(reader_->DirName(d), name) == 0) return DirId(d);
    return kContainerNoDir;
}

FileId ContainerFileSys::GetFirstFile(DirId dir) const {
    const uint32_t d = Dir(dir);
    if (d == kNoDirectory) return kNoFile;
    const uint32_t first = reader_->DirFirstFile(d);
    // The link comes straight from the file, so one beyond the slots is reported as no file.
    return first < reader_->FileSlots() ? first : kNoFile;
}

}  // namespace big
