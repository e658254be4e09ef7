#pragma once

#include <cstdint>

#include <google/protobuf/io/zero_copy_stream.h>

#include "hv/clientbox/Buffer.h"
#include "hv/clientbox/MemoryStream.h"

namespace hv::clientbox {

// Lets the protobuf parser read a MemoryStream's buffers in place. Made on
// the stack for one read, under the lock of the stream's owner.
class ZeroCopyMemoryStreamReader final : public google::protobuf::io::ZeroCopyInputStream {
public:
    explicit ZeroCopyMemoryStreamReader(MemoryStream& stream) : m_stream(stream) {}
    ~ZeroCopyMemoryStreamReader() override { m_stream.ClearMark(); }

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_byteCount; }

private:
    MemoryStream& m_stream;
    int32_t m_lastSize = 0;
    int64_t m_byteCount = 0;
};

// Lets the protobuf serialiser write straight into a chain of buffers.
class ZeroCopyWriteBufferWriter final : public google::protobuf::io::ZeroCopyOutputStream {
public:
    ZeroCopyWriteBufferWriter();

    bool Next(void** data, int* size) override;
    void BackUp(int count) override;
    int64_t ByteCount() const override { return m_byteCount; }

    // The chain written so far, still in write mode.
    const BufferPtr& GetHead() const { return m_head; }

private:
    int64_t m_byteCount = 0;
    BufferPtr m_head;
    BufferPtr m_current;
};

} // namespace hv::clientbox
