/*
 * Reads one entry through the guarded front, either directly or by way of a growing copy in
 * memory. The region stream opens its handle at once and leaves the position to the front. The
 * entry stream keeps its own position, takes a preloaded buffer if there is one, and otherwise
 * opens a handle at the first Fill, which Read calls when the copy is too short. Both give their
 * handle back on destruction, so the front must outlive them.
 */
#include "bigfile/FileSysStreams.h"

#include <algorithm>
#include <cstring>

#include "bigfile/Loader.h"
#include "bigfile/Preload.h"
#include "core/Allocator.h"

namespace big {

// ---- region stream ----------------------------------------------------------------

FileSysRegionStream::FileSysRegionStream(uint32_t key, FileSysFront* front) : front_(front) {
    // When the open fails size_ keeps 0xFFFFFFFF, the mark IsOpen tests; an empty file has size 0
    // and counts as open.
    if (front_ && front_->Open(key, &handle_, kAccessRead, kShareRead)) size_ = front_->GetFileSize(key);
}

FileSysRegionStream::~FileSysRegionStream() {
    if (IsOpen()) front_->Close(handle_);
}

uint32_t FileSysRegionStream::Read(void* destination, uint32_t count) {
    if (!IsOpen()) return 0;
    if (destination) return front_->Read(handle_, destination, count);
    front_->Seek(handle_, int32_t(count), 1);
    return 0;
}

bool FileSysRegionStream::SeekRelative(int32_t delta) { return IsOpen() && front_->Seek(handle_, delta, 1); }
bool FileSysRegionStream::SeekAbsolute(uint32_t position) {
    return IsOpen() && front_->Seek(handle_, int32_t(position), 0);
}
uint32_t FileSysRegionStream::GetPosition() const { return IsOpen() ? uint32_t(front_->Tell(handle_)) : 0; }
bool FileSysRegionStream::IsAtEnd() const { return !IsOpen() || uint32_t(front_->Tell(handle_)) == size_; }

// ---- entry stream ----------------------------------------------------------------------

FileSysEntryStream::FileSysEntryStream(uint32_t key, FileSysFront* front) : front_(front), key_(key) {
    if (loa::ImplementationPreload* preload = loa::LOA_GetPreloadInstance()) {
        uint32_t size = 0;
        if (uint8_t* buffer = preload->TakePreloaded(key, &size)) {
            data_ = buffer;
            // The whole entry is in memory, so Read has no cause to call Fill and no handle is
            // opened.
            have_ = entrySize_ = size;
            state_ = kStateReadable;
            preloaded_ = true;
            return;
        }
    }
    if (front_ && front_->KeyExists(key)) {
        entrySize_ = front_->GetFileSize(key);
        state_ = kStateReadable;
    }
}

FileSysEntryStream::~FileSysEntryStream() {
    // Frees preloaded and grown buffers alike, so a preloaded one must come from this allocator
    // too.
    mem::GetAllocator().Free(data_);
    if (front_ && handle_) front_->Close(handle_);
}

void FileSysEntryStream::Fill(uint32_t needed) {
    if (!handle_) front_->Open(key_, &handle_, kAccessRead, kShareRead);
    // Rounds up to whole steps, then cuts at the entry's end: 70000 needed becomes 131072, or
    // 100000 in an entry of that size.
    const uint64_t rounded = (uint64_t(needed) + kFillStep - 1) / kFillStep * kFillStep;
    const uint32_t newSize = uint32_t(std::min<uint64_t>(rounded, entrySize_));
    if (newSize <= have_) return;
    auto* grown = static_cast<uint8_t*>(mem::GetAllocator().TryRealloc(data_, newSize));
    // data_ and have_ are still unchanged here, so Read goes on with the bytes it already had.
    if (!grown) return;
    data_ = grown;
    uint32_t read = 0;
    {
        loa::HookedRead hook(newSize - have_);
        // The front reads from its handle's position: keep it at the end of
        // what is in memory.
        if (handle_ && front_->Seek(handle_, int32_t(have_), 0))
            read = front_->Read(handle_, data_ + have_, newSize - have_);
    }
    // Only what the front delivered counts as read.
    have_ += std::min(read, newSize - have_);
}

uint32_t FileSysEntryStream::Read(void* destination, uint32_t count) {
    if (state_ == kStateMissing) return 0;
    // Seeks and writes may leave the position past the end, where the plain difference would wrap.
    const uint32_t left = position_ < entrySize_ ? entrySize_ - position_ : 0;
    uint32_t n = std::min(count, left);
    if (!destination) {
        position_ += n;
        return n;
    }
    if (uint64_t(position_) + n > have_) Fill(position_ + n);
    // Fill may have brought less than asked, so the count is cut to what is in memory before the
    // copy.
    n = std::min(n, position_ < have_ ? have_ - position_ : 0u);
    if (n) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return n;
}

uint32_t FileSysEntryStream::ReadWithMode(void* destination, uint32_t count, uint32_t mode) {
    if (state_ == kStateMissing) return 0;
    return Read(mode == kReadDebugOnly ? nullptr : destination, count);
}

uint32_t FileSysEntryStream::WriteWithMode(const void* source, uint32_t count, uint32_t) {
    if (state_ == kStateMissing) return 0;
    // The position moves even without a source. The write buffer gets the bytes in call order,
    // with no record of the position they were written at.
    position_ += count;
    if (source && count) {
        if (!writes_) writes_ = std::make_unique<GrowableMemoryStream>(4096);
        writes_->Write(source, count);
    }
    return count;
}

bool FileSysEntryStream::SeekRelative(int32_t delta) {
    if (state_ == kStateMissing) return false;
    // Unsigned addition also steps back: position 100 and delta -40 give 60. The entry's end is
    // not checked here; Read answers 0 beyond it.
    position_ += uint32_t(delta);
    return true;
}

bool FileSysEntryStream::SeekAbsolute(uint32_t position) {
    if (state_ == kStateMissing) return false;
    position_ = position;
    return true;
}

}  // namespace big
