#include "hv/common/EvpDigest.h"

#include "hv/common/Assert.h"

#include <openssl/evp.h>

namespace hv::common::detail {

namespace {

const EVP_MD* MethodOf(EvpDigest::Algorithm algorithm)
{
    return algorithm == EvpDigest::Algorithm::Md5 ? EVP_md5() : EVP_sha1();
}

} // namespace

EvpDigest::EvpDigest(Algorithm algorithm)
    : algorithm_(algorithm)
    , context_(EVP_MD_CTX_new())
{
    HV_ASSERT(context_ != nullptr);
}

EvpDigest::EvpDigest(const EvpDigest& other)
    : algorithm_(other.algorithm_)
    , context_(EVP_MD_CTX_new())
{
    HV_ASSERT(context_ != nullptr);
    // A context that was never started has no method to copy.
    if (EVP_MD_CTX_get0_md(other.context_) != nullptr)
        HV_ASSERT(EVP_MD_CTX_copy_ex(context_, other.context_) == 1);
}

EvpDigest& EvpDigest::operator=(const EvpDigest& other)
{
    if (this != &other) {
        algorithm_ = other.algorithm_;
        EVP_MD_CTX_reset(context_);
        if (EVP_MD_CTX_get0_md(other.context_) != nullptr)
            HV_ASSERT(EVP_MD_CTX_copy_ex(context_, other.context_) == 1);
    }
    return *this;
}

EvpDigest::~EvpDigest()
{
    EVP_MD_CTX_free(context_);
}

bool EvpDigest::Start()
{
    return EVP_DigestInit_ex(context_, MethodOf(algorithm_), nullptr) == 1;
}

bool EvpDigest::Update(const void* data, size_t count)
{
    if (count == 0)
        return true;
    return EVP_DigestUpdate(context_, data, count) == 1;
}

bool EvpDigest::Finish(uint8_t* out)
{
    unsigned int written = 0;
    return EVP_DigestFinal_ex(context_, out, &written) == 1 && written == Size();
}

size_t EvpDigest::Size() const
{
    return algorithm_ == Algorithm::Md5 ? 16 : 20;
}

} // namespace hv::common::detail
