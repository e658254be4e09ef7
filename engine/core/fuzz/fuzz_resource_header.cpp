// Resource files are outside input: the header reader must refuse every
// inconsistent header without reading or allocating past the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ResourceHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    for (int defer = 0; defer < 2; ++defer) {
        MemoryStream stream(data, uint32_t(size));
        StreamReader reader(&stream, defer == 1);
        ResourceHeader header(defer == 1);
        const uint32_t read = header.Read(reader);
        if (defer == 1 && header.IsValid()) header.ReadEntryTable(reader);
        if (!header.IsValid()) {
            if (read != 0 || header.GetEntryCount() != 0) std::abort();
            continue;
        }
        // A valid header lies inside the data and leaves the reader at the payload.
        if (uint64_t(ResourceHeader::kSize) + header.GetPayloadSize() + header.GetTableSize() > size) std::abort();
        if (stream.GetPosition() != ResourceHeader::kSize) std::abort();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < header.GetEntryCount(); ++i) sum += header.GetEntries()[i].key;
        if (header.GetEntryCount() != header.GetTableSize() / ResourceHeader::kEntrySize) std::abort();
        (void)sum;
    }
    return 0;
}
