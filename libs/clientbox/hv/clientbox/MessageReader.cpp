#include "hv/clientbox/MessageReader.h"

#include <string>
#include <vector>


namespace hv::clientbox {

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
    HV_ASSERT(ReadBigEndian(m_type));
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

template <typename T>
bool MessageReader::ReadBigEndian(T& value)
{
    uint8_t bytes[sizeof(T)];
    if (!ReadBytes(bytes, sizeof(T)))
        return false;
    uint64_t result = 0;
    for (const uint8_t byte : bytes)
        result = (result << 8) | byte;
    value = static_cast<T>(result);
    return true;
}

bool MessageReader::ReadUInt8(uint8_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadInt8(int8_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadUInt16(uint16_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadInt16(int16_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadUInt32(uint32_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadInt32(int32_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadUInt64(uint64_t& value) { return ReadBigEndian(value); }
bool MessageReader::ReadInt64(int64_t& value) { return ReadBigEndian(value); }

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
