#pragma once

// Inflates zlib-format files (RFC 1950; not gzip, not raw deflate) in fixed
// 16 KiB chunks, so memory use does not depend on the file size.

#include "hv/common/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hv::common {
class MD5;
}

namespace hv::compression {

// Output beyond this many bytes fails the inflation, so that a small
// hostile download cannot fill the disk. Callers that know the expected
// size pass it instead.
inline constexpr uint64_t kDefaultMaxOutputBytes = uint64_t(4) << 30;

// Opens both files (the output is created or emptied), inflates, closes
// both. True when the whole stream was inflated and written. On failure the
// output keeps what was written before it.
bool InflateFile(const hv::common::String& inputPath, const hv::common::String& outputPath,
                 uint64_t maxOutputBytes = kDefaultMaxOutputBytes);

// Inflates from one open file into another and leaves both open; the names
// are only for messages. Bytes after the end of the stream are ignored.
bool InflateStream(std::FILE* input, std::FILE* output, const hv::common::String& inputName,
                   const hv::common::String& outputName,
                   uint64_t maxOutputBytes = kDefaultMaxOutputBytes);

// Inflates a whole zlib stream held in memory into the file at outputPath
// (created or emptied), in large writes. Each inflated piece also goes to
// digest when one is given, so that checking the file needs no second
// read; written receives the inflated size. The file's data are on their
// way to the disk when it returns, not yet synced. On failure the output
// keeps what was written before it. Bytes after the end of the stream are
// ignored.
bool InflateToFile(const void* data, size_t size, const hv::common::String& outputPath, uint64_t maxOutputBytes,
                   hv::common::MD5* digest, uint64_t& written);

// The same as InflateFile, under the name the savegame code uses.
inline bool DecompressFile(const hv::common::String& sourcePath,
                           const hv::common::String& destinationPath)
{
    return InflateFile(sourcePath, destinationPath);
}

} // namespace hv::compression
