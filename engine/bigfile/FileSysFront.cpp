/*
 * Opens files by key over one file system and reads them by handle number, every call under a
 * mutex the owner supplies. Open checks the key's share record, then files the new handle in both
 * open_ and shares_; Read, Seek and Tell work on the handle's position, and Close undoes both
 * entries. Until SetFileSystem has given it a file system, Open and the key queries answer false
 * or 0.
 */
#include "bigfile/FileSysFront.h"

#include <algorithm>
#include <cstdint>

namespace big {

using Guard = std::lock_guard<std::recursive_mutex>;

FileSysFront::FileSysFront(std::recursive_mutex* mutex) : mutex_(mutex) {}

// Access is the union of what the opens do, share the intersection of what they allow, so share
// starts with all bits set. Opens sharing 3 and 1 leave 1.
void FileSysFront::ShareRecord::Recompute() {
    access = 0;
    share = entries.empty() ? 0 : 0xFFFFFFFFu;
    for (const ShareEntry& e : entries) {
        access |= e.access;
        share &= e.share;
    }
}

// Folds both write flags into one bit, so that an access compares bit by bit with a share mask:
// 0x5 gives 3.
uint32_t FileSysFront::AccessBits(uint32_t access) {
    return (access & kAccessRead ? 1u : 0u) | (access & (kAccessWrite | kAccessWriteAlt) ? 2u : 0u);
}

void FileSysFront::SetFileSystem(FileSys* fs) {
    Guard guard(*mutex_);
    // Open files hold the old file system's pointer, so they go with it. nextHandle_ keeps
    // counting, so an old number does not name a file opened after the switch.
    open_.clear();
    shares_.clear();
    fs_ = fs;
}

FileSys* FileSysFront::GetFileSystem() const {
    Guard guard(*mutex_);
    return fs_;
}

bool FileSysFront::KeyExists(uint32_t key) const {
    Guard guard(*mutex_);
    return fs_ && fs_->KeyExists(key);
}

uint32_t FileSysFront::GetFileSize(uint32_t key) const {
    Guard guard(*mutex_);
    return fs_ ? fs_->GetFileSize(fs_->FindFileByKey(key)) : 0;
}

bool FileSysFront::GetFileName(uint32_t key, char* name) const {
    Guard guard(*mutex_);
    if (fs_ && fs_->KeyExists(key)) {
        fs_->GetFileName(fs_->FindFileByKey(key), name);
        return true;
    }
    if (name) name[0] = 0;
    return false;
}

uint32_t FileSysFront::GetConfigKey() const {
    Guard guard(*mutex_);
    return fs_ ? fs_->GetConfigKey() : 0;
}

bool FileSysFront::Open(uint32_t key, uint32_t* handle, uint32_t access, uint32_t share) {
    Guard guard(*mutex_);
    if (handle) *handle = 0;
    if (!fs_ || !handle) return false;
    const auto record = shares_.find(key);
    if (record != shares_.end()) {
        const uint32_t wanted = AccessBits(access), held = AccessBits(record->second.access);
        const uint32_t heldShare = record->second.share & 3, wantedShare = share & 3;
        // Two readers that share read pass. A writer joining them wants 2 while heldShare is 1 and
        // is refused, as is an access with neither read nor write once the key is open.
        if (wanted == 0 || held == 0 || heldShare == 0 || (wanted & ~heldShare) || (held & ~wantedShare)) return false;
    }
    // With the multi-file system the answer is the key itself.
    const FileId file = fs_->FindFileByKey(key);
    if (!fs_->KeyExists(file)) return false;
    const uint32_t number = nextHandle_++;
    const uint8_t flags = uint8_t(AccessBits(access) | (access & kAccessExtra ? 4u : 0u));
    open_[number] = {fs_, file, 0, flags};
    ShareRecord& shared = shares_[key];
    shared.entries.push_back({number, access, share});
    shared.Recompute();
    *handle = number;
    return true;
}

uint32_t FileSysFront::Read(uint32_t handle, void* buffer, uint32_t count) {
    Guard guard(*mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end() || !(it->second.flags & 1) || !buffer) return 0;
    OpenFile& f = it->second;
    const uint32_t size = f.fs->GetFileSize(f.file);
    if (uint32_t(f.position) >= size) return 0;
    // Summed in 64 bits so that a large count cannot wrap: position 100, count 50 and size 120 end
    // at 120, a read of 20.
    const uint64_t end = std::min<uint64_t>(uint64_t(uint32_t(f.position)) + count, size);
    const uint32_t read = f.fs->ReadFile(f.file, uint32_t(f.position), buffer, uint32_t(end - uint32_t(f.position)));
    f.position += int32_t(read);
    return read;
}

bool FileSysFront::Seek(uint32_t handle, int32_t offset, int origin) {
    Guard guard(*mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return false;
    OpenFile& f = it->second;
    const int64_t size = f.fs->GetFileSize(f.file);
    int64_t target = f.position;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = int64_t(f.position) + offset;
    else if (origin == 2)
        target = size + offset;
    // A target before the start fails, yet still moves the position to 0.
    if (target < 0) {
        f.position = 0;
        return false;
    }
    f.position = int32_t(std::min<int64_t>(target, INT32_MAX));
    return true;
}

int32_t FileSysFront::Tell(uint32_t handle) const {
    Guard guard(*mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? 0 : it->second.position;
}

void FileSysFront::Close(uint32_t handle) {
    Guard guard(*mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return;
    const uint32_t key = it->second.fs->GetFileKey(it->second.file);
    const auto record = shares_.find(key);
    if (record != shares_.end()) {
        auto& entries = record->second.entries;
        for (auto e = entries.begin(); e != entries.end(); ++e)
            if (e->handle == handle) {
                entries.erase(e);
                break;
            }
        record->second.Recompute();
        // An empty record must go: its access of 0 would make Open refuse this key from then on.
        if (entries.empty()) shares_.erase(record);
    }
    open_.erase(it);
}

size_t FileSysFront::OpenCount() const {
    Guard guard(*mutex_);
    return open_.size();
}

}  // namespace big
