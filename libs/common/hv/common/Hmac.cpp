#include "hv/common/Hmac.h"

#include "hv/common/Sha1.h"

#include <cstring>

namespace hv::common {

namespace {
constexpr size_t kBlockSize = 64;
}

bool HmacSha1(const void* data, uint64_t dataLength, const void* key, uint64_t keyLength,
              uint8_t* digest)
{
    if (digest == nullptr || key == nullptr || keyLength == 0)
        return false;

    uint8_t keyBlock[kBlockSize] = {};
    if (keyLength > kBlockSize) {
        Sha1 keyDigest(key, keyLength);
        if (!keyDigest.Result(keyBlock))
            return false;
    } else {
        std::memcpy(keyBlock, key, static_cast<size_t>(keyLength));
    }

    uint8_t innerPad[kBlockSize];
    uint8_t outerPad[kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i) {
        innerPad[i] = keyBlock[i] ^ 0x36;
        outerPad[i] = keyBlock[i] ^ 0x5c;
    }

    Sha1 sha;
    bool ok = sha.Input(innerPad, kBlockSize) && sha.Input(data, dataLength) && sha.Result(digest);
    sha.Reset();
    ok = ok && sha.Input(outerPad, kBlockSize) && sha.Input(digest, Sha1::kDigestSize)
        && sha.Result(digest);
    return ok;
}

} // namespace hv::common
