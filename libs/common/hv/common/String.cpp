#include "hv/common/String.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hv/common/Assert.h"
#include "hv/common/HashTable.h"
#include "hv/common/Hex.h"

namespace hv::common {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Appends the UTF-8 encoding of one code point; values above U+10FFFF are
// skipped, surrogate values are written like any other.
inline void EncodeUtf8(uint32_t cp, HybridArray<char>& out)
{
    char bytes[4];
    uint32_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else if (cp <= kMaxCodePoint) {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    } else {
        return;
    }
    out.AddN(bytes, n);
}

inline uint32_t Utf8Length(uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp <= kMaxCodePoint ? 4 : 0;
}

// Surrogate values and values above U+10FFFF have no UTF-16 form; they are
// written as U+FFFD so that the result is always well-formed UTF-16.
template <typename Unit, typename Sink>
inline void EncodeUtf16(uint32_t cp, Sink&& add)
{
    if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
        add(static_cast<Unit>(cp));
    } else if (cp >= 0x10000 && cp <= kMaxCodePoint) {
        add(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
        add(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
    } else {
        add(static_cast<Unit>(0xFFFD));
    }
}

// Appends to an array a chunk at a time, so that the array is called once
// per chunk rather than once per element.
template <typename T>
class ChunkedAppender {
public:
    explicit ChunkedAppender(IArray<T>& out) : out_(out) {}

    void Put(T value)
    {
        if (next_ == chunk_ + kSize)
            Flush();
        *next_++ = value;
    }

    void Flush()
    {
        out_.AddN(chunk_, static_cast<uint32_t>(next_ - chunk_));
        next_ = chunk_;
    }

private:
    static constexpr uint32_t kSize = 1024;
    IArray<T>& out_;
    T chunk_[kSize];
    // A pointer, not a count: stores into the chunk cannot change it.
    T* next_ = chunk_;
};

template <typename Unit>
void FillUtf16(const uint32_t* cps, uint32_t n, IArray<Unit>& out)
{
    out.Clear();
    out.Reserve(n + 1);
    ChunkedAppender<Unit> append(out);
    for (uint32_t i = 0; i < n; ++i)
        EncodeUtf16<Unit>(cps[i], [&append](Unit u) { append.Put(u); });
    append.Put(0);
    append.Flush();
}

// Top bits of the next sixteen bytes, lowest address in bit 0.
inline uint32_t HighBitsOf16(const unsigned char* p)
{
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    uint32_t mask = 0;
    for (int k = 0; k < 16; ++k)
        mask |= static_cast<uint32_t>(p[k] >> 7) << k;
    return mask;
#endif
}

// Length of the run of bytes below 0x80 at the start of [p, p + n).
inline size_t AsciiRun(const unsigned char* p, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint32_t high = HighBitsOf16(p + i);
        if (high != 0)
            return i + static_cast<size_t>(__builtin_ctz(high));
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// The code point of the character at p of a well-formed UTF-8 form (a lead
// byte of 0x80 or above, with its continuation bytes) and its length.
inline uint32_t DecodeFormCharacter(const unsigned char* p, size_t& length)
{
    const uint32_t b = p[0];
    if (b < 0xE0) {
        length = 2;
        return ((b & 0x1F) << 6) | (p[1] & 0x3Fu);
    }
    if (b < 0xF0) {
        length = 3;
        return ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    }
    length = 4;
    return ((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
}

// Appends the code points of a UTF-8 form that IsValidUtf8 accepted.
void DecodeUtf8Form(const unsigned char* p, size_t n, HybridArray<unsigned int>& out)
{
    ChunkedAppender<unsigned int> append(out);
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            const size_t run = AsciiRun(p + i, n - i);
            for (size_t k = 0; k < run; ++k)
                append.Put(p[i + k]);
            i += run;
            continue;
        }
        size_t length = 0;
        append.Put(DecodeFormCharacter(p + i, length));
        i += length;
    }
    append.Flush();
}

// Validation as a state machine whose next state is one shift of a 64-bit
// row per byte (each state a 6-bit field at its own offset): no branch per
// character, which on mixed text is what costs. It accepts whole characters
// of their shortest form, no surrogates, nothing above U+10FFFF; U+10FFFE
// and U+10FFFF IsValidUtf8 looks for apart.
namespace utf8dfa {
enum : uint32_t { kError = 0, kAccept = 6, kOne = 12, kTwo = 18, kThree = 24, kE0 = 30, kED = 36, kF0 = 42, kF4 = 48 };

constexpr uint32_t Next(uint32_t state, uint32_t b)
{
    const bool tail = b >= 0x80 && b <= 0xBF;
    switch (state) {
    case kAccept:
        if (b < 0x80)
            return kAccept;
        if (b >= 0xC2 && b <= 0xDF)
            return kOne;
        if (b == 0xE0)
            return kE0;
        if (b == 0xED)
            return kED;
        if (b >= 0xE1 && b <= 0xEF)
            return kTwo;
        if (b == 0xF0)
            return kF0;
        if (b >= 0xF1 && b <= 0xF3)
            return kThree;
        return b == 0xF4 ? kF4 : kError;
    case kOne:
        return tail ? kAccept : kError;
    case kTwo:
        return tail ? kOne : kError;
    case kThree:
        return tail ? kTwo : kError;
    case kE0:  // no overlong form below U+0800
        return b >= 0xA0 && b <= 0xBF ? kOne : kError;
    case kED:  // no surrogates
        return b >= 0x80 && b <= 0x9F ? kOne : kError;
    case kF0:  // no overlong form below U+10000
        return b >= 0x90 && b <= 0xBF ? kTwo : kError;
    case kF4:  // nothing above U+10FFFF
        return b >= 0x80 && b <= 0x8F ? kTwo : kError;
    default:
        return kError;
    }
}

struct Rows {
    uint64_t row[256];
};

constexpr Rows MakeRows()
{
    Rows rows{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint64_t row = 0;
        for (uint32_t state : {kAccept, kOne, kTwo, kThree, kE0, kED, kF0, kF4})
            row |= uint64_t{Next(state, b)} << state;
        rows.row[b] = row;
    }
    return rows;
}

constexpr Rows kRows = MakeRows();

inline uint64_t Step(uint64_t state, unsigned char b)
{
    return kRows.row[b] >> (state & 63);
}
} // namespace utf8dfa

// Whether the bytes are UTF-8 of code points up to U+10FFFD and no
// surrogates. Every byte after the first of a character must be 80 to BF,
// so valid input is exactly the encoding of what it decodes to.
bool IsValidUtf8(const unsigned char* p, size_t n)
{
    uint64_t state = utf8dfa::kAccept;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if ((state & 63) == utf8dfa::kAccept && HighBitsOf16(p + i) == 0)
            continue;
        for (size_t k = 0; k < 16; ++k)
            state = utf8dfa::Step(state, p[i + k]);
        // The error state stays; stopping early only matters for errors.
        if ((state & 63) == utf8dfa::kError)
            return false;
    }
    for (; i < n; ++i)
        state = utf8dfa::Step(state, p[i]);
    if ((state & 63) != utf8dfa::kAccept)
        return false;
    // F4 is always a lead byte here, with its three continuation bytes.
    const unsigned char* end = p + n;
    for (const unsigned char* f = p; (f = static_cast<const unsigned char*>(std::memchr(f, 0xF4, static_cast<size_t>(end - f)))) != nullptr; ++f) {
        if (f[1] == 0x8F && f[2] == 0xBF && f[3] >= 0xBE)
            return false;
    }
    return true;
}

// UTF-16 of a UTF-8 form (well-formed: built by RebuildUtf8 or validated
// input), handed to `emit` a chunk at a time. Gives what EncodeUtf16 gives
// for the decoded code points: surrogate values become U+FFFD. The form
// cannot hold values above U+10FFFF.
template <typename Unit, typename Emit>
void Utf8FormToUtf16(const unsigned char* p, size_t n, Emit&& emit)
{
    static_assert(sizeof(Unit) == 2);
    constexpr size_t kChunk = 2048;
    // Room for a whole group of sixteen written at the end of a chunk.
    Unit chunk[kChunk + 16];
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        if (o >= kChunk) {
            emit(chunk, o);
            o = 0;
        }
        const uint32_t b = p[i];
        if (b < 0x80) {
            if (n - i >= 16) {
                // All sixteen are widened; only the run below 0x80 counts.
#if defined(__SSE2__)
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk + o), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk + o + 8), _mm_unpackhi_epi8(bytes, zero));
                const auto high = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
                for (size_t k = 0; k < 16; ++k)
                    chunk[o + k] = static_cast<Unit>(p[i + k]);
                const uint32_t high = HighBitsOf16(p + i);
#endif
                const auto run = static_cast<size_t>(__builtin_ctz(high | 0x10000u));
                i += run;
                o += run;
            } else {
                chunk[o++] = static_cast<Unit>(b);
                ++i;
            }
            continue;
        }
        size_t length = 0;
        const uint32_t cp = DecodeFormCharacter(p + i, length);
        i += length;
        if (cp >= 0x10000) {
            chunk[o++] = static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10));
            chunk[o++] = static_cast<Unit>(0xDC00 + (cp & 0x3FF));
        } else {
            chunk[o++] = static_cast<Unit>(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
        }
    }
    if (o != 0)
        emit(chunk, o);
}

bool DecodeUtf16(const char16_t* p, size_t n, HybridArray<unsigned int>& out)
{
    ChunkedAppender<unsigned int> append(out);
    size_t i = 0;
    while (i < n) {
        uint32_t cp = p[i++];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (i >= n)
                return false;
            const uint32_t low = p[i++];
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
        }
        if (cp > 0x10FFFD)
            return false;
        append.Put(cp);
    }
    append.Flush();
    return true;
}

// Sign extension of a single byte, so that bytes from 0x80 match nothing.
inline uint32_t CharCodePoint(char c)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

} // namespace

bool IsDigit(uint32_t cp)
{
    return cp >= '0' && cp <= '9';
}

bool IsWhiteSpaceChar(uint32_t cp)
{
    switch (cp) {
    case 0x0000:
    case 0x0020:
    case 0x00A0:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return (cp >= 0x0009 && cp <= 0x000D) || (cp >= 0x2000 && cp <= 0x200A);
    }
}

String::String() = default;

String::String(const String& other)
{
    CopyFrom(other);
}

// The source keeps empty arrays, which is a valid empty String.
String::String(String&& other) noexcept
    : utf8_(std::move(other.utf8_)), codePoints_(std::move(other.codePoints_)),
      cpState_(other.Built() ? kCodePointsBuilt : kCodePointsPending), unencodable_(other.unencodable_),
      hashed_(other.hashed_), hashSeed_(other.hashSeed_), hash1_(other.hash1_), hash2_(other.hash2_)
{
    other.cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    other.unencodable_ = false;
    other.hashed_ = false;
}

// Code points still pending stay pending in the copy: one heap block, not two.
void String::CopyFrom(const String& other)
{
    utf8_ = other.utf8_;
    if (other.Built()) {
        codePoints_ = other.codePoints_;
        cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    } else {
        codePoints_.Clear();
        cpState_.store(kCodePointsPending, std::memory_order_relaxed);
    }
    unencodable_ = other.unencodable_;
    hashed_ = other.hashed_;
    hashSeed_ = other.hashSeed_;
    hash1_ = other.hash1_;
    hash2_ = other.hash2_;
}

void String::BuildCodePoints() const
{
    uint8_t state = kCodePointsPending;
    if (cpState_.compare_exchange_strong(state, kCodePointsBuilding, std::memory_order_acquire)) {
        // Pending only after valid, non-empty input, which is its own form.
        const uint32_t n = utf8_.Count() - 1;
        codePoints_.Clear();
        codePoints_.Reserve(n);
        DecodeUtf8Form(reinterpret_cast<const unsigned char*>(utf8_.Data()), n, codePoints_);
        cpState_.store(kCodePointsBuilt, std::memory_order_release);
        return;
    }
    // Another reader is decoding; it takes as long as one pass over the text.
    while (cpState_.load(std::memory_order_acquire) != kCodePointsBuilt)
        std::this_thread::yield();
}

String::String(const char* utf8, int byteCount)
{
    FromUtf8(utf8, byteCount);
}

String::String(const std::string& utf8)
{
    FromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

String::String(std::string_view utf8)
{
    FromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

String::String(const char16_t* utf16, int unitCount)
{
    FromUtf16(utf16, unitCount);
}

String::String(const std::u16string& utf16)
{
    FromUtf16(utf16.data(), static_cast<int>(utf16.size()));
}

String::~String()
{
    std::free(narrow_);
}

String& String::operator=(const String& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        utf8_ = std::move(other.utf8_);
        codePoints_ = std::move(other.codePoints_);
        cpState_.store(other.Built() ? kCodePointsBuilt : kCodePointsPending, std::memory_order_relaxed);
        other.cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
        unencodable_ = other.unencodable_;
        hashed_ = other.hashed_;
        hashSeed_ = other.hashSeed_;
        hash1_ = other.hash1_;
        hash2_ = other.hash2_;
        other.unencodable_ = false;
        other.hashed_ = false;
    }
    return *this;
}

void String::SeededHashes(uint32_t seed, uint32_t& h1, uint32_t& h2) const
{
    if (!hashed_ || hashSeed_ != seed) {
        HashBytesBoth(Utf8Data(), seed, Utf8Size(), hash1_, hash2_);
        hashSeed_ = seed;
        hashed_ = true;
    }
    h1 = hash1_;
    h2 = hash2_;
}

void String::RebuildUtf8()
{
    hashed_ = false;
    utf8_.Clear();
    const uint32_t n = codePoints_.Count();
    const uint32_t* cps = codePoints_.Data();
    uint32_t bytes = 1;
    unencodable_ = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t length = Utf8Length(cps[i]);
        unencodable_ = unencodable_ || length == 0;
        bytes += length;
    }
    if (bytes == 1)
        return;  // the empty form needs no bytes
    utf8_.Reserve(bytes);
    for (uint32_t i = 0; i < n; ++i)
        EncodeUtf8(cps[i], utf8_);
    const char zero = 0;
    utf8_.Add(zero);
}

// Encoding is per code point, so an append only encodes what it adds.
void String::AppendCodePoints(const uint32_t* cps, size_t count)
{
    if (count == 0)
        return;
    Cps();
    hashed_ = false;
    HV_ASSERT(count <= UINT32_MAX - codePoints_.Count());
    codePoints_.AddN(cps, static_cast<uint32_t>(count));
    if (utf8_.Count() != 0)
        utf8_.Truncate(utf8_.Count() - 1);
    for (size_t i = 0; i < count; ++i) {
        unencodable_ = unencodable_ || cps[i] > kMaxCodePoint;
        EncodeUtf8(cps[i], utf8_);
    }
    const char zero = 0;
    utf8_.Add(zero);
}

bool String::FromUtf8(const char* utf8, int byteCount)
{
    codePoints_.Clear();
    cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    if (utf8 == nullptr || byteCount == 0 || byteCount < -1) {
        RebuildUtf8();
        return byteCount >= -1;
    }
    const size_t n = byteCount == -1 ? std::strlen(utf8) : static_cast<size_t>(byteCount);
    if (n >= UINT32_MAX) {
        RebuildUtf8();
        return false;  // beyond what a String can hold
    }
    if (!IsValidUtf8(reinterpret_cast<const unsigned char*>(utf8), n)) {
        RebuildUtf8();
        return false;
    }
    // Valid input is its own UTF-8 form, and decodes to nothing above
    // U+10FFFD; the code points wait until something needs them (text
    // without bytes has them all already).
    if (n != 0)
        cpState_.store(kCodePointsPending, std::memory_order_relaxed);
    unencodable_ = false;
    hashed_ = false;
    utf8_.Clear();
    utf8_.Reserve(static_cast<uint32_t>(n + 1));
    utf8_.AddN(utf8, static_cast<uint32_t>(n));
    const char zero = 0;
    utf8_.Add(zero);
    return true;
}

bool String::FromUtf16(const char16_t* utf16, int unitCount)
{
    codePoints_.Clear();
    cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    if (utf16 == nullptr || unitCount == 0 || unitCount < -1) {
        RebuildUtf8();
        return unitCount >= -1;
    }
    size_t n = 0;
    if (unitCount == -1) {
        while (utf16[n] != 0)
            ++n;
    } else {
        n = static_cast<size_t>(unitCount);
    }
    if (n >= UINT32_MAX) {
        RebuildUtf8();
        return false;
    }
    codePoints_.Reserve(static_cast<uint32_t>(n));
    const bool ok = DecodeUtf16(utf16, n, codePoints_);
    if (!ok)
        codePoints_.Clear();
    RebuildUtf8();
    return ok;
}

bool String::SetCodePoints(const uint32_t* cps, int count)
{
    codePoints_.Clear();
    cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    if (cps != nullptr && count != 0) {
        size_t n = 0;
        if (count < 0) {
            while (cps[n] != 0)
                ++n;
        } else {
            n = static_cast<size_t>(count);
        }
        codePoints_.AddN(cps, static_cast<uint32_t>(n));
    }
    RebuildUtf8();
    return true;
}

void String::ToUtf8(IArray<char>& out) const
{
    out.Clear();
    out.AddN(Utf8Data(), Utf8Size());
}

HybridArray<char> String::ToUtf8() const
{
    HybridArray<char> out;
    ToUtf8(out);
    return out;
}

const char* String::c_str() const
{
    const char* text = Utf8Data();
    const uint32_t size = Utf8Size();
    // An unchanged text is left as it is: reading a String from several
    // threads then writes nothing.
    if (narrow_ != nullptr && narrowSize_ == size && std::memcmp(narrow_, text, size) == 0)
        return narrow_;
    if (narrow_ == nullptr || narrowSize_ != size) {
        char* block = static_cast<char*>(std::malloc(size));
        HV_ASSERT(block != nullptr);
        std::free(narrow_);
        narrow_ = block;
    }
    std::memcpy(narrow_, text, size);
    narrowSize_ = size;
    return narrow_;
}

template <typename Unit>
void String::FillUtf16Of(IArray<Unit>& out) const
{
    if (unencodable_) {
        // Only the code points know what the UTF-8 form skipped.
        FillUtf16(codePoints_.Data(), codePoints_.Count(), out);
        return;
    }
    out.Clear();
    out.Reserve(Utf8Size());  // never more units than bytes; the zero included
    if (utf8_.Count() == 0) {
        out.Add(0);
        return;
    }
    Utf8FormToUtf16<Unit>(reinterpret_cast<const unsigned char*>(utf8_.Data()), utf8_.Count(),
                          [&out](const Unit* units, size_t n) { out.AddN(units, static_cast<uint32_t>(n)); });
}

void String::ToUtf16(IArray<char16_t>& out) const
{
    FillUtf16Of(out);
}

void String::ToUtf16(IArray<unsigned short>& out) const
{
    FillUtf16Of(out);
}

std::string String::ToStdString() const
{
    return std::string(Utf8View());
}

std::u16string String::ToUtf16() const
{
    std::u16string out;
    if (unencodable_) {
        out.reserve(codePoints_.Count());
        for (uint32_t cp : codePoints_)
            EncodeUtf16<char16_t>(cp, [&out](char16_t u) { out.push_back(u); });
        return out;
    }
    out.reserve(Utf8Size() - 1);
    Utf8FormToUtf16<char16_t>(reinterpret_cast<const unsigned char*>(Utf8Data()), Utf8Size() - 1,
                              [&out](const char16_t* units, size_t n) { out.append(units, n); });
    return out;
}

const char16_t* String::c_wstr()
{
    FillUtf16Of(wide_);
    return wide_.Data();
}

uint32_t String::At(uint32_t index) const
{
    const HybridArray<unsigned int>& cps = Cps();
    if (cps.Count() == 0)
        return 0;
    return cps.At(index);
}

void String::Clear()
{
    codePoints_.Clear();
    cpState_.store(kCodePointsBuilt, std::memory_order_relaxed);
    RebuildUtf8();
}

bool String::SameCodePoints(const String& other) const
{
    const uint32_t n = Length();
    return n == other.Length() &&
           (n == 0 || std::memcmp(CodePoints(), other.CodePoints(), n * sizeof(uint32_t)) == 0);
}

bool String::operator<(const String& other) const
{
    const uint32_t n = Length() < other.Length() ? Length() : other.Length();
    const uint32_t* a = CodePoints();
    const uint32_t* b = other.CodePoints();
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return Length() < other.Length();
}

bool String::StartsWith(const String& prefix) const
{
    const uint32_t n = prefix.Length();
    if (n > Length())
        return false;
    return n == 0 || std::memcmp(CodePoints(), prefix.CodePoints(), n * sizeof(uint32_t)) == 0;
}

bool String::EndsWith(const String& suffix) const
{
    const uint32_t n = suffix.Length();
    if (n > Length())
        return false;
    return n == 0 ||
           std::memcmp(CodePoints() + (Length() - n), suffix.CodePoints(), n * sizeof(uint32_t)) == 0;
}

bool String::IsDigits() const
{
    for (uint32_t cp : Cps()) {
        if (!IsDigit(cp))
            return false;
    }
    return true;
}

bool String::IsWhiteSpace() const
{
    for (uint32_t cp : Cps()) {
        if (!IsWhiteSpaceChar(cp))
            return false;
    }
    return true;
}

int32_t String::Find(char c, uint32_t start) const
{
    const uint32_t cp = CharCodePoint(c);
    const uint32_t n = Length();
    const uint32_t* cps = CodePoints();
    for (uint32_t i = start; i < n; ++i) {
        if (cps[i] == cp)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t String::Find(const String& what, uint32_t start) const
{
    const uint32_t n = Length();
    const uint32_t m = what.Length();
    if (m == 0 || start >= n || m > n)
        return -1;
    const uint32_t* cps = CodePoints();
    const uint32_t* w = what.CodePoints();
    for (uint32_t i = start; i + m <= n; ++i) {
        if (std::memcmp(cps + i, w, m * sizeof(uint32_t)) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t String::FindLast(char c) const
{
    const uint32_t cp = CharCodePoint(c);
    const uint32_t* cps = CodePoints();
    for (uint32_t i = Length(); i > 0; --i) {
        if (cps[i - 1] == cp)
            return static_cast<int32_t>(i - 1);
    }
    return -1;
}

void String::Append(uint32_t codePoint)
{
    if (codePoint != 0)
        AppendCodePoints(&codePoint, 1);
}

void String::Append(const String& other)
{
    if (&other == this) {
        const String copy(other);
        AppendCodePoints(copy.CodePoints(), copy.Length());
    } else {
        AppendCodePoints(other.CodePoints(), other.Length());
    }
}

String& String::operator+=(const String& other)
{
    Append(other);
    return *this;
}

String& String::operator+=(char c)
{
    if (c != 0)
        Append(CharCodePoint(c));
    return *this;
}

template <typename T>
void String::AppendNumber(const char* format, T value)
{
    char text[32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(text, sizeof(text), format, value);
#pragma GCC diagnostic pop
    const size_t count = n <= 0 ? 0 : std::min(static_cast<size_t>(n), sizeof(text) - 1);
    uint32_t cps[sizeof(text)];
    for (size_t i = 0; i < count; ++i)
        cps[i] = static_cast<unsigned char>(text[i]);
    AppendCodePoints(cps, count);
}

String& String::operator+=(int value)
{
    AppendNumber("%d", value);
    return *this;
}

String& String::operator+=(unsigned int value)
{
    AppendNumber("%u", value);
    return *this;
}

String& String::operator+=(long value)
{
    return *this += static_cast<long long>(value);
}

String& String::operator+=(unsigned long value)
{
    return *this += static_cast<unsigned long long>(value);
}

String& String::operator+=(long long value)
{
    AppendNumber("%lld", value);
    return *this;
}

String& String::operator+=(unsigned long long value)
{
    AppendNumber("%llu", value);
    return *this;
}

String& String::operator+=(double value)
{
    // "%f" of the largest double has 309 integer digits.
    char buf[400];
    FormatText(buf, sizeof(buf), "%f", value);
    String text(buf);
    Append(text);
    return *this;
}

bool String::Replace(const String& pattern, const String& replacement)
{
    int32_t at = pattern.Length() == 0 ? 0 : Find(pattern);
    if (at < 0)
        return false;
    const uint32_t start = static_cast<uint32_t>(at);
    HybridArray<unsigned int> result;
    result.Reserve(Length() - pattern.Length() + replacement.Length());
    result.AddN(CodePoints(), start);
    result.AddN(replacement.CodePoints(), replacement.Length());
    const uint32_t rest = start + pattern.Length();
    result.AddN(CodePoints() + rest, Length() - rest);
    codePoints_ = std::move(result);
    RebuildUtf8();
    return true;
}

bool String::ReplaceAll(const String& pattern, const String& replacement)
{
    // An empty pattern, or one that the replacement holds again, would make
    // repeated replacing endless; such a call replaces nothing.
    const uint32_t m = pattern.Length();
    if (m == 0 || replacement.Find(pattern) >= 0)
        return false;
    // Repeated first-occurrence replacing, without rescanning from 0: text
    // before the last replacement held no match, so the next one can start
    // at most m - 1 code points before the replacement.
    bool any = false;
    uint32_t from = 0;
    for (;;) {
        const int32_t found = Find(pattern, from);
        if (found < 0)
            break;
        const uint32_t at = static_cast<uint32_t>(found);
        HybridArray<unsigned int> result;
        result.Reserve(Length() - m + replacement.Length());
        result.AddN(CodePoints(), at);
        result.AddN(replacement.CodePoints(), replacement.Length());
        result.AddN(CodePoints() + at + m, Length() - at - m);
        codePoints_ = std::move(result);
        any = true;
        from = at > m - 1 ? at - (m - 1) : 0;
    }
    if (any)
        RebuildUtf8();
    return any;
}

String String::Substring(uint32_t start, uint32_t end) const
{
    String result;
    const uint32_t n = Length();
    if (end > n)
        end = n;
    if (start >= n || start >= end)
        return result;
    // Code points of value 0 are not copied.
    const uint32_t* cps = CodePoints();
    uint32_t i = start;
    while (i < end) {
        uint32_t j = i;
        while (j < end && cps[j] != 0)
            ++j;
        result.codePoints_.AddN(cps + i, j - i);
        i = j + 1;
    }
    result.RebuildUtf8();
    return result;
}

String String::Substring(uint32_t start) const
{
    return Substring(start, Length());
}

// ASCII letters of the range [from, from + 25] move by `shift`.
String String::ShiftAsciiLetters(uint32_t from, int32_t shift) const
{
    String result(*this);
    bool changed = false;
    if (!result.Built()) {
        // Letters A to Z are single bytes of the form, and no other byte
        // of it lies in that range: the form can change in place.
        for (char& c : result.utf8_) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= from && b <= from + 25) {
                c = static_cast<char>(static_cast<int32_t>(b) + shift);
                changed = true;
            }
        }
        if (changed)
            result.hashed_ = false;
        return result;
    }
    for (uint32_t& cp : result.codePoints_) {
        if (cp >= from && cp <= from + 25) {
            cp = static_cast<uint32_t>(static_cast<int32_t>(cp) + shift);
            changed = true;
        }
    }
    if (changed)
        result.RebuildUtf8();
    return result;
}

String String::ToLower() const
{
    return ShiftAsciiLetters('A', 32);
}

String String::ToUpper() const
{
    return ShiftAsciiLetters('a', -32);
}

String String::Trim() const
{
    const uint32_t n = Length();
    const uint32_t* cps = CodePoints();
    uint32_t first = 0;
    while (first < n && IsWhiteSpaceChar(cps[first]))
        ++first;
    if (first == n)
        return String();
    uint32_t end = n;
    while (end > first && IsWhiteSpaceChar(cps[end - 1]))
        --end;
    return Substring(first, end);
}

bool String::SplitInto(char separator, std::vector<String>& out) const
{
    if (Find(separator) < 0)
        return false;
    const uint32_t sep = CharCodePoint(separator);
    const uint32_t n = Length();
    const uint32_t* cps = CodePoints();
    uint32_t pieceStart = 0;
    for (uint32_t i = 0; i <= n; ++i) {
        if (i == n || cps[i] == sep) {
            String piece;
            piece.SetCodePoints(cps + pieceStart, static_cast<int>(i - pieceStart));
            out.push_back(std::move(piece));
            pieceStart = i + 1;
        }
    }
    return true;
}

bool String::Split(char separator, IArray<String>& out) const
{
    // Cut first: this String may be an element of `out`.
    std::vector<String> pieces;
    if (!SplitInto(separator, pieces))
        return false;
    out.Reserve(out.Count() + static_cast<uint32_t>(pieces.size()));
    for (const String& piece : pieces)
        out.Add(piece);
    return true;
}

std::vector<String> String::Split(char separator) const
{
    std::vector<String> pieces;
    SplitInto(separator, pieces);
    return pieces;
}

bool String::Split(const String& separatorIn, IArray<String>& out) const
{
    // Either string may be an element of out, which moves when out grows.
    const String text(*this);
    const String separator(separatorIn);
    const uint32_t n = text.Length();
    const uint32_t m = separator.Length();
    const uint32_t* cps = text.CodePoints();
    if (m == 0) {
        for (uint32_t i = 0; i < n; ++i) {
            String piece;
            piece.Append(cps[i]);
            if (piece.Length() != 0)
                out.Add(piece);
        }
        return out.Count() != 0;
    }
    uint32_t pieceStart = 0;
    uint32_t i = 0;
    while (i < n) {
        if (i + m <= n && std::memcmp(cps + i, separator.CodePoints(), m * sizeof(uint32_t)) == 0) {
            if (i > pieceStart) {
                String piece;
                piece.SetCodePoints(cps + pieceStart, static_cast<int>(i - pieceStart));
                out.Add(piece);
            }
            i += m;
            pieceStart = i;
        } else {
            ++i;
        }
    }
    if (n > pieceStart) {
        String piece;
        piece.SetCodePoints(cps + pieceStart, static_cast<int>(n - pieceStart));
        out.Add(piece);
    }
    return out.Count() != 0;
}

uint64_t String::ToUInt64() const
{
    const String text = Trim();
    if (text.Length() == 0 || !text.IsDigits())
        return 0;
    uint64_t value = 0;
    for (uint32_t cp : text.Cps()) {
        // Digits past 64 bits would wrap into a small, plausible value.
        if (value > (UINT64_MAX - (cp - '0')) / 10)
            return 0;
        value = value * 10 + (cp - '0');
    }
    return value;
}

uint32_t String::ToUInt32() const
{
    const uint64_t value = ToUInt64();
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

uint16_t String::ToUInt16() const
{
    const uint64_t value = ToUInt64();
    return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

int32_t String::ToInt32() const
{
    const String text = Trim();
    const bool negative = text.Length() != 0 && text.At(0) == '-';
    const uint32_t value = negative ? text.Substring(1).ToUInt32() : text.ToUInt32();
    if (value > 0x7FFFFFFF)
        return 0;
    return negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
}

uint32_t String::HexToUInt32() const
{
    const String text = Trim();
    uint32_t value = 0;
    for (uint32_t cp : text.Cps()) {
        const int digit = HexDigitValue(cp);
        if (digit < 0)
            return 0;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

String String::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    const int needed = FormatTextV(small, sizeof(small), format, args);
    va_end(args);
    String result;
    if (needed < 0) {
        va_end(again);
        return result;
    }
    if (static_cast<size_t>(needed) < sizeof(small)) {
        result.FromUtf8(small, needed);
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        FormatTextV(big.data(), big.size(), format, again);
        result.FromUtf8(big.data(), needed);
    }
    va_end(again);
    return result;
}

} // namespace hv::common
