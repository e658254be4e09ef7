#pragma once

#include <cstddef>

namespace hv::common {

inline constexpr size_t kUuidTextLength = 36;

// A new random UUID as 36 characters, lower-case hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by "-". At most `size` characters are
// copied and the rest of the buffer is filled with zeros, so a buffer of 36
// bytes or fewer gets no closing zero.
void CreateUuidString(char* buffer, size_t size);

} // namespace hv::common
