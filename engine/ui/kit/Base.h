#pragma once
// The kit's small base routines: counted comparison and the names hash of
// its registries, bounded copies, and a byte reader over refilled chunks.

#include <cstddef>
#include <cstdint>

namespace vesk {

// Byte by byte: at the first difference the difference of the two bytes
// (as signed 8-bit values); 1 when b ends first, -1 when a does, 0 equal.
int32_t CompareCounted(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB);
// Two keys are equal when both are empty or absent, or compare equal.
bool KeysEqual(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB);
// h = h * 33 + byte (signed), 32-bit wrap-around.
uint32_t NameHash(const char* name, uint32_t length);

// Copies at most min(length, capacity - 1) characters, stopping at a zero,
// and terminates; answers the count, or capacity - 1 when the copy reached
// the capacity (0 when nothing was copied).
uint32_t BoundedCopy(char16_t* destination, const char16_t* source, uint32_t length, uint32_t capacity);
uint32_t BoundedCopy(char* destination, const char* source, uint32_t length, uint32_t capacity);

// Reads from chunks a derived reader refills; every read answers the
// bytes it consumed (fewer at the end of the data).
class ByteReader {
public:
    virtual ~ByteReader() = default;
    uint32_t Read(void* out, uint32_t count);
    uint32_t Skip(uint32_t count);
    uint32_t ReadU8(uint8_t& out) { return Read(&out, 1); }
    uint32_t ReadU16(uint16_t& out);
    uint32_t ReadU32(uint32_t& out);
    // The current chunk: where reading goes on and what is left of it.
    const uint8_t* At() const { return at_; }
    uint32_t Left() const { return left_; }

protected:
    // Points at the next chunk (left 0 at the end).
    virtual void Refill() = 0;
    const uint8_t* at_ = nullptr;
    uint32_t left_ = 0;

private:
    uint32_t Take(uint8_t* out, uint32_t count);
};

// Over one block of bytes.
class MemoryReader final : public ByteReader {
public:
    MemoryReader(const void* data, uint32_t size) {
        at_ = static_cast<const uint8_t*>(data);
        left_ = data ? size : 0;
    }

protected:
    void Refill() override {}
};

}  // namespace vesk
