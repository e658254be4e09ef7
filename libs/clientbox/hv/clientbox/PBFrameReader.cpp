#include "hv/clientbox/PBFrameReader.h"

#include <google/protobuf/io/coded_stream.h>

#include "hv/clientbox/ZeroCopyStreams.h"
#include "hv/common/ByteOrder.h"
#include "hv/common/Logger.h"

namespace hv::clientbox {

PBFrameReader::Status PBFrameReader::Poll()
{
    if (m_invalid)
        return kInvalid;
    if (m_pendingLength == 0) {
        if (m_stream.GetSize() < 4)
            return kNeedMore;
        uint32_t length = 0;
        {
            ZeroCopyMemoryStreamReader reader(m_stream);
            google::protobuf::io::CodedInputStream coded(&reader);
            // Read as little-endian and swapped: the wire order is big-endian.
            if (!coded.ReadLittleEndian32(&length)) {
                m_invalid = true;
                return kInvalid;
            }
        }
        length = hv::common::ByteSwap32(length);
        if (length == 0 || length > m_maxFrameLength) {
            HV_LOG_INFO << "Pipe frame of " << length << " bytes refused";
            m_invalid = true;
            return kInvalid;
        }
        m_pendingLength = length;
    }
    return m_stream.GetSize() >= m_pendingLength ? kFrameReady : kNeedMore;
}

bool PBFrameReader::Parse(google::protobuf::MessageLite& message)
{
    message.Clear();
    HV_ASSERT(m_pendingLength != 0 && m_stream.GetSize() >= m_pendingLength);
    const uint32_t length = m_pendingLength;
    m_pendingLength = 0;
    int64_t consumed = 0;
    bool parsed = false;
    {
        ZeroCopyMemoryStreamReader reader(m_stream);
        {
            google::protobuf::io::CodedInputStream coded(&reader);
            coded.SetTotalBytesLimit(static_cast<int>(kMaxFrameLength));
            coded.SetRecursionLimit(kMaxDepth);
            const auto limit = coded.PushLimit(static_cast<int>(length));
            parsed = message.MergePartialFromCodedStream(&coded) && coded.ConsumedEntireMessage() &&
                     coded.BytesUntilLimit() == 0 && message.IsInitialized();
            coded.PopLimit(limit);
        }
        // The coded stream has given back what it read ahead.
        consumed = reader.ByteCount();
    }
    // Whatever the parser left of the frame goes too: the next frame
    // starts right after this one.
    if (consumed < length)
        m_stream.Skip(static_cast<uint32_t>(length - consumed));
    if (!parsed) {
        HV_LOG_INFO << "Pipe message of " << length << " bytes refused: it does not parse";
        message.Clear();
    }
    return parsed;
}

} // namespace hv::clientbox
