#include "hv/common/Md5.h"

#include "hv/common/Assert.h"
#include "hv/common/Hex.h"
#include "hv/common/win/File.h"
#include "hv/common/Logger.h"
#include "hv/common/String.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace hv::common {

MD5::MD5()
    : engine_(detail::EvpDigest::Algorithm::Md5)
{
    Init();
}

void MD5::Init()
{
    const bool started = engine_.Start();
    HV_ASSERT(started);
    std::memset(digest_, 0, sizeof digest_);
    finalized_ = false;
}

void MD5::Update(const void* data, size_t count)
{
    if (finalized_ || count == 0)
        return;
    const bool fed = engine_.Update(data, count);
    HV_ASSERT(fed);
}

void MD5::Final(uint8_t* digest)
{
    if (!finalized_) {
        const bool done = engine_.Finish(digest_);
        HV_ASSERT(done);
        finalized_ = true;
    }
    std::memcpy(digest, digest_, kDigestSize);
}

bool MD5::Compute(const void* data, size_t count)
{
    Init();
    Update(data, count);
    return true;
}

bool MD5::ComputeFile(const String& path)
{
    Init();
    std::FILE* file = File::Open(path, File::kRead | File::kBinary);
    if (file == nullptr) {
        HV_LOG_ERROR << "Failed to open file " << path << " for md5 checksum reading.";
        return false;
    }
    std::vector<uint8_t> block(32768);
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), file);
        Update(block.data(), got);
        if (got < block.size())
            break;
    }
    // A digest of part of the file must not pass for the file's digest.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        HV_LOG_ERROR << "Failed to read file " << path << " for md5 checksum.";
        return false;
    }
    return true;
}

void MD5::GetHexDigest(char* out)
{
    uint8_t digest[kDigestSize];
    Final(digest);
    const std::string hex = ToHex(digest, kDigestSize);
    std::memcpy(out, hex.c_str(), kHexDigestSize);
}

} // namespace hv::common
