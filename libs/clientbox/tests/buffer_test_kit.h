/*
 * Helpers that turn byte vectors into buffer chains and back, and a generator of test bytes, so
 * that tests can compare whole vectors.
 */
#pragma once

// Byte chains for the tests: built from and drained into byte vectors.

#include <cstdint>
#include <vector>

#include "hv/clientbox/Buffer.h"

namespace hv::clientbox::testing {

using Bytes = std::vector<uint8_t>;

inline BufferPtr MakeChain(const Bytes& bytes)
{
    BufferPtr head = Buffer::Create();
    Buffer* current = head.Get();
    size_t done = 0;
    while (done < bytes.size()) {
        done += current->Write(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
        // A further buffer is linked only while bytes remain, so input that exactly fills a buffer
        // gets no empty one behind it. Empty input still gives one empty buffer, never null.
        if (done < bytes.size()) {
            BufferPtr next = Buffer::Create();
            current->SetNext(next);
            current = next.Get();
        }
    }
    head->SetReadMode();
    return head;
}

inline Bytes Drain(BufferPtr chain)
{
    Bytes bytes;
    for (Buffer* buffer = chain.Get(); buffer != nullptr; buffer = buffer->GetNext().Get()) {
        const uint8_t* unread = nullptr;
        const uint32_t count = buffer->GetUnread(&unread);
        bytes.insert(bytes.end(), unread, unread + count);
    }
    return bytes;
}

inline Bytes Pattern(size_t size, uint8_t seed = 1)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
}

} // namespace hv::clientbox::testing
