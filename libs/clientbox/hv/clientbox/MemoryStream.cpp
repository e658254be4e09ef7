#include "hv/clientbox/MemoryStream.h"

#include <cstring>

#include "hv/common/ByteOrder.h"
#include "hv/common/Logger.h"

namespace hv::clientbox {

using hv::common::ScopedLock;

uint32_t IStream::GetSize() { hv::common::AssertionFailed(__FILE__, __LINE__, "IStream::GetSize"); }
uint32_t IStream::Read(void*, uint32_t) { hv::common::AssertionFailed(__FILE__, __LINE__, "IStream::Read"); }
uint32_t IStream::Skip(uint32_t) { hv::common::AssertionFailed(__FILE__, __LINE__, "IStream::Skip"); }
uint32_t IStream::Peek(void*, uint32_t) { hv::common::AssertionFailed(__FILE__, __LINE__, "IStream::Peek"); }
uint32_t IStream::Write(const void*, uint32_t) { hv::common::AssertionFailed(__FILE__, __LINE__, "IStream::Write"); }

MemoryStream::MemoryStream() { Reset(); }

MemoryStream::~MemoryStream() = default;

void MemoryStream::Reset()
{
    ScopedLock lock(m_lock);
    m_readHead = Buffer::Create();
    m_readHead->SetReadMode();
    m_readTail = m_readHead;
    m_mark = nullptr;
    m_heldHead = nullptr;
    m_heldTail = nullptr;
    m_size.store(0, std::memory_order_relaxed);
    m_readSinceMark = 0;
}

uint32_t MemoryStream::GetSize() { return m_size.load(std::memory_order_relaxed); }

uint32_t MemoryStream::ReadLocked(void* destination, uint32_t length, bool peek)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    Buffer* buffer = m_readHead.Get();
    while (done < length && buffer != nullptr) {
        const uint32_t count = buffer->Read(out != nullptr ? out + done : nullptr, length - done, peek);
        done += count;
        if (done < length) {
            Buffer* next = buffer->GetNext().Get();
            if (next == nullptr)
                break;
            // Assigning may free the buffer left behind.
            if (!peek)
                m_readHead = buffer->GetNext();
            buffer = next;
        }
    }
    if (!peek) {
        m_size.store(m_size.load(std::memory_order_relaxed) - done, std::memory_order_relaxed);
        m_readSinceMark += done;
    }
    return done;
}

uint32_t MemoryStream::Read(void* destination, uint32_t length)
{
    ScopedLock lock(m_lock);
    return ReadLocked(destination, length, false);
}

uint32_t MemoryStream::Skip(uint32_t length)
{
    ScopedLock lock(m_lock);
    return ReadLocked(nullptr, length, false);
}

uint32_t MemoryStream::Peek(void* destination, uint32_t length)
{
    ScopedLock lock(m_lock);
    return ReadLocked(destination, length, true);
}

uint32_t MemoryStream::Write(const void* source, uint32_t length)
{
    if (length == 0)
        return 0;
    ScopedLock lock(m_lock);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const bool held = static_cast<bool>(m_heldHead);
    // New bytes never go into the free room of a readable buffer.
    BufferPtr head = held ? m_heldHead : Buffer::Create();
    BufferPtr current = held ? m_heldTail : head;
    uint32_t left = length;
    for (;;) {
        const uint32_t count = current->Write(in, left);
        left -= count;
        if (in != nullptr)
            in += count;
        if (left == 0)
            break;
        BufferPtr next = Buffer::Create();
        current->SetNext(next);
        current = next;
    }
    if (held) {
        m_heldTail = current;
    } else {
        head->SetReadMode();
        Append(head);
    }
    return length;
}

uint32_t MemoryStream::GetReadPointer(const uint8_t** pointer)
{
    while (m_readHead->Remaining() == 0 && m_readHead->GetNext())
        m_readHead = m_readHead->GetNext();
    return m_readHead->GetUnread(pointer);
}

void MemoryStream::ConsumeReadPointer(uint32_t count)
{
    HV_ASSERT(count <= m_readHead->Remaining());
    m_readHead->Read(nullptr, count);
    m_size.store(m_size.load(std::memory_order_relaxed) - count, std::memory_order_relaxed);
    m_readSinceMark += count;
}

BufferPtr MemoryStream::TakeAll()
{
    ScopedLock lock(m_lock);
    BufferPtr chain = m_readHead;
    Reset();
    while (chain && chain->Remaining() == 0)
        chain = chain->GetNext();
    return chain;
}

void MemoryStream::Append(const BufferPtr& chain)
{
    if (!chain)
        return;
    ScopedLock lock(m_lock);
    HV_ASSERT(m_readTail);
    m_readTail->SetNext(chain);
    uint32_t added = chain->Remaining();
    const BufferPtr* last = &chain;
    while ((*last)->GetNext()) {
        last = &(*last)->GetNext();
        added += (*last)->Remaining();
    }
    m_readTail = *last;
    m_size.store(m_size.load(std::memory_order_relaxed) + added, std::memory_order_relaxed);
}

void MemoryStream::Mark()
{
    m_mark = m_readHead;
    m_readHead->Mark();
    m_readSinceMark = 0;
}

void MemoryStream::ResetToMark()
{
    HV_ASSERT(m_mark);
    // Only the buffers up to the read head have been read since the mark;
    // the ones behind it are untouched, however long the chain.
    const Buffer* head = m_readHead.Get();
    m_readHead = m_mark;
    for (Buffer* buffer = m_readHead.Get(); buffer != nullptr; buffer = buffer->GetNext().Get()) {
        buffer->ResetToMark();
        if (buffer == head)
            break;
    }
    m_size.store(m_size.load(std::memory_order_relaxed) + m_readSinceMark, std::memory_order_relaxed);
    m_readSinceMark = 0;
}

void MemoryStream::ClearMark() { m_mark = nullptr; }

void MemoryStream::BeginHeldBlock()
{
    ScopedLock lock(m_lock);
    ReleaseHeldBlock();
    m_heldHead = Buffer::Create();
    m_heldTail = m_heldHead;
    m_heldHead->BeginPatch();
}

void MemoryStream::PatchHeldBlock(const void* source, uint32_t length)
{
    ScopedLock lock(m_lock);
    HV_ASSERT(m_heldHead);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t left = length;
    for (Buffer* buffer = m_heldHead.Get(); buffer != nullptr && left != 0; buffer = buffer->GetNext().Get()) {
        if (buffer != m_heldHead.Get())
            buffer->BeginPatch();
        const uint32_t count = buffer->Patch(in, left);
        in += count;
        left -= count;
    }
    ReleaseHeldBlock();
}

void MemoryStream::ReleaseHeldBlock()
{
    ScopedLock lock(m_lock);
    if (!m_heldHead)
        return;
    BufferPtr block = std::move(m_heldHead);
    m_heldTail = nullptr;
    block->SetReadMode();
    Append(block);
}

void MemoryStream::DiscardHeldBlock()
{
    ScopedLock lock(m_lock);
    m_heldHead = nullptr;
    m_heldTail = nullptr;
}

bool MemoryStream::LimitedWrite(const void* first, uint32_t firstLength, const void* second, uint32_t secondLength)
{
    const uint64_t total = static_cast<uint64_t>(firstLength) + secondLength;
    if (m_messageRefused)
        return false;
    if (m_messageLength + total > kMaxMessageLength) {
        // The peer could not take the message; refuse it whole rather than
        // send it cut short.
        m_messageRefused = true;
        return false;
    }
    m_messageLength += static_cast<uint32_t>(total);
    HV_ASSERT(Write(first, firstLength) == firstLength);
    if (secondLength != 0)
        HV_ASSERT(Write(second, secondLength) == secondLength);
    return true;
}

void MemoryStream::BeginMessage(uint16_t type)
{
    if (m_messageCount > 0)
        FinishMessage();
    BeginHeldBlock();
    static const uint8_t kPlaceholder[3] = {0, 0, 0};
    Write(kPlaceholder, sizeof(kPlaceholder));
    ++m_messageCount;
    m_messageLength = 0;
    m_messageType = type;
    m_messageRefused = false;
    WriteUInt16(type);
}

bool MemoryStream::WriteBool(bool value) { return WriteUInt8(value ? 1 : 0); }

bool MemoryStream::WriteUInt8(uint8_t value) { return LimitedWrite(&value, 1); }

bool MemoryStream::WriteUInt16(uint16_t value)
{
    const uint16_t wire = hv::common::ByteSwap16(value);
    return LimitedWrite(&wire, 2);
}

bool MemoryStream::WriteUInt32(uint32_t value)
{
    const uint32_t wire = hv::common::ByteSwap32(value);
    return LimitedWrite(&wire, 4);
}

bool MemoryStream::WriteUInt64(uint64_t value)
{
    const uint64_t wire = hv::common::ByteSwap64(value);
    return LimitedWrite(&wire, 8);
}

bool MemoryStream::WriteString(const hv::common::String& text)
{
    const uint32_t bytes = text.Utf8Size() - 1; // without the closing zero
    if (bytes > 0xFFFF) {
        m_messageRefused = true;
        return false;
    }
    const uint16_t count = hv::common::ByteSwap16(static_cast<uint16_t>(bytes));
    return LimitedWrite(&count, 2, text.Utf8Data(), bytes);
}

bool MemoryStream::WriteWideString(const hv::common::String& text)
{
    const std::u16string units = text.ToUtf16();
    if (units.size() > 0xFFFF) {
        m_messageRefused = true;
        return false;
    }
    // Units go out little-endian, which is the host order.
    const uint16_t count = hv::common::ByteSwap16(static_cast<uint16_t>(units.size()));
    return LimitedWrite(&count, 2, units.data(), static_cast<uint32_t>(units.size() * 2));
}

bool MemoryStream::FinishMessage()
{
    if (m_messageLength == 0 && !m_messageRefused)
        return true;
    HV_ASSERT(m_messageCount > 0);
    const bool refused = m_messageRefused;
    if (refused) {
        DiscardHeldBlock();
        HV_LOG_ERROR << "Service message of type " << static_cast<unsigned>(m_messageType)
                     << " refused: its fields exceed " << kMaxMessageLength << " bytes";
    } else {
        const uint16_t payload = static_cast<uint16_t>(m_messageLength - 2);
        const uint8_t header[3] = {static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload & 0xFF), 0};
        PatchHeldBlock(header, sizeof(header));
    }
    m_messageLength = 0;
    m_messageRefused = false;
    return !refused;
}

BufferPtr MemoryStream::GetBuffer()
{
    if (m_messageCount > 0)
        FinishMessage();
    return TakeAll();
}

} // namespace hv::clientbox
