#pragma once

#include <cstdint>

#include "hv/clientbox/MemoryStream.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// Reads service messages from a receive stream: the header and type of one
// message, then its fields. A field read never runs past the end of the
// current message, whatever count the peer put in front of it; a read that
// fails consumes nothing.
class MessageReader {
public:
    static constexpr uint32_t kHeaderSize = 5;

    MessageReader() = default;
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    void Attach(IStream* stream);

    bool HasCompleteMessage();
    // Needs a complete message.
    void ReadHeader();
    uint16_t ReadType();

    bool ReadBool(bool& value);
    bool ReadUInt8(uint8_t& value);
    bool ReadInt8(int8_t& value);
    bool ReadUInt16(uint16_t& value);
    bool ReadInt16(int16_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadUInt64(uint64_t& value);
    bool ReadInt64(int64_t& value);
    // Bytes that are not valid UTF-8 (units with an unpaired surrogate)
    // read as the empty String.
    bool ReadString(hv::common::String& value);
    bool ReadWideString(hv::common::String& value);

    // Consumes what is left of the current message's payload.
    void SkipPayload();

    uint16_t GetType() const { return m_type; }
    uint32_t GetLength() const { return m_length; }
    bool IsSystemMessage() const { return m_isSystem; }
    // Bytes of the current message not consumed yet.
    uint32_t GetRemaining() const { return m_remaining; }

private:
    bool ReadBytes(void* destination, uint32_t length);
    template <typename T>
    bool ReadBigEndian(T& value);
    // Count n of a string field and whether count and n * unitSize bytes
    // are there; consumes nothing.
    bool PeekCount(uint32_t unitSize, uint16_t& count);

    IStream* m_stream = nullptr;
    uint32_t m_length = 0;
    bool m_ownsStream = false;
    uint16_t m_type = 0;
    bool m_isSystem = false;
    uint32_t m_remaining = 0;
};

} // namespace hv::clientbox
