#include "hv/clientbox/MessageReader.h"

#include <string>
#include <vector>

#include "hv/common/ByteOrder.h"

namespace hv::clientbox {

using hv::common::ByteSwap16;
using hv::common::ByteSwap32;
using hv::common::ByteSwap64;

MessageReader::~MessageReader()
{
    if (m_ownsStream)
        delete m_stream;
}

void MessageReader::Attach(IStream* stream)
{
    m_stream = stream;
    m_length = 0;
    m_ownsStream = false;
    m_remaining = 0;
}

bool MessageReader::HasCompleteMessage()
{
    HV_ASSERT(m_stream != nullptr);
    const uint32_t available = m_stream->GetSize();
    if (available < kHeaderSize)
        return false;
    uint8_t length[2];
    m_stream->Peek(length, 2);
    const uint32_t payload = (static_cast<uint32_t>(length[0]) << 8) | length[1];
    return available - 3 >= payload + 2;
}

void MessageReader::ReadHeader()
{
    uint8_t header[3];
    HV_ASSERT(m_stream->Read(header, 3) == 3);
    m_length = ((static_cast<uint32_t>(header[0]) << 8) | header[1]) + 2;
    m_isSystem = (header[2] & 2) != 0;
    m_remaining = m_length;
    m_type = 0;
}

uint16_t MessageReader::ReadType()
{
    uint16_t wire = 0;
    HV_ASSERT(ReadBytes(&wire, 2));
    m_type = ByteSwap16(wire);
    return m_type;
}

bool MessageReader::ReadBytes(void* destination, uint32_t length)
{
    if (length > m_remaining || m_stream->GetSize() < length)
        return false;
    HV_ASSERT(m_stream->Read(destination, length) == length);
    m_remaining -= length;
    return true;
}

bool MessageReader::ReadBool(bool& value)
{
    uint8_t byte = 0;
    if (!ReadBytes(&byte, 1))
        return false;
    value = byte == 1;
    return true;
}

bool MessageReader::ReadUInt8(uint8_t& value) { return ReadBytes(&value, 1); }
bool MessageReader::ReadInt8(int8_t& value) { return ReadBytes(&value, 1); }

bool MessageReader::ReadUInt16(uint16_t& value)
{
    if (!ReadBytes(&value, 2))
        return false;
    value = ByteSwap16(value);
    return true;
}

bool MessageReader::ReadInt16(int16_t& value)
{
    uint16_t raw = 0;
    if (!ReadUInt16(raw))
        return false;
    value = static_cast<int16_t>(raw);
    return true;
}

bool MessageReader::ReadUInt32(uint32_t& value)
{
    if (!ReadBytes(&value, 4))
        return false;
    value = ByteSwap32(value);
    return true;
}

bool MessageReader::ReadInt32(int32_t& value)
{
    uint32_t raw = 0;
    if (!ReadUInt32(raw))
        return false;
    value = static_cast<int32_t>(raw);
    return true;
}

bool MessageReader::ReadUInt64(uint64_t& value)
{
    if (!ReadBytes(&value, 8))
        return false;
    value = ByteSwap64(value);
    return true;
}

bool MessageReader::ReadInt64(int64_t& value)
{
    uint64_t raw = 0;
    if (!ReadUInt64(raw))
        return false;
    value = static_cast<int64_t>(raw);
    return true;
}

bool MessageReader::PeekCount(uint32_t unitSize, uint16_t& count)
{
    if (m_remaining < 2 || m_stream->GetSize() < 2)
        return false;
    uint8_t wire[2];
    m_stream->Peek(wire, 2);
    count = static_cast<uint16_t>((wire[0] << 8) | wire[1]);
    const uint32_t total = 2 + static_cast<uint32_t>(count) * unitSize;
    return total <= m_remaining && m_stream->GetSize() >= total;
}

bool MessageReader::ReadString(hv::common::String& value)
{
    uint16_t count = 0;
    if (!PeekCount(1, count))
        return false;
    std::string bytes(count, '\0');
    uint16_t wire = 0;
    ReadBytes(&wire, 2);
    ReadBytes(bytes.data(), count);
    value.FromUtf8(bytes.data(), static_cast<int>(count));
    return true;
}

bool MessageReader::ReadWideString(hv::common::String& value)
{
    uint16_t count = 0;
    if (!PeekCount(2, count))
        return false;
    // Little-endian units, the host order.
    std::u16string units(count, u'\0');
    uint16_t wire = 0;
    ReadBytes(&wire, 2);
    ReadBytes(units.data(), static_cast<uint32_t>(count) * 2);
    value.FromUtf16(units.data(), static_cast<int>(count));
    return true;
}

void MessageReader::SkipPayload()
{
    while (m_remaining != 0) {
        const uint32_t piece = m_remaining < 1024 ? m_remaining : 1024;
        const uint32_t skipped = m_stream->Skip(piece);
        m_remaining -= skipped;
        if (skipped < piece)
            break;
    }
}

} // namespace hv::clientbox
