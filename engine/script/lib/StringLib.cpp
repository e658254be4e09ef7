/*
 * Implements the script string functions for 8-bit and 16-bit texts, once as templates over the
 * unit width. Adapters pop their arguments from the script stack, last argument first, and wrap
 * arrays and strings in Units views that carry a capacity. Natives build the same views from raw
 * pointers, so both routes end in the same copy, append, format and letter-packing code. Writers
 * keep one unit for the terminator and cut what does not fit. The text conversions return pointers
 * into two shared buffers, so a result lasts only until the next conversion in the same direction.
 */
#include "script/lib/StringLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Ptr32.h"
#include "core/Sys.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/ScriptText.h"

using scr::Full;
using scr::Under;

namespace {

// The success exit of the adapters: execution continues one instruction word further on. Results
// must already be pushed.
uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

// Characters of width 1 or 2 at any alignment, at most cap of them.
template <typename U>
struct Units {
    // The view does not own this memory; it is valid only as long as the array or text behind it.
    uint8_t* p = nullptr;
    // Counted in units, not bytes.
    size_t cap = 0;
    // A read past the capacity answers 0, the same as a terminator, so loops over a text without
    // one still end. The memcpy is what allows 16-bit units at odd addresses.
    U Get(size_t i) const {
        U u = 0;
        if (i < cap) std::memcpy(&u, p + i * sizeof(U), sizeof(U));
        return u;
    }
    // Writes past the capacity are dropped. The method is const because it changes the memory
    // behind the view, not the view.
    void Set(size_t i, U u) const {
        if (i < cap) std::memcpy(p + i * sizeof(U), &u, sizeof(U));
    }
    // Equals cap when no terminator is found; writers must treat that as a full array.
    size_t Length() const {
        size_t n = 0;
        while (n < cap && Get(n) != 0) ++n;
        return n;
    }
};
using Narrow = Units<uint8_t>;
using Wide = Units<uint16_t>;

// The capacity a word count gives (words x 4 bytes, or x 2 units), never
// more than the array holds.
template <typename U>
size_t Capacity(int32_t words, uint64_t arrayBytes) {
    // A count of 0 or less gives capacity 0, and the writers then leave the array untouched.
    if (words <= 0) return 0;
    // Worked in 64 bits so that a large count cannot wrap. 8 words ask for 32 narrow or 16 wide
    // units; an array of 20 bytes holds them to 20 and 10.
    const uint64_t wanted = uint64_t(words) * (4 / sizeof(U));
    return size_t(std::min<uint64_t>(wanted, arrayBytes / sizeof(U)));
}
// A native's array: as large as its word count says.
constexpr uint64_t kUnbounded = std::numeric_limits<uint32_t>::max();

// Builds a destination view from both limits, the word count and the real storage size.
template <typename U>
Units<U> Array(void* p, int32_t words, uint64_t bytes) {
    return Units<U>{static_cast<uint8_t*>(p), Capacity<U>(words, bytes)};
}
// Builds a view for reading. The const is cast away only so that sources and destinations share
// one type; a null pointer gets capacity 0 and reads as empty text.
template <typename U>
Units<U> Source(const void* p, size_t limit) {
    return Units<U>{const_cast<uint8_t*>(static_cast<const uint8_t*>(p)), p ? limit : 0};
}

// Replaces the text in d. The result is terminated even when cut: "hello" into 4 units gives
// "hel".
template <typename U, typename S>
void Copy(const Units<U>& d, const S& s) {
    if (d.cap == 0) return;
    const size_t n = std::min(s.Length(), d.cap - 1);
    for (size_t i = 0; i < n; ++i) d.Set(i, U(s.Get(i)));
    d.Set(n, 0);
}

// Appends at the terminator. With 8 units holding "abc", room is 5, so "defgh" adds four letters
// and gives "abcdefg".
template <typename U, typename S>
void Cat(const Units<U>& d, const S& s) {
    const size_t length = d.Length();
    const size_t room = d.cap - length;
    // Room is 0 when d has no capacity or no terminator inside it; the array is then left as it
    // is.
    if (room == 0) return;
    const size_t n = std::min(s.Length(), room - 1);
    for (size_t i = 0; i < n; ++i) d.Set(length + i, U(s.Get(i)));
    d.Set(length + n, 0);
}

// ---- formats ----
enum class Value { Int, Float };

struct Conversion {
    // The rebuilt directive takes at most 19 characters: '%', 7 flags, 4 digits, the point, 4
    // digits, the kind and the terminator. Raising the flag or digit limits means enlarging this
    // too.
    char directive[24];
    char kind;
};

// The digit limit keeps the directive within its array and stops the number from overflowing
// before kMaxField is compared.
constexpr uint32_t kMaxFieldDigits = 4;
constexpr uint32_t kMaxField = 1024;

// 0 is excluded because strchr would find the set's own terminator, and units from 0x80 up because
// the sets are ASCII.
bool OneOf(const char* set, uint32_t u) { return u != 0 && u < 0x80 && std::strchr(set, int(u)) != nullptr; }
// The two kind lists leave out s, n and p, so a format can't make the print function take the
// 32-bit value for a pointer.
bool IntKind(char c) { return OneOf("diuxXoc", uint8_t(c)); }
bool FloatKind(char c) { return OneOf("fFeEgGaA", uint8_t(c)); }

// Reads one conversion after its '%' at i (i moves past it). False for
// anything but a conversion of the value's kind.
template <typename S>
bool ReadConversion(const S& f, size_t length, size_t& i, Value value, Conversion& c) {
    size_t k = 0;
    c.directive[k++] = '%';
    // Reads 0 past the end, which matches no flag, digit or kind, so a format that stops in the
    // middle of a conversion is refused.
    auto at = [&](size_t j) { return j < length ? uint32_t(f.Get(j)) : 0u; };
    while (OneOf("-+ #0", at(i))) {
        // Flags beyond the seventh are skipped, not refused; i still moves past them.
        if (k < 8) c.directive[k++] = char(at(i));
        ++i;
    }
    // Reads a width or precision into the directive. No digits at all is accepted as 0. "%5000d"
    // is refused for its value and "%.00001f" for its five digits; a '*' is not a digit and later
    // fails as the kind.
    auto number = [&]() {
        uint32_t digits = 0, v = 0;
        while (at(i) >= '0' && at(i) <= '9') {
            if (++digits > kMaxFieldDigits) return false;
            v = v * 10 + (at(i) - '0');
            c.directive[k++] = char(at(i));
            ++i;
        }
        return v <= kMaxField;
    };
    if (!number()) return false;
    if (at(i) == '.') {
        c.directive[k++] = '.';
        ++i;
        if (!number()) return false;
    }
    // Length modifiers change nothing for the one 32-bit value given.
    while (at(i) == 'l' || at(i) == 'h') ++i;
    const uint32_t kind = at(i);
    // Must come before the cast to char: the wide unit 0x0164 would otherwise be cut to 0x64 and
    // pass for 'd'.
    if (kind > 0x7F) return false;
    c.kind = char(kind);
    // The kind has to fit the value's type, since the print function reads its argument according
    // to the directive.
    if (value == Value::Int ? !IntKind(c.kind) : !FloatKind(c.kind)) return false;
    c.directive[k++] = c.kind;
    c.directive[k] = 0;
    ++i;
    return true;
}

// The length a bounded print left in text (it answers -1 when it cut).
int Printed(const char* text, int n) { return n >= 0 ? n : int(std::strlen(text)); }

// Walks a format: emit(unit) for every unit of the output. False, with
// nothing emitted, when the format is refused.
template <typename S, typename Emit>
bool RunFormat(const S& f, Value value, int32_t i32, float f32, bool wide, Emit&& emit) {
    const size_t length = f.Length();
    // The first pass only checks, the second emits. Without the split, a fault late in the format
    // would be found after part of the output had been written.
    for (int pass = 0; pass < 2; ++pass) {
        bool converted = false;
        for (size_t i = 0; i < length;) {
            const uint32_t u = f.Get(i);
            if (u != '%') {
                if (pass) emit(u);
                ++i;
                continue;
            }
            ++i;
            if (i < length && f.Get(i) == '%') {
                if (pass) emit('%');
                ++i;
                continue;
            }
            Conversion c;
            // There is one value to print, so a second conversion is refused; a format with none
            // at all is accepted, as is any number of "%%".
            if (converted || !ReadConversion(f, length, i, value, c)) return false;
            converted = true;
            if (!pass) continue;
            // Width and precision are each at most 1024, so the largest float, with 39 digits
            // before the point and 1024 after it, still fits.
            char text[2 * kMaxField + 64];
            int n = 0;
            if (value == Value::Int && c.kind == 'c' && wide) {
                // A wide character is the value's low 16 bits, padded as asked.
                c.directive[std::strlen(c.directive) - 1] = 'c';
                // Prints a placeholder 'X' to get the padding, then swaps it for the wide unit.
                // "%3c" gives two spaces and the unit; padding does not contain an X, so just one
                // place is replaced.
                n = Printed(text, SYS_FormatStringN(text, sizeof text, SYS_FormatTruncate, c.directive, 'X'));
                for (int j = 0; j < n && size_t(j) < sizeof text; ++j)
                    emit(text[j] == 'X' ? uint32_t(uint16_t(i32)) : uint32_t(uint8_t(text[j])));
                continue;
            }
            // The float is passed as double because that is what a variadic print reads for the
            // float kinds.
            n = Printed(text, value == Value::Int
                                  ? SYS_FormatStringN(text, sizeof text, SYS_FormatTruncate, c.directive, i32)
                                  : SYS_FormatStringN(text, sizeof text, SYS_FormatTruncate, c.directive, double(f32)));
            for (int j = 0; j < n && size_t(j) < sizeof text - 1; ++j) emit(uint32_t(uint8_t(text[j])));
        }
    }
    return true;
}

void Refused(const char* what) {
    // One counter serves all the format functions together, so after 16 messages a further refusal
    // is silent, whichever function it comes from.
    static uint32_t logged = 0;
    if (logged < 16) {
        ++logged;
        std::fprintf(stderr, "[Script] %s: format refused (only text, %%%% and one conversion of the value)\n", what);
    }
}

// Prints into d from index `at` with at most `max` units, terminated.
struct Writer {
    // max leaves out the terminator's place; written counts only the units really stored.
    size_t at, max, written = 0;
};

// f is read while d is being written, so the two must not share memory.
template <typename U, typename S>
void Format(const Units<U>& d, const S& f, Value value, int32_t i, float x, const char* name) {
    if (d.cap == 0) return;
    Writer w{0, d.cap - 1};
    const bool ok = RunFormat(f, value, i, x, sizeof(U) == 2, [&](uint32_t u) {
        // Units past the limit are dropped while the walk goes on, so a long output is cut and not
        // refused.
        if (w.written < w.max) d.Set(w.at + w.written++, U(u));
    });
    // A refused format leaves the destination exactly as it was, without even a new terminator.
    if (!ok) {
        Refused(name);
        return;
    }
    d.Set(w.written, 0);
    // Wide arrays also get their last unit cleared, whatever the length of the text.
    if (sizeof(U) == 2) d.Set(d.cap - 1, 0);
}

// A fixed format ("%d", "%f") at the end of the text, cut to the room.
template <typename U>
void AppendNumber(const Units<U>& d, Value value, int32_t i, float x) {
    const size_t length = d.Length();
    // Covers capacity 0 and an array without a terminator; it also keeps the subtraction below
    // from wrapping.
    if (length >= d.cap) return;
    // "%f" of the largest float needs 47 characters with its sign, so 64 is enough.
    char text[64];
    const int n = Printed(text, value == Value::Int ? SYS_FormatString(text, sizeof text, "%d", i)
                                                    : SYS_FormatString(text, sizeof text, "%f", double(x)));
    // With 8 units holding "score", 1234 has room for two digits and the result is "score12".
    const size_t count = std::min<size_t>(size_t(std::max(n, 0)), d.cap - length - 1);
    for (size_t k = 0; k < count; ++k) d.Set(length + k, U(uint8_t(text[k])));
    d.Set(length + count, 0);
    if (sizeof(U) == 2) d.Set(d.cap - 1, 0);
}

// Appends like Cat, but for wide arrays it also clears the last unit, as AppendNumber does.
template <typename U, typename S>
void AppendText(const Units<U>& d, const S& s) {
    const size_t length = d.Length();
    if (length >= d.cap) return;
    const size_t count = std::min(s.Length(), d.cap - length - 1);
    for (size_t k = 0; k < count; ++k) d.Set(length + k, U(s.Get(k)));
    d.Set(length + count, 0);
    if (sizeof(U) == 2) d.Set(d.cap - 1, 0);
}

// Packs leading letters, in lower case, into the bytes of an int, from its first byte in memory.
// The int begins as start, so bytes without a letter keep start's value. On a little-endian
// machine "Ab" with count 2 and start 2 gives 0x6261; "7up" stops at once and gives 2.
template <typename S>
int32_t PackLetters(const S& s, int32_t count, uint32_t start, uint32_t unitBytes, uint32_t maxCount) {
    // A count of 0 or less reads nothing and answers start.
    const uint32_t n = count <= 0 ? 0 : std::min<uint32_t>(uint32_t(count), maxCount);
    uint8_t result[8] = {};
    std::memcpy(result, &start, 4);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = s.Get(i);
        if (c >= 'A' && c <= 'Z')
            c += 32;
        else if (!(c >= 'a' && c <= 'z'))
            break;
        // Letters past the int's bytes have nowhere to go.
        if ((i + 1) * unitBytes > 4) continue;
        // Copies the first unitBytes bytes of c, which hold the letter on a little-endian machine:
        // four narrow letters or two wide ones fill the int.
        std::memcpy(result + i * unitBytes, &c, unitBytes);
    }
    int32_t v;
    std::memcpy(&v, result, 4);
    return v;
}

// Units of a terminated text of unknown length (a native's argument).
template <typename U>
Units<U> Open(const void* p) {
    // The capacity is no real bound here, so the text must be terminated; Length stops at the
    // terminator.
    return Source<U>(p, p ? kUnbounded : 0);
}

// ---- conversion buffers ----
constexpr size_t kConversionUnits = 1024;
// Shared by the native and the script conversions: a second call overwrites the text that an
// earlier result points to. A caller that needs two texts at once must copy the first.
char16_t g_wideBuffer[kConversionUnits];
char g_narrowBuffer[kConversionUnits];
// Static, so its address remains valid after being handed to a script.
const char kEmptyText[1] = {0};
const char16_t kEmptyWideText[1] = {0};

template <typename S>
const char16_t* Widen(const S& s) {
    // Longer texts are cut to 1023 units to leave room for the terminator.
    const size_t n = std::min(s.Length(), kConversionUnits - 1);
    for (size_t i = 0; i < n; ++i) g_wideBuffer[i] = char16_t(uint8_t(s.Get(i)));
    g_wideBuffer[n] = 0;
    return g_wideBuffer;
}
template <typename S>
const char* Narrowed(const S& s) {
    const size_t n = std::min(s.Length(), kConversionUnits - 1);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = s.Get(i);
        // Units up to 0xFF are kept as single bytes; others can't be held in one and become '?'.
        g_narrowBuffer[i] = u <= 0xFF ? char(u) : '?';
    }
    g_narrowBuffer[n] = 0;
    return g_narrowBuffer;
}

// ---- adapter pieces ----
template <typename U>
bool PopArray(Units<U>* out, int32_t words) {
    // Pops a destination: the stack gives the storage and its size, the script's word count can
    // only make it smaller.
    uint8_t* p = nullptr;
    uint32_t bytes = 0;
    if (!SCR_PopCharArray(&p, &bytes)) return false;
    *out = Array<U>(p, words, bytes);
    return true;
}
// A source array: read up to its own end, whatever the word count.
template <typename U>
bool PopSourceArray(Units<U>* out) {
    uint8_t* p = nullptr;
    uint32_t bytes = 0;
    if (!SCR_PopCharArray(&p, &bytes)) return false;
    *out = Units<U>{p, bytes / sizeof(U)};
    return true;
}
// A string argument is one word, an address or a memory handle; the limit that comes with the
// resolved text becomes the view's capacity.
bool PopNarrowString(Narrow* out) {
    uint32_t word;
    if (!SCR_PopWord(word)) return false;
    const SCR_NarrowText t = SCR_ResolveText(word);
    *out = Source<uint8_t>(t.text, t.limit);
    return true;
}
bool PopWideString(Wide* out) {
    uint32_t word;
    if (!SCR_PopWord(word)) return false;
    const SCR_WideText t = SCR_ResolveWideText(word);
    *out = Source<uint16_t>(t.units, t.limit);
    return true;
}
// Scripts hold addresses as 32-bit words, so the pointer is encoded before the push. False means a
// failed push, which callers turn into the stack-full fault.
bool PushAddress(const void* p) { return SCR_PushWord(PTR32_Encode(p, "script text")); }

template <typename U>
uintptr_t EvalCopy(uint32_t* ip, bool cat) {
    int32_t words;
    Units<U> s, d;
    // The count is on top, then the source, then the destination. The chain stops at the first
    // failed pop, so nothing is written on an underflow.
    if (!SCR_PopInt(words) || !PopSourceArray(&s) || !PopArray(&d, words)) return Under(ip);
    cat ? Cat(d, s) : Copy(d, s);
    return Done(ip);
}
template <typename U>
uintptr_t EvalCopyFromString(uint32_t* ip) {
    int32_t words;
    Units<U> d;
    Units<U> s;
    bool ok = SCR_PopInt(words);
    // Chosen at compile time, because the two widths resolve their strings through different
    // functions.
    if constexpr (sizeof(U) == 1)
        ok = ok && PopNarrowString(&s);
    else
        ok = ok && PopWideString(&s);
    if (!ok || !PopArray(&d, words)) return Under(ip);
    Copy(d, s);
    return Done(ip);
}
template <typename U>
uintptr_t EvalLength(uint32_t* ip) {
    Units<U> s;
    if (!PopSourceArray(&s)) return Under(ip);
    return SCR_PushInt(int32_t(s.Length())) ? Done(ip) : Full(ip);
}
template <typename U, Value V>
uintptr_t EvalFormat(uint32_t* ip, const char* name) {
    // Popped as a raw word because its type is known only from V; the same 32 bits are then viewed
    // both as int and as float, and the formatter uses one of them.
    uint32_t value;
    int32_t words;
    Units<U> f, d;
    if (!SCR_PopWord(value) || !SCR_PopInt(words) || !PopSourceArray(&f) || !PopArray(&d, words)) return Under(ip);
    int32_t i;
    float x;
    std::memcpy(&i, &value, 4);
    std::memcpy(&x, &value, 4);
    Format(d, f, V, i, x, name);
    return Done(ip);
}
template <typename U, Value V>
uintptr_t EvalAppendNumber(uint32_t* ip) {
    uint32_t value;
    int32_t words;
    Units<U> d;
    // There is no format on the stack here: the value is on top, then the count, then the array.
    if (!SCR_PopWord(value) || !SCR_PopInt(words) || !PopArray(&d, words)) return Under(ip);
    int32_t i;
    float x;
    std::memcpy(&i, &value, 4);
    std::memcpy(&x, &value, 4);
    AppendNumber(d, V, i, x);
    return Done(ip);
}

}  // namespace

// ---------------------------------------------------------------- natives

void SCR_strcpy(char* d, const char* s, int32_t words) { Copy(Array<uint8_t>(d, words, kUnbounded), Open<uint8_t>(s)); }
// The natives know no storage size, so the word count is trusted as the array's size: d must
// really hold words * 4 bytes.
void SCR_strcat(char* d, const char* s, int32_t words) { Cat(Array<uint8_t>(d, words, kUnbounded), Open<uint8_t>(s)); }
int32_t SCR_strlen(const char* text) { return int32_t(Open<uint8_t>(text).Length()); }
void SCR_strformat_i(char* d, const char* f, int32_t words, int32_t v) {
    Format(Array<uint8_t>(d, words, kUnbounded), Open<uint8_t>(f), Value::Int, v, 0.0f, "SCR_strformat_i");
}
void SCR_strformat_f(char* d, const char* f, int32_t words, float v) {
    Format(Array<uint8_t>(d, words, kUnbounded), Open<uint8_t>(f), Value::Float, 0, v, "SCR_strformat_f");
}
void SCR_strappend_i(char* d, int32_t words, int32_t v) {
    AppendNumber(Array<uint8_t>(d, words, kUnbounded), Value::Int, v, 0.0f);
}
void SCR_strappend_f(char* d, int32_t words, float v) {
    AppendNumber(Array<uint8_t>(d, words, kUnbounded), Value::Float, 0, v);
}
// The count comes before the text here, unlike SCR_strcpy and SCR_strcat.
void SCR_strappend_s(char* d, int32_t words, const char* text) {
    AppendText(Array<uint8_t>(d, words, kUnbounded), Open<uint8_t>(text));
}
int32_t SCR_StringToInt(const char* text, int32_t count) {
    // The count doubles as the start value, so a text that does not begin with a letter answers
    // the count. The text is read no further than 64 units.
    return PackLetters(Source<uint8_t>(text, text ? 64 : 0), count, uint32_t(count), 1, 64);
}
void SCR_wcscpy(char16_t* d, const char16_t* s, int32_t words) {
    Copy(Array<uint16_t>(d, words, kUnbounded), Open<uint16_t>(s));
}
void SCR_wcscat(char16_t* d, const char16_t* s, int32_t words) {
    Cat(Array<uint16_t>(d, words, kUnbounded), Open<uint16_t>(s));
}
int32_t SCR_wcslen(const char16_t* text) { return int32_t(Open<uint16_t>(text).Length()); }
void SCR_wcsformat_i(char16_t* d, const char16_t* f, int32_t words, int32_t v) {
    Format(Array<uint16_t>(d, words, kUnbounded), Open<uint16_t>(f), Value::Int, v, 0.0f, "SCR_wcsformat_i");
}
void SCR_wcsformat_f(char16_t* d, const char16_t* f, int32_t words, float v) {
    Format(Array<uint16_t>(d, words, kUnbounded), Open<uint16_t>(f), Value::Float, 0, v, "SCR_wcsformat_f");
}
void SCR_wcsappend_i(char16_t* d, int32_t words, int32_t v) {
    AppendNumber(Array<uint16_t>(d, words, kUnbounded), Value::Int, v, 0.0f);
}
void SCR_wcsappend_f(char16_t* d, int32_t words, float v) {
    AppendNumber(Array<uint16_t>(d, words, kUnbounded), Value::Float, 0, v);
}
void SCR_wcsappend_ws(char16_t* d, int32_t words, const char16_t* text) {
    AppendText(Array<uint16_t>(d, words, kUnbounded), Open<uint16_t>(text));
}
int32_t SCR_WStringToInt(const char16_t* text, int32_t count) {
    // Differs from the narrow version: the int starts at 0, so a text without a leading letter
    // answers 0.
    return PackLetters(Source<uint16_t>(text, text ? 64 : 0), count, 0, 2, 63);
}
const char16_t* SCR_string2wstring(const char* text) { return Widen(Open<uint8_t>(text)); }
const char* SCR_wstring2string(const char16_t* text) { return Narrowed(Open<uint16_t>(text)); }
const char* SCR_stringdbg2string(int32_t) { return kEmptyText; }
const char16_t* SCR_stringdbg2wstring(int32_t) { return kEmptyWideText; }
// Takes the bits of x and y as the two words of the id, without conversion; z is not used.
void SCR_vector2stringID(const mth::Vector3* source, uint32_t* id) { std::memcpy(id, source, 8); }
int32_t SCR_StringIDIsEqual(const uint32_t* a, const uint32_t* b) { return a[0] == b[0] && a[1] == b[1] ? 1 : 0; }
// An id is invalid only when both words are 0; one nonzero word is enough.
int32_t SCR_StringIDIsValid(const uint32_t* id) { return id[0] != 0 || id[1] != 0 ? 1 : 0; }
// The argument already is the address word, so it is returned unchanged.
uint32_t SCR_AddressOf(uint32_t value) { return value; }

// ---------------------------------------------------------------- adapters

uintptr_t SCR_eval_strcpy(uint32_t* ip) { return EvalCopy<uint8_t>(ip, false); }
uintptr_t SCR_eval_strcat(uint32_t* ip) { return EvalCopy<uint8_t>(ip, true); }
uintptr_t SCR_eval_strlen(uint32_t* ip) { return EvalLength<uint8_t>(ip); }
// The source is a string value, not an array, which is why this does not go through EvalCopy.
uintptr_t SCR_eval_string2unichar(uint32_t* ip) { return EvalCopyFromString<uint8_t>(ip); }
uintptr_t SCR_eval_strformat_i(uint32_t* ip) { return EvalFormat<uint8_t, Value::Int>(ip, "SCR_strformat_i"); }
uintptr_t SCR_eval_strformat_f(uint32_t* ip) { return EvalFormat<uint8_t, Value::Float>(ip, "SCR_strformat_f"); }
uintptr_t SCR_eval_strappend_i(uint32_t* ip) { return EvalAppendNumber<uint8_t, Value::Int>(ip); }
uintptr_t SCR_eval_strappend_f(uint32_t* ip) { return EvalAppendNumber<uint8_t, Value::Float>(ip); }
uintptr_t SCR_eval_strappend_s(uint32_t* ip) {
    int32_t words;
    Narrow s, d;
    // The text is on top, then the count, then the array; the pops must keep this order.
    if (!PopNarrowString(&s) || !SCR_PopInt(words) || !PopArray(&d, words)) return Under(ip);
    AppendText(d, s);
    return Done(ip);
}
uintptr_t SCR_eval_StringToInt(uint32_t* ip) {
    int32_t count;
    Narrow s;
    if (!SCR_PopInt(count) || !PopNarrowString(&s)) return Under(ip);
    // The letters are read from a zeroed copy of at most 64 bytes.
    s.cap = std::min<size_t>(s.cap, 64);
    return SCR_PushInt(PackLetters(s, count, uint32_t(count), 1, 64)) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_wcscpy(uint32_t* ip) { return EvalCopy<uint16_t>(ip, false); }
uintptr_t SCR_eval_wcscat(uint32_t* ip) { return EvalCopy<uint16_t>(ip, true); }
uintptr_t SCR_eval_wcslen(uint32_t* ip) { return EvalLength<uint16_t>(ip); }
uintptr_t SCR_eval_wstring2widechar(uint32_t* ip) { return EvalCopyFromString<uint16_t>(ip); }
uintptr_t SCR_eval_wcsformat_i(uint32_t* ip) { return EvalFormat<uint16_t, Value::Int>(ip, "SCR_wcsformat_i"); }
uintptr_t SCR_eval_wcsformat_f(uint32_t* ip) { return EvalFormat<uint16_t, Value::Float>(ip, "SCR_wcsformat_f"); }
uintptr_t SCR_eval_wcsappend_i(uint32_t* ip) { return EvalAppendNumber<uint16_t, Value::Int>(ip); }
uintptr_t SCR_eval_wcsappend_f(uint32_t* ip) { return EvalAppendNumber<uint16_t, Value::Float>(ip); }
uintptr_t SCR_eval_wcsappend_ws(uint32_t* ip) {
    int32_t words;
    Wide s, d;
    if (!PopWideString(&s) || !SCR_PopInt(words) || !PopArray(&d, words)) return Under(ip);
    AppendText(d, s);
    return Done(ip);
}
uintptr_t SCR_eval_WStringToInt(uint32_t* ip) {
    int32_t count;
    Wide s;
    if (!SCR_PopInt(count) || !PopWideString(&s)) return Under(ip);
    // The capacity is in units, so this allows 64 wide characters, or 128 bytes.
    s.cap = std::min<size_t>(s.cap, 64);
    return SCR_PushInt(PackLetters(s, count, 0, 2, 63)) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_string2wstring(uint32_t* ip) {
    Narrow s;
    if (!PopNarrowString(&s)) return Under(ip);
    // The script receives the address of the shared buffer, not a copy, so the text behind it
    // changes with the next narrow-to-wide conversion.
    return PushAddress(Widen(s)) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_wstring2string(uint32_t* ip) {
    Wide s;
    if (!PopWideString(&s)) return Under(ip);
    return PushAddress(Narrowed(s)) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_stringdbg2string(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    int32_t id;
    // The id is not used but still has to be popped, or it would stay under the pushed result.
    if (!SCR_PopInt(id)) return Under(ip);
    return PushAddress(kEmptyText) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_stringdbg2wstring(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    return PushAddress(kEmptyWideText) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_vector2stringID(uint32_t* ip) {
    // The id is on top and the 12-byte vector below it. Nothing is pushed: the result is written
    // straight into the id's popped storage.
    uint8_t* id = SCR_PopValue(8);
    const uint8_t* v = id ? SCR_PopValue(12) : nullptr;
    if (v == nullptr) return Under(ip);
    std::memcpy(id, v, 8);
    return Done(ip);
}
uintptr_t SCR_eval_StringIDIsEqual(uint32_t* ip) {
    uint32_t a[2], b[2];
    // b is popped before a, as it was pushed last. Both are copied into local words because the
    // popped bytes carry no alignment promise here.
    const uint8_t* pb = SCR_PopValue(8);
    const uint8_t* pa = pb ? SCR_PopValue(8) : nullptr;
    if (pa == nullptr) return Under(ip);
    std::memcpy(a, pa, 8);
    std::memcpy(b, pb, 8);
    return SCR_PushInt(SCR_StringIDIsEqual(a, b)) ? Done(ip) : Full(ip);
}
uintptr_t SCR_eval_StringIDIsValid(uint32_t* ip) {
    uint32_t id[2];
    const uint8_t* p = SCR_PopValue(8);
    if (p == nullptr) return Under(ip);
    // Copied out before the push, which may reuse the stack space just popped.
    std::memcpy(id, p, 8);
    return SCR_PushInt(SCR_StringIDIsValid(id)) ? Done(ip) : Full(ip);
}
