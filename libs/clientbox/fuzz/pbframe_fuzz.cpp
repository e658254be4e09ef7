// Any bytes as what a pipe peer sends, arriving in two pieces: every frame
// is consumed exactly (parsed or refused) and a header that cannot be
// trusted stops the reading.

#include "hv/clientbox/PBFrameReader.h"
#include "hv/common/Assert.h"
#include "test_messages.pb.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace hv::clientbox;
    if (size == 0)
        return 0;
    const size_t cut = data[0] % size;
    PBFrameReader reader;
    MemoryStream& stream = reader.GetStream();
    stream.Write(data + 1, static_cast<uint32_t>(cut));
    uint64_t written = cut;
    // Headers and bodies of the frames parsed so far.
    uint64_t framed = 0;
    bool secondPiece = false;
    for (;;) {
        const PBFrameReader::Status status = reader.Poll();
        if (status == PBFrameReader::kInvalid)
            break;
        if (status == PBFrameReader::kNeedMore) {
            if (secondPiece)
                break;
            secondPiece = true;
            stream.Write(data + 1 + cut, static_cast<uint32_t>(size - 1 - cut));
            written += size - 1 - cut;
            continue;
        }
        framed += 4 + uint64_t{reader.GetPendingLength()};
        hv::clientbox::test::Request request;
        if (reader.Parse(request))
            HV_ASSERT(request.IsInitialized());
        // The stream stands right after the frame, however its body was held.
        HV_ASSERT(written - stream.GetSize() == framed);
        HV_ASSERT(reader.GetPendingLength() == 0);
    }
    return 0;
}
