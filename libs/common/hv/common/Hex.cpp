#include "hv/common/Hex.h"

namespace hv::common {

std::string ToHex(const void* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* in = static_cast<const uint8_t*>(bytes);
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[in[i] >> 4];
        text += kDigits[in[i] & 15];
    }
    return text;
}

int HexDigitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool FromHex(std::string_view text, uint8_t* out, size_t count)
{
    if (text.size() != 2 * count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigitValue(static_cast<unsigned char>(text[2 * i]));
        const int low = HexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

} // namespace hv::common
