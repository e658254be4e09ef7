#include <locale.h>

#include <cstdio>
#include <cstring>

#include "hv/common/String.h"

namespace hv::common {

namespace {

// Numbers come out the same whatever locale the program has set (a desktop
// toolkit sets the user's, which may have a decimal comma): the C library
// formats in the "C" locale on this thread meanwhile.
class ClassicNumbers {
public:
    ClassicNumbers()
    {
        static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (classic != static_cast<locale_t>(nullptr))
            m_previous = uselocale(classic);
    }
    ~ClassicNumbers()
    {
        if (m_previous != static_cast<locale_t>(nullptr))
            uselocale(m_previous);
    }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

// Output of the formatter: writes what fits, counts everything.
class Output {
public:
    Output(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

    void Put(const char* text, size_t n)
    {
        if (size_ != 0 && length_ < size_ - 1) {
            const size_t room = size_ - 1 - length_;
            std::memcpy(buffer_ + length_, text, n < room ? n : room);
        }
        length_ += n;
    }

    // One conversion through the C library; `directive` is a complete "%...x".
    template <typename T>
    void Convert(const char* directive, T value)
    {
        char* at = nullptr;
        size_t room = 0;
        if (size_ != 0 && length_ < size_ - 1) {
            at = buffer_ + length_;
            room = size_ - length_;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int n = std::snprintf(at, room, directive, value);
#pragma GCC diagnostic pop
        if (n > 0)
            length_ += static_cast<size_t>(n);
    }

    int Finish()
    {
        if (size_ != 0)
            buffer_[length_ < size_ - 1 ? length_ : size_ - 1] = 0;
        return length_ > 0x7FFFFFFF ? -1 : static_cast<int>(length_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

} // namespace

int FormatTextV(char* buffer, size_t size, const char* format, va_list args)
{
    const ClassicNumbers classic;
    Output out(buffer, size);
    if (format == nullptr)
        return out.Finish();
    const char* p = format;
    while (*p != 0) {
        if (*p != '%') {
            const char* start = p;
            while (*p != 0 && *p != '%')
                ++p;
            out.Put(start, static_cast<size_t>(p - start));
            continue;
        }
        // Gather one conversion: flags, width, precision, length, kind.
        char directive[64];
        size_t len = 0;
        auto add = [&directive, &len](char c) {
            if (len < sizeof(directive) - 8)
                directive[len++] = c;
        };
        auto addNumber = [&add](int value) {
            char digits[16];
            std::snprintf(digits, sizeof(digits), "%d", value);
            for (const char* d = digits; *d != 0; ++d)
                add(*d);
        };
        add(*p++);
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
            add(*p++);
        if (*p == '*') {
            addNumber(va_arg(args, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                add(*p++);
        }
        if (*p == '.') {
            add(*p++);
            if (*p == '*') {
                const int precision = va_arg(args, int);
                if (precision >= 0)
                    addNumber(precision);
                else
                    len--;  // a negative precision counts as none
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    add(*p++);
            }
        }
        int longs = 0;
        int shorts = 0;
        char lengthMod = 0;
        while (*p != 0 && std::strchr("hlLqjzt", *p) != nullptr) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'h')
                ++shorts;
            else
                lengthMod = *p;
            ++p;
        }
        const char kind = *p;
        if (kind == 0)
            break;
        ++p;
        // Ends the directive with `tail` and a zero, for the C library.
        auto close = [&](const char* tail) {
            for (; *tail != 0; ++tail)
                add(*tail);
            directive[len] = 0;
            return static_cast<const char*>(directive);
        };
        const char kindText[2] = {kind, 0};
        switch (kind) {
        case '%':
            out.Put("%", 1);
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            const bool isSigned = kind == 'd' || kind == 'i';
            if (longs >= 2 || lengthMod == 'q' || lengthMod == 'j') {
                add('l');
                add('l');
                if (isSigned)
                    out.Convert(close(kindText), va_arg(args, long long));
                else
                    out.Convert(close(kindText), va_arg(args, unsigned long long));
            } else if (longs == 1 || lengthMod == 'z' || lengthMod == 't') {
                add('l');
                if (isSigned)
                    out.Convert(close(kindText), va_arg(args, long));
                else
                    out.Convert(close(kindText), va_arg(args, unsigned long));
            } else {
                // hh and h arguments arrive promoted to int.
                int value = va_arg(args, int);
                if (shorts == 1)
                    value = isSigned ? static_cast<short>(value) : static_cast<unsigned short>(value);
                else if (shorts >= 2)
                    value = isSigned ? static_cast<signed char>(value) : static_cast<unsigned char>(value);
                if (isSigned)
                    out.Convert(close(kindText), value);
                else
                    out.Convert(close(kindText), static_cast<unsigned int>(value));
            }
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (lengthMod == 'L') {
                add('L');
                out.Convert(close(kindText), va_arg(args, long double));
            } else {
                out.Convert(close(kindText), va_arg(args, double));
            }
            break;
        case 'c':
            if (longs >= 1) {
                // A UTF-16 unit; a lone surrogate has no text.
                const char16_t unit = static_cast<char16_t>(va_arg(args, int));
                const String text(&unit, 1);
                out.Convert(close("s"), text.Utf8Data());
            } else {
                out.Convert(close("c"), va_arg(args, int));
            }
            break;
        case 's':
        case 'S':
            if (longs >= 1 || kind == 'S') {
                const char16_t* wide = va_arg(args, const char16_t*);
                const String text(wide == nullptr ? u"(null)" : wide);
                out.Convert(close("s"), text.Utf8Data());
            } else {
                const char* narrow = va_arg(args, const char*);
                out.Convert(close("s"), narrow == nullptr ? "(null)" : narrow);
            }
            break;
        case 'p':
            out.Convert(close("p"), va_arg(args, void*));
            break;
        case 'n':
            // Writing through a pointer taken from the arguments is refused.
            (void)va_arg(args, void*);
            break;
        default:
            // Unknown conversion: written as it stands, no argument taken.
            directive[len++] = kind;
            out.Put(directive, len);
            break;
        }
    }
    return out.Finish();
}

int FormatText(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatTextV(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace hv::common
