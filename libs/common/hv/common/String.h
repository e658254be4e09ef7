#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hv/common/HybridArray.h"
#include "hv/common/IArray.h"

namespace hv::common {

bool IsDigit(uint32_t codePoint);
bool IsWhiteSpaceChar(uint32_t codePoint);

// Unicode text held as 32-bit code points. The UTF-8 form is kept current
// after every change; UTF-16 is built on request. Text read from UTF-8
// keeps only that form until something asks for its code points: most
// such text is only compared, hashed or converted again. Comparisons, searches,
// indexes and lengths are in code points. Converting outside text either
// succeeds whole or leaves the String empty.
//
// A String has no lock, not even for reading: a look-up in a hash table
// writes its hash cache, c_str and c_wstr their copies. Share one between
// threads only one thread at a time.
class String {
public:
    String();
    String(const String& other);
    String(String&& other) noexcept;
    // UTF-8 bytes; byteCount -1 reads up to the first zero byte. Invalid
    // input gives an empty String.
    String(const char* utf8, int byteCount = -1);
    String(const std::string& utf8);
    String(std::string_view utf8);
    // UTF-16 units; unitCount -1 reads up to the first zero unit.
    String(const char16_t* utf16, int unitCount = -1);
    String(const std::u16string& utf16);
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    // Replace the content. False (and an empty String) on invalid input.
    bool FromUtf8(const char* utf8, int byteCount = -1);
    bool FromUtf16(const char16_t* utf16, int unitCount = -1);
    // count -1: up to the first 0. Always true.
    bool SetCodePoints(const uint32_t* codePoints, int count = -1);

    // Fill the array (cleared first) with the encoding and a closing zero.
    // Code points with no UTF-16 form (surrogate values, above U+10FFFF)
    // become U+FFFD there; the UTF-8 form skips those above U+10FFFF.
    void ToUtf8(IArray<char>& out) const;
    HybridArray<char> ToUtf8() const;
    void ToUtf16(IArray<char16_t>& out) const;
    void ToUtf16(IArray<unsigned short>& out) const;
    std::string ToStdString() const;
    std::u16string ToUtf16() const;

    // Zero-terminated UTF-8 in a copy of its own, rebuilt by each call: the
    // pointer stays valid, with the text it had, through later changes of
    // the String, until the next c_str call or the String's destruction.
    const char* c_str() const;
    // The UTF-8 form with its closing zero byte (Utf8Size counts it); valid
    // until the String changes.
    const char* Utf8Data() const { return utf8_.Count() != 0 ? utf8_.Data() : ""; }
    uint32_t Utf8Size() const { return utf8_.Count() != 0 ? utf8_.Count() : 1; }
    std::string_view Utf8View() const { return std::string_view(Utf8Data(), Utf8Size() - 1); }
    // The two seeded byte hashes of the UTF-8 form that hash tables use,
    // kept for the last seed asked: a key looked up again is not hashed again.
    void SeededHashes(uint32_t seed, uint32_t& h1, uint32_t& h2) const;
    // Zero-terminated UTF-16, rebuilt by each call; valid until the next
    // call of c_wstr on this String or its destruction.
    const char16_t* c_wstr();

    const uint32_t* CodePoints() const { return Cps().Data(); }
    uint32_t Length() const { return Cps().Count(); }
    // Text waiting for its code points came from non-empty UTF-8.
    bool IsEmpty() const { return Built() && codePoints_.Count() == 0; }
    // Code point at index; 0 for an empty String; asserts on a bad index.
    uint32_t At(uint32_t index) const;
    void Clear();

    // Inline: hash tables call it on every look-up.
    bool operator==(const String& other) const
    {
        // The UTF-8 forms are shorter than the code points, and a table has
        // just read them for hashing.
        const uint32_t bytes = Utf8Size();
        if (bytes != other.Utf8Size() || std::memcmp(Utf8Data(), other.Utf8Data(), bytes) != 0)
            return false;
        return (!unencodable_ && !other.unencodable_) || SameCodePoints(other);
    }
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator<(const String& other) const;
    bool StartsWith(const String& prefix) const;
    bool EndsWith(const String& suffix) const;
    bool IsDigits() const;
    bool IsWhiteSpace() const;

    // Indexes in code points, -1 when not found.
    int32_t Find(char c) const { return Find(c, 0); }
    int32_t Find(char c, uint32_t start) const;
    int32_t Find(const String& what) const { return Find(what, 0); }
    int32_t Find(const String& what, uint32_t start) const;
    int32_t FindLast(char c) const;

    void Append(uint32_t codePoint);  // 0 is ignored
    void Append(const String& other);
    String& operator+=(const String& other);
    String& operator+=(const char* utf8) { return *this += String(utf8); }
    String& operator+=(char c);
    String& operator+=(int value);
    String& operator+=(unsigned int value);
    String& operator+=(long value);
    String& operator+=(unsigned long value);
    String& operator+=(long long value);
    String& operator+=(unsigned long long value);
    String& operator+=(double value);
    template <typename T>
    String operator+(const T& value) const {
        String result(*this);
        result += value;
        return result;
    }

    // First occurrence from index 0; an empty pattern counts as found at 0.
    bool Replace(const String& pattern, const String& replacement);
    // The pattern must not be empty nor occur in the replacement.
    bool ReplaceAll(const String& pattern, const String& replacement);

    // [start, end) with end clamped to the length.
    String Substring(uint32_t start, uint32_t end) const;
    String Substring(uint32_t start) const;
    String ToLower() const;
    String ToUpper() const;
    String Trim() const;

    // Keeps empty pieces; false and nothing appended when the separator
    // does not occur or the String is empty.
    bool Split(char separator, IArray<String>& out) const;
    // Drops empty pieces; true when out is not empty afterwards.
    bool Split(const String& separator, IArray<String>& out) const;
    std::vector<String> Split(char separator) const;

    // Each reads the trimmed text; 0 when it is not a number of that kind.
    uint64_t ToUInt64() const;
    uint32_t ToUInt32() const;
    uint16_t ToUInt16() const;
    int32_t ToInt32() const;
    uint32_t HexToUInt32() const;
    uint32_t ToUInt32Hex() const { return HexToUInt32(); }

    // printf-style formatting (see FormatText).
    static String Format(const char* format, ...);

private:
    enum : uint8_t { kCodePointsBuilt = 0, kCodePointsPending = 1, kCodePointsBuilding = 2 };

    bool Built() const { return cpState_.load(std::memory_order_acquire) == kCodePointsBuilt; }
    const HybridArray<unsigned int>& Cps() const
    {
        if (!Built())
            BuildCodePoints();
        return codePoints_;
    }
    HybridArray<unsigned int>& Cps()
    {
        if (!Built())
            BuildCodePoints();
        return codePoints_;
    }
    // Decodes the UTF-8 form; safe when several threads read one String.
    void BuildCodePoints() const;
    void CopyFrom(const String& other);
    template <typename Unit>
    void FillUtf16Of(IArray<Unit>& out) const;
    bool SameCodePoints(const String& other) const;
    void RebuildUtf8();
    void AppendCodePoints(const uint32_t* codePoints, size_t count);
    template <typename T>
    void AppendNumber(const char* format, T value);
    String ShiftAsciiLetters(uint32_t from, int32_t shift) const;
    bool SplitInto(char separator, std::vector<String>& out) const;

    // UTF-8 form with closing zero. No bytes at all stand for the empty form,
    // so that empty and moved-from Strings hold no heap block.
    HybridArray<char> utf8_;
    // The content, or nothing yet while cpState_ is pending (the UTF-8
    // form, which is valid and exact then, stands for it).
    mutable HybridArray<unsigned int> codePoints_;
    mutable std::atomic<uint8_t> cpState_{kCodePointsBuilt};
    // Rebuilt by c_str only, so its pointer survives changes of the content.
    mutable char* narrow_ = nullptr;
    mutable uint32_t narrowSize_ = 0;      // bytes of the copy, zero included
    // Whether a code point above U+10FFFF (which the UTF-8 form skips) is in
    // the content; without one, equal UTF-8 forms mean equal Strings.
    bool unencodable_ = false;
    mutable bool hashed_ = false;         // whether the three below hold
    mutable uint32_t hashSeed_ = 0;
    mutable uint32_t hash1_ = 0;
    mutable uint32_t hash2_ = 0;
    HybridArray<char16_t> wide_;         // rebuilt by c_wstr
};

// vsnprintf with the same result (length the whole text needs), except:
// "%ls" takes char16_t text and "%lc" a char16_t unit, converted to UTF-8
// (text that does not convert is written as nothing); "%n" writes nothing.
int FormatTextV(char* buffer, size_t size, const char* format, va_list args);
int FormatText(char* buffer, size_t size, const char* format, ...);

inline String operator+(const char* left, const String& right) {
    String result(left);
    result += right;
    return result;
}

}  // namespace hv::common
