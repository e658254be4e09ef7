/*
 * Stores records of a key and payload side by side in one block, and finds them by binary search
 * or, in unsorted mode, by a scan from the end. Init must set the record layout before records are
 * added. Keys are compared through Order, so search and sorting follow the same rule for integers
 * and floats. Inserting, removing, sorting or freeing can move or release records, so payload
 * addresses handed out earlier must not be kept across such calls.
 */
#include "core/SortedArray.h"

#include <algorithm>
#include <cstring>

#include "core/Allocator.h"
#include "core/GrowArray.h"

namespace {
inline uint32_t KeyAt(const uint8_t* record) {
    uint32_t key;
    std::memcpy(&key, record, 4);
    return key;
}
inline uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
}  // namespace

// The key as an unsigned number in the array's order. Floats: negative
// values reversed below the positive ones; -0 taken as +0.
uint32_t SortedArray::Order(uint32_t key) const {
    // With float keys -2.0 (0xC0000000) becomes 0x3FFFFFFF, -1.0 becomes 0x407FFFFF and 1.0
    // becomes 0xBF800000, which ascend as unsigned numbers.
    if (!floatKeys_) return key;
    if (key == 0x80000000u) key = 0;
    return (key & 0x80000000u) ? ~key : key | 0x80000000u;
}

bool SortedArray::Init(uint32_t payloadSize, uint32_t growthStep, bool preallocate) {
    Free();
    unsorted_ = false;
    floatKeys_ = false;
    payloadSize_ = payloadSize;
    payloadOffset_ = payloadSize >= 8 ? 8 : 4;
    // The record size is rounded up to a multiple of the payload offset, so the next record's
    // payload is aligned as well: 12 payload bytes give offset 8 and stride 24, 6 bytes give
    // offset 4 and stride 12.
    stride_ = (payloadOffset_ + payloadSize + payloadOffset_ - 1) / payloadOffset_ * payloadOffset_;
    growthStep_ = growthStep ? growthStep : 1;
    return !preallocate || Reserve(growthStep_);
}

bool SortedArray::Reserve(uint32_t capacity) { return GROW_Reserve(data_, capacity_, capacity, stride_); }

// Geometric: the moves of n inserts stay proportional to n. The growth step
// is the least a growth adds.
bool SortedArray::Grow() {
    // With a growth step of 16 the capacity goes 0, 16, 32, 64. The sum is made in 64 bits and
    // capped, so it cannot wrap to a small value.
    const uint64_t grown = uint64_t(capacity_) + std::max(growthStep_, capacity_);
    return Reserve(uint32_t(std::min<uint64_t>(grown, 0xFFFFFFFFu)));
}

// Index of the key, or -1 with insertAt set to where it belongs.
int32_t SortedArray::Search(uint32_t key, uint32_t* insertAt) const {
    const uint32_t wanted = Order(key);
    if (unsorted_) {
        for (uint32_t i = count_; i-- > 0;)  // the last appended record wins
            if (Order(KeyAt(Record(i))) == wanted) return int32_t(i);
        if (insertAt) *insertAt = count_;
        return -1;
    }
    // Keys before lo are smaller and keys from hi on are larger than the wanted one, so when the
    // range is empty lo is the place that keeps the order.
    uint32_t lo = 0, hi = count_;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t k = Order(KeyAt(Record(mid)));
        if (k == wanted) return int32_t(mid);
        if (k < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insertAt) *insertAt = lo;
    return -1;
}

void* SortedArray::Insert(uint32_t key, const void* payload) {
    uint32_t at = count_;
    // Append mode skips the search, so a repeated key adds a second record here instead of
    // overwriting the first.
    int32_t found = unsorted_ ? -1 : Search(key, &at);
    if (found < 0) {
        if (count_ == capacity_ && !Grow()) return nullptr;
        if (at < count_) std::memmove(Record(at + 1), Record(at), size_t(count_ - at) * stride_);
        std::memset(Record(at), 0, stride_);
        std::memcpy(Record(at), &key, 4);
        ++count_;
        found = int32_t(at);
    }
    uint8_t* dst = Record(uint32_t(found)) + payloadOffset_;
    // With a payload size of 0 the returned address only signals success and must not be read or
    // written.
    if (payloadSize_) {
        if (payload)
            std::memmove(dst, payload, payloadSize_);
        else
            std::memset(dst, 0, payloadSize_);
    }
    return dst;
}

void* SortedArray::Find(uint32_t key, int32_t* index) const {
    const int32_t i = Search(key, nullptr);
    if (index) *index = i;
    return i < 0 ? nullptr : Record(uint32_t(i)) + payloadOffset_;
}

void SortedArray::RemoveAt(uint32_t index) {
    if (index >= count_) return;
    // Closing the gap by moving the tail keeps the order, which both the binary search and the
    // last-append rule rely on.
    std::memmove(Record(index), Record(index + 1), size_t(count_ - index - 1) * stride_);
    --count_;
}

bool SortedArray::Remove(uint32_t key) {
    const int32_t i = Search(key, nullptr);
    if (i < 0) return false;
    RemoveAt(uint32_t(i));
    if (unsorted_) {  // earlier appends of the same key go too
        for (int32_t j; (j = Search(key, nullptr)) >= 0;) RemoveAt(uint32_t(j));
    }
    return true;
}

void SortedArray::SetUnsortedMode(bool on) {
    if (on) {
        unsorted_ = true;
        return;
    }
    if (!unsorted_) return;
    unsorted_ = false;
    SortRecords();
}

void SortedArray::SetFloatKeyMode(bool on) {
    if (floatKeys_ == on) return;
    floatKeys_ = on;
    // In append mode the sort waits until that mode is left. Switching to floats can shrink the
    // array, as the keys 0 and 0x80000000 then count as one.
    if (!unsorted_) SortRecords();
}

void* SortedArray::InsertFloat(float key, const void* payload) { return Insert(FloatBits(key), payload); }

void* SortedArray::FindFloat(float key, int32_t* index) const { return Find(FloatBits(key), index); }

void SortedArray::SortRecords() {
    if (count_ < 2) return;
    // Sort an index by (key, append order), then keep the last of each key.
    uint32_t* order = static_cast<uint32_t*>(mem::GetAllocator().Alloc(size_t(count_) * 4));
    for (uint32_t i = 0; i < count_; ++i) order[i] = i;
    std::stable_sort(order, order + count_,
                     [this](uint32_t a, uint32_t b) { return Order(KeyAt(Record(a))) < Order(KeyAt(Record(b))); });
    // Sized by capacity, not by count, so that capacity_ stays true for the new block.
    uint8_t* sorted = static_cast<uint8_t*>(mem::GetAllocator().Alloc(size_t(capacity_) * stride_));
    uint32_t n = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        // Keys appended as 5, 3, 5 give the order 1, 0, 2; record 0 is skipped because record 2
        // follows with the same key, leaving two records.
        if (i + 1 < count_ && Order(KeyAt(Record(order[i]))) == Order(KeyAt(Record(order[i + 1])))) continue;
        std::memcpy(sorted + size_t(n++) * stride_, Record(order[i]), stride_);
    }
    mem::GetAllocator().Free(order);
    mem::GetAllocator().Free(data_);
    data_ = sorted;
    count_ = n;
}

// An index out of range answers 0, which can also be a real key; compare with Count to tell them
// apart.
uint32_t SortedArray::GetKey(uint32_t index) const { return index < count_ ? KeyAt(Record(index)) : 0; }

void* SortedArray::GetPayload(uint32_t index) const {
    return index < count_ ? Record(index) + payloadOffset_ : nullptr;
}

// Layout, growth step and modes survive, so the array can be filled again without another Init.
void SortedArray::Free() {
    mem::GetAllocator().Free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
}
