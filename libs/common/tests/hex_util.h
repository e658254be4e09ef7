/*
 * Converts test vectors between hex text and byte vectors, so that expected values can be written
 * and compared as plain lower-case strings.
 */
#pragma once

// Hex text <-> bytes for the digest and cipher vectors.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hv::common::testing {

inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // The bound i + 1 < size leaves out an odd last digit: "abc" gives the one byte 0xAB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const uint8_t* bytes, size_t count)
{
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

} // namespace hv::common::testing
