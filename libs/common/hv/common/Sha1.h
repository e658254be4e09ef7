#pragma once

// SHA-1 digest in the reset / input / result form, with sticky errors.

#include "hv/common/EvpDigest.h"

#include <cstddef>
#include <cstdint>

namespace hv::common {

class Sha1 {
public:
    static constexpr size_t kDigestSize = 20;

    enum Error : int32_t {
        kNoError = 0,
        kNullPointer = 1,
        kInputTooLong = 2,  // more than 2^64 - 1 bits
        kStateError = 3,    // input after the result was taken
    };

    Sha1();
    Sha1(const void* data, uint64_t length);

    // Starts a new digest and clears any error; answers 0.
    int Reset();

    // Once an error is set every later Input and Result fails until Reset.
    bool Input(const void* data, uint64_t length);

    // Writes the 20-byte digest, most significant byte of H0 first; repeated
    // calls write the same digest.
    bool Result(uint8_t* digest);

    int32_t GetError() const { return error_; }

private:
    int32_t error_ = kNoError;
    uint64_t lengthBits_ = 0;
    bool computed_ = false;
    uint8_t digest_[kDigestSize] = {};
    detail::EvpDigest engine_;
};

// Older name used by the networking code.
using SHA1 = Sha1;

} // namespace hv::common
