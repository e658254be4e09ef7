#pragma once

// MD5 digests (RFC 1321) of byte blocks and files.

#include "hv/common/EvpDigest.h"

#include <cstddef>
#include <cstdint>

namespace hv::common {

class String;

class MD5 {
public:
    static constexpr size_t kDigestSize = 16;
    static constexpr size_t kHexDigestSize = 33;  // 32 digits and a zero

    MD5();

    void Init();

    // Bytes fed after Final are ignored: the digest stays the final one
    // until Init starts a new one.
    void Update(const void* data, size_t count);

    // Pads on the first call; every call writes the same 16 bytes.
    void Final(uint8_t* digest);

    bool Compute(const void* data, size_t count);

    // Logs and answers false when the file cannot be opened or read.
    bool ComputeFile(const String& path);

    // Final, then 32 lower-case hex digits and a closing zero.
    void GetHexDigest(char* out);

private:
    detail::EvpDigest engine_;
    uint8_t digest_[kDigestSize] = {};
    bool finalized_ = false;
};

} // namespace hv::common
