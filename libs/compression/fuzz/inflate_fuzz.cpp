// Any bytes as a zlib file, inflated into /dev/null with a small limit.

#include "hv/compression/Inflate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // POSIX allows fmemopen to fail for a size of zero.
    if (size == 0)
        return 0;
    // Dropping const is harmless here because the stream is opened for reading.
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    std::FILE* output = std::fopen("/dev/null", "wb");
    if (input != nullptr && output != nullptr) {
        // The limit is 16 MiB, which bounds the work a small, highly compressed input can cause.
        hv::compression::InflateStream(input, output, hv::common::String("fuzz input"),
                                       hv::common::String("/dev/null"), 1 << 24);
    }
    if (input != nullptr)
        std::fclose(input);
    if (output != nullptr)
        std::fclose(output);
    return 0;
}
