#pragma once

// Base64 with the standard alphabet of RFC 4648, "=" padding, no line breaks.

#include "hv/common/String.h"

#include <cstddef>
#include <cstdint>

namespace hv::common {

class Base64 {
public:
    // Characters needed for `count` bytes.
    static constexpr size_t EncodedSize(size_t count) { return (count + 2) / 3 * 4; }
    // Bytes that a text of `count` characters can decode to, at most.
    static constexpr size_t DecodedSizeBound(size_t count) { return (count + 3) / 4 * 3; }

    // Characters written, no closing zero; 0 when the output is too small
    // (part of it may have been written).
    static size_t EncodeBytes(const void* bytes, size_t count, char* out, size_t outSize);

    // Bytes written; 0 for an empty text, a character outside the alphabet,
    // anything but "=" after a "=", or an output that is too small. Missing
    // padding is accepted; a single character left over gives nothing.
    static size_t DecodeBytes(const char* text, size_t count, void* out, size_t outSize);

    static String Encode(const String& text);
    static String Encode(const char* bytes, int count);

    // The decoded bytes as UTF-8 text, up to the first zero byte; empty when
    // they are not UTF-8. A failed decoding (an empty text included) logs an
    // error naming the text's length only (it may be a secret) and gives the
    // empty text.
    static String Decode(const String& text);

    // As Decode, but a non-empty text that does not decode stops the
    // process; the empty text gives the empty text silently.
    static String DecodeChecked(const String& text);
    static String DecodeStrict(const String& text) { return DecodeChecked(text); }

    // 0..63 for an alphabet character, -1 for any other.
    static int32_t CharValue(char c);

private:
    static String EncodeToText(const void* bytes, size_t count);
    static bool DecodeText(const String& text, String& result);
};

} // namespace hv::common
