/*
 * Turns numbers and printf-style formats into 16-bit text, and keeps text in reference-counted
 * blocks. FormatTextV walks the format, reads a directive's flags, width, precision and size into
 * a Directive, and sends the converted body through Padded into an Out, which goes on counting
 * past the end of the buffer. That count lets a call with a null buffer measure, so Format
 * measures first, has Prepare provide a block, and writes in a second pass. Holders share a block
 * until one of them changes its text; Prepare is the step before such a write, and Assign leaves
 * the terminator to Text.
 */
#include "ui/kit/Text.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ui/kit/Kit.h"

namespace vesk {
namespace {

// Counts every character and stores those that fit before the terminator.
struct Out {
    char16_t* buffer;
    uint32_t capacity;
    uint32_t length = 0;
    void Put(char16_t c) {
        // One place stays back for the terminator: with capacity 4, indices 0 to 2 are stored and
        // the fourth character is only counted.
        if (buffer && length + 1 < capacity) buffer[length] = c;
        ++length;
    }
    void Put(const char16_t* s, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Repeat(char16_t c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) Put(c);
    }
    void Close() {
        // After a cut, length lies beyond the buffer, so the terminator goes into the last place:
        // capacity 4 and length 9 give index 3.
        if (buffer && capacity > 0) buffer[length < capacity ? length : capacity - 1] = 0;
    }
};

// Division yields the lowest digit first, so digits are collected reversed and then turned round:
// 255 in radix 16 gives f, f. The do loop makes zero come out as "0". The radix must be 2 to 36,
// and out needs room for 64 characters, the length of a full 64-bit value in radix 2. No
// terminator is written.
uint32_t Digits(uint64_t v, uint32_t radix, char16_t* out) {
    char16_t reversed[64];
    uint32_t n = 0;
    do {
        const uint32_t d = uint32_t(v % radix);
        reversed[n++] = char16_t(d < 10 ? u'0' + d : u'a' + (d - 10));
        v /= radix;
    } while (v && n < 64);
    for (uint32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Capacity includes the terminator, the answer does not: 5 characters into capacity 4 store 3 and
// answer 3. Below capacity 2 not even a terminator is written.
uint32_t WriteCut(const char16_t* text, uint32_t n, char16_t* out, uint32_t capacity) {
    if (!out || capacity < 2) return 0;
    const uint32_t written = n < capacity - 1 ? n : capacity - 1;
    std::memcpy(out, text, written * sizeof(char16_t));
    out[written] = 0;
    return written;
}

// Flags and numbers of one directive. Precision -1 means none was given, which differs from an
// explicit 0.
struct Directive {
    bool space = false, plus = false, left = false, zero = false, alternate = false;
    int32_t width = 0, precision = -1;
};

// Sign, prefix and body padded to the width: zeros go after sign and prefix.
void Padded(Out& o, const Directive& s, const char16_t* sign, const char16_t* prefix, const char16_t* body, uint32_t n,
            bool mayZero) {
    const uint32_t signs = uint32_t(std::char_traits<char16_t>::length(sign)),
                   prefixes = uint32_t(std::char_traits<char16_t>::length(prefix));
    // The width is a minimum: a longer text makes pad negative and is written uncut. Width 6 with
    // the zero flag and -42 leaves pad 3 and gives "-00042"; with the left flag the blanks follow
    // instead and zeros are not used.
    const int32_t pad = s.width - int32_t(signs + prefixes + n);
    if (pad > 0 && !s.left && !(s.zero && mayZero)) o.Repeat(u' ', pad);
    o.Put(sign, signs);
    o.Put(prefix, prefixes);
    if (pad > 0 && !s.left && s.zero && mayZero) o.Repeat(u'0', pad);
    o.Put(body, n);
    if (pad > 0 && s.left) o.Repeat(u' ', pad);
}

void Real(Out& o, const Directive& s, double v, uint32_t defaultPrecision) {
    const uint32_t precision = s.precision < 0 ? defaultPrecision : uint32_t(s.precision);
    char16_t body[160];
    const bool finite = std::isfinite(v);
    // The absolute value is converted and the sign handed to Padded separately, so that zero
    // padding can go between them. The sign comes from signbit, so negative zero keeps its minus.
    // Words for nan and infinity get neither a sign nor zero padding.
    const uint32_t n = RealToText(finite ? std::fabs(v) : v, precision, body, 160);
    const char16_t* sign = !finite || std::isnan(v) ? u"" : std::signbit(v) ? u"-" : s.plus ? u"+" : s.space ? u" " : u"";
    Padded(o, s, sign, u"", body, n, finite);
}

}  // namespace

uint32_t UnsignedToText(uint64_t value, uint32_t radix, char16_t* out, uint32_t capacity) {
    if (radix < 2 || radix > 36) return 0;
    char16_t text[64];
    return WriteCut(text, Digits(value, radix, text), out, capacity);
}

uint32_t IntegerToText(int64_t value, uint32_t radix, char16_t* out, uint32_t capacity) {
    if (radix < 2 || radix > 36) return 0;
    // Room for the minus and 64 digits.
    char16_t text[65];
    uint32_t n = 0;
    if (value < 0) text[n++] = u'-';
    // Subtracting in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63
    // has no positive int64_t.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    n += Digits(magnitude, radix, text + n);
    return WriteCut(text, n, out, capacity);
}

uint32_t RealToText(double value, uint32_t precision, char16_t* out, uint32_t capacity) {
    // A word is written whole or not at all.
    auto word = [&](const char16_t* w) -> uint32_t {
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(w));
        return out && capacity > n ? WriteCut(w, n, out, capacity) : 0;
    };
    if (std::isnan(value)) return word(u"nan");
    if (std::isinf(value)) return word(u"inf");
    if (std::fabs(value) > 1e64) return word(u"toobig");
    // The limit bounds the local buffer: a sign, 65 integer digits, the point and 64 fraction
    // digits make 131 of 160 places.
    if (precision > 64) precision = 64;
    char16_t text[160];
    uint32_t n = 0;
    if (value < 0) text[n++] = u'-';
    // The added amount is a tenth of the last shown digit, so a value stored slightly below its
    // decimal form does not lose a digit to the cut. With precision 2, 2.5 becomes 2.501, whose
    // digits "2.50" are then trimmed to "2.5".
    double x = std::fabs(value) + std::pow(10.0, -double(precision + 1));
    double whole = std::floor(x), fraction = x - whole;
    // Integer digits from the highest power of ten down.
    int power = 0;
    while (power < 65 && std::pow(10.0, power + 1) <= whole) ++power;
    if (whole < 1) {
        text[n++] = u'0';
    } else {
        for (int p = power; p >= 0; --p) {
            const double unit = std::pow(10.0, p);
            double d = std::floor(whole / unit);
            // Powers and quotients are rounded doubles, so a quotient may land just outside 0 to
            // 9; the clamps keep the output to digits.
            if (d > 9) d = 9;
            if (d < 0) d = 0;
            text[n++] = char16_t(u'0' + int(d));
            whole -= d * unit;
        }
    }
    if (precision != 0) {
        text[n++] = u'.';
        for (uint32_t i = 0; i < precision; ++i) {
            fraction *= 10;
            double d = std::floor(fraction);
            if (d > 9) d = 9;
            text[n++] = char16_t(u'0' + int(d));
            fraction -= d;
        }
        // Index of the first fraction digit, which the trimming keeps even when it is zero: 3 with
        // precision 4 ends as "3.0".
        const uint32_t dot = n - precision;
        while (n > dot + 1 && text[n - 1] == u'0') --n;
    }
    // All of it or nothing: sign, integer digits and the asked fraction.
    if (!out || capacity < 2) return 0;
    // The space check uses the length before trimming. "2.5" from precision 2 still counts as 4
    // characters and needs capacity 5; anything smaller gets an empty text.
    uint32_t full = n;
    if (precision) {
        uint32_t dot = 0;
        while (text[dot] != u'.') ++dot;
        full = dot + 1 + precision;
    }
    if (full > capacity - 1) {
        out[0] = 0;
        return 0;
    }
    return WriteCut(text, n, out, capacity);
}

int32_t FormatTextV(char16_t* buffer, uint32_t capacity, const char16_t* format, va_list args) {
    Out o{buffer, capacity};
    // A null format acts like an empty one.
    for (const char16_t* f = format; f && *f; ++f) {
        if (*f != u'%') {
            o.Put(*f);
            continue;
        }
        Directive s;
        for (++f;; ++f) {
            if (*f == u' ') s.space = true;
            else if (*f == u'+') s.plus = true;
            else if (*f == u'-') s.left = true;
            else if (*f == u'0') s.zero = true;
            else if (*f == u'#') s.alternate = true;
            else if (*f == u'\'') continue;
            else break;
        }
        if (*f == u'*') {
            s.width = va_arg(args, int);
            // A negative width argument means left alignment with the positive width.
            if (s.width < 0) s.left = true, s.width = -s.width;
            ++f;
        } else {
            while (*f >= u'0' && *f <= u'9') s.width = s.width * 10 + (*f++ - u'0');
        }
        if (*f == u'.') {
            ++f;
            if (*f == u'*') {
                s.precision = va_arg(args, int);
                // A negative precision argument counts as not given, so the conversion's default
                // applies.
                if (s.precision < 0) s.precision = -1;
                ++f;
            } else {
                // A point without digits means precision 0.
                s.precision = 0;
                while (*f >= u'0' && *f <= u'9') s.precision = s.precision * 10 + (*f++ - u'0');
            }
        }
        int length = 0;  // 1 h, 2 l, 3 ll
        if (*f == u'h') length = 1, ++f;
        else if (*f == u'l') {
            ++f;
            length = 2;
            if (*f == u'l') length = 3, ++f;
        }
        const char16_t c = *f;
        // The format ended inside a directive. Leaving the loop here keeps f from stepping over
        // the terminator, and the text so far is still closed.
        if (!c) break;
        switch (c) {
            case u'd': case u'i': case u'D': case u'u': case u'U': case u'o': case u'O': case u'x': case u'X': case u'p': {
                const bool isSigned = c == u'd' || c == u'i' || c == u'D';
                uint64_t magnitude = 0;
                bool negative = false;
                if (c == u'p') {
                    magnitude = uint64_t(uintptr_t(va_arg(args, void*)));
                } else if (length == 3) {
                    const uint64_t raw = va_arg(args, uint64_t);
                    negative = isSigned && int64_t(raw) < 0;
                    magnitude = negative ? uint64_t(0) - raw : raw;
                } else {
                    // Arguments without a size, with h or with a single l are read as 32 bits;
                    // 64-bit values need ll.
                    uint32_t raw = va_arg(args, uint32_t);
                    // Only the low 16 bits count, extended by sign or by zero: 0xFFFF prints as -1
                    // with hd and as 65535 with hu.
                    if (length == 1) raw = isSigned ? uint32_t(int32_t(int16_t(raw))) : uint16_t(raw);
                    negative = isSigned && int32_t(raw) < 0;
                    // Widening before the negation keeps the smallest 32-bit value from
                    // overflowing.
                    magnitude = negative ? uint64_t(-int64_t(int32_t(raw))) : raw;
                }
                const uint32_t radix = c == u'o' || c == u'O' ? 8 : c == u'x' || c == u'X' || c == u'p' ? 16 : 10;
                char16_t body[80];
                uint32_t n = Digits(magnitude, radix, body);
                const bool upper = c == u'X' || c == u'p';
                if (upper)
                    for (uint32_t i = 0; i < n; ++i)
                        if (body[i] >= u'a') body[i] = char16_t(body[i] - u'a' + u'A');
                // Pointers show every digit of their size.
                const uint32_t least = c == u'p' ? uint32_t(sizeof(void*) * 2) : s.precision > 0 ? uint32_t(s.precision) : 0;
                // Precision is a minimum number of digits: 42 with precision 5 moves up by 3
                // places and becomes "00042". The move overlaps itself, hence memmove. A precision
                // of 64 or more adds no zeros, which keeps the digits within body.
                if (n < least && least < 64) {
                    std::memmove(body + (least - n), body, n * sizeof(char16_t));
                    for (uint32_t i = 0; i < least - n; ++i) body[i] = u'0';
                    n = least;
                }
                const char16_t* prefix = u"";
                if (s.alternate && magnitude != 0 && (c == u'x' || c == u'X')) prefix = c == u'x' ? u"0x" : u"0X";
                // Octal needs just one leading zero, so zero itself or a body already filled by
                // the precision gets no second one: 8 gives "010", 0 stays "0".
                if (s.alternate && (c == u'o' || c == u'O') && body[0] != u'0') prefix = u"0";
                const char16_t* sign = negative ? u"-" : isSigned && s.plus ? u"+" : isSigned && s.space ? u" " : u"";
                Padded(o, s, sign, prefix, body, n, true);
                break;
            }
            case u'c': {
                const char16_t ch = char16_t(va_arg(args, int));
                Padded(o, s, u"", u"", &ch, 1, false);
                break;
            }
            case u's': {
                const char16_t* text = va_arg(args, const char16_t*);
                // Null prints nothing, not even the padding.
                if (!text) break;
                uint32_t n = 0;
                while (text[n] && (s.precision < 0 || n < uint32_t(s.precision))) ++n;
                Padded(o, s, u"", u"", text, n, false);
                break;
            }
            case u'%': Padded(o, s, u"", u"", u"%", 1, false); break;
            case u'f': case u'F': Real(o, s, va_arg(args, double), 6); break;
            // Same fixed notation as f, never an exponent; only the default precision differs.
            case u'g': case u'G': Real(o, s, va_arg(args, double), 8); break;
            case u'v': case u'm': {
                // v<count><f|d>, m<rows><columns><f|d>: the values by pointer.
                uint32_t rows = 1, columns = 0;
                if (c == u'v') {
                    // Counts other than 2 to 4 give columns 0, which prints nothing. The character
                    // is still consumed, so it does not appear as plain text; the test on f[1]
                    // stops at the end of the format.
                    columns = f[1] >= u'2' && f[1] <= u'4' ? uint32_t(f[1] - u'0') : 0;
                    if (f[1]) ++f;
                } else {
                    rows = f[1] >= u'0' && f[1] <= u'9' ? uint32_t(f[1] - u'0') : 0;
                    if (f[1]) ++f;
                    columns = f[1] >= u'0' && f[1] <= u'9' ? uint32_t(f[1] - u'0') : 0;
                    if (f[1]) ++f;
                    const bool known = (rows == 2 && columns == 2) || (rows == 3 && columns == 3) ||
                                       (rows == 3 && columns == 4) || (rows == 4 && columns == 4);
                    if (!known) rows = columns = 0;
                }
                const char16_t kind = f[1];
                if (kind) ++f;
                // The pointer is taken before the directive is judged, so that a rejected one does
                // not shift the arguments after it.
                const void* values = va_arg(args, const void*);
                if (!values || !columns || (kind != u'f' && kind != u'd')) break;
                // At most 255 characters in all.
                char16_t text[256];
                Out part{text, 256};
                for (uint32_t r = 0; r < rows; ++r)
                    for (uint32_t col = 0; col < columns; ++col) {
                        // Matrices lie in memory column by column but print row by row: in a 3 by
                        // 4 matrix, row 1 of column 2 is element 2 * 3 + 1 = 7.
                        const uint32_t at = c == u'v' ? col : col * rows + r;
                        if (r || col) part.Put(u' ');
                        // Width, flags and precision apply to each element, not to the whole list.
                        if (kind == u'f') Real(part, s, double(static_cast<const float*>(values)[at]), 6);
                        else Real(part, s, static_cast<const double*>(values)[at], 8);
                    }
                // part.length also counts characters that did not fit, so it is capped at the 255
                // really stored.
                o.Put(text, part.length < 255 ? part.length : 255);
                break;
            }
            // An unknown conversion prints nothing and takes no argument.
            default: break;
        }
    }
    o.Close();
    return int32_t(o.length);
}

int32_t FormatText(char16_t* buffer, uint32_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// ---- the text holder ----

template <typename C>
typename BasicStringBuffer<C>::Block* BasicStringBuffer<C>::NewBlock(uint32_t length, uint32_t capacity) {
    // Header and characters share one allocation, so a single Free releases both. The characters
    // start right behind the header and are left unset for the caller to fill.
    void* memory = Alloc(sizeof(Block) + size_t(capacity) * sizeof(C), 8, 0);
    if (!memory) return nullptr;
    Block* b = new (memory) Block;
    b->count = 1;
    b->length = length;
    b->capacity = capacity;
    b->characters = reinterpret_cast<C*>(b + 1);
    return b;
}

// fetch_sub answers the count before the subtraction, so 1 marks the last holder. The
// acquire-release order makes other holders' earlier use of the block finish before it is freed.
// The destructor is called by hand because the block was built by placement new.
template <typename C>
void BasicStringBuffer<C>::Drop(Block* b) {
    if (b && b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Block();
        Free(b);
    }
}

template <typename C>
BasicStringBuffer<C>::BasicStringBuffer(const C* text) {
    if (!text) return;
    const uint32_t n = uint32_t(std::char_traits<C>::length(text));
    // The two spare places let Text add the terminator without a new block.
    block_ = NewBlock(n, n + 2);
    if (block_) std::memcpy(block_->characters, text, n * sizeof(C));
}

template <typename C>
BasicStringBuffer<C>::BasicStringBuffer(const BasicStringBuffer& other) : owner_(other.owner_), block_(other.block_) {
    // Relaxed order is enough, since other already holds a share that keeps the block alive.
    if (block_) block_->count.fetch_add(1, std::memory_order_relaxed);
}

template <typename C>
BasicStringBuffer<C>& BasicStringBuffer<C>::operator=(const BasicStringBuffer& other) {
    // Counting up before the drop keeps the block alive when a holder is assigned to itself.
    if (other.block_) other.block_->count.fetch_add(1, std::memory_order_relaxed);
    Drop(block_);
    block_ = other.block_;
    return *this;
}

template <typename C>
BasicStringBuffer<C>::~BasicStringBuffer() { Drop(block_); }

template <typename C>
void BasicStringBuffer<C>::Create(uint32_t length, uint32_t extra) {
    Drop(block_);
    // A request for nothing leaves the holder without a block; otherwise one extra place is for
    // the terminator.
    block_ = length == 0 && extra == 0 ? nullptr : NewBlock(length, length + extra + 1);
}

// Replaces the block by a private one with its length unchanged; the caller sets the new length.
// Growing length 4 by 6 gives capacity 11. If memory fails the old block stays, so callers must
// check the capacity afterwards.
template <typename C>
void BasicStringBuffer<C>::Reserve(uint32_t extra, bool keep) {
    if (!block_ || (block_->count.load() <= 1 && extra == 0)) return;
    Block* b = NewBlock(block_->length, block_->length + extra + 1);
    if (!b) return;
    if (keep) std::memcpy(b->characters, block_->characters, block_->length * sizeof(C));
    Drop(block_);
    block_ = b;
}

// The copy before a write to a shared block. An empty block may stay shared, as it has no
// characters to protect.
template <typename C>
void BasicStringBuffer<C>::MakeUnique() {
    if (!block_ || block_->count.load() <= 1 || block_->length == 0) return;
    Block* b = NewBlock(block_->length, block_->length + 1);
    if (!b) return;
    std::memcpy(b->characters, block_->characters, block_->length * sizeof(C));
    Drop(block_);
    block_ = b;
}

// Gets the block ready for length characters without setting its length. A shorter text reuses a
// sole holder's block, so capacity does not shrink. Memory can fail on the way, hence the checks
// in Assign and Format.
template <typename C>
void BasicStringBuffer<C>::Prepare(uint32_t length) {
    if (!block_)
        Create(length, 0);
    else if (length > block_->length)
        Reserve(length - block_->length, true);
    else
        MakeUnique();
}

template <typename C>
const C* BasicStringBuffer<C>::Text() {
    if (!block_) block_ = NewBlock(0, 2);
    else if (block_->capacity == block_->length) {
        Block* b = NewBlock(block_->length, block_->length + 2);
        if (b) {
            std::memcpy(b->characters, block_->characters, block_->length * sizeof(C));
            Drop(block_);
            block_ = b;
        }
    }
    // Stands in when no block with room for a terminator could be had, so the answer is never
    // null.
    static const C empty[1] = {0};
    if (!block_ || block_->capacity <= block_->length) return empty;
    block_->characters[block_->length] = 0;
    return block_->characters;
}

template <typename C>
void BasicStringBuffer<C>::Assign(const C* text) {
    const uint32_t n = text ? uint32_t(std::char_traits<C>::length(text)) : 0;
    Prepare(n);
    // Also the way out for an empty text on a holder without a block, which stays without one.
    if (!block_ || block_->capacity < n) return;
    block_->length = n;
    if (n) std::memcpy(block_->characters, text, n * sizeof(C));
}

template <>
int32_t BasicStringBuffer<char16_t>::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int32_t needed = FormatTextV(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
        Prepare(uint32_t(needed));
        // Strictly greater, because the writing pass also stores a terminator. If memory failed
        // the text is not written, yet the needed length is still answered.
        if (block_ && block_->capacity > uint32_t(needed)) {
            block_->length = uint32_t(needed);
            FormatTextV(block_->characters, block_->capacity, format, again);
        }
    }
    va_end(again);
    return needed;
}


// The member bodies are in this source and the header declares these instances extern, so a holder
// of another character type would not link.
template class BasicStringBuffer<char>;
template class BasicStringBuffer<char16_t>;

}  // namespace vesk
