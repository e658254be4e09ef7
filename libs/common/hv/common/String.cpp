#include "hv/common/String.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Decodes UTF-8 into `out` (appending); false on any invalid sequence.
// Every byte after the first of a character must be 80 to BF, so valid
// input is exactly the encoding of what it decodes to.
bool DecodeUtf8(const unsigned char* p, size_t n, HybridArray<unsigned int>& out)
{
    ChunkedAppender<unsigned int> append(out);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i++];
        if (b < 0x80) {
            append.Put(b);
            continue;
        }
        uint32_t cp;
        int more;
        if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            more = 3;
        } else {
            return false;
        }
        if (n - i < static_cast<size_t>(more))
            return false;
        for (int k = 0; k < more; ++k) {
            const unsigned char c = p[i++];
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (more == 3 && (cp < 0x10000 || cp > 0x10FFFD))
            return false;
        append.Put(cp);
    }
    append.Flush();
    return true;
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
    : utf8_(other.utf8_), codePoints_(other.codePoints_), unencodable_(other.unencodable_), hashed_(other.hashed_),
      hashSeed_(other.hashSeed_), hash1_(other.hash1_), hash2_(other.hash2_)
{
}

// The source keeps empty arrays, which is a valid empty String.
String::String(String&& other) noexcept
    : utf8_(std::move(other.utf8_)), codePoints_(std::move(other.codePoints_)), unencodable_(other.unencodable_),
      hashed_(other.hashed_), hashSeed_(other.hashSeed_), hash1_(other.hash1_), hash2_(other.hash2_)
{
    other.unencodable_ = false;
    other.hashed_ = false;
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
    if (this != &other) {
        utf8_ = other.utf8_;
        codePoints_ = other.codePoints_;
        unencodable_ = other.unencodable_;
        hashed_ = other.hashed_;
        hashSeed_ = other.hashSeed_;
        hash1_ = other.hash1_;
        hash2_ = other.hash2_;
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        utf8_ = std::move(other.utf8_);
        codePoints_ = std::move(other.codePoints_);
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
    if (utf8 == nullptr || byteCount == 0 || byteCount < -1) {
        RebuildUtf8();
        return byteCount >= -1;
    }
    const size_t n = byteCount == -1 ? std::strlen(utf8) : static_cast<size_t>(byteCount);
    if (n >= UINT32_MAX) {
        RebuildUtf8();
        return false;  // beyond what a String can hold
    }
    codePoints_.Reserve(static_cast<uint32_t>(n));
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8), n, codePoints_)) {
        codePoints_.Clear();
        RebuildUtf8();
        return false;
    }
    // Valid input is its own UTF-8 form, and decodes to nothing above U+10FFFD.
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

void String::ToUtf16(IArray<char16_t>& out) const
{
    FillUtf16(codePoints_.Data(), codePoints_.Count(), out);
}

void String::ToUtf16(IArray<unsigned short>& out) const
{
    FillUtf16(codePoints_.Data(), codePoints_.Count(), out);
}

std::string String::ToStdString() const
{
    return std::string(Utf8View());
}

std::u16string String::ToUtf16() const
{
    std::u16string out;
    out.reserve(codePoints_.Count());
    for (uint32_t cp : codePoints_)
        EncodeUtf16<char16_t>(cp, [&out](char16_t u) { out.push_back(u); });
    return out;
}

const char16_t* String::c_wstr()
{
    FillUtf16(codePoints_.Data(), codePoints_.Count(), wide_);
    return wide_.Data();
}

uint32_t String::At(uint32_t index) const
{
    if (codePoints_.Count() == 0)
        return 0;
    return codePoints_.At(index);
}

void String::Clear()
{
    codePoints_.Clear();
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
    for (uint32_t cp : codePoints_) {
        if (!IsDigit(cp))
            return false;
    }
    return true;
}

bool String::IsWhiteSpace() const
{
    for (uint32_t cp : codePoints_) {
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
    for (uint32_t cp : text.codePoints_) {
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
    for (uint32_t cp : text.codePoints_) {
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
