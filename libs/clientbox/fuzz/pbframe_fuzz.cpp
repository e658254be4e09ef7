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
            continue;
        }
        const uint32_t pending = reader.GetPendingLength();
        const uint32_t before = stream.GetSize();
        hv::clientbox::test::Request request;
        if (reader.Parse(request))
            HV_ASSERT(request.IsInitialized());
        HV_ASSERT(before - stream.GetSize() == pending);
        HV_ASSERT(reader.GetPendingLength() == 0);
    }
    return 0;
}
