// Any bytes as a service-message receive stream: every message is read
// field by field (the field kinds chosen by its type code) and each
// message must cost exactly its own bytes, whatever its fields claim.

#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageReader.h"
#include "hv/common/Assert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace hv::clientbox;
    MemoryStream stream;
    stream.Write(data, static_cast<uint32_t>(size));
    MessageReader reader;
    for (;;) {
        reader.Attach(&stream);
        if (!reader.HasCompleteMessage())
            break;
        const uint32_t before = stream.GetSize();
        reader.ReadHeader();
        const uint16_t type = reader.ReadType();
        const uint32_t length = reader.GetLength();
        uint16_t schedule = type;
        bool ok = !reader.IsSystemMessage();
        for (int field = 0; ok && field < 16; ++field, schedule = static_cast<uint16_t>((schedule >> 3) | (schedule << 13))) {
            hv::common::String text;
            uint64_t value64 = 0;
            uint32_t value32 = 0;
            uint16_t value16 = 0;
            uint8_t value8 = 0;
            bool flag = false;
            switch (schedule & 7) {
            case 0: ok = reader.ReadBool(flag); break;
            case 1: ok = reader.ReadUInt8(value8); break;
            case 2: ok = reader.ReadUInt16(value16); break;
            case 3: ok = reader.ReadUInt32(value32); break;
            case 4: ok = reader.ReadUInt64(value64); break;
            case 5: ok = reader.ReadString(text); break;
            case 6: ok = reader.ReadWideString(text); break;
            default: {
                // Text read from a message within the limit writes back.
                ok = reader.ReadString(text);
                if (ok && length <= MemoryStream::kMaxMessageLength) {
                    MemoryStream writer;
                    writer.BeginMessage(type);
                    HV_ASSERT(writer.WriteString(text));
                    writer.GetBuffer();
                }
            }
            }
        }
        reader.SkipPayload();
        HV_ASSERT(reader.GetRemaining() == 0);
        HV_ASSERT(before - stream.GetSize() == 3 + length);
    }
    return 0;
}
