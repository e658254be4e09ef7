#include "hv/common/Hex.h"

#include <cstdint>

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

} // namespace hv::common
