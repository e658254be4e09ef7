/*
 * Compares, hashes and copies strings of known length, and reads bytes and little-endian integers
 * from a source that Refill tops up in pieces.
 */
#include "ui/kit/Base.h"

#include <cstring>

namespace vesk {

// A prefix sorts first: "ab" against "abc" gives -1. Bytes compare as signed, so 0x80 sorts below
// ASCII.
int32_t CompareCounted(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB) {
    if (lengthA == 0) return lengthB == 0 ? 0 : -1;
    for (uint32_t i = 0;; ++i) {
        if (i == lengthB) return i == lengthA ? 0 : 1;
        if (i == lengthA) return -1;
        if (a[i] != b[i]) return int32_t(int8_t(a[i])) - int32_t(int8_t(b[i]));
    }
}

bool KeysEqual(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB) {
    // Null and empty count as the same key.
    const bool emptyA = !a || lengthA == 0, emptyB = !b || lengthB == 0;
    if (emptyA || emptyB) return emptyA && emptyB;
    return CompareCounted(a, lengthA, b, lengthB) == 0;
}

uint32_t NameHash(const char* name, uint32_t length) {
    uint32_t h = 0;
    // Wraps modulo 2^32; "ab" gives 97 * 33 + 98 = 3299.
    for (uint32_t i = 0; name && i < length; ++i) h = h * 33 + uint32_t(int32_t(int8_t(name[i])));
    return h;
}

namespace {
template <typename C>
uint32_t Bounded(C* destination, const C* source, uint32_t length, uint32_t capacity) {
    // Must precede capacity - 1, which would wrap at zero.
    if (!destination || capacity == 0) return 0;
    uint32_t n = 0;
    // Keeps room for the terminator: capacity 4 copies at most 3.
    const uint32_t limit = length < capacity - 1 ? length : capacity - 1;
    while (source && n < limit && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return n;
}
}  // namespace

uint32_t BoundedCopy(char16_t* destination, const char16_t* source, uint32_t length, uint32_t capacity) {
    return Bounded(destination, source, length, capacity);
}
uint32_t BoundedCopy(char* destination, const char* source, uint32_t length, uint32_t capacity) {
    return Bounded(destination, source, length, capacity);
}

uint32_t ByteReader::Take(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (left_ == 0) {
            Refill();
            // Still empty after a refill means the end, so the count comes back short.
            if (left_ == 0) break;
        }
        const uint32_t n = count - done < left_ ? count - done : left_;
        if (out) std::memcpy(out + done, at_, n);
        at_ += n;
        left_ -= n;
        done += n;
        // Refills early, even when the request is already met.
        if (left_ == 0) Refill();
    }
    return done;
}

uint32_t ByteReader::Read(void* out, uint32_t count) { return out || count == 0 ? Take(static_cast<uint8_t*>(out), count) : 0; }
uint32_t ByteReader::Skip(uint32_t count) { return Take(nullptr, count); }

uint32_t ByteReader::ReadU16(uint16_t& out) {
    // Zeroed so that a short read leaves missing bytes 0; callers must check for 2.
    uint8_t b[2] = {};
    const uint32_t n = Read(b, 2);
    out = uint16_t(b[0] | b[1] << 8);
    return n;
}

uint32_t ByteReader::ReadU32(uint32_t& out) {
    uint8_t b[4] = {};
    const uint32_t n = Read(b, 4);
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return n;
}

}  // namespace vesk
