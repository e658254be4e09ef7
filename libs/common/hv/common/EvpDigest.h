#pragma once

// Streaming message digest over libcrypto, shared by MD5 and Sha1 so that
// neither carries its own compression function.

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace hv::common::detail {

class EvpDigest {
public:
    enum class Algorithm { Md5, Sha1 };

    explicit EvpDigest(Algorithm algorithm);
    EvpDigest(const EvpDigest& other);
    EvpDigest& operator=(const EvpDigest& other);
    ~EvpDigest();

    // Each answers false only when libcrypto fails (out of memory).
    bool Start();
    bool Update(const void* data, size_t count);
    // Writes Size() bytes; the digest must be started again afterwards.
    bool Finish(uint8_t* out);

    size_t Size() const;

private:
    Algorithm algorithm_;
    evp_md_ctx_st* context_;
};

} // namespace hv::common::detail
