#include "hv/clientbox/ZeroCopyStreams.h"

namespace hv::clientbox {

bool ZeroCopyMemoryStreamReader::Next(const void** data, int* size)
{
    if (m_stream.GetSize() == 0)
        return false;
    const uint8_t* unread = nullptr;
    const uint32_t count = m_stream.GetReadPointer(&unread);
    if (count == 0)
        return false;
    // After GetReadPointer, which steps past emptied buffers: the mark is
    // where the bytes handed out begin.
    m_stream.Mark();
    m_stream.ConsumeReadPointer(count);
    m_lastSize = static_cast<int32_t>(count);
    m_byteCount += count;
    *data = unread;
    *size = static_cast<int>(count);
    return true;
}

void ZeroCopyMemoryStreamReader::BackUp(int count)
{
    HV_ASSERT(count >= 0 && count <= m_lastSize);
    m_stream.ResetToMark();
    m_stream.Skip(static_cast<uint32_t>(m_lastSize - count));
    m_byteCount -= count;
    m_lastSize = 0;
}

bool ZeroCopyMemoryStreamReader::Skip(int count)
{
    if (count < 0)
        return false;
    const uint32_t skipped = m_stream.Skip(static_cast<uint32_t>(count));
    m_byteCount += skipped;
    m_lastSize = 0;
    return skipped == static_cast<uint32_t>(count);
}

ZeroCopyWriteBufferWriter::ZeroCopyWriteBufferWriter() : m_head(Buffer::Create()), m_current(m_head) {}

bool ZeroCopyWriteBufferWriter::Next(void** data, int* size)
{
    uint8_t* room = nullptr;
    uint32_t free = m_current->GetFreeRoom(&room);
    if (free == 0) {
        BufferPtr next = Buffer::Create();
        m_current->SetNext(next);
        m_current = next;
        free = m_current->GetFreeRoom(&room);
    }
    m_current->Write(nullptr, free);
    m_byteCount += free;
    *data = room;
    *size = static_cast<int>(free);
    return true;
}

void ZeroCopyWriteBufferWriter::BackUp(int count)
{
    HV_ASSERT(count >= 0);
    m_current->Unwrite(static_cast<uint32_t>(count));
    m_byteCount -= count;
}

} // namespace hv::clientbox
