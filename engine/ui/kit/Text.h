#pragma once
// The kit's texts: a printf-style writer over 16-bit text (with vector and
// matrix directives), number-to-text conversions that cut instead of
// rounding, and the reference-counted 16-bit text holder.

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace vesk {

// Writes at most capacity - 1 characters and a terminator; answers the
// length the complete result needs (measure with a null buffer, capacity 0).
int32_t FormatText(char16_t* buffer, uint32_t capacity, const char16_t* format, ...);
int32_t FormatTextV(char16_t* buffer, uint32_t capacity, const char16_t* format, va_list args);

// Integer to text in radix 2 to 36 (lower-case digits, "-" for negative
// values); a capacity of 0 or 1 writes nothing, a longer text is cut to
// capacity - 1. Answers the characters written.
uint32_t IntegerToText(int64_t value, uint32_t radix, char16_t* out, uint32_t capacity);
uint32_t UnsignedToText(uint64_t value, uint32_t radix, char16_t* out, uint32_t capacity);
// Real to text with `precision` fraction digits: 10^-(precision+1) is
// added and the digits cut, trailing fraction zeros go down to one; "nan",
// "inf", "toobig" above 1e64. Empty when the buffer cannot hold it all.
uint32_t RealToText(double value, uint32_t precision, char16_t* out, uint32_t capacity);

// A text (8-bit or 16-bit characters) sharing its block (count, length,
// capacity, characters) between holders; blocks come from the kit's
// allocation hook.
template <typename C>
class BasicStringBuffer {
public:
    BasicStringBuffer() = default;
    explicit BasicStringBuffer(const C* text);
    BasicStringBuffer(const BasicStringBuffer& other);
    BasicStringBuffer& operator=(const BasicStringBuffer& other);
    ~BasicStringBuffer();

    // Terminated characters; a holder without a block first gets an empty
    // one (capacity 2), a full block a copy with room for the terminator.
    const C* Text();
    void Assign(const C* text);
    // Wide holders only: the needed length; 0 leaves the holder untouched.
    int32_t Format(const C* format, ...);
    // The characters as they are (not terminated), null without a block.
    const C* Data() const { return block_ ? block_->characters : nullptr; }
    uint32_t Length() const { return block_ ? block_->length : 0; }
    uint32_t Capacity() const { return block_ ? block_->capacity : 0; }
    int32_t Shares() const { return block_ ? block_->count.load() : 0; }

private:
    struct Block {
        std::atomic<int32_t> count;
        uint32_t length, capacity;
        C* characters;
    };
    static Block* NewBlock(uint32_t length, uint32_t capacity);
    static void Drop(Block* b);
    void Create(uint32_t length, uint32_t extra);
    void Reserve(uint32_t extra, bool keep);
    void MakeUnique();
    void Prepare(uint32_t length);

    uintptr_t owner_ = 0;
    Block* block_ = nullptr;
};

using StringBuffer = BasicStringBuffer<char>;
using WideStringBuffer = BasicStringBuffer<char16_t>;
template <>
int32_t BasicStringBuffer<char16_t>::Format(const char16_t* format, ...);
extern template class BasicStringBuffer<char>;
extern template class BasicStringBuffer<char16_t>;

}  // namespace vesk
