/*
 * Moves bytes between callers and three kinds of stream: a fixed block, a growing block and a
 * window onto another stream. Reads, writes and seeks on a stream share one position, so reading
 * back what was just written needs a seek first. Transfers in a fixed block are cut to the room
 * left and answer the count moved, while a seek outside the stream fails and leaves the position
 * alone.
 */
#include "core/Stream.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/Crc.h"

Stream::~Stream() = default;

uint32_t Stream::ReadWithMode(void* destination, uint32_t count, uint32_t mode) {
    if (mode == kReadDebugOnly) return Read(nullptr, count);
    return Read(destination, count);
}

uint32_t Stream::WriteWithMode(const void* source, uint32_t count, uint32_t) { return Write(source, count); }

// ---- MemoryStream ------------------------------------------------------------

uint32_t MemoryStream::GetCapabilities() const {
    if (!IsOpen()) return kCapNotOpen;
    return kCapRead | (writable_ ? kCapWrite : 0);
}

// A skip past the end stops at the end and answers what was skipped, so a
// short skip shows like a short read.
uint32_t MemoryStream::Read(void* destination, uint32_t count) {
    // The comparison keeps the unsigned subtraction from wrapping. With size 10, position 8 and
    // count 5, left is 2, so 2 bytes are copied and the position ends at 10.
    const uint32_t left = position_ < size_ ? size_ - position_ : 0;
    const uint32_t n = count < left ? count : left;
    if (n && destination) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return n;
}

uint32_t MemoryStream::Write(const void* source, uint32_t count) {
    if (!writable_ || !data_ || !source) return 0;
    const uint32_t left = position_ < size_ ? size_ - position_ : 0;
    const uint32_t n = count < left ? count : left;
    if (n) std::memcpy(data_ + position_, source, n);
    position_ += n;
    return n;
}

bool MemoryStream::SeekRelative(int32_t delta) {
    // Summed in 64 bits so that position 4 with delta -5 gives -1 and is refused, not wrapped to a
    // huge offset.
    const int64_t target = int64_t(position_) + delta;
    if (target < 0 || target > int64_t(size_)) return false;
    position_ = uint32_t(target);
    return true;
}

bool MemoryStream::SeekAbsolute(uint32_t position) {
    // The position just behind the last byte is valid; a read there answers 0.
    if (position > size_) return false;
    position_ = position;
    return true;
}

uint32_t MemoryStream::Crc32() { return position_ < size_ ? CRC_Crc32(data_ + position_, size_ - position_) : CRC_Crc32(nullptr, 0); }
uint64_t MemoryStream::Crc64() { return position_ < size_ ? CRC_Crc64(data_ + position_, size_ - position_) : CRC_Crc64(nullptr, 0); }

// ---- GrowableMemoryStream ------------------------------------------------------

GrowableMemoryStream::GrowableMemoryStream(uint32_t capacity) {
    writable_ = true;
    capacity_ = capacity ? capacity : 64;
    data_ = static_cast<uint8_t*>(mem::GetAllocator().Alloc(capacity_));
}

GrowableMemoryStream::~GrowableMemoryStream() { mem::GetAllocator().Free(data_); }

bool GrowableMemoryStream::Reserve(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > 0xFFFFFFFFull) return false;
    // Doubling keeps reallocations rare over many small writes: from 64, a request for 200 goes
    // through 128 to 256. The 64-bit type lets 0x80000000 double without wrapping before the cut
    // to 32 bits.
    uint64_t grown = capacity_ ? capacity_ : 64;
    while (grown < capacity) grown *= 2;
    if (grown > 0xFFFFFFFFull) grown = 0xFFFFFFFFull;
    void* block = mem::GetAllocator().TryRealloc(data_, grown);
    // data_ and capacity_ change only after success, so Write can answer 0 with position and size
    // untouched.
    if (!block) return false;
    data_ = static_cast<uint8_t*>(block);
    capacity_ = uint32_t(grown);
    return true;
}

uint32_t GrowableMemoryStream::Write(const void* source, uint32_t count) {
    if (!source || !count) return 0;
    const uint64_t end = uint64_t(position_) + count;
    if (!Reserve(end)) return 0;
    std::memcpy(data_ + position_, source, count);
    position_ = uint32_t(end);
    // Overwriting inside the data keeps the size: at size 100, 20 bytes written at 40 leave it at
    // 100, but at 90 they make it 110.
    if (position_ > size_) size_ = position_;
    return count;
}

// ---- BoundedStream -------------------------------------------------------------

uint32_t BoundedStream::GetSize() const {
    if (!inner_) return 0;
    const uint32_t size = inner_->GetSize();
    return end_ < size ? end_ : size;
}

uint32_t BoundedStream::Read(void* destination, uint32_t count) {
    if (!inner_) return 0;
    // Remaining uses the view's GetSize, so with end_ 100 and the inner stream at 90, a request
    // for 30 is cut to 10.
    const uint32_t left = Remaining();
    return inner_->Read(destination, count < left ? count : left);
}

bool BoundedStream::SeekRelative(int32_t delta) {
    if (!inner_) return false;
    // Checked against the view's end, because the inner stream's own relative seek would know
    // nothing of end_.
    const int64_t target = int64_t(GetPosition()) + delta;
    return target >= 0 && target <= int64_t(GetSize()) && inner_->SeekAbsolute(uint32_t(target));
}

bool BoundedStream::SeekAbsolute(uint32_t position) {
    return inner_ && position <= GetSize() && inner_->SeekAbsolute(position);
}
