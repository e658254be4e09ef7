#pragma once

// Bytes as lower-case hexadecimal text, two digits a byte, first byte first,
// and back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::common {

std::string ToHex(const void* bytes, size_t count);

// The value of a hexadecimal digit in either letter case; -1 for any other
// character.
int HexDigitValue(uint32_t c);

// Exactly 2 x count digits into count bytes; false otherwise (the bytes
// before a fault are written).
bool FromHex(std::string_view text, uint8_t* out, size_t count);

} // namespace hv::common
