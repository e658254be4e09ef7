/*
 * Converts between bytes and Base64 text: three bytes form a 24-bit group that is read as four
 * 6-bit digits, and decoding reverses this. EncodeBytes and DecodeBytes work on the caller's
 * buffers and return 0 for failure, which an empty input gives too. The String functions size
 * those buffers and decide what a failure means: Decode logs it and returns empty text,
 * DecodeChecked stops the process.
 */
#include "hv/common/Base64.h"

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"

#include <cstring>
#include <vector>

namespace hv::common {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// The padding character gives -1 like any stranger, so the decoder has to look for it before
// calling this.
int32_t Base64::CharValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

size_t Base64::EncodeBytes(const void* bytes, size_t count, char* out, size_t outSize)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t written = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Written never exceeds outSize, so the subtraction cannot wrap.
        if (outSize - written < 4)
            return 0;
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[written++] = kAlphabet[(group >> 18) & 63];
        out[written++] = kAlphabet[(group >> 12) & 63];
        out[written++] = kAlphabet[(group >> 6) & 63];
        out[written++] = kAlphabet[group & 63];
    }
    const size_t rest = count - i;
    if (rest == 0)
        return written;
    uint32_t group = uint32_t(in[i]) << 16;
    if (rest == 2)
        group |= uint32_t(in[i + 1]) << 8;
    // One byte left needs two digits and two "=", two bytes need three digits and one "=": "M"
    // gives "TQ==".
    const size_t characters = rest + 1;
    for (size_t k = 0; k < 4; ++k) {
        if (written == outSize)
            return 0;
        out[written++] = k < characters ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return written;
}

size_t Base64::DecodeBytes(const char* text, size_t count, void* out, size_t outSize)
{
    if (count == 0)
        return 0;
    auto* dest = static_cast<uint8_t*>(out);
    size_t written = 0;
    uint32_t group = 0;
    int inGroup = 0;
    size_t i = 0;
    for (; i < count; ++i) {
        const char c = text[i];
        if (c == '=')
            break;
        const int32_t value = CharValue(c);
        // One bad character rejects the whole text, although earlier groups are already in the
        // output.
        if (value < 0)
            return 0;
        group = group << 6 | uint32_t(value);
        if (++inGroup == 4) {
            if (outSize - written < 3)
                return 0;
            dest[written++] = uint8_t(group >> 16);
            dest[written++] = uint8_t(group >> 8);
            dest[written++] = uint8_t(group);
            group = 0;
            inGroup = 0;
        }
    }
    // After the first "=" only more of them may follow; their number is not compared with the
    // digits.
    for (; i < count; ++i) {
        if (text[i] != '=')
            return 0;
    }
    // Two or three characters left give one or two bytes.
    if (inGroup >= 2) {
        // Lines the digits up as in a full group: "TQ" is 0x4D0, shifted by 12 to 0x4D0000, and
        // the loop takes the single byte 0x4D.
        group <<= 6 * (4 - inGroup);
        for (int k = 0; k < inGroup - 1; ++k) {
            if (written == outSize)
                return 0;
            dest[written++] = uint8_t(group >> (16 - 8 * k));
        }
    }
    return written;
}

String Base64::EncodeToText(const void* bytes, size_t count)
{
    if (count == 0)
        return String();
    std::vector<char> out(EncodedSize(count) + 1);
    const size_t written = EncodeBytes(bytes, count, out.data(), out.size());
    // The input is not empty and the buffer has the full size, so 0 here could only be a sizing
    // error.
    HV_ASSERT(written != 0);
    return String(out.data(), static_cast<int>(written));
}

String Base64::Encode(const char* bytes, int count)
{
    if (bytes == nullptr || count <= 0)
        return String();
    return EncodeToText(bytes, size_t(count));
}

String Base64::Encode(const String& text)
{
    const std::string_view utf8 = text.Utf8View();
    return EncodeToText(utf8.data(), utf8.size());
}

bool Base64::DecodeText(const String& text, String& result)
{
    const std::string_view utf8 = text.Utf8View();
    std::vector<char> bytes(DecodedSizeBound(utf8.size()) + 1);
    const size_t n = DecodeBytes(utf8.data(), utf8.size(), bytes.data(), bytes.size());
    // Empty text ends here too, so a caller that accepts it must test for it first.
    if (n == 0)
        return false;
    result = String(bytes.data(), static_cast<int>(strnlen(bytes.data(), n)));
    return true;
}

String Base64::Decode(const String& text)
{
    String result;
    if (!DecodeText(text, result)) {
        // Never the text itself: Base64 values carry passwords and tokens.
        HV_LOG_ERROR << "Failed to decode base64 string of " << text.Utf8View().size()
                     << " characters.";
        return String();
    }
    return result;
}

String Base64::DecodeChecked(const String& text)
{
    if (text.IsEmpty())
        return String();
    String result;
    // The decoding happens inside the assertion, which works only because HV_ASSERT evaluates its
    // condition in every build.
    HV_ASSERT(DecodeText(text, result));
    return result;
}

} // namespace hv::common
