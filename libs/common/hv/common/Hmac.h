#pragma once

#include <cstdint>

namespace hv::common {

// HMAC-SHA1 (RFC 2104) of the data under the key into 20 bytes. False for a
// null output or key, an empty key, or a failed digest step.
bool HmacSha1(const void* data, uint64_t dataLength, const void* key, uint64_t keyLength,
              uint8_t* digest);

} // namespace hv::common
