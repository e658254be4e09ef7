#pragma once

// Bytes as lower-case hexadecimal text, two digits a byte, first byte first.

#include <cstddef>
#include <string>

namespace hv::common {

std::string ToHex(const void* bytes, size_t count);

} // namespace hv::common
