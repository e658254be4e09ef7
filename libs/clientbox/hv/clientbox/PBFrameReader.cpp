/*
 * Splits a byte stream into length-prefixed frames and parses one protobuf message from each. Poll
 * decodes a header once and keeps its length in m_pendingLength, where 0 means that no header is
 * pending. Bodies shorter than kGatheredBodyLength stay in m_stream until Parse; longer ones move
 * into m_body, through Poll or through GetBodyRoom and FinishBodyRead. Parse needs a ready frame
 * and clears the pending state, so the next Poll starts on a new header.
 */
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
            // This scope ends before m_stream is used again, because the coded stream gives back
            // the body bytes it read ahead only when destroyed.
            ZeroCopyMemoryStreamReader reader(m_stream);
            google::protobuf::io::CodedInputStream coded(&reader);
            // Read as little-endian and swapped: the wire order is big-endian.
            if (!coded.ReadLittleEndian32(&length)) {
                m_invalid = true;
                return kInvalid;
            }
        }
        // Header bytes 00 00 01 00 are read as 0x00010000 and swap to 0x100, a body of 256 bytes.
        length = hv::common::ByteSwap32(length);
        if (length == 0 || length > m_maxFrameLength) {
            HV_LOG_INFO << "Pipe frame of " << length << " bytes refused";
            m_invalid = true;
            return kInvalid;
        }
        m_pendingLength = length;
        if (length >= kGatheredBodyLength) {
            if (m_bodyCapacity < length) {
                m_body.reset(new uint8_t[length]);
                m_bodyCapacity = length;
            }
            m_gathering = true;
            m_bodyFilled = 0;
        }
    }
    // Asks for no more than the body still lacks, so the next frame's bytes stay in the stream.
    if (m_gathering)
        m_bodyFilled += m_stream.Read(m_body.get() + m_bodyFilled, m_pendingLength - m_bodyFilled);
    return IsFrameReady() ? kFrameReady : kNeedMore;
}

bool PBFrameReader::IsFrameReady()
{
    if (m_pendingLength == 0)
        return false;
    return m_gathering ? m_bodyFilled == m_pendingLength : m_stream.GetSize() >= m_pendingLength;
}

uint32_t PBFrameReader::GetBodyRoom(uint8_t** room)
{
    // Bytes still in the stream precede whatever the transport delivers next; filling the block
    // past them would put the body out of order.
    if (!m_gathering || m_stream.GetSize() != 0)
        return 0;
    *room = m_body.get() + m_bodyFilled;
    return m_pendingLength - m_bodyFilled;
}

void PBFrameReader::FinishBodyRead(uint32_t count)
{
    HV_ASSERT(m_gathering && count <= m_pendingLength - m_bodyFilled);
    m_bodyFilled += count;
}

namespace {

// The frame's body, length bytes from where the coded stream stands, parsed
// into the message under the frame's bounds.
bool ParseBody(google::protobuf::io::CodedInputStream& coded, uint32_t length, google::protobuf::MessageLite& message)
{
    coded.SetTotalBytesLimit(static_cast<int>(PBFrameReader::kMaxFrameLength));
    coded.SetRecursionLimit(PBFrameReader::kMaxDepth);
    const auto limit = coded.PushLimit(static_cast<int>(length));
    // The partial merge tolerates missing required fields, so IsInitialized checks them; the two
    // tests between refuse a parse that stopped before the frame's end.
    const bool parsed = message.MergePartialFromCodedStream(&coded) && coded.ConsumedEntireMessage() &&
                        coded.BytesUntilLimit() == 0 && message.IsInitialized();
    coded.PopLimit(limit);
    return parsed;
}

} // namespace

bool PBFrameReader::Parse(google::protobuf::MessageLite& message)
{
    message.Clear();
    HV_ASSERT(IsFrameReady());
    const uint32_t length = m_pendingLength;
    // Cleared before parsing, so a refused body is used up as well.
    m_pendingLength = 0;
    bool parsed = false;
    if (m_gathering) {
        // The block holds the frame and nothing after it.
        m_gathering = false;
        google::protobuf::io::CodedInputStream coded(m_body.get(), static_cast<int>(length));
        parsed = ParseBody(coded, length, message);
    } else {
        // If the parser takes 40 bytes of a 100-byte body, the remaining 60 are skipped below.
        int64_t consumed = 0;
        {
            ZeroCopyMemoryStreamReader reader(m_stream);
            {
                google::protobuf::io::CodedInputStream coded(&reader);
                parsed = ParseBody(coded, length, message);
            }
            // The coded stream has given back what it read ahead.
            consumed = reader.ByteCount();
        }
        // Whatever the parser left of the frame goes too: the next frame
        // starts right after this one.
        if (consumed < length)
            m_stream.Skip(static_cast<uint32_t>(length - consumed));
    }
    if (!parsed) {
        HV_LOG_INFO << "Pipe message of " << length << " bytes refused: it does not parse";
        // Drops fields merged before the failure.
        message.Clear();
    }
    return parsed;
}

} // namespace hv::clientbox
