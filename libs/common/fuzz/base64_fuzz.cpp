// Any text through the decoder; whatever decodes must encode back to a text
// that decodes to the same bytes.

#include "hv/common/Assert.h"
#include "hv/common/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using hv::common::Base64;
    const char* text = reinterpret_cast<const char*>(data);
    // The extra byte keeps the buffer non-empty for an input of size 0.
    std::vector<uint8_t> bytes(Base64::DecodedSizeBound(size) + 1);
    const size_t n = Base64::DecodeBytes(text, size, bytes.data(), bytes.size());
    HV_ASSERT(n <= Base64::DecodedSizeBound(size));

    std::vector<char> encoded(Base64::EncodedSize(n) + 1);
    const size_t m = Base64::EncodeBytes(bytes.data(), n, encoded.data(), encoded.size());
    HV_ASSERT(m == Base64::EncodedSize(n));
    // Zero stands for empty and for rejected input alike, so there is nothing to compare.
    if (n != 0) {
        std::vector<uint8_t> again(n + 3);
        const size_t k = Base64::DecodeBytes(encoded.data(), m, again.data(), again.size());
        HV_ASSERT(k == n && std::memcmp(again.data(), bytes.data(), n) == 0);
    }
    // Runs the String form for its own conversion and failure logging. Its result is not compared,
    // because it ends at the first zero byte.
    Base64::Decode(hv::common::String(text, static_cast<int>(size)));
    return 0;
}
