#include "hv/compression/Inflate.h"

#include "hv/common/Assert.h"
#include "hv/common/win/File.h"
#include "hv/common/Logger.h"

#include <zlib.h>

#include <vector>

namespace hv::compression {

using hv::common::File;
using hv::common::String;

namespace {

constexpr size_t kChunkSize = 16384;

// Ends the inflate stream on every way out.
class InflateGuard {
public:
    explicit InflateGuard(z_stream& stream)
        : stream_(stream)
    {
    }
    ~InflateGuard() { inflateEnd(&stream_); }
    InflateGuard(const InflateGuard&) = delete;
    InflateGuard& operator=(const InflateGuard&) = delete;

private:
    z_stream& stream_;
};

} // namespace

bool InflateStream(std::FILE* input, std::FILE* output, const String& inputName,
                   const String& outputName, uint64_t maxOutputBytes)
{
    z_stream stream = {};  // null allocators: zlib's own
    if (inflateInit(&stream) != Z_OK) {
        HV_LOG_ERROR << "Unable to initialise Zlib stream.";
        return false;
    }
    const InflateGuard guard(stream);

    std::vector<unsigned char> in(kChunkSize);
    std::vector<unsigned char> out(kChunkSize);
    uint64_t written = 0;
    int result = Z_OK;
    do {
        const size_t got = std::fread(in.data(), 1, kChunkSize, input);
        if (std::ferror(input)) {
            HV_LOG_ERROR << "Unexpected end of file " << inputName << ".";
            return false;
        }
        if (got == 0)
            break;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(got);

        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(kChunkSize);
            result = inflate(&stream, Z_NO_FLUSH);
            HV_ASSERT(result != Z_STREAM_ERROR);
            switch (result) {
            case Z_MEM_ERROR:
                HV_LOG_ERROR << "Zlib memory error for file " << inputName << ".";
                return false;
            case Z_DATA_ERROR:
                HV_LOG_ERROR << "Zlib data error for file " << inputName << ".";
                return false;
            case Z_NEED_DICT:
                HV_LOG_ERROR << "Zlib error need dict for file " << inputName << ".";
                return false;
            default:
                break;
            }
            const size_t produced = kChunkSize - stream.avail_out;
            if (produced > maxOutputBytes - written) {
                HV_LOG_ERROR << "Inflated data of file " << inputName << " exceeds "
                             << static_cast<unsigned long long>(maxOutputBytes) << " bytes.";
                return false;
            }
            if (std::fwrite(out.data(), 1, produced, output) != produced || std::ferror(output)) {
                HV_LOG_ERROR << "Couldn't write to file " << outputName << ".";
                return false;
            }
            written += produced;
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
    } while (result != Z_STREAM_END);

    if (result != Z_STREAM_END) {
        HV_LOG_ERROR << "Unexpected end of file " << inputName << ".";
        return false;
    }
    return true;
}

bool InflateFile(const String& inputPath, const String& outputPath, uint64_t maxOutputBytes)
{
    std::FILE* input = File::Open(inputPath, File::kRead | File::kBinary);
    if (input == nullptr) {
        HV_LOG_ERROR << "Unable to open file " << inputPath << ".";
        return false;
    }
    std::FILE* output = File::Open(outputPath, File::kWrite | File::kBinary);
    if (output == nullptr) {
        HV_LOG_ERROR << "Unable to open file " << outputPath << ".";
        std::fclose(input);
        return false;
    }
    bool ok = InflateStream(input, output, inputPath, outputPath, maxOutputBytes);
    std::fclose(input);
    // Buffered bytes that cannot reach the disk are a failed write too.
    if (std::fclose(output) != 0 && ok) {
        HV_LOG_ERROR << "Couldn't write to file " << outputPath << ".";
        ok = false;
    }
    return ok;
}

} // namespace hv::compression
