#include "hv/clientbox/Buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hv::clientbox {

Buffer::Buffer() { std::memset(m_data, 0xAA, sizeof(m_data)); }

Buffer::~Buffer()
{
    std::memset(m_data, 0xBB, sizeof(m_data));
    // Unlink the rest of the chain one buffer at a time: a long chain
    // released recursively would run out of stack.
    BufferPtr next = std::move(m_next);
    while (next && next.GetCounter()->GetCount() == 1) {
        BufferPtr after = std::move(next->m_next);
        next = std::move(after);
    }
}

uint32_t Buffer::Remaining() const
{
    return m_mode == kReadMode ? m_size - m_readPos : kCapacity - m_size;
}

uint32_t Buffer::Write(const void* source, uint32_t length)
{
    HV_ASSERT(m_mode == kWriteMode);
    const uint32_t count = std::min(length, kCapacity - m_size);
    if (source != nullptr && count != 0)
        std::memcpy(m_data + m_size, source, count);
    m_size += count;
    return count;
}

uint32_t Buffer::GetFreeRoom(uint8_t** room)
{
    HV_ASSERT(m_mode == kWriteMode);
    *room = m_data + m_size;
    return kCapacity - m_size;
}

void Buffer::FinishRead(uint32_t count)
{
    HV_ASSERT(m_mode == kWriteMode);
    HV_ASSERT(count <= kCapacity - m_size);
    m_size += count;
    std::memset(m_data + m_size, 0xAA, kCapacity - m_size);
}

void Buffer::Unwrite(uint32_t count)
{
    HV_ASSERT(m_mode == kWriteMode);
    HV_ASSERT(count <= m_size);
    m_size -= count;
}

void Buffer::BeginPatch()
{
    HV_ASSERT(m_mode == kWriteMode);
    m_patchPos = m_size;
}

uint32_t Buffer::Patch(const void* source, uint32_t length)
{
    HV_ASSERT(m_mode == kWriteMode);
    const uint32_t count = std::min(length, m_size - m_patchPos);
    if (count != 0)
        std::memcpy(m_data + m_patchPos, source, count);
    m_patchPos += count;
    return count;
}

uint32_t Buffer::Read(void* destination, uint32_t length, bool peek)
{
    HV_ASSERT(m_mode == kReadMode);
    const uint32_t count = std::min(length, m_size - m_readPos);
    if (destination != nullptr && count != 0)
        std::memcpy(destination, m_data + m_readPos, count);
    if (!peek)
        m_readPos += count;
    return count;
}

uint32_t Buffer::GetUnread(const uint8_t** unread) const
{
    HV_ASSERT(m_mode == kReadMode);
    *unread = m_data + m_readPos;
    return m_size - m_readPos;
}

void Buffer::Mark()
{
    HV_ASSERT(m_mode == kReadMode);
    m_mark = m_readPos;
}

void Buffer::ResetToMark()
{
    HV_ASSERT(m_mode == kReadMode);
    m_readPos = m_mark;
}

void Buffer::SetReadMode()
{
    for (Buffer* buffer = this; buffer != nullptr; buffer = buffer->m_next.Get())
        buffer->m_mode = kReadMode;
}

void Buffer::SetNext(const BufferPtr& next)
{
    HV_ASSERT(!next || next->m_mode == m_mode);
    m_next = next;
}

Buffer* Buffer::GetLast()
{
    Buffer* buffer = this;
    while (buffer->m_next)
        buffer = buffer->m_next.Get();
    return buffer;
}

ChainBuilder::ChainBuilder(const BufferPtr& head) : m_head(head), m_tail(head ? head->GetLast() : nullptr) {}

void ChainBuilder::AppendFilled(const BufferPtr& buffer, uint32_t count)
{
    buffer->FinishRead(count);
    buffer->SetReadMode();
    AppendChain(buffer);
}

void ChainBuilder::AppendBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        BufferPtr buffer = Buffer::Create();
        const uint32_t piece = buffer->Write(bytes, static_cast<uint32_t>(std::min<size_t>(size, Buffer::kCapacity)));
        buffer->SetReadMode();
        AppendChain(buffer);
        bytes += piece;
        size -= piece;
    }
}

void ChainBuilder::AppendChain(const BufferPtr& chain)
{
    if (!chain)
        return;
    HV_ASSERT(chain->GetMode() == Buffer::kReadMode);
    if (m_tail != nullptr)
        m_tail->SetNext(chain);
    else
        m_head = chain;
    m_tail = chain->GetLast();
}

BufferPtr ChainBuilder::Take()
{
    m_tail = nullptr;
    return std::move(m_head);
}

} // namespace hv::clientbox
