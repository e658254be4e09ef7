/*
 * Inflates zlib streams from open files, from paths or from memory, with one shared loop that
 * knows nothing about where bytes come from or go to. The callers pass it two callbacks: one
 * supplies input pieces, the other consumes each inflated piece before the output buffer is
 * reused. The loop enforces the output limit and logs zlib's errors, while read and write failures
 * are logged by the callers. Output is written as it is produced, so a failure can leave a partial
 * file behind.
 */
#include "hv/compression/Inflate.h"

#include "hv/common/Assert.h"
#include "hv/common/win/File.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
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
    // A copy would call inflateEnd a second time on the same stream.
    InflateGuard(const InflateGuard&) = delete;
    InflateGuard& operator=(const InflateGuard&) = delete;

private:
    z_stream& stream_;
};

constexpr size_t kMemoryChunkSize = 256u << 10;
// With 256 KiB pieces, a step is reached after 16 full ones.
constexpr uint64_t kWritebackStep = 4u << 20;

// The one inflate loop: fill() hands the next input piece (empty at the
// end of the input), emit() takes each inflated piece. False ends it.
template <typename Fill, typename Emit>
bool InflateLoop(const String& inputName, uint64_t maxOutputBytes, unsigned char* out, size_t outSize, Fill fill,
                 Emit emit)
{
    z_stream stream = {};  // null allocators: zlib's own
    if (inflateInit(&stream) != Z_OK) {
        HV_LOG_ERROR << "Unable to initialise Zlib stream.";
        return false;
    }
    // Created after inflateInit has succeeded, so that inflateEnd runs on an initialised stream,
    // and before the first return that could leak it.
    const InflateGuard guard(stream);

    uint64_t written = 0;
    int result = Z_OK;
    do {
        const unsigned char* in = nullptr;
        size_t got = 0;
        if (!fill(in, got))
            return false;
        // result is not Z_STREAM_END here, which the check after the loop reports as an unexpected
        // end. An input with no bytes at all takes this way too.
        if (got == 0)
            break;
        stream.next_in = const_cast<unsigned char*>(in);
        stream.avail_in = static_cast<uInt>(got);

        do {
            stream.next_out = out;
            stream.avail_out = static_cast<uInt>(outSize);
            // Z_BUF_ERROR is no failure and falls to the default case. It occurs when the output
            // buffer was filled exactly as the input ran out: the extra pass produces nothing, and
            // the outer loop fetches more input.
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
            const size_t produced = outSize - stream.avail_out;
            // Tested before emit, so the piece that exceeds the limit is not written. Since
            // written stays at or below the limit, the subtraction cannot wrap, whereas written +
            // produced could. With a limit of 1,000,000 and 16384-byte pieces, 61 pieces make
            // 999,424; 576 bytes remain, and another full piece fails.
            if (produced > maxOutputBytes - written) {
                HV_LOG_ERROR << "Inflated data of file " << inputName << " exceeds "
                             << static_cast<unsigned long long>(maxOutputBytes) << " bytes.";
                return false;
            }
            if (produced != 0 && !emit(out, produced))
                return false;
            written += produced;
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
    } while (result != Z_STREAM_END);

    if (result != Z_STREAM_END) {
        HV_LOG_ERROR << "Unexpected end of file " << inputName << ".";
        return false;
    }
    return true;
}

// write may take fewer bytes than asked, so the rest is offered again. A signal just repeats the
// call, and a result of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool InflateStream(std::FILE* input, std::FILE* output, const String& inputName,
                   const String& outputName, uint64_t maxOutputBytes)
{
    std::vector<unsigned char> in(kChunkSize);
    std::vector<unsigned char> out(kChunkSize);
    bool readFailed = false;
    const bool ok = InflateLoop(
        inputName, maxOutputBytes, out.data(), out.size(),
        [&](const unsigned char*& data, size_t& got) {
            got = std::fread(in.data(), 1, kChunkSize, input);
            data = in.data();
            // A short count at the end of the file is no error; the next read then returns 0 and
            // ends the input. A real read error stops the loop silently, so the flag is kept to
            // log it afterwards.
            readFailed = std::ferror(input) != 0;
            return !readFailed;
        },
        [&](const unsigned char* data, size_t size) {
            // Success may mean no more than that stdio has buffered the bytes. InflateFile
            // therefore also checks its fclose.
            if (std::fwrite(data, 1, size, output) == size && !std::ferror(output))
                return true;
            HV_LOG_ERROR << "Couldn't write to file " << outputName << ".";
            return false;
        });
    if (readFailed)
        HV_LOG_ERROR << "Unexpected end of file " << inputName << ".";
    return ok;
}

bool InflateToFile(const void* data, size_t size, const String& outputPath, uint64_t maxOutputBytes,
                   hv::common::MD5* digest, uint64_t& written)
{
    written = 0;
    const int fd = ::open(File::NativePath(outputPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        HV_LOG_ERROR << "Unable to open file " << outputPath << ".";
        return false;
    }
    // Pieces of this size make a patch file of a few hundred KiB one or
    // two writes, not one a 16 KiB block.
    std::vector<unsigned char> out(kMemoryChunkSize);
    const auto* next = static_cast<const unsigned char*>(data);
    size_t left = size;
    // Offset of the first byte whose writeback has not been requested yet.
    uint64_t started = 0;
    bool ok = InflateLoop(
        outputPath, maxOutputBytes, out.data(), out.size(),
        [&](const unsigned char*& piece, size_t& got) {
            // zlib counts its input in 32 bits.
            got = std::min<size_t>(left, size_t{1} << 30);
            // Once left is 0 the piece is empty, which the loop takes as the end. An input of 2.5
            // GiB arrives as 1, 1 and 0.5 GiB.
            piece = next;
            next += got;
            left -= got;
            return true;
        },
        [&](const unsigned char* piece, size_t count) {
            if (!WriteAll(fd, piece, count)) {
                HV_LOG_ERROR << "Couldn't write to file " << outputPath << ".";
                return false;
            }
            // Comes after the successful write, so the digest and written cover the same bytes.
            if (digest != nullptr)
                digest->Update(piece, count);
            written += count;
            // A large file's data start on their way to the disk while the
            // rest is inflated, so the sync that later commits the file
            // finds little left to write.
            if (written - started >= kWritebackStep) {
                ::sync_file_range(fd, static_cast<off_t>(started), static_cast<off_t>(written - started),
                                  SYNC_FILE_RANGE_WRITE);
                // SYNC_FILE_RANGE_WRITE starts the writeback without waiting for it. The result is
                // ignored because this is a head start, not a guarantee.
                started = written;
            }
            return true;
        });
    if (ok)
        ::sync_file_range(fd, static_cast<off_t>(started), 0, SYNC_FILE_RANGE_WRITE);
    // close stands first in the condition so that the descriptor is released after a failure as
    // well. Its error is logged if nothing went wrong earlier, which avoids a second message for
    // one failure.
    if (::close(fd) != 0 && ok) {
        HV_LOG_ERROR << "Couldn't write to file " << outputPath << ".";
        ok = false;
    }
    return ok;
}

bool InflateFile(const String& inputPath, const String& outputPath, uint64_t maxOutputBytes)
{
    std::FILE* input = File::Open(inputPath, File::kRead | File::kBinary);
    if (input == nullptr) {
        HV_LOG_ERROR << "Unable to open file " << inputPath << ".";
        return false;
    }
    // Opened after the input, so a missing input neither creates nor empties the output.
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
