#include "hv/common/Sha1.h"

#include "hv/common/Assert.h"

#include <cstring>
#include <limits>

namespace hv::common {

Sha1::Sha1()
    : engine_(detail::EvpDigest::Algorithm::Sha1)
{
    Reset();
}

Sha1::Sha1(const void* data, uint64_t length)
    : Sha1()
{
    Input(data, length);
}

int Sha1::Reset()
{
    error_ = kNoError;
    lengthBits_ = 0;
    computed_ = false;
    std::memset(digest_, 0, sizeof digest_);
    const bool started = engine_.Start();
    HV_ASSERT(started);
    return 0;
}

bool Sha1::Input(const void* data, uint64_t length)
{
    if (error_ != kNoError)
        return false;
    if (computed_) {
        error_ = kStateError;
        return false;
    }
    if (length == 0)
        return true;
    if (data == nullptr) {
        error_ = kNullPointer;
        return false;
    }
    if (length > (std::numeric_limits<uint64_t>::max() - lengthBits_) / 8) {
        error_ = kInputTooLong;
        return false;
    }
    if (!engine_.Update(data, static_cast<size_t>(length)))
        return false;
    lengthBits_ += length * 8;
    return true;
}

bool Sha1::Result(uint8_t* digest)
{
    if (error_ != kNoError)
        return false;
    if (digest == nullptr) {
        error_ = kNullPointer;
        return false;
    }
    if (!computed_) {
        if (!engine_.Finish(digest_))
            return false;
        computed_ = true;
        lengthBits_ = 0;
    }
    std::memcpy(digest, digest_, kDigestSize);
    return true;
}

} // namespace hv::common
